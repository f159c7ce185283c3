# Times stats::stl() and morvek::stl_frac() on the same synthetic series and
# prints a markdown table for the README.
#   Rscript bench/bench.R          full run (about 1-3 minutes on 2 cores)
#   Rscript bench/bench.R quick    small cases only, as a smoke run
# Run from the package root with morvek installed.

suppressPackageStartupMessages({
  library(morvek)
  library(bench)
})

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)

source(file.path("bench", "shared", "series.R"))

case <- function(label, n, period, stl_period = period, s.window = 7,
                 robust = FALSE) {
  list(label = label, n = n, period = period, stl_period = stl_period,
       s.window = s.window, robust = robust)
}

# Short series first: most users decompose monthly, quarterly and daily
# series of a few hundred to a few thousand points, often thousands of them.
short_cases <- function(sizes) {
  out <- list()
  for (robust in c(FALSE, TRUE)) {
    label <- if (robust) "period 12, robust" else "period 12"
    for (n in sizes) out[[length(out) + 1L]] <- case(label, n, 12, robust = robust)
    label <- if (robust) "period 7, robust" else "period 7"
    out[[length(out) + 1L]] <- case(label, 1095, 7, robust = robust)
  }
  out
}

cases <- if (quick) {
  c(short_cases(c(120, 1e3)), list(
    case("period 48, periodic", 1e4, 48, s.window = "periodic"),
    case("daily, 365.25 vs 365", 4 * 365.25, 365.25, 365),
    case("period 7.5 vs 8", 1e4, 7.5, 8),
    case("period 52.18 vs 52, periodic", 5e3, 52.18, 52, s.window = "periodic")
  ))
} else {
  c(short_cases(c(120, 480, 1e3, 1e4)), list(
    case("period 12", 1e5, 12),
    case("period 12", 1e6, 12),
    case("period 12, robust", 1e5, 12, robust = TRUE),
    case("period 48, periodic", 1e5, 48, s.window = "periodic"),
    case("daily, 365.25 vs 365", 36525, 365.25, 365),
    case("daily, 365", 36525, 365),
    case("period 7.5 vs 8", 1e5, 7.5, 8),
    # A fractional "periodic" fit smooths every position over its own
    # subseries; stats::stl can only round the period.
    case("period 52.18 vs 52, periodic", 5e4, 52.18, 52, s.window = "periodic")
  ))
}
# Seconds of interleaved timing per case, and bounds on the repetitions:
# short calls need many to give a stable median.
budget <- if (quick) 1 else 6
min_reps <- 3
max_reps_for <- function(n) if (n <= 2e3) 2000 else if (n <= 2e4) 200 else 25

# Peak R heap (Ncells + Vcells, Mb) reached by one call above the level
# before it; the result is kept until after the reading, so it counts.
peak_mb <- function(f) {
  before <- gc(reset = TRUE)
  res <- f()
  after <- gc()
  max_col <- grep("max used", colnames(after)) + 1L
  sum(after[, max_col]) - sum(before[, max_col])
}

alloc_mb <- function(f) {
  as.numeric(bench::bench_memory(f())$mem_alloc) / 2^20
}

run_case <- function(cs) {
  y <- make_series(cs$n, cs$period)
  x_stl <- ts(y, frequency = cs$stl_period)
  calls <- list(
    stl = function() stats::stl(x_stl, s.window = cs$s.window, robust = cs$robust),
    frac = function() morvek::stl_frac(y, period = cs$period, s.window = cs$s.window,
                                       robust = cs$robust)
  )
  # Memory first: it also serves as the warm-up call of each.
  peak <- vapply(calls, peak_mb, numeric(1))
  alloc <- vapply(calls, alloc_mb, numeric(1))
  times <- list(stl = numeric(), frac = numeric())
  started <- bench::hires_time()
  reps <- 0
  # Alternate which goes first, so that neither always runs after the other's
  # garbage.
  max_reps <- max_reps_for(cs$n)
  while (reps < max_reps &&
         (reps < min_reps || bench::hires_time() - started < budget)) {
    reps <- reps + 1
    for (which in if (reps %% 2 == 1) c("stl", "frac") else c("frac", "stl")) {
      t0 <- bench::hires_time()
      res <- calls[[which]]()
      times[[which]] <- c(times[[which]], bench::hires_time() - t0)
    }
    res <- NULL
  }
  med <- vapply(times, stats::median, numeric(1))
  # Each repetition's two calls run back to back, under the same load: the
  # median of their ratios is steadier than the ratio of the medians on a
  # busy machine.
  ratio <- stats::median(times$frac / times$stl)
  list(case = cs, median = med, ratio = ratio, peak = peak, alloc = alloc, reps = reps)
}

fmt_time <- function(s) {
  if (s < 1e-3) sprintf("%.0f µs", 1e6 * s)
  else if (s < 1) sprintf("%.1f ms", 1000 * s) else sprintf("%.2f s", s)
}
fmt_mb <- function(mb) sprintf("%.1f", mb)
fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

machine_line <- function() {
  cpu <- tryCatch({
    info <- readLines("/proc/cpuinfo", warn = FALSE)
    sub(".*:\\s*", "", grep("^model name", info, value = TRUE)[1])
  }, error = function(e) NA_character_)
  sprintf("Machine: %s, %s cores; %s; morvek %s, bench %s.",
          if (is.na(cpu)) "unknown CPU" else cpu, parallel::detectCores(),
          R.version.string, utils::packageVersion("morvek"),
          utils::packageVersion("bench"))
}

results <- lapply(cases, function(cs) {
  message(sprintf("bench: %s, n = %s ...", cs$label, fmt_n(cs$n)))
  run_case(cs)
})

cat(machine_line(), "\n\n", sep = "")
cat("| case | n | period (stl_frac / stl) | s.window | stats::stl | stl_frac | ratio |",
    " peak Mb (stl / frac) | allocated Mb (stl / frac) | reps |\n", sep = "")
cat("|---|--:|---|---|--:|--:|--:|--:|--:|--:|\n")
for (r in results) {
  cs <- r$case
  cat(sprintf("| %s | %s | %s / %s | %s | %s | %s | %.2f | %s / %s | %s / %s | %d |\n",
              cs$label, fmt_n(cs$n), format(cs$period), format(cs$stl_period),
              cs$s.window, fmt_time(r$median[["stl"]]), fmt_time(r$median[["frac"]]),
              r$ratio,
              fmt_mb(r$peak[["stl"]]), fmt_mb(r$peak[["frac"]]),
              fmt_mb(r$alloc[["stl"]]), fmt_mb(r$alloc[["frac"]]), r$reps))
}
cat("\nTimes are medians of interleaved calls; ratio is the median over repetitions",
    "of stl_frac / stats::stl, each pair timed back to back.",
    "Peak is the largest R heap (Ncells + Vcells) during one call above the level",
    "before it; allocated is all R memory the call allocates (bench_memory).\n")

# Linearity: time per point of the period-12, s.window 7 cases.
plain <- Filter(function(r) r$case$label == "period 12", results)
if (length(plain) > 1L) {
  cat("\n| n | stl_frac per point | stats::stl per point |\n|--:|--:|--:|\n")
  for (r in plain) {
    cat(sprintf("| %s | %.0f ns | %.0f ns |\n", fmt_n(r$case$n),
                1e9 * r$median[["frac"]] / r$case$n,
                1e9 * r$median[["stl"]] / r$case$n))
  }
}

# Precision far from zero: the seasonal of a series and of the same series
# raised by 10^8 should differ only by the rounding of the raised values.
if (!quick) {
  n <- 1e6
  y <- make_series(n, 12) - 5
  err <- function(decompose) {
    max(abs(decompose(y + 1e8)[, "seasonal"] - decompose(y)[, "seasonal"]))
  }
  e_stl <- err(function(v) stats::stl(ts(v, frequency = 12), s.window = 7)$time.series)
  e_frac <- err(function(v) morvek::stl_frac(v, s.window = 7, period = 12)$time.series)
  cat(sprintf(paste0("\nLevel 10^8, n = %s, period 12, s.window 7: largest change of the ",
                     "seasonal, stats::stl %.1e, stl_frac %.1e (10^8 is stored to %.1e).\n"),
              fmt_n(n), e_stl, e_frac, .Machine$double.eps * 2^26))
}
