test_that("whole periods agree with stats::stl", {
  for (case in agreement_cases) {
    ours <- do.call(stl_frac, c(list(case$x), case$args))
    peer <- do.call(stats::stl, c(list(case$x), case$args))
    tol <- 1e-9 * max(abs(case$x))
    label <- case_label(case)
    for (component in c("seasonal", "trend", "remainder")) {
      diff <- max(abs(ours$time.series[, component] -
                      peer$time.series[, component]))
      expect_lt(diff, tol, label = paste(label, component))
    }
    expect_lt(max(abs(ours$weights - peer$weights)), 1e-9,
              label = paste(label, "weights"))
    expect_equal(ours$deg, peer$deg, label = paste(label, "deg"))
    expect_equal(ours$jump, peer$jump, label = paste(label, "jump"))
    expect_equal(c(ours$inner, ours$outer), c(peer$inner, peer$outer),
                 label = paste(label, "iterations"))
  }
})

test_that("windows are made odd and at least 3, defaults follow stats::stl", {
  cases <- data.frame(
    s = c("7", "4", "periodic", "1"),
    t = c(NA, 18, NA, 2),
    l = c(NA, 12, NA, NA),
    win_s = c(7, 5, 10 * 240 + 1, 3),
    win_t = c(23, 19, 19, 3),
    win_l = c(13, 13, 13, 13)
  )
  for (i in seq_len(nrow(cases))) {
    s <- if (cases$s[i] == "periodic") "periodic" else as.numeric(cases$s[i])
    args <- list(datasets::nottem, s.window = s)
    if (!is.na(cases$t[i])) args$t.window <- cases$t[i]
    if (!is.na(cases$l[i])) args$l.window <- cases$l[i]
    fit <- do.call(stl_frac, args)
    expect_equal(fit$win, c(s = cases$win_s[i], t = cases$win_t[i],
                            l = cases$win_l[i]), label = paste("row", i))
  }
  # Fractional period: the low-pass window is the next odd number above it.
  y <- generated_series(200, 7.5)$y
  expect_equal(stl_frac(y, period = 7.5, s.window = 7)$win[["l"]], 9L)
  expect_equal(stl_frac(y, period = 8, s.window = 7)$win[["l"]], 9L)
  expect_equal(stl_frac(y, period = 9, s.window = 7)$win[["l"]], 9L)
})

test_that("a fractional period recovers a known seasonal better than rounding it", {
  cases <- data.frame(period = c(7.5, 7.5, 12.4, 52.18),
                      s.window = c("periodic", "11", "11", "periodic"))
  for (i in seq_len(nrow(cases))) {
    p <- cases$period[i]
    s <- if (cases$s.window[i] == "periodic") "periodic" else 11
    g <- generated_series(round(20 * p), p, seed = 42)
    ours <- stl_frac(g$y, period = p, s.window = s)
    rounded <- stats::stl(stats::ts(g$y, frequency = round(p)), s.window = s)
    err_ours <- sqrt(mean((ours$time.series[, "seasonal"] - g$seasonal)^2))
    err_rounded <- sqrt(mean((rounded$time.series[, "seasonal"] -
                              g$seasonal)^2))
    label <- paste("period", p, "s.window", s)
    # Noise sd 0.2 and linear interpolation bound what can be recovered.
    expect_lt(err_ours, 0.15, label = label)
    expect_lt(err_ours, err_rounded / 3, label = label)
  }
})

test_that("a fractional periodic fit is not averaged by cycle but nearly repeats", {
  g <- generated_series(300, 7.5)
  fit <- stl_frac(g$y, period = 7.5, s.window = "periodic")
  s <- fit$time.series[, "seasonal"]
  # Positions 15 apart lie on the same cycle subseries.
  expect_lt(max(abs(s[16:300] - s[1:285])), 0.05)
  expect_gt(max(abs(s[9:300] - s[1:292])), 0.5)
})

test_that("missing values: remainder NA exactly where x is, fits everywhere", {
  x <- datasets::nottem
  gaps <- c(1L, 5L, 100L, 101L, 240L)
  x[gaps] <- NA
  cases <- list(list(s.window = 7), list(s.window = "periodic"),
                list(s.window = 7, robust = TRUE))
  full <- stl_frac(datasets::nottem, s.window = 7)
  for (args in cases) {
    fit <- do.call(stl_frac, c(list(x), args))
    label <- paste(names(args), args, collapse = " ")
    ts_ <- fit$time.series
    expect_identical(which(is.na(ts_[, "remainder"])), gaps, label = label)
    expect_false(anyNA(ts_[, c("seasonal", "trend")]), label = label)
    expect_equal(as.vector(ts_[-gaps, "remainder"]),
                 as.vector(x[-gaps] - ts_[-gaps, "seasonal"] -
                           ts_[-gaps, "trend"]), label = label)
    expect_false(anyNA(fit$weights), label = label)
  }
  # A few gaps hardly move the decomposition of a clean series.
  fit <- stl_frac(x, s.window = 7)
  expect_lt(max(abs(fit$time.series[, "seasonal"] -
                    full$time.series[, "seasonal"])), 1)
  robust <- stl_frac(x, s.window = 7, robust = TRUE)
  expect_true(all(robust$weights[gaps] == 0))
  expect_gt(stats::median(robust$weights[-gaps]), 0.8)
})

test_that("robustness weights come from observed residuals and down-weight outliers", {
  g <- generated_series(301, 7.5, seed = 7, outliers = 5)
  clean <- generated_series(301, 7.5, seed = 7)
  outliers <- which(abs(g$y - clean$y) > 1)
  fit <- stl_frac(g$y, period = 7.5, s.window = 9, robust = TRUE)
  expect_true(all(fit$weights[outliers] < 0.1))
  expect_gt(stats::median(fit$weights[-outliers]), 0.8)
  plain <- stl_frac(g$y, period = 7.5, s.window = 9)
  err <- function(f) max(abs(f$time.series[-outliers, "seasonal"] -
                             g$seasonal[-outliers]))
  expect_lt(err(fit), err(plain))
})

test_that("a gap longer than the seasonal window stays local", {
  x <- as.vector(datasets::nottem)
  x[97:144] <- NA
  fit <- stl_frac(x, period = 12, s.window = 5, robust = TRUE)
  ts_ <- fit$time.series
  # A window of 5 cycles reaches 1.998 cycles: cycles 10 and 11 have no
  # observation in reach. Their seasonal comes from cycles 9 and 12, month by
  # month (up to the low-pass filter's share), and nothing missing spreads to
  # observed positions.
  expect_identical(which(is.na(ts_[, "remainder"])), 97:144)
  expect_false(anyNA(ts_[, "seasonal"]))
  s <- matrix(ts_[, "seasonal"], nrow = 12)
  expect_true(all(s[, 10:11] >= pmin(s[, 9], s[, 12]) - 0.2 &
                  s[, 10:11] <= pmax(s[, 9], s[, 12]) + 0.2))
  expect_true(all(which(is.na(ts_[, "trend"])) %in% 97:144))
  expect_false(anyNA(fit$weights))
})

test_that("the low-pass filter across gaps is the running-sum one where nothing is missing", {
  set.seed(2)
  v <- rnorm(80)
  for (p in c(7.5, 12, 3.25)) {
    # A missing value after the end reaches no window of v: every average of
    # v comes out bit for bit, since the present weights of a window add up
    # to exactly 1.
    plain <- morvek:::low_pass(v, p)
    expect_identical(morvek:::low_pass(c(v, NA), p)[seq_along(plain)], plain,
                     label = paste("period", p))
  }
  # A missing value is skipped: only the 17 averages whose window holds it
  # change, and none is missing.
  w <- v
  w[30] <- NA
  moved <- abs(morvek:::low_pass(w, 7.5) - morvek:::low_pass(v, 7.5))
  expect_identical(which(moved > 1e-12), 14:30)
  expect_false(anyNA(morvek:::low_pass(w, 7.5)))
  # Only a window without any present value gives NA.
  w[20:50] <- NA
  out <- morvek:::low_pass(w, 7.5)
  expect_identical(which(is.na(out)), 20:34)
  # R's NA, not the NaN of 0 / 0.
  expect_false(any(is.nan(out)))
})

test_that("the melbourne dataset is the source's daily minima on the calendar", {
  expect_s3_class(melbourne, "ts")
  expect_identical(tsp(melbourne), c(1981, 1981 + 3651 / 365.25, 365.25))
  days <- as.Date("1981-01-01") + seq_along(melbourne) - 1
  expect_identical(days[length(days)], as.Date("1990-12-31"))
  expect_identical(format(days[is.na(melbourne)]), c("1984-12-31", "1988-12-31"))
  # First and last records of the source, and the sum of all of them.
  expect_identical(as.vector(melbourne[c(1, 2, 3651, 3652)]), c(20.7, 17.9, 15.7, 13))
  expect_equal(sum(melbourne, na.rm = TRUE), 40798.8, tolerance = 1e-12)
})

test_that("the Melbourne daily minima decompose at 365.25 days", {
  fit <- stl_frac(melbourne, s.window = "periodic")
  expect_identical(fit$period, 365.25)
  expect_identical(tsp(fit$time.series), tsp(melbourne))
  ts_ <- fit$time.series
  expect_identical(which(is.na(ts_[, "remainder"])), which(is.na(melbourne)))
  expect_false(anyNA(ts_[, c("seasonal", "trend")]))
  seasonal <- ts_[, "seasonal"]
  days <- as.Date("1981-01-01") + seq_along(melbourne) - 1
  month <- as.integer(format(days, "%m"))
  by_month <- tapply(seasonal, month, mean)
  # Southern summer is warm, winter cold, by several degrees.
  expect_gt(min(by_month[c(1, 2)]) - max(by_month[c(6, 7)]), 5)
  expect_lt(sd(ts_[, "remainder"], na.rm = TRUE), sd(melbourne, na.rm = TRUE))
  expect_identical(fit$weights[is.na(melbourne)], c(0, 0))
})

test_that("the result is an stl object whose methods work", {
  g <- generated_series(150, 7.5)
  y <- g$y
  y[c(10, 11)] <- NA
  fits <- list(whole = stl_frac(datasets::nottem, s.window = 7),
               fractional = stl_frac(g$y, period = 7.5, s.window = 7, robust = TRUE),
               missing = stl_frac(y, period = 7.5, s.window = "periodic"))
  peer <- stats::stl(datasets::nottem, s.window = 7)
  for (name in names(fits)) {
    fit <- fits[[name]]
    expect_s3_class(fit, c("stl_frac", "stl"), exact = TRUE)
    expect_identical(names(fit), c(names(peer), "period"), label = name)
    expect_s3_class(fit$time.series, "ts")
    expect_identical(colnames(fit$time.series),
                     c("seasonal", "trend", "remainder"))
    expect_identical(nrow(fit$time.series), length(fit$weights))
    expect_output(print(fit), "Components", label = name)
    expect_output(summary(fit), "IQR", label = name)
    grDevices::pdf(NULL)
    expect_no_error(plot(fit), message = name)
    grDevices::dev.off()
  }
  expect_identical(tsp(fits$whole$time.series), tsp(datasets::nottem))
  # A plain vector is counted 1..n, whatever the period.
  expect_identical(tsp(fits$fractional$time.series), c(1, 150, 1))
  expect_equal(fits$fractional$period, 7.5)
  expect_identical(fits$whole$call[[1]], quote(stl_frac))
  # A time series keeps its own time base when the period differs from it.
  daily <- stats::ts(g$y, start = c(2000, 1), frequency = 1)
  expect_identical(tsp(stl_frac(daily, period = 7.5, s.window = 7)$time.series),
                   tsp(daily))
})

test_that("the robustness scale is the exact median, also for long series", {
  set.seed(5)
  cases <- list(
    odd = abs(rnorm(30001)),
    even = abs(rnorm(40000)),
    ties = round(abs(rnorm(50000)), 1),
    skewed = c(rexp(25000), rep(0, 25000)),
    sorted = seq(0, 1, length.out = 22222),
    short = abs(rnorm(101))
  )
  for (name in names(cases)) {
    v <- cases[[name]]
    expect_identical(morvek:::middle_value(v), stats::median(v), info = name)
  }
})

test_that("an unobserved position in the cycle is interpolated, and the trend stays unbiased", {
  x <- datasets::nottem
  januaries <- seq.int(1L, 240L, 12L)
  x[januaries] <- NA
  cases <- list(list(s.window = 7), list(s.window = "periodic"),
                list(s.window = 7, robust = TRUE))
  for (args in cases) {
    label <- paste(names(args), args, collapse = " ")
    full <- do.call(stl_frac, c(list(datasets::nottem), args))
    fit <- do.call(stl_frac, c(list(x), args))
    ts_ <- fit$time.series
    expect_false(anyNA(ts_[, c("seasonal", "trend")]), label = label)
    expect_identical(which(is.na(ts_[, "remainder"])), januaries, label = label)
    # Without the fill every January would be skipped by the low-pass filter,
    # and the trend would rise by 0.85 on average.
    bias <- mean(ts_[, "trend"] - full$time.series[, "trend"])
    expect_lt(abs(bias), 0.1, label = label)
    # A January lies between the December and February around it.
    s <- as.vector(ts_[, "seasonal"])
    inner <- januaries[-1]
    expect_true(all(s[inner] > pmin(s[inner - 1], s[inner + 1]) - 1e-9 &
                    s[inner] < pmax(s[inner - 1], s[inner + 1]) + 1e-9),
                label = label)
  }
})

test_that("gaps in the cycle are filled by interpolation that wraps around", {
  # Where a position has no value in any cycle; see test-season-gaps.R for
  # the positions that have.
  fill <- morvek:::fill_across_cycle
  cases <- list(
    # inside: a straight line between the neighbours
    list(v = c(1, 2, NA, NA, 5, 6, 7), period = 4, out = c(1, 2, 3, 4, 5, 6, 7)),
    # at the start: the left neighbour is the value one period on
    list(v = c(NA, 2, 3, 4, 10, 6), period = 4, out = c(3, 2, 3, 4, 10, 6)),
    # at the end: the right neighbour is the value one period back
    list(v = c(1, 8, 3, 4, 5, NA), period = 4, out = c(1, 8, 3, 4, 5, 4)),
    # a fractional period: the wrapped neighbour is interpolated
    list(v = c(NA, 2, 4, 6, 8), period = 2.5, out = c(2.5, 2, 4, 6, 8)),
    # a run as long as a period is a gap in time and stays
    list(v = c(1, NA, NA, NA, NA, 6, 7, 8, 9), period = 4,
         out = c(1, NA, NA, NA, NA, 6, 7, 8, 9))
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    expect_equal(fill(cs$v, cs$period), cs$out, label = paste("case", i))
  }
})

test_that("missing observations have weight 0, robust or not", {
  x <- datasets::nottem
  gaps <- c(3L, 77L, 200L)
  x[gaps] <- NA
  for (robust in c(FALSE, TRUE)) {
    w <- stl_frac(x, s.window = 7, robust = robust)$weights
    expect_identical(w[gaps], c(0, 0, 0), label = paste("robust", robust))
    if (!robust) expect_true(all(w[-gaps] == 1))
  }
})

test_that("a series far from zero keeps its digits", {
  g <- generated_series(10001, 12, seed = 11)
  # 1e8 is stored to 1.5e-8; partial sums of the raw series lose 1.3e-6 of
  # the seasonal, and 7e-5 once robustness weights amplify it.
  for (case in list(list(robust = FALSE, tol = 1e-7), list(robust = TRUE, tol = 1e-6))) {
    near <- stl_frac(g$y, s.window = 7, robust = case$robust, period = 12)
    far <- stl_frac(g$y + 1e8, s.window = 7, robust = case$robust, period = 12)
    label <- paste("robust", case$robust)
    expect_lt(max(abs(far$time.series[, "seasonal"] -
                      near$time.series[, "seasonal"])), case$tol, label = label)
    expect_lt(max(abs(far$time.series[, "trend"] - 1e8 -
                      near$time.series[, "trend"])), case$tol, label = label)
  }
})

test_that("long robust fits, which write the trend and weights in place, agree with stats::stl", {
  # From 10^5 points a robust fit collects every other pass; odd length, so
  # that stats::stl finds the true median.
  g <- generated_series(100001, 12, seed = 4, outliers = 50)
  x <- stats::ts(g$y, frequency = 12)
  ours <- stl_frac(x, s.window = 7, robust = TRUE, outer = 4)
  peer <- stats::stl(x, s.window = 7, robust = TRUE, outer = 4)
  expect_lt(max(abs(ours$time.series - peer$time.series)), 1e-9 * max(abs(g$y)))
  # Rounding of 1e-12 in the residuals moves a bisquare weight by up to 1e-9.
  expect_lt(max(abs(ours$weights - peer$weights)), 1e-8)
  # Missing values keep weight 0 through the passes.
  y <- g$y
  y[c(10, 5000, 99999)] <- NA
  fit <- stl_frac(y, s.window = 7, robust = TRUE, outer = 3, period = 12)
  expect_identical(fit$weights[c(10, 5000, 99999)], c(0, 0, 0))
  expect_identical(which(is.na(fit$time.series[, "remainder"])), c(10L, 5000L, 99999L))
})
