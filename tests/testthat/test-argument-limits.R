# Arguments whose meaning runs out: each ends in a clear error or a defined
# result, never in a read outside the series or an endless search.
imax <- .Machine$integer.max

limit_errors <- list(
  list(what = "negative span, full smoother", message = "span must be non-negative",
       call = function() morvek:::stl_full_smoother_cpp(1:10, -1L, 1L, 1L, FALSE, numeric())),
  list(what = "smallest int span, subseries smoother", message = "span must be non-negative",
       call = function() morvek:::stl_subseries_smoother_frac_cpp(
         1:10, 2.5, NA_integer_, 1L, 1L, FALSE, numeric(), 1L, FALSE)),
  list(what = "zero window", message = "window must be at least 1",
       call = function() morvek:::simple_moving_average_cpp(1:5, 0L)),
  list(what = "negative window", message = "window must be at least 1",
       call = function() morvek:::simple_moving_average_cpp(1:5, -imax)),
  list(what = "infinite p", message = "Moving average window too large",
       call = function() morvek:::fractional_moving_average_cpp(1:5, Inf, FALSE)),
  list(what = "huge n_ext", message = "n_ext is too large",
       call = function() morvek:::stl_subseries_smoother_frac_cpp(
         1:10, 2.5, 3L, 1L, 1L, FALSE, numeric(), imax, FALSE)),
  list(what = "tiny period, smoother", message = "period is too small",
       call = function() morvek:::stl_subseries_smoother_frac_cpp(
         1:10, 1e-300, 3L, 1L, 1L, FALSE, numeric(), 1L, FALSE)),
  list(what = "NA start with period 0.5", message = "period is too small",
       call = function() morvek:::cycle_subseries_cpp(1:10, 0.5, NA_integer_, FALSE,
                                                      numeric()))
)

test_that("arguments outside the supported domain are refused clearly", {
  for (case in limit_errors) {
    expect_error(case$call(), case$message, fixed = TRUE, info = case$what)
  }
})

test_that("an infinite period gives each position a subseries of itself", {
  inside <- morvek:::cycle_subseries_cpp(c(4, 8, 15), Inf, 2L, FALSE, numeric())
  expect_identical(inside$position, 2)
  expect_identical(inside$y, 8)
  expect_identical(attr(inside, "target_index"), 1L)
  before <- morvek:::cycle_subseries_cpp(c(4, 8, 15), Inf, -5L, FALSE, numeric())
  expect_identical(nrow(before), 0L)
  expect_identical(attr(before, "target_index"), 0L)
  smoothed <- morvek:::stl_subseries_smoother_frac_cpp(c(4, 8, 15), Inf, 5L, 1L, 1L,
                                                       FALSE, numeric(), 2L, TRUE)
  expect_identical(smoothed, c(0, 0, 4, 8, 15, 0, 0))
})

test_that("span 0 keeps the observations and extreme jumps are clamped", {
  y <- c(3, 1, NA, 1, 5, 9, 2, 6, 5, 3)
  expect_identical(morvek:::stl_full_smoother_cpp(y, 0L, 1L, 1L, FALSE, numeric()), y)
  whole <- morvek:::stl_full_smoother_cpp(y, 5L, 1L, 9L, FALSE, numeric())
  expect_identical(morvek:::stl_full_smoother_cpp(y, 5L, 1L, imax, FALSE, numeric()),
                   whole)
  expect_identical(morvek:::stl_full_smoother_cpp(y, 5L, 1L, NA_integer_, FALSE, numeric()),
                   morvek:::stl_full_smoother_cpp(y, 5L, 1L, 1L, FALSE, numeric()))
})

test_that("point fits take windows and targets at the ends of the int range", {
  fit <- morvek:::local_regression_cpp(c(1, 4, 9, 16), imax, 1L, imax, -imax, imax,
                                       FALSE, numeric())
  expect_identical(names(fit), c("ok", "ys"))
  far <- morvek:::local_regression_cpp(c(1, 4, 9), 3L, 1L, 2L, NA_integer_, -imax,
                                       FALSE, numeric())
  expect_false(far$ok)
})
