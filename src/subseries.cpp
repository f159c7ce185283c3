#include <cmath>
#include "kernels.h"

double snap_position(double x) {
  const double r = std::nearbyint(x);
  return std::fabs(x - r) < 1e-8 ? r : x;
}

// The product is rounded before the sum: every caller must form positions by
// exactly this expression so that a position always samples the same way.
static inline double position_of(double period, int start, int k) {
  const double offset = static_cast<double>(k) * period;
  return snap_position(offset + static_cast<double>(start));
}

double subseries_position(const Subseries& s, int k) {
  return position_of(s.period, s.start, k);
}

// The closed-form guesses are right in exact arithmetic; the walks correct them
// for rounding and snapping, and usually stop at their first test. Callers keep
// every offset well inside the int range, so the walks end.
Subseries make_subseries(const double* y, const double* rw, int n, double period,
                         int start) {
  const double s = static_cast<double>(start);
  const double upper = static_cast<double>(n);

  int k = static_cast<int>(std::ceil((1.0 - s) / period));
  while (position_of(period, start, k - 1) >= 1.0) --k;
  while (position_of(period, start, k) < 1.0) ++k;

  int m = static_cast<int>(std::floor((upper - s) / period));
  while (position_of(period, start, m + 1) <= upper) ++m;
  while (position_of(period, start, m) > upper) --m;

  Subseries sub;
  sub.y = y;
  sub.rw = rw;
  sub.n = n;
  sub.period = period;
  sub.start = start;
  sub.first_k = k;
  sub.count = m - k + 1 > 0 ? m - k + 1 : 0;
  return sub;
}

// Linear interpolation between the two observations around p, weighting each
// side by its robustness weight; a missing side hands the value to the other.
SubseriesSample sample_position(const Subseries& s, double p) {
  // Truncation is floor here: every sampled position is at least 1.
  const int i = static_cast<int>(p);
  const double f = p - static_cast<double>(i);
  const double yL = s.y[i - 1];
  const double wL = s.rw ? s.rw[i - 1] : 1.0;
  if (f == 0.0) {
    SubseriesSample at = {yL, wL};
    return at;
  }
  // p <= n and f > 0, so the right neighbour lies inside the series.
  const double yR = s.y[i];
  const double wR = s.rw ? s.rw[i] : 1.0;
  const double g = 1.0 - f;
  const double eL = g * wL;
  const double eR = f * wR;
  const bool validL = !std::isnan(yL);
  const bool validR = !std::isnan(yR);

  if (validL && validR && eL > 0 && eR > 0 && wL == wR) {
    SubseriesSample both = {yL * g + yR * f, wL};
    return both;
  }
  const double a = validL && eL > 0 ? eL * yL : 0.0;
  const double b = validR && eR > 0 ? eR * yR : 0.0;
  const double d = (validL ? eL : 0.0) + (validR ? eR : 0.0);
  if (d > 0) {
    SubseriesSample mean = {(a + b) / d, d};
    return mean;
  }
  SubseriesSample fallback;
  fallback.weight = 0.0;
  if (validL && validR) {
    fallback.value = yL * g + yR * f;
  } else if (validL) {
    fallback.value = yL;
  } else {
    fallback.value = yR;
  }
  return fallback;
}

SubseriesSample sample_subseries(const Subseries& s, int j) {
  return sample_position(s, subseries_position(s, j + s.first_k - 1));
}

// Positions repeat exactly every `periods` periods (`cycle` positions) when the
// period is a dyadic fraction M / 2^F with F <= 26 and every position formed for
// anchors in [lowest, highest] stays within 53 bits at that scale. Then each
// position is computed without rounding, no fractional position lies within
// 1e-8 (< 2^-26) of a whole number, and anchors `cycle` apart have the same
// subseries point for point, their offsets shifted by `periods`.
bool exact_cycle(double period, int n, double lowest, double highest, int* cycle,
                 int* periods) {
  if (!(period > 0) || std::isinf(period)) return false;
  const double reach = std::fmax(std::fabs(lowest), std::fabs(highest)) + n +
                       3.0 * period + 4.0;
  for (int f = 0; f <= 26; ++f) {
    const double scaled = std::ldexp(period, f);
    if (scaled != std::floor(scaled)) continue;
    if (!(std::ldexp(2.0 * reach, f) < 9007199254740992.0)) return false;
    if (scaled > 1073741823.0) return false;
    *cycle = static_cast<int>(scaled);
    *periods = 1 << f;
    return true;
  }
  return false;
}
