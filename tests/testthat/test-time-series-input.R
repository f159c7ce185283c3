# Series indexed by times (zoo, xts): missing times are missing observations,
# the components come back on the full grid, and irregular indexes are
# refused.

skip_if_not_installed("zoo")
skip_if_not_installed("xts")

melbourne_days <- as.Date("1981-01-01") + seq_along(melbourne) - 1

# The values of a fit as a plain matrix, whatever the class.
fit_values <- function(fit) {
  m <- if (inherits(fit, "stl")) fit$time.series else fit
  m <- if (inherits(m, "zoo")) zoo::coredata(m) else unclass(m)
  matrix(as.double(m), nrow = NROW(m), dimnames = list(NULL, colnames(m)))
}

test_that("times cut out of a series give the fit of the same data with NA there", {
  temp <- as.numeric(melbourne)
  cut <- c(500:530, 1200L, 2000:2002)
  by_hand <- replace(temp, cut, NA)
  local_midnights <- as.POSIXct(format(melbourne_days), tz = "Australia/Melbourne")
  cases <- list(
    list(name = "xts of dates", x = xts::xts(temp, melbourne_days)),
    list(name = "zoo of dates", x = zoo::zoo(temp, melbourne_days)),
    # Local midnights across twenty changes of daylight saving time.
    list(name = "xts of local midnights", x = xts::xts(temp, local_midnights))
  )
  fits <- list(
    periodic = list(f = function(x) stl_frac(x, "periodic", period = 365.25),
                    ref = function(y) stl_frac(y, "periodic", period = 365.25)),
    robust = list(f = function(x) stl_frac(x, 11, robust = TRUE, period = 365.25),
                  ref = function(y) stl_frac(y, 11, robust = TRUE, period = 365.25)),
    mstl = list(f = function(x) mstl_frac(x, c(7, 365.25)),
                ref = function(y) mstl_frac(y, c(7, 365.25))))
  for (case in cases) {
    gap <- case$x[-cut]
    for (kind in names(fits)) {
      label <- paste(case$name, kind)
      fit <- fits[[kind]]$f(gap)
      ref <- fits[[kind]]$ref(by_hand)
      parts <- if (kind == "mstl") fit else fit$time.series
      expect_identical(class(parts)[class(parts) %in% c("xts", "zoo")],
                       class(case$x), label = label)
      expect_identical(zoo::index(parts), zoo::index(case$x), label = label)
      expect_equal(fit_values(fit), fit_values(ref), tolerance = 1e-12, label = label)
      if (kind == "mstl") {
        expect_identical(which(is.na(zoo::coredata(fit)[, "Data"])),
                         which(is.na(by_hand)), label = label)
      } else {
        expect_identical(fit$weights[cut], rep(0, length(cut)), label = label)
      }
    }
  }
})

test_that("the Melbourne file's missing days are found on the calendar", {
  rows <- melbourne_rows()
  skip_if(is.null(rows), "the Melbourne data file is not available")
  # Two calendar days have no row; the package's series has NA there.
  x <- xts::xts(rows$Temp, rows$Date)
  expect_identical(nrow(x), 3650L)
  fit <- stl_frac(x, 11, robust = TRUE, period = 365.25)
  expect_identical(format(zoo::index(fit$time.series)), format(melbourne_days))
  expect_equal(fit_values(fit), fit_values(stl_frac(melbourne, 11, robust = TRUE)),
               tolerance = 1e-12)
  missing_days <- zoo::index(fit$time.series)[is.na(fit$time.series[, "remainder"])]
  expect_identical(missing_days, as.Date(c("1984-12-31", "1988-12-31")))
})

test_that("a monthly series on the 15th, or at month ends, is regular", {
  y <- generated_series(120, 12, seed = 3)$y
  ref <- stl_frac(stats::ts(replace(y, c(7, 50), NA), frequency = 12), 7)
  for (day in c("15", "end")) {
    months <- seq(as.Date("2001-01-01"), by = "month", length.out = 121)
    dates <- if (day == "end") months[-1] - 1 else months[-121] + 14
    fit <- stl_frac(xts::xts(y, dates)[-c(7, 50)], 7, period = 12)
    expect_identical(format(zoo::index(fit$time.series)), format(dates), label = day)
    expect_equal(fit_values(fit), fit_values(ref), tolerance = 1e-12, label = day)
  }
})

test_that("an index that is no regular grid is refused, saying why", {
  days <- as.Date("1981-01-01") + 0:1500
  weekdays_only <- days[!format(days, "%u") %in% c("6", "7")]
  y <- stats::rnorm(length(weekdays_only))
  cases <- list(
    list(call = quote(stl_frac(xts::xts(y, weekdays_only), "periodic", period = 365.25)),
         message = "^the times of x skip the same days of every week.*3 days between 1981-01-02 and 1981-01-05"),
    list(call = quote(mstl_frac(zoo::zoo(y, weekdays_only), c(5, 261))),
         message = "^the times of x skip the same days"),
    list(call = quote(stlf_frac(xts::xts(y, weekdays_only), periods = 261)),
         message = "^the times of y skip the same days"),
    list(call = quote(stl_frac(zoo::zoo(1:60 + 0, c(1:59, 500)), 7, period = 12)),
         message = "^the last time of x stands apart")
  )
  for (case in cases) {
    if (identical(case$call[[1]], quote(stlf_frac))) skip_if_not_installed("forecast")
    expect_error(eval(case$call), case$message, class = "morvek_time_error",
                 label = deparse1(case$call))
  }
})

test_that("na.action applies to the series on its full grid", {
  days <- as.Date("2001-01-01") + 0:299
  y <- generated_series(300, 7, seed = 5)$y
  y[1:3] <- NA
  x <- zoo::zoo(y, days)
  # Dropped from the start, the missing values take their times with them.
  fit <- stl_frac(x, 9, period = 7, na.action = stats::na.omit)
  expect_identical(zoo::index(fit$time.series), days[-(1:3)])
  expect_identical(fit_values(fit), fit_values(stl_frac(y[-(1:3)], 9, period = 7)))
  # Times cut out of the series are missing values inside it, which na.omit
  # refuses, as it refuses them in a ts.
  cut <- x[-(100:104)]
  expect_error(stl_frac(cut, 9, period = 7, na.action = stats::na.omit), "internal NAs")
  expect_error(stl_frac(cut[-(1:3)], 9, period = 7, na.action = stats::na.fail),
               "missing values")
})
