// The fits behind one position's seasonal value, as weights on observations.
// A position at index t of a subseries of c points takes its value from the
// fits at the one or two anchors of the jump grid around t. Each fit is
// a fixed combination of the samples of its window, and each sample one of the
// two observations around it, at offsets from the position that depend only on
// (t, c) and the class of the sample's whole part (subseries_offsets.h). So a
// plan made once serves every position with the same t and c: the positions
// between two cycle boundaries, and every position of the same shape of
// window away from the ends of its subseries.
#ifndef MORVEK_FIT_PLANS_H
#define MORVEK_FIT_PLANS_H

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>
#include "moment_fit.h"
#include "sequence.h"
#include "subseries_offsets.h"

// What the plans weigh. Without robustness weights and missing values the
// fits are fixed weights on the values, and one set of weights on y gives the
// position's value. Otherwise each fit is a ratio of sums over the samples of
// w * y and of w (w the robustness weight, 0 at a missing value), which the
// observations carry side by side.
enum class PlanMode { clean, weighted };

// The weights of a plan's samples: the sample of offset index k lies between
// observations p + cell[k] and the next, and carries (see tap_sums.h) two
// weights (clean) or, for each set, four (weighted).
struct PlanTaps {
  bool built = false;
  std::vector<int> cell;
  std::vector<double> weight;
};

struct FitPlan {
  bool usable = false;
  bool interior = false;  // shared by every index of one place on the jump grid
  int t = 0, count = 0;
  int left = 0, right = 0;  // the anchors around t (equal when t is one)
  int lo = 0, hi = -1;      // offsets from the position that the windows cover
  int sets = 0;             // clean: 1; weighted: per anchor 1 (degree 0) or 3
  std::vector<double> coefficient;  // by set, then offset lo..hi
  std::vector<long long> whole;     // floor(k * period), offset lo..hi
  std::vector<PlanTaps> taps;       // by class of the samples' whole parts
  // The class of the last position whose samples all fell in one class.
  int last_class = -1;
};

// One evaluation of a plan at a position.
enum class PlanResult { ok, general };

class FitPlans {
 public:
  FitPlans(const OffsetTable& offsets, const SmootherSettings& settings, PlanMode mode);

  // The plan of index t in a subseries of c points, made on first use. Null
  // when the position is better left to the general way (windows too long
  // for a plan, a clean window without a fit).
  FitPlan* find(int t, int c);

  // The value of position p from its plan; `general` when the position needs
  // the general way (a fit without positive weight, a degree-1 test too close
  // to call). values: y (clean) or the pairs (w * y, w) by observation, with
  // one more observation after the last (a sample on the last observation
  // reads its neighbour with weight 0).
  PlanResult evaluate(FitPlan& plan, int p, const double* values, double* out);

 private:
  void build(FitPlan& plan);
  void make_taps(const FitPlan& plan, PlanTaps& taps, const unsigned char* classes,
                 int uniform) const;
  PlanTaps& class_taps(FitPlan& plan, int whole_class) const;
  PlanResult finish(const FitPlan& plan, const double* sums, double* out) const;
  void add_sums(const FitPlan& plan, const PlanTaps& taps, int from, int to, int p,
                const double* values, double* sums) const;

  const OffsetTable& offsets_;
  SmootherSettings settings_;
  PlanMode mode_;
  std::unordered_map<std::uint64_t, int> index_;
  std::deque<FitPlan> plans_;  // stable: find() hands out pointers
  FitWorkspace workspace_;
  std::vector<double> weights_;
  std::vector<unsigned char> classes_;
  PlanTaps scratch_;
};

// The largest window a plan takes: beyond it a plan holds too many weights to
// be worth keeping, and positions take the general way (or the sweep).
constexpr int kPlanWindow = 256;

#endif
