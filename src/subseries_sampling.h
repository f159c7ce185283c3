// The geometry of a cycle subseries and the sampling of its points between
// observations (subseries.cpp).
#ifndef MORVEK_SUBSERIES_SAMPLING_H
#define MORVEK_SUBSERIES_SAMPLING_H

#include <cmath>
#include "constants.h"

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

// Rounding by adding and removing 2^52 + 2^51 is nearbyint() for |x| < 2^51,
// without a library call; copysign keeps the sign of a zero. Beyond 2^51 no
// double lies strictly between two whole numbers closer than 0.5 to either.
inline double snap_position(double x) {
  if (!(std::fabs(x) < 2251799813685248.0)) return x;
  const double rounded = std::copysign((x + 6755399441055744.0) - 6755399441055744.0, x);
  return std::fabs(x - rounded) < kSnapTolerance ? rounded : x;
}

// The position of cycle offset k. The product is rounded before the sum, so
// that one position always samples the same way, wherever it is formed.
inline double subseries_position(const Subseries& s, int k) {
  return snap_position(static_cast<double>(k) * s.period + static_cast<double>(s.start));
}

Subseries make_subseries(const double* y, const double* rw, int n, double period,
                         int start);

// Linear interpolation between the two observations around position p (1 <= p
// <= n), each side weighted by its robustness weight; a missing side hands the
// value to the other. Inline: it runs once for every point of every window.
inline SubseriesSample sample_position(const Subseries& s, double p) {
  const int i = static_cast<int>(p);  // floor, since p >= 1
  const double f = p - static_cast<double>(i);
  const double yL = s.y[i - 1];
  const double wL = s.rw ? s.rw[i - 1] : 1.0;
  if (f == 0.0) return {yL, wL};
  // p <= n and f > 0, so the right neighbour lies inside the series.
  const double yR = s.y[i];
  const double wR = s.rw ? s.rw[i] : 1.0;
  const double g = 1.0 - f;
  const double eL = g * wL;
  const double eR = f * wR;
  const bool validL = !std::isnan(yL);
  const bool validR = !std::isnan(yR);
  if (validL && validR && eL > 0 && eR > 0 && wL == wR) return {yL * g + yR * f, wL};
  const double a = validL && eL > 0 ? eL * yL : 0.0;
  const double b = validR && eR > 0 ? eR * yR : 0.0;
  const double d = (validL ? eL : 0.0) + (validR ? eR : 0.0);
  if (d > 0) return {(a + b) / d, d};
  if (validL && validR) return {yL * g + yR * f, 0.0};
  return {validL ? yL : yR, 0.0};
}

inline SubseriesSample sample_subseries(const Subseries& s, int j) {
  return sample_position(s, subseries_position(s, j + s.first_k - 1));
}

bool exact_cycle(double period, int n, double lowest, double highest, int* cycle,
                 int* periods);

#endif
