/*
 * Fits points of a sequence from their centred windows and fills every point on its jump grid.
 * smooth_sequence has anchor_values write each grid point's anchor into that point's own slot of
 * out, adds the anchor at count, then interpolates the gaps in place. anchor_values fits each
 * target through anchor_value, except a middle run whose windows lie inside the sequence: when it
 * is held from point 1, has no missing value and leaves nothing out, that run goes to
 * run_estimates in blocks.
 */
#include "sequence.h"

LocalFit sequence_fit(const Sequence& seq, int span, int degree, int target,
                      bool leave_one_out, FitWorkspace& workspace) {
  const Window win = centred_window(target, span, seq.count);
  // A target beyond the window is never left out, whatever the mode.
  const bool in_window = target >= win.first && target <= win.last;
  // The excluded index counts from the window's start, as window_estimate reads it: target 7 in
  // the window 5..9 leaves out index 2.
  const int excluded = leave_one_out && in_window ? target - win.first : -1;
  // Values are held from seq.first, so the window's first value sits this many places into them.
  const int offset = win.first - seq.first;
  return window_estimate(seq.values + offset, seq.weights ? seq.weights + offset : nullptr,
                         win, target, degree, sequence_range(seq.count), workspace,
                         excluded, seq.clean);
}

double anchor_value(const Sequence& seq, const SmootherSettings& settings, int u,
                    FitWorkspace& workspace) {
  const LocalFit fit = sequence_fit(seq, settings.span, settings.degree, u,
                                    settings.leave_one_out, workspace);
  if (fit.ok) return fit.ys;
  return settings.leave_one_out ? R_NaReal : seq.values[u - seq.first];
}

namespace {

// The fits k in [from, to) whose windows lie inside 1..count unshifted.
struct Run {
  int from;
  int to;
};

Run interior_run(long long first, long long stride, int fits, int span, int count) {
  Run run = {0, 0};
  if (span < 1 || count <= span || fits <= 0) return run;
  // Example: span 5 and count 20 give half 3, so targets 3..18 have windows 1..5 through 16..20;
  // with first 1 and stride 2, from is 1 and to is 9, the targets 3, 5, ..., 17.
  const long long half = (span + 1) / 2;
  const long long lowest = half;  // the first target whose window starts at 1
  const long long highest = static_cast<long long>(count) - span + half;
  long long from = 0, to = 0;
  if (lowest > first) from = (lowest - first + stride - 1) / stride;
  if (highest >= first) to = (highest - first) / stride + 1;
  if (to > fits) to = fits;
  if (from < to) {
    run.from = static_cast<int>(from);
    run.to = static_cast<int>(to);
  }
  return run;
}

}  // namespace

void anchor_values(const Sequence& seq, const SmootherSettings& settings, int first,
                   int stride, int fits, double* out, long long out_stride,
                   FitWorkspace& workspace, InterruptCheck& interrupts) {
  const long long window = settings.span < seq.count ? settings.span : seq.count;
  auto one = [&](int k) {
    const long long u = first + static_cast<long long>(k) * stride;
    out[k * out_stride] = anchor_value(seq, settings, static_cast<int>(u), workspace);
    interrupts.add(window + 1);
  };
  // Windows away from the ends share one shape: without missing values their
  // fits go to the kernel as a run, which spares each its setup.
  Run run = seq.clean && !settings.leave_one_out
                      ? interior_run(first, stride, fits, settings.span, seq.count)
                      : Run{0, 0};
  for (int k = 0; k < run.from; ++k) one(k);
  // (Runs are made over whole sequences only, held from point 1.)
  if (seq.first != 1) run.to = run.from;
  for (int k = run.from; k < run.to; k += 4096) {
    // Blocks of at most 4096 fits let the interrupt check run between them.
    const int block = run.to - k < 4096 ? run.to - k : 4096;
    run_estimates(seq.values, seq.weights, seq.count, settings.span, settings.degree,
                  first + k * stride, stride, block, workspace, out + k * out_stride,
                  out_stride);
    interrupts.add(block * (window + 1));
  }
  for (int k = run.to; k < fits; ++k) one(k);
}

void smooth_sequence(const Sequence& seq, const SmootherSettings& settings, double* out,
                     FitWorkspace& workspace, InterruptCheck& interrupts) {
  const JumpGrid grid = make_jump_grid(seq.count, settings.jump);
  // The grid points are 1, 1 + step, ..., last_grid: count 10 with jump 4 gives step 4, last_grid
  // 9 and fits 3, anchored at out[0], out[4] and out[8].
  const int fits = (grid.last_grid - 1) / grid.step + 1;
  anchor_values(seq, settings, 1, grid.step, fits, out, grid.step, workspace, interrupts);
  // With step 1 every point is a grid point and last_grid is count, so nothing is left to
  // interpolate.
  if (grid.step == 1) return;
  if (grid.last_grid < seq.count) {
    // In the example point 10 gets its own anchor; where last_grid is count, the grid already
    // fitted it.
    out[seq.count - 1] = anchor_value(seq, settings, seq.count, workspace);
  }
  for (int g = 1; g + grid.step <= seq.count; g += grid.step) {
    interpolate_between(out, g, g + grid.step);
  }
  if (grid.last_grid < seq.count) interpolate_between(out, grid.last_grid, seq.count);
}
