// The steps of one local estimate, shared by the estimate over points at any
// positions (local_estimate.cpp) and over windows of whole positions
// (window_estimate.cpp): the kernel, the weights of a window, the degree-1
// correction and the weighted sum.
#ifndef MORVEK_ESTIMATE_STEPS_H
#define MORVEK_ESTIMATE_STEPS_H

#include <algorithm>
#include <cmath>
#include "kernels.h"

// Tricube weight of distance d for bandwidth h; 0 beyond the cut-off (a strict
// test: a point at 0.999 h takes part). Within the cut-off the weight is at
// least (1 - 0.999^3)^3 > 0, so 0 always means "cut off". r * r * r rather than
// pow(): the same value to rounding, in the innermost step of every smoother.
inline double tricube(double d, double h) {
  if (d > kFarCutoff * h) return 0.0;
  if (!(d > h * kNearCutoff)) return 1.0;
  const double r = d / h;
  const double u = r * r * r;
  const double v = 1.0 - u;
  return (v * v) * v;
}

// Points at arbitrary positions. Their spread has no bound known in advance.
struct ArrayPoints {
  static constexpr bool kWhole = false;
  const double* x;
  double target;
  double bandwidth;
  double position(int i) const { return x[i]; }
  double kernel(int i) const { return tricube(std::fabs(x[i] - target), bandwidth); }
  double width() const { return NAN; }
  double offset(int) const { return NAN; }
  bool moment_rules_out(double, double) const { return false; }
};

// Consecutive whole positions first, first + 1, ... and a whole target: every
// distance is a whole number, read from `table` when there is one.
struct WholePoints {
  static constexpr bool kWhole = true;
  int first;
  int target;
  int count;
  double bandwidth;
  const double* table;  // by distance, for every distance of the window, or null
  double position(int i) const { return static_cast<double>(first + i); }
  // Position less target: a whole number, exact.
  double offset(int i) const {
    return static_cast<double>(static_cast<long long>(first) + i - target);
  }
  double kernel(int i) const {
    long long d = static_cast<long long>(first) + i - target;
    if (d < 0) d = -d;
    return table ? table[d] : tricube(static_cast<double>(d), bandwidth);
  }
  double width() const { return static_cast<double>(count) - 1.0; }
  bool moment_rules_out(double moment, double range) const;
};

// Which points of a window take part: those with a value that are not left
// out, or, in a window known to have neither a missing value nor a point left
// out, every one (the test is then true throughout and costs nothing).
struct UsablePoints {
  const double* values;
  int excluded;
  bool operator()(int i) const { return i != excluded && !std::isnan(values[i]); }
};

struct EveryPoint {
  bool operator()(int) const { return true; }
};

// Every point but one, in a window known to have no missing value.
struct LeftOut {
  int excluded;
  bool operator()(int i) const { return i != excluded; }
};

// Step 1: the weight of every usable point within the cut-off, 0 for the others
// (their robustness weight is never read, so a NaN there does no harm); returns
// the total, and whether a weight is negative. With kMoment, for whole
// positions, also the second moment of the weights about the target (not
// normalised), for moment_rules_out_correction().
template <bool kMoment, typename Points, typename Usable>
inline double weigh(const Points& points, const double* weights, int count, Usable usable,
                    double* w, bool* negative, double* moment) {
  double total = 0.0;
  double second = 0.0;
  bool below = false;
  for (int i = 0; i < count; ++i) {
    w[i] = 0.0;
    if (!usable(i)) continue;
    double wi = points.kernel(i);
    if (wi == 0.0) continue;
    if (weights) wi *= weights[i];
    below = below || wi < 0;
    w[i] = wi;
    total += wi;
    if (kMoment) {
      const double d = points.offset(i);
      second += wi * (d * d);
    }
  }
  *negative = below;
  if (kMoment) *moment = second;
  return total;
}

// The degree-1 test, written as the test for skipping so that a NaN range does
// not skip it: the correction needs a spread that is not negative or NaN and
// whose root exceeds a thousandth of the range.
inline bool correction_skipped(double spread, double range) {
  return spread < 0 || std::isnan(spread) || std::sqrt(spread) <= kLinearThreshold * range;
}

// With non-negative weights summing to 1, positions within a width L have a
// spread of at most L^2 (the margin covers rounding far below it), so when L is
// small against the range the test fails for certain and the correction's sums
// need not be formed. This is every window of a long series.
inline bool correction_ruled_out(double width, double range) {
  return width * 1.01 + 1.0 < kLinearThreshold * range;
}

// The same conclusion from the second moment `moment` of non-negative
// normalised weights about the target, which bounds their spread about their
// mean. The bound also covers the rounding error of the mean, below (count + 4)
// * 4.5e-16 times the largest position, and of the sums, within a relative
// 1e-6 for windows shorter than 1e7 points. A NaN moment rules nothing out.
// This is every window of a series long against its window, where the width
// alone does not settle it.
inline bool moment_rules_out_correction(double moment, int first, int count, double range) {
  if (count > 10000000) return false;
  const double threshold = kLinearThreshold * range;
  const double far = std::max(std::fabs(static_cast<double>(first)),
                              std::fabs(static_cast<double>(first) + count - 1.0));
  const double mean_error = (static_cast<double>(count) + 4.0) * 4.5e-16 * far;
  return (moment + mean_error * mean_error) * (1.0 + 1e-6) <
         threshold * threshold * (1.0 - 1e-6);
}

inline bool WholePoints::moment_rules_out(double moment, double range) const {
  return moment_rules_out_correction(moment, first, count, range);
}

// Step 2, degree 1: turns the normalised weights w into out (which may be w) as
// the weights of the weighted least-squares line at target, given their mean
// position. Unless the test skips it, out is renormalised, which only removes
// rounding drift: the corrected weights sum to 1 in real arithmetic. Without a
// positive sum they are used as they are. Returns false when the test skips
// the correction (out is then not written).
// With values, the estimate is also formed, as weighted_sum() would form it
// from out, in the pass that renormalises: into *ys, when the correction is
// made.
template <typename Points, typename Usable>
inline bool correct_linear(const Points& points, Usable usable, int count, double target,
                           double range, double mean, const double* w, double* out,
                           const double* values = nullptr, double* ys = nullptr) {
  double spread = 0.0;
  for (int i = 0; i < count; ++i) {
    if (!usable(i)) continue;
    const double dx = points.position(i) - mean;
    spread += dx * (w[i] * dx);
  }
  if (correction_skipped(spread, range)) return false;
  const double slope = (target - mean) / spread;
  double newtotal = 0.0;
  for (int i = 0; i < count; ++i) {
    out[i] = usable(i) ? ((points.position(i) - mean) * slope + 1.0) * w[i] : 0.0;
    newtotal += out[i];
  }
  const bool renormalise = newtotal > 0;
  if (values) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
      if (renormalise) out[i] /= newtotal;
      if (usable(i)) sum += values[i] * out[i];
    }
    *ys = sum;
  } else if (renormalise) {
    for (int i = 0; i < count; ++i) out[i] /= newtotal;
  }
  return true;
}

// The mean position under normalised weights w.
template <typename Points, typename Usable>
inline double mean_position(const Points& points, Usable usable, const double* w, int count) {
  double mean = 0.0;
  for (int i = 0; i < count; ++i) {
    if (usable(i)) mean += w[i] * points.position(i);
  }
  return mean;
}

// The estimate: the weighted sum of the usable values.
template <typename Usable>
inline double weighted_sum(const double* values, const double* w, int count, Usable usable) {
  double ys = 0.0;
  for (int i = 0; i < count; ++i) {
    if (usable(i)) ys += values[i] * w[i];
  }
  return ys;
}

// Steps 1 to 3 over the workspace's kernel_weights. Each pass forms the sums of
// the method's passes (normalising, the mean, the local constant estimate) in
// their order, so fusing passes changes no value: the constant estimate formed
// beside the mean is the result whenever the correction is skipped.
template <typename Points, typename Usable>
LocalFit estimate(const Points& points, const double* values, const double* weights,
                  int count, double target, int degree, double range,
                  FitWorkspace& workspace, Usable usable) {
  std::vector<double>& kw = workspace.kernel_weights;
  kw.resize(count > 0 ? count : 0);
  if (count <= 0) return failed_fit();
  double* w = kw.data();
  bool negative = false;
  double moment = NAN;
  // The moment is needed only where the width alone leaves the test open.
  const bool linear = degree == 1 && !correction_ruled_out(points.width(), range);
  const double total =
      linear && Points::kWhole
          ? weigh<true>(points, weights, count, usable, w, &negative, &moment)
          : weigh<false>(points, weights, count, usable, w, &negative, &moment);
  // Negative robustness weights can cancel; NaN ones poison the total.
  if (!(total > 0)) return failed_fit();
  const bool constant =
      degree != 1 ||
      (!negative && (!linear || points.moment_rules_out(moment / total, range)));
  double ys = 0.0;
  if (constant) {
    for (int i = 0; i < count; ++i) {
      if (usable(i)) ys += values[i] * (w[i] / total);
    }
    LocalFit fit = {true, ys};
    return fit;
  }
  double mean = 0.0;
  for (int i = 0; i < count; ++i) {
    w[i] /= total;
    if (!usable(i)) continue;
    mean += w[i] * points.position(i);
    ys += values[i] * w[i];
  }
  correct_linear(points, usable, count, target, range, mean, w, w, values, &ys);
  LocalFit fit = {true, ys};
  return fit;
}

#endif
