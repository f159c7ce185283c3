// Smoothing a sequence of equally spaced points 1..count (a series, or a cycle
// subseries already sampled) on its jump grid. The full-series smoother is this
// over the series; the subseries smoother over each sampled subseries.
#ifndef MORVEK_SEQUENCE_H
#define MORVEK_SEQUENCE_H

#include "interrupts.h"
#include "jump_grid.h"
#include "kernels.h"

// Points 1..count; values and weights are held from point `first` on (values[0]
// is point first), and fits read only points held.
struct Sequence {
  const double* values;
  const double* weights;  // null: every point weighs 1
  int count;
  int first;
  bool clean;             // no value held is missing
};

struct SmootherSettings {
  int span;
  int degree;
  int jump;
  bool leave_one_out;
};

// The fit at target, inside 1..count or beyond either end, over the window of
// `span` points around it. In leave-one-out mode the target's own point is left
// out when it lies in the window.
LocalFit sequence_fit(const Sequence& seq, int span, int degree, int target,
                      bool leave_one_out, FitWorkspace& workspace);

// The anchor value at a point u of 1..count: its fit, or where that fails the
// point's own value; in leave-one-out mode NA, since a point that cannot be
// predicted from its neighbours is unknown.
double anchor_value(const Sequence& seq, const SmootherSettings& settings, int u,
                    FitWorkspace& workspace);

// The anchor values at the points first + k * stride, k = 0..fits-1, written to
// out[k * out_stride].
void anchor_values(const Sequence& seq, const SmootherSettings& settings, int first,
                   int stride, int fits, double* out, long long out_stride,
                   FitWorkspace& workspace, InterruptCheck& interrupts);

// Every point 1..count (count >= 2) into out[0..count-1]: anchor values on the
// jump grid and at count, linear interpolation between them.
void smooth_sequence(const Sequence& seq, const SmootherSettings& settings, double* out,
                     FitWorkspace& workspace, InterruptCheck& interrupts);

#endif
