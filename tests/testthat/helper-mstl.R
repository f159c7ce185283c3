# Fixtures for the mstl_frac() tests.

# Daily-like series with a weekly cycle and a longer one of `long`
# observations (fractional or not), a slow trend and noise; the known parts
# are returned with it.
multi_seasonal_series <- function(n, long, seed = 1, sd = 0.5) {
  set.seed(seed)
  tt <- seq_len(n)
  parts <- list(
    trend = 10 + 2 * sin(2 * pi * tt / (1.7 * n)) + tt / n,
    weekly = sin(2 * pi * tt / 7) + 0.5 * cos(4 * pi * tt / 7),
    long = 3 * sin(2 * pi * tt / long) + cos(4 * pi * tt / long + 1)
  )
  y <- parts$trend + parts$weekly + parts$long + stats::rnorm(n, sd = sd)
  list(y = y, parts = parts)
}

# The decomposition as a plain numeric matrix with its column names.
mstl_values <- function(fit) {
  matrix(as.double(fit), nrow = nrow(fit), dimnames = list(NULL, colnames(fit)))
}

rmse <- function(a, b) sqrt(mean((a - b)^2))

# MSTL written out literally over stl_frac(): periods sorted with their
# windows, each pass adding a component back and fitting it afresh. Where a
# fit cannot reach into a gap its components are left missing.
reference_mstl <- function(y, periods, s.window, iterate = 2, ...) {
  s.window <- rep_len(as.list(s.window), length(periods))
  ord <- order(periods)
  periods <- periods[ord]
  s.window <- s.window[ord]
  if (length(periods) == 1) iterate <- 1
  seasonals <- lapply(periods, function(p) rep(0, length(y)))
  deseasoned <- y
  for (pass in seq_len(iterate)) {
    for (i in seq_along(periods)) {
      deseasoned <- deseasoned + seasonals[[i]]
      fit <- stl_frac(deseasoned, s.window = s.window[[i]], ..., period = periods[i])
      seasonals[[i]] <- as.numeric(fit$time.series[, "seasonal"])
      deseasoned <- deseasoned - seasonals[[i]]
    }
  }
  trend <- as.numeric(fit$time.series[, "trend"])
  out <- cbind(y, trend, do.call(cbind, seasonals), deseasoned - trend)
  colnames(out) <- c("Data", "Trend", paste0("Seasonal", round(periods, 2)), "Remainder")
  out
}
