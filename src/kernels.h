// The numerical steps that the exported smoothers share: the local estimate
// (estimate_steps.h, applied to points at any positions in local_estimate.cpp
// and to windows of whole positions in window_estimate.cpp) and the subseries
// geometry and sampling (subseries.cpp). Smoothing a sequence on its jump grid
// builds on them (sequence.h). Nothing here knows R beyond its missing value.
#ifndef MORVEK_KERNELS_H
#define MORVEK_KERNELS_H

#include <cmath>
#include <vector>

// The constants of the method, each defined here and nowhere else.
// Tricube cut-offs as fractions of the bandwidth: a point farther than
// kFarCutoff * h takes no part, one not farther than kNearCutoff * h weighs 1.
constexpr double kFarCutoff = 0.999;
constexpr double kNearCutoff = 0.001;
// A local linear fit is corrected only where the root spread of its positions
// exceeds this fraction of the range.
constexpr double kLinearThreshold = 0.001;
// A position (or a moving-average length) this close to a whole number is it.
constexpr double kSnapTolerance = 1e-8;

// The range of a sequence of `count` equally spaced points (a series or a cycle
// subseries), the scale of the degree-1 test: its number of points less one.
inline double sequence_range(int count) { return static_cast<double>(count) - 1.0; }

// One local fit: ys is NA when ok is false.
struct LocalFit {
  bool ok;
  double ys;
};

LocalFit failed_fit();

// Kernel weights by whole distance 0, 1, ... for one bandwidth (0 beyond the
// cut-off), filled on demand; see tricube_table() in local_estimate.cpp.
struct TricubeTable {
  double bandwidth = -1.0;  // none yet
  std::vector<double> weights;
};

// The normalised kernel weights of one window shape: `before` points before the
// target, `count` points, a bandwidth; no robustness weights, every point usable.
// The weights live in storage of the workspace.
struct WindowShape {
  long long before = 0;
  int count = -1;  // none yet
  double bandwidth = 0.0;
  double moment = 0.0;  // second moment of the weights about the target
  double* weights = nullptr;
};

// The final weights of one clean window without robustness weights at one target
// (see clean_window_weights).
struct KeptWeights {
  int first = 0;
  int count = -1;  // none yet
  int target = 0;
  double bandwidth = 0.0;
  int degree = 0;
  double range = 0.0;
  bool valid = false;
  std::vector<double> weights;
};

// Windows of at most kSmallShape points keep their shapes in kSmallShapeSlots
// slots (see shape_weights() in window_estimate.cpp).
constexpr int kSmallShape = 64;
constexpr int kSmallShapeSlots = 32;

// Scratch of one operation call. Buffers are resized per window and never give
// back capacity, so a call allocates only when a window outgrows every earlier one.
struct FitWorkspace {
  std::vector<double> kernel_weights;  // the weights of the last fit
  TricubeTable table;
  WindowShape shapes[2];  // the two most recent shapes of more than kSmallShape points
  std::vector<double> shape_storage[2];
  int older_shape = 0;
  WindowShape small_shapes[kSmallShapeSlots];
  // kSmallShape weights a slot, held here rather than allocated: a fresh block
  // of memory for each call costs more than the shapes save.
  double small_shape_storage[kSmallShapeSlots * kSmallShape];
  KeptWeights kept[4];    // the four most recent final weights
  int oldest_kept = 0;
  std::vector<double> moment_kernel;  // a run's kernel and its moments
};

// Tricube-weighted local constant (degree != 1) or local linear (degree == 1)
// estimate at target over points at arbitrary positions. weights may be null;
// excluded_index -1 leaves no point out.
LocalFit local_estimate(const double* positions, const double* values,
                        const double* weights, int count, double target,
                        double bandwidth, int degree, double range,
                        FitWorkspace& workspace, int excluded_index);

// A window of consecutive whole positions [first, last] and the bandwidth of a
// fit at a target over it.
struct Window {
  int first;
  int last;
  double bandwidth;
};

inline int window_size(const Window& win) {
  return win.last >= win.first ? win.last - win.first + 1 : 0;
}

// Distance from target to the farther end of [left, right], widened by half of
// what span exceeds count. 64-bit so that any int arguments are safe.
inline double window_bandwidth(long long target, long long left, long long right,
                               int span, int count) {
  long long h = target - left > right - target ? target - left : right - target;
  if (span > count) h += (static_cast<long long>(span) - count) / 2;
  return static_cast<double>(h);
}

// The one window rule of the series and subseries smoothers: `span` positions
// around target within 1..count, shifted (not cut) at the ends; the whole of
// 1..count when span >= count. Requires span >= 0.
inline Window centred_window(int target, int span, int count) {
  Window win;
  if (count > span) {
    const int half = (span + 1) / 2;
    // 64-bit: target may be any index beyond either end.
    long long first = static_cast<long long>(target) - half + 1;
    if (first < 1) first = 1;
    if (first > count - span + 1) first = count - span + 1;
    win.first = static_cast<int>(first);
    win.last = win.first + span - 1;
  } else {
    win.first = 1;
    win.last = count;
  }
  win.bandwidth = window_bandwidth(target, win.first, win.last, span, count);
  return win;
}

// The estimate at a whole target over the window win of a sequence of equally
// spaced points, values[0] and weights[0] belonging to position win.first.
// weights may be null. `clean` is the caller's promise that every value in the
// window is present, which lets fits without weights share their kernel.
LocalFit window_estimate(const double* values, const double* weights, const Window& win,
                         int target, int degree, double range, FitWorkspace& workspace,
                         int excluded_index, bool clean);

// The weights w for which the estimate at target over the window win is
// sum(values[i] * w[i]), summed in window order, when every value is present
// and there are no robustness weights: they depend on the window alone. Kept
// for the four most recent windows and targets, since a whole subseries is
// fitted at its two ends position after position. Null where there is no fit.
const double* clean_window_weights(const Window& win, int target, int degree, double range,
                                   FitWorkspace& workspace);

// The final weights, into out[0..size-1], of the fit at target over the clean
// window win without robustness weights, leaving out the point excluded_index
// (-1 for none): the estimate is sum(values[i] * out[i]). False when the window
// has no fit.
bool clean_fit_weights(const Window& win, int target, int degree, double range,
                       int excluded_index, FitWorkspace& workspace, double* out);

// The estimates at the whole targets first_target + k * stride, k < fits, of a
// sequence of `length` values without missing ones (values[0] is point 1),
// with robustness weights or without (null), written to out[k * out_stride].
// Every window must lie inside the sequence unshifted, so that all have one
// shape; the caller checks. Each value is that of window_estimate; a fit
// without a value leaves the point's own.
void run_estimates(const double* values, const double* weights, int length, int span,
                   int degree, int first_target, int stride, int fits,
                   FitWorkspace& workspace, double* out, long long out_stride);

// Whether any value is NaN; whether every weight is exactly 1 (then a fit may
// drop them, since multiplying by 1 is exact).
bool any_missing(const double* values, int count);
bool all_unit(const double* weights, int count);

// --- subseries geometry and sampling (subseries.cpp) ---

// The cycle subseries through an anchor: points start + k * period inside 1..n.
// y and rw are views of the caller's vectors; rw is null when absent.
struct Subseries {
  const double* y;
  const double* rw;
  int n;
  double period;
  int start;
  int first_k;
  int count;
};

struct SubseriesSample {
  double value;
  double weight;
};

// Rounding by adding and removing 2^52 + 2^51 is nearbyint() for |x| < 2^51,
// without a library call; copysign keeps the sign of a zero. Beyond 2^51 no
// double lies strictly between two whole numbers closer than 0.5 to either.
inline double snap_position(double x) {
  if (!(std::fabs(x) < 2251799813685248.0)) return x;
  const double rounded = std::copysign((x + 6755399441055744.0) - 6755399441055744.0, x);
  return std::fabs(x - rounded) < kSnapTolerance ? rounded : x;
}

// The position of cycle offset k. The product is rounded before the sum, so
// that one position always samples the same way, wherever it is formed.
inline double subseries_position(const Subseries& s, int k) {
  return snap_position(static_cast<double>(k) * s.period + static_cast<double>(s.start));
}

Subseries make_subseries(const double* y, const double* rw, int n, double period,
                         int start);

// Linear interpolation between the two observations around position p (1 <= p
// <= n), each side weighted by its robustness weight; a missing side hands the
// value to the other. Inline: it runs once for every point of every window.
inline SubseriesSample sample_position(const Subseries& s, double p) {
  const int i = static_cast<int>(p);  // floor, since p >= 1
  const double f = p - static_cast<double>(i);
  const double yL = s.y[i - 1];
  const double wL = s.rw ? s.rw[i - 1] : 1.0;
  if (f == 0.0) return {yL, wL};
  // p <= n and f > 0, so the right neighbour lies inside the series.
  const double yR = s.y[i];
  const double wR = s.rw ? s.rw[i] : 1.0;
  const double g = 1.0 - f;
  const double eL = g * wL;
  const double eR = f * wR;
  const bool validL = !std::isnan(yL);
  const bool validR = !std::isnan(yR);
  if (validL && validR && eL > 0 && eR > 0 && wL == wR) return {yL * g + yR * f, wL};
  const double a = validL && eL > 0 ? eL * yL : 0.0;
  const double b = validR && eR > 0 ? eR * yR : 0.0;
  const double d = (validL ? eL : 0.0) + (validR ? eR : 0.0);
  if (d > 0) return {(a + b) / d, d};
  if (validL && validR) return {yL * g + yR * f, 0.0};
  return {validL ? yL : yR, 0.0};
}

inline SubseriesSample sample_subseries(const Subseries& s, int j) {
  return sample_position(s, subseries_position(s, j + s.first_k - 1));
}

bool exact_cycle(double period, int n, double lowest, double highest, int* cycle,
                 int* periods);

#endif
