// The jump grid of a smoother over the points 1..count of a sequence (a series
// or a cycle subseries): the points 1, 1 + step, 1 + 2 step, ... and the last
// point are fitted exactly, and every point between two of them is interpolated
// linearly from their values. Both smoothers use it.
#ifndef MORVEK_JUMP_GRID_H
#define MORVEK_JUMP_GRID_H

struct JumpGrid {
  int count;      // at least 2
  int step;       // the jump, raised to 1 and lowered to count - 1
  int last_grid;  // the last of 1, 1 + step, ...; count itself or below it
};

inline JumpGrid make_jump_grid(int count, int jump) {
  int step = jump > 1 ? jump : 1;
  if (step > count - 1) step = count - 1;
  return {count, step, count - (count - 1) % step};
}

// The exactly fitted points around t (1 <= t <= count); left == right when t is
// one of them.
struct Bracket {
  int left;
  int right;
};

inline Bracket bracket(const JumpGrid& grid, int t) {
  if (t > grid.last_grid) {
    return t == grid.count ? Bracket{t, t} : Bracket{grid.last_grid, grid.count};
  }
  const int left = t - (t - 1) % grid.step;
  return t == left ? Bracket{t, t} : Bracket{left, left + grid.step};
}

// The product is formed before the sum, so that each interpolated value depends
// only on the two anchor values and its offset. The left value is the first
// operand of the sum: where both values are missing, the result keeps the
// left one's payload (NA or NaN).
inline double interpolate(double left_value, double right_value, const Bracket& b, int t) {
  const double slope = (right_value - left_value) / static_cast<double>(b.right - b.left);
  return left_value + static_cast<double>(t - b.left) * slope;
}

// Every point strictly between two exactly fitted points `from` < `to` of out
// (out[0] being point 1), by the same interpolation, the slope formed once.
inline void interpolate_between(double* out, int from, int to) {
  const int gap = to - from;
  const double slope = (out[to - 1] - out[from - 1]) / static_cast<double>(gap);
  for (int j = 1; j < gap; ++j) {
    out[from - 1 + j] = out[from - 1] + static_cast<double>(j) * slope;
  }
}

// The value at t from fit(u), the value fitted at a grid point u; the left
// one is always asked for first, and both are asked for.
template <typename Fit>
double grid_value(const JumpGrid& grid, int t, Fit&& fit) {
  const Bracket b = bracket(grid, t);
  if (b.left == b.right) return fit(t);
  const double left_value = fit(b.left);
  const double right_value = fit(b.right);
  return interpolate(left_value, right_value, b, t);
}

#endif
