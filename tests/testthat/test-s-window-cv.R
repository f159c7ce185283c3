test_that("cv scores are the leave-one-out errors of the reference smoother on the pilot trend", {
  fractional <- generated_series(150, 7.5, seed = 4)$y
  gappy <- fractional
  gappy[c(3, 40, 41, 97)] <- NA
  # Cycles 8 and 10 missing: in cycle 9 a window of 5 has no neighbour left.
  holed <- generated_series(240, 12, seed = 5)$y
  holed[c(85:96, 109:120)] <- NA
  cases <- list(
    list(name = "whole period, default grid",
         y = generated_series(144, 12, seed = 2)$y, period = 12, args = list()),
    list(name = "robust, with outliers",
         y = generated_series(150, 7.5, seed = 7, outliers = 4)$y, period = 7.5,
         args = list(robust = TRUE)),
    list(name = "missing values", y = gappy, period = 7.5, args = list(),
         points = 146),
    list(name = "two cycles: position 8 has no other point", y = fractional[1:15],
         period = 7.5, args = list(), points = 14),
    list(name = "a cycle no narrow window reaches", y = holed, period = 12,
         args = list(), windows = c("5", "9", "periodic"), points = 240 - 24 - 12),
    list(name = "degree 1, t.window and s.jump given", y = fractional,
         period = 7.5, args = list(s.degree = 1, t.window = 21, s.jump = 3),
         windows = c("7", "9", "23", "periodic"))
  )
  for (case in cases) {
    fit <- do.call(stl_frac, c(list(case$y, period = case$period, s.window = "cv",
                                    cv.windows = case$windows), case$args))
    windows <- names(fit$cv$scores)
    if (!is.null(case$windows)) expect_identical(windows, case$windows)
    ref <- do.call(reference_cv_scores, c(list(case$y, case$period, windows),
                                          case$args))
    expect_equal(fit$cv$scores, ref$scores, tolerance = 1e-10, label = case$name)
    expect_identical(fit$cv$points, ref$points, label = case$name)
    if (!is.null(case$points)) {
      expect_identical(fit$cv$points, as.integer(case$points), label = case$name)
    }
    expect_identical(format(fit$cv$window), ref$window, label = case$name)
  }
})

test_that("the fit is the fit at the chosen window, with cv after period", {
  g <- evolving_series(7.5, 24, 0.1, seed = 3)
  cases <- list(
    list(x = datasets::nottem, args = list()),
    list(x = g$y, args = list(period = 7.5, robust = TRUE)),
    list(x = g$y, args = list(period = 7.5, t.window = 15, s.degree = 1,
                              cv.windows = c(9, "periodic")))
  )
  for (case in cases) {
    fit <- do.call(stl_frac, c(list(case$x, s.window = "cv"), case$args))
    fixed_args <- case$args
    fixed_args$cv.windows <- NULL
    fixed <- do.call(stl_frac, c(list(case$x, s.window = fit$cv$window),
                                 fixed_args))
    expect_s3_class(fit, c("stl_frac", "stl"), exact = TRUE)
    expect_identical(names(fit), c(names(fixed), "cv"))
    expect_s3_class(fit$cv, "stl_frac_cv")
    for (part in c("time.series", "weights", "win", "deg", "jump", "inner",
                   "outer", "period")) {
      expect_identical(fit[[part]], fixed[[part]], label = part)
    }
    expect_identical(fit$call$s.window, "cv")
  }
})

test_that("cv follows how fast the seasonal changes", {
  cases <- data.frame(period = c(12, 52.18, 7.5, 12, 52.18, 7.5),
                      cycles = c(30, 20, 40, 30, 20, 40),
                      evolution = c(0, 0, 0, 0.3, 0.3, 0.3),
                      seed = 1:6)
  windows <- c(5, 7, 11, 17, 25, 37, "periodic")
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    g <- evolving_series(cs$period, cs$cycles, cs$evolution, cs$seed)
    fit <- stl_frac(g$y, period = cs$period, s.window = "cv",
                    cv.windows = windows)
    rmse <- vapply(windows, function(w) {
      seasonal_rmse(stl_frac(g$y, period = cs$period,
                             s.window = if (w == "periodic") w else as.numeric(w)),
                    g$seasonal)
    }, numeric(1))
    label <- sprintf("period %g, evolution %g", cs$period, cs$evolution)
    chosen <- format(fit$cv$window)
    # A fixed seasonal wants a wide window, a fast-changing one a narrow one.
    if (cs$evolution == 0) {
      expect_true(chosen %in% c("25", "37", "periodic"), label = label)
    } else {
      expect_true(chosen %in% c("5", "7", "11"), label = label)
    }
    expect_lt(rmse[[chosen]], 1.2 * min(rmse), label = label)
  }
})

test_that("robustness weights keep outliers out of the scores", {
  clean <- evolving_series(12, 30, 0.05, seed = 8)$y
  dirty <- clean
  dirty[c(20, 75, 150, 222, 301)] <- dirty[c(20, 75, 150, 222, 301)] + 25
  windows <- c(7, 17, "periodic")
  scores <- function(y, robust) {
    stl_frac(y, period = 12, s.window = "cv", robust = robust,
             cv.windows = windows)$cv$scores
  }
  expect_lt(max(abs(scores(dirty, TRUE) / scores(clean, TRUE) - 1)), 0.2)
  expect_gt(min(scores(dirty, FALSE) / scores(clean, FALSE)), 3)
})

test_that("cv.windows are read as stl_frac reads windows", {
  cases <- list(
    list(given = c(6, 7, 21), windows = c("7", "21")),
    list(given = c("periodic", "9", "5"), windows = c("5", "9", "periodic")),
    list(given = list(13, "per", 5.9), windows = c("5", "13", "periodic")),
    list(given = 9, windows = "9"),
    list(given = "periodic", windows = "periodic")
  )
  y <- generated_series(150, 7.5)$y
  for (case in cases) {
    fit <- stl_frac(y, period = 7.5, s.window = "cv", cv.windows = case$given)
    expect_identical(names(fit$cv$scores), case$windows)
  }
  bad <- list(4, 3, c(7, NA), numeric(0), Inf, -5, "weekly", c("7", "x"),
              list(c(7, 9)), list(), TRUE, 2^31)
  for (given in bad) {
    expect_error(stl_frac(y, period = 7.5, s.window = "cv", cv.windows = given),
                 "^cv.windows must hold windows of at least 5, or \"periodic\"$",
                 label = deparse(given))
  }
  for (s in list("CV", "cv ", c("cv", "cv"))) {
    expect_error(stl_frac(y, period = 7.5, s.window = s),
                 "^s.window must be \"periodic\", \"cv\" or a positive number$")
  }
  # Only the first cycle observed: no point has another in its subseries.
  half <- c(y[1:12], rep(NA, 12))
  expect_s3_class(stl_frac(half, period = 12, s.window = 7), "stl_frac")
  expect_error(stl_frac(half, period = 12, s.window = "cv"),
               "^s.window = \"cv\" found no observation that every candidate")
})

test_that("the default grid runs from 5 to twice the cycles within its cost bound", {
  cases <- list(
    list(cycles = 2, windows = c("5", "periodic")),
    list(cycles = 10, windows = c("5", "7", "11", "17", "periodic")),
    list(cycles = 30, windows = c("5", "7", "11", "17", "25", "37", "57", "periodic")),
    list(cycles = 100, windows = c("5", "11", "25", "57", "periodic")),
    list(cycles = 5000, windows = c("5", "11", "25", "57"))
  )
  for (case in cases) {
    expect_identical(morvek:::default_cv_windows(case$cycles), case$windows,
                     label = paste(case$cycles, "cycles"))
  }
  pass_cost <- morvek:::cv_pass_cost
  for (cycles in c(2, seq(3, 600, by = 7.25))) {
    windows <- morvek:::default_cv_windows(cycles)
    widths <- ifelse(windows == "periodic", Inf, suppressWarnings(as.numeric(windows)))
    label <- paste(cycles, "cycles")
    expect_identical(windows[1], "5", label = label)
    expect_lte(sum(pass_cost + pmin(widths, cycles)), morvek:::cv_budget,
               label = label)
    expect_true(all(widths[is.finite(widths)] <= max(5, 2 * cycles)), label = label)
  }
  # Through stl_frac: the grid follows the length of the series.
  fit <- stl_frac(generated_series(round(7.5 * 12), 7.5)$y, period = 7.5,
                  s.window = "cv")
  expect_identical(names(fit$cv$scores), c("5", "7", "11", "17", "periodic"))
})

test_that("the cv component prints, plots and shows in summaries", {
  fit <- stl_frac(generated_series(150, 7.5)$y, period = 7.5, s.window = "cv")
  expect_output(print(fit$cv), "chosen by leave-one-out cross-validation")
  expect_output(print(fit$cv), "periodic")
  expect_output(summary(fit), "cv")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(fit$cv), fit$cv)
  one <- stl_frac(generated_series(150, 7.5)$y, period = 7.5, s.window = "cv",
                  cv.windows = "periodic")
  expect_no_error(plot(one$cv))
  expect_no_error(plot(fit))
})

test_that("short series and correlated noise get a window wide enough", {
  # The smallest leave-one-out score points here to a window far too narrow:
  # its seasonal RMSE is 1.6 to 2.9 times that of the best candidate.
  cases <- data.frame(period = c(7.5, 7.5, 7.5, 12), cycles = c(20, 10, 20, 10),
                      evolution = c(0, 0, 0.05, 0), ar = c(0, 0.7, 0.7, 0.7),
                      seed = c(8, 8, 9, 2))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    g <- evolving_series(cs$period, cs$cycles, cs$evolution, cs$seed, sd = 0.6,
                         ar = cs$ar)
    fit <- stl_frac(g$y, period = cs$period, s.window = "cv")
    windows <- names(fit$cv$scores)
    rmse <- vapply(windows, function(w) {
      seasonal_rmse(stl_frac(g$y, period = cs$period,
                             s.window = if (w == "periodic") w else as.numeric(w)),
                    g$seasonal)
    }, numeric(1))
    label <- sprintf("period %g, %g cycles, AR %g, seed %d", cs$period,
                     cs$cycles, cs$ar, cs$seed)
    expect_lt(rmse[[format(fit$cv$window)]], 1.1 * min(rmse), label = label)
  }
})

test_that("the choice does not depend on the scale of the data", {
  g <- evolving_series(12, 20, 0.05, seed = 4)
  base <- stl_frac(g$y, period = 12, s.window = "cv")$cv
  # Powers of two scale every step exactly; squares of 2^530 overflow.
  for (k in c(-300, 300)) {
    cv <- stl_frac(g$y * 2^k, period = 12, s.window = "cv")$cv
    expect_identical(cv$window, base$window, label = paste("2^", k))
    expect_identical(cv$scores, base$scores * 4^k, label = paste("2^", k))
  }
  for (k in c(-530, 530)) {
    cv <- stl_frac(g$y * 2^k, period = 12, s.window = "cv")$cv
    expect_identical(cv$window, base$window, label = paste("2^", k))
  }
})

test_that("a window of any size prints in full, with its mark", {
  y <- generated_series(150, 7.5)$y
  fit <- stl_frac(y, period = 7.5, s.window = "cv", cv.windows = c(5, 1000000001))
  expect_identical(fit$cv$window, 1000000001)
  out <- capture.output(print(fit$cv))
  expect_match(out[1], "cross-validation: 1000000001 *$")
  expect_false(any(grepl("e+", out, fixed = TRUE)))
  header <- grep("1000000001 *$", out, value = TRUE)
  mark <- grep("^chosen", out, value = TRUE)
  expect_length(mark, 1)
  # The mark stands under the chosen window, and only there.
  expect_identical(gregexpr("\\*", mark)[[1]][[1]],
                   regexpr("1000000001", header[length(header)])[[1]])
  expect_length(gregexpr("\\*", mark)[[1]], 1)
})
