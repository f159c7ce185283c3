# Why does leave-one-out under-smooth? For each series and candidate window:
#   rmse      seasonal RMSE of stl_frac at that window (the target)
#   cv        the leave-one-out score as "cv" computes it (pilot at 13)
#   cv_true   the same score on the series less its true trend
#   pe        leave-one-out prediction error against the noise-free detrended
#             series (what cv estimates, less the noise variance, when the
#             left-out noise is independent of the prediction)
#   leak      -2 mean(noise * prediction): the part of cv due to correlation
#             between the left-out noise and its prediction
#   fit_err   error of the full (not left-out) subseries smooth against the
#             noise-free detrended series
# Writes an RDS of rows; summarise with summarise.R.
#   Rscript bench/cv-study/diagnose.R OUT.rds SEEDS SET
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
seeds <- eval(parse(text = args[2]))
set <- args[3]
smoother <- morvek:::stl_subseries_smoother_frac_cpp

grid <- study_grid(seeds = seeds)
rows <- vector("list", nrow(grid))
for (i in seq_len(nrow(grid))) {
  row <- grid[i, ]
  g <- make_series(row$period, row$cycles, row$seasonal, row$noise,
                   series_seed(row), set)
  p <- g$period
  n <- g$n
  candidates <- morvek:::default_cv_windows(n / p)
  pilot <- stl_frac(g$y, period = p, s.window = 13)
  d <- g$y - as.numeric(pilot$time.series[, "trend"])
  noise <- g$y - g$trend - g$seasonal
  signal <- d - noise
  d_true <- g$y - g$trend
  at <- which(morvek:::subseries_count(n, p) > 1)
  res <- lapply(candidates, function(w) {
    per <- w == "periodic"
    span <- if (per) 10 * n + 1 else as.numeric(w)
    deg <- 0L
    loo <- smoother(d, p, span, deg, 1L, FALSE, numeric(0), 0L, TRUE)
    loo_t <- smoother(d_true, p, span, deg, 1L, FALSE, numeric(0), 0L, TRUE)
    full <- smoother(d, p, span, deg, 1L, FALSE, numeric(0), 0L, FALSE)
    data.frame(window = w,
               rmse = seasonal_rmse(stl_frac(g$y, period = p, s.window = as_window(w)),
                                    g$seasonal),
               cv = mean((d[at] - loo[at])^2),
               cv_true = mean((d_true[at] - loo_t[at])^2),
               pe = mean((signal[at] - loo[at])^2),
               leak = -2 * mean(noise[at] * loo[at]) + 2 * mean(noise[at] * signal[at]),
               fit_err = mean((signal[at] - full[at])^2))
  })
  res <- do.call(rbind, res)
  rows[[i]] <- cbind(row[rep(1, nrow(res)), ], res, row.names = NULL)
  if (i %% 20 == 0) message(i, " / ", nrow(grid))
}
saveRDS(do.call(rbind, rows), out)
