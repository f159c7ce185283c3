#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <R.h>
#include "kernels.h"

LocalFit failed_fit() {
  LocalFit fit = {false, R_NaReal};
  return fit;
}

namespace {

// Tricube of d/h. r * r * r rather than pow(): the same value to rounding, and
// this is the innermost step of every smoother.
inline double tricube(double d, double h) {
  const double r = d / h;
  const double u = r * r * r;
  const double v = 1.0 - u;
  return (v * v) * v;
}

// Kernel weight of the point at distance d from the target, false when the
// point lies beyond the cut-off (a strict test: 0.999 h itself takes part).
inline bool kernel_weight(double d, double bandwidth, double* w) {
  if (d > 0.999 * bandwidth) return false;
  *w = d > bandwidth * 0.001 ? tricube(d, bandwidth) : 1.0;
  return true;
}

struct ArrayPositions {
  const double* x;
  double target;
  double bandwidth;
  double operator[](int i) const { return x[i]; }
  bool weight(int i, double* w) const {
    return kernel_weight(std::fabs(x[i] - target), bandwidth, w);
  }
  // Arbitrary positions may be infinite or NaN, where 0 * x is not 0.
  static const bool finite = false;
};

// Consecutive whole positions and a whole target: every distance is a whole
// number, and its kernel weight is read from a table made for the bandwidth
// by the same kernel_weight(), so it is the same double.
struct UnitPositions {
  int first;
  int target;
  const double* table;  // by distance, for every distance of the window
  long long reach;      // the largest distance within the cut-off
  double bandwidth;
  double operator[](int i) const { return static_cast<double>(first + i); }
  bool weight(int i, double* w) const {
    long long d = static_cast<long long>(first) + i - target;
    if (d < 0) d = -d;
    if (d > reach) return false;
    if (table == nullptr) return kernel_weight(static_cast<double>(d), bandwidth, w);
    *w = table[d];
    return true;
  }
  static const bool finite = true;
};

// Kernel weights by whole distance for one bandwidth, 0 beyond the cut-off.
// Tables pay off because the smoothers fit run after run of windows with one
// bandwidth. A table reaches only as far as the windows that used it, so making
// it never costs more than computing the window's weights directly.
struct TricubeTable {
  const double* weights;  // null when the bandwidth is not a whole number >= 0
  long long reach;        // the largest distance within the cut-off
};

TricubeTable tricube_table(double bandwidth, long long farthest,
                           FitWorkspace& workspace) {
  std::vector<double>& table = workspace.tricube_table;
  const double wanted = bandwidth < static_cast<double>(farthest)
                            ? bandwidth : static_cast<double>(farthest);
  if (workspace.table_bandwidth == bandwidth &&
      static_cast<double>(table.size()) > wanted) {
    TricubeTable known = {table.data(), workspace.table_reach};
    return known;
  }
  TricubeTable none = {nullptr, -1};
  if (!(bandwidth >= 0 && bandwidth < 4.0e18 &&
        bandwidth == static_cast<double>(static_cast<long long>(bandwidth)))) {
    return none;
  }
  if (workspace.table_bandwidth != bandwidth) {
    table.clear();
    workspace.table_bandwidth = bandwidth;
    workspace.table_reach = -1;
  }
  const long long needed = static_cast<long long>(wanted);
  for (long long d = static_cast<long long>(table.size()); d <= needed; ++d) {
    double w;
    // Distances within the cut-off form one run from 0, since the test is monotone.
    if (kernel_weight(static_cast<double>(d), bandwidth, &w)) {
      workspace.table_reach = d;
    } else {
      w = 0.0;
    }
    table.push_back(w);
  }
  TricubeTable made = {table.data(), workspace.table_reach};
  return made;
}

// The degree-1 test: the linear correction is skipped for a spread that is
// negative, NaN or not above a thousandth of the range. Written as the test for
// skipping, so that a NaN range does not skip it.
bool correction_skipped(double spread, double range) {
  return spread < 0 || std::isnan(spread) || std::sqrt(spread) <= 0.001 * range;
}

// One evaluation, written once for both kinds of positions so that they cannot
// drift apart. Where every position is finite, a point left out (weight 0) adds
// only a signed zero to the sums of the linear correction, which changes no sum;
// the usability tests are then needed only where values are read.
template <typename Positions>
LocalFit estimate(Positions x, const double* values, const double* weights, int count,
                  double target, double bandwidth, int degree, double range,
                  FitWorkspace& workspace, int excluded_index) {
  std::vector<double>& w = workspace.kernel_weights;
  if (count <= 0) {
    w.clear();
    return failed_fit();
  }
  // Every element is written below, so no zero fill is needed first.
  w.resize(count);

  double total = 0.0;
  for (int i = 0; i < count; ++i) {
    w[i] = 0.0;
    if (i == excluded_index || std::isnan(values[i])) continue;
    double wi;
    if (!x.weight(i, &wi)) continue;
    if (weights) wi *= weights[i];
    w[i] = wi;
    total += wi;
  }
  // Negative robustness weights can cancel; NaN ones poison the total.
  if (!(total > 0)) return failed_fit();

  double ys = 0.0;
  if (degree != 1) {
    for (int i = 0; i < count; ++i) {
      w[i] /= total;
      if (i == excluded_index || std::isnan(values[i])) continue;
      ys += values[i] * w[i];
    }
    LocalFit fit = {true, ys};
    return fit;
  }

  double mean = 0.0;
  for (int i = 0; i < count; ++i) {
    w[i] /= total;
    if (!Positions::finite && (i == excluded_index || std::isnan(values[i]))) continue;
    mean += w[i] * x[i];
  }
  double spread = 0.0;
  for (int i = 0; i < count; ++i) {
    if (!Positions::finite && (i == excluded_index || std::isnan(values[i]))) continue;
    const double dx = x[i] - mean;
    spread += dx * (w[i] * dx);
  }
  double newtotal = 0.0;
  if (!correction_skipped(spread, range)) {
    const double slope = (target - mean) / spread;
    for (int i = 0; i < count; ++i) {
      if (!Positions::finite && (i == excluded_index || std::isnan(values[i]))) continue;
      w[i] = ((x[i] - mean) * slope + 1.0) * w[i];
      newtotal += w[i];
    }
  }
  // Renormalising only removes rounding drift: the corrected weights sum to 1 in
  // real arithmetic. Without a positive sum they are used as they are.
  const bool renormalise = newtotal > 0;
  for (int i = 0; i < count; ++i) {
    if (renormalise) w[i] /= newtotal;
    if (i == excluded_index || std::isnan(values[i])) continue;
    ys += values[i] * w[i];
  }
  LocalFit fit = {true, ys};
  return fit;
}

// With non-negative weights summing to 1, the spread of positions in a window
// of width L = count - 1 is at most L^2 (up to rounding far below the margin
// here), so when L is small against range the linear correction is always
// skipped and its sums need not be formed: the fit is then the local constant
// one, computed in the same order. This is the case of every window of a long
// series, where the degree-1 test compares with a thousandth of its length.
bool correction_cannot_apply(int count, double range) {
  return (static_cast<double>(count) - 1.0) * 1.01 + 1.0 < 0.001 * range;
}

// The kernel weights of a window of `count` points starting `before` points
// before its target, from a table by distance: points before the target read it
// backwards, the others forwards.
void window_kernel(const double* table, long long before, int count, double* kernel) {
  const int split = before < 0 ? 0 : (before > count ? count : static_cast<int>(before));
  for (int i = 0; i < split; ++i) kernel[i] = table[before - i];
  for (int i = split; i < count; ++i) kernel[i] = table[i - before];
}

inline double weighted_sum(const double* values, const double* w, int count) {
  double ys = 0.0;
  for (int i = 0; i < count; ++i) ys += values[i] * w[i];
  return ys;
}

// The linear fit measures the spread of the window's positions about their
// weighted mean. With non-negative weights that spread is at most their second
// moment about the target, `bound` (weights normalised), plus the square of the
// rounding error of the mean, which is below (count + 4) * 4.5e-16 times the
// largest position; the roundings of the sums stay within a relative 1e-6 for
// windows shorter than 1e7 points. Below the threshold with that margin, the
// test sqrt(spread) <= 0.001 * range holds for certain and the fit is the local
// constant one.
bool spread_within(double bound, int first, int count, double range) {
  if (count > 10000000) return false;
  const double threshold = 0.001 * range;
  const double far = std::max(std::fabs(static_cast<double>(first)),
                              std::fabs(static_cast<double>(first) + count - 1.0));
  const double mean_error = (static_cast<double>(count) + 4.0) * 4.5e-16 * far;
  return (bound + mean_error * mean_error) * (1.0 + 1e-6) <
         threshold * threshold * (1.0 - 1e-6);
}

// Whether a fit of degree `degree` over the window is the local constant one,
// by the cheap bound or by the window's spread bound.
bool constant_fit(int degree, double spread_bound, int first, int count, double range) {
  return degree != 1 || correction_cannot_apply(count, range) ||
         spread_within(spread_bound, first, count, range);
}

// Fills w with the window's weights and returns their total; with kMoment, also
// their second moment about the target, in *moment.
template <bool kWeights, bool kMoment>
double weigh_window(const double* kernel, const double* weights, int count,
                    long long before, double* w, double* moment) {
  double total = 0.0;
  double second = 0.0;
  for (int i = 0; i < count; ++i) {
    w[i] = kWeights ? kernel[i] * weights[i] : kernel[i];
    total += w[i];
    if (kMoment) {
      const double d = static_cast<double>(i - before);
      second += w[i] * (d * d);
    }
  }
  if (kMoment) *moment = second;
  return total;
}

// The spread of the positions first, first + 1, ... about `mean` under the
// normalised weights w.
double spread_about(int first, const double* w, int count, double mean) {
  double spread = 0.0;
  for (int i = 0; i < count; ++i) {
    const double dx = static_cast<double>(first + i) - mean;
    spread += dx * (w[i] * dx);
  }
  return spread;
}

// The local linear estimate from normalised weights w, their mean position
// and spread: the weights are corrected into out (which may be w itself) and
// renormalised. Renormalising only removes rounding drift: the corrected
// weights sum to 1 in real arithmetic. Without a positive sum they are used as
// they are.
double corrected_estimate(int first, const double* values, const double* w, int count,
                          int target, double mean, double spread, double* out) {
  const double slope = (static_cast<double>(target) - mean) / spread;
  double newtotal = 0.0;
  for (int i = 0; i < count; ++i) {
    out[i] = ((static_cast<double>(first + i) - mean) * slope + 1.0) * w[i];
    newtotal += out[i];
  }
  if (!(newtotal > 0)) return weighted_sum(values, out, count);
  double ys = 0.0;
  for (int i = 0; i < count; ++i) {
    out[i] /= newtotal;
    ys += values[i] * out[i];
  }
  return ys;
}

// The local linear fit from the window's weights w: normalised first when
// kNormalise (dividing by total beside the mean, in the same pass), or already
// normalised. The local constant estimate is formed beside the mean: it is the
// result whenever the correction is skipped, and costs no pass of its own.
template <bool kNormalise>
LocalFit linear_fit(int first, const double* values, double* w, double total, int count,
                    int target, double range, double* out) {
  double mean = 0.0;
  double constant = 0.0;
  for (int i = 0; i < count; ++i) {
    if (kNormalise) w[i] /= total;
    mean += w[i] * static_cast<double>(first + i);
    constant += values[i] * w[i];
  }
  const double spread = spread_about(first, w, count, mean);
  if (correction_skipped(spread, range)) {
    LocalFit fit = {true, constant};
    return fit;
  }
  LocalFit fit = {true, corrected_estimate(first, values, w, count, target, mean, spread, out)};
  return fit;
}

// Without robustness weights the normalised weights of a window, kernel / total,
// and their spread bound depend only on its shape (target - first, count) and
// the bandwidth: every sum that forms them adds the same kernel weights in the
// same order. They are formed once per shape and kept in the workspace; false
// when the kernel weights have no positive total.
bool know_shape(long long before, int count, const double* kernel,
                FitWorkspace& workspace) {
  FitWorkspace::Shape& last = workspace.last_shape;
  if (last.valid && last.before == before && last.count == count &&
      last.bandwidth == workspace.table_bandwidth) {
    return true;
  }
  last.valid = false;
  std::vector<double>& nw = workspace.shape_weights;
  nw.resize(count);
  double moment = 0.0;
  const double total =
      weigh_window<false, true>(kernel, nullptr, count, before, nw.data(), &moment);
  if (!(total > 0)) return false;
  for (int i = 0; i < count; ++i) nw[i] /= total;
  const FitWorkspace::Shape shape = {before, count, workspace.table_bandwidth,
                                     moment / total, true};
  last = shape;
  return true;
}

// The estimate without robustness weights, from the weights of its shape.
LocalFit estimate_shape(int first, const double* values, int count, int target,
                        int degree, double range, FitWorkspace& workspace) {
  double* nw = workspace.shape_weights.data();
  if (constant_fit(degree, workspace.last_shape.spread_bound, first, count, range)) {
    LocalFit fit = {true, weighted_sum(values, nw, count)};
    return fit;
  }
  std::vector<double>& kw = workspace.kernel_weights;
  kw.resize(count);
  return linear_fit<false>(first, values, nw, 1.0, count, target, range, kw.data());
}

// The estimate when every point is usable and every robustness weight finite
// and non-negative, with the window's kernel weights given: the case of every
// fit without missing values or left-out points. It does the arithmetic of
// estimate() in the same order. A point beyond the cut-off, which estimate()
// skips, has kernel weight 0 here, and a zero times a finite weight adds a
// signed zero to each sum, which changes no sum that starts at +0.
LocalFit estimate_plain(int first, const double* values, const double* weights,
                        int count, int target, const double* kernel, int degree,
                        double range, FitWorkspace& workspace) {
  const long long before = static_cast<long long>(target) - first;
  if (!weights) {
    if (!know_shape(before, count, kernel, workspace)) return failed_fit();
    return estimate_shape(first, values, count, target, degree, range, workspace);
  }
  std::vector<double>& kw = workspace.kernel_weights;
  kw.resize(count);
  double* w = kw.data();
  const bool linear = degree == 1 && !correction_cannot_apply(count, range);
  double moment = 0.0;
  const double total =
      linear ? weigh_window<true, true>(kernel, weights, count, before, w, &moment)
             : weigh_window<true, false>(kernel, weights, count, before, w, &moment);
  if (!(total > 0)) return failed_fit();

  double ys = 0.0;
  if (!linear || spread_within(moment / total, first, count, range)) {
    for (int i = 0; i < count; ++i) {
      w[i] /= total;
      ys += values[i] * w[i];
    }
    LocalFit fit = {true, ys};
    return fit;
  }
  return linear_fit<true>(first, values, w, total, count, target, range, w);
}

}  // namespace

bool any_missing(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::isnan(values[i])) return true;
  }
  return false;
}

bool all_tame(const double* weights, int count) {
  if (!weights) return true;
  for (int i = 0; i < count; ++i) {
    if (!(weights[i] >= 0 && weights[i] <= 1.0e300)) return false;
  }
  return true;
}

bool all_unit(const double* weights, int count) {
  for (int i = 0; i < count; ++i) {
    if (weights[i] != 1.0) return false;
  }
  return true;
}

LocalFit local_estimate(const double* positions, const double* values,
                        const double* weights, int count, double target,
                        double bandwidth, int degree, double range,
                        FitWorkspace& workspace, int excluded_index) {
  const ArrayPositions x = {positions, target, bandwidth};
  return estimate(x, values, weights, count, target, bandwidth, degree, range,
                  workspace, excluded_index);
}

LocalFit local_estimate_unit(int first_position, const double* values,
                             const double* weights, int count, int target,
                             double bandwidth, int degree, double range,
                             FitWorkspace& workspace, int excluded_index,
                             bool clean) {
  if (count <= 0) return estimate(UnitPositions(), values, weights, count, 0.0,
                                  bandwidth, degree, range, workspace, excluded_index);
  const long long to_first = static_cast<long long>(target) - first_position;
  const long long to_last = static_cast<long long>(first_position) + count - 1 - target;
  const long long farthest = std::max(std::llabs(to_first), std::llabs(to_last));
  const TricubeTable table = tricube_table(bandwidth, farthest, workspace);
  const bool excludes = excluded_index >= 0 && excluded_index < count;
  // The table covers every distance of the window only when none exceeds the
  // bandwidth, as in every window the smoothers make.
  const bool covered = table.weights && static_cast<double>(farthest) <= bandwidth;
  if (covered && !excludes &&
      (clean || (!any_missing(values, count) && all_tame(weights, count)))) {
    std::vector<double>& kernel = workspace.window_kernel;
    kernel.resize(count);
    window_kernel(table.weights, to_first, count, kernel.data());
    return estimate_plain(first_position, values, weights, count, target, kernel.data(),
                          degree, range, workspace);
  }
  // Beyond the bandwidth every point is cut off; a NaN bandwidth cuts off none.
  long long reach = table.reach;
  if (!table.weights) {
    const double h = std::isnan(bandwidth) ? 4.0e18 : std::fmin(bandwidth, 4.0e18);
    reach = static_cast<long long>(std::floor(h));
  }
  const UnitPositions x = {first_position, target, table.weights, reach, bandwidth};
  return estimate(x, values, weights, count, static_cast<double>(target), bandwidth,
                  degree, range, workspace, excluded_index);
}

void local_estimate_run(const double* values, const double* weights, int length,
                        int span, int degree, int first_target, int target_step, int fits,
                        FitWorkspace& workspace, double* out, int out_step) {
  const Window win = centred_window(first_target, span, length);
  const int before = first_target - win.first;
  const int count = window_size(win);
  const double range = static_cast<double>(length) - 1.0;
  const long long farthest = std::max(before, count - 1 - before);
  const TricubeTable table = tricube_table(win.bandwidth, farthest, workspace);
  std::vector<double>& kernel = workspace.window_kernel;
  if (table.weights) {
    kernel.resize(count);
    window_kernel(table.weights, before, count, kernel.data());
  }
  long long target = first_target;
  for (int k = 0; k < fits; ++k, target += target_step) {
    const int t = static_cast<int>(target);
    const int first = t - before;
    const double* v = values + (first - 1);
    double* at = out + static_cast<long long>(k) * out_step;
    // Once the first fit has formed the weights of the run's shape, each fit
    // without robustness weights starts from them, as estimate_plain would.
    if (k > 0 && table.weights && !weights && workspace.last_shape.valid) {
      *at = estimate_shape(first, v, count, t, degree, range, workspace).ys;
      continue;
    }
    const double* w = weights ? weights + (first - 1) : nullptr;
    const LocalFit fit =
        table.weights
            ? estimate_plain(first, v, w, count, t, kernel.data(), degree, range, workspace)
            : local_estimate_unit(first, v, w, count, t, win.bandwidth, degree, range,
                                  workspace, -1, true);
    *at = fit.ok ? fit.ys : values[t - 1];
  }
}
