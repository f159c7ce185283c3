# The low-pass filter of the decomposition: moving averages of length period,
# period and 3 over the n + 2 ceiling(period) smoothed cycle values leave n
# values. The fraction of a fractional period goes on the last point first and
# on the first point second, which makes the composite filter symmetric.
low_pass <- function(cycles, period) {
  # Averages of values without gaps have none, and the usual case goes to the
  # routine straight: short fits spend a good part of their time in R calls.
  average <- if (anyNA(cycles)) moving_average else fractional_moving_average_cpp
  out <- average(cycles, period, FALSE)
  out <- average(out, period, TRUE)
  average(out, 3, FALSE)
}

# One moving average, over the values that are present: the weighted sum of the
# present values divided by the sum of their weights, both as averages over
# the window, so that a value is missing only where its whole window is. With
# nothing missing the weights of every window sum to the period exactly (they
# are whole numbers and the fraction), their average is 1, and the result is
# the running-sum average itself; it is then computed directly.
moving_average <- function(v, p, frac_first) {
  if (!anyNA(v)) return(fractional_moving_average_cpp(v, p, frac_first))
  present <- !is.na(v)
  v[!present] <- 0
  total <- fractional_moving_average_cpp(v, p, frac_first)
  mass <- fractional_moving_average_cpp(as.double(present), p, frac_first)
  out <- total / mass
  out[!(mass > 0)] <- NA
  out
}

# The period that the compiled routines work with: they snap one within a hair
# of a whole number onto it, and the extension, the low-pass filter and the
# cycle means must follow them. An average divides by the period it uses, so
# that of a single 1 shows whether a period was snapped. The probe is the
# period moved next to 2 by a whole number, which leaves its distance to the
# nearest whole number exactly as it is and keeps the probe short.
routine_period <- function(period) {
  whole <- round(period)
  if (period == whole) return(period)
  probe <- period - (whole - 2)
  used <- fractional_moving_average_cpp(c(1, 0, 0), probe, FALSE)[1]
  if (used == 1 / probe) period else whole
}
