# Fitting one chunk of series, in this session or on a worker: each series
# is fitted on its own by the call a user would write for it, so the
# components are those of that call, bit for bit, wherever it runs.

# What every chunk of a batch shares: the call that fits one series `y`, the
# periods, whether to keep the fits, and how many series make one step of
# progress.
fit_spec <- function(periods, settings, keep_fits, count) {
  list(call = fit_call(periods, settings), periods = periods, keep_fits = keep_fits,
       block = max(1L, count %/% 100L), stop_file = NULL)
}

# The call a user would write for one series `y`, so that a kept fit records
# `x = y` and the settings rather than the data themselves.
fit_call <- function(periods, settings) {
  settings <- lapply(settings, function(v) if (is.language(v)) call("quote", v) else v)
  if (length(periods) == 1L) {
    as.call(c(list(quote(stl_frac), x = quote(y)), settings, list(period = periods)))
  } else {
    as.call(c(list(quote(mstl_frac), x = quote(y), periods = periods), settings))
  }
}

# Fits the series of a chunk and returns their components, each column
# joined over the chunk's series: `columns` (trend, seasonal(s), remainder,
# weight), `sizes` (the rows of each series, 0 for one that failed),
# `errors` (NA, or the message of a failed fit), the `warnings` and
# `messages` of the fits (see sparse()) and, when kept, the `fits`. A fit's
# error fails its own series only; an interrupt or a time limit ends the
# whole chunk. `progress` is a progressr progressor or NULL; a chunk that
# finds `spec$stop_file` stops early and returns NULL. `token` comes back
# with the results.
fit_chunk <- function(series, spec, progress = NULL, token = NULL) {
  call <- spec$call
  periods <- spec$periods
  one_period <- length(periods) == 1L
  block <- spec$block
  stop_file <- spec$stop_file
  n <- length(series)
  sizes <- lengths(series)
  first <- cumsum(as.double(sizes)) - sizes
  # The result's columns, at full length; each series has its rows in them.
  columns <- lapply(seq_len(length(periods) + 3L), function(j) double(sum(sizes)))
  width <- length(columns)
  # The fits keep their components as they hold them until a block of
  # series is written into the columns at once (writing each series on its
  # own would cost as much again as a short fit): stl_frac()'s time.series
  # (seasonal, trend, remainder) and weights, or mstl_frac()'s own matrix
  # (data, trend, seasonal(s), remainder), which reports no weights.
  held <- if (one_period) 3L else width
  from <- if (one_period) c(2L, 1L, 3L) else seq.int(2L, width)
  sorted <- sort(periods)
  parts <- weights <- vector("list", n)
  errors <- rep(NA_character_, n)
  warnings <- notes <- vector("list", n)
  fits <- if (spec$keep_fits) vector("list", n)
  i <- written <- 0L
  keep_warning <- function(w) {
    warnings[[i]] <<- c(warnings[[i]], conditionMessage(w))
    invokeRestart("muffleWarning")
  }
  keep_message <- function(m) {
    notes[[i]] <<- c(notes[[i]], sub("\n$", "", conditionMessage(m)))
    invokeRestart("muffleMessage")
  }
  keep_error <- function(e) {
    if (ends_batch(e)) stop(e)
    errors[[i]] <<- conditionMessage(e)
  }
  # The handlers are set once per chunk rather than once per series, which
  # would cost as much as a short fit: an error ends the inner loop, and the
  # outer one resumes it after the failed series.
  finished <- FALSE
  while (!finished) {
    tryCatch(withCallingHandlers(
      repeat {
        if (i - written >= block || i == n) {
          done <- seq.int(written + 1L, length.out = i - written)
          done <- done[lengths(parts[done]) > 0L]
          if (length(done)) {
            values <- unlist(parts[done], use.names = FALSE)
            rows <- sequence(sizes[done], from = first[done] + 1)
            start <- held * (cumsum(sizes[done]) - sizes[done])
            for (j in seq_along(from)) {
              columns[[j]][rows] <- values[sequence(sizes[done],
                                                    from = start + (from[[j]] - 1) * sizes[done] + 1)]
            }
            columns[[width]][rows] <- block_weights(weights[done], sizes[done])
            parts[done] <- weights[done] <- list(NULL)
          }
          if (!is.null(progress)) progress(amount = i - written)
          written <- i
          if (i == n) {
            finished <- TRUE
            break
          }
          if (!is.null(stop_file) && file.exists(stop_file)) return(NULL)
        }
        i <- i + 1L
        y <- series[[i]]
        fit <- eval(call)
        part <- if (one_period) fit$time.series else all_periods(fit, sorted)
        if (dim(part)[[1L]] != sizes[[i]]) {
          stop("the fit has ", dim(part)[[1L]], " values for a series of ", sizes[[i]],
               if (one_period) "; na.action must keep every observation", call. = FALSE)
        }
        parts[[i]] <- part
        weights[i] <- list(if (one_period) fit$weights else attr(fit, "weights"))
        if (!is.null(fits)) fits[i] <- list(fit)
      }, warning = keep_warning, message = keep_message), error = keep_error)
  }
  failed <- !is.na(errors)
  if (any(failed)) {
    columns <- lapply(columns, `[`, !rep.int(failed, sizes))
    sizes[failed] <- 0L
  }
  list(columns = columns, sizes = sizes, errors = errors, warnings = sparse(warnings),
       messages = sparse(notes), fits = fits, token = token)
}

# Errors that end the batch rather than fail one series: a time limit set
# by the caller (setTimeLimit(), or R.utils::withTimeout()) is meant for the
# whole call.
ends_batch <- function(e) conditionMessage(e) %in% time_limit_messages()

time_limit_messages <- function() {
  gettext(c("reached elapsed time limit", "reached CPU time limit",
            "reached session elapsed time limit", "reached session CPU time limit"),
          domain = "R")
}

# The non-empty elements of a list of messages and where they stand: most
# series say nothing, and a list of empty elements costs time to send.
sparse <- function(said) {
  at <- which(lengths(said) > 0L)
  list(at = at, text = said[at])
}

# The weights of fits of `sizes` observations, end to end; NA for a fit
# that reports none.
block_weights <- function(weights, sizes) {
  w <- unlist(weights, use.names = FALSE)
  if (length(w) == sum(sizes)) return(as.double(w))
  unlist(Map(function(v, n) if (length(v) == n) as.double(v) else rep(NA_real_, n),
             weights, sizes), use.names = FALSE)
}

# An mstl_frac() fit's matrix with one seasonal column for each of `periods`
# (in ascending order): a period that mstl_frac() dropped for this series
# gets a column of NA.
all_periods <- function(fit, periods) {
  used <- attr(fit, "periods")
  if (identical(used, periods)) return(fit)
  parts <- unclass(fit)
  at <- match(periods, used)
  seasonal <- matrix(NA_real_, nrow(parts), length(periods))
  seasonal[, !is.na(at)] <- parts[, 2L + at[!is.na(at)]]
  cbind(parts[, 1:2], seasonal, parts[, ncol(parts)])
}
