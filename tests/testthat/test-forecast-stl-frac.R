# forecast() on stl_frac() fits: the forecast package's numbers for whole
# periods, phase kept for fractional ones, a complete forecast object.

skip_if_not_installed("forecast")
fc <- function(...) forecast::forecast(...)

theta_forecaster <- function(x, h, level, ...) forecast::thetaf(x, h = h, level = level)

test_that("whole periods give the forecasts of forecast::forecast on stats::stl", {
  weekly <- stats::ts(generated_series(231, 7, seed = 5)$y, frequency = 7)
  hourly <- stats::ts(generated_series(240, 24, seed = 6)$y, frequency = 24)
  cases <- list(
    list(x = datasets::USAccDeaths, stl = list(s.window = 7), fc = list(method = "ets")),
    list(x = datasets::USAccDeaths, stl = list(s.window = 7), fc = list(method = "arima")),
    list(x = log(datasets::AirPassengers), stl = list(s.window = 13),
         fc = list(method = "arima", level = 90)),
    list(x = datasets::ldeaths, stl = list(s.window = "periodic"),
         fc = list(method = "naive", h = 31)),
    list(x = log(datasets::UKgas), stl = list(s.window = 9, t.window = 11),
         fc = list(method = "rwdrift", fan = TRUE)),
    list(x = datasets::nottem, stl = list(s.window = 7, s.degree = 1),
         fc = list(method = "ets", etsmodel = "AAN", damped = TRUE, h = 5)),
    list(x = weekly, stl = list(s.window = 11),
         fc = list(forecastfunction = theta_forecaster, h = 40)),
    list(x = hourly, stl = list(s.window = "periodic"),
         fc = list(method = "ets", level = c(50, 99))),
    list(x = window(datasets::co2, end = c(1990, 12)), stl = list(s.window = 21),
         fc = list(method = "naive", lambda = 1.5, biasadj = TRUE))
  )
  for (case in cases) {
    label <- paste(deparse1(case$stl), deparse1(case$fc[names(case$fc) != "forecastfunction"]))
    ours <- do.call(fc, c(list(do.call(stl_frac, c(list(case$x), case$stl))), case$fc))
    ref <- do.call(fc, c(list(do.call(stats::stl, c(list(case$x), case$stl))), case$fc))
    expect_same_forecast(ours, ref, 1e-9, label)
    expect_identical(ours$level, ref$level, label = label)
    expect_equal(ours$fitted, ref$fitted, tolerance = 1e-9, label = label)
    expect_equal(ours$residuals, ref$residuals, tolerance = 1e-9, label = label)
    expect_equal(ours$x, ref$x, tolerance = 1e-12, label = label)
    expect_identical(ours$lambda, ref$lambda, label = label)
  }
})

test_that("given the same components, every method gives forecast::forecast's numbers", {
  # The decompositions agree to rounding, which auto.arima's likelihood
  # search can magnify; with stats::stl's own components in the stl_frac fit
  # every method must agree to rounding.
  x <- datasets::co2
  reference <- stats::stl(x, s.window = "periodic")
  twin <- stl_frac(x, s.window = "periodic")
  twin$time.series <- reference$time.series
  set.seed(3)
  regressor <- matrix(stats::rnorm(length(x) + 12), ncol = 1)
  cases <- list(list(method = "arima"), list(method = "ets"), list(method = "naive"),
                list(method = "rwdrift", h = 7),
                list(method = "arima", xreg = regressor[seq_along(x), , drop = FALSE],
                     newxreg = regressor[-seq_along(x), , drop = FALSE], h = 12))
  for (args in cases) {
    expect_same_forecast(do.call(fc, c(list(twin), args)),
                         do.call(fc, c(list(reference), args)), 1e-12,
                         deparse1(args[c("method", "h")]))
  }
})

test_that("fractional periods keep their phase over many cycles", {
  cases <- data.frame(period = c(9.3, 16.6, 30.44, 365.25 / 7, 11.1, 11.1),
                      cycles = c(40, 30, 30, 20, 40, 40),
                      n_cycles = c(12, 10, 8, 8, 12, 12),
                      s.window = c(rep("periodic", 5), "cv"))
  for (i in seq_len(nrow(cases))) {
    p <- cases$period[i]
    n <- ceiling(cases$n_cycles[i] * p)
    h <- ceiling(cases$cycles[i] * p)
    series <- stable_seasonal(n, h, p, seed = i)
    fit <- stl_frac(series$y, s.window = cases$s.window[i], period = p)
    ahead <- fc(fit, h = h, forecastfunction = last_value_forecaster)
    # The level forecast is flat, so the error per cycle is the seasonal
    # error plus a constant.
    rmse <- block_rmse(as.numeric(ahead$mean) - series$truth, ceiling(p))
    label <- sprintf("period %g, s.window %s", p, cases$s.window[i])
    blocks <- length(rmse) - 1L
    expect_lt(max(rmse[c(blocks - 2L, blocks - 1L, blocks)]), 0.2 * series$seasonal_sd,
              label = label)
    expect_lt(mean(rmse[blocks - 0:2]) / mean(rmse[1:3]), 1.25, label = label)
  }
})

test_that("a daily series of frequency 7 forecasts its annual cycle at 365.25", {
  days <- 4 * 365
  series <- stable_seasonal(days, 730, 365.25, seed = 9, noise = 0.5)
  y <- stats::ts(series$y, start = c(1, 1), frequency = 7)
  fit <- stl_frac(y, s.window = "periodic", period = 365.25)
  ahead <- fc(fit, forecastfunction = last_value_forecaster)
  expect_length(ahead$mean, 731L)
  seasonal_part <- as.numeric(ahead$mean) - as.numeric(ahead$mean)[1] + series$truth[1]
  expect_gt(diff(range(seasonal_part)), 0.9 * diff(range(series$truth)))
  expect_lt(sqrt(mean((as.numeric(ahead$mean)[1:730] - series$truth)^2)), 0.35)
  # Everything on the time base of the input.
  expect_identical(stats::tsp(ahead$x), stats::tsp(y))
  expect_identical(stats::tsp(ahead$fitted), stats::tsp(y))
  expect_identical(stats::tsp(ahead$residuals), stats::tsp(y))
  expect_equal(stats::tsp(ahead$mean)[c(1, 3)], c(stats::tsp(y)[2] + 1 / 7, 7))
})

test_that("the result is a forecast object that prints, plots and measures accuracy", {
  skip_if_not_installed("ggplot2")
  train <- stats::window(datasets::nottem, end = c(1937, 12))
  test <- stats::window(datasets::nottem, start = c(1938, 1))
  y <- generated_series(200, 7.5, seed = 4)$y
  cases <- list(
    list(fit = stl_frac(train, s.window = 7), test = test, name = "nottem"),
    list(fit = stl_frac(y[1:170], s.window = 11, period = 7.5),
         test = y[171:200], name = "numeric at 7.5")
  )
  for (case in cases) {
    h <- length(case$test)
    ahead <- fc(case$fit, h = h, level = c(80, 95))
    expect_s3_class(ahead, "forecast")
    expect_output(print(ahead), "Point Forecast", label = case$name)
    expect_silent(graphics::plot(ahead))
    expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(ahead)), "ggplot_built")
    data <- rowSums(case$fit$time.series)
    expect_equal(as.numeric(ahead$x), data)
    expect_equal(as.numeric(ahead$residuals), data - as.numeric(ahead$fitted))
    measures <- forecast::accuracy(ahead, case$test)
    error <- as.numeric(case$test) - as.numeric(ahead$mean)
    expect_equal(measures["Test set", "RMSE"], sqrt(mean(error^2)),
                 label = case$name)
    expect_equal(measures["Training set", "ME"], mean(ahead$residuals, na.rm = TRUE))
    expect_identical(colnames(ahead$upper), c("80%", "95%"))
  }
})

test_that("missing values in the data carry through to the fitted values only", {
  y <- stats::ts(generated_series(150, 7.5, seed = 8)$y, frequency = 4)
  y[c(20, 21, 90)] <- NA
  fit <- stl_frac(y, s.window = 9, period = 7.5)
  for (method in c("ets", "arima", "naive")) {
    ahead <- fc(fit, method = method, h = 20)
    expect_false(anyNA(ahead$mean), label = method)
    expect_identical(which(is.na(ahead$x)), c(20L, 21L, 90L))
  }
})

test_that("components of another time class keep their time base", {
  skip_if_not_installed("zoo")
  fit <- stl_frac(datasets::USAccDeaths, s.window = 7)
  as_zoo <- fit
  as_zoo$time.series <- zoo::as.zoo(fit$time.series)
  plain <- fit
  plain$time.series <- unclass(fit$time.series)
  attr(plain$time.series, "tsp") <- NULL
  ref <- fc(fit, method = "naive")
  expect_same_forecast(fc(as_zoo, method = "naive"), ref, 0, "zoo")
  expect_identical(stats::tsp(fc(plain, method = "naive")$x), c(1, 72, 1))
  expect_equal(fc(plain, method = "naive")$mean, ref$mean, ignore_attr = TRUE)
})

test_that("bad arguments and broken fits stop with a message naming them", {
  fit <- stl_frac(generated_series(100, 7.5)$y, s.window = 7, period = 7.5)
  no_period <- fit
  no_period$period <- NULL
  short <- fit
  short$time.series <- fit$time.series[1:12, ]
  gap_at_end <- fit
  gap_at_end$time.series[98, "seasonal"] <- NA
  junk <- function(x, h, level, ...) list(mean = 1)
  cases <- list(
    list(args = list(fit, h = 0), error = "^h must"),
    list(args = list(fit, h = 2.5), error = "^h must"),
    list(args = list(fit, h = NA), error = "^h must"),
    list(args = list(fit, method = "holt"), error = "^method must"),
    list(args = list(fit, method = c("ets", "naive")), error = "^method must"),
    list(args = list(fit, etsmodel = "ZZ"), error = "^etsmodel must"),
    list(args = list(fit, fan = NA), error = "^fan must"),
    list(args = list(fit, lambda = "auto"), error = "^lambda must"),
    list(args = list(fit, lambda = c(0, 1)), error = "^lambda must"),
    list(args = list(fit, lambda = 0.5, biasadj = "yes"), error = "^biasadj must"),
    list(args = list(fit, xreg = matrix(1:100)), error = "^xreg and newxreg can only"),
    list(args = list(fit, method = "arima", xreg = matrix(1:100)),
         error = "must both be given"),
    list(args = list(fit, method = "arima", h = 3, xreg = matrix(1:100),
                     newxreg = matrix(1:4)), error = "^newxreg must have h rows"),
    list(args = list(fit, forecastfunction = "rwf"), error = "^forecastfunction must be a function"),
    list(args = list(fit, forecastfunction = junk), error = "^forecastfunction must return"),
    list(args = list(no_period), error = "^object must be a result of stl_frac"),
    list(args = list(short, h = 3), error = "two full cycles"),
    list(args = list(gap_at_end), error = "seasonal component of period 7.5 is missing")
  )
  for (case in cases) {
    expect_error(do.call(fc, case$args), case$error,
                 label = deparse1(case$args[-1]))
  }
  expect_warning(fc(fit, etsmodel = "ANA"), "must be non-seasonal")
})

test_that("the methods are registered whichever package loads first", {
  skip_if_not_installed("callr")
  dispatch <- function(order) {
    callr::r(function(order) {
      for (pkg in order) suppressPackageStartupMessages(library(pkg, character.only = TRUE))
      fit <- morvek::stl_frac(as.numeric(datasets::USAccDeaths), s.window = 7,
                              period = 7.5)
      forecast::forecast(fit, method = "naive")$method
    }, args = list(order = order), libpath = .libPaths())
  }
  expect_identical(dispatch(c("morvek", "forecast")), "STL (period 7.5) + Random walk")
  expect_identical(dispatch(c("forecast", "morvek")), "STL (period 7.5) + Random walk")
  expect_identical(dispatch("morvek"), "STL (period 7.5) + Random walk")
})
