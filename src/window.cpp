/*
 * Picks the span points nearest a target among count points, clamped to 1..count, and its
 * bandwidth: the farther window end from the target, widened by half the span's excess over the
 * count.
 */
#include "kernels.h"

double window_bandwidth(long long target, long long left, long long right,
                        int span, int count) {
  long long h = target - left > right - target ? target - left : right - target;
  // Target 3 over 1..5, span 7, count 5: h = 2 + (7 - 5) / 2 = 3.
  if (span > count) h += (static_cast<long long>(span) - count) / 2;
  return static_cast<double>(h);
}

Window centred_window(int target, int span, int count) {
  Window win;
  if (count > span) {
    const int half = (span + 1) / 2;
    // 64-bit: target may be any index beyond either end of the subseries.
    long long first = static_cast<long long>(target) - half + 1;
    // Span 5, count 10, target 2: half 3, first 0 clamps to 1, so the window is 1..5.
    if (first < 1) first = 1;
    if (first > count - span + 1) first = count - span + 1;
    win.first = static_cast<int>(first);
    win.last = win.first + span - 1;
  } else {
    win.first = 1;
    win.last = count;
  }
  win.bandwidth = window_bandwidth(target, win.first, win.last, span, count);
  return win;
}
