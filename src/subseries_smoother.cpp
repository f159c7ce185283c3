#include <vector>
#include "checks.h"
#include "kernels.h"
#include "smoothers.h"

namespace {

// Value at an exactly evaluated index. Leave-one-out has no fallback: a point
// that cannot be predicted from its neighbours is unknown.
template <typename Fits>
double anchor_value(Fits& fits, int u, bool leave_one_out) {
  const LocalFit fit = fits.fit(u, leave_one_out);
  if (fit.ok) return fit.ys;
  if (leave_one_out) return R_NaReal;
  return fits.sample(u);
}

double interpolate(double left, double right, int distance, int offset) {
  return ((right - left) / static_cast<double>(distance)) * static_cast<double>(offset) +
         left;
}

// The smoothed value at index t of a subseries of c points: exact fits on the
// jump grid and at c, linear interpolation between them.
template <typename Fits>
double smooth_subseries_point(Fits& fits, int c, int jump, int t, bool leave_one_out) {
  if (c <= 1) return fits.sample(t);
  int step = jump < 1 ? 1 : jump;
  if (step > c - 1) step = c - 1;
  // Every index is on the grid: no interpolation, and no divisions to find it.
  if (step == 1) return fits.anchor(t, leave_one_out);
  const int last_grid = c - (c - 1) % step;

  if (t > last_grid) {
    if (t == c) return fits.anchor(c, leave_one_out);
    const double vL = fits.anchor(last_grid, leave_one_out);
    const double vR = fits.anchor(c, leave_one_out);
    return interpolate(vL, vR, c - last_grid, t - last_grid);
  }
  const int left = t - (t - 1) % step;
  if (t == left) return fits.anchor(t, leave_one_out);
  const double vL = fits.anchor(left, leave_one_out);
  const double vR = fits.anchor(left + step, leave_one_out);
  return interpolate(vL, vR, step, t - left);
}

// Beyond the ends the subseries is extrapolated by a fit at the outside index;
// where that fails, the nearest end's own smoothed value stands in. Neither
// leaves anything out.
template <typename Fits>
double extension_value(Fits& fits, int c, int jump, int t) {
  const LocalFit fit = fits.fit(t, false);
  if (fit.ok) return fit.ys;
  return smooth_subseries_point(fits, c, jump, t <= 0 ? 1 : c, false);
}

template <typename Fits>
double element_value(Fits& fits, int c, int jump, int t, bool leave_one_out) {
  if (t >= 1 && t <= c) return smooth_subseries_point(fits, c, jump, t, leave_one_out);
  return extension_value(fits, c, jump, t);
}

struct Settings {
  int span;
  int degree;
  int jump;
  bool leave_one_out;
};

// Fits of one subseries sampled afresh from the series for every window.
class DirectFits {
 public:
  DirectFits(const Subseries& s, const Settings& settings, FitWorkspace& workspace)
      : s_(s), settings_(settings), workspace_(workspace) {}
  LocalFit fit(int u, bool leave_one_out) {
    return fit_subseries_window(s_, settings_.span, settings_.degree, u, workspace_,
                                leave_one_out);
  }
  double sample(int u) { return sample_subseries(s_, u).value; }
  double anchor(int u, bool leave_one_out) { return anchor_value(*this, u, leave_one_out); }

 private:
  const Subseries& s_;
  const Settings& settings_;
  FitWorkspace& workspace_;
};

// Fits of one subseries from samples of all its points taken once. A window
// fit depends only on the samples, the window and the target, so every anchor
// is fitted once and remembered for the other positions that need it.
class SampledFits {
 public:
  SampledFits(const Settings& settings, FitWorkspace& workspace)
      : settings_(settings), workspace_(workspace), remember_(settings.jump > 1) {}

  void load(const Subseries& s) {
    count_ = s.count;
    values_.resize(count_);
    weights_.resize(count_);
    // On an exact cycle positions are formed without rounding and none lies
    // within 1e-8 of a whole number without being one, so snapping would
    // change nothing and is skipped.
    for (int j = 1; j <= count_; ++j) {
      const double offset = static_cast<double>(j + s.first_k - 1) * s.period;
      const SubseriesSample sample = sample_position(s, offset + static_cast<double>(s.start));
      values_[j - 1] = sample.value;
      weights_[j - 1] = sample.weight;
    }
    if (remember_) {
      anchors_.assign(count_, 0.0);
      known_.assign(count_, 0);
    }
    unit_weights_ = all_unit(weights_.data(), count_);
    clean_ = !any_missing(values_.data(), count_) &&
             (unit_weights_ || all_tame(weights_.data(), count_));
  }

  LocalFit fit(int u, bool leave_one_out) {
    const Window win = centred_window(u, settings_.span, count_);
    const int offset = win.first - 1;
    return fit_window_samples(values_.data() + offset,
                              unit_weights_ ? nullptr : weights_.data() + offset, win, u,
                              settings_.degree, count_, workspace_, leave_one_out,
                              clean_);
  }
  double sample(int u) { return values_[u - 1]; }

  // In normal mode with every index on the grid, a target's value is its own
  // anchor's fit, and away from the ends of a clean subseries those fits slide
  // one window shape along the samples: the kernel takes them as one run.
  Run slide_run(int first_target, int target_step, int fits) const {
    const Run none = {0, 0};
    if (settings_.leave_one_out || !clean_ || (settings_.jump > 1 && count_ > 2)) {
      return none;
    }
    return interior_run(first_target, target_step, fits, settings_.span, count_);
  }

  void fit_run(int first_target, int target_step, int fits, double* out, int out_step) {
    local_estimate_run(values_.data(), unit_weights_ ? nullptr : weights_.data(), count_,
                       settings_.span, settings_.degree, first_target, target_step, fits,
                       workspace_, out, out_step);
  }

  // Anchors are remembered for the call's own mode only, and only where the
  // jump grid makes positions share them; the end fallback of an extension in
  // leave-one-out mode is rare and fitted afresh.
  double anchor(int u, bool leave_one_out) {
    if (!remember_ || leave_one_out != settings_.leave_one_out) {
      return anchor_value(*this, u, leave_one_out);
    }
    if (!known_[u - 1]) {
      anchors_[u - 1] = anchor_value(*this, u, leave_one_out);
      known_[u - 1] = 1;
    }
    return anchors_[u - 1];
  }

 private:
  const Settings& settings_;
  FitWorkspace& workspace_;
  const bool remember_;
  int count_ = 0;
  bool clean_ = false;
  bool unit_weights_ = false;
  std::vector<double> values_, weights_, anchors_;
  std::vector<char> known_;
};

// Every position on its own: its subseries is built and fitted afresh.
void smooth_each_position(const double* y, const double* rw, int n, double period,
                          int n_ext, const Settings& settings, FitWorkspace& workspace,
                          double* out) {
  const int total = n + 2 * n_ext;
  for (int i = 0; i < total; ++i) {
    const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + i);
    if (s.count == 0) continue;
    DirectFits fits(s, settings, workspace);
    out[i] = element_value(fits, s.count, settings.jump, 1 - s.first_k,
                           settings.leave_one_out);
  }
}

// Positions `cycle` apart share their subseries exactly (exact_cycle), with
// target indexes `periods` apart: each subseries is sampled once and each of
// its anchors fitted once, whatever the window and the jump.
void smooth_by_cycle(const double* y, const double* rw, int n, double period,
                     int n_ext, int cycle, int periods, const Settings& settings,
                     FitWorkspace& workspace, double* out) {
  const int total = n + 2 * n_ext;
  SampledFits fits(settings, workspace);
  for (int first = 0; first < cycle && first < total; ++first) {
    const Subseries s = make_subseries(y, rw, n, period, 1 - n_ext + first);
    if (s.count == 0) continue;
    fits.load(s);
    const int t0 = 1 - s.first_k;
    const int positions = (total - 1 - first) / cycle + 1;
    const Run run = fits.slide_run(t0, periods, positions);
    auto one = [&](int k) {
      out[first + static_cast<long long>(k) * cycle] = element_value(
          fits, s.count, settings.jump, t0 + k * periods, settings.leave_one_out);
    };
    for (int k = 0; k < run.from; ++k) one(k);
    if (run.from < run.to) {
      fits.fit_run(t0 + run.from * periods, periods, run.to - run.from,
                   out + first + static_cast<long long>(run.from) * cycle, cycle);
    }
    for (int k = run.to; k < positions; ++k) one(k);
  }
}

}  // namespace

Rcpp::NumericVector stl_subseries_smoother_frac_cpp(
    const Rcpp::NumericVector& y, double period, int span, int degree, int jump,
    bool use_rw, const Rcpp::NumericVector& rw, int n_ext, bool leave_one_out) {
  const int n = y.size();
  check_period(period);
  if (n_ext < 0) Rcpp::stop("n_ext must be non-negative");
  check_rw_covers(use_rw, rw, n);
  check_span(span);
  if (static_cast<long long>(n) + 2LL * n_ext > 2147483647LL) {
    Rcpp::stop("n_ext is too large: the result would exceed the longest vector "
               "this routine can return");
  }
  const double geometry_period = finite_period(period);
  const double lowest = 1.0 - n_ext, highest = static_cast<double>(n) + n_ext;
  check_offsets(n, geometry_period, lowest, highest);

  Rcpp::NumericVector result(n + 2 * n_ext);
  FitWorkspace workspace;
  const Settings settings = {span, degree, jump, leave_one_out};
  const double* weights = use_rw ? rw.begin() : nullptr;
  int cycle = 0, periods = 0;
  // Sampling a whole subseries once pays when its points are shared by at
  // least as many windows as it has cycles per shared block.
  if (exact_cycle(geometry_period, n, lowest, highest, &cycle, &periods) &&
      periods <= (span > 1 ? span : 1)) {
    smooth_by_cycle(y.begin(), weights, n, geometry_period, n_ext, cycle, periods,
                    settings, workspace, result.begin());
  } else {
    smooth_each_position(y.begin(), weights, n, geometry_period, n_ext, settings,
                         workspace, result.begin());
  }
  return result;
}
