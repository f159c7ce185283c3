# Why does leave-one-out under-smooth? For each series and candidate window:
#   rmse      seasonal RMSE of stl_frac at that window (the target)
#   cv        the leave-one-out score as "cv" computes it (pilot at 13)
#   cv_true   the same score on the series less its true trend
#   pe        leave-one-out prediction error against the noise-free detrended
#             series (what cv estimates, less the noise variance, when the
#             left-out noise is independent of the prediction)
#   leak      the part of cv due to correlation between the left-out noise
#             and the rest (its prediction, and the pilot trend)
#   fit_err   error of the full (not left-out) subseries smooth against the
#             noise-free detrended series
# Writes an RDS of rows; summarise with summarise.R.
#   Rscript bench/cv-study/diagnose.R OUT.rds SEEDS SET
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
seeds <- eval(parse(text = args[2]))

rows <- over_grid(study_grid(seeds = seeds), args[3], function(g, row, i) {
  p <- g$period
  candidates <- morvek:::default_cv_windows(g$n / p)
  pd <- pilot_detrended(g)
  d <- pd$d
  at <- pd$at
  noise <- g$y - g$trend - g$seasonal
  signal <- d - noise
  d_true <- g$y - g$trend
  rmse <- window_rmse(g, candidates)
  res <- do.call(rbind, lapply(seq_along(candidates), function(k) {
    w <- candidates[k]
    loo <- subseries_pass(d, p, w, TRUE)
    loo_t <- subseries_pass(d_true, p, w, TRUE)
    full <- subseries_pass(d, p, w, FALSE)
    data.frame(window = w, rmse = rmse[[k]],
               cv = mean((d[at] - loo[at])^2),
               cv_true = mean((d_true[at] - loo_t[at])^2),
               pe = mean((signal[at] - loo[at])^2),
               leak = -2 * mean(noise[at] * loo[at]) + 2 * mean(noise[at] * signal[at]),
               fit_err = mean((signal[at] - full[at])^2))
  }))
  cbind(row[rep(1, nrow(res)), ], res, row.names = NULL)
})
saveRDS(do.call(rbind, rows), args[1])
