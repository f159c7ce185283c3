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
#' stands for no seasonal cycle and is dropped silently. Two periods that
#' round to the same two decimals (such as 30.44 and 30.441) are refused as
#' too close to tell apart when one gains less than a cycle on the other over
#' the series: the split of the seasonal between them would be arbitrary.
#' Each of `iterate` passes visits the periods in turn:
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
#'   from the `forecast` package), a univariate `zoo` or `xts` series or a
#'   numeric vector. The index of a `zoo` or `xts` series must be a regular
#'   grid, on which missing times become missing observations, as for
#'   [stl_frac()] (see its section Input and time base).
#' @param periods The seasonal periods in observations, each at least 2 or
#'   exactly 1 (no seasonal cycle); they may be fractional. Defaults to the
#'   `seasonal.periods` of an `msts`, and to `frequency(x)` otherwise.
#' @param s.window The seasonal windows passed to [stl_frac()]: one value for
#'   all periods, or one per period in the order of `periods` (recycled). A
#'   list may mix `"periodic"` with spans, such as `list("periodic", 13)`.
#'   Each value works as it does in [stl_frac()]; with `"cv"` the window of
#'   that period is chosen by cross-validation in every pass, and the
#'   result records the last choice (see Value). The default gives 11 to the smallest period,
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
#'     (`Seasonal7`, `Seasonal365.25`), or to more where two periods would
#'     otherwise share a name;}
#'   \item{Remainder}{the remainder.}
#'   With `lambda`, the trend, seasonal and remainder columns add up to the
#'   transformed data. The classes after `"mstl"` are those
#'   [forecast::mstl()] gives: `c("msts", "mts", "ts", "matrix")` for an
#'   `msts` (whose `msts` attribute is kept) and `c("mts", "ts", "matrix")`
#'   otherwise. For a `zoo` or `xts` series they are its own, and the
#'   components are indexed by the full grid of its times (`Data` is `NA`
#'   at the times that were missing). The attribute `periods` holds the
#'   periods used, exactly, in ascending order (`numeric(0)` when there is
#'   none); the attribute `lambda` holds the Box-Cox parameter when one was
#'   used, itself with the attribute `biasadj`; the attribute `cv`, when a
#'   window was chosen by cross-validation, holds for each such period (named
#'   by its column) the choice of the last pass: an object of class
#'   `"stl_frac_cv"` with the window and the score of every candidate (see
#'   [stl_frac_cv]). The functions of the `forecast` package for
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
  check_series(x, "mstl_frac()")
  x <- on_full_grid(x)
  check_flag(robust, "robust")
  settings <- stl_settings(robust, ...)
  data <- series_values(x)
  n <- length(data)
  check_data(data)
  check_periods(periods)
  s.window <- check_s_windows(s.window)
  check_count(iterate, "iterate", 0L)
  check_lambda(lambda)
  check_flag(biasadj, "biasadj")

  seasons <- usable_periods(periods, s.window, n)
  periods <- seasons$periods
  check_separable(periods, n)
  frequency_out <- max(periods, 1)
  tsp_out <- if (is.ts(x)) tsp(x) else c(1, 1 + (n - 1) / frequency_out, frequency_out)

  y <- data
  if (!is.null(lambda)) {
    if (identical(lambda, "auto")) {
      lambda <- auto_lambda(ts(data, start = tsp_out[1L], frequency = tsp_out[3L]))
    }
    y <- box_cox(data, lambda)
  }
  labels <- seasonal_column_names(periods, "Seasonal")
  # Fitted at a power-of-two scale (R/unit_scale.R); see from_unit_scale below.
  unit <- unit_scale(y)
  y <- unit$y

  cv <- NULL
  if (length(periods)) {
    fit <- mstl_passes(y, periods, seasons$s.window, max(1L, iterate), settings)
    trend <- fit$trend
    seasonals <- fit$seasonals
    deseasoned <- fit$deseasoned
    chose <- lengths(fit$cv) > 0L
    if (any(chose)) {
      # Scores are mean squared errors: back to squared units of x.
      cv <- lapply(stats::setNames(fit$cv, labels)[chose], function(choice) {
        choice$scores <- times_power_of_two(choice$scores, 2L * unit$exponent)
        choice
      })
    }
  } else {
    check_trend_data(y)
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
  colnames(out) <- c("Data", "Trend", labels, "Remainder")
  if (inherits(x, "zoo")) {
    # The components of a zoo or xts series keep its class and index.
    out <- zoo_like(out, x, zoo::index(x))
    class(out) <- c("mstl_frac", "mstl", class(out))
  } else {
    # The classes and attributes forecast::mstl() gives its result.
    attr(out, "tsp") <- tsp_out
    if (inherits(x, "msts")) {
      class(out) <- c("mstl_frac", "mstl", "msts", "mts", "ts", "matrix")
      attr(out, "msts") <- attr(x, "msts")
    } else {
      class(out) <- c("mstl_frac", "mstl", "mts", "ts", "matrix")
    }
  }
  attr(out, "periods") <- periods
  if (!is.null(lambda)) attr(out, "lambda") <- structure(lambda, biasadj = biasadj)
  if (!is.null(cv)) attr(out, "cv") <- cv
  out
}

# The passes over the periods. The seasonally adjusted series is carried
# from fit to fit and each component added back just before its own fit, in
# the order of forecast::mstl, so whole periods give its numbers. Each fit
# takes the checked settings straight to the decomposition; a period whose
# window is chosen by cross-validation goes through stl_frac(), and what it
# chose in the last pass is kept.
mstl_passes <- function(y, periods, s.window, iterate, settings) {
  k <- length(periods)
  if (k == 1L) iterate <- 1L
  # The periods the routines work with (see routine_period()).
  used <- vapply(periods, routine_period, 0)
  seasonals <- cv <- vector("list", k)
  deseasoned <- y
  for (pass in seq_len(iterate)) {
    for (i in seq_len(k)) {
      if (pass > 1L) deseasoned <- deseasoned + seasonals[[i]]
      if (identical(s.window[[i]], "cv")) {
        fit <- do.call(stl_frac, c(list(deseasoned, s.window = "cv",
                                        robust = settings$robust),
                                   settings$given, list(period = periods[i])))
        cv[[i]] <- fit$cv
        components <- unclass(fit$time.series)
      } else {
        fit <- stl_frac_fit(deseasoned, used[i], s.window[[i]], settings$s.degree,
                            settings$t.window, settings$t.degree, settings$l.window,
                            settings$l.degree, settings$jumps, settings$inner,
                            settings$outer)
        components <- fit$time.series
      }
      seasonals[[i]] <- components[, "seasonal"]
      deseasoned <- deseasoned - seasonals[[i]]
    }
  }
  # Only missing observations can be left without a fit (a gap longer than a
  # window); the components are estimated there too, from their neighbours.
  for (i in seq_len(k)) seasonals[[i]] <- fill_along_cycles(seasonals[[i]], periods[i])
  list(trend = join_gaps(components[, "trend"]), seasonals = seasonals,
       deseasoned = deseasoned, cv = cv)
}

# Joins a trend linearly across the positions left without a fit.
join_gaps <- function(trend) {
  if (!anyNA(trend)) return(trend)
  at <- which(!is.na(trend))
  stats::approx(at, trend[at], xout = seq_along(trend), rule = 2)$y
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
