// Cycle subseries seen from the position they run through. The sample of
// position p at cycle offset k lies at snap(fl(k * period) + p): with the
// offsets k * period formed once per call, every position's subseries and
// samples follow from a table, and positions that share their offsets share
// the weights their observations get in a fit.
#ifndef MORVEK_SUBSERIES_OFFSETS_H
#define MORVEK_SUBSERIES_OFFSETS_H

#include <vector>
#include "kernels.h"

// k * period for k = lowest..highest, each rounded as a subseries position
// rounds it.
struct OffsetTable {
  int lowest = 0;
  int highest = -1;
  std::vector<double> offset;
  double at(int k) const { return offset[k - lowest]; }
  bool covers(long long k) const { return k >= lowest && k <= highest; }
};

OffsetTable make_offset_table(double period, int lowest, int highest);

// A sample as a combination of the two observations around it: left weight on
// observation p + cell, right weight on p + cell + 1 (right is 0 when the
// sample lies on an observation, and the right one is then not read).
struct SampleSplit {
  int cell;
  double left;
  double right;
};

// The sum fl(k * period) + p rounds the fraction of k * period to the spacing
// of doubles at the sum, which depends only on the power of two at or below
// its whole part z = p + floor(k * period); the snap then depends only on the
// rounded fraction. So the split of a sample is a function of the offset and
// of this class of z (0 for z = 0, e + 1 for 2^e <= z < 2^(e+1)), the same for
// every position whose sample has its whole part in the class.
inline int whole_part_class(long long z) {
  return z <= 0 ? 0 : 64 - __builtin_clzll(static_cast<unsigned long long>(z));
}
SampleSplit split_sample(double offset, int whole_class);

// The floor of an offset, as the whole part of a sample is p plus it.
inline long long offset_floor(double offset) {
  return static_cast<long long>(std::floor(offset));
}

// The subseries of every position in turn, from position `start` on, by the
// offsets of the table: first and last offset (as make_subseries finds them),
// walked from position to position rather than searched afresh.
class SubseriesWalk {
 public:
  // From the subseries of the first position, as make_subseries gives it; the
  // table must hold every offset of every position walked to, and one more.
  SubseriesWalk(const OffsetTable& offsets, const Subseries& first);
  int position() const { return position_; }
  int first_k() const { return first_k_; }
  int count() const { return last_k_ >= first_k_ ? last_k_ - first_k_ + 1 : 0; }
  // 1 - first_k: the index of the position in its own subseries.
  int target() const { return 1 - first_k_; }
  void next();

 private:
  // Whether the snapped position of offset k lies at or after 1, and after n:
  // a position within the tolerance below 1 snaps onto it, one within the
  // tolerance above n onto n (the differences are exact there).
  bool from_first(int k) const {
    return offsets_.at(k) + static_cast<double>(position_) - 1.0 > -kSnapTolerance;
  }
  bool after_last(int k) const {
    return offsets_.at(k) + static_cast<double>(position_) - static_cast<double>(n_) >=
           kSnapTolerance;
  }
  const OffsetTable& offsets_;
  int n_;
  int position_;
  int first_k_;
  int last_k_;
};

#endif
