#' Summary of a fractional-period STL decomposition
#'
#' The summary of [stats::stl()] results, made to accept the missing values
#' that a decomposition by [stl_frac()] may hold: interquartile ranges leave
#' them out, and the component summaries count them.
#'
#' @param object A result of [stl_frac()].
#' @param digits Number of significant digits to print.
#' @param ... Passed to [summary()] of the components and the weights.
#' @return `object`, invisibly; the summary is printed.
#' @examples
#' y <- log(AirPassengers)
#' y[30] <- NA
#' summary(stl_frac(y, s.window = 7))
#' @export
summary.stl_frac <- function(object, digits = getOption("digits"), ...) {
  cat(" Call:\n ")
  dput(object$call, control = NULL)
  cat("\n Time.series components:\n")
  components <- component_matrix(object)
  print(summary(components, digits = digits, ...))
  cat(" IQR:\n")
  with_data <- cbind(components, components %*% rep(1, 3))
  colnames(with_data) <- c(paste0("STL.", colnames(components)), "data")
  iqr <- apply(with_data, 2L, stats::IQR, na.rm = TRUE)
  print(rbind(format(iqr, digits = max(2L, digits - 3L)),
              `   %` = format(round(100 * iqr / iqr["data"], 1))),
        quote = FALSE)
  cat("\n Weights:")
  if (all(object$weights == 1)) {
    cat(" all == 1\n")
  } else {
    cat("\n")
    print(summary(object$weights, digits = digits, ...))
  }
  cat("\n Other components: ")
  utils::str(object[-(1L:3L)], give.attr = FALSE, digits.d = digits)
  invisible(object)
}

#' Plot a fractional-period STL decomposition
#'
#' The plot of [stats::stl()] results: the data and each component in its
#' own panel, with a range bar right of each panel (a bar of the same height
#' in data units, so that the scales of the panels can be compared). The time
#' axis is that of the series: a `ts` is drawn against its time (years, for
#' the daily `melbourne` series), a `zoo` or `xts` object against its index,
#' so that dates show. Missing values leave gaps in the lines and do not
#' remove the range bars.
#'
#' @param x A result of [stl_frac()].
#' @param labels,set.pars,main,range.bars,col.range As for the `plot()`
#'   method of [stats::stl()] results.
#' @param ... Further graphical parameters.
#' @return `NULL`, invisibly.
#' @examples
#' plot(stl_frac(melbourne, s.window = "periodic"))
#' @export
plot.stl_frac <- function(x, labels = NULL,
                          set.pars = list(mar = c(0, 6, 0, 6), oma = c(6, 0, 4, 0),
                                          tck = -0.01, mfrow = c(4, 1)),
                          main = NULL, range.bars = TRUE, ...,
                          col.range = "light gray") {
  components <- component_matrix(x)
  panels <- cbind(data = drop(components %*% rep(1, 3L)), components)
  if (is.null(labels)) labels <- colnames(panels)
  draw_panels(series_times(x$time.series), panels, labels, set.pars, main,
              range.bars, col.range, ...)
}

# The times to draw a series against: the index of a zoo or xts object,
# otherwise the time of the ts.
series_times <- function(series) {
  if (inherits(series, "zoo")) return(zoo::index(series))
  as.numeric(stats::time(series))
}

# The panels of a decomposition in the layout of the plot of stats::stl
# results: one panel a column, the last drawn as bars from zero. Range bars
# leave missing values out.
draw_panels <- function(times, panels, labels, set.pars, main, range.bars,
                        col.range, ...) {
  if (range.bars) {
    ranges <- apply(panels, 2L, function(v) {
      v <- v[is.finite(v)]
      if (length(v)) range(v) else c(NA_real_, NA_real_)
    })
    bar <- min(apply(ranges, 2L, diff), na.rm = TRUE)
  }
  grDevices::dev.hold()
  on.exit(grDevices::dev.flush())
  if (length(set.pars)) {
    old <- do.call(graphics::par, as.list(names(set.pars)))
    on.exit(graphics::par(old), add = TRUE)
    do.call(graphics::par, set.pars)
  }
  last <- ncol(panels)
  for (i in seq_len(last)) {
    graphics::plot(times, panels[, i], type = if (i < last) "l" else "h",
                   xlab = "", ylab = "", axes = FALSE, ...)
    if (range.bars && !anyNA(ranges[, i])) {
      usr <- graphics::par("usr")
      dx <- diff(usr[1:2]) / 64
      mid <- mean(ranges[, i])
      graphics::rect(usr[2L] - dx, mid + bar / 2, usr[2L] - 0.4 * dx,
                     mid - bar / 2, col = col.range, xpd = TRUE)
    }
    if (i == 1L && !is.null(main)) {
      graphics::title(main, line = 2, outer = graphics::par("oma")[3L] > 0)
    }
    if (i == last) graphics::abline(h = 0)
    graphics::box()
    right <- i %% 2L == 0L
    graphics::axis(2, labels = !right)
    graphics::axis(4, labels = right)
    graphics::Axis(times, side = 1, labels = i == last)
    graphics::mtext(labels[i], side = 2, 3)
  }
  graphics::mtext("time", side = 1, line = 3)
  invisible()
}

#' Cycle plot of a fractional-period STL decomposition
#'
#' A component plotted against the position in the seasonal cycle. For a
#' whole period this is the [stats::monthplot()] of [stats::stl()] results:
#' one small series per position in the cycle, around its mean. Positions
#' are those of the time series' own cycle when its frequency is the period,
#' and otherwise are counted from the first observation (position 1). A
#' fractional period has no fixed positions, so the component is drawn
#' against the position within the cycle where each observation falls, one
#' line per cycle.
#'
#' @param x A result of [stl_frac()].
#' @param labels Labels of the positions in the cycle (whole periods only).
#' @param ylab Label of the y axis.
#' @param choice The component to plot: `"seasonal"`, `"trend"` or
#'   `"remainder"`.
#' @param ... Further graphical parameters.
#' @return `NULL`, invisibly.
#' @examples
#' monthplot(stl_frac(nottem, s.window = 7))
#' monthplot(stl_frac(melbourne, s.window = "periodic"))
#' @importFrom stats monthplot
#' @export
monthplot.stl_frac <- function(x, labels = NULL, ylab = choice,
                               choice = "seasonal", ...) {
  choice <- match.arg(choice, c("seasonal", "trend", "remainder"))
  period <- x$period
  series <- x$time.series
  values <- component_matrix(x)[, choice]
  if (period == round(period) && is.ts(series) && frequency(series) == period) {
    return(stats::monthplot(series[, choice], labels = labels, ylab = ylab, ...))
  }
  at <- cycle_positions(length(values), period)
  if (period == round(period)) {
    if (is.null(labels)) labels <- seq_len(period)
    return(stats::monthplot(values, labels = labels, phase = as.integer(at$position),
                            ylab = ylab, ...))
  }
  cycle_lines(values, at, period, ylab = ylab, ...)
}

# The cycle (from 0) and the position in it (from 1 up to period + 1) of
# observations 1..n, counted from the first.
cycle_positions <- function(n, period) {
  offset <- seq_len(n) - 1
  cycle <- floor(offset / period + 1e-9)
  list(cycle = cycle, position = offset - cycle * period + 1)
}

# One line per cycle, each observation at the position in the cycle where it
# falls: with a fractional period successive cycles fall at different
# fractions, so there are no positions to group by.
cycle_lines <- function(values, at, period, ylab, xlab = "position in the cycle",
                        col = graphics::par("col"), ...) {
  graphics::plot(c(1, period + 1), range(values, finite = TRUE), type = "n",
                 xlab = xlab, ylab = ylab, ...)
  for (k in unique(at$cycle)) {
    on <- at$cycle == k
    graphics::lines(at$position[on], values[on], col = col)
  }
  invisible()
}
