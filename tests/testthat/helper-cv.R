# Fixtures for the tests of s.window = "cv".

# A series whose seasonal (two harmonics) changes at a given rate: the
# amplitude and the phase drift by random walks of sd `evolution` per cycle,
# interpolated between whole cycles. Returns the series and its seasonal.
evolving_series <- function(period, cycles, evolution, seed, sd = 0.4, ar = 0) {
  set.seed(seed)
  n <- round(period * cycles)
  u <- seq_len(n) / period
  knots <- -1:(ceiling(cycles) + 1)
  walk <- function() {
    stats::spline(knots, cumsum(stats::rnorm(length(knots), sd = evolution)),
                  xout = u)$y
  }
  seasonal <- exp(walk()) * sin(2 * pi * u + walk()) +
    0.5 * sin(4 * pi * u + 1 + walk())
  noise <- stats::rnorm(n, sd = sd)
  # AR(1) noise of the same sd.
  if (ar != 0) noise <- as.numeric(stats::filter(noise * sqrt(1 - ar^2), ar, "recursive"))
  y <- 3 + sin(2 * pi * seq_len(n) / n) + seasonal + noise
  list(y = y, seasonal = seasonal)
}

# The cross-validation scores computed afresh: the pilot fit at 13 by
# stl_frac(), the leave-one-out predictions by the literal R reference of the
# subseries smoother, the scored points by brute force.
reference_cv_scores <- function(y, period, windows, robust = FALSE,
                                s.degree = 0, ...) {
  n <- length(y)
  pilot <- stl_frac(y, period = period, s.window = 13, robust = robust,
                    s.degree = s.degree, ...)
  detrended <- y - as.numeric(pilot$time.series[, "trend"])
  use_rw <- pilot$outer > 0
  w <- if (use_rw) pilot$weights else rep(1, n)
  predictions <- lapply(windows, function(window) {
    periodic <- window == "periodic"
    ref_subseries_smoother_frac(detrended, period,
                                if (periodic) 10 * n + 1 else as.numeric(window),
                                if (periodic) 0 else s.degree, 1, use_rw, w, 0,
                                TRUE)
  })
  others <- vapply(seq_len(n), function(t) {
    k <- -n:n
    at <- t + k * period
    sum(k != 0 & at > 1 - 1e-8 & at < n + 1e-8)
  }, numeric(1))
  scored <- !is.na(y) & w > 0 & others > 0
  for (p in predictions) scored <- scored & !is.na(p)
  errors <- lapply(predictions, function(p) {
    w[scored] * (detrended[scored] - p[scored])^2
  })
  scores <- vapply(errors, sum, numeric(1)) / sum(w[scored])
  # The choice: the widest window within 1.5 standard errors and 5% of the
  # smallest score, the standard error from the differences summed by cycle.
  cycle <- floor((which(scored) - 1) / period)
  b <- which.min(scores)
  within <- vapply(seq_along(windows), function(i) {
    d <- tapply(errors[[i]] - errors[[b]], cycle, sum)
    m <- tapply(w[scored], cycle, sum)
    se <- sqrt(sum((d - m * sum(d) / sum(m))^2)) / sum(m)
    scores[i] - scores[b] <= 1.5 * se && scores[i] <= 1.05 * scores[b]
  }, logical(1))
  list(scores = stats::setNames(scores, windows), points = sum(scored),
       window = windows[max(which(within))])
}

seasonal_rmse <- function(fit, truth) {
  sqrt(mean((as.numeric(fit$time.series[, "seasonal"]) - truth)^2))
}
