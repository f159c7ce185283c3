# How well stl_frac(s.window = "cv") chooses the seasonal window, and what the
# choice costs. On synthetic series with a known seasonal (shapes taken from
# real series; iid, AR(1) and block-bootstrapped real noise; fixed and
# drifting seasonals; see bench/cv-study/series.R) it compares the seasonal
# RMSE of the chosen window with that of the best of the candidates, by
# group; the series are the held-out set, whose seeds and real series the
# choice was not tuned on. Then it times "cv" against plain fits of the same
# series. Prints markdown tables for the README.
#   Rscript bench/cv.R          full run (several minutes on 2 cores)
#   Rscript bench/cv.R quick    one seed, 10 and 30 cycles, short timings:
#                               a smoke run of under a minute
#   Rscript bench/cv.R figure   only writes man/figures/README-cv.png
# Run from the package root with morvek installed.

suppressPackageStartupMessages(library(morvek))
source(file.path("bench", "cv-study", "series.R"))

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
figure <- "figure" %in% commandArgs(trailingOnly = TRUE)
seeds <- if (quick) 101 else 101:106
cycles <- if (quick) c(10, 30) else c(10, 30, 100)

# The figure of the README: the scores of one series and the chosen window.
if (figure) {
  row <- data.frame(period = 52.18, cycles = 30, seasonal = "drifting",
                    noise = "boot", seed = 104)
  g <- make_series(52.18, 30, "drifting", "boot", series_seed(row), "holdout")
  fit <- stl_frac(g$y, period = 52.18, s.window = "cv")
  grDevices::png(file.path("man", "figures", "README-cv.png"), width = 700,
                 height = 450, res = 96)
  plot(fit$cv, main = "s.window = \"cv\" on 30 years of weekly data")
  invisible(grDevices::dev.off())
  quit(save = "no")
}

# Gross outliers on 2% of the points, or 5% of the points missing and a run
# of half a cycle.
spoil <- function(g, outliers, missing) {
  n <- g$n
  if (outliers) {
    at <- sample(n, round(0.02 * n))
    g$y[at] <- g$y[at] + sample(c(-1, 1), length(at), TRUE) * stats::runif(length(at), 4, 8)
  }
  if (missing) {
    g$y[sample(n, round(0.05 * n))] <- NA
    start <- sample(n - ceiling(g$period), 1)
    g$y[start + seq_len(floor(g$period / 2))] <- NA
  }
  g
}

# One row per series: the chosen window, the seasonal RMSE of every
# candidate, and the regret of "cv" and of other rules over the best
# candidate.
study <- function(grid, robust = FALSE, outliers = FALSE, missing = FALSE) {
  rows <- vector("list", nrow(grid))
  for (i in seq_len(nrow(grid))) {
    row <- grid[i, ]
    g <- make_series(row$period, row$cycles, row$seasonal, row$noise,
                     series_seed(row), "holdout")
    g <- spoil(g, outliers, missing)
    fit <- stl_frac(g$y, period = row$period, s.window = "cv", robust = robust)
    candidates <- names(fit$cv$scores)
    rmse <- vapply(candidates, function(w) {
      seasonal_rmse(stl_frac(g$y, period = row$period, s.window = as_window(w),
                             robust = robust), g$seasonal)
    }, numeric(1))
    chosen <- match(if (is.character(fit$cv$window)) fit$cv$window else
                      format(fit$cv$window, scientific = FALSE), candidates)
    best <- min(rmse)
    rows[[i]] <- data.frame(
      row, chosen = candidates[chosen], cv = rmse[[chosen]] / best,
      smallest = rmse[[which.min(fit$cv$scores)]] / best,
      w7 = if ("7" %in% candidates) rmse[["7"]] / best else NA,
      periodic = if ("periodic" %in% candidates) rmse[["periodic"]] / best else NA)
  }
  do.call(rbind, rows)
}

cell <- function(r) {
  r <- r[!is.na(r)]
  if (!length(r)) return("")
  sprintf("%.3f (%.2f)", mean(r), max(r))
}

group_table <- function(d) {
  cat("| group | series | cv | smallest score | 7 | periodic | windows chosen by cv |\n")
  cat("|---|--:|--:|--:|--:|--:|---|\n")
  line <- function(label, x) {
    tab <- table(factor(x$chosen, levels = unique(c(as.character(cv_ladder_all), x$chosen))))
    tab <- tab[tab > 0]
    cat(sprintf("| %s | %d | %s | %s | %s | %s | %s |\n", label, nrow(x),
                cell(x$cv), cell(x$smallest), cell(x$w7), cell(x$periodic),
                paste(sprintf("%s: %d", names(tab), tab), collapse = ", ")))
  }
  for (by in c("period", "cycles", "seasonal", "noise")) {
    for (level in unique(d[[by]])) line(paste(by, level), d[d[[by]] == level, ])
  }
  line("**all**", d)
}
cv_ladder_all <- c(5, 7, 11, 17, 25, 37, 57, 85, 129, 193, "periodic")

message("cv bench: main study ...")
grid <- study_grid(cycles = cycles, seeds = seeds)
main <- study(grid)
cat(sprintf("Seasonal RMSE of the window chosen by `s.window = \"cv\"` over that of the best of its candidates, mean (worst), on %d held-out series: periods 7.5, 12, 52.18 and 365.25; %s cycles; fixed and drifting seasonals of real shapes; iid, AR(1) and block-bootstrapped real noise; %d seeds each. \"smallest score\" is the window with the smallest leave-one-out score, as \"cv\" chose before; 7 and periodic are fixed windows.\n\n",
            nrow(main), paste(cycles, collapse = ", "), length(seeds)))
group_table(main)

message("cv bench: outliers (robust) and missing values ...")
few <- study_grid(periods = c(7.5, 52.18, 365.25), cycles = c(10, 30),
                  noises = c("iid", "boot"), seeds = if (quick) 101 else 101:102)
if (quick) few <- few[few$seasonal == "drifting", ]
robust <- study(few, robust = TRUE, outliers = TRUE)
gappy <- study(few, missing = TRUE)
cat(sprintf("\nWith gross outliers (2%% of points, robust = TRUE) and with missing values (5%% scattered and a run of half a cycle); %d series each:\n\n",
            nrow(robust)))
cat("| case | cv | smallest score | 7 | periodic |\n|---|--:|--:|--:|--:|\n")
cat(sprintf("| outliers, robust | %s | %s | %s | %s |\n", cell(robust$cv),
            cell(robust$smallest), cell(robust$w7), cell(robust$periodic)))
cat(sprintf("| missing values | %s | %s | %s | %s |\n", cell(gappy$cv),
            cell(gappy$smallest), cell(gappy$w7), cell(gappy$periodic)))

# Long series, where the default grid is thinned (see ?stl_frac_cv): the
# chosen window against the best of a wider set of windows, on the earlier
# bench's drifting harmonics (bench_series() in bench/cv-study/series.R).
message("cv bench: long series ...")
long_windows <- c("5", "7", "9", "11", "13", "15", "17", "19", "21", "25", "29",
                  "37", "57", "129", "289", "periodic")
long_rows <- list()
for (p in c(7, 24)) for (k in if (quick) 100 else c(100, 500)) {
  for (ev in c("fixed", "slow", "moderate")) for (s in if (quick) 1 else 1:2) {
    g <- bench_series(p, k, bench_evolutions[[ev]], seed = 1000 * s + 10 * p + k)
    fit <- stl_frac(g$y, period = p, s.window = "cv")
    rmse <- window_rmse(g, long_windows)
    long_rows[[length(long_rows) + 1L]] <- data.frame(
      cycles = k, seasonal = ev, chosen = format(fit$cv$window),
      cv = rmse[[format(fit$cv$window)]] / min(rmse))
  }
}
long <- do.call(rbind, long_rows)
cat(sprintf("\nLong series (periods 7 and 24; %s cycles; fixed, slow and moderate drift of the earlier bench's harmonics; %d series): seasonal RMSE of the chosen window over the best of %s, mean (worst):\n\n",
            paste(unique(long$cycles), collapse = " and "), nrow(long),
            paste(long_windows, collapse = ", ")))
cat("| cycles | seasonal | cv | windows chosen |\n|--:|---|--:|---|\n")
for (k in unique(long$cycles)) for (ev in unique(long$seasonal)) {
  x <- long[long$cycles == k & long$seasonal == ev, ]
  tab <- table(x$chosen)
  cat(sprintf("| %d | %s | %s | %s |\n", k, ev, cell(x$cv),
              paste(sprintf("%s: %d", names(tab), tab), collapse = ", ")))
}

# ---- cost ---------------------------------------------------------------

# Median CPU seconds of each call, interleaved in one process. CPU time of
# this process, not elapsed time: on a shared machine the elapsed time of a
# call also counts the other processes.
cpu_seconds <- function() {
  t <- proc.time()
  t[["user.self"]] + t[["sys.self"]]
}

interleaved <- function(calls, reps) {
  for (f in calls) f()
  times <- matrix(NA_real_, reps, length(calls), dimnames = list(NULL, names(calls)))
  for (r in seq_len(reps)) {
    order <- if (r %% 2) seq_along(calls) else rev(seq_along(calls))
    for (j in order) {
      t0 <- cpu_seconds()
      inner <- 0
      # Short calls are repeated so that one reading spans at least 50 ms.
      repeat {
        calls[[j]]()
        inner <- inner + 1
        if (cpu_seconds() - t0 >= 0.05) break
      }
      times[r, j] <- (cpu_seconds() - t0) / inner
    }
  }
  apply(times, 2, stats::median)
}

cost_cases <- list(
  list(period = 7.5, cycles = 30, seasonal = "drifting"),
  list(period = 52.18, cycles = 10, seasonal = "drifting"),
  list(period = 52.18, cycles = 30, seasonal = "fixed"),
  list(period = 365.25, cycles = 10, seasonal = "drifting"),
  list(period = 365.25, cycles = 30, seasonal = "drifting"),
  list(period = 12, cycles = 100, seasonal = "drifting"),
  list(period = 30.44, cycles = 120, seasonal = "drifting"),
  list(period = 7.5, cycles = 1000, seasonal = "fixed"),
  list(period = 24, cycles = 2000, seasonal = "drifting")
)
if (quick) cost_cases <- cost_cases[c(1, 4, 8)]
reps <- if (quick) 3 else 9
message("cv bench: cost ...")
cat("\nCost: CPU time of `s.window = \"cv\"` over that of one fit of the same series (medians of interleaved calls).\n\n")
cat("| period | cycles | n | robust | candidates | chosen | / fit at chosen | / fit at 13 | / fit at 7 |\n")
cat("|--:|--:|--:|---|--:|---|--:|--:|--:|\n")
for (cs in cost_cases) for (rob in c(FALSE, TRUE)) {
  g <- make_series(cs$period, cs$cycles, cs$seasonal, "iid", seed = 7,
                   set = "holdout")
  fit <- stl_frac(g$y, period = cs$period, s.window = "cv", robust = rob)
  chosen <- fit$cv$window
  med <- interleaved(list(
    cv = function() stl_frac(g$y, period = cs$period, s.window = "cv", robust = rob),
    chosen = function() stl_frac(g$y, period = cs$period, s.window = chosen, robust = rob),
    w13 = function() stl_frac(g$y, period = cs$period, s.window = 13, robust = rob),
    w7 = function() stl_frac(g$y, period = cs$period, s.window = 7, robust = rob)
  ), reps)
  cat(sprintf("| %g | %g | %s | %s | %d | %s | %.1f | %.1f | %.1f |\n", cs$period,
              cs$cycles, format(length(g$y), big.mark = ","), rob,
              length(fit$cv$scores), format(chosen), med[["cv"]] / med[["chosen"]],
              med[["cv"]] / med[["w13"]], med[["cv"]] / med[["w7"]]))
}
cat(sprintf("\n%s; morvek %s.\n", R.version.string, utils::packageVersion("morvek")))
