#' Decompose many series in one call
#'
#' Decomposes every series of a matrix, a list or a long data frame with
#' [stl_frac()] (one period) or [mstl_frac()] (several periods), with the same
#' settings for all, and returns their components stacked in one long data
#' frame. The series are fitted in parallel on whatever workers the user's
#' [future::plan()] provides.
#'
#' @section Input shapes:
#' * A matrix, a multivariate `ts` (or `msts`) or a multi-column zoo or xts
#'   object: each column is a series. The times are those of the time series,
#'   or `1, 2, ...` for a plain matrix; the key column holds the column names
#'   (or the column numbers when there are none). A single vector or
#'   univariate time series is one series.
#' * A list of series (vectors or univariate `ts`, zoo or xts series, of any
#'   lengths): the key column holds the names of the list (or the element
#'   numbers). The times are those of each series, or `1, 2, ...` for a plain
#'   vector.
#' * A long data frame or tibble, one row per observation, in the shape of
#'   \pkg{tsibble} data: `key` names the column(s) that identify a series,
#'   `index` the time column (numbers, dates, date-times, or any class stored
#'   as numbers, such as `zoo::yearmon`) and `value` the observations. Rows
#'   may come in any order. A data frame grouped with `dplyr::group_by()`
#'   takes its grouping columns as `key` when `key` is not given.
#'
#' Column or element names, and the keys of a data frame, must tell the
#' series apart: names that repeat, or keys or names that are missing or
#' empty, stop the call with a message that shows them.
#'
#' @section Time grids:
#' Every series lies on a regular grid of its own, found from its own times
#' as [stl_frac()] finds the grid of a zoo or xts series: dates a whole
#' number of days apart, or on the same day of every month, quarter or year
#' (month ends count as one day); date-times a whole number of seconds,
#' minutes or hours apart, or at one clock time of every day in their own
#' time zone (a daily series across a change of clock keeps its grid);
#' `yearmon` and `yearqtr`; equally spaced numbers. Each series' grid runs
#' from its first time to its last at its own step, so a weekly series in a
#' batch of daily ones is fitted at its weekly step, and `periods` counts the
#' steps of each series' own grid. A time absent from a series is a gap: it
#' becomes a missing observation, and appears in the result with `data` `NA`.
#' The components of every series equal those of [stl_frac()] or
#' [mstl_frac()] on its values with the gaps filled with `NA`.
#'
#' Times that fit no regular grid (weekdays only, repeated, missing or
#' unsorted times in a zoo series, times off the step of the others), or a
#' grid that would hold more than ten times as many times as observations (a
#' mistyped time far from the rest), fail their own series only, with a
#' message that names the series and shows the times at fault in the index's
#' own units (see Failures); the other series keep their grids and rows.
#'
#' In the matrix and list forms each series is passed to the fitting function
#' as it is (with its time base when it is a time series; a zoo or xts series
#' with gaps filled out to its grid), so the components equal, bit for bit,
#' those of a call such as `stl_frac(x[, j], period = periods, ...)`.
#'
#' @section Parallel work:
#' The series are fitted where the current [future::plan()] says: one after
#' another in this session under the default `plan(sequential)` (or when
#' \pkg{future} is not installed), and otherwise in chunks of consecutive
#' series, each chunk sent to a worker as one future. The plan is set once,
#' before the calls it serves:
#'
#' ```
#' # Two R processes on this machine
#' future::plan(future::multisession, workers = 2)
#' parts <- decompose_many(sales, periods = 7, s.window = 13,
#'                         key = "store", index = "day", value = "units")
#'
#' # Forked processes (Linux and macOS, outside RStudio)
#' future::plan(future::multicore, workers = 4)
#'
#' # R processes on other machines, reached by ssh
#' future::plan(future::cluster, workers = c("node1", "node1", "node2"))
#'
#' # A Slurm scheduler through future.batchtools, each chunk one job of
#' # 500 series
#' future::plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl")
#' parts <- decompose_many(meters, periods = c(48, 336), key = "meter",
#'                         index = "time", value = "kwh", chunk_size = 500)
#'
#' # Back to this session alone
#' future::plan(future::sequential)
#' ```
#'
#' By default each worker gets one chunk, and the chunks hold about the same
#' number of observations; a plan with no set number of workers gets chunks
#' of about a hundred series. `chunk_size` sets the number of series per
#' chunk instead: smaller chunks even out workers of different speeds, and on
#' a scheduler, where every chunk is a job, a size that makes a job last
#' minutes rather than seconds suits best. A chunk starts when a worker is
#' free for it. On socket plans ([future::multisession], [future::cluster]),
#' `options(socketOptions = "no-delay")` set before [future::plan()] spares
#' each chunk a wait on its messages to and from its worker.
#' Every series is fitted on its own by the same call whatever the plan and
#' the chunks, so the results are identical, provided that the workers run
#' the same version of \pkg{morvek}, which they load themselves.
#'
#' A worker that dies while it fits a chunk (killed, or out of memory) costs
#' only that chunk: its series fail with the worker's error (see Failures)
#' and every other series is returned. A chunk that no worker of the plan
#' can take is fitted in this session, with a warning.
#'
#' An interrupt (Ctrl-C) or a time limit set by [setTimeLimit()] ends the
#' whole call. The chunks still being fitted by workers on this machine stop
#' soon after, and the next call collects them before it starts its own. An
#' interrupt can also cut a message between this session and a worker half
#' way; the next call then finds that worker out of step, leaves it aside
#' for the rest of the session and says so in a warning: setting the plan
#' again, as in `future::plan(future::multisession, workers = 2)`, starts
#' fresh workers.
#'
#' @section Failures:
#' A series that cannot be decomposed (too short, all missing, refused by the
#' fitting function, with times that fit no grid, not numbers, longer than a
#' vector can index, or in the chunk of a worker that died) does not stop the
#' batch: it is left out of the components, its key and error message are
#' listed in the attribute `"failures"`, and one warning at the end counts
#' and shows the failures. Warnings that fits raise are collected the same
#' way, in the attribute `"warnings"`, with one summarising warning, and so
#' are their messages, in the attribute `"messages"`, with one summarising
#' message (rather than one line per series). Errors in the call itself (an
#' unknown setting, a bad `periods`, a missing column, names or keys that do
#' not tell the series apart) stop at once.
#'
#' @section Chosen windows:
#' With `s.window = "cv"` (for [mstl_frac()], for some of the periods, as in
#' `s.window = list(13, "cv")`) each series gets its own window, chosen by
#' cross-validation. The attribute `"s.window"` lists them without
#' `keep_fits`: a data frame of the key(s) of every series decomposed and one
#' column per seasonal component, named as the component columns are
#' (`seasonal`, or `seasonal7`, `seasonal365.25`, ...), that holds the chosen
#' window as text, `"periodic"` or a number such as `"13"` (`NA` for a
#' period whose window was given, or that the fit dropped). The scores stay
#' in the fits (see [stl_frac_cv]).
#'
#' @section Progress:
#' Progress is reported through \pkg{progressr}, only when the user asks for
#' it, for instance by wrapping the call in [progressr::with_progress()] or by
#' `progressr::handlers(global = TRUE)`; it works across every future plan.
#' Nothing is printed otherwise. Updates come about a hundred times per batch.
#'
#' @param x The series: a matrix or multivariate time series (one series a
#'   column), a list of series, or a long data frame or tibble (see Input
#'   shapes).
#' @param periods The seasonal period(s) in observations, shared by all
#'   series; each at least 2, possibly fractional. One period uses
#'   [stl_frac()], several use [mstl_frac()]. Defaults to the frequency of a
#'   time series `x` (the `seasonal.periods` of an `msts`), or to the
#'   frequency that all series of a list share; a data frame needs it.
#' @param ... Settings passed to every call of [stl_frac()] (which needs
#'   `s.window`) or [mstl_frac()], by name, such as `s.window = 7` or
#'   `robust = TRUE`.
#' @param key For a data frame, the name(s) of the column(s) that identify a
#'   series, or `NULL` when `x` holds one series; for a grouped data frame,
#'   its grouping columns by default. For the other shapes, the
#'   name of the key column of the result (default `"series"`).
#' @param index For a data frame, the name of the time column.
#' @param value For a data frame, the name of the column of observations.
#' @param keep_fits Whether to keep the individual fit objects in the
#'   attribute `"fits"`.
#' @param chunk_size Number of series per chunk of work when the plan has
#'   workers; `NULL` gives one chunk per worker (see Parallel work).
#'
#' @return A data frame (a tibble when `x` is a tibble or a grouped data
#'   frame) with one row per time of the grid of every decomposed series, in
#'   the order of the series in `x` (a data frame's series in the order their
#'   keys first appear) and of time, with the columns:
#'   \item{key column(s)}{the key(s) of the series, under their own names and
#'     of their own type;}
#'   \item{time}{the time, of the class of the input's times; for a data
#'     frame, this column keeps the name of the `index` column;}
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
#'   \item{s.window}{with `s.window = "cv"`, the windows chosen for each
#'     series (see Chosen windows);}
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
#' # Each series on its own grid: monthly dates on the 1st and on the 15th,
#' # one month missing, which comes back with data NA; the windows chosen
#' # by cross-validation.
#' months <- data.frame(
#'   shop = rep(c("a", "b"), each = 48),
#'   month = c(seq(as.Date("2001-01-01"), by = "month", length.out = 48),
#'             seq(as.Date("2003-06-15"), by = "month", length.out = 48)),
#'   sales = c(ldeaths[1:48], mdeaths[1:48])
#' )[-60, ]
#' parts <- decompose_many(months, periods = 12, s.window = "cv",
#'                         key = "shop", index = "month", value = "sales")
#' parts[parts$shop == "b" & is.na(parts$data), ]
#' attr(parts, "s.window")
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
  components <- c("data", "trend", seasonal, "remainder", "weight")

  if (is.data.frame(x)) {
    if (missing(key) && inherits(x, "grouped_df") && requireNamespace("dplyr", quietly = TRUE)) {
      key <- dplyr::group_vars(x)
    }
    if (missing(key)) {
      stop("key must name the column(s) of x that identify a series, or be NULL",
           call. = FALSE)
    }
    if (missing(index)) stop("index must name the time column of x", call. = FALSE)
    if (missing(value)) stop("value must name the column of x that holds the observations",
                             call. = FALSE)
    batch <- series_from_frame(x, key, index, value, components)
    time_name <- index
  } else {
    if (!missing(index) || !missing(value)) {
      stop("index and value apply only to a data frame x", call. = FALSE)
    }
    if (missing(key)) key <- "series"
    check_key_name(key, c("time", components))
    batch <- if (is.list(x)) series_from_list(x, key) else series_from_matrix(x, key)
    time_name <- "time"
  }

  todo <- which(is.na(batch$problem))
  series <- batch$series[todo]
  shared <- shared_by_chunks(periods, settings, keep_fits, length(todo))
  # The progressor finishes when this function returns; without handlers its
  # signals are ignored.
  progress <- if (length(todo) && requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(todo))
  }
  outcome <- if (!length(todo) || fits_in_session()) {
    fit_chunk(series, shared, progress)
  } else {
    chunks <- batch_chunks(lengths(series), chunk_size, default_parts(length(todo)))
    fit_on_plan(series, chunks, shared, progress,
                prepare = function() batch$columns(todo, lengths(series)))
  }
  out <- assemble_batch(batch, todo, outcome, shared, c(time_name, components))
  if (inherits(x, "tbl_df")) out <- as_tibble_result(out)
  out
}
