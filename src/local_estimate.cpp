#include <cmath>
#include <R.h>
#include "kernels.h"

LocalFit failed_fit() {
  LocalFit fit = {false, R_NaReal};
  return fit;
}

// Tricube of d/h. r * r * r rather than pow(): same value to rounding, and it is
// the hot spot of every smoother.
static inline double tricube(double d, double h) {
  const double r = d / h;
  const double u = r * r * r;
  const double v = 1.0 - u;
  return (v * v) * v;
}

LocalFit local_estimate(const double* positions, const double* values,
                        const double* weights, int count, double target,
                        double bandwidth, int degree, double range,
                        FitWorkspace& workspace, int excluded_index) {
  std::vector<double>& w = workspace.kernel_weights;
  w.assign(count > 0 ? count : 0, 0.0);
  if (count <= 0) return failed_fit();

  const double far = 0.999 * bandwidth;
  const double near = bandwidth * 0.001;
  double total = 0.0;
  for (int i = 0; i < count; ++i) {
    if (i == excluded_index || std::isnan(values[i])) continue;
    const double d = std::fabs(positions[i] - target);
    if (d > far) continue;
    double wi = d > near ? tricube(d, bandwidth) : 1.0;
    if (weights) wi *= weights[i];
    w[i] = wi;
    total += wi;
  }
  // Negative robustness weights can cancel; NaN ones poison the total.
  if (!(total > 0)) return failed_fit();
  for (int i = 0; i < count; ++i) w[i] /= total;

  if (degree == 1) {
    // Points beyond the cut-off stay in these sums with weight 0, as in the
    // closed form of the weighted least-squares line.
    double mean = 0.0;
    for (int i = 0; i < count; ++i) {
      if (i == excluded_index || std::isnan(values[i])) continue;
      mean += w[i] * positions[i];
    }
    double spread = 0.0;
    for (int i = 0; i < count; ++i) {
      if (i == excluded_index || std::isnan(values[i])) continue;
      const double dx = positions[i] - mean;
      spread += dx * (w[i] * dx);
    }
    if (!(spread < 0) && !std::isnan(spread) && std::sqrt(spread) > 0.001 * range) {
      const double slope = (target - mean) / spread;
      double newtotal = 0.0;
      for (int i = 0; i < count; ++i) {
        if (i == excluded_index || std::isnan(values[i])) continue;
        w[i] = ((positions[i] - mean) * slope + 1.0) * w[i];
        newtotal += w[i];
      }
      // Only removes rounding drift: the corrected weights sum to 1 exactly in
      // real arithmetic.
      if (newtotal > 0) {
        for (int i = 0; i < count; ++i) w[i] /= newtotal;
      }
    }
  }

  double ys = 0.0;
  for (int i = 0; i < count; ++i) {
    if (i == excluded_index || std::isnan(values[i])) continue;
    ys += values[i] * w[i];
  }
  LocalFit fit = {true, ys};
  return fit;
}
