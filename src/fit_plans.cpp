/*
 * Builds and evaluates the cached plans of fit_plans.h. find() keys a plan by c and by t, or, for
 * interior windows, by t's distance from its left anchor, and builds it once. build() lays the
 * anchors' fit weights (clean) or kernel moments (weighted) over offsets lo..hi from t.
 * make_taps() splits each over the two observations of its sample by whole-part class, and
 * evaluate() sums those taps around p, one run of class at a time. finish() then turns the sums
 * into the value.
 */
#include "fit_plans.h"
#include <algorithm>
#include <climits>
#include "estimate_steps.h"
#include "jump_grid.h"
#include "tap_sums.h"

namespace {

// True when the subseries is longer than the span and u's window starts at u - (span + 1) / 2 + 1,
// so its offsets from u match those of every other such anchor.
bool unshifted(int u, int span, int c) {
  const Window win = centred_window(u, span, c);
  return c > span && win.first == u - (span + 1) / 2 + 1;
}

}  // namespace

FitPlans::FitPlans(const OffsetTable& offsets, const SmootherSettings& settings,
                   PlanMode mode)
    : offsets_(offsets), settings_(settings), mode_(mode) {}

FitPlan* FitPlans::find(int t, int c) {
  const int span = settings_.span;
  if (c < 2 || span < 1 || t < 1 || t > c) return nullptr;
  // A window holds min(span, c) points; longer ones are left to the general way.
  if ((span < c ? span : c) > kPlanWindow) return nullptr;
  const JumpGrid grid = make_jump_grid(c, settings_.jump);
  const Bracket b = bracket(grid, t);
  // Away from the ends every window has one shape, whatever t is.
  const bool interior = t <= grid.last_grid && unshifted(b.left, span, c) &&
                        unshifted(b.right, span, c);
  // High 32 bits hold c. Low bits hold t - left with bit 31 set when interior, else t itself; t <=
  // c < 2^31, so the two kinds never collide. E.g. c = 100, t - left = 3 gives (100 << 32) |
  // 0x80000003.
  const std::uint64_t key =
      (static_cast<std::uint64_t>(c) << 32) |
      (interior ? 0x80000000u | static_cast<std::uint32_t>(t - b.left)
                : static_cast<std::uint32_t>(t));
  auto found = index_.find(key);
  // An unusable plan stays cached and is answered with null again, not rebuilt.
  if (found != index_.end()) {
    FitPlan& plan = plans_[found->second];
    return plan.usable ? &plan : nullptr;
  }
  index_[key] = static_cast<int>(plans_.size());
  plans_.emplace_back();
  FitPlan& plan = plans_.back();
  plan.t = t;
  plan.count = c;
  plan.interior = interior;
  plan.left = b.left;
  plan.right = b.right;
  build(plan);
  return plan.usable ? &plan : nullptr;
}

void FitPlans::build(FitPlan& plan) {
  const int c = plan.count, t = plan.t, span = settings_.span;
  const int anchors = plan.left == plan.right ? 1 : 2;
  const int u[2] = {plan.left, plan.right};
  Window win[2];
  for (int a = 0; a < anchors; ++a) win[a] = centred_window(u[a], span, c);
  // lo and hi are relative to t, which is what lets one interior plan serve other t.
  plan.lo = win[0].first - t;
  plan.hi = (anchors == 2 ? win[1].last : win[0].last) - t;
  if (!offsets_.covers(plan.lo) || !offsets_.covers(plan.hi)) return;
  const int width = plan.hi - plan.lo + 1;
  const double range = sequence_range(c);
  const bool linear = settings_.degree == 1;
  // Weighted sets per anchor: the kernel, plus kernel * d and kernel * d^2 for degree 1, so at
  // most 6 sets, whose two sums each fill the 12 of evaluate().
  plan.sets = mode_ == PlanMode::clean ? 1 : anchors * (linear ? 3 : 1);
  plan.coefficient.assign(static_cast<size_t>(plan.sets) * width, 0.0);
  for (int a = 0; a < anchors; ++a) {
    const int size = window_size(win[a]);
    // -1 leaves no point out; otherwise the anchor's own point gets no weight.
    const int excluded = settings_.leave_one_out ? u[a] - win[a].first : -1;
    const int from = win[a].first - t - plan.lo;
    if (mode_ == PlanMode::clean) {
      weights_.resize(size);
      if (!clean_fit_weights(win[a], u[a], settings_.degree, range, excluded, workspace_,
                             weights_.data())) {
        return;
      }
      // The interpolation between the anchors, as weights.
      const double share = anchors == 1 ? 1.0
                               : static_cast<double>(t - plan.left) /
                                     static_cast<double>(plan.right - plan.left);
      // E.g. left = 1, right = 5, t = 2: share = 0.25, so anchor 0's weights count 0.75 and anchor
      // 1's 0.25, the line finish() draws in weighted mode.
      const double part = a == 0 ? (anchors == 1 ? 1.0 : 1.0 - share) : share;
      for (int i = 0; i < size; ++i) plan.coefficient[from + i] += part * weights_[i];
    } else {
      // An anchor's sets lie back to back, each width long; the excluded point keeps 0 in all of
      // them.
      double* k0 = plan.coefficient.data() + static_cast<size_t>(a) * (linear ? 3 : 1) * width;
      for (int i = 0; i < size; ++i) {
        if (i == excluded) continue;
        const int d = win[a].first + i - u[a];
        const double k = tricube(std::fabs(static_cast<double>(d)), win[a].bandwidth);
        k0[from + i] = k;
        if (linear) {
          k0[width + from + i] = k * d;
          k0[2 * width + from + i] = k * d * static_cast<double>(d);
        }
      }
    }
  }
  // Whole parts ascend with k; evaluate() relies on that to split samples into runs by class.
  for (int k = plan.lo; k <= plan.hi; ++k) plan.whole.push_back(offset_floor(offsets_.at(k)));
  plan.taps.resize(65);
  plan.usable = true;
}


// The weights of every sample of the plan, each split as its class splits
// it: the classes by offset index, or all `uniform` when classes is null.
void FitPlans::make_taps(const FitPlan& plan, PlanTaps& taps, const unsigned char* classes,
                         int uniform) const {
  const int width = plan.hi - plan.lo + 1;
  // Clean: the sample's left and right shares on y. Weighted: per set, each observation's share
  // twice, once for w * y and once for w.
  const int per = mode_ == PlanMode::clean ? 2 : 4 * plan.sets;
  taps.cell.resize(width);
  taps.weight.resize(static_cast<size_t>(width) * per);
  for (int k = 0; k < width; ++k) {
    const SampleSplit split =
        split_sample(offsets_.at(plan.lo + k), classes ? classes[k] : uniform);
    taps.cell[k] = split.cell;
    double* w = taps.weight.data() + static_cast<size_t>(k) * per;
    if (mode_ == PlanMode::clean) {
      w[0] = split.left * plan.coefficient[k];
      w[1] = split.right * plan.coefficient[k];
      continue;
    }
    for (int s = 0; s < plan.sets; ++s) {
      const double c = plan.coefficient[static_cast<size_t>(s) * width + k];
      w[4 * s] = w[4 * s + 1] = split.left * c;
      w[4 * s + 2] = w[4 * s + 3] = split.right * c;
    }
  }
  taps.built = true;
}

PlanTaps& FitPlans::class_taps(FitPlan& plan, int whole_class) const {
  PlanTaps& taps = plan.taps[whole_class];
  // Made on first use, then kept for every later position whose samples fall in that class.
  if (!taps.built) make_taps(plan, taps, nullptr, whole_class);
  return taps;
}

// Adds to sums the sums of samples from..to-1 of taps at position p.
void FitPlans::add_sums(const FitPlan& plan, const PlanTaps& taps, int from, int to, int p,
                        const double* values, double* sums) const {
  const int* cell = taps.cell.data();
  const double* w = taps.weight.data();
  if (mode_ == PlanMode::clean) {
    sums[0] += value_sums(cell, w, from, to, values + (p - 1));
    return;
  }
  // Two doubles per observation and positions from 1; long long keeps 2 * (p - 1) from
  // overflowing.
  const double* at = values + 2 * static_cast<long long>(p - 1);
  switch (plan.sets) {
    case 1: pair_sums<1>(cell, w, from, to, at, sums); break;
    case 2: pair_sums<2>(cell, w, from, to, at, sums); break;
    case 3: pair_sums<3>(cell, w, from, to, at, sums); break;
    // Six sets: two anchors of degree 1.
    default: pair_sums<6>(cell, w, from, to, at, sums); break;
  }
}

PlanResult FitPlans::evaluate(FitPlan& plan, int p, const double* values, double* out) {
  double sums[12] = {0.0};
  const int width = plan.hi - plan.lo + 1;
  // Plans at the ends of the subseries serve the positions of one index, a
  // run of half a period: at short periods their weights are made for the
  // position at hand and not kept.
  if (!plan.interior && offsets_.at(1) < 16.0) {
    // These classes belong to this p only, so the taps go to scratch_ and are rebuilt next time.
    classes_.resize(width);
    for (int k = 0; k < width; ++k) {
      classes_[k] = static_cast<unsigned char>(
          whole_part_class(static_cast<long long>(p) + plan.whole[k]));
    }
    make_taps(plan, scratch_, classes_.data(), 0);
    add_sums(plan, scratch_, 0, width, p, values, sums);
    return finish(plan, sums, out);
  }
  // Whole parts rise with the offset, so the samples fall into runs of one
  // class (one run, away from powers of two), each summed with its class's
  // weights.
  const int last = whole_part_class(static_cast<long long>(p) + plan.whole.back());
  // Classes rise with k, so the first and last in the remembered class mean one run, with no run
  // search.
  if (last == plan.last_class &&
      whole_part_class(static_cast<long long>(p) + plan.whole.front()) == last) {
    add_sums(plan, plan.taps[last], 0, width, p, values, sums);
    return finish(plan, sums, out);
  }
  int k = 0;
  for (int c = whole_part_class(static_cast<long long>(p) + plan.whole.front());
       c <= last && k < width; ++c) {
    // The first offset whose whole part reaches the next class.
    const long long next = c >= 62 ? LLONG_MAX : (1LL << c) - p;
    const int end = c == last ? width
                              : static_cast<int>(std::lower_bound(plan.whole.begin() + k,
                                                                  plan.whole.end(), next) -
                                                 plan.whole.begin());
    if (end > k) add_sums(plan, class_taps(plan, c), k, end, p, values, sums);
    // Remembered only when one run covered every sample.
    if (k == 0 && end == width) plan.last_class = c;
    k = end;
  }
  return finish(plan, sums, out);
}

// The position's value from the sums of its plan.
PlanResult FitPlans::finish(const FitPlan& plan, const double* sums, double* out) const {
  if (mode_ == PlanMode::clean) {
    *out = sums[0];
    return PlanResult::ok;
  }
  const int anchors = plan.left == plan.right ? 1 : 2;
  const int per = plan.sets / anchors;
  const double range = sequence_range(plan.count);
  double fit[2];
  for (int a = 0; a < anchors; ++a) {
    const double* s = sums + 2 * per * a;
    MomentSums m;
    // Each set gives the kernel-weighted sums of w * y and of w; s[4], the y sum of the d^2 set,
    // is not needed.
    m.y0 = s[0];
    m.s0 = s[1];
    if (per == 3) {
      m.y1 = s[2];
      m.s1 = s[3];
      m.s2 = s[5];
    }
    // A fit moment_fit cannot settle sends the whole position to the general way.
    if (moment_fit(m, settings_.degree, range, &fit[a]) != MomentFit::ok) {
      return PlanResult::general;
    }
  }
  // E.g. left = 1, right = 5, t = 2 gives fit0 + 0.25 * (fit1 - fit0).
  if (anchors == 1) {
    *out = fit[0];
  } else {
    *out = ((fit[1] - fit[0]) / static_cast<double>(plan.right - plan.left)) *
               static_cast<double>(plan.t - plan.left) + fit[0];
  }
  return PlanResult::ok;
}
