# What finding the regular grid of a series' times costs against fitting the
# series: the batch finds one grid per series, so this ratio is its overhead
# over a loop of fits. Each index kind at 120 points (monthly-like) beside
# stl_frac() of 120 values at period 12, interleaved in one R process; prints
# a markdown table of medians.
#   Rscript bench/time-index.R          full run (well under a minute)
#   Rscript bench/time-index.R quick    fewer rounds, as a smoke run
# Run from the package root with morvek installed.

suppressPackageStartupMessages(library(morvek))
quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
regular_grid <- getFromNamespace("regular_grid", "morvek")

n <- 120
set.seed(20240611L)
y <- 10 + sin(2 * pi * seq_len(n) / 12) + rnorm(n, sd = 0.3)
days <- as.Date("2001-01-01") + seq_len(n) - 1
indexes <- list(
  "numbers 1..n" = as.numeric(seq_len(n)),
  "daily Date" = days,
  "daily Date, one gap" = days[-50],
  "monthly Date, on the 15th" = seq(as.Date("2001-01-15"), by = "month", length.out = n),
  "hourly POSIXct, UTC" = seq(as.POSIXct("2021-01-01", tz = "UTC"), by = "hour", length.out = n),
  "daily POSIXct, local midnights across DST" =
    seq(as.POSIXct("2021-01-01", tz = "Europe/Berlin"), by = "DSTday", length.out = n)
)
if (requireNamespace("zoo", quietly = TRUE)) {
  indexes[["yearmon"]] <- zoo::as.yearmon(2001 + (seq_len(n) - 1) / 12)
}

rounds <- if (quick) 3L else 15L
reps <- if (quick) 50L else 400L
# The median over rounds of the median time of a call, in microseconds; the
# grids and the fit take turns in every round.
time_calls <- function(calls) {
  times <- matrix(NA_real_, rounds, length(calls), dimnames = list(NULL, names(calls)))
  for (r in seq_len(rounds)) {
    for (k in seq_along(calls)) {
      f <- calls[[k]]
      each <- bench::mark(f(), iterations = reps, check = FALSE, filter_gc = FALSE)$median
      times[r, k] <- as.numeric(each) * 1e6
    }
  }
  apply(times, 2L, stats::median)
}
calls <- c(list(fit = function() stl_frac(y, 7, period = 12)),
           lapply(indexes, function(t) function() regular_grid(t)))
medians <- time_calls(calls)
fit <- medians[["fit"]]
cat(sprintf("stl_frac() of %d values at period 12, s.window 7: %.0f us (median of %d rounds)\n\n",
            n, fit, rounds))
cat("| index (120 times) | regular_grid() us | share of a fit |\n|---|---:|---:|\n")
for (name in names(indexes)) {
  cat(sprintf("| %s | %.1f | %.1f%% |\n", name, medians[[name]], 100 * medians[[name]] / fit))
}
