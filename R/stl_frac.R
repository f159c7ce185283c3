#' Seasonal-trend decomposition by LOESS for a possibly fractional period
#'
#' Decomposes a series into seasonal, trend and remainder components by the
#' STL procedure of Cleveland et al. (1990), as [stats::stl()] does, but the
#' seasonal period may be fractional (7.5, 52.18, 365.25 observations per
#' cycle) and missing values are allowed. The arguments are those of
#' [stats::stl()], in its order, so code written for it runs with `stl_frac`
#' in its place; `period` comes last and is best given by name.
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
#' A typical value of the series (the median of its first, middle and last
#' observed values) is taken off before the fits and added back to the
#' trend. The moving averages sum the series, and a series far from zero (a
#' level of 10^8, say) would otherwise lose digits there; the results change
#' only by rounding.
#'
#' The fits work on the series divided by the power of two that brings its
#' largest absolute value between 1 and 2, and the components are multiplied
#' back. Both steps are exact, so the components of `x * 2^k` are exactly
#' `2^k` times those of `x`, and no sum within the fits overflows however
#' large `x` is; a series whose components would exceed the largest double
#' (about 1.8e308) is refused with an error.
#'
#' @section Input and time base: `x` may be a numeric vector, a univariate
#'   `ts`, or a univariate `zoo` or `xts` object. The observations of a
#'   vector or a `ts` are equally spaced, in the order given, and `period`
#'   counts them. The index of a `zoo` or `xts` object must be a regular
#'   grid: dates one or more days apart, or whole calendar months, quarters
#'   or years apart (dates that share their day of the month, such as the
#'   15th, or are all month ends); date-times some seconds, minutes or hours
#'   apart in elapsed time, or days (or months) apart in their own time zone
#'   at one clock time, so that a daily series at local midnight stays
#'   regular across a change of daylight saving time; `yearmon` or
#'   `yearqtr`; or equally spaced numbers. A time missing from the grid is a
#'   missing observation: the series is filled out to the full grid with
#'   `NA`, and `period` counts the steps of the grid. An index that fits no
#'   regular grid is refused with a message that shows the offending times
#'   and their steps: unsorted or repeated times; a step between two others;
#'   a grid that would hold more than ten times as many steps as
#'   observations, or one time far from all the others; and a daily or finer
#'   series that skips the same days of every week (weekdays only) or the
#'   same hours of every day, whose period most likely counts observations
#'   (such a series can be decomposed as a plain vector). The error has the
#'   class `"morvek_time_error"`, and its field `times` holds the offending
#'   times.
#'
#'   The components keep the time base of `x`: a `ts` gives a `ts` with the
#'   same start and frequency; a `zoo` or `xts` object gives an object of the
#'   same class whose index is the full grid, with data `NA` at the times
#'   that were missing; a plain vector gives a `ts` of frequency 1 over
#'   `1..n`, so that [stats::window()] and [stats::aggregate()] work on the
#'   components. A plain vector has no period of its own and needs `period`.
#'   `stl_frac()` takes one seasonal period: an `msts` object with several,
#'   or several values of `period`, are refused; `mstl_frac()` decomposes by
#'   several periods. A data frame of series goes to [decompose_many()].
#'   Infinite values are refused; `NA` and `NaN` are missing values.
#'
#' @section Missing values: With the default `na.action = na.pass`, missing
#'   values in `x` are kept and every fit skips them. The seasonal and trend
#'   components are estimated at every position the fits reach, missing
#'   positions included; the remainder is `NA` exactly where `x` is.
#'   Robustness weights are computed from the observed residuals only, and the
#'   returned weight of a missing observation is 0, robust or not.
#'
#'   Where a cycle subseries has a gap longer than the seasonal window
#'   reaches (the winters of ten years missing, say, or whole years), the
#'   fits in the middle of the gap have no observation in reach, and those
#'   near its ends rest on the one or two cycles beside it. So do the fits
#'   in the middle of a shorter gap, at least half as long as the window:
#'   they reach only the cycles at the window's edge. The seasonal
#'   values of such a gap then come from the same subseries: linear in the
#'   number of cycles between the smoothed values of the nearest observed
#'   cycles before and after it, or the nearer one's value where the gap
#'   reaches an end of the series. What is carried along the cycles is the
#'   seasonal value, the cycle's smoothed value less its low-pass, so a
#'   change of the trend during the gap goes to the trend as it does without
#'   missing values, not to the missing season. The missing January of a gap
#'   follows the Januaries around it, and the other positions and the trend
#'   are moved only as far as those Januaries differ from the missing ones:
#'   the trend, which skips the missing observations, cannot see a season
#'   that was unusually cold or warm throughout the gap. Only a position in
#'   the cycle that is never observed anywhere (every January of a monthly
#'   series, say) has no subseries to go by: its seasonal value is
#'   interpolated linearly between the neighbouring positions of the cycle,
#'   wrapping around from the end of the cycle to its start.
#'
#'   Another `na.action` is applied first, as [stats::stl()] applies it: to
#'   `x` when it is a `ts`, otherwise to its values as a `ts` of frequency 1
#'   (or the frequency of a `zoo` object). [stats::na.fail()] refuses missing
#'   values; [stats::na.omit()] drops them from the ends of the series and
#'   refuses them inside it; [stats::na.contiguous()] keeps the longest
#'   stretch without them; a function that fills them (such as
#'   `zoo::na.approx`) replaces them. The components then cover the values
#'   kept, with their times. [stats::na.exclude()] drops missing values from
#'   the ends as [stats::na.omit()] does, and the components are padded back
#'   with `NA` (weight 0) to the length of `x`. Values dropped from inside the
#'   series would shift every later observation in the cycle, and are refused.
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
#' @param x A numeric vector, or a univariate `ts`, `zoo` or `xts` object; see
#'   Input and time base.
#' @param s.window Either the string `"periodic"` or the span of the seasonal
#'   LOESS window, in points of a cycle subseries (that is, in cycles); or
#'   `"cv"`, to choose the span among `cv.windows` by leave-one-out
#'   cross-validation (see [stl_frac_cv]).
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
#' @param na.action A function (or the name of one) applied to `x` first,
#'   as in [stats::stl()]; see Missing values. The default,
#'   [stats::na.pass()], keeps missing values, which every fit then skips
#'   (the default of [stats::stl()], [stats::na.fail()], refuses them).
#' @param period The seasonal period in observations, one number of at least
#'   2; it may be fractional. Defaults to `frequency(x)`, so a plain vector
#'   needs it.
#' @param cv.windows The candidate windows of `s.window = "cv"`: numbers and
#'   `"periodic"`, for example `c(7, 11, 21, "periodic")`. `NULL` takes a grid
#'   from 5 up to the number of cycles and `"periodic"` (see [stl_frac_cv]).
#'   Used only with `s.window = "cv"`.
#'
#' @return An object of class `c("stl_frac", "stl")`, a list with the
#'   components of a [stats::stl()] result in the same order, and `period`:
#'   \item{time.series}{the columns `seasonal`, `trend` and `remainder`, in
#'     the time base of `x` (see Input and time base): a `ts` for a `ts` or a
#'     plain vector, a `zoo` or `xts` object for one of those.}
#'   \item{weights}{the robustness weights of the last pass (1 when `outer`
#'     is 0), and 0 at missing observations.}
#'   \item{call}{the matched call.}
#'   \item{win}{the spans used (`s`, `t`, `l`), odd and at least 3.}
#'   \item{deg}{the degrees (`s`, `t`, `l`).}
#'   \item{jump}{the jumps (`s`, `t`, `l`).}
#'   \item{inner, outer}{the numbers of iterations.}
#'   \item{period}{the seasonal period used, possibly fractional.}
#'   \item{cv}{only with `s.window = "cv"`: the chosen window and the score of
#'     every candidate, an object with `print()` and `plot()` methods (see
#'     [stl_frac_cv]).}
#'   The methods of class `"stl"` apply: [print()], [summary()], [plot()] and
#'   [stats::monthplot()] (see [monthplot.stl_frac()]), and the `forecast`
#'   package's `seasadj()`, `seasonal()`, `trendcycle()` and `remainder()`.
#'
#' @references R. B. Cleveland, W. S. Cleveland, J. E. McRae and I. Terpenning
#'   (1990). STL: A seasonal-trend decomposition procedure based on loess.
#'   *Journal of Official Statistics*, 6, 3--73.
#'
#' @seealso [stats::stl()]; [melbourne], a daily series with a period of
#'   365.25 days.
#'
#' @examples
#' # A whole period gives the decomposition of stats::stl(), with the same
#' # arguments in the same order.
#' fit <- stl_frac(nottem, "periodic")
#' fit
#' all.equal(fit$time.series, stl(nottem, "periodic")$time.series,
#'           check.attributes = FALSE)
#'
#' # Ten years of daily temperatures with a year of 365.25 days; the two
#' # missing days are skipped.
#' fit <- stl_frac(melbourne, s.window = 11, robust = TRUE)
#' plot(fit)
#' monthplot(fit)
#'
#' # A weekly cycle sampled every 14 hours: 12 observations per week.
#' set.seed(1)
#' tt <- 1:400
#' y <- 0.01 * tt + sin(2 * pi * tt / 7.5) + rnorm(400, sd = 0.2)
#' fit <- stl_frac(y, s.window = "periodic", period = 7.5)
#' summary(fit)
#'
#' # Missing values are skipped: the remainder is NA exactly where y is.
#' y[c(50, 51, 200)] <- NA
#' fit <- stl_frac(y, 11, period = 7.5)
#' which(is.na(fit$time.series[, "remainder"]))
#'
#' # At the ends they may be dropped first instead, as for stats::stl();
#' # na.exclude then pads the components back to the length of x.
#' z <- c(NA, NA, y[101:199])
#' head(stl_frac(z, 11, na.action = na.exclude, period = 7.5)$time.series, 4)
#' @importFrom stats frequency is.ts na.pass ts tsp
#' @export
stl_frac <- function(x, s.window, s.degree = 0, t.window = NULL, t.degree = 1,
                     l.window = NULL, l.degree = t.degree,
                     s.jump = ceiling(s.window / 10),
                     t.jump = ceiling(t.window / 10),
                     l.jump = ceiling(l.window / 10), robust = FALSE,
                     inner = if (robust) 1 else 2,
                     outer = if (robust) 15 else 0, na.action = na.pass,
                     period = frequency(x), cv.windows = NULL) {
  check_series(x, "stl_frac()")
  x <- on_full_grid(x)
  series <- apply_na_action(x, na.action)
  y <- series$y
  period <- if (missing(period)) default_period(x, series$acted) else period
  check_period(period)
  # The moving averages snap a period this close to a whole number, and the
  # extension length must follow them.
  period <- routine_period(period)
  n <- length(y)
  check_two_periods(n, period)
  check_values(y, series$kept)
  # Fitted at a power-of-two scale (R/unit_scale.R); see from_unit_scale below.
  unit <- unit_scale(y)
  y <- unit$y
  # "window" for a span, else the keyword s.window abbreviates.
  s_kind <- check_s_window(s.window)
  check_degree(s.degree, "s.degree")
  check_degree(t.degree, "t.degree")
  check_degree(l.degree, "l.degree")
  if (!is.null(t.window)) check_positive(t.window, "t.window")
  if (!is.null(l.window)) check_positive(l.window, "l.window")
  check_flag(robust, "robust")
  check_count(inner, "inner", 1L)
  check_count(outer, "outer", 0L)

  # s.window = "cv" (R/s_window_cv.R): the window is chosen, then fitted. A
  # default jump depends on the window, so only jumps given are passed on.
  cv <- NULL
  if (s_kind == "cv") {
    cv <- choose_s_window(y, period, cv.windows, list(
      s.degree = s.degree, t.window = t.window, t.degree = t.degree,
      l.window = l.window, l.degree = l.degree, robust = robust,
      inner = inner, outer = outer, s.jump = if (!missing(s.jump)) s.jump,
      t.jump = if (!missing(t.jump)) t.jump,
      l.jump = if (!missing(l.jump)) l.jump))
    s.window <- cv$window
  }

  # A default jump is left to the fit, which takes it from the window used.
  if (!missing(s.jump)) check_positive(s.jump, "s.jump")
  if (!missing(t.jump)) check_positive(t.jump, "t.jump")
  if (!missing(l.jump)) check_positive(l.jump, "l.jump")
  jumps <- list(s = if (!missing(s.jump)) s.jump, t = if (!missing(t.jump)) t.jump,
                l = if (!missing(l.jump)) l.jump)
  fit <- stl_frac_fit(y, period, s.window, s.degree, t.window, t.degree, l.window,
                      l.degree, jumps, inner, outer)
  fit$time.series <- from_unit_scale(fit$time.series, unit)
  res <- c(fit[1:2], list(call = match.call()), fit[-(1:2)], list(period = period))
  res <- in_time_base(res, x, series)
  if (!is.null(cv)) {  # s.window = "cv"
    # Mean squared errors, in squared units of x.
    cv$scores <- times_power_of_two(cv$scores, 2L * unit$exponent)
    res$cv <- cv
  }
  class(res) <- c("stl_frac", "stl")
  res
}
