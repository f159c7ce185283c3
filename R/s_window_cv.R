#' Seasonal window chosen by leave-one-out cross-validation
#'
#' With `s.window = "cv"`, [stl_frac()] chooses the span of the seasonal
#' smoother from the data. The result then carries a component `cv`, of class
#' `"stl_frac_cv"`, that records the choice and the score of every candidate;
#' `print()` and `plot()` show it.
#'
#' @section The criterion: A pilot decomposition at `s.window = 13`, with all
#'   the other arguments of the call, gives a trend. For every candidate window
#'   the cycle subseries of the detrended pilot series (the data less that
#'   trend) are smoothed in leave-one-out mode: each observation is predicted
#'   by the seasonal LOESS fit of its own cycle subseries with the observation
#'   itself left out. Every observation is fitted exactly (a jump of 1), since
#'   a value interpolated between fits would borrow from fits that include it.
#'   A candidate's score is the mean squared prediction error over the
#'   observations.
#'
#'   The window used for the decomposition that [stl_frac()] returns is the
#'   widest candidate whose score exceeds the smallest score by at most 5% and
#'   by at most 1.5 standard errors of the difference between the two
#'   candidates' errors (the errors summed cycle by cycle, since errors within
#'   a cycle are alike). The smallest score alone chooses too narrow a window
#'   too often: the scores of wide windows lie close together and are noisy,
#'   while the seasonals they give differ much more, and noise that is
#'   correlated from cycle to cycle, as real remainders are, or a cycle
#'   subseries sampled between observations (a fractional period) makes a
#'   narrow window predict better than it estimates the seasonal. On short
#'   series with a stable seasonal the smallest score then often points to a
#'   window of 5 to 11 where `"periodic"` is best. The 5% bound keeps a
#'   clearly worse window out where the seasonal changes fast.
#'
#'   All candidates are scored on one trend, so that they are compared on the
#'   same series: a decomposition of its own per candidate would, with the
#'   default `t.window`, smooth the trend less as `s.window` grows and so score
#'   each candidate on a different series.
#'
#'   Missing observations are not scored; nor are observations whose cycle
#'   subseries holds no other point, and observations that some candidate
#'   cannot predict (a window whose other points are all missing), so that all
#'   candidates are scored on the same observations. When the pilot fit is
#'   robust (`robust = TRUE`, or `outer > 0`), its robustness weights weigh
#'   the leave-one-out fits and the squared errors, so outliers do not choose
#'   the window.
#'
#'   A `"periodic"` candidate is scored as [stl_frac()] smooths it: degree 0 and
#'   a window of `10 * n + 1`, nearly the mean of the rest of each subseries.
#'   Windows are used as [stl_frac()] uses them, truncated and made odd;
#'   candidates that become the same window are scored once.
#'
#' @section Candidates and cost: `cv.windows = NULL` takes windows about 1.5
#'   times apart, 5, 7, 11, 17, 25, 37, 57, 85, ..., up to twice the number of
#'   cycles in the series, and `"periodic"`. Windows wider than the number of
#'   cycles take the whole cycle subseries but weigh its points more evenly
#'   as they grow, on the way to `"periodic"`; on short series they are often
#'   the best.
#'
#'   A leave-one-out pass costs in proportion to its window, or to the number
#'   of cycles for a window that spans the whole subseries and for
#'   `"periodic"`. So that the choice stays within a few decompositions on
#'   long series, the default grid is thinned from about 43 cycles on to every
#'   other window (5, 11, 25, 57, ...), the widest dropped first, and from
#'   about 260 cycles on the grid is 5, 11, 25 and 57: `"periodic"` is left
#'   out. Name windows in `cv.windows` to score others, at their cost; on long
#'   series with a stable seasonal, `"periodic"` and windows of a few hundred
#'   can be much better than 57. Up to about 40 cycles a choice costs the
#'   pilot decomposition, the final one, and leave-one-out passes worth one to
#'   three more; on longer series, up to about four more.
#'
#' @section The `cv` component: A list of class `"stl_frac_cv"`:
#'   \describe{
#'     \item{window}{the chosen window, as passed to the final decomposition:
#'       an odd whole number or `"periodic"`.}
#'     \item{scores}{the mean squared leave-one-out error of every candidate,
#'       named by window (`"periodic"` last), in increasing order of window.}
#'     \item{pilot}{the `s.window` of the pilot decomposition.}
#'     \item{points}{the number of observations scored.}
#'   }
#'
#' @param x The `cv` component of a [stl_frac()] result.
#' @param xlab,ylab,main Axis labels and title.
#' @param ... Passed to [graphics::plot.default()] by `plot()`; ignored by
#'   `print()`.
#' @return `plot()` and `print()` return `x` invisibly.
#' @seealso [stl_frac()]
#' @name stl_frac_cv
#' @examples
#' # Ten years of weekly data whose yearly pattern changes slowly.
#' set.seed(3)
#' week <- 1:522
#' seasonal <- (1 + week / 400) * sin(2 * pi * week / 52.18)
#' y <- 0.005 * week + seasonal + rnorm(522, sd = 0.3)
#' fit <- stl_frac(y, period = 52.18, s.window = "cv")
#' fit$cv
#' plot(fit$cv)
#'
#' # A candidate set of one's own.
#' fit <- stl_frac(y, period = 52.18, s.window = "cv",
#'                 cv.windows = c(7, 15, 25, "periodic"))
#' fit$cv$scores
NULL

# The pilot window: wide enough for a stable trend on short series, narrow
# enough to follow an evolving seasonal.
cv_pilot_window <- 13

# How far a wider window's score may lie above the smallest and still be
# chosen: within cv_tolerance standard errors of the difference, and within
# the fraction cv_slack of the smallest score. The scores of wide windows lie
# close together and are noisy, while their seasonals differ much more:
# taking the smallest score gives short series, and series with correlated
# noise, windows far too narrow. The bound on the ratio keeps a clearly worse
# score out where a fast-changing seasonal makes the errors of a few cycles,
# and so the standard error, large.
cv_tolerance <- 1.5
cv_slack <- 0.05

# Cost bound of the default grid. A leave-one-out pass at window w costs
# about n * (cv_pass_cost + min(w, cycles)) kernel points: each fit takes the
# window or the whole subseries, and each position has a fixed cost of its
# own, worth about 15 points.
cv_pass_cost <- 15
cv_budget <- 320

# Chooses s.window for stl_frac(s.window = "cv"). `y` is the series as
# stl_frac() fits it, after its checks; `settings` the other arguments of the
# call, NULL for those left to their defaults.
choose_s_window <- function(y, period, cv.windows, settings) {
  settings <- settings[!vapply(settings, is.null, logical(1))]
  n <- length(y)
  candidates <- if (is.null(cv.windows)) {
    default_cv_windows(n / period)
  } else {
    parse_cv_windows(cv.windows)
  }
  pilot <- do.call(stl_frac, c(list(y, s.window = cv_pilot_window,
                                    period = period), settings))
  trend <- as.numeric(pilot$time.series[, "trend"])
  robust <- pilot$outer > 0L
  weights <- if (robust) pilot$weights else rep(1, n)
  scored <- loo_scores(y - trend, period, candidates, settings$s.degree,
                       weights, robust)
  window <- candidates[choose_within(scored)]
  res <- list(window = if (window == "periodic") "periodic" else as.numeric(window),
              scores = stats::setNames(scored$scores * scored$scale, candidates),
              pilot = cv_pilot_window, points = scored$points)
  class(res) <- "stl_frac_cv"
  res
}

# The widest candidate whose score lies within cv_slack of the smallest and
# within cv_tolerance standard errors of the difference. The errors of one
# cycle are taken together, since neighbouring positions share much of their
# noise. Only candidates within the slack need their standard errors.
choose_within <- function(scored) {
  s <- scored$scores
  best <- which.min(s)
  near <- which(s <= (1 + cv_slack) * s[best])
  near <- near[near > best]
  if (!length(near)) return(best)
  sums <- rowsum(cbind(scored$weights, scored$errors[, c(best, near)]),
                 scored$cycle, reorder = FALSE)
  weight <- sums[, 1L]
  d <- sums[, -(1:2), drop = FALSE] - sums[, 2L]
  total <- sum(weight)
  se <- sqrt(colSums((d - weight %o% (colSums(d) / total))^2)) / total
  max(best, near[s[near] - s[best] <= cv_tolerance * se])
}

# Mean squared leave-one-out errors of the candidates on the detrended pilot
# series, all over the same observations, and their sums by cycle.
loo_scores <- function(detrended, period, candidates, s.degree, weights, robust) {
  n <- length(detrended)
  at <- which(!is.na(detrended) & weights > 0 & subseries_count(n, period) > 1L)
  # Squared errors of values of order 1, so that no scale of the data makes
  # them overflow or underflow: the choice is made on these, and only the
  # scores reported are scaled back.
  size <- max(abs(detrended[at]), 0)
  if (!is.finite(size) || size == 0) size <- 1
  scaled <- detrended / size
  target <- scaled[at]
  w <- weights[at]
  # Squared prediction errors at the scored points, NA where the candidate
  # could not predict; work on the scored points only, since on long series
  # this R arithmetic costs as much as a fast pass of the smoother.
  errors <- vapply(candidates, function(candidate) {
    periodic <- candidate == "periodic"
    span <- if (periodic) min(10 * n + 1, .Machine$integer.max) else as.numeric(candidate)
    predicted <- stl_subseries_smoother_frac_cpp(scaled, period, span,
                                                 if (periodic) 0L else s.degree,
                                                 1L, robust, weights, 0L, TRUE)
    e <- target - predicted[at]
    if (robust) w * e * e else e * e
  }, numeric(length(at)))
  dim(errors) <- c(length(at), length(candidates))
  # Usually every candidate predicts every scored point. Where some could not,
  # those points leave the score of all.
  if (anyNA(errors)) {
    keep <- !is.na(rowSums(errors))
    if (!any(keep)) {
      stop("s.window = \"cv\" found no observation that every candidate window ",
           "can predict from the rest of its cycle subseries; give s.window as ",
           "a number or \"periodic\"", call. = FALSE)
    }
    errors <- errors[keep, , drop = FALSE]
    at <- at[keep]
    w <- w[keep]
  }
  if (!robust) w <- rep(1, length(at))
  list(scores = colSums(errors) / sum(w), scale = size^2, errors = errors,
       weights = w, cycle = floor((at - 1) / period), points = length(at))
}

# Points of the cycle subseries through each position 1..n. Only a count of 1
# matters, and a neighbour lands exactly on the end of the series only for a
# whole period, where the division is exact.
subseries_count <- function(n, period) {
  t <- seq_len(n)
  floor((n - t) / period) + floor((t - 1) / period) + 1
}

# The default candidates for a series of `cycles` cycles (see Candidates and
# cost in ?stl_frac_cv): windows about 1.5 times apart from 5 up to twice the
# number of cycles, and "periodic", within cv_budget. Windows wider than the
# subseries still differ from each other and from "periodic": they flatten
# the kernel over the whole subseries.
default_cv_windows <- function(cycles) {
  cost <- function(w) sum(cv_pass_cost + pmin(w, cycles))
  ladder <- cv_ladder(2 * cycles)
  periodic <- cv_pass_cost + cycles
  if (cost(ladder) + periodic <= cv_budget) {
    return(c(as.character(ladder), "periodic"))
  }
  # Longer series: every other window, the widest dropped first, but
  # "periodic" kept while it fits beside the two narrowest.
  sparse <- ladder[c(TRUE, FALSE)]
  if (cost(sparse[1:2]) + periodic <= cv_budget) {
    sparse <- sparse[cumsum(cv_pass_cost + pmin(sparse, cycles)) + periodic <= cv_budget]
    return(c(as.character(sparse), "periodic"))
  }
  # Long series: four windows, which cost about as much as four fits where
  # plain fits are cheapest (whole periods, thousands of cycles).
  as.character(sparse[sparse <= 57])
}

# Odd windows from 5, about 1.5 times apart: 5, 7, 11, 17, 25, 37, 57, 85, ...,
# up to `to` (at least the first).
cv_ladder <- function(to) {
  out <- 5
  repeat {
    w <- 5 * 1.5^length(out)
    w <- 2 * round((w - 1) / 2) + 1
    if (w > to) return(out)
    out <- c(out, w)
  }
}

# Candidates given by the caller, as the windows stl_frac() would use: odd
# whole numbers as character, or "periodic"; sorted, duplicates dropped.
parse_cv_windows <- function(cv.windows) {
  if (is.list(cv.windows)) {
    ok <- all(vapply(cv.windows, function(w) {
      (is.numeric(w) || is.character(w)) && length(w) == 1L
    }, logical(1)))
    if (!ok) cv_windows_error()
    cv.windows <- unlist(lapply(cv.windows, as.character))
  }
  if (!(is.numeric(cv.windows) || is.character(cv.windows)) ||
      length(cv.windows) == 0L || anyNA(cv.windows)) {
    cv_windows_error()
  }
  periodic <- is.character(cv.windows) & !is.na(pmatch(cv.windows, "periodic"))
  numbers <- suppressWarnings(as.numeric(cv.windows[!periodic]))
  if (anyNA(numbers) || any(!is.finite(numbers)) || any(numbers < 5) ||
      any(numbers > .Machine$integer.max)) {
    cv_windows_error()
  }
  spans <- sort(unique(vapply(numbers, odd_window, integer(1))))
  c(as.character(spans), if (any(periodic)) "periodic")
}

cv_windows_error <- function() {
  stop("cv.windows must hold windows of at least 5, or \"periodic\"",
       call. = FALSE)
}

# A window as the candidates are named: every digit of a whole number, never
# in scientific notation.
window_label <- function(window) {
  if (is.character(window)) window else format(window, scientific = FALSE)
}

#' @rdname stl_frac_cv
#' @export
print.stl_frac_cv <- function(x, ...) {
  cat("Seasonal window chosen by leave-one-out cross-validation:",
      window_label(x$window), "\n")
  cat(sprintf("Mean squared leave-one-out error over %d observations, on the trend of a pilot fit at s.window = %s:\n",
              x$points, format(x$pilot)))
  scores <- format(x$scores, digits = 4)
  mark <- ifelse(names(x$scores) == window_label(x$window), "*", "")
  print(noquote(rbind(score = scores, chosen = mark)))
  cat(sprintf("The widest window whose score exceeds the smallest by at most %s standard errors and %s%% is chosen.\n",
              format(cv_tolerance), format(100 * cv_slack)))
  invisible(x)
}

#' @rdname stl_frac_cv
#' @export
plot.stl_frac_cv <- function(x, xlab = "s.window",
                             ylab = "mean squared leave-one-out error",
                             main = "Seasonal window by cross-validation", ...) {
  labels <- names(x$scores)
  periodic <- labels == "periodic"
  at <- log(suppressWarnings(as.numeric(labels)))
  # "periodic" is the limit of ever wider windows: it goes one step beyond
  # the widest window, on the same logarithmic scale.
  if (any(periodic)) {
    numeric_at <- at[!periodic]
    step <- if (length(numeric_at) > 1L) diff(range(numeric_at)) / (length(numeric_at) - 1L) else log(2)
    at[periodic] <- if (length(numeric_at)) max(numeric_at) + step else 0
  }
  chosen <- labels == window_label(x$window)
  graphics::plot.default(at, x$scores, type = "n", xaxt = "n", xlab = xlab,
                         ylab = ylab, main = main, ...)
  graphics::axis(1, at = at, labels = labels)
  graphics::lines(at[!periodic], x$scores[!periodic], type = "b", pch = 1)
  if (any(periodic)) {
    graphics::points(at[periodic], x$scores[periodic], pch = 1)
    if (any(!periodic)) {
      last <- max(which(!periodic))
      graphics::lines(at[c(last, which(periodic))],
                      x$scores[c(last, which(periodic))], lty = 3)
    }
  }
  graphics::points(at[chosen], x$scores[chosen], pch = 19)
  invisible(x)
}
