#' Decompose many series in one call
#'
#' Decomposes every series of a matrix, a list or a long data frame with
#' [stl_frac()] (one period) or [mstl_frac()] (several periods), with the same
#' settings for all, and returns their components stacked in one long data
#' frame. The series are fitted in parallel on whatever workers the user's
#' [future::plan()] provides.
#'
#' @section Input shapes:
#' * A matrix, a multivariate `ts` (or `msts`) or a multi-column zoo object:
#'   each column is a series. The times are those of the time series, or
#'   `1, 2, ...` for a plain matrix; the key column holds the column names (or
#'   the column numbers when there are none). A single vector or univariate
#'   time series is one series.
#' * A list of series (vectors or univariate time series, of any lengths):
#'   the key column holds the names of the list (or the element numbers). The
#'   times are those of each series, or `1, 2, ...` for a plain vector.
#' * A long data frame, one row per observation, in the shape of
#'   \pkg{tsibble} data: `key` names the column(s) that identify a series,
#'   `index` the time column (numbers, dates, date-times, or any class stored
#'   as numbers, such as `zoo::yearmon`) and `value` the observations. Rows may
#'   come in any order. Every series runs from its first to its last time in
#'   steps of the batch's time step, which is the smallest gap between times
#'   of the typical series (the lower median over series of their smallest
#'   gap); a time absent from the data is a gap, which becomes a missing
#'   observation, and appears in the result with `data` `NA`. Dates that all
#'   fall on the same day of the month, or all on the last day of a month,
#'   are on a grid of months, so monthly, quarterly and yearly series given by
#'   dates are regular too. A series with missing, repeated or off-grid times
#'   fails (see Failures).
#'
#' In the matrix and list forms each series is passed to the fitting function
#' as it is (with its time base when it is a time series), so the components
#' equal, bit for bit, those of a call such as
#' `stl_frac(x[, j], period = periods, ...)`.
#'
#' @section Parallel work:
#' The series are split into chunks, each a future of \pkg{future} run by
#' the workers of the current [future::plan()]: [future::sequential] by default,
#' [future::multisession] or [future::multicore] on one machine,
#' [future::cluster] across machines, or the plans of \pkg{future.batchtools}
#' on a scheduler. By default each worker gets one chunk of consecutive
#' series, or up to four for batches long enough that each chunk holds a
#' second or more of fits, and these chunks hold similar amounts of work; so
#' starting a chunk costs little against the fits it holds, and results come
#' back while later chunks are fitted. After such long chunks come small
#' ones, one per worker and each an eighth of a long one, which go to the
#' workers that are done first: they even out workers that run at different
#' speeds, as those of a shared machine often do, and leave little to
#' receive after the last fit. A chunk is sent when a worker is free
#' for it: each chunk that comes back makes way for the next on its worker,
#' and on socket workers this session waits for them without polling, which
#' would take time from their fits. `chunk_size` sets the number of series
#' per chunk instead (useful on schedulers, where every chunk is a job).
#' Every series is fitted on its own by the same code, so the results are
#' identical whatever the plan and the chunks, provided the workers run the
#' same build of morvek on the same kind of machine. A chunk of series that
#' are all doubles (plain vectors, or time series with nothing but their time
#' base) travels as one vector and is rebuilt exactly on the worker. While
#' the workers fit, this session prepares the columns of the result and,
#' once every chunk has started, copies the chunks' components into them as
#' they come back. Under a
#' sequential plan, or without \pkg{future}, the series are fitted one after
#' another in this session.
#'
#' On socket plans ([future::multisession], [future::cluster]), setting
#' `options(socketOptions = "no-delay")` before [future::plan()] saves every
#' chunk a wait of about 40 ms before its worker can start: \pkg{parallelly}
#' sets that option on the workers' side of each connection, not on this
#' session's.
#'
#' @section Failures:
#' A series that cannot be decomposed (too short, all missing, refused by the
#' fitting function, or with unusable times) does not stop the batch: it is
#' left out of the components, its key and error message are listed in the
#' attribute `"failures"`, and one warning at the end counts and shows the
#' failures. Warnings that fits raise are collected the same way, in the
#' attribute `"warnings"`, with one summarising warning, and so are their
#' messages, in the attribute `"messages"`, with one summarising message
#' (rather than one line per series). Errors in the call
#' itself (an unknown setting, a bad `periods`, a missing column) stop at
#' once.
#'
#' @section Progress:
#' Progress is reported through \pkg{progressr}, only when the user asks for
#' it, for instance by wrapping the call in [progressr::with_progress()] or by
#' `progressr::handlers(global = TRUE)`; it works across every future plan.
#' Nothing is printed otherwise. Updates come about a hundred times per batch.
#'
#' @param x The series: a matrix or multivariate time series (one series a
#'   column), a list of series, or a long data frame (see Input shapes).
#' @param periods The seasonal period(s) in observations, shared by all
#'   series; each at least 2, possibly fractional. One period uses
#'   [stl_frac()], several use [mstl_frac()]. Defaults to the frequency of a
#'   time series `x` (the `seasonal.periods` of an `msts`), or to the
#'   frequency that all series of a list share; a data frame needs it.
#' @param ... Settings passed to every call of [stl_frac()] (which needs
#'   `s.window`) or [mstl_frac()], by name, such as `s.window = 7` or
#'   `robust = TRUE`.
#' @param key For a data frame, the name(s) of the column(s) that identify a
#'   series, or `NULL` when `x` holds one series. For the other shapes, the
#'   name of the key column of the result (default `"series"`).
#' @param index For a data frame, the name of the time column.
#' @param value For a data frame, the name of the column of observations.
#' @param keep_fits Whether to keep the individual fit objects in the
#'   attribute `"fits"`.
#' @param chunk_size Number of series per chunk of work; `NULL` gives one to
#'   four chunks per worker of the current plan (see Parallel work).
#'
#' @return A data frame with one row per time of every decomposed series, in
#'   the order of the series in `x` (a data frame's series in the order their
#'   keys first appear) and of time, with the columns:
#'   \item{key column(s)}{the key(s) of the series, under their own names and
#'     of their own type;}
#'   \item{time}{the time, of the class of the input's times;}
#'   \item{data}{the observation (`NA` at a gap);}
#'   \item{trend}{the trend component;}
#'   \item{seasonal}{with one period, the seasonal component; with several,
#'     one column per period in ascending order, named `seasonal7`,
#'     `seasonal365.25` and so on (`round(period, 2)`, as [mstl_frac()] names
#'     them), `NA` for a series that [mstl_frac()] fitted without that period;}
#'   \item{remainder}{the remainder (`NA` where `data` is);}
#'   \item{weight}{the robustness weight of the observation ([stl_frac()]'s
#'     `weights`), `NA` for fits that report none.}
#'   Attributes:
#'   \item{failures}{a data frame of the key(s) and the error `message` of
#'     every series that failed (no rows when none did);}
#'   \item{warnings, messages}{data frames of the key(s) and `message` of
#'     every warning, and every message, raised while fitting;}
#'   \item{periods}{the periods, in ascending order;}
#'   \item{fits}{with `keep_fits = TRUE`, the fit objects in the order of the
#'     series, named by key (several keys joined by `"/"`), `NULL` for a
#'     series that failed.}
#'
#' @seealso [stl_frac()], [mstl_frac()], [future::plan()]
#'
#' @examples
#' # Columns of a multivariate monthly series.
#' x <- cbind(ldeaths = ldeaths, mdeaths = mdeaths, fdeaths = fdeaths)
#' parts <- decompose_many(x, s.window = 7)
#' head(parts)
#'
#' # A long data frame with series of different lengths and a gap; the short
#' # series fails and is reported, the others are decomposed.
#' long <- data.frame(
#'   store = rep(c("a", "b", "c"), c(60, 45, 10)),
#'   week = c(1:60, 11:55, 1:10),
#'   sales = c(sin(2 * pi * (1:60) / 7.5), cos(2 * pi * (11:55) / 7.5), 1:10)
#' )
#' long <- long[-20, ]
#' parts <- decompose_many(long, periods = 7.5, s.window = "periodic",
#'                         key = "store", index = "week", value = "sales")
#' attr(parts, "failures")
#'
#' # The individual fits.
#' parts <- decompose_many(x, s.window = 7, keep_fits = TRUE)
#' plot(attr(parts, "fits")$mdeaths)
#'
#' \donttest{
#' # Two local workers; the results are the same as in this session.
#' if (requireNamespace("future", quietly = TRUE)) {
#'   old <- future::plan(future::multisession, workers = 2)
#'   parts2 <- decompose_many(x, s.window = 7)
#'   future::plan(old)
#'   identical(parts2$trend, decompose_many(x, s.window = 7)$trend)
#' }
#' }
#' @export
decompose_many <- function(x, periods, ..., key, index, value,
                           keep_fits = FALSE, chunk_size = NULL) {
  settings <- list(...)
  if (missing(periods)) periods <- default_periods(x)
  periods <- check_batch_periods(periods)
  check_settings(settings, periods)
  check_flag(keep_fits, "keep_fits")
  if (!is.null(chunk_size)) check_count(chunk_size, "chunk_size", 1L)
  seasonal <- seasonal_names(periods)
  reserved <- c("time", "data", "trend", seasonal, "remainder", "weight")

  batch <- if (is.data.frame(x)) {
    if (missing(key)) {
      stop("key must name the column(s) of x that identify a series, or be NULL",
           call. = FALSE)
    }
    if (missing(index)) stop("index must name the time column of x", call. = FALSE)
    if (missing(value)) stop("value must name the column of x that holds the observations",
                             call. = FALSE)
    series_from_frame(x, key, index, value, reserved)
  } else {
    if (!missing(index) || !missing(value)) {
      stop("index and value apply only to a data frame x", call. = FALSE)
    }
    if (missing(key)) key <- "series"
    check_key_name(key, reserved)
    if (is.list(x)) series_from_list(x, key) else series_from_matrix(x, key)
  }

  todo <- which(is.na(batch$problem))
  sizes <- lengths(batch$series[todo], use.names = FALSE)
  in_session <- fits_in_session()
  workers <- if (in_session) 0 else plan_workers(length(todo))
  chunks <- batch_chunks(fit_costs(sizes, periods), chunk_size, workers)
  block <- max(1L, length(todo) %/% 100L)
  # The progressor finishes when this function returns; without handlers its
  # signals are ignored, and they come only once per block of series.
  progress <- if (length(todo) && requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(todo))
  }
  payloads <- lapply(chunks, function(ix) batch$series[todo[ix]])
  if (in_session) {
    fitted <- lapply(payloads, fit_chunk, periods = periods, settings = settings,
                     keep_fits = keep_fits, progress = progress, block = block,
                     sent_back = FALSE)
    return(assemble_batch(batch, todo, chunks, fitted, NULL, periods, seasonal, keep_fits))
  }
  chunk_sizes <- lapply(chunks, function(ix) sizes[ix])
  fit_settings <- list(periods = periods, settings = settings, keep_fits = keep_fits,
                       progress = progress, block = block)
  start <- function(k) {
    f <- start_chunk(payloads[[k]], chunk_sizes[[k]], k, fit_settings)
    payloads[k] <<- list(NULL)
    f
  }
  # A chunk is started when a worker is free for it, so that the others need
  # no polling for a free worker.
  started <- lapply(seq_len(min(length(chunks), workers)), start)
  # While workers fit, the session builds the columns that need no fit, for
  # all the series as if none failed (the assembly checks that), and takes
  # the results into whole columns as they come back.
  rows <- tryCatch(batch_rows(batch, todo, sizes), error = function(e) NULL)
  gathered <- gather_chunks(started, start, chunk_sizes, rows$data, length(seasonal) + 3L)
  assemble_batch(batch, todo, chunks, gathered$fitted, rows, periods, seasonal, keep_fits,
                 gathered$columns)
}

# Runs of consecutive series cut where the running total of their costs
# passes the shares of chunk_shares(), or runs of `chunk_size` series. Runs
# keep the results in the order of the series.
batch_chunks <- function(costs, chunk_size, workers) {
  n <- length(costs)
  if (n == 0L) return(list())
  if (!is.null(chunk_size)) {
    chunk <- ceiling(seq_len(n) / chunk_size)
  } else {
    shares <- chunk_shares(sum(costs), workers)
    edges <- cumsum(shares) / sum(shares)
    middle <- (cumsum(costs) - costs / 2) / sum(costs)
    chunk <- pmin(length(shares), findInterval(middle, edges) + 1L)
  }
  unname(split(seq_len(n), chunk))
}

# The share of the batch's work in each chunk, in the order the chunks are
# started. Each of the plan's workers gets one equal run, or up to four when
# the batch is long enough for each to hold a second or more of fits, so
# that results come back while later runs are fitted. After long runs comes
# one small run per worker, an eighth of a long one, taken by whichever
# workers are done first: one worker of a shared machine may fit half as
# fast again as another, and the small runs keep the faster one busy where
# long runs alone would leave it idle at the end; little is then left to
# receive after the last fit. The session itself (no workers) takes one run.
chunk_shares <- function(total, workers) {
  if (workers < 1) return(1)
  runs <- min(4, max(1, floor(total / (workers * run_cost))))
  small <- rep(1 / 8, workers)
  long <- total / (workers * (runs + 1 / 8)) >= run_cost
  c(rep(1, workers * runs), if (long) small)
}

# A second or two of fits on a 2 GHz core, in the units of fit_costs().
run_cost <- 1e6

# The rough work of fitting each series, in points smoothed: one pass over
# the series for stl_frac(), two per period for mstl_frac(), and as much as
# 150 points for the calls around each fit.
fit_costs <- function(sizes, periods) {
  passes <- if (length(periods) == 1L) 1 else 2 * length(periods)
  passes * as.double(sizes) + 150
}

# Workers of the current plan; a plan without a limit (some scheduler back
# ends) gets chunks of about a hundred series.
plan_workers <- function(n) {
  if (!requireNamespace("future", quietly = TRUE)) return(1)
  workers <- future::nbrOfWorkers()
  if (!is.finite(workers)) workers <- ceiling(n / 100)
  workers
}

# Whether the chunks are fitted in this session: without future, or under a
# sequential plan. Their results are then not sent anywhere.
fits_in_session <- function() {
  !requireNamespace("future", quietly = TRUE) ||
    inherits(future::plan(), "sequential")
}

# Starts chunk k as a future of the current plan, with the settings of
# fit_chunk().
start_chunk <- function(payload, sizes, k, fit_settings) {
  # One global: the cluster back ends send each global in a round trip of
  # its own before the future starts, and a worker waits through all of them.
  job <- c(list(run = chunk_job, series = pack_series(payload, sizes)), fit_settings)
  # No seed: the fits draw no random numbers. The check that FALSE would ask
  # for is skipped too, since the compiled routines, through Rcpp, create
  # .Random.seed in a session that has none, which the check takes for a
  # draw. The global is named, so nothing is searched for.
  future::future(quote(job$run(job)), substitute = FALSE, globals = list(job = job),
                 packages = "morvek", seed = NULL, label = sprintf("decompose_many-%d", k))
}

# The results of all the chunks, in order, of which those of `started` are
# running and `start(k)` starts chunk k. Each chunk that comes back makes
# way for the next, started on the worker it frees: a future started with
# no worker free would poll every worker many times a second until one is,
# taking time from their fits.
# Component columns are copied, as chunks come back once all have started,
# into whole columns allocated while the workers fit: a long vector is fresh
# memory, which costs about as much to fill as a pass of the fits over it,
# and filled here it overlaps their work rather than following it. `expected`
# holds the sizes of each chunk's series and `data` their observations (NULL
# when not numbers: the chunks then keep their columns, for assemble_batch()
# to join). Each component is a column: trend, seasonal(s), remainder and
# weight, `count` in all.
gather_chunks <- function(started, start, expected, data, count) {
  total <- length(expected)
  futures <- vector("list", total)
  futures[seq_along(started)] <- started
  running <- seq_along(started)
  following <- length(started) + 1L
  fitted <- vector("list", total)
  columns <- if (!is.null(data)) lapply(seq_len(count), function(j) numeric(length(data)))
  # Integer row numbers take half the memory of doubles.
  whole <- if (length(data) < .Machine$integer.max) as.integer else as.double
  data_end <- whole(cumsum(vapply(expected, sum, 0)))
  row <- whole(0)
  copied <- 0L
  while (length(running)) {
    # With chunks still to start, the first to come back frees a worker;
    # then they are taken in order.
    k <- if (following <= total) running[[first_done(futures[running])]] else running[[1L]]
    fitted[[k]] <- future::value(futures[[k]])
    futures[k] <- list(NULL)
    running <- running[running != k]
    if (following <= total) {
      futures[[following]] <- start(following)
      running <- c(running, following)
      following <- following + 1L
    }
    # The columns take the chunks in order, once every chunk has started:
    # until then a worker may be waiting for the next chunk.
    while (!is.null(columns) && following > total && copied < total &&
           !is.null(fitted[[copied + 1L]])) {
      copied <- copied + 1L
      f <- fitted[[copied]]
      at <- seq_len(sum(f$sizes)) + row
      row <- row + length(at)
      for (j in seq_len(count)) {
        piece <- if (j == count && !is.null(f$one_weight)) {
          f$one_weight
        } else if (j == count - 1L && isTRUE(f$rebuilt)) {
          # The observations of the chunk's fitted series.
          expected_rows <- whole(sum(expected[[copied]]))
          chunk_data <- data[seq_len(expected_rows) + (data_end[[copied]] - expected_rows)]
          failed <- !is.na(f$errors)
          if (any(failed)) chunk_data <- chunk_data[!rep(failed, expected[[copied]])]
          remainder_of(chunk_data, f$columns)
        } else {
          f$columns[[j]]
        }
        if (length(piece) != length(at) && !(j == count && length(piece) == 1L)) {
          stop("internal error: a chunk's components and series differ in length")
        }
        columns[[j]][at] <- piece
      }
      fitted[[copied]]$columns <- NULL
    }
  }
  # Failed series have no rows.
  if (!is.null(columns) && row < length(data)) columns <- lapply(columns, `[`, seq_len(row))
  list(fitted = fitted, columns = columns)
}

# The position in `futures` of the first that is done, waiting until one is.
# On socket workers (multisession, cluster) the wait blocks on their sockets
# until one of them sends something; otherwise the futures are asked again
# after a pause that grows to a twentieth of a second.
first_done <- function(futures) {
  pause <- 0.002
  repeat {
    for (j in seq_along(futures)) {
      if (future::resolved(futures[[j]], timeout = 0)) return(j)
    }
    sockets <- worker_sockets(futures)
    if (is.null(sockets)) {
      Sys.sleep(pause)
      pause <- min(2 * pause, 0.05)
    } else {
      socketSelect(sockets, timeout = 1)
    }
  }
}

# The sockets of the workers that run the futures, when all are socket
# workers, else NULL. future does not export them: a future of another
# kind, or of another version of future, is simply asked again.
worker_sockets <- function(futures) {
  sockets <- lapply(futures, function(f) {
    tryCatch(f$workers[[f$node]]$con, error = function(e) NULL)
  })
  if (all(vapply(sockets, inherits, NA, "sockconn"))) sockets
}

# What each future runs: fit_chunk() as the worker's own morvek has it, on
# the chunk's series and settings. Sent in its place, fit_chunk() itself
# delays the start of every chunk by about a quarter of a second on a
# multisession worker, as long as a hundred short fits.
chunk_job <- function(job) {
  morvek <- asNamespace("morvek")
  morvek$fit_chunk(morvek$unpack_series(job$series), periods = job$periods,
                   settings = job$settings, keep_fits = job$keep_fits,
                   progress = job$progress, block = job$block, sent_back = TRUE)
}
environment(chunk_job) <- baseenv()

# A chunk's series as one vector of their values, their lengths and their
# time bases, when they are all doubles, plain or time series with nothing
# else to them: thousands of small objects cost a future far more to measure
# and serialise than their values do. Anything else goes as it is.
pack_series <- function(series, sizes) {
  if (!length(series) || !all(vapply(series, is.double, NA, USE.NAMES = FALSE))) {
    return(series)
  }
  counts <- lengths(lapply(series, attributes), use.names = FALSE)
  tsp <- NULL
  if (any(counts > 0L)) {
    if (!all(counts == 2L) || !identical(unique(lapply(series, oldClass)), list("ts"))) {
      return(series)
    }
    tsp <- unlist(lapply(series, attr, "tsp"), use.names = FALSE)
    if (length(tsp) != 3L * length(series)) return(series)
  }
  values <- unlist(series, use.names = FALSE)
  if (length(values) != sum(sizes)) return(series)
  structure(list(values = values, sizes = as.integer(sizes), tsp = tsp),
            class = "morvek_packed")
}

# The series of pack_series() as they were. Each is cut from the values on
# its own: split() would first build a vector of slots as long as the values.
unpack_series <- function(packed) {
  if (!inherits(packed, "morvek_packed")) return(packed)
  values <- packed$values
  sizes <- packed$sizes
  tsp <- packed$tsp
  last <- cumsum(as.double(sizes))
  first <- last - sizes
  series <- vector("list", length(sizes))
  for (i in seq_along(sizes)) {
    y <- values[seq.int(first[[i]] + 1, length.out = sizes[[i]])]
    if (!is.null(tsp)) {
      attr(y, "tsp") <- tsp[(3L * i - 2L):(3L * i)]
      class(y) <- "ts"
    }
    series[[i]] <- y
  }
  series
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

# Runs on a worker: fits the series of one chunk into one column per
# component, so that the session only joins the chunks. Progress is reported
# once per block of series.
fit_chunk <- function(series, periods, settings, keep_fits, progress, block, sent_back) {
  call <- fit_call(periods, settings)
  n <- length(series)
  # Each fit writes its components into the chunk's columns at its own rows,
  # so that they need not be kept one by one and joined at the end.
  rows <- vapply(series, NROW, 0L, USE.NAMES = FALSE)
  first <- cumsum(as.double(rows)) - rows
  count <- length(periods) + 3L
  remainder <- count - 1L
  # Whatever the session already has (the data) or can rebuild exactly
  # (weights of one value) stays here: on a worker every column must be
  # serialised, sent and read again. stl_frac()'s remainder is the data less
  # the seasonal less the trend: while the session's own subtraction gives
  # the same bits, the session does it rather than receive a third of the
  # chunk's values. A chunk fitted in the session keeps it: it travels
  # nowhere. Neither column is made until a fit needs it.
  rebuilt <- sent_back && length(periods) == 1L
  one_weight <- NULL
  columns <- lapply(seq_len(count), function(j) {
    if (j < remainder || (j == remainder && !rebuilt)) rep(NA_real_, sum(rows))
  })
  errors <- rep(NA_character_, n)
  warnings <- notes <- rep(list(character(0)), n)
  fits <- if (keep_fits) vector("list", n)
  i <- reported <- 0L
  keep_warning <- function(w) {
    warnings[[i]] <<- c(warnings[[i]], conditionMessage(w))
    invokeRestart("muffleWarning")
  }
  keep_message <- function(m) {
    notes[[i]] <<- c(notes[[i]], sub("\n$", "", conditionMessage(m)))
    invokeRestart("muffleMessage")
  }
  keep_error <- function(e) errors[[i]] <<- conditionMessage(e)
  # The handlers are set once per chunk rather than once per series, which
  # costs as much as a short fit: an error ends the inner loop, and the outer
  # one resumes it after the failed series.
  while (i < n) {
    tryCatch(withCallingHandlers(
      while (i < n) {
        if (i - reported >= block && !is.null(progress)) {
          progress(amount = i - reported)
          reported <- i
        }
        i <- i + 1L
        y <- series[[i]]
        fit <- eval(call)
        parts <- fit_components(fit, y, periods)
        if (any(lengths(parts) != rows[[i]])) {
          stop("internal error: a component of the fit is not as long as the series")
        }
        at <- seq.int(first[[i]] + 1, length.out = rows[[i]])
        for (j in seq_len(remainder - 1L)) columns[[j]][at] <- parts[[j]]
        if (rebuilt && !identical(parts[[remainder]], remainder_of(as.double(y), parts))) {
          rebuilt <- FALSE
          columns[[remainder]] <- remainder_column(series, columns, first, rows, errors, i - 1L)
        }
        if (!rebuilt) columns[[remainder]][at] <- parts[[remainder]]
        if (is.null(columns[[count]])) {
          value <- one_value(parts[[count]])
          if (is.null(value) || (!is.null(one_weight) && !identical(value, one_weight))) {
            # The weights of the fits before, all one value, spread out.
            columns[[count]] <- rep(NA_real_, sum(rows))
            if (!is.null(one_weight)) columns[[count]][seq_len(first[[i]])] <- one_weight
            one_weight <- NULL
          } else {
            one_weight <- value
          }
        }
        if (!is.null(columns[[count]])) columns[[count]][at] <- parts[[count]]
        if (keep_fits) fits[i] <- list(fit)
      }, warning = keep_warning, message = keep_message), error = keep_error)
  }
  if (n > reported && !is.null(progress)) progress(amount = n - reported)
  failed <- !is.na(errors)
  if (any(failed)) columns <- lapply(columns, `[`, !rep(failed, rows))
  rows[failed] <- 0L
  if (!is.null(one_weight)) {
    columns[[count]] <- NULL
  } else if (is.null(columns[[count]])) {
    # No fit at all.
    columns[[count]] <- numeric(0)
  }
  list(columns = columns, one_weight = one_weight, rebuilt = rebuilt, sizes = rows,
       errors = errors, warnings = sparse(warnings), messages = sparse(notes),
       fits = fits)
}

# The column of remainders of a chunk's first `done` series that did not
# fail, rebuilt from their data and the trend and seasonal in `columns`,
# once a later fit's remainder differs from its rebuilt one.
remainder_column <- function(series, columns, first, rows, errors, done) {
  column <- rep(NA_real_, length(columns[[1L]]))
  for (k in which(is.na(errors[seq_len(done)]))) {
    at <- seq.int(first[[k]] + 1, length.out = rows[[k]])
    column[at] <- remainder_of(as.double(series[[k]]), lapply(columns[1:2], `[`, at))
  }
  column
}

# The data less the seasonal less the trend (the first two of `columns`), in
# stl_frac()'s order: the worker's check and the session's rebuilding must
# subtract alike to give the same bits.
remainder_of <- function(data, columns) data - columns[[2L]] - columns[[1L]]

# The non-empty elements of a list of messages and where they stand: most
# series say nothing, and a list of empty elements costs time to send.
sparse <- function(said) {
  at <- which(lengths(said) > 0L)
  list(at = at, text = said[at])
}

# The value every element of x holds, when it is 1 or NA (the weights of fits
# without robustness, or of fits that report none); otherwise NULL.
one_value <- function(x) {
  if (!length(x)) return(NULL)
  if (identical(x[[1L]], 1) && !anyNA(x) && all(x == 1)) return(1)
  if (identical(x[[1L]], NA_real_) && all(is.na(x)) && !any(is.nan(x))) return(NA_real_)
  NULL
}

# The columns trend, seasonal(s), remainder and weight of one fit.
fit_components <- function(fit, y, periods) {
  n <- NROW(y)
  if (length(periods) == 1L) {
    # A plain matrix: indexing the ts itself would call ts() per column.
    parts <- unclass(fit$time.series)
    if (NROW(parts) != n) {
      stop("the fit has ", NROW(parts), " values for a series of ", n,
           "; na.action must keep every observation", call. = FALSE)
    }
    return(list(as.numeric(parts[, "trend"]), as.numeric(parts[, "seasonal"]),
                as.numeric(parts[, "remainder"]), as.numeric(fit$weights)))
  }
  parts <- unclass(fit)
  if (NROW(parts) != n) {
    stop("the fit has ", NROW(parts), " values for a series of ", n, call. = FALSE)
  }
  used <- attr(fit, "periods")
  # mstl_frac() names its seasonal columns by rounded periods, in the order
  # of the exact ones it used; a period it dropped has no column.
  seasonal <- lapply(sort(periods), function(p) {
    at <- which(abs(used - p) <= 1e-8 * max(1, p))
    if (length(at)) as.numeric(parts[, 2L + at[1L]]) else rep(NA_real_, n)
  })
  weights <- attr(fit, "weights")
  if (length(weights) != n) weights <- rep(NA_real_, n)
  c(list(as.numeric(parts[, "Trend"])), seasonal,
    list(as.numeric(parts[, "Remainder"]), as.numeric(weights)))
}

# The columns of the rows of the given series (of `sizes` observations) that
# need no fit: the keys, the times and the data, as.double as the fits read
# them. NULL when the series are not all numbers.
batch_rows <- function(batch, at, sizes) {
  data <- unlist(batch$series[at], use.names = FALSE)
  if (!is.double(data)) {
    if (!is.null(data) && !is.numeric(data) && !is.logical(data)) return(NULL)
    data <- as.double(data)
  }
  list(sizes = sizes, keys = lapply(batch$keys, repeat_key, at, sizes),
       time = batch$time_column(at),
       data = data)
}

# The long data frame, its attributes and the summarising warnings. `rows`
# are batch_rows() of the series sent to be fitted, built before their
# results came back, or NULL; `columns` the components already joined by
# gather_chunks(), or NULL to join those of `fitted` here.
assemble_batch <- function(batch, todo, chunks, fitted, rows, periods, seasonal, keep_fits,
                           columns = NULL) {
  problem <- batch$problem
  problem[todo] <- unlist(lapply(fitted, `[[`, "errors"), use.names = FALSE)
  sizes <- integer(length(problem))
  sizes[todo] <- unlist(lapply(fitted, `[[`, "sizes"), use.names = FALSE)
  ok <- which(is.na(problem))
  # Rows built for all the series hold those of the failed ones too: their
  # sizes then differ from those of the fits.
  if (is.null(rows) || !identical(as.double(rows$sizes), as.double(sizes[ok]))) {
    rows <- batch_rows(batch, ok, sizes[ok])
  }
  if (length(rows$time) != sum(sizes) || length(rows$data) != sum(sizes) ||
      any(lengths(columns) != sum(sizes))) {
    stop("internal error: components and times differ in length")
  }
  data <- rows$data
  components <- if (is.null(columns)) join_chunks(fitted, data, length(seasonal)) else columns
  components <- c(list(data), components)
  names(components) <- c("data", "trend", seasonal, "remainder", "weight")
  out <- c(rows$keys, list(time = rows$time), components)
  out <- structure(out, names = names(out), row.names = c(NA_integer_, -length(data)),
                   class = "data.frame")

  failed <- which(!is.na(problem))
  attr(out, "failures") <- key_table(batch$keys, failed, problem[failed])
  counts <- list()
  for (kind in c("warnings", "messages")) {
    said <- vector("list", length(problem))
    for (k in seq_along(fitted)) {
      part <- fitted[[k]][[kind]]
      said[todo[chunks[[k]][part$at]]] <- part$text
    }
    counts[[kind]] <- lengths(said)
    attr(out, kind) <- key_table(batch$keys, rep(seq_along(said), counts[[kind]]),
                                 unlist(said, use.names = FALSE))
  }
  attr(out, "periods") <- sort(periods)
  if (keep_fits) {
    fits <- vector("list", length(problem))
    fits[todo] <- do.call(c, lapply(fitted, `[[`, "fits"))
    names(fits) <- key_labels(batch$keys)
    attr(out, "fits") <- fits
  }

  summarise_problems(attr(out, "failures"), warning, sprintf(
    "%d of %d series could not be decomposed and are left out; attr(<result>, \"failures\") lists them:",
    length(failed), length(problem)))
  for (kind in names(counts)) {
    summarise_problems(attr(out, kind), if (kind == "warnings") warning else message,
                       sprintf("%d %s from the fits of %d series; attr(<result>, \"%s\") lists them:",
                               sum(counts[[kind]]), kind, sum(counts[[kind]] > 0L), kind))
  }
  out
}

# The component columns (trend, seasonal(s), remainder, weight) of chunks
# that kept their own, joined; `data` are the observations of their series.
join_chunks <- function(fitted, data, seasonal_count) {
  # Remainders the workers left out are rebuilt here: over the whole column
  # when every chunk left it out, as is usual, otherwise chunk by chunk.
  rebuilt <- vapply(fitted, function(f) isTRUE(f$rebuilt), NA)
  all_rebuilt <- length(rebuilt) > 0L && all(rebuilt)
  chunk_rows <- vapply(fitted, function(f) sum(f$sizes), 0)
  first_row <- cumsum(chunk_rows) - chunk_rows
  components <- lapply(seq_len(seasonal_count + 2L), function(j) {
    if (j == 3L && all_rebuilt) return(NULL)
    join_pieces(lapply(seq_along(fitted), function(k) {
      f <- fitted[[k]]
      if (j != 3L || !rebuilt[k]) return(f$columns[[j]])
      at <- seq.int(first_row[k] + 1, length.out = chunk_rows[k])
      remainder_of(data[at], f$columns)
    }))
  })
  if (all_rebuilt) components[3L] <- list(remainder_of(data, components))
  ones <- lapply(fitted, `[[`, "one_weight")
  weight <- if (length(ones) && !is.null(ones[[1L]]) &&
                all(vapply(ones, identical, TRUE, ones[[1L]]))) {
    rep(ones[[1L]], length(data))
  } else {
    join_pieces(lapply(fitted, function(f) {
      if (is.null(f$one_weight)) f$columns[[length(f$columns)]]
      else rep(f$one_weight, sum(f$sizes))
    }))
  }
  c(components, list(weight))
}

# One column from its pieces (the chunks of the batch) put end to end in one
# allocation: a long vector is fresh memory,
# which costs about as much to fill as a pass of the fits over it.
join_pieces <- function(pieces) {
  # One piece is the column already; c() would copy it.
  if (length(pieces) == 1L && is.double(pieces[[1L]]) && is.null(attributes(pieces[[1L]]))) {
    return(pieces[[1L]])
  }
  column <- unlist(do.call(c, pieces), use.names = FALSE)
  if (is.null(column)) numeric(0) else column
}

# The key of each series repeated along its rows; rep() keeps the class of
# the common key types without a vector of row numbers.
repeat_key <- function(column, at, times) {
  if (is.null(oldClass(column)) || is.factor(column) ||
      inherits(column, c("Date", "POSIXct"))) {
    return(rep(column[at], times))
  }
  column[rep(at, times)]
}

# The key columns of the given series beside a message each.
key_table <- function(keys, at, message) {
  table <- keys[at, , drop = FALSE]
  row.names(table) <- NULL
  table$message <- as.character(message)
  table
}

# One label per row of a table of keys: the keys joined by "/", or the row
# number when there is no key column.
key_labels <- function(keys) {
  if (!length(keys)) return(as.character(seq_len(nrow(keys))))
  do.call(paste, c(lapply(unname(keys), as.character), sep = "/"))
}

# One warning (or message) for a whole table of problems, showing the first
# few.
summarise_problems <- function(table, signal, header) {
  if (!nrow(table)) return(invisible())
  labels <- key_labels(table[names(table) != "message"])
  shown <- utils::head(sprintf("  %s: %s", labels, table$message), 3L)
  more <- if (nrow(table) > 3L) sprintf("  ... and %d more", nrow(table) - 3L)
  text <- paste(c(header, shown, more), collapse = "\n")
  if (identical(signal, warning)) warning(text, call. = FALSE) else message(text)
}


# Column names of the seasonal components: one period gives stl's name,
# several give mstl's names in lower case.
seasonal_names <- function(periods) {
  if (length(periods) == 1L) return("seasonal")
  make.unique(paste0("seasonal", round(sort(periods), 2)))
}
