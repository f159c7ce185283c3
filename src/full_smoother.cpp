/*
 * Smooths a whole series with the shared sequence smoother, writing one fitted value per point
 * into a fresh vector; robustness weights are passed on only when one differs from 1.
 */
#include "checks.h"
#include "sequence.h"
#include "smoothers.h"

Rcpp::NumericVector stl_full_smoother_cpp(const Rcpp::NumericVector& y, int span,
                                          int degree, int jump, bool use_rw,
                                          const Rcpp::NumericVector& rw) {
  const int n = series_length(y);
  check_rw_covers(use_rw, rw, n);
  check_span(span);
  // Every element is written below.
  Rcpp::NumericVector result(Rcpp::no_init(n));
  if (n == 0) return result;
  // A single point is returned as it is, without a fit.
  if (n == 1) {
    result[0] = y[0];
    return result;
  }
  // Weights of exactly 1 change no product: the fits go without them.
  const bool weighted = use_rw && !all_unit(rw.begin(), n);
  // The last field records whether y is free of NaN, found once here.
  const Sequence series = {y.begin(), weighted ? rw.begin() : nullptr, n, 1,
                           !any_missing(y.begin(), n)};
  const SmootherSettings settings = {span, degree, jump, false};
  FitWorkspace workspace;
  InterruptCheck interrupts;
  smooth_sequence(series, settings, result.begin(), workspace, interrupts);
  return result;
}
