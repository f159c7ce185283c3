# The bisquare weights of the outer loop, with the cut-offs of stats::stl:
# weight 0 only where a residual exceeds 0.999 h (h = 6 * median |r|), so a
# residual at exactly 0.999 h keeps its bisquare weight, and weight 1 where it
# is at most 0.001 h.

test_that("the cut-offs sit exactly at 0.999 h and 0.001 h", {
  h <- 6
  above <- function(x) x * (1 + 2^-52)
  r <- c(rep(1, 5), 0.001 * h, above(0.001 * h), 0.999 * h, above(0.999 * h))
  rw <- morvek:::robustness_weights(r, numeric(length(r)))
  bisquare <- function(x) (1 - (x / h)^2)^2
  expect_identical(rw[1:5], rep(bisquare(1), 5))
  expect_identical(rw[6], 1)
  expect_identical(rw[7], bisquare(above(0.001 * h)))
  expect_lt(rw[7], 1)
  expect_identical(rw[8], bisquare(0.999 * h))
  expect_gt(rw[8], 0)
  expect_identical(rw[9], 0)
})

test_that("robust weights follow stats::stl on a series of odd length", {
  # For odd lengths the scale is the true median in both (see the help).
  y <- as.numeric(nottem)[1:239]
  y[c(30, 100, 171)] <- y[c(30, 100, 171)] + c(15, -20, 12)
  ours <- stl_frac(y, 7, period = 12, robust = TRUE)$weights
  theirs <- stats::stl(ts(y, frequency = 12), 7, robust = TRUE)$weights
  expect_equal(ours, theirs, tolerance = 1e-10)
  expect_true(all(ours[c(30, 100)] < 0.5))
})

test_that("the middle index of a series holds at the largest int length", {
  # m + 1 overflows an int m of 2^31 - 1; the index must not.
  m <- .Machine$integer.max
  expect_identical(morvek:::middle_index(m), 1073741824L)
  expect_identical(morvek:::middle_index(c(1L, 2L, 7L, 8L)), c(1L, 1L, 4L, 4L))
  expect_identical(morvek:::series_level(c(5, 1, 9, 2, 7)), 7)
})
