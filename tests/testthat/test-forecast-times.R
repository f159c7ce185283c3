# Forecasts of series indexed by times: the calendar times that follow the
# data, a time axis in calendar years, and the same numbers as the forecast
# of the same data as a plain series.

skip_if_not_installed("forecast")
skip_if_not_installed("zoo")
skip_if_not_installed("xts")
fc <- function(...) forecast::forecast(...)

melbourne_days <- as.Date("1981-01-01") + seq_along(melbourne) - 1

test_that("forecasts of a dated series follow it on the calendar", {
  temp <- as.numeric(melbourne)
  month_ends <- seq(as.Date("2000-02-01"), by = "month", length.out = 97) - 1
  berlin <- seq(as.POSIXct("2020-01-01", tz = "Europe/Berlin"), by = "DSTday",
                length.out = 800)
  hours <- seq(as.POSIXct("2021-01-01", tz = "Europe/Berlin"), by = "hour",
               length.out = 24 * 7 * 12)
  monthly <- generated_series(96, 12, seed = 2)$y
  hourly <- generated_series(length(hours), 24, seed = 4)$y
  cases <- list(
    list(name = "daily dates", x = xts::xts(temp, melbourne_days), period = 365.25, h = 800,
         times = seq(as.Date("1991-01-01"), by = "day", length.out = 800),
         axis = c(1981 + 3652 / 365.25, 365.25)),
    # Month ends of February included, 2008 a leap year.
    list(name = "month ends", x = zoo::zoo(monthly, month_ends[-1]), period = 12, h = 14,
         times = seq(as.Date("2008-03-01"), by = "month", length.out = 14) - 1,
         axis = c(2008 + 1 / 12, 12)),
    # Local midnights, across the changes of 2022.
    list(name = "local midnights", x = xts::xts(generated_series(800, 7)$y, berlin),
         period = 7, h = 300,
         times = seq(as.POSIXct("2022-03-11", tz = "Europe/Berlin"), by = "DSTday",
                     length.out = 300),
         axis = NULL),
    list(name = "hours", x = xts::xts(hourly, hours), period = 24, h = 24 * 30,
         times = seq(max(hours) + 3600, by = "hour", length.out = 24 * 30),
         axis = c(2021 + 84 / 365.25, 8766))
  )
  for (case in cases) {
    fit <- stl_frac(case$x, "periodic", period = case$period)
    ahead <- fc(fit, h = case$h, method = "naive")
    expect_s3_class(ahead, c("stl_frac_forecast", "forecast"))
    expect_identical(format(ahead$times, usetz = TRUE), format(case$times, usetz = TRUE),
                     label = case$name)
    # The numbers are those of the same values as a plain series.
    plain <- fc(stl_frac(as.numeric(zoo::coredata(case$x)), "periodic",
                         period = case$period), h = case$h, method = "naive")
    expect_equal(as.numeric(ahead$mean), as.numeric(plain$mean), tolerance = 1e-12,
                 label = case$name)
    expect_equal(as.numeric(ahead$upper), as.numeric(plain$upper), tolerance = 1e-12,
                 label = case$name)
    # The time series continue the data on one time axis.
    data_tsp <- stats::tsp(ahead$x)
    expect_equal(stats::tsp(ahead$mean)[1], data_tsp[2] + 1 / data_tsp[3],
                 tolerance = 1e-12, label = case$name)
    expect_identical(stats::tsp(ahead$fitted), data_tsp, label = case$name)
    if (!is.null(case$axis)) {
      expect_equal(stats::tsp(ahead$mean)[c(1, 3)], case$axis, tolerance = 1e-12,
                   label = case$name)
    }
  }
})

test_that("the forecast comes as a data frame, zoo or xts with its times", {
  x <- xts::xts(as.numeric(melbourne), melbourne_days)
  ahead <- fc(stl_frac(x, "periodic", period = 365.25), h = 10, level = c(80, 95),
              method = "naive")
  table <- as.data.frame(ahead)
  expect_identical(names(table), c("time", "Point Forecast", "Lo 80", "Hi 80", "Lo 95",
                                   "Hi 95"))
  expect_identical(table$time, ahead$times)
  expect_identical(table$`Hi 95`, as.numeric(ahead$upper[, 2]))
  expect_output(print(ahead), "1991-01-10")
  as_zoo <- zoo::as.zoo(ahead)
  expect_identical(zoo::index(as_zoo), ahead$times)
  expect_identical(as.numeric(as_zoo[, "Point Forecast"]), as.numeric(ahead$mean))
  as_xts <- xts::as.xts(ahead)
  expect_s3_class(as_xts, "xts")
  expect_identical(format(zoo::index(as_xts)), format(ahead$times))
  # A forecast of a plain series stays as the forecast package makes it.
  plain <- fc(stl_frac(melbourne, "periodic"), h = 10, method = "naive")
  expect_identical(class(plain), "forecast")
  expect_null(plain$times)
})

test_that("stlf_frac and mstl_frac forecasts of a dated series keep its calendar", {
  days <- as.Date("2015-03-01") + 0:1199
  y <- 10 + sin(2 * pi * seq_along(days) / 7) + 3 * cos(2 * pi * seq_along(days) / 365.25) +
    stats::rnorm(length(days), sd = 0.3)
  x <- xts::xts(y, days)[-(300:310)]
  after <- seq(as.Date("2018-06-13"), by = "day", length.out = 60)
  one_call <- stlf_frac(x, h = 60, periods = c(7, 365.25), method = "naive")
  fit <- mstl_frac(x, periods = c(7, 365.25))
  expect_s3_class(fit, "xts")
  expect_identical(format(zoo::index(fit)), format(days))
  two_calls <- fc(fit, h = 60, method = "naive")
  for (ahead in list(one_call, two_calls)) {
    expect_identical(ahead$times, after)
    # Years of 365.25 days from the first day, 1 March 2015, which keep
    # within a day of the calendar.
    start <- 2015 + 59 / 365.25 + length(days) / 365.25
    expect_equal(stats::tsp(ahead$mean), c(start, start + 59 / 365.25, 365.25),
                 tolerance = 1e-12)
    calendar <- 2018 + (as.numeric(format(after, "%j")) - 1) / 365.25
    expect_lt(max(abs(as.numeric(stats::time(ahead$mean)) - calendar)), 1 / 365.25)
  }
  expect_identical(one_call$mean, two_calls$mean)
  by_hand <- replace(as.numeric(y), 300:310, NA)
  plain <- fc(mstl_frac(by_hand, periods = c(7, 365.25)), h = 60, method = "naive")
  expect_equal(as.numeric(two_calls$mean), as.numeric(plain$mean), tolerance = 1e-12)
})
