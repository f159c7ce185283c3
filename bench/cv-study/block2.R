# Is it the correlation between a left-out point and its neighbours? Scores
# each candidate by leaving out a block of the target's subseries (its own
# point and h cycles on either side), computed directly in R for degree 0 on a
# subsample of targets, next to the plain leave-one-out score from the
# routine, on the same targets. Also records the per-point squared errors'
# spread, for rules that favour wider windows within the noise of the score.
#   Rscript bench/cv-study/block.R OUT.rds SEEDS SET
suppressPackageStartupMessages(library(morvek))
source("bench/cv-study/series.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
seeds <- eval(parse(text = args[2]))
set <- args[3]
smoother <- morvek:::stl_subseries_smoother_frac_cpp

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

grid <- study_grid(periods = c(7.5, 12), seeds = seeds)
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
  at <- which(morvek:::subseries_count(n, p) > 1)
  set.seed(i)
  sub <- at
  res <- lapply(candidates, function(w) {
    per <- w == "periodic"
    span <- if (per) 10 * n + 1 else as.numeric(w)
    loo <- smoother(d, p, span, 0L, 1L, FALSE, numeric(0), 0L, TRUE)
    b0 <- vapply(sub, function(t) block_predict(d, p, span, t, 0), 0)
    b1 <- vapply(sub, function(t) block_predict(d, p, span, t, 1), 0)

    e0 <- (d[sub] - b0)^2
    data.frame(window = w,
               rmse = seasonal_rmse(stl_frac(g$y, period = p, s.window = as_window(w)),
                                    g$seasonal),
               cv = mean((d[at] - loo[at])^2),
               check = max(abs(b0 - loo[sub])),
               cv_sub = mean(e0),
               cv_b1 = mean((d[sub] - b1)^2, na.rm = TRUE),

               sd_e = stats::sd((d[at] - loo[at])^2) / sqrt(length(at)))
  })
  res <- do.call(rbind, res)
  rows[[i]] <- cbind(row[rep(1, nrow(res)), ], res, row.names = NULL)
  if (i %% 20 == 0) message(i, " / ", nrow(grid))
}
saveRDS(do.call(rbind, rows), out)
