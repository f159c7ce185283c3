# Fitting one chunk of series, in the calling R session or on a worker: each
# series is fitted on its own by the call a user would write for it (or by
# that call's own steps, direct_fit()), so the components are those of that
# call, bit for bit, wherever it runs.

# What every chunk of a batch shares: the call that fits one series `y` and,
# where it applies, the direct fit that stands for it, the periods, whether
# to keep the fits, and how many series make one step of progress.
shared_by_chunks <- function(periods, settings, keep_fits, count) {
  list(call = fit_call(periods, settings), periods = periods, keep_fits = keep_fits,
       cv = any(vapply(settings$s.window, identical, NA, "cv")),
       direct = if (!keep_fits) direct_fit(periods, settings),
       block = max(1L, count %/% 100L), stop_file = NULL)
}

# For one period, a set window and missing values kept, stl_frac()'s own
# steps with its settings checked once for the whole batch: the components
# and weights of the call, bit for bit, without the checks of each call,
# which cost as much as the fit of a short series. NULL where the call must
# run (settings it refuses fail every series with its own message). The
# function returns NULL for a series it does not take (zoo, matrices,
# non-numbers), which then goes through the call.
direct_fit <- function(periods, settings) {
  if (length(periods) != 1L || !is.null(settings$na.action) ||
      !is.null(settings$cv.windows)) {
    return(NULL)
  }
  prepared <- tryCatch({
    s.window <- settings$s.window
    if (!identical(check_s_window(s.window), "window") &&
        !identical(check_s_window(s.window), "periodic")) stop("cv")
    robust <- if (is.null(settings$robust)) FALSE else settings$robust
    check_flag(robust, "robust")
    others <- settings[setdiff(names(settings), c("s.window", "robust"))]
    check_period(periods)
    c(list(s.window = s.window, period = routine_period(periods)),
      do.call(stl_settings, c(list(robust = robust), others)))
  }, error = unless_limit(NULL))
  if (is.null(prepared)) return(NULL)
  function(y) {
    if (!(is.double(y) || is.integer(y)) || inherits(y, "zoo") || !is.null(dim(y))) {
      return(NULL)
    }
    y <- as.double(y)
    check_two_periods(length(y), prepared$period)
    check_values(y, NULL)
    unit <- unit_scale(y)
    fit <- with(prepared, stl_frac_fit(unit$y, period, s.window, s.degree, t.window,
                                       t.degree, l.window, l.degree, jumps, inner, outer))
    list(time.series = from_unit_scale(fit$time.series, unit), weights = fit$weights)
  }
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
# `messages` of the fits and, with s.window = "cv", the `windows` chosen
# (see sparse() and chosen_windows()) and, when kept, the `fits`. A fit's
# error fails its own series only; an interrupt or a time limit ends the
# whole chunk. `progress` is a progressr progressor or NULL; a chunk that
# finds `shared$stop_file` stops early and returns NULL. `token` comes back
# with the results.
fit_chunk <- function(series, shared, progress = NULL, token = NULL) {
  call <- shared$call
  direct <- shared$direct
  periods <- shared$periods
  one_period <- length(periods) == 1L
  block <- shared$block
  stop_file <- shared$stop_file
  n <- length(series)
  sizes <- lengths(series)
  first <- cumsum(as.double(sizes)) - sizes
  # The result's columns, at full length; each series has its rows in them.
  # The weights start NA, which fits that report none leave as they are.
  width <- length(periods) + 3L
  columns <- lapply(seq_len(width), function(j) {
    if (j < width) double(sum(sizes)) else rep(NA_real_, sum(sizes))
  })
  # A long series goes into the columns as soon as it is fitted. The fits of
  # short series keep their components as they hold them until a block of
  # series is written at once (writing each short series on its own would
  # cost as much again as its fit): stl_frac()'s time.series (seasonal,
  # trend, remainder) and weights, or mstl_frac()'s own matrix (data, trend,
  # seasonal(s), remainder), which reports no weights.
  held <- if (one_period) 3L else width
  from <- if (one_period) c(2L, 1L, 3L) else seq.int(2L, width)
  sorted <- sort(periods)
  parts <- weights <- vector("list", n)
  errors <- rep(NA_character_, n)
  warnings <- notes <- windows <- vector("list", n)
  cv <- isTRUE(shared$cv)
  fits <- if (shared$keep_fits) vector("list", n)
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
            size <- sizes[done]
            rows <- sequence(size, from = first[done] + 1)
            if (all(size == size[[1L]])) {
              # Fits of one length make an array: observation, component, fit.
              dim(values) <- c(size[[1L]], held, length(done))
              for (j in seq_along(from)) columns[[j]][rows] <- values[, from[[j]], ]
            } else {
              start <- held * (cumsum(size) - size)
              for (j in seq_along(from)) {
                at <- sequence(size, from = start + (from[[j]] - 1) * size + 1)
                columns[[j]][rows] <- values[at]
              }
            }
            if (any(lengths(weights[done]))) {
              columns[[width]][rows] <- block_weights(weights[done], size)
            }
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
        fit <- if (!is.null(direct)) direct(y)
        if (is.null(fit)) fit <- eval(call)
        part <- if (one_period) fit$time.series else all_periods(fit, sorted)
        # attr() rather than dim(), which would look for methods of the fit's classes.
        if (attr(part, "dim")[[1L]] != sizes[[i]]) {
          stop("the fit has ", attr(part, "dim")[[1L]], " values for a series of ", sizes[[i]],
               if (one_period) "; na.action must keep every observation", call. = FALSE)
        }
        weight <- if (one_period) fit$weights else attr(fit, "weights")
        size <- sizes[[i]]
        if (size >= 1024L) {
          # Each component copied once, straight from the fit's matrix.
          rows <- seq.int(first[[i]] + 1, length.out = size)
          for (j in seq_along(from)) {
            at <- seq.int((from[[j]] - 1) * size + 1, length.out = size)
            columns[[j]][rows] <- .subset(part, at)
          }
          if (length(weight) == size) columns[[width]][rows] <- as.double(weight)
        } else {
          parts[[i]] <- part
          weights[i] <- list(weight)
        }
        if (cv) windows[i] <- list(chosen_windows(fit, sorted))
        if (!is.null(fits)) fits[i] <- list(fit)
      }, warning = keep_warning, message = keep_message), error = keep_error)
  }
  failed <- !is.na(errors)
  if (any(failed)) {
    columns <- lapply(columns, `[`, !rep.int(failed, sizes))
    sizes[failed] <- 0L
    windows[failed] <- list(NULL)
  }
  list(columns = columns, sizes = sizes, errors = errors, warnings = sparse(warnings),
       messages = sparse(notes), windows = sparse(windows), fits = fits, token = token)
}

# The windows s.window = "cv" chose in a fit, one per period of the batch
# (`periods`, ascending): "periodic" or the window as text, NA for a period
# whose window was set, or that the fit dropped.
chosen_windows <- function(fit, periods) {
  out <- rep(NA_character_, length(periods))
  if (length(periods) == 1L) {
    if (!is.null(fit$cv)) out[[1L]] <- window_label(fit$cv$window)
    return(out)
  }
  choices <- attr(fit, "cv")
  if (!length(choices)) return(out)
  used <- attr(fit, "periods")
  at <- match(names(choices), seasonal_column_names(used, "Seasonal"))
  out[match(used[at], periods)] <- vapply(choices, function(ch) window_label(ch$window), "")
  out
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
