#include <cmath>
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

struct ArrayPositions {
  const double* x;
  double operator[](int i) const { return x[i]; }
  // Arbitrary positions may be infinite or NaN, where 0 * x is not 0.
  static const bool finite = false;
};

struct UnitPositions {
  double first;
  double operator[](int i) const { return first + static_cast<double>(i); }
  static const bool finite = true;
};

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

  const double far = 0.999 * bandwidth;
  const double near = bandwidth * 0.001;
  double total = 0.0;
  for (int i = 0; i < count; ++i) {
    w[i] = 0.0;
    if (i == excluded_index || std::isnan(values[i])) continue;
    const double d = std::fabs(x[i] - target);
    if (d > far) continue;
    double wi = d > near ? tricube(d, bandwidth) : 1.0;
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
  if (!(spread < 0) && !std::isnan(spread) && std::sqrt(spread) > 0.001 * range) {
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
  const ArrayPositions x = {positions};
  return estimate(x, values, weights, count, target, bandwidth, degree, range,
                  workspace, excluded_index);
}

LocalFit local_estimate_unit(double first_position, const double* values,
                             const double* weights, int count, double target,
                             double bandwidth, int degree, double range,
                             FitWorkspace& workspace, int excluded_index) {
  const UnitPositions x = {first_position};
  return estimate(x, values, weights, count, target, bandwidth, degree, range,
                  workspace, excluded_index);
}
