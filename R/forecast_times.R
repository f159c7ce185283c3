#' Forecasts with their calendar times
#'
#' A forecast of a decomposition of a `zoo` or `xts` series (by
#' [forecast.stl_frac()] or [stlf_frac()]) knows the calendar times that
#' follow the data: the next days of a daily series (across a change of
#' daylight saving time, the next local midnights of one kept at local
#' midnight), the next months of a monthly one dated on the 15th or at month
#' ends, the next hours of an hourly one. They are its component `times`, of
#' the class of the data's index, and these methods give the forecasts with
#' them.
#'
#' The time series of such a forecast (`mean`, `lower`, `upper`, `x`,
#' `fitted` and `residuals`) keep the form the \pkg{forecast} package
#' expects, with a time axis in calendar years: the first time is its year
#' plus the fraction of the year elapsed (in years of 365.25 days), and each
#' step is a fraction of a year (1/365.25 for daily data, 1/12 for monthly
#' data, 1/8766 for hourly data). So `plot()` and `ggplot2::autoplot()` show
#' years, as for the `melbourne` series. A series indexed by plain numbers
#' keeps its numbers.
#'
#' @param x A forecast of class `"stl_frac_forecast"`.
#' @param row.names,optional Ignored; the rows are numbered.
#' @param ... Ignored.
#' @return `as.data.frame()`: a data frame with a column `time` (the
#'   calendar times), `Point Forecast` and, for each level, `Lo` and `Hi`
#'   bounds, as `as.data.frame()` of a \pkg{forecast} forecast names them.
#'   `as.zoo()` and `as.xts()`: the same columns but `time`, as a `zoo` or
#'   `xts` object indexed by the times.
#' @seealso [forecast.stl_frac()], [stlf_frac()]
#' @examples
#' if (requireNamespace("forecast", quietly = TRUE) &&
#'     requireNamespace("zoo", quietly = TRUE)) {
#'   days <- as.Date("1981-01-01") + seq_along(melbourne) - 1
#'   temp <- zoo::zoo(as.numeric(melbourne), days)
#'   fc <- forecast::forecast(stl_frac(temp, "periodic", period = 365.25),
#'                            h = 14, method = "naive")
#'   fc$times[1]           # the day after the last one
#'   head(as.data.frame(fc))
#'   zoo::as.zoo(fc)[1:3, ]
#'   stats::tsp(fc$mean)   # in calendar years
#' }
#' @name forecast-times
NULL

#' @rdname forecast-times
#' @export
as.data.frame.stl_frac_forecast <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- forecast_table(x)
  out <- data.frame(time = x$times, table, check.names = FALSE)
  rownames(out) <- NULL
  out
}

#' @rdname forecast-times
#' @exportS3Method zoo::as.zoo
as.zoo.stl_frac_forecast <- function(x, ...) {
  zoo::zoo(forecast_table(x), order.by = x$times)
}

#' @rdname forecast-times
#' @exportS3Method xts::as.xts
as.xts.stl_frac_forecast <- function(x, ...) {
  xts::xts(forecast_table(x), order.by = x$times)
}

# The point forecasts and the bounds of each level, named as the forecast
# package names them.
forecast_table <- function(x) {
  table <- matrix(as.numeric(x$mean), ncol = 1L, dimnames = list(NULL, "Point Forecast"))
  if (!is.null(x$lower) && !is.null(x$upper) && length(x$level)) {
    lower <- matrix(as.numeric(x$lower), ncol = length(x$level))
    upper <- matrix(as.numeric(x$upper), ncol = length(x$level))
    for (i in seq_along(x$level)) {
      bounds <- cbind(lower[, i], upper[, i])
      colnames(bounds) <- paste(c("Lo", "Hi"), x$level[i])
      table <- cbind(table, bounds)
    }
  }
  table
}
