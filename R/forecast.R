#' Forecasts from a fractional-period decomposition
#'
#' Methods of the generic `forecast()` of the \pkg{forecast} package for the
#' results of [stl_frac()] and [mstl_frac()]. They work as
#' `forecast::forecast.stl()` and `forecast::forecast.mstl()` do: the
#' seasonally adjusted series (trend plus remainder) is forecast by the chosen
#' method, and the seasonal forecast is added back to the point forecasts and
#' to the prediction intervals. The difference is the seasonal forecast, which
#' keeps the phase of a fractional period.
#'
#' The seasonal forecast at position `n + j` (the series holding `n`
#' observations) is, for each seasonal component, its value at
#' `n + j - k * period`, with `k` the smallest whole number that brings that
#' position into the last cycle of the series, `(n - period, n]`; between two
#' observations it is interpolated linearly, and at a whole position it is the
#' component's value. The components of several periods are summed. For a
#' whole period this repeats the last cycle, as the \pkg{forecast} package
#' does, and the forecasts (means and intervals) equal those of
#' `forecast::forecast()` on the [stats::stl()] or `forecast::mstl()` fit with
#' the same settings. The \pkg{forecast} methods instead take the period from
#' the frequency of the components and repeat a whole number of values, which
#' drifts out of phase with a fractional cycle.
#'
#' The methods are registered when the \pkg{forecast} package is loaded, so
#' `forecast::forecast(fit)` (or `forecast(fit)` after `library(forecast)`)
#' dispatches to them; \pkg{forecast} must be installed.
#'
#' @section Box-Cox transformations: A fit of [mstl_frac()] made with a
#'   Box-Cox `lambda` carries it as the attribute `"lambda"`; the forecast is
#'   then computed on the transformed scale and transformed back, as
#'   `forecast::stlf()` does: the point forecasts (bias-adjusted when
#'   `biasadj` is `TRUE`), the intervals, `x` and the fitted values return to
#'   the scale of the data, while the residuals stay on the transformed scale.
#'   `lambda` then defaults to the fit's, and another value is refused. For a
#'   [stl_frac()] fit, which has no transformation of its own, `lambda` says
#'   that the decomposed series was transformed, as in
#'   `forecast::forecast.stl()`.
#'
#' @param object A result of [stl_frac()] or [mstl_frac()].
#' @param method Method that forecasts the seasonally adjusted series:
#'   `"ets"` (a non-seasonal exponential smoothing model by
#'   `forecast::ets()`), `"arima"` (a non-seasonal ARIMA model by
#'   `forecast::auto.arima()`), `"naive"` or `"rwdrift"` (a random walk without
#'   or with drift, by `forecast::rwf()`). Ignored when `forecastfunction` is
#'   given.
#' @param etsmodel The model of `forecast::ets()` when `method = "ets"`; its
#'   seasonal letter must be `"N"` (another is replaced by `"N"` with a
#'   warning).
#' @param forecastfunction A function of `(x, h, level, ...)` that returns a
#'   `"forecast"` object for the seasonally adjusted series `x`; it replaces
#'   `method`.
#' @param h Number of periods ahead to forecast, a whole number. Defaults to
#'   two cycles of the (longest) period, rounded up; `NULL` (the default of
#'   the `mstl_frac` method) does the same, and takes two cycles of the
#'   frequency of a fit that kept no period.
#' @param level Confidence levels of the prediction intervals.
#' @param fan If `TRUE`, `level` is set to `seq(51, 99, by = 3)` for fan
#'   plots.
#' @param lambda Box-Cox parameter, or `NULL`. See Box-Cox transformations.
#' @param biasadj Whether the back-transformed point forecasts are mean
#'   rather than median forecasts. `NULL` takes the setting stored with
#'   `lambda`, else `FALSE`.
#' @param xreg,newxreg Regressors of the past and of the forecast horizon,
#'   for `method = "arima"` only; both or neither, `newxreg` with `h` rows.
#' @param allow.multiplicative.trend Passed to `forecast::ets()`.
#' @param ... Further arguments of the forecasting function (of
#'   `forecast::ets()`, `forecast::auto.arima()`, `forecast::rwf()` or
#'   `forecastfunction`).
#'
#' @return An object of class `"forecast"`, as `forecast::forecast.stl()`
#'   returns: `mean`, `lower` and `upper` (time series that continue the time
#'   base of the data), `level`, `x` (the data), `fitted` and `residuals` (on
#'   the time base of the data), `method`, `model` and the other components
#'   of the forecast of the adjusted series, and `lambda` when one was used.
#'   `print()`, `plot()`, `ggplot2::autoplot()` and `forecast::accuracy()`
#'   apply. `method` names the periods, such as
#'   `"STL (period 7.5) + ETS(A,N,N)"`.
#'
#'   When the data were a `zoo` or `xts` series, the time series of the
#'   forecast are on a time axis in calendar years (see [forecast-times]),
#'   the object has the class `c("stl_frac_forecast", "forecast")`, and its
#'   component `times` holds the calendar times of the forecasts, which
#'   follow those of the data. `as.data.frame()`, `zoo::as.zoo()` and
#'   `xts::as.xts()` then give the forecasts with those times, and `print()`
#'   shows them.
#'
#' @seealso [stlf_frac()] decomposes and forecasts in one call.
#' @examples
#' if (requireNamespace("forecast", quietly = TRUE)) {
#'   # A cycle of 7.5 observations, forecast eight cycles ahead.
#'   set.seed(2)
#'   tt <- 1:300
#'   y <- 10 + 0.01 * tt + sin(2 * pi * tt / 7.5) + rnorm(300, sd = 0.2)
#'   fit <- stl_frac(y, s.window = "periodic", period = 7.5)
#'   fc <- forecast::forecast(fit, h = 60, method = "naive")
#'   fc
#'   plot(fc)
#'
#'   # A whole period gives the forecasts of the forecast package.
#'   fc <- forecast::forecast(stl_frac(USAccDeaths, s.window = 7), h = 24)
#'   ref <- forecast::forecast(stl(USAccDeaths, s.window = 7), h = 24)
#'   all.equal(fc$mean, ref$mean)
#' }
#' @usage
#' \method{forecast}{stl_frac}(object, method = c("ets", "arima", "naive", "rwdrift"),
#'   etsmodel = "ZZN", forecastfunction = NULL, h = ceiling(2 * object$period),
#'   level = c(80, 95), fan = FALSE, lambda = NULL, biasadj = NULL, xreg = NULL,
#'   newxreg = NULL, allow.multiplicative.trend = FALSE, ...)
#'
#' \method{forecast}{mstl_frac}(object, method = c("ets", "arima", "naive", "rwdrift"),
#'   etsmodel = "ZZN", forecastfunction = NULL, h = NULL,
#'   level = c(80, 95), fan = FALSE, lambda = attr(object, "lambda"),
#'   biasadj = NULL, xreg = NULL, newxreg = NULL,
#'   allow.multiplicative.trend = FALSE, ...)
#' @name forecast.stl_frac
#' @rdname forecast.stl_frac
#' @exportS3Method forecast::forecast
forecast.stl_frac <- function(object, method = c("ets", "arima", "naive", "rwdrift"),
                              etsmodel = "ZZN", forecastfunction = NULL,
                              h = ceiling(2 * object$period), level = c(80, 95),
                              fan = FALSE, lambda = NULL, biasadj = NULL,
                              xreg = NULL, newxreg = NULL,
                              allow.multiplicative.trend = FALSE, ...) {
  parts <- stl_frac_parts(object)
  forecast_decomposition(parts, method, etsmodel, forecastfunction, h, level,
                         fan, lambda, biasadj, xreg, newxreg,
                         allow.multiplicative.trend, ...)
}

#' @rdname forecast.stl_frac
#' @usage NULL
#' @exportS3Method forecast::forecast
forecast.mstl_frac <- function(object, method = c("ets", "arima", "naive", "rwdrift"),
                               etsmodel = "ZZN", forecastfunction = NULL,
                               h = NULL, level = c(80, 95),
                               fan = FALSE, lambda = attr(object, "lambda"),
                               biasadj = NULL, xreg = NULL, newxreg = NULL,
                               allow.multiplicative.trend = FALSE, ...) {
  parts <- mstl_frac_parts(object)
  if (!is.null(parts$lambda)) check_fit_lambda(lambda, parts$lambda)
  if (is.null(h)) h <- two_cycles(object)
  forecast_decomposition(parts, method, etsmodel, forecastfunction, h, level,
                         fan, lambda, biasadj, xreg, newxreg,
                         allow.multiplicative.trend, ...)
}

# The common part of both methods, following forecast::forecast.stl step by
# step so that whole periods give its numbers.
forecast_decomposition <- function(parts, method, etsmodel, forecastfunction, h,
                                   level, fan, lambda, biasadj, xreg, newxreg,
                                   allow.multiplicative.trend, ...) {
  need_forecast_package()
  check_count(h, "h", 1L)
  check_flag(fan, "fan")
  check_forecast_lambda(lambda)
  if (!is.null(biasadj)) check_flag(biasadj, "biasadj")
  if (is.null(forecastfunction)) {
    method <- check_method(method)
    if (method != "arima" && (!is.null(xreg) || !is.null(newxreg))) {
      stop("xreg and newxreg can only be used with method = \"arima\"",
           call. = FALSE)
    }
    forecastfunction <- adjusted_forecaster(method, etsmodel, xreg, newxreg,
                                            allow.multiplicative.trend)
  } else if (!is.function(forecastfunction)) {
    stop("forecastfunction must be a function of (x, h, level, ...) or NULL",
         call. = FALSE)
  }
  if (is.null(xreg) != is.null(newxreg)) {
    stop("xreg and newxreg must both be given, or neither", call. = FALSE)
  }
  if (!is.null(newxreg) && NROW(as.matrix(newxreg)) != h) {
    stop("newxreg must have h rows, one per step ahead", call. = FALSE)
  }
  if (fan) level <- seq(51, 99, by = 3)

  seasonal_ahead <- rowSums(seasonal_forecast(parts$seasonal, parts$periods, h))
  all_seasonal <- rowSums(parts$seasonal)
  fcast <- forecastfunction(parts$adjusted, h = h, level = level, ...)
  check_forecast_result(fcast, h, length(all_seasonal))
  base <- parts$base
  fcast$mean <- on_time_base(as.numeric(fcast$mean) + seasonal_ahead, base, TRUE)
  if (!is.null(fcast$upper)) {
    fcast$upper <- on_time_base(unclass_ts(fcast$upper) + seasonal_ahead, base, TRUE)
    fcast$lower <- on_time_base(unclass_ts(fcast$lower) + seasonal_ahead, base, TRUE)
  }
  fcast$x <- parts$data
  fcast$method <- paste0(period_label(parts$periods), " + ", fcast$method)
  fcast$series <- parts$series
  fitted <- as.numeric(stats::fitted(fcast)) + all_seasonal
  fcast$fitted <- on_time_base(fitted, base)
  fcast$residuals <- on_time_base(as.numeric(parts$data) - fitted, base)
  if (!is.null(base$grid)) {
    # The data had calendar times: the forecasts get theirs.
    fcast$times <- grid_after(base$grid, h)
    class(fcast) <- c("stl_frac_forecast", class(fcast))
  }
  if (!is.null(lambda)) {
    if (is.null(biasadj)) {
      stored <- attr(lambda, "biasadj")
      biasadj <- isTRUE(if (is.null(stored)) parts$biasadj else stored)
    }
    if (biasadj && is.null(fcast$upper)) {
      stop("biasadj = TRUE needs prediction intervals, which forecastfunction ",
           "did not return", call. = FALSE)
    }
    fcast$x <- forecast::InvBoxCox(fcast$x, lambda)
    fcast$fitted <- forecast::InvBoxCox(fcast$fitted, lambda)
    fcast$mean <- forecast::InvBoxCox(fcast$mean, lambda, biasadj, fcast)
    if (!is.null(fcast$upper)) {
      fcast$lower <- forecast::InvBoxCox(fcast$lower, lambda)
      fcast$upper <- forecast::InvBoxCox(fcast$upper, lambda)
    }
    attr(lambda, "biasadj") <- biasadj
    fcast$lambda <- lambda
  }
  fcast
}

# The forecasters of forecast::forecast.stl, for a non-seasonal series.
adjusted_forecaster <- function(method, etsmodel, xreg, newxreg,
                                allow.multiplicative.trend) {
  switch(method,
    ets = {
      check_etsmodel(etsmodel)
      if (substr(etsmodel, 3L, 3L) != "N") {
        warning("the ETS model must be non-seasonal: its seasonal component ",
                "is replaced by \"N\"", call. = FALSE)
        substr(etsmodel, 3L, 3L) <- "N"
      }
      function(x, h, level, ...) {
        fit <- forecast::ets(forecast::na.interp(x), model = etsmodel,
                             allow.multiplicative.trend = allow.multiplicative.trend,
                             ...)
        forecast::forecast(fit, h = h, level = level)
      }
    },
    arima = function(x, h, level, ...) {
      fit <- forecast::auto.arima(x, xreg = xreg, seasonal = FALSE, ...)
      forecast::forecast(fit, h = h, level = level, xreg = newxreg)
    },
    naive = function(x, h, level, ...) {
      forecast::rwf(x, drift = FALSE, h = h, level = level, ...)
    },
    rwdrift = function(x, h, level, ...) {
      forecast::rwf(x, drift = TRUE, h = h, level = level, ...)
    })
}

# What a decomposition contributes to a forecast: the data on the scale that
# was decomposed, the adjusted series, one seasonal column per period, the
# time base of the data (tsp, and the msts attribute to carry along).
decomposition_parts <- function(data, adjusted, seasonal, periods, base,
                                series = NULL, lambda = NULL, biasadj = NULL) {
  list(data = on_time_base(data, base), adjusted = on_time_base(adjusted, base),
       seasonal = seasonal, periods = periods, base = base, series = series,
       lambda = lambda, biasadj = biasadj)
}

stl_frac_parts <- function(object) {
  period <- object$period
  components <- object$time.series
  names_ok <- all(c("seasonal", "trend", "remainder") %in% colnames(components))
  if (!is_number(period) || !is.finite(period) || period < 2 || !names_ok) {
    stop("object must be a result of stl_frac(), with a period and the ",
         "components seasonal, trend and remainder", call. = FALSE)
  }
  column <- function(name) as.numeric(components[, name])
  seasonal <- column("seasonal")
  trend <- column("trend")
  remainder <- column("remainder")
  check_cycles(length(seasonal), period)
  base <- components_base(components, length(seasonal))
  base$msts <- NULL
  series <- if (!is.null(object$call$x)) deparse1(object$call$x)
  decomposition_parts(seasonal + trend + remainder, trend + remainder,
                      matrix(seasonal, ncol = 1L), period, base, series)
}

mstl_frac_parts <- function(object) {
  periods <- attr(object, "periods")
  columns <- colnames(object)
  seasonal_columns <- grep("^Seasonal", columns)
  if (!is.numeric(periods) || anyNA(periods) || any(periods < 2) ||
      !all(c("Data", "Trend", "Remainder") %in% columns) ||
      length(seasonal_columns) != length(periods) ||
      !(stats::is.ts(object) || inherits(object, "zoo"))) {
    stop("object must be a result of mstl_frac(): a time series with the ",
         "columns Data, Trend, one Seasonal column per period and Remainder, ",
         "and the attribute \"periods\"", call. = FALSE)
  }
  values <- mstl_values(object)
  seasonal <- values[, seasonal_columns, drop = FALSE]
  trend <- values[, "Trend"]
  remainder <- values[, "Remainder"]
  if (length(periods)) check_cycles(nrow(values), max(periods))
  lambda <- attr(object, "lambda")
  # With a transformation the data column may hold the untransformed series:
  # the decomposed one is the sum of the components.
  data <- if (is.null(lambda)) values[, "Data"] else trend + rowSums(seasonal) + remainder
  base <- components_base(object, nrow(values))
  decomposition_parts(data, trend + remainder, seasonal, periods, base,
                      lambda = lambda, biasadj = attr(object, "biasadj"))
}

# The default horizon of an mstl_frac fit: two cycles of its longest period,
# or of its frequency when it kept none.
two_cycles <- function(object) {
  periods <- attr(object, "periods")
  longest <- if (length(periods)) max(periods) else stats::frequency(object)
  ceiling(2 * longest)
}

period_label <- function(periods) {
  if (!length(periods)) return("STL (no seasonal)")
  sprintf("STL (period%s %s)", if (length(periods) > 1L) "s" else "",
          paste(vapply(periods, format, ""), collapse = ", "))
}
