#include <algorithm>
#include <cmath>
#include <cstdlib>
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
  const double* table;  // by distance, for every distance of the window up to reach;
                        // -1 beyond the cut-off
  long long reach;
  double bandwidth;
  double operator[](int i) const { return static_cast<double>(first + i); }
  bool weight(int i, double* w) const {
    long long d = static_cast<long long>(first) + i - target;
    if (d < 0) d = -d;
    if (d > reach) return false;
    if (table == nullptr) return kernel_weight(static_cast<double>(d), bandwidth, w);
    *w = table[d];
    return *w >= 0;
  }
  static const bool finite = true;
};

// Tables pay off because the smoothers fit run after run of windows with one
// bandwidth. A table reaches only as far as the windows that used it, so making
// it never costs more than computing the window's weights directly.
const double* tricube_table(double bandwidth, long long farthest,
                            FitWorkspace& workspace) {
  if (!(bandwidth >= 0 && bandwidth == std::floor(bandwidth))) return nullptr;
  const long long reach = static_cast<long long>(std::fmin(bandwidth, static_cast<double>(farthest)));
  std::vector<double>& table = workspace.tricube_table;
  if (workspace.table_bandwidth != bandwidth) {
    table.clear();
    workspace.table_bandwidth = bandwidth;
  }
  for (long long d = static_cast<long long>(table.size()); d <= reach; ++d) {
    double w;
    table.push_back(kernel_weight(static_cast<double>(d), bandwidth, &w) ? w : -1.0);
  }
  return table.data();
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
  // Written as the test for skipping, so that a NaN range does not skip it.
  if (!(spread < 0 || std::isnan(spread) || std::sqrt(spread) <= 0.001 * range)) {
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

}  // namespace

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
                             FitWorkspace& workspace, int excluded_index) {
  // Beyond the bandwidth every point is cut off; a NaN bandwidth cuts off none.
  const double reach = std::isnan(bandwidth) ? 4.0e18 : std::fmin(bandwidth, 4.0e18);
  const long long to_first = static_cast<long long>(target) - first_position;
  const long long to_last = static_cast<long long>(first_position) + count - 1 - target;
  const long long farthest = std::max(std::llabs(to_first), std::llabs(to_last));
  const UnitPositions x = {first_position, target,
                           count > 0 ? tricube_table(bandwidth, farthest, workspace) : nullptr,
                           static_cast<long long>(std::floor(reach)), bandwidth};
  return estimate(x, values, weights, count, static_cast<double>(target), bandwidth,
                  degree, range, workspace, excluded_index);
}
