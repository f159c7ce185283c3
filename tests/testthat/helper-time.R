# Fixtures for the tests of time indexes.

# A short label for a vector of times: its class and first value.
time_label <- function(t) {
  sprintf("%s from %s", class(t)[1], format(t[1]))
}
