# What summary() and plot() show of a decomposition.

# The IQR block of a printed stl summary: its header, the values and the %
# row.
iqr_lines <- function(printed) {
  at <- which(printed == " IQR:")
  printed[at + 0:3]
}

test_that("summary() gives the IQR rows of stats::stl's summary", {
  cases <- list(
    list(x = datasets::nottem, args = list(s.window = 7)),
    list(x = datasets::co2, args = list(s.window = "periodic")),
    list(x = log(datasets::AirPassengers), args = list(s.window = 9, t.window = 13))
  )
  for (case in cases) {
    ours <- utils::capture.output(summary(do.call(stl_frac, c(list(case$x), case$args))))
    peer <- utils::capture.output(summary(do.call(stats::stl, c(list(case$x), case$args))))
    expect_identical(iqr_lines(ours), iqr_lines(peer), label = deparse1(case$args))
    expect_match(iqr_lines(ours)[4], "100.0 *$")
  }
  # Missing values are left out of every IQR.
  y <- replace(datasets::nottem, c(5, 100), NA)
  printed <- utils::capture.output(summary(stl_frac(y, 7)))
  expect_no_match(paste(iqr_lines(printed), collapse = "\n"), "NA")
})

test_that("with lambda, summary() of mstl_frac measures shares of the transformed data", {
  x <- datasets::AirPassengers
  fit <- mstl_frac(x, lambda = 0)
  s <- summary(fit)
  expect_equal(s$iqr[["data"]], stats::IQR(log(as.numeric(x))), tolerance = 1e-12)
  expect_equal(s$iqr[["Seasonal12"]], stats::IQR(as.numeric(fit[, "Seasonal12"])))
  share <- utils::tail(utils::capture.output(print(s)), 1L)
  expect_match(share, "^   %.* 100.0 *$")
})

test_that("plot() keeps its range bars where the data have missing values", {
  here <- environment()
  bars <- list()
  suppressMessages(trace("rect", where = asNamespace("graphics"), print = FALSE,
                         tracer = bquote(assign("bars", c(get("bars", envir = .(here)),
                                                           list(c(ybottom, ytop))),
                                                envir = .(here)))))
  on.exit(suppressMessages(untrace("rect", where = asNamespace("graphics"))))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  y <- multi_seasonal_series(600, 30.5)$y
  y[c(3, 200:220)] <- NA
  fits <- list(stl = stl_frac(melbourne, 11), stl_gap = stl_frac(y, 9, period = 30.5),
               mstl = mstl_frac(y, c(7, 30.5)))
  for (name in names(fits)) {
    bars <- list()
    plot(fits[[name]])
    panels <- if (name == "mstl") 5L else 4L
    expect_length(bars, panels)
    expect_true(all(is.finite(unlist(bars))), label = name)
    # Every bar has the height of the narrowest range.
    heights <- vapply(bars, function(b) abs(diff(b)), 0)
    expect_equal(heights, rep(heights[1], panels), label = name)
  }
})

test_that("monthplot finds the cycle of each observation at the edge of a cycle", {
  # 279 / 9.3 is a hair below 30 in floating point: observation 280 opens
  # cycle 30.
  at <- morvek:::cycle_positions(280, 9.3)
  expect_identical(at$cycle[280], 30)
  expect_equal(at$position[280], 1)
})
