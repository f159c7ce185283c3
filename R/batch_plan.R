# Fitting the chunks of a batch where the user's future::plan() puts them:
# each chunk is one future, started when a worker is free for it. A chunk
# whose worker dies fails alone; an interrupt or an error ends the call, and
# the chunks still running are asked to stop and are collected by the next
# call, so that the workers are free for it.

# Whether the series are fitted in this session: without future, or under a
# sequential plan.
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

# The number of chunks a batch of `n` series is cut into by default: two per
# worker, so that a worker that is done first takes a share of the rest; a
# plan without a limit on workers (some scheduler back ends) gets chunks of
# about a hundred series.
default_parts <- function(n) {
  workers <- future::nbrOfWorkers()
  if (is.finite(workers)) 2 * workers else ceiling(n / 100)
}

# Fits the chunks of `series` (runs of positions in it) as futures and
# returns their results joined, as fit_chunk() would give for all the series
# at once. A chunk that no worker could take is fitted in this session.
fit_on_plan <- function(series, chunks, spec, progress) {
  spec$stop_file <- tempfile("decompose_many-")
  results <- futures <- vector("list", length(chunks))
  running <- integer(0)
  completed <- FALSE
  on.exit(if (!completed) leave_running(futures[running], spec$stop_file))
  settle_workers()
  workers <- future::nbrOfWorkers()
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
      job <- list(series = series[chunks[[k]]], spec = spec, progress = progress,
                  token = chunk_token(spec, k))
      started <- if (is.na(free) || free > 0L) start_chunk(job, k) else
        simpleError("no worker of the plan was free")
      if (inherits(started, "error")) {
        refused <- c(refused, conditionMessage(started))
        results[[k]] <- fit_chunk(job$series, spec, progress)
      } else {
        futures[[k]] <- started
        running <- c(running, k)
      }
    } else {
      k <- first_resolved(futures, running)
      results[[k]] <- chunk_value(futures[[k]], chunk_token(spec, k), length(chunks[[k]]),
                                  spec)
      futures[k] <- list(NULL)
      running <- running[running != k]
    }
  }
  if (length(refused)) {
    warning(sprintf(paste("the workers of the plan could not take %d of %d chunks,",
                          "which were fitted in this session instead: %s"),
                    length(refused), length(chunks), refused[[1L]]), call. = FALSE)
  }
  completed <- TRUE
  join_chunks(results, length(spec$periods) + 3L, spec$keep_fits)
}

# Free workers of the plan, or NA for a back end that does not say.
free_workers <- function() {
  tryCatch(future::nbrOfFreeWorkers(), error = function(e) NA_integer_)
}

# What chunk k of this call returns with its results, so that nothing else
# that a worker sends can pass for them.
chunk_token <- function(spec, k) paste(basename(spec$stop_file), k)

# Starts one chunk as a future, or returns the FutureError of a plan whose
# worker could not take it.
start_chunk <- function(job, k) {
  tryCatch(future::future(quote(asNamespace("morvek")$fit_chunk(job$series, job$spec,
                                                                 job$progress, job$token)),
                          substitute = FALSE, globals = list(job = job), packages = "morvek",
                          label = sprintf("decompose_many-%d", k)),
           FutureError = worker_error)
}

# A FutureError, as what a worker's loss costs: future turns any error met
# while it talks to a worker into one, a time limit of this session
# included, which must end the call instead.
worker_error <- function(e) {
  limit <- Filter(function(m) grepl(m, conditionMessage(e), fixed = TRUE), time_limit_messages())
  if (length(limit)) stop(limit[[1L]], call. = FALSE)
  e
}

# The first of the running futures that is done, waiting until one is. A
# future whose worker is lost counts as done: its value is the error.
first_resolved <- function(futures, running) {
  repeat {
    for (k in running) {
      done <- tryCatch(future::resolved(futures[[k]]), FutureError = worker_error)
      if (!isFALSE(done)) return(k)
    }
    Sys.sleep(0.005)
  }
}

# The result of a chunk's future. A lost worker, or one that sends back
# anything but this chunk's results, fails the chunk's `size` series with
# its error; an error of the chunk itself (a time limit) ends the call.
chunk_value <- function(future, token, size, spec) {
  value <- tryCatch(future::value(future), FutureError = worker_error)
  if (is.list(value) && identical(value[["token"]], token)) return(value)
  message <- if (inherits(value, "FutureError")) conditionMessage(value) else
    "the worker sent back something other than the results of this chunk"
  list(columns = rep(list(numeric(0)), length(spec$periods) + 3L), sizes = integer(size),
       errors = rep(message, size), warnings = sparse(list()), messages = sparse(list()),
       fits = if (spec$keep_fits) vector("list", size))
}

# The results of two or more chunks in order, as one.
join_chunks <- function(results, count, keep_fits) {
  if (length(results) == 1L) return(results[[1L]])
  offsets <- cumsum(c(0L, lengths(lapply(results, `[[`, "sizes"))))
  join_said <- function(kind) {
    said <- lapply(results, `[[`, kind)
    list(at = unlist(Map(function(s, offset) s$at + offset, said, offsets[seq_along(said)])),
         text = do.call(c, lapply(said, `[[`, "text")))
  }
  list(columns = lapply(seq_len(count), function(j) {
         column <- unlist(lapply(results, function(r) r$columns[[j]]), use.names = FALSE)
         if (is.null(column)) numeric(0) else column
       }),
       sizes = unlist(lapply(results, `[[`, "sizes")),
       errors = unlist(lapply(results, `[[`, "errors")),
       warnings = join_said("warnings"), messages = join_said("messages"),
       fits = if (keep_fits) do.call(c, lapply(results, `[[`, "fits")))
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
      tryCatch(future::resolved(f), error = function(e) TRUE)
    }, NA)
    for (f in leftovers$futures[done]) {
      tryCatch(future::value(f, stdout = FALSE, signal = FALSE), error = function(e) NULL)
    }
    leftovers$futures <- leftovers$futures[!done]
    if (length(leftovers$futures)) Sys.sleep(0.005)
  }
  unlink(leftovers$files)
  leftovers$files <- NULL
  free <- free_workers()
  answers <- sprintf("decompose_many-check-%d", seq_len(if (is.na(free)) 0L else free))
  questions <- lapply(answers, function(answer) {
    tryCatch(future::future(quote(answer), substitute = FALSE, globals = list(answer = answer),
                            label = answer), error = function(e) NULL)
  })
  given <- vapply(questions, function(f) {
    if (is.null(f)) return(NA_character_)
    value <- tryCatch(future::value(f, stdout = FALSE, signal = FALSE), error = function(e) NULL)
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
