# The decompositions do not depend on the scale of the data: the components of
# x * 2^k are exactly 2^k times those of x, for every k that keeps x * 2^k
# within the normal doubles; and data whose components cannot be held in a
# double are refused, never returned as Inf or NaN.

scale_series <- function(n, seed) {
  set.seed(seed)
  i <- seq_len(n)
  x <- 5 + 0.01 * i + sin(2 * pi * i / 7.5) + 2 * cos(2 * pi * i / 30.4) + rnorm(n)
  # Far from zero, so that x * 2^-1000 is a normal double.
  x[abs(x) < 2^-20] <- 1
  x
}

# Each case: a series and a fit giving its components as a bare matrix; `cv`
# cases also give the chosen window and the scores (in squared units of x).
scale_cases <- list(
  list(what = "stl_frac", n = 120, fit = function(x) stl_frac(x, 7, period = 12)),
  list(what = "stl_frac robust, fractional", n = 150,
       fit = function(x) stl_frac(x, 11, period = 7.5, robust = TRUE)),
  list(what = "stl_frac periodic", n = 96,
       fit = function(x) stl_frac(x, "periodic", period = 12)),
  list(what = "stl_frac with missing values", n = 150, missing = c(5, 40, 41, 149),
       fit = function(x) stl_frac(x, 9, period = 7.5, robust = TRUE)),
  list(what = "stl_frac cv", n = 120, cv = TRUE,
       fit = function(x) stl_frac(x, "cv", period = 12)),
  list(what = "mstl_frac", n = 200,
       fit = function(x) mstl_frac(x, c(7.5, 30.4))),
  list(what = "mstl_frac robust", n = 200,
       fit = function(x) mstl_frac(x, c(7.5, 30.4), robust = TRUE))
)

components_of <- function(fit) {
  m <- if (inherits(fit, "mstl_frac")) unclass(fit)[, -1L] else unclass(fit$time.series)
  attributes(m) <- list(dim = dim(m))
  m
}

test_that("components scale exactly with the data", {
  set.seed(20240613)
  exponents <- c(-1000L, 1000L, sample(-999:999, 4L))
  for (i in seq_along(scale_cases)) {
    case <- scale_cases[[i]]
    x <- scale_series(case$n, seed = i)
    x[case$missing] <- NA
    base <- case$fit(x)
    for (k in exponents) {
      fit <- case$fit(x * 2^k)
      label <- sprintf("%s, k = %d", case$what, k)
      expect_identical(components_of(fit), components_of(base) * 2^k, label = label)
      if (isTRUE(case$cv)) {
        expect_identical(fit$cv$window, base$cv$window, label = label)
        if (abs(k) < 500L) {
          expect_identical(fit$cv$scores, base$cv$scores * 4^k, label = label)
        }
      }
    }
  }
})

test_that("the window chosen by cv does not depend on the scale of the data", {
  x <- scale_series(144, seed = 3)
  base <- stl_frac(x, "cv", period = 12)
  for (factor in c(1e-160, 1e160, 1e300)) {
    fit <- stl_frac(x * factor, "cv", period = 12)
    expect_identical(fit$cv$window, base$cv$window, label = format(factor))
    expect_equal(components_of(fit) / factor, components_of(base), tolerance = 1e-12)
  }
})

test_that("data near the largest double are fitted or refused, never overflowed", {
  set.seed(12)
  x <- rnorm(240)
  x[100] <- 1e308
  # Summed at the scale of x, as before, the fits overflowed in the moving
  # averages of the fourth and later robust passes; stats::stl does not.
  for (robust in c(FALSE, TRUE)) {
    fit <- stl_frac(x, 7, period = 12, robust = robust)
    expect_true(all(is.finite(fit$time.series)), label = paste("robust =", robust))
  }
  peer <- stats::stl(ts(x, frequency = 12), 7)
  fit <- stl_frac(x, 7, period = 12)
  expect_lt(max(abs(unclass(fit$time.series) - unclass(peer$time.series))),
            1e-12 * max(abs(x)))

  # Components beyond the largest double: stats::stl returns Inf and NaN.
  big <- .Machine$double.xmax
  step <- c(rep(-big, 120), rep(big, 120))
  message <- "x is too large to decompose: its components would exceed the largest double"
  expect_error(stl_frac(step, 7, period = 12), message, fixed = TRUE)
  expect_error(stl_frac(step, 7, period = 12, robust = TRUE), message, fixed = TRUE)
  expect_error(mstl_frac(step, c(6, 12)), message, fixed = TRUE)
  expect_false(all(is.finite(stats::stl(ts(step, frequency = 12), 7)$time.series)))
})

test_that("the scale exponent is exact at every magnitude", {
  for (top in c(2^-1074, 3 * 2^-1074, 2^-1022, 1 - 2^-53, 1, 1.5, 2 - 2^-52, 2,
                1e308, .Machine$double.xmax)) {
    unit <- morvek:::unit_scale(c(top, -top / 3, NA, 0))
    expect_true(unit$y[1] >= 1 && unit$y[1] < 2, label = format(top))
    expect_identical(morvek:::from_unit_scale(unit$y, unit), c(top, -top / 3, NA, 0),
                     label = format(top))
  }
  expect_identical(morvek:::unit_scale(c(0, NA))$exponent, 0L)
})
