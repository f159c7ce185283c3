#include "fit_plans.h"
#include "estimate_steps.h"
#include "jump_grid.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool unshifted(int u, int span, int c) {
  const Window win = centred_window(u, span, c);
  return c > span && win.first == u - (span + 1) / 2 + 1;
}

// Adds weight w on observation cell to the last entries of taps, whose cells
// rise with the offsets: an equal cell can only be one of the last two.
void add_tap(PlanTaps& taps, int sets, int set, int cell, double w) {
  const int size = static_cast<int>(taps.cell.size());
  int at = -1;
  for (int back = size - 1; back >= 0 && back >= size - 2; --back) {
    if (taps.cell[back] == cell) at = back;
  }
  if (at < 0) {
    at = size;
    taps.cell.push_back(cell);
    taps.weight.resize(taps.weight.size() + sets, 0.0);
  }
  taps.weight[static_cast<size_t>(at) * sets + set] += w;
}

// The sums of each set over the pairs (w * y, w) of the taps, both halves of
// a pair at once.
template <int Sets>
void pair_sums(const PlanTaps& taps, const double* at, double* sums) {
  const int size = static_cast<int>(taps.cell.size());
  const double* w = taps.weight.data();
  const int* cell = taps.cell.data();
#if defined(__SSE2__)
  __m128d acc[Sets];
  for (int s = 0; s < Sets; ++s) acc[s] = _mm_setzero_pd();
  for (int i = 0; i < size; ++i, w += Sets) {
    const __m128d pair = _mm_loadu_pd(at + 2 * static_cast<long long>(cell[i]));
    for (int s = 0; s < Sets; ++s) acc[s] = _mm_add_pd(acc[s], _mm_mul_pd(_mm_set1_pd(w[s]), pair));
  }
  for (int s = 0; s < Sets; ++s) _mm_storeu_pd(sums + 2 * s, acc[s]);
#else
  double a[Sets], b[Sets];
  for (int s = 0; s < Sets; ++s) a[s] = b[s] = 0.0;
  for (int i = 0; i < size; ++i, w += Sets) {
    const double* pair = at + 2 * static_cast<long long>(cell[i]);
    for (int s = 0; s < Sets; ++s) {
      a[s] += w[s] * pair[0];
      b[s] += w[s] * pair[1];
    }
  }
  for (int s = 0; s < Sets; ++s) {
    sums[2 * s] = a[s];
    sums[2 * s + 1] = b[s];
  }
#endif
}

}  // namespace

FitPlans::FitPlans(const OffsetTable& offsets, const SmootherSettings& settings,
                   PlanMode mode)
    : offsets_(offsets), settings_(settings), mode_(mode) {}

FitPlan* FitPlans::find(int t, int c) {
  const int span = settings_.span;
  if (c < 2 || span < 1 || t < 1 || t > c) return nullptr;
  if ((span < c ? span : c) > kPlanWindow) return nullptr;
  const JumpGrid grid = make_jump_grid(c, settings_.jump);
  const Bracket b = bracket(grid, t);
  // Away from the ends every window has one shape, whatever t is.
  const bool interior = t <= grid.last_grid && unshifted(b.left, span, c) &&
                        unshifted(b.right, span, c);
  const std::uint64_t key =
      (static_cast<std::uint64_t>(c) << 32) |
      (interior ? 0x80000000u | static_cast<std::uint32_t>(t - b.left)
                : static_cast<std::uint32_t>(t));
  auto found = index_.find(key);
  if (found != index_.end()) {
    FitPlan& plan = plans_[found->second];
    return plan.usable ? &plan : nullptr;
  }
  index_[key] = static_cast<int>(plans_.size());
  plans_.emplace_back();
  FitPlan& plan = plans_.back();
  plan.t = t;
  plan.count = c;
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
  plan.lo = win[0].first - t;
  plan.hi = (anchors == 2 ? win[1].last : win[0].last) - t;
  if (!offsets_.covers(plan.lo) || !offsets_.covers(plan.hi)) return;
  const int width = plan.hi - plan.lo + 1;
  const double range = sequence_range(c);
  const bool linear = settings_.degree == 1;
  plan.sets = mode_ == PlanMode::clean ? 1 : anchors * (linear ? 3 : 1);
  plan.coefficient.assign(static_cast<size_t>(plan.sets) * width, 0.0);
  for (int a = 0; a < anchors; ++a) {
    const int size = window_size(win[a]);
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
      const double part = a == 0 ? (anchors == 1 ? 1.0 : 1.0 - share) : share;
      for (int i = 0; i < size; ++i) plan.coefficient[from + i] += part * weights_[i];
    } else {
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
  for (int k = plan.lo; k <= plan.hi; ++k) plan.whole.push_back(offset_floor(offsets_.at(k)));
  plan.taps.resize(65);
  plan.splits.resize(65);
  plan.usable = true;
}

const std::vector<SampleSplit>& FitPlans::splits(FitPlan& plan, int whole_class) const {
  std::vector<SampleSplit>& table = plan.splits[whole_class];
  if (table.empty()) {
    for (int k = plan.lo; k <= plan.hi; ++k) {
      table.push_back(split_sample(offsets_.at(k), whole_class));
    }
  }
  return table;
}

void FitPlans::make_taps(FitPlan& plan, int whole_class) const {
  const int width = plan.hi - plan.lo + 1;
  const std::vector<SampleSplit>& split = splits(plan, whole_class);
  PlanTaps& taps = plan.taps[whole_class];
  for (int k = 0; k < width; ++k) {
    for (int s = 0; s < plan.sets; ++s) {
      const double w = plan.coefficient[static_cast<size_t>(s) * width + k];
      if (w == 0.0) continue;
      add_tap(taps, plan.sets, s, split[k].cell, split[k].left * w);
      if (split[k].right != 0.0) {
        add_tap(taps, plan.sets, s, split[k].cell + 1, split[k].right * w);
      }
    }
  }
  taps.built = true;
}

// Samples whose whole parts fall in two classes (around a power of two) are
// taken one by one, each with the split of its own class. Whole parts rise
// with the offset, so the classes come in runs.
void FitPlans::direct_sums(FitPlan& plan, int p, const double* values, double* sums) const {
  const int width = plan.hi - plan.lo + 1;
  const int terms = mode_ == PlanMode::clean ? 1 : 2 * plan.sets;
  for (int i = 0; i < terms; ++i) sums[i] = 0.0;
  int i = 0;
  while (i < width) {
    const int cls = whole_part_class(static_cast<long long>(p) + plan.whole[i]);
    const SampleSplit* split = splits(plan, cls).data();
    int end = i + 1;
    while (end < width && whole_part_class(static_cast<long long>(p) + plan.whole[end]) == cls) {
      ++end;
    }
    for (; i < end; ++i) {
      const long long at = static_cast<long long>(p) + split[i].cell - 1;
      const double* c = plan.coefficient.data() + i;
      const double left = split[i].left, right = split[i].right;
      if (mode_ == PlanMode::clean) {
        double v = left * values[at];
        if (right != 0.0) v += right * values[at + 1];
        sums[0] += c[0] * v;
        continue;
      }
      const double* pair = values + 2 * at;
      double wy = left * pair[0], w = left * pair[1];
      if (right != 0.0) {
        wy += right * pair[2];
        w += right * pair[3];
      }
      for (int s = 0; s < plan.sets; ++s) {
        sums[2 * s] += c[static_cast<size_t>(s) * width] * wy;
        sums[2 * s + 1] += c[static_cast<size_t>(s) * width] * w;
      }
    }
  }
}

PlanResult FitPlans::evaluate(FitPlan& plan, int p, const double* values, double* out) {
  const long long first = static_cast<long long>(p) + plan.whole.front();
  const long long last = static_cast<long long>(p) + plan.whole.back();
  const int cls = whole_part_class(first);
  double sums[12];
  if (cls == whole_part_class(last)) {
    PlanTaps& taps = plan.taps[cls];
    if (!taps.built) make_taps(plan, cls);
    const int size = static_cast<int>(taps.cell.size());
    if (mode_ == PlanMode::clean) {
      const double* y = values + (p - 1);
      double a = 0.0, b = 0.0;
      int i = 0;
      for (; i + 1 < size; i += 2) {
        a += taps.weight[i] * y[taps.cell[i]];
        b += taps.weight[i + 1] * y[taps.cell[i + 1]];
      }
      if (i < size) a += taps.weight[i] * y[taps.cell[i]];
      sums[0] = a + b;
    } else {
      const double* at = values + 2 * static_cast<long long>(p - 1);
      switch (plan.sets) {
        case 1: pair_sums<1>(taps, at, sums); break;
        case 2: pair_sums<2>(taps, at, sums); break;
        case 3: pair_sums<3>(taps, at, sums); break;
        default: pair_sums<6>(taps, at, sums); break;
      }
    }
  } else {
    direct_sums(plan, p, values, sums);
  }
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
    m.y0 = s[0];
    m.s0 = s[1];
    if (per == 3) {
      m.y1 = s[2];
      m.s1 = s[3];
      m.s2 = s[5];
    }
    if (moment_fit(m, settings_.degree, range, &fit[a]) != MomentFit::ok) {
      return PlanResult::general;
    }
  }
  if (anchors == 1) {
    *out = fit[0];
  } else {
    *out = ((fit[1] - fit[0]) / static_cast<double>(plan.right - plan.left)) *
               static_cast<double>(plan.t - plan.left) + fit[0];
  }
  return PlanResult::ok;
}
