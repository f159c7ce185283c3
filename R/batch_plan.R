# Fitting the chunks of a batch where the user's future::plan() puts them:
# each chunk is one future, started when a worker is free for it. A chunk
# whose worker dies fails alone; an interrupt or an error ends the call, and
# the chunks still running are asked to stop and are collected by the next
# call, so that the workers are free for it.

# Whether the series are fitted in the calling R session: without future,
# or under a sequential plan.
fits_in_session <- function() {
  !requireNamespace("future", quietly = TRUE) || inherits(future::plan(), "sequential")
}

# Runs of consecutive series: of `chunk_size` series, or else `parts` runs of
# similar total length (a fit costs about as much as a hundred more
# observations). Runs keep the results in the order of the series.
batch_chunks <- function(sizes, chunk_size, parts) {
  n <- length(sizes)
  if (!n) return(list())
  chunk <- if (!is.null(chunk_size)) {
    ceiling(seq_len(n) / chunk_size)
  } else {
    costs <- as.double(sizes) + 100
    floor((cumsum(costs) - costs / 2) / sum(costs) * parts) + 1
  }
  unname(split(seq_len(n), chunk))
}

# The number of chunks a batch of `n` series is cut into by default: one per
# worker, as future.apply does, since every chunk costs a round of messages
# with its worker; a plan without a limit on workers (some scheduler back
# ends) gets chunks of about a hundred series.
default_parts <- function(n) {
  workers <- future::nbrOfWorkers()
  if (is.finite(workers)) workers else ceiling(n / 100)
}

# Fits the chunks of `series` (runs of positions in it) as futures and
# returns what fit_chunk() would give for all the series at once, with
# `prepared`: what prepare() returns, called while the first chunks are
# fitted. A chunk that no worker could take is fitted in the calling session.
fit_on_plan <- function(series, chunks, shared, progress, prepare) {
  shared$stop_file <- tempfile("decompose_many-")
  futures <- results <- vector("list", length(chunks))
  running <- integer(0)
  completed <- FALSE
  on.exit(if (!completed) leave_running(futures[running], shared$stop_file))
  settle_workers()
  workers <- future::nbrOfWorkers()
  expected <- lengths(series)
  first <- cumsum(as.double(expected)) - expected
  # The session's own share, done while the workers fit: the result's
  # columns at full length, into which each chunk's columns are copied as it
  # comes back (a failed series leaves rows to drop at the end), and the
  # rows that need no fit.
  columns <- prepared <- NULL
  share <- function() {
    if (!is.null(columns)) return()
    columns <<- lapply(seq_len(length(shared$periods) + 3L), function(j) double(sum(expected)))
    prepared <<- list(prepare())
  }
  refused <- character(0)
  following <- 1L
  while (following <= length(chunks) || length(running)) {
    # A chunk starts when a worker is free for it. When none is and none of
    # this call's chunks runs, other futures hold every worker: the chunk is
    # fitted here rather than wait on futures this call does not know.
    free <- if (following <= length(chunks) && length(running) < workers) free_workers()
    if (!is.null(free) && (is.na(free) || free > 0L || !length(running))) {
      k <- following
      following <- following + 1L
      job <- list(series = pack_series(series[chunks[[k]]]), shared = shared,
                  progress = progress, token = chunk_token(shared, k))
      started <- if (is.na(free) || free > 0L) start_chunk(job, k) else
        simpleError("no worker of the plan was free")
      if (!inherits(started, "error")) {
        futures[[k]] <- started
        running <- c(running, k)
        next
      }
      refused <- c(refused, conditionMessage(started))
      result <- fit_chunk(series[chunks[[k]]], shared, progress)
    } else {
      share()
      k <- first_resolved(futures, running)
      result <- chunk_value(futures[[k]], chunk_token(shared, k), length(chunks[[k]]), shared)
      futures[k] <- list(NULL)
      running <- running[running != k]
    }
    share()
    at <- chunk_rows(result$sizes, expected[chunks[[k]]], first[[chunks[[k]][[1L]]]])
    for (j in seq_along(columns)) columns[[j]][at] <- result$columns[[j]]
    result$columns <- NULL
    results[[k]] <- result
  }
  if (length(refused)) {
    warning(sprintf(paste("the workers of the plan could not take %d of %d chunks,",
                          "which were fitted in this session instead: %s"),
                    length(refused), length(chunks), refused[[1L]]), call. = FALSE)
  }
  completed <- TRUE
  sizes <- unlist(lapply(results, `[[`, "sizes"))
  if (!identical(sizes, expected)) columns <- lapply(columns, `[`, rep.int(sizes == expected, expected))
  offsets <- cumsum(c(0L, lengths(chunks)))
  join_said <- function(kind) {
    said <- lapply(results, `[[`, kind)
    list(at = unlist(Map(function(s, offset) s$at + offset, said, offsets[seq_along(said)])),
         text = do.call(c, lapply(said, `[[`, "text")))
  }
  list(columns = columns, sizes = sizes, errors = unlist(lapply(results, `[[`, "errors")),
       warnings = join_said("warnings"), messages = join_said("messages"),
       windows = join_said("windows"),
       fits = do.call(c, lapply(results, `[[`, "fits")), prepared = prepared[[1L]])
}

# The rows, among all of a batch's, of the series of a chunk that returned
# `sizes` rows each, of `expected` (a failed series returns none), the first
# series starting after row `first`.
chunk_rows <- function(sizes, expected, first) {
  if (identical(sizes, expected)) return(first + seq_len(sum(expected)))
  first + which(rep.int(sizes == expected, expected))
}

# Free workers of the plan, or NA for a back end that does not say.
free_workers <- function() {
  tryCatch(future::nbrOfFreeWorkers(), error = unless_limit(NA_integer_))
}

# A handler for an error the call can go on without, standing in `value`
# for what failed; a time limit reached meanwhile still ends the call (R
# lifts the limit once it has fired, so a limit caught here would be lost).
unless_limit <- function(value) {
  function(e) {
    worker_error(e)
    value
  }
}

# A call that ends early (an interrupt, a time limit, an error) leaves its
# running chunks behind: they are told to stop through their stop file, and
# the next call collects them before it starts its own, so that their
# workers are free for it. An interrupt can also cut a message to or from a
# worker half way, after which the worker answers out of step; the next call
# then asks every free worker for a known answer, and a worker that does not
# give it is left aside (its question stays pending), with a warning.
leftovers <- new.env(parent = emptyenv())

leave_running <- function(futures, stop_file) {
  file.create(stop_file, showWarnings = FALSE)
  leftovers$futures <- c(leftovers$futures, futures)
  leftovers$files <- c(leftovers$files, stop_file)
  leftovers$check <- TRUE
}

settle_workers <- function() {
  if (!isTRUE(leftovers$check)) return(invisible())
  while (length(leftovers$futures)) {
    done <- vapply(leftovers$futures, function(f) {
      tryCatch(future::resolved(f), error = unless_limit(TRUE))
    }, NA)
    for (f in leftovers$futures[done]) {
      tryCatch(future::value(f, stdout = FALSE, signal = FALSE), error = unless_limit(NULL))
    }
    leftovers$futures <- leftovers$futures[!done]
    if (length(leftovers$futures)) Sys.sleep(0.005)
  }
  unlink(leftovers$files)
  leftovers$files <- NULL
  free <- free_workers()
  if (is.na(free) || !is.finite(free)) free <- 0L
  answers <- sprintf("decompose_many-check-%d", seq_len(free))
  questions <- lapply(answers, function(answer) {
    tryCatch(future::future(quote(answer), substitute = FALSE, globals = list(answer = answer),
                            label = answer), error = unless_limit(NULL))
  })
  given <- vapply(questions, function(f) {
    if (is.null(f)) return(NA_character_)
    value <- tryCatch(future::value(f, stdout = FALSE, signal = FALSE), error = unless_limit(NULL))
    if (is.character(value) && length(value) == 1L) value else NA_character_
  }, "")
  out_of_step <- sum(given != answers | is.na(given))
  if (out_of_step) {
    warning(sprintf(paste("%d worker(s) of the plan answered out of step after a call was",
                          "interrupted, and are left aside; set the plan again to restart",
                          "them"), out_of_step), call. = FALSE)
  }
  leftovers$check <- NULL
}
