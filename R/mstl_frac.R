#' Multi-seasonal decomposition by LOESS for fractional periods
#'
#' Decomposes a series with several seasonal cycles (a weekly and a yearly
#' one in daily data, say) into a trend, one seasonal component per period
#' and a remainder, by the MSTL procedure of Bandara, Hyndman and Bergmeir
#' (2021) as [forecast::mstl()] runs it, but with [stl_frac()] in place of
#' [stats::stl()]: the periods may be fractional (7, 365.25; 24, 168, 8766)
#' and are never rounded, and missing values are left missing, not
#' interpolated.
#'
#' The periods are sorted in ascending order. Periods of `length(x) / 2`
#' observations or more, of which `x` holds no more than two cycles, are
#' dropped with a warning that names them (as [forecast::mstl()] drops them,
#' following [stats::stl()], which needs more than two cycles); a period of 1
#' stands for no seasonal cycle and is dropped silently. Each of `iterate` passes visits the periods in turn:
#' it adds that period's current seasonal component back to the seasonally
#' adjusted series, decomposes the result at that period with [stl_frac()],
#' and takes the new seasonal component from it. The trend is that of the
#' last decomposition, and the remainder is what the trend and the seasonal
#' components leave of the (transformed) data. With a single period one pass
#' is made, since a second would repeat the first, as [forecast::mstl()] does
#' for a time series that is not an `msts`.
#'
#' With no usable period the trend is estimated by [stats::supsmu()], as
#' [forecast::mstl()] does, and a message says so; with missing values the
#' super smoother is fitted to the observed points and its trend joined
#' linearly across the gaps.
#'
#' For whole periods, no missing values and non-robust fits, the numbers are
#' those of [forecast::mstl()] with the same arguments (to rounding). Robust
#' fits of series of even length may differ slightly, for the reason given
#' under Robustness in [stl_frac()].
#'
#' @section Missing values: Missing values are handled by [stl_frac()] as
#'   they are: no value of `x` is interpolated. Every seasonal component and
#'   the trend are estimated at every position, missing ones included; the
#'   remainder is `NA` exactly where `x` is (and where the Box-Cox
#'   transformation cannot take a value of `x`, see `lambda`). Within a gap
#'   longer than a LOESS window reaches, [stl_frac()] has no fit to give; there
#'   each seasonal component is carried across the gap from the same phase of
#'   the nearest cycles before and after it (linearly in the number of cycles
#'   between them), and the trend is joined linearly across it.
#'
#' @param x A univariate time series, a multi-seasonal time series (`msts`,
#'   from the `forecast` package) or a numeric vector.
#' @param periods The seasonal periods in observations, each at least 2 or
#'   exactly 1 (no seasonal cycle); they may be fractional. Defaults to the
#'   `seasonal.periods` of an `msts`, and to `frequency(x)` otherwise.
#' @param s.window The seasonal windows passed to [stl_frac()]: one value for
#'   all periods, or one per period in the order of `periods` (recycled). A
#'   list may mix `"periodic"` with spans, such as `list("periodic", 13)`.
#'   Each value is passed on as it is, so every value that [stl_frac()]
#'   accepts works per period. The default gives 11 to the smallest period,
#'   15 to the next, and so on, as in [forecast::mstl()].
#' @param iterate Number of passes over the periods, a whole number; values
#'   below 1 count as 1, as in [forecast::mstl()].
#' @param lambda `NULL` for no transformation, a Box-Cox parameter, or
#'   `"auto"` to choose one with [forecast::BoxCox.lambda()] (which needs
#'   the `forecast` package). The data are transformed before the
#'   decomposition as [forecast::BoxCox()] does; values the transformation
#'   cannot take (zero and negative values when `lambda <= 0`) are treated
#'   as missing, with a warning.
#' @param biasadj Whether forecasts built on this decomposition should be
#'   bias-adjusted when they are transformed back; it does not change the
#'   decomposition and is stored with `lambda`.
#' @param robust Whether [stl_frac()] uses robustness weights.
#' @param ... Further arguments to [stl_frac()], by name: `s.degree`,
#'   `t.window`, `t.degree`, `l.window`, `l.degree`, the jumps, `inner` and
#'   `outer`. They apply to every period.
#'
#' @return An object of class `c("mstl_frac", "mstl", ...)`, shaped as a
#'   result of [forecast::mstl()]: a multiple time series with the time base
#'   of `x` (a numeric vector gets start 1 and frequency the largest period)
#'   and the columns
#'   \item{Data}{`x` as given (before any Box-Cox transformation);}
#'   \item{Trend}{the trend;}
#'   \item{Seasonal\emph{p}}{one seasonal component per period, in
#'     ascending order, named after the period rounded to 2 decimals
#'     (`Seasonal7`, `Seasonal365.25`);}
#'   \item{Remainder}{the remainder.}
#'   With `lambda`, the trend, seasonal and remainder columns add up to the
#'   transformed data. The classes after `"mstl"` are those
#'   [forecast::mstl()] gives: `c("msts", "mts", "ts", "matrix")` for an
#'   `msts` (whose `msts` attribute is kept) and `c("mts", "ts", "matrix")`
#'   otherwise. The attribute `periods` holds the periods used, exactly, in
#'   ascending order (`numeric(0)` when there is none); the attribute
#'   `lambda` holds the Box-Cox parameter when one was used, itself with the
#'   attribute `biasadj`. The functions of the `forecast` package for
#'   `mstl` results, such as [forecast::seasonal()], [forecast::trendcycle()],
#'   [forecast::remainder()], [forecast::seasadj()] and `autoplot()`, apply;
#'   so do [print()], [summary()] and [plot()] methods of this package.
#'
#' @references K. Bandara, R. J. Hyndman and C. Bergmeir (2021). MSTL: A
#'   seasonal-trend decomposition algorithm for time series with multiple
#'   seasonal patterns. *arXiv* 2107.13462.
#'
#' @seealso [stl_frac()] for one period; [forecast::mstl()].
#'
#' @examples
#' # Three years of daily data with a weekly and a yearly cycle.
#' set.seed(1)
#' day <- seq_len(3 * 365)
#' y <- 20 + 0.002 * day + sin(2 * pi * day / 7) +
#'   4 * cos(2 * pi * day / 365.25) + rnorm(length(day), sd = 0.5)
#' fit <- mstl_frac(y, periods = c(7, 365.25))
#' head(fit)
#' summary(fit)
#' plot(fit)
#'
#' # Whole periods give the numbers of forecast::mstl().
#' if (requireNamespace("forecast", quietly = TRUE)) {
#'   x <- forecast::msts(y, seasonal.periods = c(7, 91))
#'   all.equal(unclass(mstl_frac(x)), unclass(forecast::mstl(x)),
#'             check.attributes = FALSE)
#' }
#'
#' # Missing values stay missing in the remainder only.
#' y[100:130] <- NA
#' fit <- mstl_frac(y, periods = c(7, 365.25), s.window = list(11, "periodic"))
#' colSums(is.na(fit))
#' @export
mstl_frac <- function(x, periods = if (inherits(x, "msts")) attr(x, "msts") else frequency(x),
                      s.window = 7 + 4 * seq_len(6), iterate = 2, lambda = NULL,
                      biasadj = FALSE, robust = FALSE, ...) {
  check_series(x)
  check_stl_frac_dots(...)
  data <- as.double(x)
  n <- length(data)
  check_observed(data)
  check_periods(periods)
  check_s_windows(s.window)
  check_count(iterate, "iterate", 0L)
  check_lambda(lambda)
  check_flag(biasadj, "biasadj")
  check_flag(robust, "robust")

  seasons <- usable_periods(periods, s.window, n)
  periods <- seasons$periods
  frequency_out <- max(periods, 1)
  tsp_out <- if (is.ts(x)) tsp(x) else c(1, 1 + (n - 1) / frequency_out, frequency_out)

  y <- data
  if (!is.null(lambda)) {
    if (identical(lambda, "auto")) {
      lambda <- auto_lambda(ts(data, start = tsp_out[1L], frequency = tsp_out[3L]))
    }
    y <- box_cox(data, lambda)
  }
  # Fitted at a power-of-two scale (R/unit_scale.R); see from_unit_scale below.
  unit <- unit_scale(y)
  y <- unit$y

  if (length(periods)) {
    fit <- mstl_passes(y, periods, seasons$s.window, max(1L, iterate),
                       robust, ...)
    trend <- fit$trend
    seasonals <- fit$seasonals
    deseasoned <- fit$deseasoned
  } else {
    message(if (seasons$asked) {
      "mstl_frac: x holds no period more than twice"
    } else {
      "mstl_frac: x has no seasonal period"
    }, "; only the trend is estimated, by stats::supsmu")
    trend <- supsmu_trend(y)
    seasonals <- list()
    deseasoned <- y
  }

  components <- do.call(cbind, c(list(trend), seasonals, list(deseasoned - trend)))
  out <- cbind(data, from_unit_scale(components, unit))
  colnames(out) <- c("Data", "Trend",
                     if (length(periods)) paste0("Seasonal", round(periods, 2)),
                     "Remainder")
  # The classes and attributes forecast::mstl() gives its result.
  attr(out, "tsp") <- tsp_out
  if (inherits(x, "msts")) {
    class(out) <- c("mstl_frac", "mstl", "msts", "mts", "ts", "matrix")
    attr(out, "msts") <- attr(x, "msts")
  } else {
    class(out) <- c("mstl_frac", "mstl", "mts", "ts", "matrix")
  }
  attr(out, "periods") <- periods
  if (!is.null(lambda)) attr(out, "lambda") <- structure(lambda, biasadj = biasadj)
  out
}

# The passes over the periods. The seasonally adjusted series is carried
# from fit to fit and each component added back just before its own fit, in
# the order of forecast::mstl, so whole periods give its numbers.
mstl_passes <- function(y, periods, s.window, iterate, robust, ...) {
  k <- length(periods)
  if (k == 1L) iterate <- 1L
  seasonals <- vector("list", k)
  deseasoned <- y
  for (pass in seq_len(iterate)) {
    for (i in seq_len(k)) {
      if (pass > 1L) deseasoned <- deseasoned + seasonals[[i]]
      fit <- stl_frac(deseasoned, s.window = s.window[[i]], robust = robust, ...,
                      period = periods[i])
      # `[` on a ts rebuilds its time base, which costs as much as a whole
      # fit at a short period: the columns are read from the bare matrix.
      seasonals[[i]] <- unclass(fit$time.series)[, "seasonal"]
      deseasoned <- deseasoned - seasonals[[i]]
    }
  }
  # Only missing observations can be left without a fit (a gap longer than a
  # window); the components are estimated there too, from their neighbours.
  for (i in seq_len(k)) seasonals[[i]] <- fill_along_cycles(seasonals[[i]], periods[i])
  list(trend = join_gaps(unclass(fit$time.series)[, "trend"]),
       seasonals = seasonals, deseasoned = deseasoned)
}

# Fills the missing values of a seasonal component from the same phase of
# the nearest cycles on either side: linear in the number of cycles between
# them, or the one side's value at the ends. A point of a fractional cycle is
# interpolated between its two neighbours, as the fits sample it. A phase
# with no value in any cycle stays missing.
fill_along_cycles <- function(s, period) {
  gaps <- which(is.na(s))
  if (!length(gaps)) return(s)
  near <- if (period == round(period)) {
    nearest_in_phase(s, as.integer(period), gaps)
  } else {
    nearest_along_cycles(s, period, gaps)
  }
  before <- near$before
  after <- near$after
  both <- !is.na(before) & !is.na(after)
  filled <- ifelse(is.na(before), after, before)
  filled[both] <- before[both] + (after[both] - before[both]) *
    near$cycles_before[both] / (near$cycles_before[both] + near$cycles_after[both])
  s[gaps] <- filled
  s
}

# The nearest values of the same phase before and after each gap, and how
# many cycles away they lie, for a fractional period: one step of a cycle at
# a time, for the gaps not yet resolved.
nearest_along_cycles <- function(s, period, gaps) {
  n <- length(s)
  before <- after <- rep(NA_real_, length(gaps))
  cycles_before <- cycles_after <- rep(NA_real_, length(gaps))
  open_before <- open_after <- seq_along(gaps)
  for (k in seq_len(ceiling(n / period))) {
    found <- value_at(s, gaps[open_before] - k * period)
    hit <- !is.na(found)
    before[open_before[hit]] <- found[hit]
    cycles_before[open_before[hit]] <- k
    open_before <- open_before[!hit]
    found <- value_at(s, gaps[open_after] + k * period)
    hit <- !is.na(found)
    after[open_after[hit]] <- found[hit]
    cycles_after[open_after[hit]] <- k
    open_after <- open_after[!hit]
    if (!length(open_before) && !length(open_after)) break
  }
  list(before = before, after = after, cycles_before = cycles_before,
       cycles_after = cycles_after)
}

# The same for a whole period, in time linear in the length: the values are
# laid out phase by phase, cycles in order, and a running maximum (minimum)
# of the places of values carries the last (next) one along each phase. The
# keys are doubled so that an odd key marks a phase with no value yet, and
# never reaches into the next phase.
nearest_in_phase <- function(s, period, gaps) {
  n <- length(s)
  cycles <- (n + period - 1L) %/% period
  phase <- (gaps - 1L) %% period
  place <- phase * cycles + (gaps - 1L) %/% period + 1L
  by_phase <- rep(NA_real_, period * cycles)
  by_phase[(seq_len(n) - 1L) %% period * cycles + (seq_len(n) - 1L) %/% period + 1L] <- s
  j <- seq_along(by_phase)
  row <- (j - 1L) %/% cycles
  present <- !is.na(by_phase)
  last <- cummax(ifelse(present, 2 * j, 2 * row * cycles + 1))[place]
  nxt <- rev(cummin(rev(ifelse(present, 2 * j, 2 * (row + 1) * cycles + 1))))[place]
  has_before <- last %% 2 == 0
  has_after <- nxt %% 2 == 0
  before <- after <- cycles_before <- cycles_after <- rep(NA_real_, length(gaps))
  before[has_before] <- by_phase[last[has_before] / 2]
  cycles_before[has_before] <- place[has_before] - last[has_before] / 2
  after[has_after] <- by_phase[nxt[has_after] / 2]
  cycles_after[has_after] <- nxt[has_after] / 2 - place[has_after]
  list(before = before, after = after, cycles_before = cycles_before,
       cycles_after = cycles_after)
}

# Joins a trend linearly across the positions left without a fit.
join_gaps <- function(trend) {
  if (!anyNA(trend)) return(trend)
  at <- which(!is.na(trend))
  stats::approx(at, trend[at], xout = seq_along(trend), rule = 2)$y
}

# Sorts the periods, pairs each with its seasonal window, drops the period 1
# (no cycle) and, with a warning, the periods that x holds no more than twice.
usable_periods <- function(periods, s.window, n) {
  s.window <- rep_len(as.list(s.window), length(periods))
  keep <- periods != 1
  ord <- order(periods[keep])
  periods <- as.double(periods[keep][ord])
  s.window <- s.window[keep][ord]
  if (anyDuplicated(periods)) {
    stop("periods must not repeat a period", call. = FALSE)
  }
  too_long <- n <= 2 * periods
  if (any(too_long)) {
    warning(sprintf(
      "dropping period%s %s: x (%d observations) holds no more than two cycles",
      if (sum(too_long) > 1L) "s" else "", paste(periods[too_long], collapse = ", "),
      n), call. = FALSE)
  }
  list(periods = periods[!too_long], s.window = s.window[!too_long],
       asked = any(keep))
}

# forecast::BoxCox() with a known lambda, on a plain vector. Values the
# transformation cannot take become missing, which the fits then skip.
box_cox <- function(y, lambda) {
  observed <- !is.na(y)
  if (lambda < 0) y[which(y < 0)] <- NA
  out <- if (lambda == 0) suppressWarnings(log(y)) else (sign(y) * abs(y)^lambda - 1) / lambda
  lost <- which(!is.finite(out) & observed)
  if (length(lost)) {
    warning(sprintf(paste("%d value%s of x cannot be Box-Cox transformed with",
                          "lambda = %s and %s treated as missing"),
                    length(lost), if (length(lost) > 1L) "s" else "",
                    format(lambda), if (length(lost) > 1L) "are" else "is"),
            call. = FALSE)
    out[lost] <- NA
  }
  out
}

# The lambda that forecast::BoxCox(x, "auto") would choose.
auto_lambda <- function(x, available = requireNamespace("forecast", quietly = TRUE)) {
  if (!available) {
    stop("lambda = \"auto\" needs the forecast package (forecast::BoxCox.lambda); ",
         "install it or give lambda as a number", call. = FALSE)
  }
  forecast::BoxCox.lambda(x, lower = -0.9)
}

# The trend of a series without a seasonal cycle: Friedman's super smoother,
# fitted to the observed points and joined linearly across missing ones.
supsmu_trend <- function(y) {
  at <- which(!is.na(y))
  fit <- stats::supsmu(at, y[at])
  if (length(at) == length(y)) return(fit$y)
  trend <- rep(NA_real_, length(y))
  trend[fit$x] <- fit$y
  join_gaps(trend)
}

check_periods <- function(periods) {
  if (!is.numeric(periods) || anyNA(periods) || any(!is.finite(periods)) ||
      any(periods < 1) || any(periods > 1 & periods < 2)) {
    stop("periods must be finite numbers of at least 2 (or 1, for no seasonal cycle)",
         call. = FALSE)
  }
}

check_s_windows <- function(s.window) {
  if (!length(s.window) ||
      !(is.atomic(s.window) || is.list(s.window))) {
    stop("s.window must hold one value, or one per period", call. = FALSE)
  }
}

check_lambda <- function(lambda) {
  if (is.null(lambda) || identical(lambda, "auto")) return(invisible())
  if (!is_number(lambda) || !is.finite(lambda)) {
    stop("lambda must be NULL, \"auto\" or a finite number", call. = FALSE)
  }
}

# The arguments mstl_frac sets itself cannot come through `...`, and unnamed
# ones would land on whichever stl_frac() argument comes next.
check_stl_frac_dots <- function(...) {
  dots <- names(list(...))
  if (...length() && (is.null(dots) || any(!nzchar(dots)))) {
    stop("arguments passed on to stl_frac() must be named", call. = FALSE)
  }
  taken <- intersect(dots, c("x", "period", "na.action"))
  if (length(taken)) {
    stop(sprintf(paste("%s cannot be passed to stl_frac() by mstl_frac:",
                       "periods are set by `periods`, and missing values are",
                       "kept and skipped"), taken[1L]), call. = FALSE)
  }
}
