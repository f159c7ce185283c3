# Times forecast::mstl() and morvek::mstl_frac() on the same multi-seasonal
# series, interleaved in one R process, and prints a markdown table for the
# README.
#   Rscript bench/mstl.R          full run (about a minute on 2 cores)
#   Rscript bench/mstl.R quick    small cases only, as a smoke run
# Run from the package root with morvek and forecast installed.

suppressPackageStartupMessages({
  library(morvek)
  library(bench)
})
if (!requireNamespace("forecast", quietly = TRUE)) {
  message("bench/mstl.R: the forecast package is not installed; nothing to compare")
  quit(status = 0)
}

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)

# Trend, one sine per period and noise, the same for a given n and periods.
make_series <- function(n, periods, seed = 20240611L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  t <- seq_len(n)
  seasonal <- Reduce(`+`, lapply(seq_along(periods), function(i) {
    (1 + i) * sin(2 * pi * t / periods[i] + i)
  }))
  20 + 2e-4 * t + seasonal + rnorm(n, sd = 0.5)
}

case <- function(label, n, periods, mstl_periods = periods) {
  list(label = label, n = n, periods = periods, mstl_periods = mstl_periods)
}

cases <- if (quick) {
  list(
    case("hourly-like", 1e4, c(24, 168)),
    case("daily, 3 years", 3 * 365, c(7, 365.25), c(7, 365))
  )
} else {
  list(
    case("hourly-like", 1e5, c(24, 168)),
    case("daily, 20 years", 7305, c(7, 365.25), c(7, 365)),
    # Beyond the required cases: the same daily series at whole periods on
    # both sides, and three hourly periods.
    case("daily, 20 years", 7305, c(7, 365)),
    case("hourly-like, 3 periods", 1e5, c(24, 168, 8766), c(24, 168, 8766))
  )
}
budget <- if (quick) 1 else 10
min_reps <- 3
max_reps <- if (quick) 10 else 21

alloc_mb <- function(f) as.numeric(bench::bench_memory(f())$mem_alloc) / 2^20

run_case <- function(cs) {
  y <- make_series(cs$n, cs$periods)
  x_mstl <- forecast::msts(y, seasonal.periods = cs$mstl_periods)
  calls <- list(
    mstl = function() forecast::mstl(x_mstl),
    frac = function() morvek::mstl_frac(y, periods = cs$periods)
  )
  # Memory first: it also serves as the warm-up call of each.
  alloc <- vapply(calls, alloc_mb, numeric(1))
  times <- list(mstl = numeric(), frac = numeric())
  started <- bench::hires_time()
  reps <- 0
  # Alternate which goes first, so that neither always runs after the
  # other's garbage.
  while (reps < max_reps &&
         (reps < min_reps || bench::hires_time() - started < budget)) {
    reps <- reps + 1
    for (which in if (reps %% 2 == 1) c("mstl", "frac") else c("frac", "mstl")) {
      t0 <- bench::hires_time()
      res <- calls[[which]]()
      times[[which]] <- c(times[[which]], bench::hires_time() - t0)
    }
    res <- NULL
  }
  med <- vapply(times, stats::median, numeric(1))
  list(case = cs, median = med, alloc = alloc, reps = reps)
}

fmt_time <- function(s) {
  if (s < 1) sprintf("%.1f ms", 1000 * s) else sprintf("%.2f s", s)
}
fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
fmt_periods <- function(p) paste(vapply(p, format, ""), collapse = ", ")

machine_line <- function() {
  cpu <- tryCatch({
    info <- readLines("/proc/cpuinfo", warn = FALSE)
    sub(".*:\\s*", "", grep("^model name", info, value = TRUE)[1])
  }, error = function(e) NA_character_)
  sprintf("Machine: %s, %s cores; %s; morvek %s, forecast %s.",
          if (is.na(cpu)) "unknown CPU" else cpu, parallel::detectCores(),
          R.version.string, utils::packageVersion("morvek"),
          utils::packageVersion("forecast"))
}

results <- lapply(cases, function(cs) {
  message(sprintf("bench: mstl %s, n = %s ...", cs$label, fmt_n(cs$n)))
  run_case(cs)
})

cat(machine_line(), "\n\n", sep = "")
cat("| case | n | periods mstl_frac | periods forecast::mstl | forecast::mstl |",
    " mstl_frac | ratio | allocated Mb (mstl / frac) | reps |\n", sep = "")
cat("|---|--:|---|---|--:|--:|--:|--:|--:|\n")
for (r in results) {
  cs <- r$case
  cat(sprintf("| %s | %s | %s | %s | %s | %s | %.2f | %.1f / %.1f | %d |\n",
              cs$label, fmt_n(cs$n), fmt_periods(cs$periods),
              fmt_periods(cs$mstl_periods), fmt_time(r$median[["mstl"]]),
              fmt_time(r$median[["frac"]]), r$median[["frac"]] / r$median[["mstl"]],
              r$alloc[["mstl"]], r$alloc[["frac"]], r$reps))
}
cat("\nDefault arguments on both sides (s.window 11, 15, 19; iterate 2).",
    "Times are medians of interleaved calls; ratio is mstl_frac / forecast::mstl;",
    "allocated is all R memory one call allocates (bench_memory).\n")
