# The seasonal step serves positions three ways: a sweep when every window is
# a whole subseries, fit plans shared by positions of the same index and
# count, and position by position. The first two sum in another order than
# the method, and must stay within 1e-12 of the largest |y| of the method's
# values (helper-reference.R), value by value.

expect_method_values <- function(args, what) {
  ours <- do.call(morvek:::stl_subseries_smoother_frac_cpp, args)
  ref <- do.call(ref_subseries_smoother_frac, args)
  scale <- max(abs(args$y), na.rm = TRUE)
  expect_identical(is.na(ours), is.na(ref), label = what)
  gap <- max(c(0, abs(ours - ref)), na.rm = TRUE) / scale
  expect(gap <= 1e-12, sprintf("%s: largest difference %.3g of max|y|", what, gap))
}

seasonal_cases <- expand.grid(
  period = c(7.3, 12.7, 2.2, 30.4),
  span = c("periodic", "7", "13"),
  weights = c("none", "robust", "missing"),
  degree = c(0, 1),
  stringsAsFactors = FALSE
)

test_that("the shared ways give the method's values", {
  set.seed(2718)
  n <- 260L
  base <- 4 * sin(2 * pi * seq_len(n) / 9.4) + seq_len(n) / 40
  for (i in seq_len(nrow(seasonal_cases))) {
    case <- seasonal_cases[i, ]
    y <- base + rnorm(n)
    if (case$weights == "missing") y[sample(n, 12)] <- NA
    rw <- if (case$weights == "robust") runif(n) else numeric(0)
    if (case$weights == "robust") rw[sample(n, 5)] <- 0
    periodic <- case$span == "periodic"
    span <- if (periodic) 10L * n + 1L else as.integer(case$span)
    args <- list(y = y, period = case$period, span = span,
                 degree = if (periodic) 0 else case$degree,
                 jump = if (periodic) n + 1L else ceiling(span / 10),
                 use_rw = case$weights == "robust", rw = rw,
                 n_ext = ceiling(case$period), leave_one_out = FALSE)
    expect_method_values(args, paste(case, collapse = " "))
  }
})

test_that("leave-one-out fits and grids of several anchors keep the method's values", {
  set.seed(31)
  n <- 220L
  y <- 3 * cos(2 * pi * seq_len(n) / 7.3) + rnorm(n)
  cases <- list(
    list(span = 10L * n + 1L, degree = 0, jump = n + 1L, loo = TRUE),
    list(span = 10L * n + 1L, degree = 1, jump = 10L, loo = FALSE),
    list(span = 9L, degree = 1, jump = 1L, loo = TRUE),
    list(span = 15L, degree = 0, jump = 3L, loo = FALSE)
  )
  for (case in cases) {
    for (rw in list(numeric(0), runif(n, 0.2, 1))) {
      args <- list(y = y, period = 7.3, span = case$span, degree = case$degree,
                   jump = case$jump, use_rw = length(rw) > 0, rw = rw, n_ext = 8L,
                   leave_one_out = case$loo)
      expect_method_values(args, paste(unlist(case), collapse = " "))
    }
  }
})

# Near a whole number the samples lie a hair past an observation, where
# weighting the two observations the wrong way round moves a value by a few
# hundredths; a period a hair past a fraction of small denominator puts a
# point of every subseries that close to an observation, which the method
# snaps onto it within 1e-8 and interpolates beyond.
test_that("samples a hair from an observation keep their weights and their snaps", {
  set.seed(5)
  n <- 240L
  y <- 2 * sin(2 * pi * seq_len(n) / 12) + rnorm(n)
  periods <- c(12 + 1.5e-8, 7.3 + 1.5e-9, 12 + 3e-10, 7.3 + 1e-12)
  for (period in periods) {
    for (span in c(7L, 10L * n + 1L)) {
      args <- list(y = y, period = period, span = span, degree = 0,
                   jump = if (span > n) n + 1L else 1L, use_rw = FALSE, rw = numeric(0),
                   n_ext = 13L, leave_one_out = FALSE)
      expect_method_values(args, format(period, digits = 17))
    }
  }
})

# Beyond the ends a long window (a whole subseries when "periodic") is fitted
# from moment sums, the positions of one end side by side; two and three
# periods out the target lies two and three steps beyond the subseries.
test_that("extrapolations over long windows keep the method's values", {
  set.seed(77)
  n <- 420L
  base <- 3 * sin(2 * pi * seq_len(n) / 4.6) + seq_len(n) / 100
  cases <- expand.grid(span = c("periodic", "71"), degree = c(0, 1),
                       weights = c("none", "robust", "missing"), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    y <- base + rnorm(n)
    if (case$weights == "missing") y[sample(n, 20)] <- NA
    rw <- if (case$weights == "robust") runif(n) else numeric(0)
    if (case$weights == "robust") rw[sample(n, 15)] <- 0
    span <- if (case$span == "periodic") 10L * n + 1L else as.integer(case$span)
    args <- list(y = y, period = 4.6, span = span, degree = case$degree,
                 jump = if (case$span == "periodic") n + 1L else 9L,
                 use_rw = case$weights == "robust", rw = rw, n_ext = 14L,
                 leave_one_out = FALSE)
    expect_method_values(args, paste(case, collapse = " "))
  }
})

# With robustness weights 0 over most of the series, many subseries have no
# weight at all, or too little for a running sum to be trusted: the sweep
# leaves those positions to the general way, which must still fill them.
test_that("positions the sweep leaves get the method's values", {
  set.seed(404)
  n <- 300L
  y <- 2 * sin(2 * pi * seq_len(n) / 7.3) + rnorm(n)
  rw <- numeric(n)
  rw[c(40:52, 200:203)] <- runif(17, 0.5, 1)
  rw[seq(5, n, by = 37)] <- 1e-9
  # (Degree 0: a local line through two weighted points 33 steps from its
  # anchor magnifies the rounding of any order of summation beyond 1e-12.)
  args <- list(y = y, period = 7.3, span = 10L * n + 1L, degree = 0, jump = n + 1L,
               use_rw = TRUE, rw = rw, n_ext = 8L, leave_one_out = FALSE)
  expect_method_values(args, "sparse weights")
})
