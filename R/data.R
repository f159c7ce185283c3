#' Daily minimum temperatures in Melbourne, 1981 to 1990
#'
#' The daily minimum air temperature at Melbourne, Australia, from 1 January
#' 1981 to 31 December 1990: ten years of a daily series whose annual cycle
#' lasts 365.25 days, the fractional period this package is made for.
#'
#' @format A time series of 3652 values in degrees Celsius, with
#'   `start = c(1981, 1)` and `frequency = 365.25`, so that its default period
#'   is the mean length of a year in days. Value `k` is the temperature of the
#'   day `as.Date("1981-01-01") + k - 1`. The source has no record for 31
#'   December 1984 and 31 December 1988; those two days are `NA`.
#' @source Australian Bureau of Meteorology, as distributed in the public
#'   "Daily minimum temperatures in Melbourne" data set (Hyndman's Time Series
#'   Data Library).
#' @examples
#' fit <- stl_frac(melbourne, s.window = "periodic")
#' plot(fit)
"melbourne"
