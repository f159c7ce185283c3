// The seasonal step: every cycle subseries smoothed on its jump grid and
// extended beyond both ends of the series by n_ext positions.
#include <vector>
#include "checks.h"
#include "sequence.h"
#include "smoothers.h"

namespace {

// The samples of one subseries over a range lo..hi of its indexes, taken once
// for every fit that an element needs (on an exact cycle, for every element
// that shares the subseries). Fits read only windows inside the range.
class SubseriesSamples {
 public:
  void load(const Subseries& s, int lo, int hi) {
    s_ = s;
    lo_ = lo < 1 ? 1 : lo;
    hi_ = hi > s.count ? s.count : hi;
    const int m = hi_ >= lo_ ? hi_ - lo_ + 1 : 0;
    values_.resize(m);
    weights_.resize(m);
    for (int i = 0; i < m; ++i) {
      const SubseriesSample sample = sample_subseries(s_, lo_ + i);
      values_[i] = sample.value;
      weights_[i] = sample.weight;
    }
    unit_ = all_unit(weights_.data(), m);
    clean_ = !any_missing(values_.data(), m);
  }

  // Makes the range cover lo..hi as well (taken afresh: only fallbacks need it).
  void cover(int lo, int hi) {
    if (lo < 1) lo = 1;
    if (hi > s_.count) hi = s_.count;
    if (lo > hi || (lo >= lo_ && hi <= hi_)) return;
    if (hi_ >= lo_) {
      lo = lo < lo_ ? lo : lo_;
      hi = hi > hi_ ? hi : hi_;
    }
    load(s_, lo, hi);
  }

  // Samples weigh 1 wherever no robustness weight or missing neighbour says
  // otherwise, and such windows are fitted without weights.
  Sequence sequence() const {
    return {values_.data(), unit_ ? nullptr : weights_.data(), s_.count, lo_, clean_};
  }
  int count() const { return s_.count; }
  double value(int j) const { return values_[j - lo_]; }
  long long taken() const { return hi_ >= lo_ ? hi_ - lo_ + 1 : 0; }

 private:
  Subseries s_ = {nullptr, nullptr, 0, 1.0, 0, 0, 0};
  std::vector<double> values_, weights_;
  int lo_ = 1, hi_ = 0;
  bool unit_ = true, clean_ = true;
};

// The indexes that an exact value at u reads: its window and u itself.
Window exact_reach(int span, int u, int count) {
  Window win = centred_window(u, span, count);
  if (win.first > u) win.first = u;
  if (win.last < u) win.last = u;
  return win;
}

void cover_exact(SubseriesSamples& samples, int span, int u) {
  const Window reach = exact_reach(span, u, samples.count());
  samples.cover(reach.first, reach.last);
}

// Beyond the ends the subseries is extrapolated by a fit at the outside index;
// where that fails, the nearest end's own exact value stands in. Neither leaves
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
  cover_exact(samples, settings.span, end);
  if (c <= 1) return samples.value(end);
  SmootherSettings normal = settings;
  normal.leave_one_out = false;
  return exact_value(samples.sequence(), normal, end, workspace);
}

// The value at an inside index t (2 <= count) when both exact values around it
// are fitted over one window and nothing weighs the samples or is left out (a
// seasonal window as wide as the subseries, as for "periodic"): the window is
// sampled once and both fits are summed as it is, with weights that depend on
// the window alone. False when a sample is missing or weighs other than 1; the
// caller then takes the general way, which gives these very sums otherwise.
// k * period for the cycle offsets k = lowest, lowest + 1, ..., formed once per
// call, and whether a position start + k * period may need snapping: an offset
// farther than 2e-8 from every whole number stays farther than 1e-8 after a
// whole start is added, since below 2^25 that sum is off by at most 2^-28.
// Offsets from 2^24 on, and starts from 2^24 on, are not served.
struct CycleOffsets {
  int lowest = 0;
  std::vector<double> offset;
  std::vector<char> near_whole;
};

CycleOffsets cycle_offsets(double period, int lowest, int highest) {
  CycleOffsets table;
  table.lowest = lowest;
  for (long long k = lowest; k <= highest; ++k) {
    const double offset = static_cast<double>(k) * period;
    table.offset.push_back(offset);
    table.near_whole.push_back(std::fabs(offset - std::nearbyint(offset)) < 2e-8 ||
                               !(std::fabs(offset) < 16777216.0));
  }
  return table;
}

bool shared_window_value(const Subseries& s, const SmootherSettings& settings, int t,
                         const CycleOffsets& offsets, FitWorkspace& workspace,
                         double* value) {
  if (s.rw || settings.leave_one_out) return false;
  const JumpGrid grid = make_jump_grid(s.count, settings.jump);
  const Bracket b = bracket(grid, t);
  const Window win = centred_window(b.left, settings.span, s.count);
  const Window right = centred_window(b.right, settings.span, s.count);
  if (right.first != win.first || right.last != win.last) return false;
  const double range = sequence_range(s.count);
  const double* wl = clean_window_weights(win, b.left, settings.degree, range, workspace);
  const double* wr = b.right == b.left ? wl
                         : clean_window_weights(right, b.right, settings.degree, range,
                                                workspace);
  if (!wl || !wr) return false;
  // Without robustness weights a sample between two present observations is
  // their linear interpolation with weight 1, and one on an observation is it
  // (sample_position): written out here, since this loop is the whole cost of
  // a "periodic" fit at a fractional period.
  const double start = static_cast<double>(s.start);
  const int first_k = win.first + s.first_k - 1, last_k = win.last + s.first_k - 1;
  if (first_k < offsets.lowest ||
      last_k - offsets.lowest >= static_cast<int>(offsets.offset.size())) {
    return false;
  }
  const double* offset = offsets.offset.data() + (first_k - offsets.lowest);
  const char* near_whole = offsets.near_whole.data() + (first_k - offsets.lowest);
  double sum_left = 0.0, sum_right = 0.0;
  for (int j = win.first; j <= win.last; ++j, ++offset, ++near_whole) {
    const double p = *near_whole ? snap_position(*offset + start) : *offset + start;
    const int i = static_cast<int>(p);
    const double f = p - static_cast<double>(i);
    const double v = f == 0.0 ? s.y[i - 1] : s.y[i - 1] * (1.0 - f) + s.y[i] * f;
    if (std::isnan(v)) return false;
    sum_left += v * wl[j - win.first];
    sum_right += v * wr[j - win.first];
  }
  *value = b.left == b.right ? sum_left : interpolate(sum_left, sum_right, b, t);
  return true;
}

// Every position on its own: its subseries is built, and sampled over the
// windows its value needs.
void smooth_each_position(const double* y, const double* rw, int n, double period,
                          int n_ext, const SmootherSettings& settings,
                          FitWorkspace& workspace, InterruptCheck& interrupts,
                          double* out) {
  SubseriesSamples samples;
  const int total = n + 2 * n_ext;
  // Offsets for every subseries point of every position, when they are few
  // enough to be worth a table.
  CycleOffsets offsets;
  const double reach = (static_cast<double>(n) + n_ext) / period + 2.0;
  if (!rw && !settings.leave_one_out && reach < 4.0 * n + 64.0 &&
      static_cast<double>(n) + n_ext < 16777216.0) {
    const int k = static_cast<int>(reach);
    offsets = cycle_offsets(period, -k, k);
  }
  for (int i = 0; i < total; ++i) {
    const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + i);
    if (s.count == 0) continue;
    const int t = 1 - s.first_k;
    if (t < 1 || t > s.count) {
      const Window win = centred_window(t, settings.span, s.count);
      samples.load(s, win.first, win.last);
      out[i] = extension_value(samples, settings, t, workspace);
    } else if (s.count == 1) {
      out[i] = sample_subseries(s, t).value;
    } else if (shared_window_value(s, settings, t, offsets, workspace, out + i)) {
      interrupts.add(2LL * s.count);
      continue;
    } else {
      const JumpGrid grid = make_jump_grid(s.count, settings.jump);
      const Bracket b = bracket(grid, t);
      const Window left = exact_reach(settings.span, b.left, s.count);
      const Window right = exact_reach(settings.span, b.right, s.count);
      samples.load(s, left.first, right.last > left.last ? right.last : left.last);
      out[i] = grid_value(grid, t, [&](int u) {
        return exact_value(samples.sequence(), settings, u, workspace);
      });
    }
    interrupts.add(2 * samples.taken() + 1);
  }
}

// Positions `cycle` apart share their subseries exactly (exact_cycle), with
// target indexes `periods` apart: each subseries is sampled once and each of
// its exact values fitted once, whatever the window and the jump.
void smooth_by_cycle(const double* y, const double* rw, int n, double period, int n_ext,
                     int cycle, int periods, const SmootherSettings& settings,
                     FitWorkspace& workspace, InterruptCheck& interrupts, double* out) {
  SubseriesSamples samples;
  std::vector<double> exact;
  std::vector<char> known;
  const int total = n + 2 * n_ext;
  for (int first = 0; first < cycle && first < total; ++first) {
    const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + first);
    const int c = s.count;
    if (c == 0) continue;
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
      exact_values(seq, settings, first_target, periods, to - from, inside, cycle, workspace,
                   interrupts);
      continue;
    }
    // Positions between grid points share their two exact values.
    exact.assign(c, 0.0);
    known.assign(c, 0);
    auto remembered = [&](int u) {
      if (!known[u - 1]) {
        exact[u - 1] = exact_value(seq, settings, u, workspace);
        known[u - 1] = 1;
      }
      return exact[u - 1];
    };
    for (int k = from; k < to; ++k) {
      inside[static_cast<long long>(k - from) * cycle] =
          grid_value(grid, t0 + k * periods, remembered);
      interrupts.add(settings.span);
    }
  }
}

}  // namespace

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
  const double geometry_period = finite_period(period);
  const double lowest = 1.0 - n_ext, highest = static_cast<double>(n) + n_ext;
  check_offsets(n, geometry_period, lowest, highest);

  Rcpp::NumericVector result(n + 2 * n_ext);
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
