#include "sequence.h"

LocalFit sequence_fit(const Sequence& seq, int span, int degree, int target,
                      bool leave_one_out, FitWorkspace& workspace) {
  const Window win = centred_window(target, span, seq.count);
  // A target beyond the window is never left out, whatever the mode.
  const bool in_window = target >= win.first && target <= win.last;
  const int excluded = leave_one_out && in_window ? target - win.first : -1;
  const int offset = win.first - 1;
  return window_estimate(seq.values + offset, seq.weights ? seq.weights + offset : nullptr,
                         win, target, degree, sequence_range(seq.count), workspace,
                         excluded, seq.clean);
}

double exact_value(const Sequence& seq, const SmootherSettings& settings, int u,
                   FitWorkspace& workspace) {
  const LocalFit fit = sequence_fit(seq, settings.span, settings.degree, u,
                                    settings.leave_one_out, workspace);
  if (fit.ok) return fit.ys;
  return settings.leave_one_out ? R_NaReal : seq.values[u - 1];
}

void exact_values(const Sequence& seq, const SmootherSettings& settings, int first,
                  int stride, int fits, double* out, long long out_stride,
                  FitWorkspace& workspace, InterruptCheck& interrupts) {
  const long long window = settings.span < seq.count ? settings.span : seq.count;
  long long u = first;
  for (int k = 0; k < fits; ++k, u += stride) {
    out[k * out_stride] = exact_value(seq, settings, static_cast<int>(u), workspace);
    interrupts.add(window + 1);
  }
}

void smooth_sequence(const Sequence& seq, const SmootherSettings& settings, double* out,
                     FitWorkspace& workspace, InterruptCheck& interrupts) {
  const JumpGrid grid = make_jump_grid(seq.count, settings.jump);
  const int fits = (grid.last_grid - 1) / grid.step + 1;
  exact_values(seq, settings, 1, grid.step, fits, out, grid.step, workspace, interrupts);
  if (grid.step == 1) return;
  if (grid.last_grid < seq.count) {
    out[seq.count - 1] = exact_value(seq, settings, seq.count, workspace);
  }
  for (int g = 1; g + grid.step <= seq.count; g += grid.step) {
    interpolate_between(out, g, g + grid.step);
  }
  if (grid.last_grid < seq.count) interpolate_between(out, grid.last_grid, seq.count);
}
