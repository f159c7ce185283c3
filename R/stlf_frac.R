#' Decompose with fractional periods and forecast, in one call
#'
#' The counterpart of `forecast::stlf()`: decomposes `y` by [mstl_frac()] at
#' one or several periods, which may be fractional, forecasts the seasonally
#' adjusted series and adds back the seasonal forecast, which keeps the phase
#' of each period (see [forecast.stl_frac()]). For whole periods, and the
#' same settings, the forecasts are those of `forecast::stlf()`.
#'
#' @param y A numeric vector, or a univariate `ts`, `msts`, `zoo` or `xts`
#'   series. Times missing from the index of a `zoo` or `xts` series are
#'   missing observations (see [stl_frac()]), and the forecasts of such a
#'   series come with their calendar times (see [forecast-times]).
#' @param h Number of periods ahead to forecast. `NULL` takes two cycles of
#'   the longest period, rounded up.
#' @param periods The seasonal periods in observations, each at least 2 and
#'   possibly fractional. `NULL` takes the `seasonal.periods` of a
#'   `forecast::msts()` series, else `frequency(y)`; a series without a
#'   seasonal frequency needs `periods`.
#' @param s.window,t.window,robust Passed to [mstl_frac()] and from it to
#'   [stl_frac()]; `s.window` may give one window per period.
#' @param lambda Box-Cox parameter, or `NULL` for none. The decomposition and
#'   the forecast of the adjusted series are made on the transformed scale
#'   and the forecasts transformed back.
#' @param biasadj Whether the back-transformed point forecasts are mean
#'   rather than median forecasts.
#' @param ... Further arguments of [forecast.mstl_frac()], such as `method`,
#'   `level` or `forecastfunction`, and from it of the forecasting function.
#' @return An object of class `"forecast"`, as described in
#'   [forecast.stl_frac()], whose `series` is the name of `y`.
#' @seealso `forecast::stlf()`, [mstl_frac()], [forecast.stl_frac()].
#' @examples
#' if (requireNamespace("forecast", quietly = TRUE)) {
#'   # The last year of the Melbourne temperatures, from the nine before.
#'   train <- window(melbourne, end = c(1989, 365.25))
#'   fc <- stlf_frac(train, h = 365, periods = 365.25, method = "naive")
#'   plot(fc, xlim = c(1988, 1991))
#'
#'   # A whole period gives the forecasts of forecast::stlf().
#'   fc <- stlf_frac(USAccDeaths, h = 24, method = "arima")
#'   ref <- forecast::stlf(USAccDeaths, h = 24, method = "arima")
#'   all.equal(fc$upper, ref$upper)
#' }
#' @export
stlf_frac <- function(y, h = NULL, periods = NULL, s.window = 7 + 4 * seq_len(6),
                      t.window = NULL, robust = FALSE, lambda = NULL,
                      biasadj = FALSE, ...) {
  series <- deparse1(substitute(y))
  need_forecast_package()
  y <- on_full_grid(y, "y")
  if (is.null(periods)) periods <- seasonal_periods_of(y)
  fit <- mstl_frac(y, periods = periods, s.window = s.window, lambda = lambda,
                   biasadj = biasadj, robust = robust, t.window = t.window)
  if (!length(attr(fit, "periods"))) {
    stop("y must hold at least two full cycles of a period to be forecast ",
         "seasonally", call. = FALSE)
  }
  fcast <- if (is.null(h)) {
    forecast.mstl_frac(fit, biasadj = biasadj, ...)
  } else {
    forecast.mstl_frac(fit, h = h, biasadj = biasadj, ...)
  }
  fcast$series <- series
  fcast
}

# The periods a series declares: those of an msts, else its frequency.
seasonal_periods_of <- function(y) {
  periods <- attr(y, "msts")
  if (is.null(periods)) periods <- stats::frequency(y)
  if (!is.numeric(periods) || all(periods <= 1)) {
    stop("periods must be given when y is not a seasonal time series",
         call. = FALSE)
  }
  periods
}
