# Fixtures for the forecast tests.

# The largest relative difference between two sets of numbers, NA where
# both are.
relative_difference <- function(ours, ref) {
  ours <- as.numeric(ours)
  ref <- as.numeric(ref)
  if (length(ours) != length(ref) || any(is.na(ours) != is.na(ref))) return(Inf)
  keep <- !is.na(ref)
  if (!any(keep)) return(0)
  max(abs(ours[keep] - ref[keep]) / pmax(abs(ref[keep]), 1e-300))
}

# Means and both interval bounds within `tol` relative of the reference
# forecast; the label says which part differs.
expect_same_forecast <- function(ours, ref, tol, label) {
  for (part in c("mean", "lower", "upper")) {
    diff <- relative_difference(ours[[part]], ref[[part]])
    expect_true(diff <= tol, label = sprintf("%s: %s differs by %.2e", label,
                                             part, diff))
  }
  expect_equal(stats::tsp(ours$mean), stats::tsp(ref$mean), tolerance = 1e-12,
               label = paste(label, "time base of the forecasts"))
}

# The forecast of a cycle-free level: the seasonally adjusted series is
# forecast by its last value, so the seasonal forecast is all that varies.
last_value_forecaster <- function(x, h, level, ...) {
  forecast::rwf(x, h = h, level = level)
}

# A stable seasonal of a possibly fractional period, two harmonics, on a
# constant level; `truth` continues `h` steps beyond the n observations.
stable_seasonal <- function(n, h, period, seed = 1, noise = 0.1) {
  set.seed(seed)
  tt <- seq_len(n + h)
  shape <- 2 * sin(2 * pi * tt / period + 0.4) + 0.7 * cos(4 * pi * tt / period)
  list(y = 20 + shape[seq_len(n)] + stats::rnorm(n, sd = noise),
       truth = 20 + shape[n + seq_len(h)], seasonal_sd = stats::sd(shape))
}

# A daily-like series with a weekly and a monthly cycle (both possibly
# fractional) for the multi-seasonal cases.
two_cycle_series <- function(n, periods, seed = 1, noise = 0.2) {
  set.seed(seed)
  tt <- seq_len(n)
  10 + 0.002 * tt + sin(2 * pi * tt / periods[1]) +
    1.5 * cos(2 * pi * tt / periods[2] + 1) + stats::rnorm(n, sd = noise)
}

# Root mean square error per block of `block` steps.
block_rmse <- function(error, block) {
  blocks <- split(error, ceiling(seq_along(error) / block))
  vapply(blocks, function(e) sqrt(mean(e^2)), numeric(1))
}
