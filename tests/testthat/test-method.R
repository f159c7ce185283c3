# The decomposition end to end against the reference, and properties of the
# method that need no reference at all.

test_that("stl_frac() follows the reference loop for a fractional period", {
  # n = 600 at 52.18: subseries of 11 or 12 points, narrower than the seasonal
  # window of 35, so every seasonal fit widens its bandwidth and extrapolates.
  set.seed(11)
  n <- 600
  tt <- seq_len(n)
  y <- 10 + 0.01 * tt + 2 * sin(2 * pi * tt / 52.18) + stats::rnorm(n, sd = 0.3)
  ours <- stl_frac(y, period = 52.18, s.window = 35)
  ref <- ref_stl(y, 52.18, 35)
  expect_equal(as.numeric(ours$time.series[, "seasonal"]), ref$seasonal, tolerance = 1e-11)
  expect_equal(as.numeric(ours$time.series[, "trend"]), ref$trend, tolerance = 1e-11)
})

test_that("the range of the degree-1 test is the number of points less one", {
  # In the end window of a span of 13 the root spread is 2.5966: the linear
  # correction is made there up to n = 2597 with the range n - 1, and would stop
  # at 2596 with the range n. Up to n = 2597 the first value is a line's, not a
  # constant's; from 2598 on it is the constant one.
  set.seed(12)
  for (n in c(2597, 2598)) {
    y <- cumsum(stats::rnorm(n))
    linear <- morvek:::stl_full_smoother_cpp(y, 13L, 1L, 1L, FALSE, numeric(0))
    constant <- morvek:::stl_full_smoother_cpp(y, 13L, 0L, 1L, FALSE, numeric(0))
    expect_equal(linear, ref_full_smoother(y, 13, 1, 1, FALSE, numeric(0)),
                 tolerance = 1e-12, info = n)
    expect_identical(linear[1] == constant[1], n > 2597, info = n)
    # The same threshold in subseries steps: period 1 makes the series one subseries.
    sub <- morvek:::stl_subseries_smoother_frac_cpp(y, 1, 13L, 1L, 1L, FALSE, numeric(0),
                                                    0L, FALSE)
    expect_identical(sub, linear, info = n)
  }
})

test_that("a straight line has no seasonal component", {
  # Every step of the loop reproduces a line when every degree is 1: sampling
  # between observations, local linear fits and extrapolation, and the
  # symmetric low-pass filter.
  cases <- data.frame(period = c(7.5, 12, 52.18, 3.25), n = c(150, 120, 420, 80))
  for (i in seq_len(nrow(cases))) {
    n <- cases$n[i]
    line <- 3 + 0.5 * seq_len(n)
    fit <- stl_frac(line, period = cases$period[i], s.window = 7, s.degree = 1,
                    t.degree = 1, l.degree = 1)
    seasonal <- as.numeric(fit$time.series[, "seasonal"])
    expect_lt(max(abs(seasonal)), 1e-9 * max(line), label = paste("period", cases$period[i]))
    expect_equal(as.numeric(fit$time.series[, "trend"]), line, tolerance = 1e-10)
  }
})

test_that("the low-pass filter commutes with reversing the series", {
  # Fraction on the last point, then on the first: a symmetric filter. Across
  # gaps each average reweights the present values, which no longer commute
  # for a fractional period; for a whole one both averages are the same.
  set.seed(13)
  v <- stats::rnorm(300)
  gappy <- v
  gappy[c(40:47, 120, 200:230)] <- NA
  cases <- list(list(v, 7.5), list(v, 52.18), list(v, 3.25), list(v, 12), list(gappy, 12),
                list(gappy, 7))
  for (case in cases) {
    x <- case[[1]]
    p <- case[[2]]
    expect_equal(morvek:::low_pass(rev(x), p), rev(morvek:::low_pass(x, p)),
                 tolerance = 1e-12, info = paste("period", p, "gaps", anyNA(x)))
  }
})

test_that("extrapolation far beyond a short series agrees with the reference", {
  # Every extension position has its own bandwidth, as large as its distance:
  # a kernel table from distance 0 for each would make the call quadratic.
  y <- c(3, 1, 4, 1, 5, 9, 2)
  args <- list(y = y, period = 2.5, span = 7, degree = 1, jump = 1, use_rw = FALSE,
               rw = numeric(0), n_ext = 1500, leave_one_out = FALSE)
  ours <- do.call(morvek:::stl_subseries_smoother_frac_cpp, args)
  expect_equal(ours, do.call(ref_subseries_smoother_frac, args), tolerance = 1e-12)
})

test_that("an interrupt stops a long fit within a second and the session goes on", {
  skip_if_not_installed("callr")
  skip_on_cran()
  libs <- c(dirname(find.package("morvek")), .libPaths())
  session <- callr::r_session$new(callr::r_session_options(libpath = libs))
  on.exit(session$close(), add = TRUE)
  session$run(function() library(morvek))
  # Leave-one-out fits of whole subseries at every point of 5 * 10^5 points
  # take many seconds (their cost grows with the square of the length).
  session$call(function() {
    y <- sin(2 * pi * seq_len(5e5) / 52.18) + stats::rnorm(5e5)
    morvek:::stl_subseries_smoother_frac_cpp(y, 52.18, 5000001L, 0L, 1L, FALSE, numeric(0),
                                             0L, TRUE)
  })
  Sys.sleep(1.5)
  expect_identical(session$get_state(), "busy")
  sent <- Sys.time()
  session$interrupt()
  session$poll_process(10000)
  stopped <- as.numeric(difftime(Sys.time(), sent, units = "secs"))
  result <- session$read()
  # callr wraps the child's interrupt condition in an error of its own.
  expect_true(inherits(result$error, "interrupt") || inherits(result$error$parent, "interrupt"))
  # Within a second on an idle machine; the bound leaves room for a loaded one
  # and still fails a loop that never looks for an interrupt.
  expect_lt(stopped, 3)
  expect_identical(session$run(function() 1 + 1), 2)
})

test_that("a point on the jump grid keeps its own fit when the last point has none", {
  # Period 1: the subseries is the series, 12 points, jump 2, so the grid ends
  # at 11 and 12 is fitted on its own. Left out, 12 has no fit (its neighbours
  # weigh 0), which makes every value between 11 and 12 missing, but not 11.
  rw <- rep(1, 12)
  rw[9:11] <- 0
  args <- list(y = as.double(1:12), period = 1, span = 5, degree = 0, jump = 2,
               use_rw = TRUE, rw = rw, n_ext = 0, leave_one_out = TRUE)
  ours <- do.call(morvek:::stl_subseries_smoother_frac_cpp, args)
  expect_identical(is.na(ours), is.na(do.call(ref_subseries_smoother_frac, args)))
  expect_equal(ours[11], 12)
  expect_true(is.na(ours[12]))
})

test_that("windows wider than their subseries reach one point past the kernel table", {
  # With a span beyond the subseries, a subseries one point longer fitted one
  # position further in has the same bandwidth and reaches exactly one distance
  # further than the table built so far: that distance must be added to it.
  set.seed(7)
  cases <- list(
    list(n = 150, period = 7, span = 1501, degree = 0, jump = 1, robust = FALSE),
    list(n = 61, period = 12, span = 611, degree = 1, jump = 10, robust = TRUE),
    list(n = 95, period = 7.5, span = 301, degree = 1, jump = 1, robust = FALSE)
  )
  for (case in cases) {
    y <- sin(seq_len(case$n) * 2 * pi / case$period) + rnorm(case$n)
    args <- list(y = y, period = case$period, span = case$span, degree = case$degree,
                 jump = case$jump, use_rw = case$robust,
                 rw = if (case$robust) runif(case$n, 0.2, 1) else numeric(0),
                 n_ext = 2, leave_one_out = FALSE)
    ours <- do.call(morvek:::stl_subseries_smoother_frac_cpp, args)
    expect_equal(ours, do.call(ref_subseries_smoother_frac, args), tolerance = 1e-12,
                 info = paste("period", case$period, "span", case$span))
  }
})
