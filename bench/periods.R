# Times morvek::stl_frac() against stats::stl() at the rounded period, for
# fractional periods, lengths from 10^4 to 10^6, s.window "periodic" and 13,
# robust and not, and fits the growth of stl_frac's time with the length.
#   Rscript bench/periods.R          full run (a quarter of an hour on 2 cores)
#   Rscript bench/periods.R quick    two periods at 10^3 and 10^4, a smoke run
#   Rscript bench/periods.R periods=9.81,24.6 lengths=1000,10000
#                                    other periods and lengths
# A full run at the usual periods also writes its tables into bench/periods.md.
# Run from the package root with morvek installed. Calls alternate between the
# two functions on the same data; each round times a batch of each, and the
# ratio is the median over rounds of stl_frac's time over stats::stl's.

suppressPackageStartupMessages(library(morvek))

args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
periods <- if (quick) c(7.3, 52.18) else c(7.3, 12.7, 30.4, 52.18, 365.2422)
asked <- sub("^periods=", "", grep("^periods=", args, value = TRUE))
if (length(asked)) periods <- as.numeric(strsplit(asked[1], ",", fixed = TRUE)[[1]])
lengths <- if (quick) c(1e3, 1e4) else c(1e4, 1e5, 1e6)
lengths_asked <- sub("^lengths=", "", grep("^lengths=", args, value = TRUE))
if (length(lengths_asked)) {
  lengths <- as.numeric(strsplit(lengths_asked[1], ",", fixed = TRUE)[[1]])
}
usual <- !quick && !length(asked) && !length(lengths_asked)
windows <- c("periodic", "13")

source(file.path("bench", "shared", "series.R"))

now <- function() proc.time()[["elapsed"]]

# Seconds per call of f, over a batch of reps calls.
batch_time <- function(f, reps) {
  started <- now()
  for (i in seq_len(reps)) f()
  (now() - started) / reps
}

run_case <- function(n, period, s_window, robust) {
  y <- make_series(n, period)
  x <- ts(y, frequency = round(period))
  sw <- if (s_window == "periodic") s_window else as.numeric(s_window)
  calls <- list(
    stl = function() stats::stl(x, s.window = sw, robust = robust),
    frac = function() stl_frac(y, sw, period = period, robust = robust)
  )
  first <- vapply(calls, function(f) batch_time(f, 1), 0)  # also the warm-up
  least <- if (quick) 0.05 else 0.3
  reps <- ceiling(least / pmax(first, 1e-4))
  rounds <- if (quick) 3 else if (n >= 1e6) 3 else 5
  times <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, names(calls)))
  for (r in seq_len(rounds)) {
    order <- if (r %% 2 == 1) c("stl", "frac") else c("frac", "stl")
    for (which in order) times[r, which] <- batch_time(calls[[which]], reps[[which]])
  }
  ratio <- times[, "frac"] / times[, "stl"]
  data.frame(period = period, n = n, s.window = s_window, robust = robust,
             stl = stats::median(times[, "stl"]), frac = stats::median(times[, "frac"]),
             ratio = stats::median(ratio), low = min(ratio), high = max(ratio),
             rounds = rounds)
}

load_line <- function() {
  load <- tryCatch(readLines("/proc/loadavg", warn = FALSE)[1], error = function(e) NA)
  sprintf("load average %s on %d cores", if (is.na(load)) "unknown" else
            paste(strsplit(load, " ")[[1]][1:3], collapse = " "), parallel::detectCores())
}

started_load <- load_line()
grid <- expand.grid(robust = c(FALSE, TRUE), s.window = windows, n = lengths,
                    period = periods, stringsAsFactors = FALSE)
results <- do.call(rbind, lapply(seq_len(nrow(grid)), function(i) {
  g <- grid[i, ]
  message(sprintf("bench/periods.R: period %s, n = %s, s.window %s%s", g$period,
                  format(g$n, big.mark = ",", scientific = FALSE), g$s.window,
                  if (g$robust) ", robust" else ""))
  run_case(g$n, g$period, g$s.window, g$robust)
}))

fmt_time <- function(s) {
  ifelse(s < 1e-3, sprintf("%.0f µs", 1e6 * s),
         ifelse(s < 1, sprintf("%.1f ms", 1000 * s), sprintf("%.2f s", s)))
}
row <- function(...) paste0("| ", paste(..., sep = " | "), " |")
out <- c(
  sprintf("%s, %s; %s at the start, %s at the end.", R.version.string,
          paste("morvek", utils::packageVersion("morvek")), started_load, load_line()),
  "",
  "| period (stl at) | n | s.window | robust | stats::stl | stl_frac | ratio | range |",
  "|---|--:|---|---|--:|--:|--:|---|",
  with(results, row(sprintf("%s (%d)", vapply(period, format, ""), round(period)),
                    format(n, big.mark = ",", scientific = FALSE, trim = TRUE), s.window,
                    ifelse(robust, "yes", "no"), fmt_time(stl), fmt_time(frac),
                    sprintf("%.2f", ratio), sprintf("%.2f-%.2f", low, high))),
  "",
  paste("Times are medians over rounds of batches of calls, the two functions",
        "alternating; ratio is the median over rounds of stl_frac / stats::stl and",
        "range its spread over the rounds."))

# Growth: the slope of log time against log n, by period, window and robust.
slopes <- lapply(split(results, list(results$period, results$s.window, results$robust),
                       drop = TRUE), function(key) {
  slope <- function(t) unname(stats::coef(stats::lm(log(t) ~ log(key$n)))[2])
  row(format(key$period[1]), key$s.window[1], if (key$robust[1]) "yes" else "no",
      sprintf("%.2f", slope(key$frac)), sprintf("%.2f", slope(key$stl)))
})
out <- c(out, "",
         "| period | s.window | robust | exponent, stl_frac | exponent, stats::stl |",
         "|---|---|---|--:|--:|", unlist(slopes, use.names = FALSE), "",
         paste("An exponent of 1 is time in proportion to the length; 2 would be the",
               "square of it."))
writeLines(out)
if (usual) {
  writeLines(c("# Fractional periods against stats::stl at the rounded period", "",
               "Written by `Rscript bench/periods.R` (a full run).", "", out),
             file.path("bench", "periods.md"))
}
