# Per series: the seasonal RMSE of every candidate window and what a
# selection rule needs from the leave-one-out errors of each (pilot at 13, as
# "cv" computes them): the mean squared error, and the standard error of the
# difference between every two candidates' errors, from means over blocks of
# whole cycles (so that correlation within a cycle is allowed for).
#   Rscript bench/cv-study/variants.R OUT.rds SEEDS SET [bench]
# With "bench" the series come from bench/cv.R's generator instead.
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
seeds <- eval(parse(text = args[2]))
set <- args[3]
smoother <- morvek:::stl_subseries_smoother_frac_cpp

block_se <- function(e2, cycle_of, block_cycles) {
  blocks <- cycle_of %/% block_cycles
  k <- ncol(e2)
  se <- matrix(0, k, k)
  for (i in seq_len(k)) for (j in seq_len(k)) if (i < j) {
    m <- tapply(e2[, i] - e2[, j], blocks, mean)
    w <- tapply(e2[, i], blocks, length)
    # Mean of block means weighted by block size: its SE from the blocks.
    nb <- length(m)
    se[i, j] <- se[j, i] <- if (nb > 1) sqrt(sum(w^2 * (m - sum(w * m) / sum(w))^2)) / sum(w) else Inf
  }
  se
}

grid <- study_grid(seeds = seeds)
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
  pilots <- list()
  for (pw in c(13, 7)) {
    if (pw == 7 && !isTRUE(getOption("study.pilot7", FALSE))) next
    pilot <- stl_frac(g$y, period = p, s.window = pw)
    d <- g$y - as.numeric(pilot$time.series[, "trend"])
    at <- which(morvek:::subseries_count(n, p) > 1)
    e2 <- vapply(candidates, function(w) {
      per <- w == "periodic"
      span <- if (per) 10 * n + 1 else as.numeric(w)
      loo <- smoother(d, p, span, 0L, 1L, FALSE, numeric(0), 0L, TRUE)
      (d[at] - loo[at])^2
    }, numeric(length(at)))
    cycle_of <- floor((at - 1) / p)
    # Interior: observations with a subseries point one period on either side.
    inner <- at - p >= 1 & at + p <= n
    pilots[[as.character(pw)]] <- list(
      score = colMeans(e2),
      se1 = block_se(e2, cycle_of, 1),
      score_in = colMeans(e2[inner, , drop = FALSE]),
      se1_in = block_se(e2[inner, , drop = FALSE], cycle_of[inner], 1))
  }
  res[[i]] <- c(as.list(row), list(candidates = candidates, rmse = rmse,
                                   pilots = pilots))
  if (i %% 20 == 0) message(i, " / ", nrow(grid))
}
saveRDS(res, out)
