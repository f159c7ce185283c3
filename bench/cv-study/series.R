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
