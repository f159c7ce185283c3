#' morvek: seasonal-trend decomposition by LOESS for fractional periods
#'
#' The package's main function is [stl_frac()], an STL decomposition in the
#' manner of [stats::stl()] whose period may be fractional.
#'
#' @keywords internal
#' @useDynLib morvek, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
