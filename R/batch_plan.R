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
# fitted. A chunk that no worker could take is fitted in this session.
fit_on_plan <- function(series, chunks, spec, progress, prepare) {
  spec$stop_file <- tempfile("decompose_many-")
  futures <- results <- vector("list", length(chunks))
  running <- integer(0)
  completed <- FALSE
  on.exit(if (!completed) leave_running(futures[running], spec$stop_file))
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
    columns <<- lapply(seq_len(length(spec$periods) + 3L), function(j) double(sum(expected)))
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
      job <- list(series = pack_series(series[chunks[[k]]]), spec = spec, progress = progress,
                  token = chunk_token(spec, k))
      started <- if (is.na(free) || free > 0L) start_chunk(job, k) else
        simpleError("no worker of the plan was free")
      if (!inherits(started, "error")) {
        futures[[k]] <- started
        running <- c(running, k)
        next
      }
      refused <- c(refused, conditionMessage(started))
      result <- fit_chunk(series[chunks[[k]]], spec, progress)
    } else {
      share()
      k <- first_resolved(futures, running)
      result <- chunk_value(futures[[k]], chunk_token(spec, k), length(chunks[[k]]), spec)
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
  tryCatch(future::nbrOfFreeWorkers(), error = function(e) NA_integer_)
}

# What chunk k of this call returns with its results, so that nothing else
# that a worker sends can pass for them.
chunk_token <- function(spec, k) paste(basename(spec$stop_file), k)

# Starts one chunk as a future, or returns the FutureError of a plan whose
# worker could not take it.
start_chunk <- function(job, k) {
  tryCatch(future::future(quote(asNamespace("morvek")$chunk_job(job)), substitute = FALSE,
                          globals = list(job = job), packages = "morvek",
                          label = sprintf("decompose_many-%d", k)),
           FutureError = worker_error)
}

# What a worker runs for a chunk: its fits, with a weight column that holds
# one value (fits without robustness and without gaps) sent as that value.
chunk_job <- function(job) {
  result <- fit_chunk(unpack_series(job$series), job$spec, job$progress, job$token)
  if (is.null(result)) return(NULL)
  weight <- length(result$columns)
  w <- result$columns[[weight]]
  if (length(w) && (isTRUE(all(w == w[[1L]])) || (all(is.na(w)) && !any(is.nan(w))))) {
    result$columns[[weight]] <- w[[1L]]
  }
  result
}

# A chunk's series as one vector of their values, their lengths and their
# time bases, when they are all doubles, plain or time series with nothing
# else to them: future measures and sends one vector far faster than
# thousands of small objects. Anything else goes as it is.
pack_series <- function(series) {
  kind <- vapply(series, function(s) {
    if (!is.double(s)) return(NA_integer_)
    a <- attributes(s)
    if (is.null(a)) 0L else if (identical(names(a), c("tsp", "class")) &&
                                identical(a$class, "ts")) 1L else NA_integer_
  }, 0L, USE.NAMES = FALSE)
  if (!length(series) || anyNA(kind) || length(unique(kind)) != 1L) return(series)
  tsp <- if (kind[[1L]] == 1L) unlist(lapply(series, attr, "tsp"), use.names = FALSE)
  structure(list(values = unlist(series, use.names = FALSE), sizes = lengths(series),
                 tsp = tsp), class = "morvek_packed")
}

# The series of pack_series() as they were.
unpack_series <- function(packed) {
  if (!inherits(packed, "morvek_packed")) return(packed)
  values <- packed$values
  sizes <- packed$sizes
  first <- cumsum(as.double(sizes)) - sizes
  tsp <- packed$tsp
  lapply(seq_along(sizes), function(i) {
    y <- values[seq.int(first[[i]] + 1, length.out = sizes[[i]])]
    if (!is.null(tsp)) {
      attr(y, "tsp") <- tsp[(3L * i - 2L):(3L * i)]
      class(y) <- "ts"
    }
    y
  })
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
