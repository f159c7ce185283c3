#include "sweep_state.h"

SnapWindow::SnapWindow(const SweepOrder& order, const OffsetTable& offsets,
                       const SweepSeries& series, int n, double period)
    : order_(order), offsets_(offsets), series_(series), n_(n), period_(period) {
  // Positions are sums of rounded offsets, off from the sweep's exact ones by
  // a few units in the last place of n.
  const double band = 4.5e-16 * (static_cast<double>(n) + 2.0) + 1e-12;
  inner_ = kSnapTolerance - band;
  outer_ = kSnapTolerance + band;
}

void SnapWindow::reset(size_t channels, double base) {
  left1_.assign(channels, 0.0);
  left2_.assign(channels, 0.0);
  right1_.assign(channels, 0.0);
  right2_.assign(channels, 0.0);
  left_count_ = left_sigma_ = right_count_ = right_sigma_ = 0.0;
  tracking_ = false;
  base_ = base;
}

// Starts keeping the channel sums of the window around a.
void SnapWindow::track(const Segment& seg, long long a) {
  const size_t channels = seg.channels.size();
  left1_.assign(channels, 0.0);
  left2_.assign(channels, 0.0);
  right1_.assign(channels, 0.0);
  right2_.assign(channels, 0.0);
  tracking_ = true;
  for (long long idx = lo_; idx < a; ++idx) add_channels(seg, member(idx), true, 1.0);
  for (long long idx = a + 1; idx <= hi_; ++idx) add_channels(seg, member(idx), false, 1.0);
}

// Adds (sign 1) or removes (-1) a position on the left (before the current
// position) or on the right. The current subseries' point near observation r
// lies in the cell after r on the left, in the cell before it on the right;
// the method's value there is observation r itself.
void SnapWindow::add(const Segment& seg, long long idx, bool left, double sign) {
  const Member m = member(idx);
  (left ? left_count_ : right_count_) += sign;
  (left ? left_sigma_ : right_sigma_) += sign * (m.sigma - base_);
  if (tracking_) add_channels(seg, m, left, sign);
}

void SnapWindow::add_channels(const Segment& seg, const Member& m, bool left, double sign) {
  if (m.j < 0 || m.j >= seg.c) return;
  const double rel = m.sigma - base_;
  double steps[2];
  cell_steps(m.p, left, steps);
  const size_t channels = seg.channels.size();
  const double* kernel = seg.packed.data() + static_cast<size_t>(m.j) * seg.columns;
  for (size_t c = 0; c < channels; ++c) {
    const double k = kernel[seg.channels[c].column];
    if (k == 0.0) continue;
    const double d = steps[seg.channels[c].array];
    (left ? left1_ : right1_)[c] += sign * k * d;
    (left ? left2_ : right2_)[c] += sign * k * rel * d;
  }
}

// The step of both arrays over the cell after observation p (left) or before it.
void SnapWindow::cell_steps(int p, bool left, double* steps) const {
  double a[2], b[2];
  series_.pair(left ? p : p - 1, a);
  series_.pair(left ? p + 1 : p, b);
  steps[0] = b[0] - a[0];
  steps[1] = b[1] - a[1];
}

bool SnapWindow::corrections(const Segment& seg, int a, bool rebuild,
                             std::vector<double>& out) {
  const double at = order_.sigma(a);
  auto sigma = [&](long long idx) { return member(idx).sigma; };
  const bool near_before = at - sigma(a - 1) < outer_;
  const bool near_after = sigma(a + 1) - at < outer_;
  // Usually no other subseries starts this close: nothing to correct.
  if (empty_ && !near_before && !near_after) {
    lo_ = hi_ = a;
    return false;
  }
  const size_t channels = seg.channels.size();
  if (rebuild || empty_ || a > hi_) {
    reset(channels, at);
    lo_ = hi_ = a;
    while (lo_ > a - n_ + 1 && at - sigma(lo_ - 1) < inner_) add(seg, --lo_, true, 1.0);
  } else {
    add(seg, a - 1, true, 1.0);
    add(seg, a, false, -1.0);
    while (lo_ < a && at - sigma(lo_) >= inner_) add(seg, lo_++, true, -1.0);
  }
  while (hi_ < lo_ + n_ - 1 && sigma(hi_ + 1) - at < inner_) add(seg, ++hi_, false, 1.0);
  empty_ = lo_ == a && hi_ == a;
  const double rel = at - base_;
  // The summed distances to the window's positions bound every correction.
  const double reach = (rel * left_count_ - left_sigma_) + (right_sigma_ - rel * right_count_);
  const bool matters = !empty_ && reach > seg.negligible;
  if (matters && !tracking_) track(seg, a);
  if (matters) {
    out.resize(channels);
    for (size_t c = 0; c < channels; ++c) {
      out[c] = -(rel * (left1_[c] + right1_[c]) - (left2_[c] + right2_[c]));
    }
  }
  // The edge of the tolerance: the method's own position and snap decide.
  const int q = order_.p[a], jq = order_.j[a];
  bool any = matters;
  auto edge = [&](long long idx, bool left) {
    const Member m = member(idx);
    if (m.j < 0 || m.j >= seg.c || !offsets_.covers(m.j - jq)) return;
    const double x = snap_position(offsets_.at(m.j - jq) + static_cast<double>(q));
    if (x != static_cast<double>(m.p)) return;
    const double delta = at - m.sigma;
    if (!any) out.assign(channels, 0.0);
    double steps[2];
    cell_steps(m.p, left, steps);
    const double* kernel = seg.packed.data() + static_cast<size_t>(m.j) * seg.columns;
    for (size_t c = 0; c < channels; ++c) {
      const Channel& ch = seg.channels[c];
      out[c] -= kernel[ch.column] * delta * steps[ch.array];
    }
    any = true;
  };
  for (long long idx = hi_ + 1; idx < lo_ + n_ && sigma(idx) - at < outer_; ++idx) {
    edge(idx, false);
  }
  for (long long idx = lo_ - 1; idx > hi_ - n_ && at - sigma(idx) < outer_; --idx) {
    edge(idx, true);
  }
  return any;
}
