// The two ways through the positions of the seasonal step, which
// stl_subseries_smoother_frac_cpp (subseries_smoother.cpp) chooses between:
// along an exact cycle, where positions a cycle apart share their subseries
// (smooth_by_cycle, subseries_smoother.cpp), or position by position
// (smooth_each_position, subseries_positions.cpp); and what both use.
#ifndef MORVEK_SUBSERIES_PASS_H
#define MORVEK_SUBSERIES_PASS_H

#include <vector>
#include "interrupts.h"
#include "sequence.h"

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

// The indexes that an anchor value at u reads: its window and u itself.
inline Window anchor_reach(int span, int u, int count) {
  Window win = centred_window(u, span, count);
  if (win.first > u) win.first = u;
  if (win.last < u) win.last = u;
  return win;
}

// Makes the samples cover what an anchor value at u reads.
inline void cover_anchor(SubseriesSamples& samples, int span, int u) {
  const Window reach = anchor_reach(span, u, samples.count());
  samples.cover(reach.first, reach.last);
}

// The value at an index t beyond either end of the subseries of `samples`
// (subseries_ends.cpp).
double extension_value(SubseriesSamples& samples, const SmootherSettings& settings, int t,
                       FitWorkspace& workspace);

// The positions beyond both ends whose extrapolating window is long (every
// window a whole subseries, say), fitted from moment sums: into
// out[p - 1 + n_ext], or added to `rest` for the general way (a short window,
// a fit without positive weight, a degree-1 test too close to call).
void long_extensions(const double* y, const double* rw, int n, double period, int n_ext,
                     const SmootherSettings& settings, double* out, std::vector<int>& rest,
                     InterruptCheck& interrupts);

// Each position i of 1 - n_ext .. n + n_ext into out[i - 1 + n_ext].
void smooth_each_position(const double* y, const double* rw, int n, double period,
                          int n_ext, const SmootherSettings& settings,
                          FitWorkspace& workspace, InterruptCheck& interrupts,
                          double* out);

void smooth_by_cycle(const double* y, const double* rw, int n, double period, int n_ext,
                     int cycle, int periods, const SmootherSettings& settings,
                     FitWorkspace& workspace, InterruptCheck& interrupts, double* out);

#endif
