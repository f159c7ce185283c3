// The seasonal step beyond the ends of the series: each subseries extended by
// a fit at an index outside it, for both ways through the positions.
#include <algorithm>
#include "estimate_steps.h"
#include "moment_fit.h"
#include "subseries_pass.h"

// Beyond the ends the subseries is extrapolated by a fit at the outside index;
// where that fails, the nearest end's own anchor value stands in. Neither leaves
// anything out.
double extension_value(SubseriesSamples& samples, const SmootherSettings& settings, int t,
                       FitWorkspace& workspace) {
  const int c = samples.count();
  const Window win = centred_window(t, settings.span, c);
  samples.cover(win.first, win.last);
  const LocalFit fit = sequence_fit(samples.sequence(), settings.span, settings.degree, t,
                                    false, workspace);
  if (fit.ok) return fit.ys;
  const int end = t <= 0 ? 1 : c;
  cover_anchor(samples, settings.span, end);
  if (c <= 1) return samples.value(end);
  SmootherSettings normal = settings;
  normal.leave_one_out = false;
  return anchor_value(samples.sequence(), normal, end, workspace);
}

namespace {

// Shorter windows cost little however they are fitted.
constexpr int kLongWindow = 64;

// One position beyond an end, fitted from moment sums over its window.
struct LongExtension {
  Subseries s;
  int p;
  int t;
  Window win;
  double inverse;  // 1 / bandwidth
  MomentSums m;
};

// A sample as its weight w and weight times value wv (sample_position()
// without the division of a weighted mean); false when it takes no part in a
// fit: its value missing, or its weight 0.
inline bool weighted_sample(const Subseries& s, double p, double* wv, double* w) {
  const int i = static_cast<int>(p);
  const double f = p - static_cast<double>(i);
  const double yL = s.y[i - 1];
  const double wL = s.rw ? s.rw[i - 1] : 1.0;
  if (f == 0.0) {
    *wv = wL * yL;
    *w = wL;
    return !std::isnan(yL) && wL != 0.0;
  }
  const double yR = s.y[i];
  const double wR = s.rw ? s.rw[i] : 1.0;
  const double g = 1.0 - f;
  const double eL = g * wL;
  const double eR = f * wR;
  const bool validL = !std::isnan(yL);
  const bool validR = !std::isnan(yR);
  if (validL && validR && eL > 0 && eR > 0 && wL == wR) {
    *wv = wL * (yL * g + yR * f);
    *w = wL;
    return true;
  }
  const double d = (validL ? eL : 0.0) + (validR ? eR : 0.0);
  *wv = (validL && eL > 0 ? eL * yL : 0.0) + (validR && eR > 0 ? eR * yR : 0.0);
  *w = d;
  return d > 0;
}

// The fits of the positions of `group`, their samples taken index by index
// across the positions: the samples of one index lie within a period or two
// of each other, so the observations are read in order.
void fit_side_by_side(std::vector<LongExtension>& group, int degree) {
  int longest = 0;
  for (const LongExtension& e : group) longest = std::max(longest, window_size(e.win));
  for (int r = 0; r < longest; ++r) {
    for (LongExtension& e : group) {
      const int j = e.win.first + r;
      if (j > e.win.last) continue;
      double wv, w;
      if (!weighted_sample(e.s, subseries_position(e.s, j + e.s.first_k - 1), &wv, &w)) {
        continue;
      }
      const double d = std::fabs(static_cast<double>(j - e.t));
      const double h = e.win.bandwidth;
      if (d > kFarCutoff * h) continue;
      double k = 1.0;
      if (d > h * kNearCutoff) {
        // The tricube, the division by h taken once per position.
        const double r = d * e.inverse;
        const double v = 1.0 - r * r * r;
        k *= (v * v) * v;
      }
      e.m.s0 += k * w;
      e.m.y0 += k * wv;
      if (degree == 1) {
        const double x = static_cast<double>(j) - 0.5 * (e.win.first + e.win.last);
        e.m.s1 += k * w * x;
        e.m.s2 += k * w * x * x;
        e.m.y1 += k * wv * x;
      }
    }
  }
}

}  // namespace

void long_extensions(const double* y, const double* rw, int n, double period, int n_ext,
                     const SmootherSettings& settings, double* out, std::vector<int>& rest,
                     InterruptCheck& interrupts) {
  std::vector<LongExtension> group;
  for (int side = 0; side < 2; ++side) {
    const int from = side == 0 ? 1 - n_ext : n + 1;
    const int to = side == 0 ? 0 : n + n_ext;
    group.clear();
    for (int p = from; p <= to; ++p) {
      LongExtension e;
      e.s = make_subseries(y, rw, n, period, p);
      e.p = p;
      e.t = 1 - e.s.first_k;
      e.win = centred_window(e.t, settings.span, e.s.count);
      if (e.s.count < 2 || window_size(e.win) < kLongWindow) {
        rest.push_back(p);
        continue;
      }
      e.m.target = e.t - 0.5 * (e.win.first + e.win.last);
      e.inverse = 1.0 / e.win.bandwidth;
      group.push_back(e);
      interrupts.add(window_size(e.win));
    }
    fit_side_by_side(group, settings.degree);
    for (const LongExtension& e : group) {
      double value;
      if (moment_fit(e.m, settings.degree, sequence_range(e.s.count), &value) == MomentFit::ok) {
        out[e.p - 1 + n_ext] = value;
      } else {
        rest.push_back(e.p);
      }
    }
  }
}
