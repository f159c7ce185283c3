# Times morvek::decompose_many() on many series: sequentially against a plain
# lapply() over the peer (stats::stl, or forecast::mstl for several periods),
# and on two local workers (plan(multisession, workers = 2) set up for each
# call, and two workers kept across calls) against sequentially. Prints a
# markdown table for the README, and then, for the monthly case, the rounds
# of a sequential call and one on two kept workers with how fast each worker
# fitted in it.
#   Rscript bench/batch.R          full run (about 10 minutes on 2 cores)
#   Rscript bench/batch.R quick    a tenth of the series, as a smoke run
# Run from the package root with morvek installed. The speed-up needs two
# idle cores: the load average before and after, and what two processes at
# once gave (their capacity), are printed with the table.

suppressPackageStartupMessages({
  library(morvek)
  library(future)
})

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
scale <- if (quick) 0.1 else 1

# Trend, one or two seasonal cycles and noise; series j is the same whatever
# the number of series.
make_series <- function(count, n, periods, frequency, seed = 20240611L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  t <- seq_len(n)
  lapply(seq_len(count), function(j) {
    set.seed(seed + j)
    seasonal <- Reduce(`+`, lapply(periods, function(p) {
      stats::runif(1, 0.5, 2) * sin(2 * pi * (t + stats::runif(1, 0, p)) / p)
    }))
    y <- 10 + stats::runif(1, -1, 1) * t / n + seasonal + stats::rnorm(n, sd = 0.5)
    stats::ts(y, frequency = frequency)
  })
}

case <- function(label, count, n, periods, s.window, peer, peer_label) {
  list(label = label, count = round(count * scale), n = n, periods = periods,
       s.window = s.window, peer = peer, peer_label = peer_label)
}

cases <- list(
  case("monthly", 10000, 120, 12, 7,
       peer = function(series) lapply(series, stats::stl, s.window = 7),
       peer_label = "lapply(stats::stl)"),
  case("daily, weekly and yearly cycles", 1000, 3652, c(7, 365.25), NULL,
       peer = function(series) {
         lapply(series, function(y) {
           forecast::mstl(forecast::msts(y, seasonal.periods = c(7, 365.25)))
         })
       },
       peer_label = "lapply(forecast::mstl)")
)

reps <- if (quick) 2 else 3

# Seconds that f(series) takes, after a collection; its result is dropped
# once timed.
time_call <- function(f, series) {
  gc()
  t0 <- bench::hires_time()
  f(series)
  as.numeric(bench::hires_time() - t0)
}

# Medians of alternating calls, each on all the series, after a warm-up call
# of each on a few of them.
interleaved <- function(calls, series) {
  for (f in calls) invisible(f(series[1:20]))
  times <- lapply(calls, function(f) numeric())
  for (r in seq_len(reps)) {
    order <- if (r %% 2 == 1) names(calls) else rev(names(calls))
    for (which in order) {
      times[[which]] <- c(times[[which]], time_call(calls[[which]], series))
    }
  }
  vapply(times, stats::median, numeric(1))
}

run_batch <- function(cs) {
  settings <- if (!is.null(cs$s.window)) list(s.window = cs$s.window)
  function(series, ...) {
    do.call(decompose_many, c(list(series, periods = cs$periods), settings, list(...)))
  }
}

# Both workers load morvek (untimed), and it must be the build this session
# runs: multisession workers get this session's library paths.
check_workers <- function() {
  here <- normalizePath(find.package("morvek"))
  there <- future.apply::future_lapply(1:2, function(i) {
    normalizePath(find.package("morvek"))
  }, future.chunk.size = 1, future.packages = "morvek")
  if (!all(unlist(there) == here)) {
    stop("the workers load morvek from ", paste(unique(unlist(there)), collapse = ", "),
         ", not from ", here)
  }
}

# Sequential and two-worker timings alternate as well, with two kinds of
# workers: "fresh", plan(multisession, workers = 2) set up anew for each
# repetition, as a session that sets its plan and makes one call (the workers
# load morvek untimed, but start each call with an empty heap); and "kept",
# two local workers started once and warmed up by one untimed call, as a
# session that keeps its plan for many calls. multisession's workers are such
# a cluster, but switching the plan to sequential shuts them down, so the kept
# ones are made directly.
# What two processes at once give on this machine right now: twice the time
# of a fixed job in this session over the longer of the same job on both kept
# workers at once. Two real cores give 2; a shared machine often less. The
# speed-up of any two-worker call is bounded by it.
burn <- function(count) {
  y <- stats::ts(sin(2 * pi * (1:120) / 12) + cos(1:120), frequency = 12)
  t0 <- proc.time()[["elapsed"]]
  for (i in seq_len(count)) stats::stl(y, s.window = 7)
  proc.time()[["elapsed"]] - t0
}
capacity <- function(cluster, count = 1500L) {
  alone <- burn(count)
  both <- unlist(parallel::clusterCall(cluster, burn, count))
  2 * alone / max(both)
}

speed_up <- function(batch, series) {
  kept <- parallelly::makeClusterPSOCK(2L, rscript_libs = .libPaths())
  on.exit(parallel::stopCluster(kept))
  plan(cluster, workers = kept)
  check_workers()
  invisible(batch(series))
  times <- list(sequential = numeric(), fresh = numeric(), kept = numeric())
  room <- numeric()
  for (r in seq_len(reps)) {
    room <- c(room, capacity(kept))
    order <- if (r %% 2 == 1) names(times) else rev(names(times))
    for (which in order) {
      if (which == "sequential") {
        plan(sequential)
      } else if (which == "fresh") {
        plan(multisession, workers = 2)
        check_workers()
        invisible(batch(series[1:4], chunk_size = 2))
      } else {
        plan(cluster, workers = kept)
      }
      times[[which]] <- c(times[[which]], time_call(batch, series))
    }
  }
  plan(sequential)
  c(vapply(times, stats::median, numeric(1)), capacity = stats::median(room))
}

# Round by round on the first case: a sequential call, then one on two kept
# workers, each of which records the time its fits take (inside
# fit_chunk()). A shared machine shows in the workers' rates: lower in some
# rounds than in others, or one worker lower than the other, and the
# speed-up of the round follows them.
worker_rounds <- function(batch, series, count) {
  kept <- parallelly::makeClusterPSOCK(2L, rscript_libs = .libPaths())
  on.exit({
    plan(sequential)
    parallel::stopCluster(kept)
  })
  invisible(parallel::clusterCall(kept, function() {
    library(morvek)
    # Options, since every future removes the globals of the one before.
    suppressMessages(trace(
      "fit_chunk", where = asNamespace("morvek"), print = FALSE,
      tracer = quote(options(bench.fit_start = as.numeric(Sys.time()))),
      exit = quote(options(bench.fits = rbind(getOption("bench.fits"), c(
        length(series), as.numeric(Sys.time()) - getOption("bench.fit_start")))))
    ))
    NULL
  }))
  plan(cluster, workers = kept)
  check_workers()
  invisible(batch(series))
  out <- vector("list", count)
  for (r in seq_len(count)) {
    plan(sequential)
    alone <- time_call(batch, series)
    plan(cluster, workers = kept)
    invisible(parallel::clusterCall(kept, function() options(bench.fits = NULL)))
    both <- time_call(batch, series)
    rates <- unlist(parallel::clusterCall(kept, function() {
      fits <- getOption("bench.fits")
      sum(fits[, 1]) / sum(fits[, 2])
    }))
    out[[r]] <- c(sequential = alone, kept = both, faster = max(rates), slower = min(rates))
  }
  do.call(rbind, out)
}

load_average <- function() {
  tryCatch(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "),
           error = function(e) "unknown")
}

fmt_time <- function(s) if (s < 1) sprintf("%.0f ms", 1000 * s) else sprintf("%.2f s", s)
fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

load_before <- load_average()
plan(sequential)
rows <- list()
by_round <- NULL
for (cs in cases) {
  message(sprintf("bench: %s, %s series of %s ...", cs$label, fmt_n(cs$count), fmt_n(cs$n)))
  series <- make_series(cs$count, cs$n, cs$periods, frequency = cs$periods[[1]])
  batch <- run_batch(cs)
  vs_peer <- interleaved(list(peer = cs$peer, batch = batch), series)
  parallel <- speed_up(batch, series)
  rows[[length(rows) + 1L]] <- list(case = cs, peer = vs_peer, parallel = parallel)
  if (is.null(by_round)) by_round <- worker_rounds(batch, series, if (quick) 4L else 12L)
}
load_after <- load_average()

cat(sprintf("Machine: %s cores; %s; morvek %s, future %s, future.apply %s.\n",
            parallel::detectCores(), R.version.string, utils::packageVersion("morvek"),
            utils::packageVersion("future"), utils::packageVersion("future.apply")))
cat(sprintf("Load average (1, 5, 15 min) before: %s; after: %s.\n\n", load_before, load_after))
cat("| case | series x points | periods | peer | peer | decompose_many, sequential | ratio |",
    " sequential, beside workers | 2 fresh workers | speed-up | 2 kept workers | speed-up |",
    " two-process capacity | reps |\n", sep = "")
cat("|---|--:|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n")
for (r in rows) {
  cs <- r$case
  p <- r$parallel
  cat(sprintf("| %s | %s x %s | %s | %s | %s | %s | %.2f | %s | %s | %.2f | %s | %.2f | %.2f | %d |\n",
              cs$label, fmt_n(cs$count), fmt_n(cs$n), paste(cs$periods, collapse = ", "),
              cs$peer_label, fmt_time(r$peer[["peer"]]), fmt_time(r$peer[["batch"]]),
              r$peer[["batch"]] / r$peer[["peer"]], fmt_time(p[["sequential"]]),
              fmt_time(p[["fresh"]]), p[["sequential"]] / p[["fresh"]],
              fmt_time(p[["kept"]]), p[["sequential"]] / p[["kept"]], p[["capacity"]], reps))
}
cat("\nTimes are medians of alternating calls in one session; ratio is decompose_many",
    "(sequential) / peer, speed-up is sequential / two workers, both from the calls",
    "that alternate with those on workers: fresh ones set up by",
    "plan(multisession, workers = 2) for each call, or kept ones warmed by an earlier call.",
    "Two-process capacity is how much faster two processes at once do a fixed job than",
    "this session alone (2 on two free cores), the bound of any speed-up; median over reps.",
    "decompose_many also builds the long data frame of components; the peer returns a",
    "list of fits.\n")

speed <- by_round[, "sequential"] / by_round[, "kept"]
full <- by_round[, "slower"] >= 0.93 * max(by_round[, "faster"])
cat(sprintf("\n%s, round by round: a sequential call, then one on two kept workers.\n\n",
            cases[[1]]$label))
cat("| round | sequential | 2 kept workers | speed-up | faster worker, series/s | slower worker, series/s |\n")
cat("|--:|--:|--:|--:|--:|--:|\n")
for (r in seq_len(nrow(by_round))) {
  cat(sprintf("| %d | %s | %s | %.2f | %s | %s |\n", r, fmt_time(by_round[r, "sequential"]),
              fmt_time(by_round[r, "kept"]), speed[[r]], fmt_n(round(by_round[r, "faster"])),
              fmt_n(round(by_round[r, "slower"]))))
}
cat(sprintf("\nSpeed-up over %d rounds: median %.2f, range %.2f to %.2f.", nrow(by_round),
            stats::median(speed), min(speed), max(speed)))
cat(sprintf(paste(" Rounds in which both workers fitted at 93%% or more of the best rate of",
                  "any round, as on two free cores: %d%s.\n"),
            sum(full), if (any(full)) sprintf(", median speed-up %.2f", stats::median(speed[full])) else ""))
