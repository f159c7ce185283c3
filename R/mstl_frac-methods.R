#' Print, summarise and plot a multi-seasonal decomposition
#'
#' Methods for the results of [mstl_frac()]. `print()` names the periods
#' (exactly, as used) and the Box-Cox parameter, then prints the components
#' as a time series. `summary()` gives each component's distribution and its
#' interquartile range as a share of that of the (transformed) data, which
#' shows how much of the variation each seasonal cycle carries. `plot()`
#' draws every component in one figure with base graphics, in the manner of
#' the [plot()] method for [stats::stl()] results.
#'
#' @param x,object A result of [mstl_frac()].
#' @param digits Number of significant digits to print.
#' @param labels Panel labels, one per column.
#' @param main Title of the figure.
#' @param range.bars Whether to draw, right of each panel, a bar of the same
#'   height in data units, so that the scales of the panels can be compared.
#'   Off by default when a Box-Cox transformation was used, since the data
#'   panel is then on another scale than the components.
#' @param col.range Colour of the range bars.
#' @param ... Passed to [print()] of the time series (`print`), to
#'   [summary()] of the components (`summary`), or to [plot()] of each panel
#'   (`plot`).
#' @return `print()` and `plot()` return `x` invisibly; `summary()` returns an
#'   object of class `"summary.mstl_frac"`, which prints.
#' @examples
#' set.seed(2)
#' hour <- 1:(24 * 7 * 6)
#' y <- 50 + 10 * sin(2 * pi * hour / 24) + 5 * sin(2 * pi * hour / 168) +
#'   rnorm(length(hour))
#' fit <- mstl_frac(y, periods = c(24, 168))
#' summary(fit)
#' plot(fit, main = "six weeks of hourly data")
#' @name mstl_frac-methods
NULL

#' @rdname mstl_frac-methods
#' @export
print.mstl_frac <- function(x, ...) {
  cat(mstl_frac_header(x), "\n", sep = "")
  print(plain_components(x), ...)
  invisible(x)
}

#' @rdname mstl_frac-methods
#' @export
summary.mstl_frac <- function(object, digits = getOption("digits"), ...) {
  components <- unclass(plain_components(object))
  attr(components, "tsp") <- NULL
  parts <- components[, -1L, drop = FALSE]
  # With lambda the components add up to the transformed data, not to Data.
  total <- drop(parts %*% rep(1, ncol(parts)))
  total[is.na(components[, "Remainder"])] <- NA
  iqr <- apply(cbind(parts, data = total), 2L, stats::IQR, na.rm = TRUE)
  structure(list(header = mstl_frac_header(object),
                 components = summary(components, digits = digits, ...),
                 iqr = iqr, missing = sum(is.na(components[, "Data"])),
                 digits = digits),
            class = "summary.mstl_frac")
}

#' @rdname mstl_frac-methods
#' @export
print.summary.mstl_frac <- function(x, digits = x$digits, ...) {
  cat(x$header, "\n", sep = "")
  if (x$missing) cat(x$missing, "missing values in the data\n")
  cat("\n Components:\n")
  print(x$components, ...)
  cat("\n IQR (share of the data's):\n")
  share <- 100 * x$iqr / x$iqr[["data"]]
  print(rbind(format(x$iqr, digits = max(2L, digits - 3L)),
              `   %` = format(round(share, 1))), quote = FALSE)
  invisible(x)
}

#' @rdname mstl_frac-methods
#' @export
plot.mstl_frac <- function(x, labels = colnames(x), main = NULL,
                           range.bars = is.null(attr(x, "lambda")), ...,
                           col.range = "light gray") {
  series <- plain_components(x)
  panels <- ncol(series)
  if (range.bars) {
    ranges <- apply(series, 2L, range, na.rm = TRUE)
    bar <- min(apply(ranges, 2L, diff))
  }
  grDevices::dev.hold()
  on.exit(grDevices::dev.flush())
  old <- graphics::par(mar = c(0, 6, 0, 6), oma = c(6, 0, 4, 0), tck = -0.01,
                       mfrow = c(panels, 1L))
  on.exit(graphics::par(old), add = TRUE)
  for (i in seq_len(panels)) {
    last <- i == panels
    graphics::plot(series[, i], type = if (last) "h" else "l", xlab = "",
                   ylab = "", axes = FALSE, ...)
    if (range.bars) {
      usr <- graphics::par("usr")[1:2]
      dx <- diff(usr) / 64
      mid <- mean(ranges[, i])
      graphics::rect(usr[2L] - dx, mid + bar / 2, usr[2L] - 0.4 * dx,
                     mid - bar / 2, col = col.range, xpd = TRUE)
    }
    if (i == 1L && !is.null(main)) graphics::title(main, line = 2, outer = TRUE)
    if (last) graphics::abline(h = 0)
    graphics::box()
    right <- i %% 2L == 0L
    graphics::axis(2, labels = !right)
    graphics::axis(4, labels = right)
    graphics::axis(1, labels = last)
    graphics::mtext(labels[i], side = 2, line = 3)
  }
  graphics::mtext("time", side = 1, line = 3)
  invisible(x)
}

mstl_frac_header <- function(x) {
  periods <- attr(x, "periods")
  lambda <- attr(x, "lambda")
  paste0("Multi-seasonal STL decomposition of ", nrow(x), " observations; ",
         if (length(periods)) {
           paste0("period", if (length(periods) > 1L) "s", " ",
                  paste(vapply(periods, format, "", digits = 15), collapse = ", "))
         } else {
           "no seasonal period (trend only)"
         },
         if (!is.null(lambda)) paste0("; Box-Cox lambda ", format(c(lambda))))
}

# The components as an ordinary multiple time series, so that printing,
# plotting and indexing take the methods of "ts" rather than those of the
# forecast package's classes.
plain_components <- function(x) {
  tsp_x <- attr(x, "tsp")
  values <- matrix(as.double(x), nrow = nrow(x), dimnames = list(NULL, colnames(x)))
  ts(values, start = tsp_x[1L], frequency = tsp_x[3L])
}
