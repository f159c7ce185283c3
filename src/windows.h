// Windows of consecutive whole positions: the one window rule of the series
// and subseries smoothers, and the bandwidth of a fit over a window.
#ifndef MORVEK_WINDOWS_H
#define MORVEK_WINDOWS_H

// A window of consecutive whole positions [first, last] and the bandwidth of a
// fit at a target over it.
struct Window {
  int first;
  int last;
  double bandwidth;
};

inline int window_size(const Window& win) {
  return win.last >= win.first ? win.last - win.first + 1 : 0;
}

// Distance from target to the farther end of [left, right], widened by half of
// what span exceeds count. 64-bit so that any int arguments are safe.
inline double window_bandwidth(long long target, long long left, long long right,
                               int span, int count) {
  long long h = target - left > right - target ? target - left : right - target;
  if (span > count) h += (static_cast<long long>(span) - count) / 2;
  return static_cast<double>(h);
}

// The one window rule of the series and subseries smoothers: `span` positions
// around target within 1..count, shifted (not cut) at the ends; the whole of
// 1..count when span >= count. Requires span >= 0.
inline Window centred_window(int target, int span, int count) {
  Window win;
  if (count > span) {
    const int half = (span + 1) / 2;
    // 64-bit: target may be any index beyond either end.
    long long first = static_cast<long long>(target) - half + 1;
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

#endif
