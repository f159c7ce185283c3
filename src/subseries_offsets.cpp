#include "subseries_offsets.h"

OffsetTable make_offset_table(double period, int lowest, int highest) {
  OffsetTable table;
  table.lowest = lowest;
  table.highest = highest;
  table.offset.resize(highest >= lowest ? static_cast<size_t>(highest) - lowest + 1 : 0);
  for (long long k = lowest; k <= highest; ++k) {
    table.offset[k - lowest] = static_cast<double>(k) * period;
  }
  return table;
}

// z + g for a whole z of the class is formed exactly up to the rounding of g,
// so the sum for the smallest whole number of the class rounds and snaps as
// the sum for any other. Whole parts up to 2^51 leave z a multiple of twice
// the spacing there, so a tie rounds the same way whatever z is.
SampleSplit split_sample(double offset, int whole_class) {
  const double whole = std::floor(offset);
  const double fraction = offset - whole;  // exact below 2^52
  const double base = whole_class == 0 ? 0.0 : std::ldexp(1.0, whole_class - 1);
  const double position = snap_position(base + fraction);
  const double below = std::floor(position);
  const double f = position - below;
  SampleSplit split;
  split.cell = static_cast<int>(static_cast<long long>(below - base) +
                                static_cast<long long>(whole));
  split.left = f == 0.0 ? 1.0 : 1.0 - f;
  split.right = f;
  return split;
}

SubseriesWalk::SubseriesWalk(const OffsetTable& offsets, const Subseries& first)
    : offsets_(offsets),
      n_(first.n),
      position_(first.start),
      first_k_(first.first_k),
      last_k_(first.first_k + first.count - 1) {}

void SubseriesWalk::next() {
  ++position_;
  while (first_k_ - 1 >= offsets_.lowest && from_first(first_k_ - 1)) --first_k_;
  while (last_k_ >= offsets_.lowest && after_last(last_k_)) --last_k_;
}
