// The numerical steps that the exported smoothers share: the local estimate
// (estimate_steps.h, applied to points at any positions in local_estimate.cpp
// and to windows of whole positions in window_estimate.cpp) and the subseries
// geometry and sampling (subseries_sampling.h). Smoothing a sequence on its
// jump grid builds on them (sequence.h). Nothing here knows R beyond its
// missing value.
#ifndef MORVEK_KERNELS_H
#define MORVEK_KERNELS_H

#include "constants.h"
#include "fit_helpers.h"
#include "subseries_sampling.h"
#include "windows.h"
#include "workspace.h"

// Tricube-weighted local constant (degree != 1) or local linear (degree == 1)
// estimate at target over points at arbitrary positions. weights may be null;
// excluded_index -1 leaves no point out.
LocalFit local_estimate(const double* positions, const double* values,
                        const double* weights, int count, double target,
                        double bandwidth, int degree, double range,
                        FitWorkspace& workspace, int excluded_index);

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

#endif
