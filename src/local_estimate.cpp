// The local estimate: one LOESS fit at one target, read in the order of the
// method. (1) The window's weights: the tricube kernel of each point's distance
// to the target, times its robustness weight, and their total. (2) The fit:
// normalised weights give the local constant estimate; for degree 1 they are
// corrected into the weights of the weighted least-squares line. (3) A window
// with no positive total has no fit, and the caller falls back as it defines.
//
// Two faster routes give the same doubles: whole distances read their kernel
// weights from a table made by the same function, and a window without
// robustness weights whose points are all usable reuses the normalised weights
// of its shape (see shape_weights).
#include <algorithm>
#include <R.h>
#include "kernels.h"

LocalFit failed_fit() {
  LocalFit fit = {false, R_NaReal};
  return fit;
}

namespace {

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
  const double* x;
  double target;
  double bandwidth;
  double position(int i) const { return x[i]; }
  double kernel(int i) const { return tricube(std::fabs(x[i] - target), bandwidth); }
  double width() const { return NAN; }
};

// Consecutive whole positions first, first + 1, ... and a whole target: every
// distance is a whole number, read from `table` when there is one.
struct WholePoints {
  int first;
  int target;
  int count;
  double bandwidth;
  const double* table;  // by distance, for every distance of the window, or null
  double position(int i) const { return static_cast<double>(first + i); }
  double kernel(int i) const {
    long long d = static_cast<long long>(first) + i - target;
    if (d < 0) d = -d;
    return table ? table[d] : tricube(static_cast<double>(d), bandwidth);
  }
  double width() const { return static_cast<double>(count) - 1.0; }
};

inline bool usable(const double* values, int i, int excluded) {
  return i != excluded && !std::isnan(values[i]);
}

// Step 1: the weight of every usable point within the cut-off, 0 for the others
// (their robustness weight is never read, so a NaN there does no harm); returns
// the total, and whether a weight is negative.
template <typename Points>
double weigh(const Points& points, const double* values, const double* weights, int count,
             int excluded, double* w, bool* negative) {
  double total = 0.0;
  bool below = false;
  for (int i = 0; i < count; ++i) {
    w[i] = 0.0;
    if (!usable(values, i, excluded)) continue;
    double wi = points.kernel(i);
    if (wi == 0.0) continue;
    if (weights) wi *= weights[i];
    below = below || wi < 0;
    w[i] = wi;
    total += wi;
  }
  *negative = below;
  return total;
}

// The degree-1 test, written as the test for skipping so that a NaN range does
// not skip it: the correction needs a spread that is not negative or NaN and
// whose root exceeds a thousandth of the range.
bool correction_skipped(double spread, double range) {
  return spread < 0 || std::isnan(spread) || std::sqrt(spread) <= kLinearThreshold * range;
}

// With non-negative weights summing to 1, positions within a width L have a
// spread of at most L^2 (the margin covers rounding far below it), so when L is
// small against the range the test fails for certain and the correction's sums
// need not be formed. This is every window of a long series.
bool correction_ruled_out(double width, double range) {
  return width * 1.01 + 1.0 < kLinearThreshold * range;
}

// The same conclusion from the second moment `moment` of the normalised weights
// about the target, which bounds their spread about their mean. The bound also
// covers the rounding error of the mean, below (count + 4) * 4.5e-16 times the
// largest position, and of the sums, within a relative 1e-6 for windows shorter
// than 1e7 points.
bool moment_rules_out_correction(double moment, int first, int count, double range) {
  if (count > 10000000) return false;
  const double threshold = kLinearThreshold * range;
  const double far = std::max(std::fabs(static_cast<double>(first)),
                              std::fabs(static_cast<double>(first) + count - 1.0));
  const double mean_error = (static_cast<double>(count) + 4.0) * 4.5e-16 * far;
  return (moment + mean_error * mean_error) * (1.0 + 1e-6) <
         threshold * threshold * (1.0 - 1e-6);
}

// Step 2, degree 1: turns the normalised weights w into out (which may be w) as
// the weights of the weighted least-squares line at target. Unless the test
// skips it, out is renormalised, which only removes rounding drift: the
// corrected weights sum to 1 in real arithmetic. Without a positive sum they are
// used as they are. Returns false when the test skips the correction (out is
// then not written).
template <typename Points, typename Usable>
bool correct_linear(const Points& points, Usable usable_point, int count, double target,
                    double range, const double* w, double* out) {
  double mean = 0.0;
  for (int i = 0; i < count; ++i) {
    if (usable_point(i)) mean += w[i] * points.position(i);
  }
  double spread = 0.0;
  for (int i = 0; i < count; ++i) {
    if (!usable_point(i)) continue;
    const double dx = points.position(i) - mean;
    spread += dx * (w[i] * dx);
  }
  if (correction_skipped(spread, range)) return false;
  const double slope = (target - mean) / spread;
  double newtotal = 0.0;
  for (int i = 0; i < count; ++i) {
    out[i] = usable_point(i) ? ((points.position(i) - mean) * slope + 1.0) * w[i] : 0.0;
    newtotal += out[i];
  }
  if (newtotal > 0) {
    for (int i = 0; i < count; ++i) out[i] /= newtotal;
  }
  return true;
}

// The estimate: the weighted sum of the usable values.
double weighted_sum(const double* values, const double* w, int count, int excluded) {
  double ys = 0.0;
  for (int i = 0; i < count; ++i) {
    if (usable(values, i, excluded)) ys += values[i] * w[i];
  }
  return ys;
}

// The same where every value is known to be usable.
double plain_sum(const double* values, const double* w, int count) {
  double ys = 0.0;
  for (int i = 0; i < count; ++i) ys += values[i] * w[i];
  return ys;
}

// Steps 1 to 3 over the workspace's kernel_weights.
template <typename Points>
LocalFit estimate(const Points& points, const double* values, const double* weights,
                  int count, double target, int degree, double range,
                  FitWorkspace& workspace, int excluded) {
  std::vector<double>& kw = workspace.kernel_weights;
  kw.resize(count > 0 ? count : 0);
  if (count <= 0) return failed_fit();
  double* w = kw.data();
  bool negative = false;
  const double total = weigh(points, values, weights, count, excluded, w, &negative);
  // Negative robustness weights can cancel; NaN ones poison the total.
  if (!(total > 0)) return failed_fit();
  for (int i = 0; i < count; ++i) w[i] /= total;
  if (degree == 1 && (negative || !correction_ruled_out(points.width(), range))) {
    auto usable_point = [values, excluded](int i) { return usable(values, i, excluded); };
    correct_linear(points, usable_point, count, target, range, w, w);
  }
  LocalFit fit = {true, weighted_sum(values, w, count, excluded)};
  return fit;
}

// Kernel weights by whole distance 0..farthest for a whole bandwidth, or null.
// The smoothers fit run after run of windows with one bandwidth, and the table
// serves them all. It is filled only as far as a window reaches, and only when
// that costs no more than weighing the window directly: beyond the end of a
// subseries the bandwidth grows with the distance to the target, and a table
// from distance 0 would cost that distance for a window of a few points.
const double* tricube_table(double bandwidth, long long farthest, int count,
                            FitWorkspace& workspace) {
  if (!(bandwidth >= 0 && bandwidth < 2147483648.0 &&
        bandwidth == static_cast<double>(static_cast<long long>(bandwidth)))) {
    return nullptr;
  }
  TricubeTable& table = workspace.table;
  std::vector<double>& weights = table.weights;
  const long long known = table.bandwidth == bandwidth
                              ? static_cast<long long>(weights.size()) : 0;
  if (farthest >= known) {
    if (farthest + 1 - known > count) return nullptr;
    if (known == 0) {
      weights.clear();
      table.bandwidth = bandwidth;
    }
    for (long long d = known; d <= farthest; ++d) {
      weights.push_back(tricube(static_cast<double>(d), bandwidth));
    }
  }
  return weights.data();
}

// The largest distance from the target to a point of the window.
long long farthest_distance(const WholePoints& points) {
  const long long to_first = static_cast<long long>(points.target) - points.first;
  const long long to_last =
      static_cast<long long>(points.first) + points.count - 1 - points.target;
  return std::max(std::llabs(to_first), std::llabs(to_last));
}

// Without robustness weights, and with every point usable, the normalised
// weights of a window depend only on its shape (target - first, count) and its
// bandwidth: every sum that forms them adds the same kernel weights in the same
// order. They are formed once per shape. Two shapes are kept, since the
// smoothers alternate between at most two: the windows of a run, or the two
// ends of a whole subseries. Null when the kernel weights have no positive total.
const WindowShape* shape_weights(WholePoints points, FitWorkspace& workspace) {
  const long long before = static_cast<long long>(points.target) - points.first;
  for (const WindowShape& shape : workspace.shapes) {
    if (shape.count == points.count && shape.before == before &&
        shape.bandwidth == points.bandwidth) {
      return &shape;
    }
  }
  WindowShape& shape = workspace.shapes[workspace.older_shape];
  workspace.older_shape = 1 - workspace.older_shape;
  shape.count = -1;
  points.table =
      tricube_table(points.bandwidth, farthest_distance(points), points.count, workspace);
  std::vector<double>& w = shape.weights;
  w.resize(points.count);
  double total = 0.0, moment = 0.0;
  for (int i = 0; i < points.count; ++i) {
    w[i] = points.kernel(i);
    total += w[i];
    const double d = static_cast<double>(i - before);
    moment += w[i] * (d * d);
  }
  if (!(total > 0)) return nullptr;
  for (int i = 0; i < points.count; ++i) w[i] /= total;
  shape.before = before;
  shape.count = points.count;
  shape.bandwidth = points.bandwidth;
  shape.moment = moment / total;
  return &shape;
}

// The final weights of a clean window without robustness weights: the weights
// of its shape, corrected for degree 1 unless a bound or the test rules that
// out. Null when the window has no fit.
const double* shape_fit_weights(const WholePoints& points, int degree, double range,
                                FitWorkspace& workspace) {
  const WindowShape* shape = shape_weights(points, workspace);
  if (!shape) return nullptr;
  const double* w = shape->weights.data();
  if (degree == 1 && !correction_ruled_out(points.width(), range) &&
      !moment_rules_out_correction(shape->moment, points.first, points.count, range)) {
    std::vector<double>& kw = workspace.kernel_weights;
    kw.resize(points.count);
    auto every_point = [](int) { return true; };
    if (correct_linear(points, every_point, points.count, points.target, range, w,
                       kw.data())) {
      w = kw.data();
    }
  }
  return w;
}

// The estimate over a window without robustness weights, from its shape.
LocalFit shape_estimate(const WholePoints& points, const double* values, int degree,
                        double range, FitWorkspace& workspace) {
  const double* w = shape_fit_weights(points, degree, range, workspace);
  if (!w) return failed_fit();
  LocalFit fit = {true, plain_sum(values, w, points.count)};
  return fit;
}

}  // namespace

bool any_missing(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::isnan(values[i])) return true;
  }
  return false;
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
  const ArrayPoints points = {positions, target, bandwidth};
  return estimate(points, values, weights, count, target, degree, range, workspace,
                  excluded_index);
}

const double* clean_window_weights(const Window& win, int target, int degree, double range,
                                   FitWorkspace& workspace) {
  const int count = window_size(win);
  for (KeptWeights& kept : workspace.kept) {
    if (kept.first == win.first && kept.count == count && kept.target == target &&
        kept.bandwidth == win.bandwidth && kept.degree == degree && kept.range == range) {
      return kept.valid ? kept.weights.data() : nullptr;
    }
  }
  KeptWeights& kept = workspace.kept[workspace.oldest_kept];
  workspace.oldest_kept = (workspace.oldest_kept + 1) % 4;
  const WholePoints points = {win.first, target, count, win.bandwidth, nullptr};
  const double* w = count > 0 ? shape_fit_weights(points, degree, range, workspace) : nullptr;
  kept.first = win.first;
  kept.count = count;
  kept.target = target;
  kept.bandwidth = win.bandwidth;
  kept.degree = degree;
  kept.range = range;
  kept.valid = w != nullptr;
  if (w) kept.weights.assign(w, w + count);
  return kept.valid ? kept.weights.data() : nullptr;
}

void run_estimates(const double* values, int length, int span, int degree, int first_target,
                   int stride, int fits, FitWorkspace& workspace, double* out,
                   long long out_stride) {
  const Window win = centred_window(first_target, span, length);
  const int before = first_target - win.first;
  const double range = sequence_range(length);
  long long target = first_target;
  for (int k = 0; k < fits; ++k, target += stride) {
    const int t = static_cast<int>(target);
    const WholePoints points = {t - before, t, span, win.bandwidth, nullptr};
    const double* v = values + (points.first - 1);
    const WindowShape* shape = shape_weights(points, workspace);
    double* at = out + k * out_stride;
    if (!shape) {
      *at = values[t - 1];
    } else if (degree != 1 || correction_ruled_out(points.width(), range) ||
               moment_rules_out_correction(shape->moment, points.first, span, range)) {
      *at = plain_sum(v, shape->weights.data(), span);
    } else {
      *at = shape_estimate(points, v, degree, range, workspace).ys;
    }
  }
}

LocalFit window_estimate(const double* values, const double* weights, const Window& win,
                         int target, int degree, double range, FitWorkspace& workspace,
                         int excluded_index, bool clean) {
  const int count = window_size(win);
  WholePoints points = {win.first, target, count, win.bandwidth, nullptr};
  const bool excludes = excluded_index >= 0 && excluded_index < count;
  if (count > 0 && !weights && !excludes && (clean || !any_missing(values, count))) {
    return shape_estimate(points, values, degree, range, workspace);
  }
  if (count > 0) {
    points.table = tricube_table(win.bandwidth, farthest_distance(points), count, workspace);
  }
  return estimate(points, values, weights, count, static_cast<double>(target), degree,
                  range, workspace, excluded_index);
}
