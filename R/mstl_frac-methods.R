#' Print, summarise and plot a multi-seasonal decomposition
#'
#' Methods for the results of [mstl_frac()]. `print()` names the periods
#' (exactly, as used) and the Box-Cox parameter, then prints the components
#' as a time series. `summary()` gives each component's distribution and its
#' interquartile range as a share of that of the (transformed) data, which
#' shows how much of the variation each seasonal cycle carries. `plot()`
#' draws every component in one figure with base graphics, in the manner of
#' the [plot()] method for [stats::stl()] results, against the time of the
#' series (the dates of a `zoo` or `xts` series). `autoplot()` draws it with
#' \pkg{ggplot2} through the \pkg{forecast} package's method for `mstl`
#' results; a result for a `zoo` or `xts` series is drawn on a time axis in
#' calendar years.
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
#'   (`plot`); the indexes, to `[`.
#' @return `print()` and `plot()` return `x` invisibly; `summary()` returns an
#'   object of class `"summary.mstl_frac"`, which prints. Indexing (`[`) a
#'   result for a `zoo` or `xts` series gives a plain `zoo` or `xts` object;
#'   one for a time series is indexed as a time series.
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
  components <- mstl_values(object)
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
  panels <- mstl_values(x)
  draw_panels(series_times(plain_components(x)), panels, labels,
              list(mar = c(0, 6, 0, 6), oma = c(6, 0, 4, 0), tck = -0.01,
                   mfrow = c(ncol(panels), 1L)),
              main, range.bars, col.range, ...)
  invisible(x)
}

#' @rdname mstl_frac-methods
#' @exportS3Method ggplot2::autoplot
autoplot.mstl_frac <- function(object, ...) {
  if (!inherits(object, "zoo")) return(NextMethod())
  # The forecast package draws time series: the components go to it on a
  # time axis in calendar years.
  need_forecast_package()
  values <- mstl_values(object)
  axis <- grid_axis(regular_grid(zoo::index(object), what = "object"))
  twin <- stats::ts(values, start = axis[1L], frequency = axis[2L])
  class(twin) <- c("mstl", class(twin))
  ggplot2::autoplot(twin, ...)
}

#' @rdname mstl_frac-methods
#' @export
`[.mstl_frac` <- function(x, ...) {
  # A zoo or xts object would carry the class of the decomposition to its
  # parts; a ts rebuilds its own.
  if (!inherits(x, "zoo")) return(NextMethod())
  x <- plain_components(x)
  x[...]
}

mstl_frac_header <- function(x) {
  periods <- attr(x, "periods")
  lambda <- attr(x, "lambda")
  cv <- attr(x, "cv")
  paste0("Multi-seasonal STL decomposition of ", nrow(x), " observations; ",
         if (length(periods)) {
           paste0("period", if (length(periods) > 1L) "s", " ",
                  paste(vapply(periods, format, "", digits = 15), collapse = ", "))
         } else {
           "no seasonal period (trend only)"
         },
         if (!is.null(lambda)) paste0("; Box-Cox lambda ", format(c(lambda))),
         if (length(cv)) {
           paste0("; s.window chosen by cross-validation: ",
                  paste(vapply(cv, function(v) format(v$window), ""), "for",
                        names(cv), collapse = ", "))
         })
}

# The components as an ordinary multiple time series (or zoo or xts
# object), so that printing, plotting and indexing take the methods of those
# classes rather than those of the forecast package's.
plain_components <- function(x) {
  if (inherits(x, "zoo")) {
    for (name in c("periods", "lambda", "cv")) attr(x, name) <- NULL
    class(x) <- setdiff(class(x), c("mstl_frac", "mstl"))
    return(x)
  }
  tsp_x <- attr(x, "tsp")
  ts(mstl_values(x), start = tsp_x[1L], frequency = tsp_x[3L])
}

# The components as a plain matrix with their column names.
mstl_values <- function(x) {
  matrix(as.double(unclass(x)), nrow = nrow(x), dimnames = list(NULL, colnames(x)))
}
