#include "kernels.h"

// The closed-form guesses are right in exact arithmetic; the walks correct them
// for rounding and snapping, and usually stop at their first test. A walk may
// go as far as the snapping reaches, 1e-8 / period offsets, which at a tiny
// period is most of them. check_offsets() keeps the guesses and every offset
// the walks reach well inside the int range, so the walks end.
Subseries make_subseries(const double* y, const double* rw, int n, double period,
                         int start) {
  Subseries sub = {y, rw, n, period, start, 0, 0};
  const double s = static_cast<double>(start);
  const double upper = static_cast<double>(n);

  int k = static_cast<int>(std::ceil((1.0 - s) / period));
  while (subseries_position(sub, k - 1) >= 1.0) --k;
  while (subseries_position(sub, k) < 1.0) ++k;

  int m = static_cast<int>(std::floor((upper - s) / period));
  while (subseries_position(sub, m + 1) <= upper) ++m;
  while (subseries_position(sub, m) > upper) --m;

  sub.first_k = k;
  sub.count = m - k + 1 > 0 ? m - k + 1 : 0;
  return sub;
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
