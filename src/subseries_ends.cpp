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
  MomentSums m;
};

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
      const SubseriesSample sample = sample_subseries(e.s, j);
      if (std::isnan(sample.value) || sample.weight == 0.0) continue;
      const double k = tricube(std::fabs(static_cast<double>(j - e.t)), e.win.bandwidth);
      if (k == 0.0) continue;
      const double kw = k * sample.weight;
      if (degree == 1) {
        e.m.add(kw, static_cast<double>(j) - 0.5 * (e.win.first + e.win.last), sample.value);
      } else {
        e.m.add(kw, sample.value);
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
