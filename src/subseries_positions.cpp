// The seasonal step position by position: each position's subseries is built,
// and sampled over the windows its value needs. A "periodic" fit at a
// fractional period spends all its time here, in shared_sums().
#include <algorithm>
#include <vector>
#include "subseries_pass.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// k * period for the cycle offsets k = lowest, lowest + 1, ..., formed once per
// call, and the offsets whose positions may need snapping or may be whole. An
// offset farther than twice the snap tolerance from every whole number stays
// farther than the tolerance after a whole start is added, since below 2^25
// that sum is off by at most 2^-28: its positions are never snapped and never
// whole. Offsets and starts from 2^24 on are not served.
struct CycleOffsets {
  int lowest = 0;
  std::vector<double> offset;
  std::vector<int> near_whole;  // indexes into offset, ascending
};

CycleOffsets cycle_offsets(double period, int lowest, int highest) {
  CycleOffsets table;
  table.lowest = lowest;
  for (long long k = lowest; k <= highest; ++k) {
    const double offset = static_cast<double>(k) * period;
    if (std::fabs(offset - std::nearbyint(offset)) < 2 * kSnapTolerance ||
        !(std::fabs(offset) < 16777216.0)) {
      table.near_whole.push_back(static_cast<int>(table.offset.size()));
    }
    table.offset.push_back(offset);
  }
  return table;
}

// The value at an inside index t of the general way: the exact values around t
// from the samples of their windows, and linear interpolation between them.
double general_value(const Subseries& s, int t, const SmootherSettings& settings,
                     SubseriesSamples& samples, FitWorkspace& workspace) {
  const JumpGrid grid = make_jump_grid(s.count, settings.jump);
  const Bracket b = bracket(grid, t);
  const Window left = exact_reach(settings.span, b.left, s.count);
  const Window right = exact_reach(settings.span, b.right, s.count);
  samples.load(s, left.first, right.last > left.last ? right.last : left.last);
  return grid_value(grid, t, [&](int u) {
    return exact_value(samples.sequence(), settings, u, workspace);
  });
}

// When both exact values around an inside index t (2 <= count) are fitted over
// one window and nothing weighs the samples or is left out (a seasonal window
// as wide as the subseries, as for "periodic"), each value is a sum of the
// window's samples with weights that depend on the window alone: the window is
// sampled once and both sums are formed as it is. The general way gives these
// very sums.
struct SharedWindow {
  bool ok;
  Bracket b;
  int first, last;         // the offsets of the window, as indexes into offset
  const double* left;      // the final weights of each sum, by the same index
  const double* right;
};

SharedWindow shared_window(const Subseries& s, const SmootherSettings& settings, int t,
                           const CycleOffsets& offsets, FitWorkspace& workspace) {
  SharedWindow shared = {false, {0, 0}, 0, 0, nullptr, nullptr};
  if (s.rw || settings.leave_one_out) return shared;
  const JumpGrid grid = make_jump_grid(s.count, settings.jump);
  const Bracket b = bracket(grid, t);
  const Window win = centred_window(b.left, settings.span, s.count);
  const Window right = centred_window(b.right, settings.span, s.count);
  if (right.first != win.first || right.last != win.last) return shared;
  const double range = sequence_range(s.count);
  const double* wl = clean_window_weights(win, b.left, settings.degree, range, workspace);
  const double* wr = b.right == b.left ? wl
                         : clean_window_weights(right, b.right, settings.degree, range,
                                                workspace);
  const int first = win.first + s.first_k - 1 - offsets.lowest;
  const int last = win.last + s.first_k - 1 - offsets.lowest;
  if (!wl || !wr || first < 0 || last >= static_cast<int>(offsets.offset.size())) {
    return shared;
  }
  return {true, b, first, last, wl - first, wr - first};
}

// The sample at p without robustness weights (as sample_position gives it):
// the linear interpolation of the two observations around p, or the one at a
// whole p. Missing observations make it NaN.
inline double plain_sample(const double* y, double p) {
  const int i = static_cast<int>(p);
  const double f = p - static_cast<double>(i);
  return f == 0.0 ? y[i - 1] : y[i - 1] * (1.0 - f) + y[i] * f;
}

// The terms k = first..last of the two sums (offsets that are never whole) for
// 2 * Pairs positions whose starts follow one another. Position b then lies in
// (i + b, i + b + 1), where i is position 0's observation: its exact position
// differs from position 0's by b and stays farther than the snap tolerance from
// a whole number after rounding. So positions b and b + 1 read their four
// observations with two loads; each does the operations of the loop in
// shared_sums() in the same order, and the sums are the same bits.
#if defined(__SSE2__)
template <int Pairs>
void consecutive_terms(const double* y, const double* offset, const double* wl,
                       const double* wr, int first, int last, const double* from,
                       double* sum_left, double* sum_right) {
  // The sums stay in registers across the loop, which the compiler does not
  // do for the caller's arrays; the starts are read from memory, which leaves
  // enough registers for the sums.
  __m128d left[Pairs], right[Pairs];
  for (int j = 0; j < Pairs; ++j) {
    left[j] = _mm_loadu_pd(sum_left + 2 * j);
    right[j] = _mm_loadu_pd(sum_right + 2 * j);
  }
  const __m128d one = _mm_set1_pd(1.0);
  for (int k = first; k <= last; ++k) {
    const __m128d at = _mm_set1_pd(offset[k]);
    const __m128d weight_left = _mm_set1_pd(wl[k]);
    const __m128d weight_right = _mm_set1_pd(wr[k]);
    const __m128d p0 = _mm_add_pd(at, _mm_loadu_pd(from));
    const double* below = y + (_mm_cvtsi128_si32(_mm_cvttpd_epi32(p0)) - 1);
#pragma GCC unroll 8
    for (int j = 0; j < Pairs; ++j) {
      const __m128d p = j == 0 ? p0 : _mm_add_pd(at, _mm_loadu_pd(from + 2 * j));
      const __m128d f = _mm_sub_pd(p, _mm_cvtepi32_pd(_mm_cvttpd_epi32(p)));
      const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(below + 2 * j), _mm_sub_pd(one, f)),
                                   _mm_mul_pd(_mm_loadu_pd(below + 2 * j + 1), f));
      left[j] = _mm_add_pd(left[j], _mm_mul_pd(v, weight_left));
      right[j] = _mm_add_pd(right[j], _mm_mul_pd(v, weight_right));
    }
  }
  for (int j = 0; j < Pairs; ++j) {
    _mm_storeu_pd(sum_left + 2 * j, left[j]);
    _mm_storeu_pd(sum_right + 2 * j, right[j]);
  }
}
#endif

// The two sums of a shared window for B positions whose subseries have the same
// offsets (and so the same window and weights) but different starts. Each sum
// adds its terms in window order, as for one position alone; positions are
// taken together only so that their samples, a few observations apart, are
// read from memory once. Between two offsets that may be whole a position lies
// strictly between two observations, so that loop needs no test.
template <int B>
void shared_sums(const double* y, const CycleOffsets& offsets, const SharedWindow& w,
                 const int* start, double* left, double* right) {
  double from[B], sum_left[B], sum_right[B];
  bool consecutive = B % 2 == 0;
  for (int b = 0; b < B; ++b) {
    from[b] = static_cast<double>(start[b]);
    sum_left[b] = sum_right[b] = 0.0;
    consecutive = consecutive && start[b] == start[0] + b;
  }
  const double* offset = offsets.offset.data();
  std::vector<int>::const_iterator special =
      std::lower_bound(offsets.near_whole.begin(), offsets.near_whole.end(), w.first);
  for (int k = w.first; k <= w.last; ++k) {
    const int plain_until = special == offsets.near_whole.end() || *special > w.last
                                ? w.last : *special - 1;
#if defined(__SSE2__)
    if (consecutive) {
      consecutive_terms<(B > 1 ? B / 2 : 1)>(y, offset, w.left, w.right, k, plain_until,
                                             from, sum_left, sum_right);
      k = plain_until + 1;
    }
#endif
    for (; k <= plain_until; ++k) {
      for (int b = 0; b < B; ++b) {
        const double p = offset[k] + from[b];
        const int i = static_cast<int>(p);
        const double f = p - static_cast<double>(i);
        const double v = y[i - 1] * (1.0 - f) + y[i] * f;
        sum_left[b] += v * w.left[k];
        sum_right[b] += v * w.right[k];
      }
    }
    if (k > w.last) break;
    for (int b = 0; b < B; ++b) {
      const double v = plain_sample(y, snap_position(offset[k] + from[b]));
      sum_left[b] += v * w.left[k];
      sum_right[b] += v * w.right[k];
    }
    ++special;
  }
  for (int b = 0; b < B; ++b) {
    left[b] = sum_left[b];
    right[b] = sum_right[b];
  }
}

// Consecutive positions waiting for their shared sums: their subseries have the
// same offsets and count, and so the same target index.
constexpr int kBlock = 8;
struct PendingBlock {
  Subseries subseries[kBlock];
  int at[kBlock];  // the index of each position in out
  int size = 0;
};

bool joins(const PendingBlock& block, const Subseries& s) {
  return block.size == 0 || (s.first_k == block.subseries[0].first_k &&
                             s.count == block.subseries[0].count);
}

void finish_block(PendingBlock& block, const double* y, const CycleOffsets& offsets,
                  const SmootherSettings& settings, SubseriesSamples& samples,
                  FitWorkspace& workspace, InterruptCheck& interrupts, double* out) {
  if (block.size == 0) return;
  const Subseries& s = block.subseries[0];
  const int t = 1 - s.first_k;
  const SharedWindow w = shared_window(s, settings, t, offsets, workspace);
  int start[kBlock];
  double left[kBlock], right[kBlock];
  for (int b = 0; b < block.size; ++b) start[b] = block.subseries[b].start;
  if (w.ok) {
    // A run of such positions is seldom a multiple of the block: what is left
    // goes in smaller blocks rather than one by one.
    int b = 0;
    if (block.size == kBlock) {
      shared_sums<kBlock>(y, offsets, w, start, left, right);
      b = kBlock;
    }
    if (block.size - b >= 4) {
      shared_sums<4>(y, offsets, w, start + b, left + b, right + b);
      b += 4;
    }
    if (block.size - b >= 2) {
      shared_sums<2>(y, offsets, w, start + b, left + b, right + b);
      b += 2;
    }
    if (b < block.size) shared_sums<1>(y, offsets, w, start + b, left + b, right + b);
  }
  for (int b = 0; b < block.size; ++b) {
    double* value = out + block.at[b];
    // A missing observation leaves a sum NaN: the general way knows what to do.
    if (w.ok && !std::isnan(left[b]) && !std::isnan(right[b])) {
      *value = w.b.left == w.b.right ? left[b] : interpolate(left[b], right[b], w.b, t);
      interrupts.add(2LL * s.count);
    } else {
      *value = general_value(block.subseries[b], t, settings, samples, workspace);
      interrupts.add(2 * samples.taken() + 1);
    }
  }
  block.size = 0;
}

}  // namespace

void smooth_each_position(const double* y, const double* rw, int n, double period,
                          int n_ext, const SmootherSettings& settings,
                          FitWorkspace& workspace, InterruptCheck& interrupts,
                          double* out) {
  SubseriesSamples samples;
  const int total = n + 2 * n_ext;
  // Offsets for every subseries point of every position, when they are few
  // enough to be worth a table; without them every position takes the general
  // way.
  CycleOffsets offsets;
  const double reach = (static_cast<double>(n) + n_ext) / period + 2.0;
  const bool shared = !rw && !settings.leave_one_out && reach < 4.0 * n + 64.0 &&
                      static_cast<double>(n) + n_ext < 16777216.0;
  if (shared) {
    const int k = static_cast<int>(reach);
    offsets = cycle_offsets(period, -k, k);
  }
  PendingBlock block;
  for (int i = 0; i < total; ++i) {
    const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + i);
    if (s.count == 0) continue;
    const int t = 1 - s.first_k;
    if (shared && t >= 1 && t <= s.count && s.count >= 2) {
      if (!joins(block, s)) {
        finish_block(block, y, offsets, settings, samples, workspace, interrupts, out);
      }
      block.subseries[block.size] = s;
      block.at[block.size++] = i;
      if (block.size == kBlock) {
        finish_block(block, y, offsets, settings, samples, workspace, interrupts, out);
      }
      continue;
    }
    if (t < 1 || t > s.count) {
      const Window win = centred_window(t, settings.span, s.count);
      samples.load(s, win.first, win.last);
      out[i] = extension_value(samples, settings, t, workspace);
    } else if (s.count == 1) {
      out[i] = sample_subseries(s, t).value;
    } else {
      out[i] = general_value(s, t, settings, samples, workspace);
    }
    interrupts.add(2 * samples.taken() + 1);
  }
  finish_block(block, y, offsets, settings, samples, workspace, interrupts, out);
}
