// The seasonal step: every cycle subseries smoothed on its jump grid and
// extended beyond both ends of the series by n_ext positions.
#include <vector>
#include "checks.h"
#include "smoothers.h"
#include "subseries_pass.h"

namespace {

// A period so near a whole number w that every subseries position, k * period
// plus an anchor, lies within half the snap tolerance of k * w plus the anchor
// snaps every position onto w's: the two periods have the same subseries and
// the same samples, and w's exact cycle serves both.
double whole_if_every_position_snaps(double period, int n, int n_ext) {
  const double whole = std::nearbyint(period);
  if (whole < 1.0 || whole == period) return period;
  const double extent = static_cast<double>(n) + n_ext + 2.0;
  const double cycles = extent / whole + 1.0;
  // The rounding of k * period and of the sum with the anchor.
  const double rounding = 4.5e-16 * (extent + cycles * whole);
  return std::fabs(period - whole) * cycles + rounding < 0.5 * kSnapTolerance ? whole : period;
}

}  // namespace

// Positions `cycle` apart share their subseries exactly (exact_cycle), with
// target indexes `periods` apart: each subseries is sampled once and each of
// its anchor values fitted once, whatever the window and the jump.
void smooth_by_cycle(const double* y, const double* rw, int n, double period, int n_ext,
                     int cycle, int periods, const SmootherSettings& settings,
                     FitWorkspace& workspace, InterruptCheck& interrupts, double* out) {
  SubseriesSamples samples;
  std::vector<double> anchor_fits;
  std::vector<char> known;
  const int total = n + 2 * n_ext;
  for (int first = 0; first < cycle && first < total; ++first) {
    const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + first);
    const int c = s.count;
    if (c == 0) {
      for (int i = first; i < total; i += cycle) out[i] = 0.0;
      continue;
    }
    samples.load(s, 1, c);
    interrupts.add(c);
    const Sequence seq = samples.sequence();
    const int t0 = 1 - s.first_k;
    const int positions = (total - 1 - first) / cycle + 1;
    double* at = out + first;
    // The elements k whose targets lie inside the subseries: from <= k < to.
    int from = 0, to = positions;
    while (from < positions && t0 + static_cast<long long>(from) * periods < 1) ++from;
    while (to > from && t0 + static_cast<long long>(to - 1) * periods > c) --to;
    for (int k = 0; k < positions; ++k) {
      if (k == from) k = to;
      if (k >= positions) break;
      at[static_cast<long long>(k) * cycle] =
          extension_value(samples, settings, t0 + k * periods, workspace);
    }
    if (from == to) continue;
    const int first_target = t0 + from * periods;
    double* inside = at + static_cast<long long>(from) * cycle;
    if (c == 1) {
      inside[0] = samples.value(1);
      continue;
    }
    const JumpGrid grid = make_jump_grid(c, settings.jump);
    if (grid.step == 1) {
      anchor_values(seq, settings, first_target, periods, to - from, inside, cycle, workspace,
                    interrupts);
      continue;
    }
    // Positions between grid points share their two anchor values.
    anchor_fits.assign(c, 0.0);
    known.assign(c, 0);
    auto remembered = [&](int u) {
      if (!known[u - 1]) {
        anchor_fits[u - 1] = anchor_value(seq, settings, u, workspace);
        known[u - 1] = 1;
      }
      return anchor_fits[u - 1];
    };
    for (int k = from; k < to; ++k) {
      inside[static_cast<long long>(k - from) * cycle] =
          grid_value(grid, t0 + k * periods, remembered);
      interrupts.add(settings.span);
    }
  }
}

Rcpp::NumericVector stl_subseries_smoother_frac_cpp(
    const Rcpp::NumericVector& y, double period, int span, int degree, int jump,
    bool use_rw, const Rcpp::NumericVector& rw, int n_ext, bool leave_one_out) {
  const int n = series_length(y);
  check_period(period);
  if (n_ext < 0) Rcpp::stop("n_ext must be non-negative");
  check_rw_covers(use_rw, rw, n);
  check_span(span);
  if (static_cast<long long>(n) + 2LL * n_ext > 2147483647LL) {
    Rcpp::stop("n_ext is too large: the result would exceed the longest vector "
               "this routine can return");
  }
  double geometry_period = finite_period(period);
  const double lowest = 1.0 - n_ext, highest = static_cast<double>(n) + n_ext;
  check_offsets(n, geometry_period, lowest, highest);
  geometry_period = whole_if_every_position_snaps(geometry_period, n, n_ext);

  // Every element is written, 0 where a position's subseries is empty.
  Rcpp::NumericVector result(Rcpp::no_init(n + 2 * n_ext));
  FitWorkspace workspace;
  InterruptCheck interrupts;
  const SmootherSettings settings = {span, degree, jump, leave_one_out};
  const double* weights = use_rw ? rw.begin() : nullptr;
  int cycle = 0, periods = 0;
  // Sampling a whole subseries once pays when its points are shared by at
  // least as many windows as it has cycles per shared block.
  if (exact_cycle(geometry_period, n, lowest, highest, &cycle, &periods) &&
      periods <= (span > 1 ? span : 1)) {
    smooth_by_cycle(y.begin(), weights, n, geometry_period, n_ext, cycle, periods,
                    settings, workspace, interrupts, result.begin());
  } else {
    smooth_each_position(y.begin(), weights, n, geometry_period, n_ext, settings,
                         workspace, interrupts, result.begin());
  }
  return result;
}
