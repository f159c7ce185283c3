# Hold-out accuracy of stlf_frac() at fractional periods against
# forecast::stlf() at the rounded period and the seasonal naive method, as a
# markdown table for the README.
#   Rscript bench/forecast-holdout.R          full run (a few minutes on 2 cores)
#   Rscript bench/forecast-holdout.R quick    3 seeds per synthetic series
# Run from the package root with morvek and forecast installed.
#
# MASE: mean absolute error over the held-out stretch divided by the mean
# absolute seasonal difference of the training data at the rounded period
# (one scale per series, shared by all three forecasts). Each STL method is
# given the same settings: s.window 11 (the stlf default for one period),
# the same method for the seasonally adjusted series.

suppressPackageStartupMessages({
  library(morvek)
  library(forecast)
})

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
seeds <- if (quick) 1:3 else 1:20

mase <- function(forecast, test, train, lag) {
  scale <- mean(abs(diff(as.numeric(train), lag = lag)), na.rm = TRUE)
  mean(abs(as.numeric(test) - as.numeric(forecast))) / scale
}

# The three forecasts of one split, for each method of the adjusted series.
# The seasonal columns isolate the seasonal forecast: each decomposition's
# seasonal forecast (the last cycle carried forward, at the exact or the
# rounded period), centred, on the mean of the held-out stretch as level.
evaluate <- function(train, test, period, methods = c("ets", "arima")) {
  h <- length(test)
  m <- round(period)
  rounded <- ts(as.numeric(train), frequency = m)
  naive <- snaive(rounded, h = h)$mean
  seasonal_only <- function(fit, p) {
    ahead <- rowSums(morvek:::seasonal_forecast(fit[, 3], p, h))
    mase(mean(test) + ahead - mean(ahead), test, train, m)
  }
  seasonal <- c(
    frac_seasonal = seasonal_only(mstl_frac(as.numeric(train), periods = period), period),
    stlf_seasonal = seasonal_only(mstl(rounded), m))
  out <- lapply(methods, function(method) {
    ours <- stlf_frac(as.numeric(train), h = h, periods = period, method = method)
    peer <- stlf(rounded, h = h, method = method)
    c(frac = mase(ours$mean, test, train, m), stlf = mase(peer$mean, test, train, m),
      snaive = mase(naive, test, train, m), seasonal)
  })
  names(out) <- methods
  out
}

# Synthetic series: two harmonics of the period, a slow wandering level and
# AR(1) noise, so that neither a rounded period nor a naive repeat is exact.
synthetic <- function(n, h, period, seed) {
  set.seed(seed)
  tt <- seq_len(n + h)
  level <- 10 + cumsum(rnorm(n + h, sd = 0.02))
  seasonal <- 2 * sin(2 * pi * tt / period + 0.3) + 0.6 * cos(4 * pi * tt / period)
  y <- level + seasonal + as.numeric(arima.sim(list(ar = 0.5), n + h, sd = 0.4))
  list(train = y[seq_len(n)], test = y[n + seq_len(h)])
}

rows <- list()
add_rows <- function(name, period, h, results, runs = 1) {
  for (method in names(results)) {
    r <- results[[method]]
    rows[[length(rows) + 1L]] <<- data.frame(
      series = name, period = sprintf("%s / %d", format(period), round(period)),
      h = h, method = method, runs = runs, frac = r[["frac"]],
      stlf = r[["stlf"]], snaive = r[["snaive"]],
      frac_seasonal = r[["frac_seasonal"]], stlf_seasonal = r[["stlf_seasonal"]],
      wins = if (is.null(attr(r, "wins"))) NA else attr(r, "wins"))
  }
}

# Melbourne: the last year held out (1990, 365 days), 365.25 against 365.
temps <- as.numeric(melbourne)
n_test <- 365
train <- temps[seq_len(length(temps) - n_test)]
test <- temps[length(temps) - n_test + seq_len(n_test)]
add_rows("Melbourne daily minimum", 365.25, n_test,
         evaluate(train, test, 365.25))

# Melbourne weekly means (521 whole weeks), the last 52 weeks held out,
# 52.18 against 52.
weeks <- floor(length(temps) / 7)
weekly <- colMeans(matrix(temps[seq_len(7 * weeks)], nrow = 7), na.rm = TRUE)
add_rows("Melbourne weekly mean", 52.18, 52,
         evaluate(weekly[seq_len(weeks - 52)], weekly[weeks - 52 + seq_len(52)], 52.18))

# Synthetic series over many seeds: mean MASE, and how often stlf_frac beats
# stlf at the rounded period.
over_seeds <- function(n, h, period) {
  runs <- lapply(seeds, function(seed) {
    s <- synthetic(n, h, period, seed)
    evaluate(s$train, s$test, period)
  })
  out <- lapply(names(runs[[1]]), function(method) {
    table <- do.call(rbind, lapply(runs, `[[`, method))
    r <- colMeans(table)
    attr(r, "wins") <- sum(table[, "frac"] < table[, "stlf"])
    r
  })
  names(out) <- names(runs[[1]])
  out
}
add_rows("synthetic weekly, 10 years", 52.18, 104,
         over_seeds(522, 104, 52.18), length(seeds))
add_rows("synthetic, 40 cycles", 7.5, 60, over_seeds(300, 60, 7.5), length(seeds))

table <- do.call(rbind, rows)
cat(sprintf("R %s; morvek %s, forecast %s.\n\n", getRversion(),
            packageVersion("morvek"), packageVersion("forecast")))
cat("| series | period (frac / rounded) | h | method | runs | stlf_frac | stlf, rounded | seasonal naive | stlf_frac better | seasonal only: frac / rounded |\n")
cat("|---|---|--:|---|--:|--:|--:|--:|--:|--:|\n")
for (i in seq_len(nrow(table))) {
  r <- table[i, ]
  cat(sprintf("| %s | %s | %d | %s | %d | %.3f | %.3f | %.3f | %s | %.3f / %.3f |\n", r$series,
              r$period, r$h, r$method, r$runs, r$frac, r$stlf, r$snaive,
              if (is.na(r$wins)) if (r$frac < r$stlf) "yes" else "no"
              else sprintf("%d of %d", r$wins, r$runs),
              r$frac_seasonal, r$stlf_seasonal))
}
