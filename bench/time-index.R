# What finding the regular grids of series' times costs against fitting the
# series: the batch finds one grid per series, so this share is its
# overhead over a loop of fits. Interleaved in one R process, medians of
# rounds; prints two markdown tables:
#  * regular_grid() of one series of 120 times, per index kind, beside
#    stl_frac() of 120 values at period 12;
#  * regular_grids() of 3000 such series in one call (rows ordered by series
#    and time unless said), beside 3000 such fits.
#   Rscript bench/time-index.R          full run (about a minute)
#   Rscript bench/time-index.R quick    fewer rounds and series, as a smoke run
# Run from the package root with morvek installed.

suppressPackageStartupMessages(library(morvek))
quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
regular_grid <- getFromNamespace("regular_grid", "morvek")
regular_grids <- getFromNamespace("regular_grids", "morvek")

n <- 120
k <- if (quick) 300L else 3000L
rounds <- if (quick) 3L else 11L
set.seed(20240611L)
y <- 10 + sin(2 * pi * seq_len(n) / 12) + rnorm(n, sd = 0.3)
days <- as.Date("2001-01-01") + seq_len(n) - 1
indexes <- list(
  "numbers 1..n" = as.numeric(seq_len(n)),
  "decimal years" = 2001 + (seq_len(n) - 1) / 12,
  "daily Date" = days,
  "daily Date, one gap" = days[-50],
  "monthly Date, on the 15th" = seq(as.Date("2001-01-15"), by = "month", length.out = n),
  "monthly Date, month ends" = seq(as.Date("2001-02-01"), by = "month", length.out = n) - 1,
  "hourly POSIXct, UTC" = seq(as.POSIXct("2021-01-01", tz = "UTC"), by = "hour", length.out = n),
  "daily POSIXct, local midnights across DST" =
    seq(as.POSIXct("2021-01-01", tz = "Europe/Berlin"), by = "DSTday", length.out = n)
)
if (requireNamespace("zoo", quietly = TRUE)) {
  indexes[["yearmon"]] <- zoo::as.yearmon(2001 + (seq_len(n) - 1) / 12)
}

# Median seconds per call of each function: the median over `rounds` rounds
# of the median of `reps` calls, the functions taking turns within every
# round.
time_calls <- function(calls, reps) {
  times <- matrix(NA_real_, rounds, length(calls), dimnames = list(NULL, names(calls)))
  for (r in seq_len(rounds)) {
    for (j in seq_along(calls)) {
      f <- calls[[j]]
      timed <- suppressWarnings(bench::mark(f(), iterations = reps, check = FALSE,
                                            filter_gc = FALSE))
      times[r, j] <- as.numeric(timed$median)
    }
  }
  apply(times, 2L, stats::median)
}

fit <- function() stl_frac(y, 7, period = 12)
single <- time_calls(c(list(fit = fit), lapply(indexes, function(t) function() regular_grid(t))),
                     if (quick) 20L else 100L)
cat(sprintf("stl_frac() of %d values at period 12, s.window 7: %.0f us (median of %d rounds)\n\n",
            n, 1e6 * single[["fit"]], rounds))
cat("| index of one series (120 times) | regular_grid() us | share of a fit |\n|---|---:|---:|\n")
for (name in names(indexes)) {
  cat(sprintf("| %s | %.1f | %.1f%% |\n", name, 1e6 * single[[name]],
              100 * single[[name]] / single[["fit"]]))
}

batch <- lapply(indexes, function(t) {
  list(times = do.call(c, rep(list(t), k)), series = rep(seq_len(k), each = length(t)))
})
shuffled <- batch[["daily Date"]]
order_given <- sample(length(shuffled$times))
shuffled$times <- shuffled$times[order_given]
shuffled$series <- shuffled$series[order_given]
batch[["daily Date, rows shuffled"]] <- shuffled
many <- time_calls(c(list(fits = function() for (i in seq_len(k)) fit()),
                     lapply(batch, function(b) function() regular_grids(b$times, b$series))),
                   if (quick) 2L else 3L)
cat(sprintf("\n%d fits as above: %.3f s (median of %d rounds)\n\n", k, many[["fits"]], rounds))
cat(sprintf("| index of %d series | regular_grids() ms | share of the fits |\n|---|---:|---:|\n", k))
for (name in names(batch)) {
  cat(sprintf("| %s | %.1f | %.1f%% |\n", name, 1e3 * many[[name]],
              100 * many[[name]] / many[["fits"]]))
}
