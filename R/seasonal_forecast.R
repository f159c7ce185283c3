# The seasonal part of a forecast from a decomposition, for one or several
# periods that may be fractional.
#
# Position n + j takes the value of each seasonal component at
# n + j - k * period, with k the smallest whole number that brings it into the
# last cycle (n - period, n], interpolated linearly between the two estimated
# values around it. A whole position takes the component's value exactly, so
# for a whole period this repeats the last cycle as the forecast package does,
# value for value; a fractional period keeps its phase however long the
# horizon, since each step goes back by whole periods, never by a rounded one.
#
# `seasonals` is a matrix (or a vector) with one column per period; the result
# is the matrix of h forecasts per column, whose row sums are the seasonal
# forecast.
seasonal_forecast <- function(seasonals, periods, h) {
  seasonals <- as.matrix(seasonals)
  n <- nrow(seasonals)
  out <- matrix(0, nrow = h, ncol = length(periods))
  for (i in seq_along(periods)) {
    position <- n + last_cycle_offset(seq_len(h), periods[[i]])
    out[, i] <- interpolate_at(seasonals[, i], position, periods[[i]])
  }
  out
}

# The offset from n, in (-period, 0], of the point whole periods before each
# step ahead. value_at() snaps a position within the snap tolerance of a
# whole number onto it, as stl_frac snaps positions, so the rounding of
# k * period cannot move a whole position off its observation; here only an
# offset that rounding pushed across an edge of the cycle is moved back,
# and snapped there.
last_cycle_offset <- function(steps, period) {
  offset <- steps - ceiling(steps / period) * period
  beyond <- offset > 0
  offset[beyond] <- snap_whole(offset[beyond] - period)
  before <- offset <= snap_tolerance - period
  offset[before] <- snap_whole(offset[before] + period)
  offset
}

# The component at positions in its last cycle; a missing value there cannot
# be carried forward.
interpolate_at <- function(s, position, period) {
  value <- value_at(s, position)
  if (anyNA(value)) {
    stop(sprintf(paste0("the seasonal component of period %s is missing in ",
                        "the last cycle of the series, so it cannot be ",
                        "carried forward"), format(period)), call. = FALSE)
  }
  value
}
