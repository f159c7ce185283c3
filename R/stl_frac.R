#' Seasonal-trend decomposition by LOESS for a possibly fractional period
#'
#' Decomposes a series into seasonal, trend and remainder components by the
#' STL procedure of Cleveland et al. (1990), as [stats::stl()] does, but the
#' seasonal period may be fractional (7.5, 52.18, 365.25 observations per
#' cycle) and missing values are allowed.
#'
#' The arguments mean what they mean for [stats::stl()]. The cycle subseries
#' of a fractional period are the points one period apart; where such a point
#' falls between two observations its value is interpolated linearly. Each
#' subseries is smoothed by LOESS in subseries-index space and extended by one
#' cycle at both ends; the low-pass filter is a moving average of length
#' `period` (the fraction weighting the last point), another one of length
#' `period` (the fraction weighting the first point) and one of length 3, which
#' together form a centred symmetric filter. For a whole period every step,
#' every default and the window rounding are those of [stats::stl()], and the
#' results agree with it to rounding (see Robustness for the one exception).
#'
#' Windows are truncated to whole numbers, raised to at least 3 and made odd,
#' as [stats::stl()] does. The default `t.window` is
#' `nextodd(ceiling(1.5 * period / (1 - 1.5 / s.window)))` and the default
#' `l.window` is the smallest odd whole number not below `period`.
#'
#' With `s.window = "periodic"` the seasonal smoother uses a window of
#' `10 * n + 1` subseries points and degree 0, so every cycle subseries is
#' smoothed to (nearly) its mean. For a whole period the seasonal component is
#' then averaged by position in the cycle, and the remainder recomputed, as
#' [stats::stl()] does. For a fractional period positions in the cycle do not
#' repeat, so no such averaging is done: the seasonal component repeats only
#' approximately, from cycle to cycle.
#'
#' @section Missing values: Missing values in `x` are skipped by every fit.
#'   The seasonal and trend components are estimated at every position the
#'   fits reach, missing positions included; the remainder is `NA` exactly
#'   where `x` is. Robustness weights are computed from the observed residuals
#'   only, and the returned weight of a missing observation is 0.
#'
#' @section Robustness: With `outer > 0` the observations get bisquare weights
#'   from the absolute residuals r, `|x - seasonal - trend|`: 1 where
#'   r is at most 0.001 h, `(1 - (r/h)^2)^2` where it is at most 0.999 h, 0 beyond, with
#'   `h = 6 * median(r)`. The median is the true median. [stats::stl()]
#'   obtains it from a partial sort that, for an even number of observations,
#'   sometimes returns a value other than the mean of the two middle order
#'   statistics, so robust fits of series of even length may differ from
#'   [stats::stl()]'s; for odd lengths they agree to rounding.
#'
#' @param x A univariate time series or a numeric vector.
#' @param s.window Either the string `"periodic"` or the span of the seasonal
#'   LOESS window, in points of a cycle subseries (that is, in cycles).
#' @param s.degree Degree of the seasonal LOESS fits, 0 or 1.
#' @param t.window Span of the trend LOESS window, in observations. `NULL`
#'   takes the default described in Details.
#' @param t.degree Degree of the trend LOESS fits, 0 or 1.
#' @param l.window Span of the LOESS window of the low-pass filter, in
#'   observations. `NULL` takes the smallest odd whole number not below
#'   `period`.
#' @param l.degree Degree of the low-pass LOESS fits, 0 or 1.
#' @param s.jump,t.jump,l.jump Each smoother fits exactly only every `jump`-th
#'   point (and the last) and interpolates linearly in between.
#' @param robust Whether to use robustness weights; it sets the defaults of
#'   `inner` and `outer`.
#' @param inner Number of inner (backfitting) iterations, at least 1.
#' @param outer Number of outer robustness iterations, at least 0.
#' @param na.action A function applied to `x` first, as in [stats::stl()].
#'   The default, [stats::na.pass()], keeps missing values, which every fit
#'   then skips.
#' @param period The seasonal period in observations, at least 2; it may be
#'   fractional. Defaults to `frequency(x)`, so a numeric vector needs it.
#'
#' @return An object of class `c("stl_frac", "stl")`, a list with the
#'   components of a [stats::stl()] result in the same order, and `period`:
#'   \item{time.series}{a time series with the columns `seasonal`, `trend`
#'     and `remainder`; it keeps the time base of `x` when `x` is a time
#'     series, and otherwise starts at 1 with frequency `period`.}
#'   \item{weights}{the robustness weights of the last pass (all 1 when
#'     `outer` is 0).}
#'   \item{call}{the matched call.}
#'   \item{win}{the spans used (`s`, `t`, `l`), odd and at least 3.}
#'   \item{deg}{the degrees (`s`, `t`, `l`).}
#'   \item{jump}{the jumps (`s`, `t`, `l`).}
#'   \item{inner, outer}{the numbers of iterations.}
#'   \item{period}{the seasonal period.}
#'   The methods of class `"stl"` ([print()], [summary()], [plot()]) apply.
#'
#' @references R. B. Cleveland, W. S. Cleveland, J. E. McRae and I. Terpenning
#'   (1990). STL: A seasonal-trend decomposition procedure based on loess.
#'   *Journal of Official Statistics*, 6, 3--73.
#'
#' @seealso [stats::stl()]
#'
#' @examples
#' # A whole period gives the decomposition of stats::stl().
#' fit <- stl_frac(nottem, s.window = 7)
#' fit
#' all.equal(fit$time.series, stl(nottem, s.window = 7)$time.series,
#'           check.attributes = FALSE)
#'
#' # A weekly cycle sampled every 14 hours: 12 observations per week.
#' set.seed(1)
#' tt <- 1:400
#' y <- 0.01 * tt + sin(2 * pi * tt / 7.5) + rnorm(400, sd = 0.2)
#' fit <- stl_frac(y, period = 7.5, s.window = "periodic")
#' summary(fit)
#' plot(fit)
#'
#' # Missing values are allowed.
#' y[c(50, 51, 200)] <- NA
#' fit <- stl_frac(y, s.window = 11, robust = TRUE, period = 7.5)
#' head(fit$time.series)
#' @importFrom stats frequency is.ts na.pass ts tsp
#' @export
stl_frac <- function(x, s.window, s.degree = 0, t.window = NULL, t.degree = 1,
                     l.window = NULL, l.degree = t.degree,
                     s.jump = ceiling(s.window / 10),
                     t.jump = ceiling(t.window / 10),
                     l.jump = ceiling(l.window / 10), robust = FALSE,
                     inner = if (robust) 1 else 2,
                     outer = if (robust) 15 else 0, na.action = na.pass,
                     period = frequency(x)) {
  check_series(x)
  check_period(period)
  # The moving averages snap a period this close to a whole number, and the
  # extension length must follow them.
  period <- routine_period(period)
  tsp_x <- if (is.ts(x)) tsp(x) else NULL
  y <- as.double(x)
  n <- length(y)
  check_two_periods(n, period)
  check_observed(y)
  check_s_window(s.window)
  check_degree(s.degree, "s.degree")
  check_degree(t.degree, "t.degree")
  check_degree(l.degree, "l.degree")
  if (!is.null(t.window)) check_positive(t.window, "t.window")
  if (!is.null(l.window)) check_positive(l.window, "l.window")
  check_flag(robust, "robust")
  check_count(inner, "inner", 1L)
  check_count(outer, "outer", 0L)

  periodic <- is.character(s.window)
  if (periodic) {
    s.window <- min(10 * n + 1, .Machine$integer.max)
    s.degree <- 0
  }
  if (is.null(t.window)) {
    # Below 1.5 the stats::stl formula divides by zero or turns negative.
    s_for_t <- if (s.window > 1.5) s.window else 3
    t.window <- next_odd(ceiling(1.5 * period / (1 - 1.5 / s_for_t)))
  }
  if (is.null(l.window)) l.window <- ceiling(period) + (ceiling(period) + 1) %% 2
  # Default jumps are forced here, from the windows as given, as stats::stl
  # evaluates them.
  check_positive(s.jump, "s.jump")
  check_positive(t.jump, "t.jump")
  check_positive(l.jump, "l.jump")

  win <- c(s = odd_window(s.window), t = odd_window(t.window),
           l = odd_window(l.window))
  deg <- c(s = as.integer(s.degree), t = as.integer(t.degree),
           l = as.integer(l.degree))
  jump <- c(s = as.integer(s.jump), t = as.integer(t.jump),
            l = as.integer(l.jump))
  inner <- as.integer(inner)
  outer <- as.integer(outer)

  fit <- stl_frac_loops(y, period, win, deg, jump, inner, outer)
  seasonal <- fit$seasonal
  trend <- fit$trend
  if (periodic && period == round(period)) {
    seasonal <- cycle_means(seasonal, as.integer(period))
  }
  remainder <- y - seasonal - trend

  components <- cbind(seasonal = seasonal, trend = trend, remainder = remainder)
  time_series <- if (is.null(tsp_x)) {
    ts(components, start = 1, frequency = period)
  } else {
    ts(components, start = tsp_x[1L], frequency = tsp_x[3L])
  }
  res <- list(time.series = time_series, weights = fit$weights,
              call = match.call(), win = win, deg = deg, jump = jump,
              inner = inner, outer = outer, period = period)
  class(res) <- c("stl_frac", "stl")
  res
}

# The inner and outer loops of STL over already checked arguments.
stl_frac_loops <- function(y, period, win, deg, jump, inner, outer) {
  n <- length(y)
  w <- as.integer(ceiling(period))
  # Indexes used on every pass are stored once: R expands a compact sequence
  # such as a:b afresh for each use. `everywhere` is the index of in-place
  # writes, since x[] <- v would make a new index vector of length n each time.
  inside <- (w + 1L):(w + n) + 0L
  everywhere <- seq_len(n) + 0L
  missing_at <- which(is.na(y))
  no_weights <- numeric(0)
  rw <- no_weights
  use_rw <- FALSE
  trend <- NULL
  for (pass in 0:outer) {
    for (it in seq_len(inner)) {
      detrended <- if (is.null(trend)) y else y - trend
      cycles <- stl_subseries_smoother_frac_cpp(detrended, period, win[["s"]],
                                                deg[["s"]], jump[["s"]], use_rw,
                                                rw, w, FALSE)
      detrended <- NULL
      low <- low_pass(cycles, period)
      low <- stl_full_smoother_cpp(low, win[["l"]], deg[["l"]], jump[["l"]],
                                   FALSE, no_weights)
      seasonal <- cycles[inside] - low
      cycles <- low <- NULL
      deseasoned <- y - seasonal
      fit <- stl_full_smoother_cpp(deseasoned, win[["t"]], deg[["t"]],
                                   jump[["t"]], use_rw, rw)
      # Later passes write into the vectors of the first (see below).
      if (is.null(trend)) trend <- fit else trend[everywhere] <- fit
      fit <- NULL
    }
    if (pass < outer) {
      weights <- robustness_weights(deseasoned, trend)
      if (use_rw) rw[everywhere] <- weights else rw <- weights
      weights <- NULL
      if (length(missing_at)) rw[missing_at] <- 0
      use_rw <- TRUE
      seasonal <- NULL
    }
    deseasoned <- NULL
    # Every pass leaves about fifteen series-long vectors behind, and R would
    # let them pile up to its collection threshold (64 Mb once a session has
    # made a few large objects). A young collection frees them, once nothing
    # of the pass is referenced any more. It costs 1-2 ms whatever n is (more
    # in a session with many packages loaded), so it comes every other pass,
    # which keeps the peak of a robust fit within about 1.6 times that of
    # stats::stl. The trend and the weights, which live from pass to pass,
    # are written in place: new ones would be promoted by a collection to a
    # generation that only a full collection frees, and pile up all the same.
    if (outer > 0L && (pass %% 2L == 1L || pass == outer)) gc(full = FALSE)
  }
  if (!use_rw) rw <- rep(1, n)
  list(seasonal = seasonal, trend = trend, weights = rw)
}

# Bisquare weights of the residuals with scale 6 * median, cut-offs at 0.001
# and 0.999 of it as in stats::stl; missing residuals are left out of the
# median. Written to allocate few series-long vectors (see stl_frac_loops):
# the difference is taken in place by abs(), and the cut-offs index by which(),
# since a logical index is first expanded to an integer vector as long as rw.
robustness_weights <- function(deseasoned, trend) {
  r <- abs(deseasoned - trend)
  h <- 6 * middle_value(if (anyNA(r)) r[!is.na(r)] else r)
  rw <- (1 - (r / h)^2)^2
  rw[which(r > 0.999 * h)] <- 0
  rw[which(r <= 0.001 * h)] <- 1
  rw
}

# The median of values without missing ones, as stats::median computes it but
# without its copies and checks, which cost as much as a pass of the loop. For
# an even count the upper middle value is the least of those that the partial
# sort leaves above the lower one, which is cheaper to find than by a second
# partial sort.
middle_value <- function(v) {
  m <- length(v)
  half <- (m + 1L) %/% 2L
  sorted <- sort.int(v, partial = half)
  if (m %% 2L == 1L) return(sorted[half])
  (sorted[half] + min(sorted[(half + 1L):m])) / 2
}

# The mean of each position in the cycle, repeated along the series.
cycle_means <- function(seasonal, period) {
  n <- length(seasonal)
  cycles <- ceiling(n / period)
  by_position <- matrix(c(seasonal, rep(NA_real_, cycles * period - n)),
                        nrow = period)
  rep_len(rowMeans(by_position, na.rm = TRUE), n)
}
