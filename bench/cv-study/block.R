# Is it the correlation between a left-out point and its neighbours? Scores
# each candidate by leaving out a block of the target's subseries (its own
# point and the one cycle on either side), computed directly in R for degree
# 0 on a sample of targets (or all), next to the plain leave-one-out score
# from the routine; `check` is how far the R computation without the block
# lies from the routine's.
#   Rscript bench/cv-study/block.R OUT.rds SEEDS SET [PERIODS [all]]
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
seeds <- eval(parse(text = args[2]))
set <- args[3]

tricube <- function(u) ifelse(u < 0.999, (1 - u^3)^3, 0)

# Degree-0 prediction at position t from its subseries with offsets |k| <= h
# left out, with the window rules of the subseries smoother (span points,
# shifted at the ends, widened when the subseries is shorter).
block_predict <- function(y, period, span, t, h) {
  n <- length(y)
  kmin <- -floor((t - 1) / period + 1e-9)
  kmax <- floor((n - t) / period + 1e-9)
  k <- kmin:kmax
  pos <- t + k * period
  i <- floor(pos + 1e-9)
  f <- pmax(pos - i, 0)
  f[f < 1e-8] <- 0
  v <- y[i] * (1 - f) + ifelse(f > 0, y[pmin(i + 1, n)] * f, 0)
  c <- length(k)
  target <- 1 - kmin
  if (c > span) {
    half <- (span + 1) %/% 2
    first <- max(1, target - half + 1)
    first <- min(first, c - span + 1)
    last <- first + span - 1
    bw <- max(last - target, target - first)
  } else {
    first <- 1
    last <- c
    bw <- max(last - target, target - first) + (span - c) %/% 2
  }
  idx <- first:last
  w <- tricube(abs(idx - target) / bw)
  w[abs(idx - target) <= h] <- 0
  if (sum(w) <= 0) return(NA_real_)
  sum(w * v[idx]) / sum(w)
}

# Optional: the periods, and "all" to score every observation rather than
# a sample of 400.
periods <- if (length(args) > 3) eval(parse(text = args[4])) else c(7.5, 12, 52.18, 365.25)
every <- length(args) > 4 && args[5] == "all"
rows <- over_grid(study_grid(periods = periods, seeds = seeds), set, function(g, row, i) {
  p <- g$period
  n <- g$n
  candidates <- morvek:::default_cv_windows(n / p)
  pd <- pilot_detrended(g)
  d <- pd$d
  at <- pd$at
  set.seed(i)
  sub <- if (every || length(at) <= 400) at else sort(sample(at, 400))
  rmse <- window_rmse(g, candidates)
  res <- do.call(rbind, lapply(seq_along(candidates), function(k) {
    w <- candidates[k]
    span <- if (w == "periodic") 10 * n + 1 else as.numeric(w)
    loo <- subseries_pass(d, p, w, TRUE)
    b0 <- vapply(sub, function(t) block_predict(d, p, span, t, 0), 0)
    b1 <- vapply(sub, function(t) block_predict(d, p, span, t, 1), 0)
    data.frame(window = w, rmse = rmse[[k]],
               cv = mean((d[at] - loo[at])^2),
               check = max(abs(b0 - loo[sub])),
               cv_sub = mean((d[sub] - b0)^2),
               cv_b1 = mean((d[sub] - b1)^2, na.rm = TRUE))
  }))
  cbind(row[rep(1, nrow(res)), ], res, row.names = NULL)
})
saveRDS(do.call(rbind, rows), out)
