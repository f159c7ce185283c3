// The seasonal step beyond the ends of the series: each subseries extended by
// a fit at an index outside it, for both ways through the positions.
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
