# One chunk on a worker: what is sent (the series, packed when they allow),
# what the worker runs, and what comes back, which must be that chunk's
# results; a FutureError stands for a worker that was lost.

# What chunk k of this call returns with its results, so that nothing else
# that a worker sends can pass for them.
chunk_token <- function(shared, k) paste(basename(shared$stop_file), k)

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
  result <- fit_chunk(unpack_series(job$series), job$shared, job$progress, job$token)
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
chunk_value <- function(future, token, size, shared) {
  value <- tryCatch(future::value(future), FutureError = worker_error)
  if (is.list(value) && identical(value[["token"]], token)) return(value)
  message <- if (inherits(value, "FutureError")) conditionMessage(value) else
    "the worker sent back something other than the results of this chunk"
  list(columns = rep(list(numeric(0)), length(shared$periods) + 3L), sizes = integer(size),
       errors = rep(message, size), warnings = sparse(list()), messages = sparse(list()),
       windows = sparse(list()), fits = if (shared$keep_fits) vector("list", size))
}
