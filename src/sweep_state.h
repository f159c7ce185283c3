// The state of the sweep of subseries_sweep.cpp: the positions in order of the
// start sigma of their subseries, the running sums of each anchor's fit, and
// the corrections for points the method snaps onto an observation.
#ifndef MORVEK_SWEEP_STATE_H
#define MORVEK_SWEEP_STATE_H

#include <map>
#include <vector>
#include "jump_grid.h"
#include "subseries_sweep.h"

// A running sum: one fit's sum over one array, with one set of weights by
// subseries index less one (a column of its segment's weights), and its
// slope in sigma.
struct Channel {
  int column;
  int array;  // 0: y (or w * y), 1: w
  double sum = 0.0;
  double slope = 0.0;
};

// The channels of the subseries of one count: for each anchor of its jump
// grid one channel (clean), or the five sums of moment_fit() (weighted).
struct Segment {
  bool serves = false;
  int c = 0;
  JumpGrid grid = {0, 1, 0};
  std::vector<int> slot;  // by anchor index: its place among the anchors
  int per_anchor = 1;
  std::vector<Channel> channels;
  // The channels' weights by index, then column: the sweep reads those of
  // one index at a time, in an order scattered over the indexes.
  std::vector<double> packed;
  int columns = 0;
  double weight_scale = 0.0;  // the largest total of an anchor's kernel
  // Summed distances in sigma below this make corrections smaller than a
  // tenth of what the rounding of the positions (k * period + p, one unit in
  // the last place of n) does to the sums.
  double negligible = 0.0;
};

// The order of the sweep: position p = s + ceil(j * period) starts its
// subseries at sigma = s + b_j, with b_j = ceil(j * period) - j * period.
struct SweepOrder {
  std::vector<long long> ceil;
  std::vector<double> b;
  std::vector<int> rank;  // place of j in the order of b
  std::vector<int> p, j;  // the positions and their indexes, by sigma
  double sigma(int a) const { return static_cast<double>(p[a] - ceil[j[a]]) + b[j[a]]; }
};

// Positions whose sigma lies within the snap tolerance of the current one: a
// point of the current subseries lies that close to their observation, and
// the method takes the observation where the sweep's sums interpolate. The
// positions certainly within it are kept as running sums, those at its edge,
// where rounding decides, are tested one by one as the method tests them.
// The sums of each channel are kept only while a bound on the corrections,
// from the distances alone, says they could matter; at periods near a
// fraction of small denominator whole runs of positions lie within the
// tolerance of each other, and there the bound is usually far below the
// rounding of the sums themselves.
class SnapWindow {
 public:
  SnapWindow(const SweepOrder& order, const OffsetTable& offsets, const SweepSeries& series,
             int n, double period);
  // Corrections of each channel's sum at sequence index a; false when there
  // are none. rebuild: the channels' weights changed since the last call.
  bool corrections(const Segment& seg, int a, bool rebuild, std::vector<double>& out);

 private:
  // A position of the order, by an index that may run a round beyond either
  // end (see member()).
  struct Member {
    int p;
    int j;
    double sigma;
  };
  // The sweep's order read around its ends: the start one period after the
  // last one is the first start again, with its index one less.
  Member member(long long idx) const {
    if (idx >= 0 && idx < n_) {
      const int i = static_cast<int>(idx);
      return {order_.p[i], order_.j[i], order_.sigma(i)};
    }
    const int wrap = idx < 0 ? -1 : 1;
    const int i = static_cast<int>(idx - static_cast<long long>(wrap) * n_);
    return {order_.p[i], order_.j[i] - wrap, order_.sigma(i) + wrap * period_};
  }
  void add(const Segment& seg, long long idx, bool left, double sign);
  void cell_steps(int p, bool left, double* steps) const;
  void add_channels(const Segment& seg, const Member& m, bool left, double sign);
  void track(const Segment& seg, long long a);
  void reset(size_t channels, double base);

  const SweepOrder& order_;
  const OffsetTable& offsets_;
  const SweepSeries& series_;
  int n_;
  double period_;
  double inner_, outer_;
  long long lo_ = 0, hi_ = -1;
  bool empty_ = true;
  bool tracking_ = false;  // the channel sums are kept
  double base_ = 0.0;
  double left_count_ = 0.0, left_sigma_ = 0.0, right_count_ = 0.0, right_sigma_ = 0.0;
  std::vector<double> left1_, left2_, right1_, right2_;
};

#endif
