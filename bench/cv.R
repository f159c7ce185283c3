# How well stl_frac(s.window = "cv") chooses the seasonal window, and what the
# choice costs. On synthetic series with a known seasonal it compares the
# seasonal RMSE of the chosen window with that of the best window for each
# series (found by fitting them all), with the best single fixed window and
# with 7, 15 and "periodic"; then it times "cv" against plain fits of the
# same series. Prints markdown tables for the README.
#   Rscript bench/cv.R          full run (several minutes on 2 cores)
#   Rscript bench/cv.R quick    two seeds and short timings, as a smoke run
#   Rscript bench/cv.R figure   only writes man/figures/README-cv.png
# Run from the package root with morvek installed.

suppressPackageStartupMessages(library(morvek))

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
figure <- "figure" %in% commandArgs(trailingOnly = TRUE)
seeds <- if (quick) 1:2 else 1:10

# A series with a known seasonal of three harmonics whose amplitudes and
# phases drift as random walks in cycle time (`evolution` is the sd of a
# step per cycle, of the log amplitude and of the phase in radians),
# interpolated smoothly between whole cycles; a smooth trend; Gaussian noise
# of a random level; optionally gross outliers and missing values.
synthetic <- function(period, cycles, evolution, seed, outliers = 0,
                      missing = 0) {
  set.seed(seed)
  n <- round(period * cycles)
  tt <- seq_len(n)
  u <- tt / period
  knots <- -1:(ceiling(cycles) + 1)
  walk <- function() {
    stats::spline(knots, cumsum(stats::rnorm(length(knots), sd = evolution)),
                  xout = u)$y
  }
  amp0 <- c(1, stats::runif(1, 0.3, 0.7), stats::runif(1, 0.1, 0.4))
  seasonal <- 0
  for (h in 1:3) {
    seasonal <- seasonal + amp0[h] * exp(walk()) *
      sin(2 * pi * h * u + stats::runif(1, 0, 2 * pi) + walk())
  }
  trend <- 2 * sin(2 * pi * tt / (n * stats::runif(1, 0.8, 1.6)) +
                     stats::runif(1, 0, 2 * pi)) + 0.5 * tt / n
  y <- trend + seasonal + stats::rnorm(n, sd = stats::runif(1, 0.15, 0.6))
  if (outliers > 0) {
    at <- sample(n, round(outliers * n))
    y[at] <- y[at] + sample(c(-1, 1), length(at), TRUE) * stats::runif(length(at), 4, 8)
  }
  if (missing > 0) {
    # Scattered gaps and one run of half a cycle.
    y[sample(n, round(missing * n))] <- NA
    start <- sample(n - ceiling(period), 1)
    y[start + seq_len(floor(period / 2))] <- NA
  }
  list(y = y, seasonal = seasonal, period = period, cycles = cycles)
}

# Windows fitted for every series; the default candidates of "cv" are among
# them for series of up to 30 cycles.
fixed_windows <- c("5", "7", "9", "11", "13", "15", "17", "19", "21", "25",
                   "29", "37", "57", "periodic")

as_window <- function(w) if (w == "periodic") w else as.numeric(w)

seasonal_rmse <- function(fit, truth) {
  sqrt(mean((as.numeric(fit$time.series[, "seasonal"]) - truth)^2))
}

study <- function(periods, cycles, evolutions, seeds, robust = FALSE,
                  outliers = 0, missing = 0, windows = fixed_windows) {
  rows <- list()
  for (p in periods) for (k in cycles) for (ev in names(evolutions)) for (s in seeds) {
    g <- synthetic(p, k, evolutions[[ev]], seed = 1000 * s + round(10 * p) + k,
                   outliers = outliers, missing = missing)
    cv <- stl_frac(g$y, period = p, s.window = "cv", robust = robust)
    candidates <- names(cv$cv$scores)
    stopifnot(all(candidates %in% windows))
    rmse <- vapply(windows, function(w) {
      seasonal_rmse(stl_frac(g$y, period = p, s.window = as_window(w),
                             robust = robust), g$seasonal)
    }, numeric(1))
    chosen <- format(cv$cv$window)
    stopifnot(isTRUE(all.equal(seasonal_rmse(cv, g$seasonal), rmse[[chosen]])))
    rows[[length(rows) + 1L]] <- data.frame(
      period = p, cycles = k, evolution = ev, seed = s, chosen = chosen,
      best = names(which.min(rmse)), oracle = min(rmse),
      best_candidate = min(rmse[candidates]), cv = rmse[[chosen]],
      t(rmse), check.names = FALSE)
  }
  do.call(rbind, rows)
}

evolutions <- c(fixed = 0, slow = 0.03, moderate = 0.08, strong = 0.2)

# The figure of the README: the scores of one series and the chosen window.
if (figure) {
  g <- synthetic(52.18, 30, evolutions[["slow"]], seed = 4)
  fit <- stl_frac(g$y, period = 52.18, s.window = "cv")
  grDevices::png(file.path("man", "figures", "README-cv.png"), width = 700,
                 height = 450, res = 96)
  plot(fit$cv, main = "s.window = \"cv\" on 30 years of weekly data")
  invisible(grDevices::dev.off())
  quit(save = "no")
}

periods <- c(7.5, 52.18, 365.25)
cycles <- c(10, 30)

message("cv bench: main study ...")
main <- study(periods, cycles, evolutions, seeds)
message("cv bench: outliers (robust) and missing values ...")
few <- if (quick) 1 else 1:4
evolving <- evolutions[c("slow", "moderate")]
robust <- study(periods, cycles, evolving, few, robust = TRUE, outliers = 0.02)
gappy <- study(periods, cycles, evolving, few, missing = 0.05)
message("cv bench: long series ...")
long_windows <- c(fixed_windows, "129", "289")
long <- study(c(7, 24), c(100, 500), evolutions[c("fixed", "slow", "moderate")],
              if (quick) 1 else 1:2, windows = long_windows)

regret <- function(d, column) d[[column]] / d$oracle

# The fixed window with the smallest mean regret over a set of series.
best_fixed <- function(d) {
  means <- vapply(fixed_windows, function(w) mean(regret(d, w)), numeric(1))
  names(which.min(means))
}

summary_rows <- function(d) {
  bf <- best_fixed(d)
  methods <- c(cv = "cv", setNames(bf, paste0("best fixed (", bf, ")")),
               `7` = "7", `15` = "15", periodic = "periodic")
  line <- function(label, r) {
    cat(sprintf("| %s | %.3f | %.3f | %.3f | %.2f | %.0f%% |\n", label, mean(r),
                stats::median(r), stats::quantile(r, 0.9), max(r),
                100 * mean(r <= 1.05)))
  }
  for (label in names(methods)) line(label, regret(d, methods[[label]]))
  line("cv, against the best of its own candidates", d$cv / d$best_candidate)
}

header <- function() {
  cat("| s.window | mean | median | 90th percentile | worst | within 5% of best |\n")
  cat("|---|--:|--:|--:|--:|--:|\n")
}

cat(sprintf("Seasonal RMSE relative to the best window of each series (%d series: periods %s; %s cycles; seasonals %s; %d seeds each).\n\n",
            nrow(main), paste(periods, collapse = ", "),
            paste(cycles, collapse = " and "),
            paste(names(evolutions), collapse = ", "), length(seeds)))
header()
summary_rows(main)

cat("\nMean (worst) relative RMSE by group:\n\n")
cat("| group | series | cv | 7 | 15 | periodic | windows chosen by cv |\n")
cat("|---|--:|--:|--:|--:|--:|---|\n")
group_row <- function(label, d) {
  cell <- function(col) {
    r <- regret(d, col)
    sprintf("%.3f (%.2f)", mean(r), max(r))
  }
  tab <- table(factor(d$chosen, levels = unique(c(fixed_windows, d$chosen))))
  tab <- tab[tab > 0]
  cat(sprintf("| %s | %d | %s | %s | %s | %s | %s |\n", label, nrow(d),
              cell("cv"), cell("7"), cell("15"), cell("periodic"),
              paste(sprintf("%s: %d", names(tab), tab), collapse = ", ")))
}
for (ev in names(evolutions)) group_row(paste("seasonal", ev), main[main$evolution == ev, ])
for (p in periods) for (k in cycles) {
  group_row(sprintf("period %g, %d cycles", p, k),
            main[main$period == p & main$cycles == k, ])
}

cat(sprintf("\nWith gross outliers (2%% of points, robust = TRUE) and with missing values (5%% scattered and a run of half a cycle), slow and moderate seasonals, %d series each:\n\n",
            nrow(robust)))
header()
cat("| **outliers, robust** | | | | | |\n")
summary_rows(robust)
cat("| **missing values** | | | | | |\n")
summary_rows(gappy)

cat(sprintf("\nLong series (periods 7 and 24; 100 and 500 cycles; fixed, slow and moderate seasonals; %d series), where the default grid is thinned (see ?stl_frac_cv). Relative to the best of %s:\n\n",
            nrow(long), paste(long_windows, collapse = ", ")))
cat("| group | series | cv | 7 | 15 | periodic | windows chosen by cv |\n")
cat("|---|--:|--:|--:|--:|--:|---|\n")
for (k in unique(long$cycles)) for (ev in unique(long$evolution)) {
  group_row(sprintf("%d cycles, seasonal %s", k, ev),
            long[long$cycles == k & long$evolution == ev, ])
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
  list(period = 7.5, cycles = 30, evolution = "moderate"),
  list(period = 52.18, cycles = 10, evolution = "slow"),
  list(period = 52.18, cycles = 30, evolution = "fixed"),
  list(period = 365.25, cycles = 10, evolution = "moderate"),
  list(period = 365.25, cycles = 30, evolution = "slow"),
  list(period = 12, cycles = 100, evolution = "slow"),
  list(period = 30.44, cycles = 120, evolution = "slow"),
  list(period = 7.5, cycles = 1000, evolution = "fixed"),
  list(period = 24, cycles = 2000, evolution = "moderate")
)
reps <- if (quick) 3 else 9
message("cv bench: cost ...")
cat("\nCost: CPU time of `s.window = \"cv\"` over that of one fit of the same series (medians of interleaved calls).\n\n")
cat("| period | cycles | n | robust | candidates | chosen | / fit at chosen | / fit at 13 | / fit at 7 |\n")
cat("|--:|--:|--:|---|--:|---|--:|--:|--:|\n")
for (cs in cost_cases) for (rob in c(FALSE, TRUE)) {
  g <- synthetic(cs$period, cs$cycles, evolutions[[cs$evolution]], seed = 7)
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
