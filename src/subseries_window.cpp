#include "kernels.h"

LocalFit fit_window_samples(const double* values, const double* weights,
                            const Window& win, int target_index, int degree, int count,
                            FitWorkspace& workspace, bool leave_one_out, bool clean) {
  const int m = window_size(win);
  // A target beyond the window is never left out, whatever the mode.
  const bool in_window = target_index >= win.first && target_index <= win.last;
  const int excluded = leave_one_out && in_window ? target_index - win.first : -1;
  return local_estimate_unit(win.first, values, weights, m, target_index,
                             win.bandwidth, degree,
                             static_cast<double>(count) - 1.0, workspace, excluded, clean);
}

// Distances are measured in subseries steps: the window's positions are the
// subseries indexes themselves, not series positions.
LocalFit fit_subseries_window(const Subseries& subseries, int span, int degree,
                              int target_index, FitWorkspace& workspace,
                              bool leave_one_out) {
  const Window win = centred_window(target_index, span, subseries.count);
  const int m = window_size(win);
  workspace.fit_values.resize(m);
  workspace.fit_weights.resize(m);
  for (int i = 0; i < m; ++i) {
    const SubseriesSample s = sample_subseries(subseries, win.first + i);
    workspace.fit_values[i] = s.value;
    workspace.fit_weights[i] = s.weight;
  }
  // Samples weigh 1 wherever no robustness weight or missing neighbour says
  // otherwise, and such a window is fitted faster without weights.
  const double* weights = workspace.fit_weights.data();
  return fit_window_samples(workspace.fit_values.data(), all_unit(weights, m) ? nullptr : weights,
                            win, target_index, degree, subseries.count, workspace,
                            leave_one_out, false);
}
