# Synthetic series for the studies of s.window = "cv": seasonal shapes taken
# from real series, smooth trends, and three kinds of noise (iid Gaussian,
# AR(1), block-bootstrapped real remainders). The real series are split in two
# sets, so that a remedy tuned on one ("tune") is judged on series it has not
# seen ("holdout"); seeds are split the same way by the callers.
# Sourced by bench/cv.R and bench/cv-study/*.R, from the package root.

# Real series of a set: each a ts or a vector with its period.
real_sources <- function(set) {
  mel <- morvek::melbourne
  half <- floor(length(mel) / 2)
  if (set == "tune") {
    list(list(x = datasets::nottem, period = 12),
         list(x = datasets::co2, period = 12),
         list(x = as.numeric(mel)[seq_len(half)], period = 365.25))
  } else {
    list(list(x = log(datasets::UKgas), period = 4),
         list(x = log(datasets::AirPassengers), period = 12),
         list(x = datasets::USAccDeaths, period = 12),
         list(x = as.numeric(mel)[-seq_len(half)], period = 365.25))
  }
}

# The seasonal shape of a real series as a function of the phase in the cycle
# (0..1): the harmonics of its periodic seasonal component, at most `harmonics`
# of them. Scaled to sd 1.
real_shape <- function(src, harmonics) {
  fit <- morvek::stl_frac(as.numeric(src$x), s.window = "periodic",
                          period = src$period)
  s <- as.numeric(fit$time.series[, "seasonal"])
  u <- seq_along(s) / src$period
  k <- min(harmonics, floor((src$period - 1) / 2))
  basis <- do.call(cbind, lapply(seq_len(k), function(h) {
    cbind(cos(2 * pi * h * u), sin(2 * pi * h * u))
  }))
  coef <- stats::lm.fit(basis, s - mean(s, na.rm = TRUE))$coefficients
  coef[is.na(coef)] <- 0
  amp <- sqrt(coef[c(TRUE, FALSE)]^2 + coef[c(FALSE, TRUE)]^2)
  phase <- atan2(coef[c(TRUE, FALSE)], coef[c(FALSE, TRUE)])
  scale <- sqrt(sum(amp^2) / 2)
  list(amp = amp / scale, phase = phase)
}

# Standardised remainders of the real series, for the block bootstrap.
real_remainders <- function(set) {
  lapply(real_sources(set), function(src) {
    fit <- morvek::stl_frac(as.numeric(src$x), s.window = 13,
                            period = src$period, robust = TRUE)
    r <- as.numeric(fit$time.series[, "remainder"])
    r <- r[!is.na(r)]
    (r - mean(r)) / stats::sd(r)
  })
}

remainder_pool <- local({
  pools <- list()
  function(set) {
    if (is.null(pools[[set]])) pools[[set]] <<- real_remainders(set)
    pools[[set]]
  }
})

# Moving-block bootstrap of one remainder series, blocks of `block` values.
block_bootstrap <- function(r, n, block = 24) {
  block <- min(block, length(r) %/% 2)
  starts <- sample(length(r) - block + 1L, ceiling(n / block), replace = TRUE)
  out <- unlist(lapply(starts, function(s) r[s + seq_len(block) - 1L]))
  out <- out[seq_len(n)]
  out / stats::sd(out)
}

# One series. `seasonal` is "fixed" or "drifting"; `noise` "iid", "ar1" or
# "boot". The seasonal has sd about 1; the noise sd is drawn from 0.15..1.
make_series <- function(period, cycles, seasonal, noise, seed, set) {
  set.seed(seed)
  n <- round(period * cycles)
  tt <- seq_len(n)
  u <- tt / period
  sources <- real_sources(set)
  src <- sources[[sample(length(sources), 1)]]
  harmonics <- min(6, floor((period - 1) / 2))
  shape <- real_shape(src, harmonics)
  evolution <- if (seasonal == "fixed") 0 else exp(stats::runif(1, log(0.02), log(0.2)))
  knots <- -1:(ceiling(cycles) + 1)
  walk <- function() {
    if (evolution == 0) return(0)
    stats::spline(knots, cumsum(stats::rnorm(length(knots), sd = evolution)),
                  xout = u)$y
  }
  s <- 0
  for (h in seq_along(shape$amp)) {
    if (shape$amp[h] < 1e-3) next
    s <- s + shape$amp[h] * exp(walk()) * sin(2 * pi * h * u + shape$phase[h] + walk())
  }
  trend <- 2 * sin(2 * pi * tt / (n * stats::runif(1, 0.8, 1.6)) +
                     stats::runif(1, 0, 2 * pi)) + 0.5 * tt / n
  # Half the trends also wander on a scale of a few cycles, as business
  # cycles or weather regimes do: a spline through knots 2 to 5 cycles apart.
  if (stats::runif(1) < 0.5) {
    gap <- stats::runif(1, 2, 5) * period
    knots <- seq(-gap, n + gap, by = gap)
    trend <- trend + stats::spline(knots, stats::rnorm(length(knots), sd = 0.5),
                                   xout = tt)$y
  }
  sd <- exp(stats::runif(1, log(0.15), log(1)))
  e <- switch(noise,
    iid = stats::rnorm(n),
    ar1 = {
      phi <- stats::runif(1, 0.5, 0.8)
      as.numeric(stats::arima.sim(list(ar = phi), n)) * sqrt(1 - phi^2)
    },
    boot = {
      pool <- remainder_pool(set)
      block_bootstrap(pool[[sample(length(pool), 1)]], n)
    })
  list(y = trend + s + sd * e, seasonal = s, trend = trend, period = period,
       cycles = cycles, n = n)
}

# The grid of groups.
study_grid <- function(periods = c(7.5, 12, 52.18, 365.25),
                       cycles = c(10, 30, 100),
                       seasonals = c("fixed", "drifting"),
                       noises = c("iid", "ar1", "boot"), seeds) {
  g <- expand.grid(seed = seeds, noise = noises, seasonal = seasonals,
                   cycles = cycles, period = periods, stringsAsFactors = FALSE)
  g[, rev(names(g))]
}

# A seed of its own for each cell and replicate.
series_seed <- function(row) {
  row$seed * 100003 + round(100 * row$period) + 7 * row$cycles +
    match(row$noise, c("iid", "ar1", "boot")) * 13 +
    match(row$seasonal, c("fixed", "drifting")) * 5
}

seasonal_rmse <- function(fit, truth) {
  sqrt(mean((as.numeric(fit$time.series[, "seasonal"]) - truth)^2))
}

as_window <- function(w) if (w == "periodic") w else as.numeric(w)

# The generator of the earlier bench/cv.R, for a second family of series:
# three harmonics whose amplitudes and phases drift as random walks at one of
# four rates ("fixed", "slow", "moderate", "strong"), iid Gaussian noise.
bench_evolutions <- c(fixed = 0, slow = 0.03, moderate = 0.08, strong = 0.2)
bench_series <- function(period, cycles, evolution, seed) {
  set.seed(seed)
  n <- round(period * cycles)
  tt <- seq_len(n)
  u <- tt / period
  knots <- -1:(ceiling(cycles) + 1)
  walk <- function() {
    stats::spline(knots, cumsum(stats::rnorm(length(knots), sd = evolution)),
                  xout = u)$y
  }
  amp0 <- c(1, stats::runif(1, 0.3, 0.7), stats::runif(1, 0.1, 0.4))
  s <- 0
  for (h in 1:3) {
    s <- s + amp0[h] * exp(walk()) *
      sin(2 * pi * h * u + stats::runif(1, 0, 2 * pi) + walk())
  }
  trend <- 2 * sin(2 * pi * tt / (n * stats::runif(1, 0.8, 1.6)) +
                     stats::runif(1, 0, 2 * pi)) + 0.5 * tt / n
  y <- trend + s + stats::rnorm(n, sd = stats::runif(1, 0.15, 0.6))
  list(y = y, seasonal = s, trend = trend, period = period, cycles = cycles, n = n)
}

# The series of one row of a study grid: "real" shapes and noises from the
# set, or the earlier bench's series ("bench", whose rows name the rate of
# drift as their seasonal).
grid_series <- function(row, set, family = "real") {
  if (family == "bench") {
    return(bench_series(row$period, row$cycles, bench_evolutions[[row$seasonal]],
                        seed = 1000 * row$seed + round(10 * row$period) + row$cycles))
  }
  make_series(row$period, row$cycles, row$seasonal, row$noise, series_seed(row), set)
}

# For the study scripts: runs measure(g, row, i) on the series of every row.
over_grid <- function(grid, set, measure, family = "real") {
  res <- vector("list", nrow(grid))
  for (i in seq_len(nrow(grid))) {
    res[[i]] <- measure(grid_series(grid[i, ], set, family), grid[i, ], i)
    if (i %% 40 == 0) message(i, " / ", nrow(grid))
  }
  res
}

# The seasonal RMSE of stl_frac at each window.
window_rmse <- function(g, windows) {
  vapply(windows, function(w) {
    seasonal_rmse(stl_frac(g$y, period = g$period, s.window = as_window(w)),
                  g$seasonal)
  }, numeric(1))
}

# The series less the trend of a pilot fit at s.window 13 (other arguments
# passed on), and the positions "cv" scores.
pilot_detrended <- function(g, ...) {
  pilot <- stl_frac(g$y, period = g$period, s.window = 13, ...)
  list(d = g$y - as.numeric(pilot$time.series[, "trend"]),
       at = which(morvek:::subseries_count(g$n, g$period) > 1))
}

# One pass of the subseries smoother at a candidate window, degree 0.
subseries_pass <- function(d, period, window, leave_one_out) {
  span <- if (window == "periodic") 10 * length(d) + 1 else as.numeric(window)
  morvek:::stl_subseries_smoother_frac_cpp(d, period, span, 0L, 1L, FALSE,
                                           numeric(0), 0L, leave_one_out)
}
