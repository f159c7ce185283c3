// The seasonal step when every window is a whole subseries ("periodic"), in
// time linear in the series whatever the period.
//
// A position's subseries starts at sigma = p - j * period (j its index less
// one) and its fit at an anchor is sum_i K(i) F(sigma + i * period), where F is
// the linear interpolation of the observations and K the anchor's weights,
// fixed for every subseries of the same count. As a function of sigma this
// sum is piecewise linear, and its slope changes only where a point of the
// subseries crosses an observation r, at sigma = r - j_r * period: the start
// of r's own subseries. So with the positions in order of sigma, each fit
// follows from the one before by its slope times the step in sigma, and the
// slope changes at each position by K(j_r) times the change of F's slope at r.
// Every fit costs a constant, where formed afresh it would cost the count.
//
// Sorting the positions by sigma needs no sort: sigma = s + b_j, where s is a
// whole number and b_j = ceil(j * period) - j * period, so the positions come
// in order of s and, for each s, of b_j, which is sorted once.
//
// Positions whose subseries the method forms otherwise (a point within a
// hair of an end, snapped in or out) are left to the caller, as are fits with
// too little weight to trust a running sum or a degree-1 test too close to
// call.
#ifndef MORVEK_SUBSERIES_SWEEP_H
#define MORVEK_SUBSERIES_SWEEP_H

#include <cmath>
#include <vector>
#include "interrupts.h"
#include "sequence.h"
#include "subseries_offsets.h"

// The observations as the sweep weighs them, read in place: array 0 holds y
// (clean: no missing value and no robustness weights) or w * y, array 1 the
// weights w, where w is the robustness weight or 1, and 0 at a missing value
// (whose w * y is 0 too). Positions run 0..n+1, the ends repeated: a point
// within the snap tolerance beyond an end is that end's observation.
struct SweepSeries {
  int n;
  double period;
  const OffsetTable* offsets;
  const double* y;
  const double* rw;  // null: every robustness weight 1
  bool weighted;     // false: clean, and only array 0 is read

  // Position x of both arrays into v[0], v[1].
  void pair(long long x, double* v) const {
    const long long i = x < 1 ? 0 : (x > n ? n - 1 : x - 1);
    const double value = y[i];
    if (!weighted) {
      v[0] = value;
      v[1] = 1.0;
      return;
    }
    const bool missing = std::isnan(value);
    const double w = missing ? 0.0 : (rw ? rw[i] : 1.0);
    v[0] = missing ? 0.0 : w * value;
    v[1] = w;
  }
  double at(int array, long long x) const {
    double v[2];
    pair(x, v);
    return v[array];
  }
};

// Whether the sweep serves subseries of c_low..c_high points with these
// settings: every window the whole subseries, and a jump grid of few anchors.
bool sweep_serves(const SmootherSettings& settings, int c_low, int c_high);

// Positions 1..n: writes out[p - 1] for every position it smooths, and adds
// the others to `left`, in no particular order. False when it smooths none.
bool sweep_subseries(const SweepSeries& series, const SmootherSettings& settings,
                     double* out, std::vector<int>& left, InterruptCheck& interrupts);

#endif
