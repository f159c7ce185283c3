// A local fit from five weighted sums instead of passes over its normalised
// weights. With kernel weights K, non-negative sample weights w, values v and
// offsets d of the points from the target, the local constant estimate is
// y0 / s0 and the local linear one adds the slope term of the weighted least
// squares line; both are the method's estimate, summed in another order.
#ifndef MORVEK_MOMENT_FIT_H
#define MORVEK_MOMENT_FIT_H

#include <cmath>
#include "kernels.h"

// The offsets d are taken from an origin near the points (the target, or the
// middle of a window the target lies far beyond), which keeps the spread from
// cancellation; the target lies at `target` from that origin.
struct MomentSums {
  double s0 = 0.0;  // sum K w
  double s1 = 0.0;  // sum K w d
  double s2 = 0.0;  // sum K w d^2
  double y0 = 0.0;  // sum K w v
  double y1 = 0.0;  // sum K w d v
  double target = 0.0;

  // A point of weight kw = K w and value v; with its offset d for a line.
  void add(double kw, double v) {
    s0 += kw;
    y0 += kw * v;
  }
  void add(double kw, double d, double v) {
    add(kw, v);
    s1 += kw * d;
    y1 += kw * d * v;
    s2 += kw * d * d;
  }
};

enum class MomentFit {
  ok,
  failed,  // no positive weight in reach: the caller's fallback applies
  unsure   // the degree-1 test lies too close to its threshold to decide
           // from these sums: the caller fits the window point by point
};

// The spread of the offsets is s2/s0 - mean^2; the method corrects a linear
// fit only where its root exceeds a thousandth of the range. That comparison
// is decided here only where the rounding of either form of the spread
// cannot reach across the threshold.
inline MomentFit moment_fit(const MomentSums& m, int degree, double range, double* ys) {
  if (!(m.s0 > 0) || !std::isfinite(m.s0)) return MomentFit::failed;
  if (degree != 1) {
    *ys = m.y0 / m.s0;
    return MomentFit::ok;
  }
  const double mean = m.s1 / m.s0;
  const double second = m.s2 / m.s0;
  const double spread = second - mean * mean;
  const double threshold = kLinearThreshold * range;
  const double margin = 1e-9 * (second + threshold * threshold) + 1e-300;
  if (std::fabs(spread - threshold * threshold) <= margin || std::isnan(spread)) {
    return MomentFit::unsure;
  }
  if (spread < threshold * threshold) {
    *ys = m.y0 / m.s0;
    return MomentFit::ok;
  }
  const double slope = (m.target - mean) / spread;
  *ys = (m.y0 + slope * (m.y1 - mean * m.y0)) / m.s0;
  return MomentFit::ok;
}

#endif
