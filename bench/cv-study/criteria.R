# Per series and candidate: the seasonal RMSE, the leave-one-out score, the
# in-sample residual of the plain subseries smooth, and the own weight L of
# each fit (least-squares factor between the in-sample and the left-out
# residuals, r = (1 - L) r_loo), so that criteria of the Cp and GCV kind can
# be compared with leave-one-out. Also the per-cycle sums of the left-out
# squared errors, for standard errors of score differences.
#   Rscript bench/cv-study/criteria.R OUT.rds SEEDS SET [PERIODS [PILOT [FAMILY]]]
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
seeds <- eval(parse(text = args[2]))
set <- args[3]

periods <- if (length(args) > 3) eval(parse(text = args[4])) else c(7.5, 12, 52.18, 365.25)
# Pilot: "13" (s.window 13 and its default t.window), "short" (a t.window of
# about one period) or "longK" (K times the default t.window).
pilot_kind <- if (length(args) > 4) args[5] else "13"
# Series: "real" (series.R's shapes and noises) or "bench" (the earlier
# bench's drifting harmonics with iid noise, at four rates of drift).
family <- if (length(args) > 5) args[6] else "real"
grid <- if (family == "bench") {
  g <- expand.grid(seed = seeds, seasonal = names(bench_evolutions),
                   cycles = c(10, 30), period = periods, stringsAsFactors = FALSE)
  g$noise <- "iid"
  g
} else {
  study_grid(periods = periods, seeds = seeds)
}
res <- over_grid(grid, set, family = family, function(g, row, i) {
  p <- g$period
  n <- g$n
  candidates <- morvek:::default_cv_windows(n / p)
  t.window <- switch(substr(pilot_kind, 1, 4),
    "13" = NULL,
    short = 2 * floor(p / 2) + 1,
    long = 2 * floor(as.numeric(sub("long", "", pilot_kind)) * 1.5 * p /
                       (1 - 1.5 / 13) / 2) + 1)
  pd <- pilot_detrended(g, t.window = t.window)
  d <- pd$d
  at <- pd$at
  cyc <- floor((at - 1) / p)
  parts <- lapply(candidates, function(w) {
    rl <- d[at] - subseries_pass(d, p, w, TRUE)[at]
    r <- d[at] - subseries_pass(d, p, w, FALSE)[at]
    list(loo = mean(rl^2), rss = mean(r^2), L = 1 - sum(r * rl) / sum(rl^2),
         by_cycle = rowsum(rl^2, cyc)[, 1], counts = rowsum(rep(1, length(at)), cyc)[, 1])
  })
  c(as.list(row), list(candidates = candidates, rmse = window_rmse(g, candidates),
                       parts = parts))
})
saveRDS(res, out)
