#include <algorithm>
#include <cmath>
#include "estimate_steps.h"
#include "moment_fit.h"
#include "sweep_state.h"

namespace {

// More anchors would make each position update more sums than they save.
constexpr int kSweepAnchors = 4;

// Positions come in order of sigma, scattered over the series: their
// observations are fetched this many positions ahead.
constexpr int kAhead = 16;

JumpGrid sweep_grid(int c, int jump) { return make_jump_grid(c, jump); }

int anchor_count(const JumpGrid& grid) {
  return (grid.last_grid - 1) / grid.step + 1 + (grid.last_grid < grid.count ? 1 : 0);
}

}  // namespace

bool sweep_serves(const SmootherSettings& settings, int c_low, int c_high) {
  if (c_high < 2 || settings.span < c_high) return false;
  for (int c = std::max(c_low, 2); c <= c_high; ++c) {
    if (anchor_count(sweep_grid(c, settings.jump)) > kSweepAnchors) return false;
  }
  return true;
}

namespace {

// position q + m * period = z + g exactly, up to the rounding of g.
struct ExactPoint {
  long long z;
  double g;
};

class Sweep {
 public:
  Sweep(const SweepSeries& series, const SmootherSettings& settings)
      : s_(series), offsets_(*series.offsets), settings_(settings), P_(series.period),
        n_(series.n) {
    weighted_ = series.weighted;
    double v[2];
    for (int i = 1; weighted_ && i <= n_; ++i) {
      series.pair(i, v);
      weight_top_ = std::max(weight_top_, v[1]);
    }
  }

  bool run(double* out, std::vector<int>& left, InterruptCheck& interrupts);

 private:
  bool order_positions(InterruptCheck& interrupts);
  int method_count(long long p, int j, int guess) const;
  Segment& segment(int c);
  ExactPoint exact_point(long long q, int m) const;
  bool precedes(long long r, int i, long long s_q, int j_q) const;
  void restart(Segment& seg, long long q, int j_q, long long s_q);
  bool output(const Segment& seg, int j, const double* correction, double* value) const;

  const SweepSeries& s_;
  const OffsetTable& offsets_;
  SmootherSettings settings_;
  double P_;
  int n_;
  bool weighted_ = false;
  double weight_top_ = 0.0;
  SweepOrder order_;
  std::map<int, Segment> segments_;
  FitWorkspace workspace_;
  std::vector<double> scratch_;
};

ExactPoint Sweep::exact_point(long long q, int m) const {
  const double o = offsets_.at(m);
  const double lo = std::fma(static_cast<double>(m), P_, -o);
  const double fo = std::floor(o);
  double g = (o - fo) + lo;
  long long z = q + static_cast<long long>(fo);
  if (g < 0) {
    g += 1.0;
    --z;
    if (g >= 1.0) {
      g = 0.0;
      ++z;
    }
  } else if (g >= 1.0) {
    g -= 1.0;
    ++z;
  }
  return {z, g};
}

// Each position once, in order of sigma: for each s, the indexes j in order of
// b_j. Index j of the subseries starting at s + b_j belongs to the range of
// starts [1 - tol, 1 - tol + period) when its start lies at or above the low
// end and the start one index further down lies below it: one test for both
// keeps every position in exactly one place.
bool Sweep::order_positions(InterruptCheck& interrupts) {
  const int J = static_cast<int>((static_cast<double>(n_) + 1.0) / P_) + 3;
  if (!offsets_.covers(J)) return false;
  std::vector<long long>& up = order_.ceil;
  std::vector<double>& b = order_.b;
  up.resize(J + 1);
  b.resize(J + 1);
  for (int j = 0; j <= J; ++j) {
    const double o = offsets_.at(j);
    const double lo = std::fma(static_cast<double>(j), P_, -o);
    double c = std::ceil(o);
    if (c == o && lo > 0) c += 1.0;
    up[j] = static_cast<long long>(c);
    b[j] = (c - o) - lo;
    if (b[j] >= 1.0) b[j] = 0.0;  // j * period a hair below a whole number
  }
  std::vector<int> by_b(J + 1);
  for (int j = 0; j <= J; ++j) by_b[j] = j;
  std::stable_sort(by_b.begin(), by_b.end(), [&](int x, int y) { return b[x] < b[y]; });
  order_.rank.resize(J + 1);
  for (int r = 0; r <= J; ++r) order_.rank[by_b[r]] = r;
  const double low = 1.0 - kSnapTolerance;
  order_.p.reserve(n_);
  order_.j.reserve(n_);
  // Position p = s + ceil(j * period) >= s, so no s above n has a position.
  const long long s_top = std::min(static_cast<long long>(std::floor(P_)) + 1,
                                   static_cast<long long>(n_));
  for (long long s = 0; s <= s_top; ++s) {
    for (int r = 0; r <= J; ++r) {
      const int j = by_b[r];
      if (j >= J) continue;
      const long long p = s + up[j];
      if (p < 1 || p > n_ || !(static_cast<double>(s) + b[j] >= low)) continue;
      if (static_cast<double>(p - up[j + 1]) + b[j + 1] >= low) continue;
      order_.p.push_back(static_cast<int>(p));
      order_.j.push_back(j);
    }
    interrupts.add(J);
  }
  return static_cast<int>(order_.p.size()) == n_;
}

// The count of p's subseries as the method forms it, when its first point is
// index j below p (the snapped tests of make_subseries, without the snap:
// a sum within the tolerance of 1 or n is inside); 0 when it is not.
int Sweep::method_count(long long p, int j, int guess) const {
  const double at = static_cast<double>(p), top = static_cast<double>(n_);
  auto inside_low = [&](int k) { return offsets_.at(k) + at - 1.0 > -kSnapTolerance; };
  auto inside_high = [&](int k) { return offsets_.at(k) + at - top < kSnapTolerance; };
  if (!offsets_.covers(-j - 1) || !inside_low(-j) || inside_low(-j - 1)) return 0;
  int last = guess > 0 ? guess - 1 - j
                       : static_cast<int>(std::floor((top - at) / P_));
  if (last < -j) last = -j;
  if (!offsets_.covers(last + 1)) return 0;
  while (offsets_.covers(last + 1) && inside_high(last + 1)) ++last;
  while (last >= -j && !inside_high(last)) --last;
  if (!offsets_.covers(last + 1)) return 0;
  return last + j + 1;
}

Segment& Sweep::segment(int c) {
  auto found = segments_.find(c);
  if (found != segments_.end()) return found->second;
  Segment& seg = segments_[c];
  seg.c = c;
  if (c < 2 || !sweep_serves(settings_, c, c)) return seg;
  seg.grid = sweep_grid(c, settings_.jump);
  seg.slot.assign(c + 1, -1);
  std::vector<int> anchors;
  for (int u = 1; u <= seg.grid.last_grid; u += seg.grid.step) anchors.push_back(u);
  if (seg.grid.last_grid < c) anchors.push_back(c);
  const bool linear = settings_.degree == 1;
  seg.per_anchor = weighted_ ? (linear ? 5 : 2) : 1;
  const double range = sequence_range(c);
  // Per anchor one set of weights (clean), or the kernel and, for degree 1,
  // the kernel times the offset and times its square (weighted).
  const int sets = weighted_ && linear ? 3 : 1;
  const int columns = static_cast<int>(anchors.size()) * sets;
  seg.columns = columns;
  seg.packed.resize(static_cast<size_t>(c) * columns);
  double* packed = seg.packed.data();
  for (size_t a = 0; a < anchors.size(); ++a) {
    const int u = anchors[a];
    const int column = static_cast<int>(a) * sets;
    seg.slot[u] = static_cast<int>(a);
    const Window win = {1, c, window_bandwidth(u, 1, c, settings_.span, c)};
    const int excluded = settings_.leave_one_out ? u - 1 : -1;
    if (!weighted_) {
      scratch_.resize(c);
      if (!clean_fit_weights(win, u, settings_.degree, range, excluded, workspace_,
                             scratch_.data())) {
        return seg;
      }
      for (int i = 0; i < c; ++i) packed[static_cast<size_t>(i) * columns + column] = scratch_[i];
      seg.channels.push_back({column, 0});
      continue;
    }
    double total = 0.0;
    for (int i = 0; i < c; ++i) {
      const int d = i + 1 - u;
      const double k =
          i == excluded ? 0.0 : tricube(std::fabs(static_cast<double>(d)), win.bandwidth);
      double* row = packed + static_cast<size_t>(i) * columns + column;
      row[0] = k;
      if (linear) {
        row[1] = k * d;
        row[2] = row[1] * d;
      }
      total += k;
    }
    seg.weight_scale = std::max(seg.weight_scale, total);
    // In the order of moment_fit(): y0, s0, then y1, s1, s2.
    seg.channels.push_back({column, 0});
    seg.channels.push_back({column, 1});
    if (linear) {
      seg.channels.push_back({column + 1, 0});
      seg.channels.push_back({column + 1, 1});
      seg.channels.push_back({column + 2, 1});
    }
  }
  double largest = 0.0, total = 0.0;
  for (int column = 0; column < columns; ++column) {
    double sum = 0.0;
    for (int i = 0; i < c; ++i) {
      const double k = std::fabs(packed[static_cast<size_t>(i) * columns + column]);
      largest = std::max(largest, k);
      sum += k;
    }
    total = std::max(total, sum);
  }
  seg.negligible = largest > 0 ? 2.2e-17 * (static_cast<double>(n_) + 1.0) * total / largest : 0.0;
  seg.serves = true;
  return seg;
}

// Whether observation r, reached by the point of index i of the subseries of
// q (at s_q + b of j_q), comes before q in the sweep: the sweep's own order,
// so that the slopes at a restart agree with the updates that follow it.
bool Sweep::precedes(long long r, int i, long long s_q, int j_q) const {
  if (i == j_q) return false;
  const long long s_r = r - order_.ceil[i];
  return s_r < s_q || (s_r == s_q && order_.rank[i] < order_.rank[j_q]);
}

// Every sum and slope formed afresh at position q: each point of q's subseries
// on the observations around it, a point on an observation taken on the side
// the sweep has reached.
void Sweep::restart(Segment& seg, long long q, int j_q, long long s_q) {
  for (Channel& ch : seg.channels) ch.sum = ch.slope = 0.0;
  const double near = 1e-9;
  for (int i = 0; i < seg.c; ++i) {
    // Points a period apart: at long periods each on another page.
    const int ahead = i + kAhead - j_q;
    if (i + kAhead < seg.c && offsets_.covers(ahead)) {
      const long long z = q + static_cast<long long>(offsets_.at(ahead));
      if (z >= 1 && z < n_) {
        __builtin_prefetch(s_.y + z - 1);
        if (s_.rw) __builtin_prefetch(s_.rw + z - 1);
      }
    }
    const ExactPoint x = exact_point(q, i - j_q);
    long long cell = x.z;
    double off = x.g;
    if (x.g < near && !precedes(x.z, i, s_q, j_q)) {
      cell = x.z - 1;
      off = x.g + 1.0;
    } else if (x.g > 1.0 - near && precedes(x.z + 1, i, s_q, j_q)) {
      cell = x.z + 1;
      off = x.g - 1.0;
    }
    cell = std::min<long long>(std::max<long long>(cell, 0), n_);
    double here[2], next[2];
    s_.pair(cell, here);
    s_.pair(cell + 1, next);
    const double* kernel = seg.packed.data() + static_cast<size_t>(i) * seg.columns;
    for (Channel& ch : seg.channels) {
      const double step = next[ch.array] - here[ch.array];
      ch.sum += kernel[ch.column] * (here[ch.array] + off * step);
      ch.slope += kernel[ch.column] * step;
    }
  }
}

bool Sweep::output(const Segment& seg, int j, const double* correction, double* value) const {
  const int t = j + 1;
  const Bracket b = bracket(seg.grid, t);
  double fit[2];
  for (int a = 0; a < (b.left == b.right ? 1 : 2); ++a) {
    const size_t first =
        static_cast<size_t>(seg.slot[a == 0 ? b.left : b.right]) * seg.per_anchor;
    const Channel* ch = &seg.channels[first];
    const double* fix = correction ? correction + first : nullptr;
    auto sum = [&](int c) { return ch[c].sum + (fix ? fix[c] : 0.0); };
    if (!weighted_) {
      fit[a] = sum(0);
      continue;
    }
    MomentSums m;
    m.y0 = sum(0);
    m.s0 = sum(1);
    if (seg.per_anchor == 5) {
      m.y1 = sum(2);
      m.s1 = sum(3);
      m.s2 = sum(4);
    }
    // A running sum of weights keeps the rounding of the larger sums it has
    // passed through: with little weight left the fit is made afresh.
    if (!(m.s0 > 0.05 * seg.weight_scale * weight_top_)) return false;
    if (moment_fit(m, settings_.degree, sequence_range(seg.c), &fit[a]) != MomentFit::ok) {
      return false;
    }
  }
  *value = b.left == b.right ? fit[0] : interpolate(fit[0], fit[1], b, t);
  return true;
}

bool Sweep::run(double* out, std::vector<int>& left, InterruptCheck& interrupts) {
  // Each position comes once; anything else leaves every position to the caller.
  if (!order_positions(interrupts)) return false;
  SnapWindow snaps(order_, offsets_, s_, n_, P_);
  std::vector<double> correction;
  Segment* seg = nullptr;
  long long s_prev = 0;
  double b_prev = 0.0;
  int guess = 0;
  for (int a = 0; a < n_; ++a) {
    if (a + kAhead < n_) {
      const int q = order_.p[a + kAhead];
      __builtin_prefetch(s_.y + q - 2);
      __builtin_prefetch(s_.y + q);
      if (s_.rw) {
        __builtin_prefetch(s_.rw + q - 2);
        __builtin_prefetch(s_.rw + q);
      }
      if (seg) __builtin_prefetch(seg->packed.data() + order_.j[a + kAhead] * seg->columns);
      __builtin_prefetch(out + q - 1, 1);
    }
    const int p = order_.p[a], j = order_.j[a];
    const long long s = p - order_.ceil[j];
    const int c = method_count(p, j, seg ? seg->c : guess);
    // A position whose subseries the method forms otherwise (a point within a
    // hair of an end) only moves the slopes on.
    bool rebuild = false;
    if (c > 0 && (!seg || c != seg->c)) {
      Segment& next = segment(c);
      guess = c;
      seg = next.serves ? &next : nullptr;
      rebuild = seg != nullptr;
    }
    if (!seg) {
      left.push_back(p);
      continue;
    }
    if (rebuild || s != s_prev) {
      restart(*seg, p, j, s);
      interrupts.add(static_cast<long long>(seg->c) * seg->channels.size());
    } else {
      const double step = order_.b[j] - b_prev;
      for (Channel& ch : seg->channels) ch.sum += ch.slope * step;
    }
    s_prev = s;
    b_prev = order_.b[j];
    const bool fixed = snaps.corrections(*seg, a, rebuild, correction);
    double value;
    if (c == seg->c && output(*seg, j, fixed ? correction.data() : nullptr, &value)) {
      out[p - 1] = value;
    } else {
      left.push_back(p);
    }
    if (j < seg->c) {
      double before[2], at[2], after[2];
      s_.pair(p - 1, before);
      s_.pair(p, at);
      s_.pair(p + 1, after);
      const double* k = seg->packed.data() + static_cast<size_t>(j) * seg->columns;
      for (Channel& ch : seg->channels) {
        const int v = ch.array;
        ch.slope += k[ch.column] * ((after[v] - at[v]) - (at[v] - before[v]));
      }
    }
    interrupts.add(seg->channels.size());
  }
  return true;
}

}  // namespace

bool sweep_subseries(const SweepSeries& series, const SmootherSettings& settings,
                     double* out, std::vector<int>& left, InterruptCheck& interrupts) {
  Sweep sweep(series, settings);
  return sweep.run(out, left, interrupts);
}
