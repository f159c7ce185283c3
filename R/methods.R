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
  print(summary(object$time.series, digits = digits, ...))
  cat(" IQR:\n")
  components <- object$time.series
  iqr <- apply(cbind(STL = components, data = components %*% rep(1, 3)), 2L,
               stats::IQR, na.rm = TRUE)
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
  utils::str(object[-(1L:3L)], give.attr = FALSE)
  invisible(object)
}
