// The seasonal step position by position, for periods without an exact cycle.
// Three ways serve a position, fastest first: the sweep when every window is a
// whole subseries (subseries_sweep.cpp); a fit plan shared with the positions
// of the same index and count (fit_plans.cpp); and the general way, which
// builds the position's subseries and samples the windows its value needs.
// The general way also takes every position the others decline, and so gives
// the method's own values, summed in the method's order.
#include <algorithm>
#include <cmath>
#include <vector>
#include "fit_plans.h"
#include "subseries_pass.h"
#include "subseries_sweep.h"

namespace {

// The value at an inside index t of the general way: the anchor values around t
// from the samples of their windows, and linear interpolation between them.
double general_value(const Subseries& s, int t, const SmootherSettings& settings,
                     SubseriesSamples& samples, FitWorkspace& workspace) {
  const JumpGrid grid = make_jump_grid(s.count, settings.jump);
  const Bracket b = bracket(grid, t);
  const Window left = anchor_reach(settings.span, b.left, s.count);
  const Window right = anchor_reach(settings.span, b.right, s.count);
  samples.load(s, left.first, right.last > left.last ? right.last : left.last);
  return grid_value(grid, t, [&](int u) {
    return anchor_value(samples.sequence(), settings, u, workspace);
  });
}

// What the shared ways can weigh: robustness weights that are finite and not
// negative, and values that are finite or missing. Weights of exactly 1 and no
// missing value leave the fits fixed weights on the values.
PlanMode series_mode(const double* y, const double* rw, int n, bool* servable) {
  bool missing = false;
  bool unit = true;
  *servable = true;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(y[i])) {
      missing = true;
    } else if (std::isinf(y[i])) {
      *servable = false;
    }
    if (rw) {
      if (!(rw[i] >= 0) || std::isinf(rw[i])) *servable = false;
      unit = unit && rw[i] == 1.0;
    }
  }
  return !missing && unit ? PlanMode::clean : PlanMode::weighted;
}

}  // namespace

void smooth_each_position(const double* y, const double* rw, int n, double period,
                          int n_ext, const SmootherSettings& settings,
                          FitWorkspace& workspace, InterruptCheck& interrupts,
                          double* out) {
  SubseriesSamples samples;
  const int total = n + 2 * n_ext;
  // The general way for element i.
  auto general = [&](int i, const Subseries& s) {
    const int t = 1 - s.first_k;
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
  };

  bool servable = false;
  const PlanMode mode = series_mode(y, rw, n, &servable);
  // Offsets for every subseries point of every position, when they are few
  // enough to be worth a table and whole parts stay far below 2^51.
  const double reach = (static_cast<double>(n) + n_ext) / period + 3.0;
  servable = servable && settings.span >= 1 && reach < 4.0 * n + 64.0 &&
             static_cast<double>(n) + n_ext < 1073741824.0;
  if (!servable) {
    for (int i = 0; i < total; ++i) {
      const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + i);
      if (s.count > 0) {
        general(i, s);
      } else {
        out[i] = 0.0;
      }
    }
    return;
  }
  const int k = static_cast<int>(reach);
  const OffsetTable offsets = make_offset_table(period, -k, k);

  // The sweep, when every window is a whole subseries: the counts of the
  // subseries inside the series lie within one of (n - 1) / period + 1.
  std::vector<int> left;
  bool swept = false;
  const double cycles = (static_cast<double>(n) - 1.0) / period;
  if (n > 0 && cycles >= 1.0 && cycles < 2147483000.0 &&
      sweep_serves(settings, static_cast<int>(cycles), static_cast<int>(cycles) + 2)) {
    const SweepSeries series = {n, period, &offsets, y, rw, mode == PlanMode::weighted};
    swept = sweep_subseries(series, settings, out + n_ext, left, interrupts);
  }

  // The observations as plans weigh them: y, or the pairs (w * y, w), and
  // one more after the last, which a sample on the last reads with weight 0.
  std::vector<double> plan_series;
  auto plan_values = [&]() -> const double* {
    if (plan_series.empty()) {
      if (mode == PlanMode::clean) {
        plan_series.assign(y, y + n);
        plan_series.push_back(0.0);
      } else {
        plan_series.resize(2 * (static_cast<size_t>(n) + 1), 0.0);
        for (int i = 0; i < n; ++i) {
          const bool present = !std::isnan(y[i]);
          const double w = present ? (rw ? rw[i] : 1.0) : 0.0;
          plan_series[2 * i] = present ? w * y[i] : 0.0;
          plan_series[2 * i + 1] = w;
        }
      }
    }
    return plan_series.data();
  };

  FitPlans plans(offsets, settings, mode);
  FitPlan* plan = nullptr;
  int plan_t = 0, plan_c = -1;
  // Element i, position p, whose subseries has `c` points and p at index t.
  auto serve = [&](int i, int p, int t, int c) {
    if (c == 0) {
      out[i] = 0.0;
      return;
    }
    if (c >= 2 && t >= 1 && t <= c) {
      if (t != plan_t || c != plan_c) {
        plan = plans.find(t, c);
        plan_t = t;
        plan_c = c;
      }
      if (plan && plans.evaluate(*plan, p, plan_values(), out + i) == PlanResult::ok) {
        interrupts.add(2 * (plan->hi - plan->lo + 2));
        return;
      }
    }
    general(i, make_subseries(y, rw, n, period, p));
  };
  if (!swept) {
    SubseriesWalk walk(offsets, make_subseries(y, rw, n, period, 1 - n_ext));
    for (int i = 0; i < total; ++i, walk.next()) {
      serve(i, walk.position(), walk.target(), walk.count());
    }
    return;
  }
  // After the sweep: the positions beyond the ends and those it left.
  auto rest = [&](int p) {
    const Subseries s = make_subseries(y, rw, n, period, p);
    serve(p - 1 + n_ext, p, 1 - s.first_k, s.count);
  };
  long_extensions(y, rw, n, period, n_ext, settings, out, left, interrupts);
  std::sort(left.begin(), left.end());
  for (int p : left) rest(p);
}
