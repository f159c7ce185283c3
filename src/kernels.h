// Numerical primitives shared by the exported smoothers. Nothing here knows R
// beyond its missing value; every routine is a plain function over plain records.
#ifndef MORVEK_KERNELS_H
#define MORVEK_KERNELS_H

#include <limits>
#include <vector>

// One local fit: ys is NA when ok is false.
struct LocalFit {
  bool ok;
  double ys;
};

// Scratch of one operation call. Buffers are resized per window and never shrink
// their capacity, so a call allocates only when a window outgrows every earlier one.
// Window positions are always consecutive indexes, so they need no buffer.
struct FitWorkspace {
  std::vector<double> fit_values;
  std::vector<double> fit_weights;
  std::vector<double> kernel_weights;
  // Kernel weights by whole distance for table_bandwidth (see local_estimate_unit).
  std::vector<double> tricube_table;
  // The kernel weights of one window read from that table, in window order.
  std::vector<double> window_kernel;
  double table_bandwidth = std::numeric_limits<double>::quiet_NaN();  // none yet
  long long table_reach = -1;
  // The normalised kernel weights (kernel / total) of the window shape
  // last_shape, for fits without robustness weights (see know_shape).
  std::vector<double> shape_weights;
  struct Shape {
    long long before;
    int count;
    double bandwidth;
    double spread_bound;  // second moment of the weights about the target
    bool valid;
  };
  Shape last_shape = {0, 0, 0.0, 0.0, false};
};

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

// Tricube-weighted local constant (degree != 1) or local linear (degree == 1)
// estimate at target. weights may be null; excluded_index -1 leaves nothing out.
LocalFit local_estimate(const double* positions, const double* values,
                        const double* weights, int count, double target,
                        double bandwidth, int degree, double range,
                        FitWorkspace& workspace, int excluded_index);

// The same estimate for the whole positions first_position, first_position + 1,
// ... and a whole target: the windows of the series and subseries smoothers,
// which need no position buffer and can share kernel weights between fits.
// `clean` promises that no value is missing and that every weight is tame,
// which spares the kernel a look at the window.
LocalFit local_estimate_unit(int first_position, const double* values,
                             const double* weights, int count, int target,
                             double bandwidth, int degree, double range,
                             FitWorkspace& workspace, int excluded_index, bool clean);

// Centred windows away from the ends of a sequence all have one shape, so a
// smoother sliding along clean values (as for local_estimate_unit) hands them
// over as a run: the fit at target t = first_target + k * target_step, for k in
// 0..fits-1 (an interior_run of the sequence of `length` values, values[0]
// being index 1), over the centred window of `span` indexes, goes to
// out[k * out_step]. A failed fit leaves values[t - 1], the fallback of both
// smoothers. Each value is exactly that of local_estimate_unit.
void local_estimate_run(const double* values, const double* weights, int length,
                        int span, int degree, int first_target, int target_step, int fits,
                        FitWorkspace& workspace, double* out, int out_step);

// Whether any value is NaN; whether every weight is finite and non-negative
// (tame; true for absent weights); whether every weight is exactly 1, in which
// case a fit may drop the weights, since multiplying by 1 is exact.
bool any_missing(const double* values, int count);
bool all_tame(const double* weights, int count);
bool all_unit(const double* weights, int count);

LocalFit failed_fit();

// A window of consecutive indexes [first, last] and the bandwidth of a fit at
// target over it; the one window rule of the series and subseries smoothers.
struct Window {
  int first;
  int last;
  double bandwidth;
};

// Distance from target to the farther end of [left, right], widened by half of
// what span exceeds count. 64-bit so that any int arguments are safe.
inline double window_bandwidth(long long target, long long left, long long right,
                               int span, int count) {
  long long h = target - left > right - target ? target - left : right - target;
  if (span > count) h += (static_cast<long long>(span) - count) / 2;
  return static_cast<double>(h);
}

// Number of indexes in a window; 0 for the empty window of span 0.
inline int window_size(const Window& win) {
  return win.last >= win.first ? win.last - win.first + 1 : 0;
}

// Window of `span` indexes around target within 1..count, shifted (not cut) at
// the ends; the whole of 1..count when span >= count. Requires span >= 0.
// Inline: it is worked out once per fit, and fits are often of a few points.
inline Window centred_window(int target, int span, int count) {
  Window win;
  if (count > span) {
    const int half = (span + 1) / 2;
    // 64-bit: target may be any index beyond either end of the subseries.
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

// The fits k in [from, to) of targets first_target + k * target_step, k in
// 0..fits-1, whose centred windows of `span` points lie inside 1..count without
// being shifted: they all have the shape of a window in the middle.
struct Run {
  int from;
  int to;
};

inline Run interior_run(long long first_target, long long target_step, int fits, int span,
                        int count) {
  Run run = {0, 0};
  if (span < 1 || count <= span || fits <= 0) return run;
  const long long half = (span + 1) / 2;
  const long long lowest = half;
  const long long highest = static_cast<long long>(count) - span + half;
  long long from = 0, to = 0;
  if (lowest > first_target) from = (lowest - first_target + target_step - 1) / target_step;
  if (highest >= first_target) to = (highest - first_target) / target_step + 1;
  if (to > fits) to = fits;
  if (from < to) {
    run.from = static_cast<int>(from);
    run.to = static_cast<int>(to);
  }
  return run;
}

double snap_position(double x);
Subseries make_subseries(const double* y, const double* rw, int n, double period,
                         int start);
double subseries_position(const Subseries& s, int k);
SubseriesSample sample_position(const Subseries& s, double p);
SubseriesSample sample_subseries(const Subseries& s, int j);
bool exact_cycle(double period, int n, double lowest, double highest, int* cycle,
                 int* periods);

// The fit at target_index over the samples of the window win, values[0] and
// weights[0] belonging to index win.first, of a subseries of `count` points.
// weights may be null for samples that all weigh 1; `clean` as for
// local_estimate_unit.
LocalFit fit_window_samples(const double* values, const double* weights,
                            const Window& win, int target_index, int degree, int count,
                            FitWorkspace& workspace, bool leave_one_out, bool clean);

LocalFit fit_subseries_window(const Subseries& subseries, int span, int degree,
                              int target_index, FitWorkspace& workspace,
                              bool leave_one_out);

#endif
