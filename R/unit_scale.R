# Fits at a power-of-two scale. The decompositions are fitted to the series
# divided by the power of two that brings its largest absolute value into
# [1, 2), and their components multiplied back. Both steps are exact, so x and
# x * 2^k give the same fits and components that differ exactly by 2^k; and at
# that scale no sum, square or extrapolation of the fits can overflow, nor can
# squares of small values underflow, however large or small x is.
#
#   unit <- unit_scale(y)           # unit$y: y at that scale
#   ...fit unit$y...
#   from_unit_scale(components, unit)
#
# from_unit_scale() refuses components that do not fit in a double at the
# scale of x (a series near the largest double whose fit reaches beyond it).

unit_scale <- function(y) {
  top <- max(-min(y, 0, na.rm = TRUE), max(y, 0, na.rm = TRUE))
  exponent <- 0L
  # Zero, and infinite values, which the caller refuses with its own message.
  if (top > 0 && is.finite(top)) {
    exponent <- as.integer(floor(log2(top)))
    # log2() may round across a power of two.
    scaled <- times_power_of_two(top, -exponent)
    if (scaled >= 2) exponent <- exponent + 1L
    if (scaled < 1) exponent <- exponent - 1L
  }
  list(y = times_power_of_two(y, -exponent), exponent = exponent)
}

# At the unit scale every component is finite or missing, so one overflows
# exactly when the largest in absolute value does.
from_unit_scale <- function(v, unit) {
  if (unit$exponent > 0L) {
    top <- max(-min(v, 0, na.rm = TRUE), max(v, 0, na.rm = TRUE))
    if (is.infinite(times_power_of_two(top, unit$exponent))) {
      stop("x is too large to decompose: its components would exceed the largest ",
           "double (about 1.8e308); divide x by a power of two such as 2^16 first",
           call. = FALSE)
    }
  }
  times_power_of_two(v, unit$exponent)
}

# v * 2^e, exactly, with one rounding where the result is subnormal. 2^e is a
# double from 2^-1074 to 2^1023; beyond, the factor is split so that the first
# step is exact.
times_power_of_two <- function(v, e) {
  if (e == 0L) return(v)
  if (e > 1023L) return((v * 2^(e - 1023L)) * 2^1023)
  if (e < -1074L) return((v * 2^(e + 1074L)) * 2^-1074)
  v * 2^e
}
