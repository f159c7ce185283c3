#include "checks.h"
#include "kernels.h"
#include "smoothers.h"

namespace {

// Value at an exactly evaluated index. Leave-one-out has no fallback: a point
// that cannot be predicted from its neighbours is unknown.
double anchor_value(const Subseries& s, int span, int degree, int u,
                    FitWorkspace& workspace, bool leave_one_out) {
  const LocalFit fit = fit_subseries_window(s, span, degree, u, workspace, leave_one_out);
  if (fit.ok) return fit.ys;
  if (leave_one_out) return R_NaReal;
  return sample_subseries(s, u).value;
}

double interpolate(double left, double right, int distance, int offset) {
  return ((right - left) / static_cast<double>(distance)) * static_cast<double>(offset) +
         left;
}

}  // namespace

static double smooth_subseries_point(const Subseries& s, int span, int degree, int jump,
                                     int target_index, FitWorkspace& workspace,
                                     bool leave_one_out) {
  const int c = s.count;
  const int t = target_index;
  if (c <= 1) return sample_subseries(s, t).value;
  int step = jump < 1 ? 1 : jump;
  if (step > c - 1) step = c - 1;
  const int last_grid = c - (c - 1) % step;

  if (t > last_grid) {
    if (t == c) return anchor_value(s, span, degree, c, workspace, leave_one_out);
    const double vL = anchor_value(s, span, degree, last_grid, workspace, leave_one_out);
    const double vR = anchor_value(s, span, degree, c, workspace, leave_one_out);
    return interpolate(vL, vR, c - last_grid, t - last_grid);
  }
  const int left = t - (t - 1) % step;
  if (t == left) return anchor_value(s, span, degree, t, workspace, leave_one_out);
  const double vL = anchor_value(s, span, degree, left, workspace, leave_one_out);
  const double vR = anchor_value(s, span, degree, left + step, workspace, leave_one_out);
  return interpolate(vL, vR, step, t - left);
}

// Beyond the ends the subseries is extrapolated by a fit at the outside index;
// where that fails, the nearest end's own smoothed value stands in.
static double extension_value(const Subseries& s, int span, int degree, int jump,
                              int t, FitWorkspace& workspace) {
  const LocalFit fit = fit_subseries_window(s, span, degree, t, workspace, false);
  if (fit.ok) return fit.ys;
  const int end = t <= 0 ? 1 : s.count;
  return smooth_subseries_point(s, span, degree, jump, end, workspace, false);
}

Rcpp::NumericVector stl_subseries_smoother_frac_cpp(
    const Rcpp::NumericVector& y, double period, int span, int degree, int jump,
    bool use_rw, const Rcpp::NumericVector& rw, int n_ext, bool leave_one_out) {
  const int n = y.size();
  check_period(period);
  if (n_ext < 0) Rcpp::stop("n_ext must be non-negative");
  check_rw_covers(use_rw, rw, n);
  check_span(span);
  if (static_cast<long long>(n) + 2LL * n_ext > 2147483647LL) {
    Rcpp::stop("n_ext is too large: the result would exceed the longest vector "
               "this routine can return");
  }
  const double geometry_period = finite_period(period);
  check_offsets(n, geometry_period, 1.0 - n_ext, static_cast<double>(n) + n_ext);

  const int total = n + 2 * n_ext;
  Rcpp::NumericVector result(total);
  FitWorkspace workspace;
  const double* weights = use_rw ? rw.begin() : nullptr;
  for (int i = 0; i < total; ++i) {
    const int p = 1 - n_ext + i;
    const Subseries s = make_subseries(y.begin(), weights, n, geometry_period, p);
    if (s.count == 0) continue;
    const int t = 1 - s.first_k;
    if (t >= 1 && t <= s.count) {
      result[i] = smooth_subseries_point(s, span, degree, jump, t, workspace,
                                         leave_one_out);
    } else {
      result[i] = extension_value(s, span, degree, jump, t, workspace);
    }
  }
  return result;
}
