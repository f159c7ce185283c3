# The low-pass filter of the decomposition: moving averages of length period,
# period and 3 over the n + 2 ceiling(period) smoothed cycle values leave n
# values. The fraction of a fractional period goes on the last point first and
# on the first point second, which makes the composite filter symmetric.
low_pass <- function(cycles, period) {
  if (anyNA(cycles)) {
    out <- moving_average(cycles, period, FALSE)
    out <- moving_average(out, period, TRUE)
    return(moving_average(out, 3, FALSE))
  }
  # Averages of values without gaps have none. The routines are called through
  # .Call itself: on a short series a call of a wrapper costs as much as the
  # average.
  out <- .Call(`_morvek_fractional_moving_average_cpp`, cycles, period, FALSE)
  out <- .Call(`_morvek_fractional_moving_average_cpp`, out, period, TRUE)
  .Call(`_morvek_fractional_moving_average_cpp`, out, 3, FALSE)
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

# The period the decomposition works with. A period within ts.eps of a whole
# number is that number, as ts() takes a frequency that close to one: such a
# period comes from rounding (12.0000001 for 12), and at it the subseries of
# the whole number would lose a point at each end for a drift of a millionth
# of a cycle. Closer still, the compiled routines snap a period within a hair
# of a whole number onto it, and the extension, the low-pass filter and the
# cycle means must follow them (this matters only for a ts.eps below that
# hair). An average divides by the period it uses, so that of a single 1
# shows whether a period was snapped; the probe is the period moved next to 2
# by a whole number, which leaves its distance to the nearest whole number
# as it is and keeps the probe short.
routine_period <- function(period) {
  whole <- round(period)
  if (period == whole) return(period)
  if (abs(period - whole) < getOption("ts.eps", 1e-5)) return(whole)
  probe <- period - (whole - 2)
  used <- fractional_moving_average_cpp(c(1, 0, 0), probe, FALSE)[1]
  if (used == 1 / probe) period else whole
}
