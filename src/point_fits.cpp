#include <vector>
#include "checks.h"
#include "kernels.h"
#include "smoothers.h"

// Called once the fit's scratch is released: R's error when it cannot allocate
// the list skips C++ destructors and would leave the scratch behind.
static Rcpp::List point_fit_result(const LocalFit& fit) {
  return Rcpp::List::create(Rcpp::Named("ok") = fit.ok, Rcpp::Named("ys") = fit.ys);
}

Rcpp::List loess_fit_cpp(const Rcpp::NumericVector& x, const Rcpp::NumericVector& y,
                         const Rcpp::NumericVector& rw, double target, double bandwidth,
                         int degree, double range) {
  if (x.size() != y.size()) Rcpp::stop("x and y must have the same length");
  if (rw.size() != 0 && rw.size() != y.size()) {
    Rcpp::stop("rw must be empty or as long as y");
  }
  const int n = series_length(y);
  LocalFit fit;
  {
    FitWorkspace workspace;
    fit = local_estimate(x.begin(), y.begin(), rw.size() != 0 ? rw.begin() : nullptr, n,
                         target, bandwidth, degree, range, workspace, -1);
  }
  return point_fit_result(fit);
}

// The bandwidth comes from the window as requested, so a window that reaches
// beyond the series keeps the reach of the full window.
Rcpp::List local_regression_cpp(const Rcpp::NumericVector& y, int span, int degree,
                                int target, int left, int right, bool use_rw,
                                const Rcpp::NumericVector& rw) {
  const int n = series_length(y);
  check_rw_covers(use_rw, rw, n);
  const int first = left > 1 ? left : 1;
  const int last = right < n ? right : n;
  if (static_cast<long long>(last) - first + 1 <= 0) return point_fit_result(failed_fit());
  const int count = last - first + 1;

  LocalFit fit;
  {
    std::vector<double> positions(count);
    for (int i = 0; i < count; ++i) positions[i] = static_cast<double>(first + i);
    FitWorkspace workspace;
    fit = local_estimate(
        positions.data(), y.begin() + (first - 1),
        use_rw ? rw.begin() + (first - 1) : nullptr, count, static_cast<double>(target),
        window_bandwidth(target, left, right, span, n), degree, sequence_range(n),
        workspace, -1);
  }
  return point_fit_result(fit);
}
