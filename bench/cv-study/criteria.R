# Per series and candidate: the seasonal RMSE, the leave-one-out score, the
# in-sample residual of the plain subseries smooth, and the own weight L of
# each fit (least-squares factor between the in-sample and the left-out
# residuals, r = (1 - L) r_loo), so that criteria of the Cp and GCV kind can
# be compared with leave-one-out. Also the per-cycle sums of the left-out
# squared errors, for standard errors of score differences.
#   Rscript bench/cv-study/criteria.R OUT.rds SEEDS SET
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
seeds <- eval(parse(text = args[2]))
set <- args[3]
smoother <- morvek:::stl_subseries_smoother_frac_cpp

periods <- if (length(args) > 3) eval(parse(text = args[4])) else c(7.5, 12, 52.18, 365.25)
# Pilot: "13" (the s.window of the pilot, default t.window) or "short" (t.window
# of about one period).
pilot_kind <- if (length(args) > 4) args[5] else "13"
grid <- study_grid(periods = periods, seeds = seeds)
res <- vector("list", nrow(grid))
for (i in seq_len(nrow(grid))) {
  row <- grid[i, ]
  g <- make_series(row$period, row$cycles, row$seasonal, row$noise,
                   series_seed(row), set)
  p <- g$period
  n <- g$n
  candidates <- morvek:::default_cv_windows(n / p)
  rmse <- vapply(candidates, function(w) {
    seasonal_rmse(stl_frac(g$y, period = p, s.window = as_window(w)), g$seasonal)
  }, 0)
  pilot <- if (pilot_kind == "13") {
    stl_frac(g$y, period = p, s.window = 13)
  } else if (pilot_kind == "short") {
    stl_frac(g$y, period = p, s.window = 13, t.window = 2 * floor(p / 2) + 1)
  } else {
    # "long2", "long3": that multiple of the default trend window.
    mult <- as.numeric(sub("long", "", pilot_kind))
    stl_frac(g$y, period = p, s.window = 13,
             t.window = 2 * floor(mult * 1.5 * p / (1 - 1.5 / 13) / 2) + 1)
  }
  d <- g$y - as.numeric(pilot$time.series[, "trend"])
  at <- which(morvek:::subseries_count(n, p) > 1)
  cyc <- floor((at - 1) / p)
  parts <- lapply(candidates, function(w) {
    span <- if (w == "periodic") 10 * n + 1 else as.numeric(w)
    loo <- smoother(d, p, span, 0L, 1L, FALSE, numeric(0), 0L, TRUE)
    fit <- smoother(d, p, span, 0L, 1L, FALSE, numeric(0), 0L, FALSE)
    rl <- d[at] - loo[at]
    r <- d[at] - fit[at]
    list(loo = mean(rl^2), rss = mean(r^2), L = 1 - sum(r * rl) / sum(rl^2),
         by_cycle = rowsum(rl^2, cyc)[, 1], counts = rowsum(rep(1, length(at)), cyc)[, 1])
  })
  res[[i]] <- c(as.list(row), list(candidates = candidates, rmse = rmse,
                                   parts = parts))
  if (i %% 40 == 0) message(i, " / ", nrow(grid))
}
saveRDS(res, out)
