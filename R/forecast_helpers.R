# Argument checks and time-base helpers of the forecast methods and
# stlf_frac(). Each check raises one message naming the argument.

need_forecast_package <- function() {
  if (!requireNamespace("forecast", quietly = TRUE)) {
    stop("forecasting needs the forecast package: install.packages(\"forecast\")",
         call. = FALSE)
  }
}

check_method <- function(method) {
  choices <- c("ets", "arima", "naive", "rwdrift")
  if (identical(method, choices)) return("ets")
  chosen <- if (is.character(method) && length(method) == 1L) {
    pmatch(method, choices)
  } else {
    NA
  }
  if (is.na(chosen)) {
    stop("method must be one of \"ets\", \"arima\", \"naive\" or \"rwdrift\"",
         call. = FALSE)
  }
  choices[[chosen]]
}

check_etsmodel <- function(etsmodel) {
  if (!is.character(etsmodel) || length(etsmodel) != 1L || is.na(etsmodel) ||
      nchar(etsmodel) != 3L) {
    stop("etsmodel must be a three-letter model string such as \"ZZN\"",
         call. = FALSE)
  }
}

check_forecast_lambda <- function(lambda) {
  if (!is.null(lambda) && (!is_number(lambda) || !is.finite(lambda))) {
    stop(sprintf("lambda must be a finite number or NULL, not %s", shown_value(lambda)),
         call. = FALSE)
  }
}

# A fit made on a transformed series is forecast on that scale and
# transformed back with the same lambda; any other would give wrong numbers.
check_fit_lambda <- function(lambda, fit_lambda) {
  if (is.null(lambda) || !is_number(lambda) ||
      !isTRUE(all.equal(as.numeric(lambda), as.numeric(fit_lambda)))) {
    stop(sprintf(paste0("lambda must be the Box-Cox parameter of the fit, %s, ",
                        "which is its default"), format(as.numeric(fit_lambda))),
         call. = FALSE)
  }
}

check_cycles <- function(n, period) {
  if (n < 2 * period) {
    stop("object must hold at least two full cycles of each period",
         call. = FALSE)
  }
}

check_forecast_result <- function(fcast, h, n) {
  if (!is.list(fcast) || length(fcast$mean) != h ||
      (!is.null(fcast$upper) && NROW(fcast$upper) != h) ||
      length(stats::fitted(fcast)) != n) {
    stop("forecastfunction must return a forecast object with h forecasts ",
         "(and intervals, if any) and a fitted value per observation",
         call. = FALSE)
  }
}

# The time base of components: the tsp of a ts (and the seasonal periods of
# an msts); for a zoo or xts object, a ts axis in calendar years (see
# grid_axis()) and the grid of its index, which the forecasts continue;
# otherwise positions 1..n.
components_base <- function(components, n) {
  if (stats::is.ts(components)) {
    return(list(tsp = stats::tsp(components), msts = attr(components, "msts")))
  }
  if (inherits(components, "zoo")) {
    grid <- regular_grid(plain_times(zoo::index(components)), what = "the fit")
    axis <- grid_axis(grid)
    return(list(tsp = c(axis[1L], axis[1L] + (n - 1) / axis[2L], axis[2L]),
                grid = grid))
  }
  list(tsp = c(1, n, 1))
}

# Times without the attributes an xts index carries beside its class (and
# the time zone of date-times).
plain_times <- function(times) {
  keep <- attributes(times)[c("class", if (inherits(times, "POSIXct")) "tzone")]
  attributes(times) <- keep[!vapply(keep, is.null, NA)]
  times
}

# Values as a ts on the time base of the data, or continuing it (`after`), as
# the forecast package builds them; a multiple-seasonal base stays msts.
on_time_base <- function(values, base, after = FALSE) {
  tsp_base <- base$tsp
  frequency <- tsp_base[3L]
  start <- if (after) tsp_base[2L] + 1 / frequency else tsp_base[1L]
  out <- stats::ts(values, start = start, frequency = frequency)
  if (!is.null(base$msts)) {
    class(out) <- c("msts", class(out))
    attr(out, "msts") <- base$msts
  }
  out
}

# The plain vector or matrix of a (multiple) time series.
unclass_ts <- function(x) {
  values <- unclass(x)
  attr(values, "tsp") <- NULL
  attr(values, "msts") <- NULL
  values
}
