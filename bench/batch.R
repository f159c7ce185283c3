# Times morvek::decompose_many() on many series, in one R session:
#
# 1. Sequentially, against a plain lapply() of the same stl_frac() or
#    mstl_frac() calls over the same series (decompose_many() also builds the
#    series from a long data frame and the long data frame of the result).
# 2. On plan(multisession, workers = 2), started once and warmed up, against
#    future.apply::future_lapply() of stats::stl() with its default chunking,
#    and against decompose_many() itself under plan(sequential). The speed-up
#    is divided by what two processes at once give on this machine in the
#    same rounds (a fixed job alone, then on both workers at once), so that
#    the figure does not depend on how free the cores are.
#
# Every timing alternates with the ones it is compared with; ratios are
# medians over rounds of the ratio within each round.
#   Rscript bench/batch.R          full run (about 10 minutes on 2 cores)
#   Rscript bench/batch.R quick    smaller batches and fewer rounds, under a minute
#   Rscript bench/batch.R daily rounds=3
#                                  part 1 only, for the named case(s) (monthly,
#                                  daily), with the given number of rounds
# Run from the package root with morvek installed.

suppressPackageStartupMessages({
  library(morvek)
  library(future)
})

args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
only <- intersect(args, c("monthly", "daily"))
rounds_given <- as.integer(sub("^rounds=", "", grep("^rounds=[0-9]+$", args, value = TRUE)))

# Trend, one or two seasonal cycles and noise; series j is the same whatever
# the number of series.
make_series <- function(count, n, periods, seed = 20240611L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  t <- seq_len(n)
  lapply(seq_len(count), function(j) {
    set.seed(seed + j)
    seasonal <- Reduce(`+`, lapply(periods, function(p) {
      stats::runif(1, 0.5, 2) * sin(2 * pi * (t + stats::runif(1, 0, p)) / p)
    }))
    10 + stats::runif(1, -1, 1) * t / n + seasonal + stats::rnorm(n, sd = 0.5)
  })
}

# The series as a long data frame, as users keep them: one row per
# observation, a key, a date and a value.
long_frame <- function(series, dates) {
  data.frame(id = rep(sprintf("s%05d", seq_along(series)), lengths(series)),
             date = rep(dates, length(series)), value = unlist(series))
}

# Processor and elapsed seconds of f(), after a collection; its result is
# dropped once timed.
time_call <- function(f) {
  gc()
  t0 <- proc.time()
  f()
  t <- proc.time() - t0
  c(cpu = t[["user.self"]] + t[["sys.self"]], elapsed = t[["elapsed"]])
}

# Rounds of the named calls, in an order that alternates from round to
# round, after one untimed call of each.
rounds <- function(calls, count) {
  for (f in calls) invisible(f())
  out <- list()
  for (r in seq_len(count)) {
    order <- if (r %% 2 == 1) names(calls) else rev(names(calls))
    for (name in order) out[[name]] <- rbind(out[[name]], time_call(calls[[name]]))
  }
  out
}

ratio <- function(times, a, b, kind = "elapsed") {
  stats::median(times[[a]][, kind] / times[[b]][, kind])
}

fmt_time <- function(s) if (s < 1) sprintf("%.0f ms", 1000 * s) else sprintf("%.2f s", s)
fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
load_average <- function() {
  tryCatch(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "),
           error = function(e) "unknown")
}

monthly <- list(label = "monthly, long data frame", count = if (quick) 1000 else 10000,
                n = 120, periods = 12)
daily <- list(label = "daily, long data frame", count = if (quick) 20 else 1000,
              n = 3652, periods = c(7, 365.25))
reps <- if (quick) 3 else 7
load_before <- load_average()

# ---- 1. Sequential: decompose_many() against lapply() of the same fits.
plan(sequential)
loops <- list()
cases <- list(monthly = monthly, daily = daily)
for (cs in if (length(only)) cases[only] else cases) {
  message(sprintf("bench: %s, %s series of %s, sequential ...", cs$label,
                  fmt_n(cs$count), fmt_n(cs$n)))
  series <- make_series(cs$count, cs$n, cs$periods)
  dates <- if (length(cs$periods) == 1L) {
    seq(as.Date("2010-01-01"), by = "month", length.out = cs$n)
  } else {
    as.Date("2010-01-01") + seq_len(cs$n) - 1
  }
  long <- long_frame(series, dates)
  calls <- if (length(cs$periods) == 1L) {
    list(loop = function() lapply(series, function(y) stl_frac(y, s.window = 7, period = 12)),
         batch = function() decompose_many(long, periods = 12, s.window = 7, key = "id",
                                           index = "date", value = "value"))
  } else {
    list(loop = function() lapply(series, function(y) mstl_frac(y, periods = cs$periods)),
         batch = function() decompose_many(long, periods = cs$periods, key = "id",
                                           index = "date", value = "value"))
  }
  count <- if (length(rounds_given)) rounds_given[[1L]] else if (quick) reps else 5
  loops[[cs$label]] <- list(case = cs, times = rounds(calls, count))
  rm(series, long)
}

print_sequential <- function() {
  cat("Sequential: decompose_many() of a long data frame against lapply() of the same fits\n\n")
  cat("| case | series x points | periods | lapply | decompose_many | ratio | processor-time ratio | rounds |\n")
  cat("|---|--:|---|--:|--:|--:|--:|--:|\n")
  for (s in loops) {
    cs <- s$case
    cat(sprintf("| %s | %s x %s | %s | %s | %s | %.3f | %.3f | %d |\n", cs$label, fmt_n(cs$count),
                fmt_n(cs$n), paste(cs$periods, collapse = ", "),
                fmt_time(stats::median(s$times$loop[, "elapsed"])),
                fmt_time(stats::median(s$times$batch[, "elapsed"])),
                ratio(s$times, "batch", "loop"), ratio(s$times, "batch", "loop", "cpu"),
                nrow(s$times$loop)))
  }
  cat("\nRatios are medians over rounds of decompose_many / lapply (target: at most 1.05).\n\n")
}
if (length(only)) {
  cat(sprintf("Load average (1, 5, 15 min) before: %s; after: %s.\n\n", load_before, load_average()))
  print_sequential()
  quit(save = "no")
}

# ---- 2. Two workers, started once: decompose_many() against future_lapply().
# Every timing of this part keeps the plan: the sequential reference is
# decompose_many() run by one worker alone (where the plan is sequential),
# and the capacity check runs its fixed job on one worker alone, then on
# both at once, each worker timing itself.
message("bench: monthly series on plan(multisession, workers = 2) ...")
series <- lapply(make_series(monthly$count, monthly$n, 12), stats::ts, frequency = 12)
# The fixed job: stats::stl() on one series, over and over.
burn <- function(count) {
  y <- stats::ts(sin(2 * pi * (1:120) / 12) + cos(1:120), frequency = 12)
  t0 <- proc.time()[["elapsed"]]
  for (i in seq_len(count)) stats::stl(y, s.window = 7)
  proc.time()[["elapsed"]] - t0
}
burns <- if (quick) 1500L else 5000L
on_worker <- function(expr, globals) {
  future(expr, substitute = FALSE, globals = globals, packages = "morvek", seed = FALSE)
}
# Two processes at once against one alone: 2 on two free cores, less when
# the cores are shared.
capacity <- function() {
  job <- quote(burn(burns))
  globals <- list(burn = burn, burns = burns)
  alone <- value(on_worker(job, globals))
  both <- lapply(1:2, function(i) on_worker(job, globals))
  2 * alone / max(vapply(both, value, 0))
}
sequential_on_worker <- function() {
  value(on_worker(quote({
    t0 <- proc.time()[["elapsed"]]
    parts <- morvek::decompose_many(series, s.window = 7)
    proc.time()[["elapsed"]] - t0
  }), list(series = series)))
}
plan(multisession, workers = 2)
where <- value(future(normalizePath(find.package("morvek"))))
if (!identical(where, normalizePath(find.package("morvek")))) {
  stop("the workers load morvek from ", where, ", not from ", find.package("morvek"))
}
on_workers <- list(
  batch = function() decompose_many(series, s.window = 7),
  future_lapply = function() future.apply::future_lapply(series, stats::stl, s.window = 7)
)
for (f in on_workers) invisible(f())
invisible(capacity())
invisible(sequential_on_worker())
two <- list()
for (r in seq_len(reps)) {
  order <- if (r %% 2 == 1) names(on_workers) else rev(names(on_workers))
  row <- c(capacity = capacity(), sequential = sequential_on_worker())
  for (name in order) row[[name]] <- time_call(on_workers[[name]])[["elapsed"]]
  two[[r]] <- row
}
two <- do.call(rbind, two)
plan(sequential)
load_after <- load_average()

cat(sprintf("Machine: %s cores; %s; morvek %s, future %s, future.apply %s.\n",
            parallel::detectCores(), R.version.string, utils::packageVersion("morvek"),
            utils::packageVersion("future"), utils::packageVersion("future.apply")))
cat(sprintf("Load average (1, 5, 15 min) before: %s; after: %s.\n\n", load_before, load_after))

print_sequential()

speed_up <- two[, "sequential"] / two[, "batch"]
cat(sprintf("Two workers: %s monthly series of 120 points (a list of ts), plan(multisession, workers = 2)\n\n",
            fmt_n(monthly$count)))
cat("| round | decompose_many, one worker alone | decompose_many, 2 workers | future_lapply(stats::stl), 2 workers | ratio to future_lapply | speed-up | two-process capacity | speed-up / capacity |\n")
cat("|--:|--:|--:|--:|--:|--:|--:|--:|\n")
for (r in seq_len(nrow(two))) {
  p <- two[r, ]
  cat(sprintf("| %d | %s | %s | %s | %.2f | %.2f | %.2f | %.2f |\n", r, fmt_time(p[["sequential"]]),
              fmt_time(p[["batch"]]), fmt_time(p[["future_lapply"]]),
              p[["batch"]] / p[["future_lapply"]], speed_up[[r]], p[["capacity"]],
              speed_up[[r]] / p[["capacity"]]))
}
cat(sprintf(paste("\nMedians over %d rounds: ratio to future_lapply %.2f (target: at most 1.0);",
                  "speed-up %.2f; capacity %.2f; speed-up / capacity %.2f (target: at least 0.85).\n"),
            nrow(two), stats::median(two[, "batch"] / two[, "future_lapply"]),
            stats::median(speed_up), stats::median(two[, "capacity"]),
            stats::median(speed_up / two[, "capacity"])))
