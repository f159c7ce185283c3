# forecast() on mstl_frac() fits and stlf_frac(): the forecast package's
# numbers for whole periods, phase kept for fractional ones, Box-Cox undone.

skip_if_not_installed("forecast")
fc <- function(...) forecast::forecast(...)

theta_forecaster <- function(x, h, level, ...) forecast::thetaf(x, h = h, level = level)

test_that("whole periods give the forecasts of forecast::forecast on forecast::mstl", {
  daily <- forecast::msts(two_cycle_series(630, c(7, 30), seed = 2),
                          seasonal.periods = c(7, 30))
  hourly <- forecast::msts(two_cycle_series(504, c(24, 168), seed = 3),
                           seasonal.periods = c(24, 168))
  cases <- list(
    list(x = daily, fit = list(), fc = list(method = "ets")),
    list(x = daily, fit = list(s.window = c(9, 15)),
         fc = list(method = "naive", h = 45, level = 90)),
    list(x = daily, fit = list(iterate = 3),
         fc = list(forecastfunction = theta_forecaster, h = 20)),
    list(x = hourly, fit = list(s.window = "periodic"), fc = list(method = "rwdrift")),
    list(x = datasets::USAccDeaths, fit = list(), fc = list(method = "arima")),
    list(x = forecast::msts(datasets::ldeaths, seasonal.periods = 12), fit = list(),
         fc = list(method = "ets", fan = TRUE))
  )
  for (case in cases) {
    label <- paste(deparse1(case$fit), deparse1(case$fc[names(case$fc) != "forecastfunction"]))
    ours <- do.call(fc, c(list(do.call(mstl_frac, c(list(case$x), case$fit))), case$fc))
    ref <- do.call(fc, c(list(do.call(forecast::mstl, c(list(case$x), case$fit))), case$fc))
    expect_same_forecast(ours, ref, 1e-9, label)
    expect_equal(ours$fitted, ref$fitted, tolerance = 1e-9, label = label)
    expect_equal(ours$residuals, ref$residuals, tolerance = 1e-9, label = label)
    expect_identical(class(ours$x), class(ref$x), label = label)
    expect_identical(stats::tsp(ours$x), stats::tsp(ref$x), label = label)
  }
})

test_that("stlf_frac gives the forecasts of forecast::stlf, Box-Cox included", {
  daily <- forecast::msts(two_cycle_series(400, c(7, 28), seed = 4),
                          seasonal.periods = c(7, 28))
  # forecast::BoxCox() drops the class msts, so forecast::stlf() with lambda
  # decomposes an msts at its frequency alone; the reference for several
  # periods keeps them.
  stlf_all_periods <- function(y, lambda, biasadj = FALSE, ...) {
    z <- forecast::msts(forecast::BoxCox(y, lambda), seasonal.periods = attr(y, "msts"))
    fc(forecast::mstl(z), lambda = lambda, biasadj = biasadj, ...)
  }
  ukgas_odd <- stats::window(datasets::UKgas, end = c(1986, 3))
  cases <- list(
    list(y = datasets::USAccDeaths, args = list(method = "naive")),
    list(y = datasets::USAccDeaths, args = list(method = "ets", lambda = 0.3, biasadj = TRUE)),
    list(y = datasets::AirPassengers, args = list(method = "arima", lambda = 0, h = 30)),
    list(y = ukgas_odd, args = list(method = "rwdrift", lambda = 0.5, robust = TRUE,
                                    level = c(70, 90))),
    list(y = daily, args = list(method = "ets", lambda = 1.2, biasadj = TRUE),
         ref = stlf_all_periods),
    list(y = daily, args = list(method = "naive", t.window = 41, s.window = 13))
  )
  for (case in cases) {
    label <- deparse1(case$args)
    ours <- do.call(stlf_frac, c(list(case$y), case$args))
    reference <- if (is.null(case$ref)) forecast::stlf else case$ref
    ref <- do.call(reference, c(list(case$y), case$args))
    expect_same_forecast(ours, ref, 1e-9, label)
    expect_equal(ours$x, ref$x, tolerance = 1e-9, label = label)
    expect_equal(ours$fitted, ref$fitted, tolerance = 1e-9, label = label)
    expect_equal(ours$lambda, ref$lambda, label = label)
  }
  expect_identical(stlf_frac(datasets::USAccDeaths)$series, "datasets::USAccDeaths")
})

test_that("several fractional periods keep their phase over many cycles", {
  cases <- list(c(7.5, 30.44), c(5.2, 24.6), c(12, 52.18))
  for (i in seq_along(cases)) {
    periods <- cases[[i]]
    long <- max(periods)
    n <- ceiling(8 * long)
    h <- ceiling(20 * long)
    set.seed(i)
    tt <- seq_len(n + h)
    shape <- sin(2 * pi * tt / periods[1]) + 1.5 * cos(2 * pi * tt / periods[2] + 1)
    y <- forecast::msts(20 + shape[seq_len(n)] + stats::rnorm(n, sd = 0.1),
                        seasonal.periods = periods)
    fit <- mstl_frac(y, s.window = "periodic")
    ahead <- fc(fit, h = h, forecastfunction = last_value_forecaster)
    rmse <- block_rmse(as.numeric(ahead$mean) - 20 - shape[n + seq_len(h)], ceiling(long))
    blocks <- length(rmse) - 1L
    label <- paste(periods, collapse = " and ")
    expect_lt(max(rmse[blocks - 0:2]), 0.2 * stats::sd(shape), label = label)
    expect_lt(mean(rmse[blocks - 0:2]) / mean(rmse[1:3]), 1.25, label = label)
    expect_identical(stats::tsp(ahead$x), stats::tsp(y))
    expect_identical(attr(ahead$mean, "msts"), periods)
  }
})

test_that("the Box-Cox parameter of the fit is undone, and no other is accepted", {
  y <- datasets::AirPassengers
  fit <- mstl_frac(y, lambda = 0.2, biasadj = TRUE)
  ahead <- fc(fit, method = "naive", h = 12)
  expect_equal(as.numeric(ahead$x), as.numeric(y))
  expect_true(attr(ahead$lambda, "biasadj"))
  expect_equal(as.numeric(ahead$fitted + 0), as.numeric(forecast::InvBoxCox(
    forecast::BoxCox(y, 0.2) - ahead$residuals, 0.2)), tolerance = 1e-9)
  median <- fc(fit, method = "naive", h = 12, biasadj = FALSE)
  expect_true(all(ahead$mean > median$mean))
  expect_error(fc(fit, lambda = 1), "lambda must be the Box-Cox parameter of the fit, 0.2")
  expect_error(fc(fit, lambda = NULL), "lambda must be the Box-Cox parameter")
})

test_that("a fit without a seasonal forecasts its adjusted series alone", {
  set.seed(5)
  y <- stats::ts(cumsum(stats::rnorm(60)))
  fit <- suppressMessages(mstl_frac(y))
  expect_length(attr(fit, "periods"), 0L)
  ahead <- fc(fit, method = "naive")
  expect_identical(ahead$method, "STL (no seasonal) + Random walk")
  expect_equal(as.numeric(ahead$mean),
               rep(as.numeric(fit[60, "Trend"] + fit[60, "Remainder"]), 2))
})

test_that("bad input to stlf_frac and broken mstl_frac fits stop with a message", {
  y <- forecast::msts(two_cycle_series(200, c(7, 30.44)), seasonal.periods = c(7, 30.44))
  fit <- mstl_frac(y)
  no_periods <- fit
  attr(no_periods, "periods") <- NULL
  one_short <- fit
  attr(one_short, "periods") <- 7
  expect_error(fc(no_periods), "^object must be a result of mstl_frac")
  expect_error(fc(one_short), "^object must be a result of mstl_frac")
  expect_error(stlf_frac(as.numeric(y)), "^periods must be given")
  expect_error(suppressWarnings(suppressMessages(
    stlf_frac(as.numeric(y)[1:40], periods = 30.44))), "two full cycles")
  expect_error(stlf_frac(y, h = -1), "^h must")
})

test_that("the result prints, plots and measures accuracy on the input's time base", {
  skip_if_not_installed("ggplot2")
  y <- two_cycle_series(420, c(7, 30.44), seed = 6)
  train <- forecast::msts(y[1:360], seasonal.periods = c(7, 30.44))
  ahead <- stlf_frac(train, h = 60, method = "arima")
  expect_length(ahead$mean, 60L)
  expect_equal(stats::tsp(ahead$mean)[1], stats::tsp(train)[2] + 1 / stats::frequency(train))
  expect_output(print(ahead), "Point Forecast")
  expect_silent(graphics::plot(ahead))
  expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(ahead)), "ggplot_built")
  measures <- forecast::accuracy(ahead, y[361:420])
  expect_equal(measures["Test set", "MAE"], mean(abs(y[361:420] - ahead$mean)))
  expect_identical(ahead$series, "train")
})
