#include "checks.h"
#include "kernels.h"
#include "smoothers.h"

namespace {

struct SeriesFit {
  const double* y;
  const double* rw;
  int n;
  int span;
  int degree;
  bool clean;
};

// One exact fit over the window of `span` positions around i; a window without
// a usable point keeps the observation.
double fit_at(const SeriesFit& s, int i, FitWorkspace& workspace) {
  const Window win = centred_window(i, s.span, s.n);
  const int count = window_size(win);
  const LocalFit fit = local_estimate_unit(
      win.first, s.y + (win.first - 1), s.rw ? s.rw + (win.first - 1) : nullptr,
      count, i, win.bandwidth, s.degree, static_cast<double>(s.n) - 1.0, workspace, -1,
      s.clean);
  return fit.ok ? fit.ys : s.y[i - 1];
}

// The product is formed before the sum, so that each interpolated value depends
// only on the two fitted ends and its offset.
void interpolate(double* out, int from, int to) {
  const int gap = to - from;
  const double delta = (out[to - 1] - out[from - 1]) / static_cast<double>(gap);
  for (int j = 1; j < gap; ++j) {
    out[from - 1 + j] = out[from - 1] + static_cast<double>(j) * delta;
  }
}

}  // namespace

Rcpp::NumericVector stl_full_smoother_cpp(const Rcpp::NumericVector& y, int span,
                                          int degree, int jump, bool use_rw,
                                          const Rcpp::NumericVector& rw) {
  const int n = y.size();
  check_rw_covers(use_rw, rw, n);
  check_span(span);
  Rcpp::NumericVector result(n);
  if (n == 0) return result;
  if (n == 1) {
    result[0] = y[0];
    return result;
  }

  int step = jump > 1 ? jump : 1;
  if (step > n - 1) step = n - 1;
  const SeriesFit series = {y.begin(), use_rw ? rw.begin() : nullptr, n, span, degree,
                            !any_missing(y.begin(), n) &&
                                all_tame(use_rw ? rw.begin() : nullptr, n)};
  FitWorkspace workspace;
  double* out = result.begin();
  const int grid = (n - 1) / step + 1;
  // Windows away from the ends share one shape and go to the kernel as a run.
  const Run run = series.clean ? interior_run(1, step, grid, span, n) : Run{0, 0};
  for (int k = 0; k < run.from; ++k) out[k * step] = fit_at(series, 1 + k * step, workspace);
  if (run.from < run.to) {
    const int target = 1 + run.from * step;
    local_estimate_run(series.y, series.rw, n, span, degree, target, step,
                       run.to - run.from, workspace, out + (target - 1), step);
  }
  for (int k = run.to; k < grid; ++k) out[k * step] = fit_at(series, 1 + k * step, workspace);
  if (step == 1) return result;

  const int last_grid = n - (n - 1) % step;
  for (int g = 1; g + step <= n; g += step) interpolate(out, g, g + step);
  if (last_grid < n) {
    out[n - 1] = fit_at(series, n, workspace);
    interpolate(out, last_grid, n);
  }
  return result;
}
