test_that("whole periods give the numbers of forecast::mstl", {
  skip_if_not_installed("forecast")
  taylor <- forecast::taylor
  generated <- forecast::msts(multi_seasonal_series(731, 91)$y,
                              seasonal.periods = c(7, 91))
  three <- forecast::msts(multi_seasonal_series(1201, 91, seed = 2)$y,
                          seasonal.periods = c(7, 30, 91))
  # Robust fits agree for odd lengths (see stl_frac's Robustness section).
  odd <- forecast::msts(as.numeric(taylor)[1:2001], seasonal.periods = c(48, 336))
  dropping <- forecast::msts(generated[1:401], seasonal.periods = c(7, 91, 365))
  cases <- list(
    list(name = "taylor", x = taylor, args = list()),
    list(name = "taylor, periodic", x = taylor, args = list(s.window = "periodic")),
    list(name = "generated", x = generated, args = list(s.window = c(9, 21), iterate = 3)),
    list(name = "three periods", x = three,
         args = list(s.window = 13, t.window = 41, s.degree = 1, iterate = 1)),
    list(name = "three periods, jumps", x = three,
         args = list(s.jump = 3, t.jump = 5, l.jump = 2, inner = 3)),
    list(name = "taylor, odd n, robust", x = odd, args = list(robust = TRUE)),
    list(name = "dropping a period", x = dropping, args = list()),
    list(name = "exactly two cycles", x = forecast::msts(generated[1:182], c(7, 91)),
         args = list()),
    list(name = "nottem", x = datasets::nottem, args = list(s.window = 7)),
    list(name = "USAccDeaths, lambda 0", x = datasets::USAccDeaths,
         args = list(lambda = 0, s.window = "periodic")),
    list(name = "AirPassengers, lambda auto", x = datasets::AirPassengers,
         args = list(lambda = "auto")),
    list(name = "co2, lambda 0.5, l.window", x = datasets::co2,
         args = list(lambda = 0.5, l.window = 25, t.degree = 0)),
    list(name = "Nile, trend only", x = datasets::Nile, args = list()),
    list(name = "plain vector, trend only", x = as.numeric(datasets::Nile), args = list())
  )
  quietly <- function(expr) suppressWarnings(suppressMessages(expr))
  for (case in cases) {
    ours <- quietly(do.call(mstl_frac, c(list(case$x), case$args)))
    peer <- quietly(do.call(forecast::mstl, c(list(case$x), case$args)))
    expect_identical(colnames(ours), colnames(peer), label = case$name)
    expect_identical(class(ours), c("mstl_frac", class(peer)), label = case$name)
    expect_identical(attr(ours, "msts"), attr(peer, "msts"), label = case$name)
    if (!is.null(tsp(peer))) expect_equal(tsp(ours), tsp(peer), label = case$name)
    diff <- max(abs(mstl_values(ours) - mstl_values(peer)))
    expect_lt(diff, 1e-9 * max(abs(case$x)), label = case$name)
  }
})

test_that("the result keeps exact periods in ascending order and the time base of x", {
  y <- multi_seasonal_series(1500, 365.25)$y
  fit <- mstl_frac(y, periods = c(365.25, 7))
  expect_identical(attr(fit, "periods"), c(7, 365.25))
  expect_identical(colnames(fit), c("Data", "Trend", "Seasonal7", "Seasonal365.25",
                                    "Remainder"))
  expect_identical(class(fit), c("mstl_frac", "mstl", "mts", "ts", "matrix"))
  expect_equal(tsp(fit), c(1, 1 + 1499 / 365.25, 365.25))
  expect_null(attr(fit, "lambda"))
  values <- mstl_values(fit)
  expect_equal(rowSums(values[, -1]), y, tolerance = 1e-12)
  # Periods are rounded in the column names only.
  fit <- mstl_frac(y, periods = c(7, 52.1775))
  expect_identical(attr(fit, "periods"), c(7, 52.1775))
  expect_identical(colnames(fit)[4], "Seasonal52.18")
  # A ts keeps its time base; its frequency is not taken as a period here.
  x <- ts(y, start = c(2001, 1), frequency = 365.25)
  fit <- mstl_frac(x, periods = c(7, 365.25))
  expect_identical(tsp(fit), tsp(x))
  expect_identical(attr(mstl_frac(x), "periods"), 365.25)
})

test_that("each s.window goes with its own period, whatever the order given", {
  y <- multi_seasonal_series(800, 91.3)$y
  sorted <- mstl_frac(y, periods = c(7, 91.3), s.window = c(9, 21))
  given <- mstl_frac(y, periods = c(91.3, 7), s.window = c(21, 9))
  swapped <- mstl_frac(y, periods = c(7, 91.3), s.window = c(21, 9))
  expect_identical(mstl_values(given), mstl_values(sorted))
  expect_gt(max(abs(mstl_values(swapped) - mstl_values(sorted))), 1e-3)
  # One value serves every period; a list mixes "periodic" with spans.
  expect_identical(mstl_values(mstl_frac(y, periods = c(7, 91.3), s.window = 13)),
                   mstl_values(mstl_frac(y, periods = c(7, 91.3), s.window = c(13, 13))))
  mixed <- mstl_frac(y, periods = c(7, 91.3), s.window = list("periodic", 13))
  expect_identical(mstl_values(mixed), reference_mstl(y, c(7, 91.3), list("periodic", 13)))
})

test_that("the passes are those of MSTL over stl_frac, with gaps and robust fits", {
  y <- multi_seasonal_series(900, 30.4375, seed = 4)$y
  y[c(17, 200:260, 611)] <- NA
  cases <- list(
    list(periods = c(7, 30.4375), s.window = list(11, 15), iterate = 2, robust = FALSE),
    list(periods = c(7, 30.4375, 182.6), s.window = list(9, "periodic", 7),
         iterate = 3, robust = TRUE),
    list(periods = 30.4375, s.window = list(7), iterate = 2, robust = FALSE)
  )
  for (case in cases) {
    ours <- mstl_frac(y, periods = case$periods, s.window = case$s.window,
                      iterate = case$iterate, robust = case$robust)
    ref <- reference_mstl(y, case$periods, case$s.window, case$iterate,
                          robust = case$robust)
    label <- paste(case$periods, collapse = ", ")
    # Where the fits reach, the numbers are the reference loop's.
    reached <- !is.na(rowSums(ref[, -c(1, ncol(ref))]))
    expect_equal(mstl_values(ours)[reached, ], ref[reached, ],
                 tolerance = 1e-12, label = label)
  }
})

test_that("reversing the series reverses the decomposition", {
  y <- multi_seasonal_series(700, 30.4375, seed = 5)$y
  y[c(40, 41, 300:330)] <- NA
  # With every jump 1 each smoother is symmetric, so the procedure is too.
  jumps <- list(s.jump = 1, t.jump = 1, l.jump = 1)
  fit <- do.call(mstl_frac, c(list(y, periods = c(7, 30.4375)), jumps))
  back <- do.call(mstl_frac, c(list(rev(y), periods = c(7, 30.4375)), jumps))
  expect_equal(mstl_values(back)[rev(seq_along(y)), ], mstl_values(fit),
               tolerance = 1e-9)
})

test_that("missing values stay missing in the remainder only", {
  series <- multi_seasonal_series(1200, 91.3, seed = 6)
  y <- series$y
  gaps <- c(5L, 300:359, 700:702)
  y[gaps] <- NA
  for (periods in list(c(7, 91.3), 7)) {
    fit <- mstl_values(mstl_frac(y, periods = periods))
    expect_identical(which(is.na(fit[, "Remainder"])), gaps)
    expect_identical(which(is.na(fit[, "Data"])), gaps)
    expect_false(anyNA(fit[, -c(1, ncol(fit))]))
    # Across the 60-day gap the weekly pattern carries on.
    expect_lt(rmse(fit[300:359, "Seasonal7"], series$parts$weekly[300:359]), 1)
  }
  fit <- mstl_frac(y, periods = c(7, 91.3))
  expect_lt(max(abs(fit[, "Trend"] - series$parts$trend)), 1)
  fit <- suppressMessages(mstl_frac(replace(y, 1:2, NA), periods = 1))
  expect_false(anyNA(fit[, "Trend"]))
})

test_that("a seasonal component is filled along its own cycles", {
  fill <- morvek:::fill_along_cycles
  tt <- 1:400
  # Linear in the cycle count, so a ramp is filled exactly, fraction or not;
  # beyond the ends the nearest cycle's value stands.
  for (period in c(7, 7.5, 30.4375)) {
    ends <- c(1:3, 398:400)
    filled <- fill(replace(tt + 0.5, c(ends, 100:160), NA), period)
    expected <- replace(tt + 0.5, ends, tt[ends] + 0.5 + c(1, 1, 1, -1, -1, -1) * period)
    expect_equal(filled, expected, tolerance = 1e-12, label = format(period))
  }
  # 1 + 30 * 4.1 evaluates just below 124: it is that observation, not a
  # blend with the missing one before it.
  expect_equal(fill(replace(tt + 0.5, 1:123, NA), 4.1)[1], 124.5)
  wave <- sin(2 * pi * tt / 7.5)
  filled <- fill(replace(wave, 100:160, NA), 7.5)
  expect_lt(max(abs(filled - wave)), 0.1)
})

test_that("fractional periods recover known components better than rounding them", {
  skip_if_not_installed("forecast")
  cases <- list(
    list(n = 1461, long = 30.4375, gaps = FALSE, ratio = 0.8),
    list(n = 1461, long = 30.4375, gaps = TRUE, ratio = 0.8),
    list(n = 2922, long = 365.25, gaps = FALSE, ratio = 0.95),
    list(n = 2922, long = 365.25, gaps = TRUE, ratio = 0.95)
  )
  for (case in cases) {
    errors <- sapply(1:3, function(seed) {
      series <- multi_seasonal_series(case$n, case$long, seed = seed, sd = 1)
      y <- series$y
      if (case$gaps) y[sample(case$n, case$n %/% 20)] <- NA
      ours <- mstl_frac(y, periods = c(7, case$long))
      peer <- forecast::mstl(forecast::msts(y, seasonal.periods = c(7, round(case$long))))
      c(ours = rmse(ours[, 4], series$parts$long), peer = rmse(peer[, 4], series$parts$long))
    })
    label <- sprintf("period %s, gaps %s", case$long, case$gaps)
    expect_true(all(errors["ours", ] < errors["peer", ]), label = label)
    expect_lt(mean(errors["ours", ]) / mean(errors["peer", ]), case$ratio, label = label)
  }
})

test_that("periods x holds no more than twice are dropped with a warning naming them", {
  y <- multi_seasonal_series(500, 91)$y
  expect_warning(fit <- mstl_frac(y, periods = c(7, 365.25, 250.5)),
                 "periods 250.5, 365.25: x \\(500 observations\\)")
  expect_identical(attr(fit, "periods"), 7)
  expect_identical(colnames(fit), c("Data", "Trend", "Seasonal7", "Remainder"))
  # Exactly two cycles are not enough, as for stats::stl and forecast::mstl;
  # a period of 1 means no cycle.
  expect_warning(mstl_frac(y, periods = c(7, 250)), "period 250: x")
  expect_no_warning(fit <- mstl_frac(y, periods = c(1, 7, 249.5)))
  expect_identical(attr(fit, "periods"), c(7, 249.5))
})

test_that("without a usable period the trend is smoothed alone, with a message", {
  y <- multi_seasonal_series(100, 91)$y
  cases <- list(list(x = y, periods = 1, message = "no seasonal period"),
                list(x = y, periods = numeric(0), message = "no seasonal period"),
                list(x = y[1:20], periods = 12, message = "x holds no period more than twice"))
  for (case in cases) {
    expect_message(fit <- suppressWarnings(mstl_frac(case$x, periods = case$periods)),
                   case$message)
    expect_identical(colnames(fit), c("Data", "Trend", "Remainder"))
    expect_identical(attr(fit, "periods"), numeric(0))
    expect_equal(mstl_values(fit)[, "Trend"],
                 stats::supsmu(seq_along(case$x), case$x)$y)
  }
})

test_that("lambda transforms the data and is kept on the result", {
  x <- datasets::AirPassengers
  fit <- mstl_frac(x, lambda = 0, biasadj = TRUE)
  expect_identical(attr(fit, "lambda"), structure(0, biasadj = TRUE))
  values <- mstl_values(fit)
  expect_identical(values[, "Data"], as.numeric(x))
  expect_equal(rowSums(values[, -1]), log(as.numeric(x)), tolerance = 1e-12)
  # Values the transformation cannot take are treated as missing.
  y <- replace(as.numeric(x), c(10, 50), c(0, -3))
  expect_warning(fit <- mstl_frac(ts(y, frequency = 12), lambda = 0),
                 "2 values of x cannot be Box-Cox transformed")
  expect_identical(which(is.na(fit[, "Remainder"])), c(10L, 50L))
  expect_identical(as.numeric(fit[c(10, 50), "Data"]), c(0, -3))
  # Negative lambdas take no negative values; positive ones keep their sign.
  expect_warning(fit <- mstl_frac(ts(y[-10], frequency = 12), lambda = -0.5),
                 "1 value of x cannot")
  expect_identical(which(is.na(fit[, "Remainder"])), 49L)
  fit <- mstl_frac(ts(y[-10], frequency = 12), lambda = 0.5)
  expect_equal(sum(mstl_values(fit)[49, -1]), (-sqrt(3) - 1) / 0.5)
  expect_error(morvek:::auto_lambda(x, available = FALSE),
               "lambda = \"auto\" needs the forecast package")
})

test_that("bad arguments give an error naming the argument", {
  y <- multi_seasonal_series(400, 30.5)$y
  cases <- list(
    list(args = list(cbind(y, y), periods = 7), error = "^x must"),
    list(args = list(as.character(y), periods = 7), error = "^x must"),
    list(args = list(rep(NA_real_, 40), periods = 7), error = "non-missing"),
    list(args = list(y, periods = 1.5), error = "^periods must"),
    list(args = list(y, periods = c(7, NA)), error = "^periods must"),
    list(args = list(y, periods = c(7, Inf)), error = "^periods must"),
    list(args = list(y, periods = -7), error = "^periods must"),
    list(args = list(y, periods = "7"), error = "^periods must"),
    list(args = list(y, periods = c(7, 30.5, 7)), error = "^periods must not repeat"),
    list(args = list(y, periods = 7, s.window = NULL), error = "^s.window must"),
    list(args = list(y, periods = 7, s.window = "weekly"), error = "^s.window must"),
    list(args = list(y, periods = 7, s.window = list(0)), error = "^s.window must"),
    list(args = list(y, periods = 7, iterate = -1), error = "^iterate must"),
    list(args = list(y, periods = 7, iterate = 1.5), error = "^iterate must"),
    list(args = list(y, periods = 7, lambda = "log"), error = "^lambda must"),
    list(args = list(y, periods = 7, lambda = c(0, 1)), error = "^lambda must"),
    list(args = list(y, periods = 7, lambda = NA_real_), error = "^lambda must"),
    list(args = list(y, periods = 7, biasadj = NA), error = "^biasadj must"),
    list(args = list(y, periods = 7, robust = "yes"), error = "^robust must"),
    list(args = list(y, 7, 13, 2, NULL, FALSE, FALSE, 1), error = "must be named"),
    list(args = list(y, periods = 7, period = 7), error = "^period cannot"),
    list(args = list(y, periods = 7, na.action = stats::na.omit), error = "^na.action cannot"),
    list(args = list(y, periods = 7, t.window = -1), error = "^t.window must")
  )
  for (case in cases) {
    expect_error(do.call(mstl_frac, case$args), case$error,
                 label = paste(deparse(case$args[-1]), collapse = ""))
  }
})

test_that("print, summary and plot show every component", {
  y <- multi_seasonal_series(800, 91.3)$y
  y[50] <- NA
  fit <- mstl_frac(y, periods = c(7, 91.3), lambda = 0.5)
  expect_output(print(fit), "periods 7, 91.3; Box-Cox lambda 0.5")
  expect_output(print(fit), "Seasonal91.3")
  s <- summary(fit)
  expect_s3_class(s, "summary.mstl_frac")
  expect_output(print(s), "1 missing values")
  expect_equal(names(s$iqr), c("Trend", "Seasonal7", "Seasonal91.3", "Remainder", "data"))
  expect_output(print(summary(mstl_frac(y, periods = 365.25 / 4))), "period 91.3125")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fit, main = "five panels"))
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
})

test_that("the forecast package's functions for mstl results apply", {
  skip_if_not_installed("forecast")
  y <- multi_seasonal_series(800, 91.3)$y
  fit <- mstl_frac(y, periods = c(7, 91.3))
  values <- mstl_values(fit)
  expect_equal(as.numeric(forecast::seasadj(fit)),
               values[, "Data"] - values[, "Seasonal7"] - values[, "Seasonal91.3"],
               tolerance = 1e-12)
  expect_identical(colnames(forecast::seasonal(fit)), c("Seasonal7", "Seasonal91.3"))
  expect_identical(as.numeric(forecast::trendcycle(fit)), values[, "Trend"])
  expect_identical(as.numeric(forecast::remainder(fit)), values[, "Remainder"])
  skip_if_not_installed("ggplot2")
  expect_s3_class(ggplot2::autoplot(fit), "ggplot")
})

test_that("s.window = \"cv\" records each period's choice and its scores", {
  y <- multi_seasonal_series(800, 30.5)$y
  fit <- mstl_frac(y, periods = c(30.5, 7), s.window = list(13, "cv"))
  cv <- attr(fit, "cv")
  expect_identical(names(cv), "Seasonal7")
  expect_s3_class(cv$Seasonal7, "stl_frac_cv")
  chosen <- cv$Seasonal7$window
  expect_identical(format(chosen), names(which.min(cv$Seasonal7$scores)))
  # The record is the last pass's choice: each pass chooses as stl_frac()
  # does, and the components are those of the reference loop.
  expect_equal(mstl_values(fit), reference_mstl(y, c(7, 30.5), list("cv", 13)),
               tolerance = 1e-12)
  expect_output(print(fit), sprintf("s.window chosen by cross-validation: %s for Seasonal7",
                                    format(chosen)))
  expect_null(attr(mstl_frac(y, periods = c(7, 30.5)), "cv"))
})

test_that("periods whose names would coincide are named apart, or refused as too close", {
  column_names <- morvek:::seasonal_column_names
  cases <- list(
    list(periods = c(7, 52.1775, 365.25), names = c("S7", "S52.18", "S365.25")),
    list(periods = c(100.001, 100.004, 168), names = c("S100.001", "S100.004", "S168")),
    list(periods = c(12, 12.000000001), names = c("S12", "S12.000000001")),
    list(periods = numeric(0), names = character(0))
  )
  for (case in cases) {
    expect_identical(column_names(case$periods, "S"), case$names,
                     label = paste(case$periods, collapse = ", "))
  }
  # Within a series, such periods gain less than a cycle on each other: the
  # split of the seasonal between them would be arbitrary.
  y <- multi_seasonal_series(3000, 30.44)$y
  expect_error(mstl_frac(y, periods = c(7, 30.44, 30.441)),
               "^periods 30.44 and 30.441 are too close to tell apart in 3000 observations")
  expect_error(mstl_frac(y[1:300], periods = c(12, 12.000000001)),
               "^periods 12 and 12.000000001 are too close")
  expect_silent(morvek:::check_separable(c(100.001, 100.004), 5e6))
  expect_error(morvek:::check_separable(c(100.001, 100.004), 2e6), "too close")
})

test_that("mstl_frac fits its periods without going through stl_frac() again", {
  here <- environment()
  entered <- 0
  suppressMessages(trace("stl_frac", where = asNamespace("morvek"), print = FALSE,
                         tracer = bquote(assign("entered", get("entered", envir = .(here)) + 1,
                                                envir = .(here)))))
  on.exit(suppressMessages(untrace("stl_frac", where = asNamespace("morvek"))))
  y <- multi_seasonal_series(500, 30.5)$y
  fit <- mstl_frac(y, periods = c(7, 30.5), iterate = 3, robust = TRUE, s.jump = 2)
  expect_identical(entered, 0)
  expect_equal(mstl_values(fit),
               reference_mstl(y, c(7, 30.5), 7 + 4 * 1:2, iterate = 3, robust = TRUE,
                              s.jump = 2),
               tolerance = 1e-12)
})
