// The estimate over a window of whole positions, the case of both smoothers.
// It gives the doubles of the general estimate, by two faster routes: whole
// distances read their kernel weights from a table made by the same function,
// and a window without robustness weights whose points are all usable reuses
// the normalised weights of its shape.
#include "estimate_steps.h"
#include "moment_fit.h"

namespace {

// Kernel weights by whole distance 0..farthest for a whole bandwidth, or null.
// The smoothers fit run after run of windows with one bandwidth, and the table
// serves them all. It is filled only as far as a window reaches, and only when
// that costs no more than weighing the window directly: beyond the end of a
// subseries the bandwidth grows with the distance to the target, and a table
// from distance 0 would cost that distance for a window of a few points.
const double* tricube_table(double bandwidth, long long farthest, int count,
                            FitWorkspace& workspace) {
  if (!(bandwidth >= 0 && bandwidth < 2147483648.0 &&
        bandwidth == static_cast<double>(static_cast<long long>(bandwidth)))) {
    return nullptr;
  }
  TricubeTable& table = workspace.table;
  std::vector<double>& weights = table.weights;
  const long long known = table.bandwidth == bandwidth
                              ? static_cast<long long>(weights.size()) : 0;
  if (farthest >= known) {
    if (farthest + 1 - known > count) return nullptr;
    if (known == 0) {
      weights.clear();
      table.bandwidth = bandwidth;
    }
    for (long long d = known; d <= farthest; ++d) {
      weights.push_back(tricube(static_cast<double>(d), bandwidth));
    }
  }
  return weights.data();
}

// The largest distance from the target to a point of the window.
long long farthest_distance(const WholePoints& points) {
  const long long to_first = static_cast<long long>(points.target) - points.first;
  const long long to_last =
      static_cast<long long>(points.first) + points.count - 1 - points.target;
  return std::max(std::llabs(to_first), std::llabs(to_last));
}

// Without robustness weights, and with every point usable, the normalised
// weights of a window depend only on its shape (target - first, count) and its
// bandwidth: every sum that forms them adds the same kernel weights in the same
// order. They are formed once per shape and kept. A small window has a slot of
// its own, by a hash of its shape: every subseries of a call has the same few
// end windows, and a table of kernel weights serves one bandwidth at a time.
// Larger windows share the two slots of the most recent shapes, since the
// smoothers then alternate between at most two: the windows of a run, or the
// two ends of a whole subseries. Null when the kernel weights have no positive
// total.
const WindowShape* shape_weights(WholePoints points, FitWorkspace& workspace) {
  const long long before = static_cast<long long>(points.target) - points.first;
  auto same = [&](const WindowShape& shape) {
    return shape.count == points.count && shape.before == before &&
           shape.bandwidth == points.bandwidth;
  };
  WindowShape* slot;
  if (points.count <= kSmallShape) {
    const int index = (before + 13 * points.count) & (kSmallShapeSlots - 1);
    slot = &workspace.small_shapes[index];
    if (same(*slot)) return slot;
    slot->weights = workspace.small_shape_storage + index * kSmallShape;
  } else {
    for (const WindowShape& shape : workspace.shapes) {
      if (same(shape)) return &shape;
    }
    const int index = workspace.older_shape;
    workspace.older_shape = 1 - index;
    slot = &workspace.shapes[index];
    std::vector<double>& storage = workspace.shape_storage[index];
    storage.resize(points.count);
    slot->weights = storage.data();
  }
  WindowShape& shape = *slot;
  shape.count = -1;
  points.table =
      tricube_table(points.bandwidth, farthest_distance(points), points.count, workspace);
  double* w = shape.weights;
  double total = 0.0, moment = 0.0;
  for (int i = 0; i < points.count; ++i) {
    w[i] = points.kernel(i);
    total += w[i];
    const double d = static_cast<double>(i - before);
    moment += w[i] * (d * d);
  }
  if (!(total > 0)) return nullptr;
  for (int i = 0; i < points.count; ++i) w[i] /= total;
  shape.before = before;
  shape.count = points.count;
  shape.bandwidth = points.bandwidth;
  shape.moment = moment / total;
  return &shape;
}

// Whether the degree-1 correction may still change the weights of a clean
// window: not when it asks for degree 0, or when a bound rules it out.
bool correction_open(const WholePoints& points, const WindowShape& shape, int degree,
                     double range) {
  return degree == 1 && !correction_ruled_out(points.width(), range) &&
         !moment_rules_out_correction(shape.moment, points.first, points.count, range);
}

// The final weights of a clean window without robustness weights: the weights
// of its shape, corrected for degree 1 unless a bound or the test rules that
// out. Null when the window has no fit.
const double* shape_fit_weights(const WholePoints& points, int degree, double range,
                                FitWorkspace& workspace) {
  const WindowShape* shape = shape_weights(points, workspace);
  if (!shape) return nullptr;
  const double* w = shape->weights;
  if (correction_open(points, *shape, degree, range)) {
    std::vector<double>& kw = workspace.kernel_weights;
    kw.resize(points.count);
    const EveryPoint every;
    const double mean = mean_position(points, every, w, points.count);
    if (correct_linear(points, every, points.count, points.target, range, mean, w,
                       kw.data())) {
      w = kw.data();
    }
  }
  return w;
}

// The estimate over a clean window from the weights of its shape: the values
// shape_fit_weights() gives, summed, with corrected weights summed in the pass
// that renormalises them.
double shape_value(const WholePoints& points, const WindowShape& shape, const double* values,
                   int degree, double range, FitWorkspace& workspace) {
  const EveryPoint every;
  const double* w = shape.weights;
  if (correction_open(points, shape, degree, range)) {
    std::vector<double>& kw = workspace.kernel_weights;
    kw.resize(points.count);
    const double mean = mean_position(points, every, w, points.count);
    double ys = 0.0;  // set whenever the correction is made
    if (correct_linear(points, every, points.count, points.target, range, mean, w,
                       kw.data(), values, &ys)) {
      return ys;
    }
  }
  return weighted_sum(values, w, points.count, every);
}

// The estimate over a window without robustness weights, from its shape.
LocalFit shape_estimate(const WholePoints& points, const double* values, int degree,
                        double range, FitWorkspace& workspace) {
  const WindowShape* shape = shape_weights(points, workspace);
  if (!shape) return failed_fit();
  LocalFit fit = {true, shape_value(points, *shape, values, degree, range, workspace)};
  return fit;
}

}  // namespace

const double* clean_window_weights(const Window& win, int target, int degree, double range,
                                   FitWorkspace& workspace) {
  const int count = window_size(win);
  for (KeptWeights& kept : workspace.kept) {
    if (kept.first == win.first && kept.count == count && kept.target == target &&
        kept.bandwidth == win.bandwidth && kept.degree == degree && kept.range == range) {
      return kept.valid ? kept.weights.data() : nullptr;
    }
  }
  KeptWeights& kept = workspace.kept[workspace.oldest_kept];
  workspace.oldest_kept = (workspace.oldest_kept + 1) % 4;
  const WholePoints points = {win.first, target, count, win.bandwidth, nullptr};
  const double* w = count > 0 ? shape_fit_weights(points, degree, range, workspace) : nullptr;
  kept.first = win.first;
  kept.count = count;
  kept.target = target;
  kept.bandwidth = win.bandwidth;
  kept.degree = degree;
  kept.range = range;
  kept.valid = w != nullptr;
  if (w) kept.weights.assign(w, w + count);
  return kept.valid ? kept.weights.data() : nullptr;
}

bool clean_fit_weights(const Window& win, int target, int degree, double range,
                       int excluded_index, FitWorkspace& workspace, double* out) {
  const int count = window_size(win);
  if (count <= 0) return false;
  if (excluded_index < 0 || excluded_index >= count) {
    const double* w = clean_window_weights(win, target, degree, range, workspace);
    if (!w) return false;
    std::copy(w, w + count, out);
    return true;
  }
  // With a point left out, the steps of estimate() without values: the final
  // weights are those its sums multiply the values by.
  WholePoints points = {win.first, target, count, win.bandwidth, nullptr};
  points.table = tricube_table(win.bandwidth, farthest_distance(points), count, workspace);
  const LeftOut usable = {excluded_index};
  bool negative = false;
  double moment = 0.0;
  std::vector<double>& kw = workspace.kernel_weights;
  kw.resize(count);
  double* w = kw.data();
  const double total = weigh<false>(points, nullptr, count, usable, w, &negative, &moment);
  if (!(total > 0)) return false;
  for (int i = 0; i < count; ++i) {
    w[i] /= total;
    out[i] = w[i];
  }
  if (degree == 1 && !correction_ruled_out(points.width(), range)) {
    const double mean = mean_position(points, usable, w, count);
    correct_linear(points, usable, count, static_cast<double>(target), range, mean, w, out);
  }
  return true;
}

namespace {

// Whether the weights and values of [from, to) leave a weighted fit to the
// sums of moment_fit(): weights finite and not negative, values finite.
bool plain_span(const double* values, const double* weights, long long from, long long to) {
  bool plain = true;
  for (long long i = from; i < to; ++i) {
    plain = plain && weights[i] >= 0 && weights[i] < INFINITY && std::isfinite(values[i]);
  }
  return plain;
}

}  // namespace

void run_estimates(const double* values, const double* weights, int length, int span,
                   int degree, int first_target, int stride, int fits,
                   FitWorkspace& workspace, double* out, long long out_stride) {
  const Window win = centred_window(first_target, span, length);
  const int before = first_target - win.first;
  const double range = sequence_range(length);
  // Weighted windows weigh their points afresh, from one table for the run.
  const double* table =
      weights ? tricube_table(win.bandwidth, std::max(before, span - 1 - before), span,
                              workspace)
              : nullptr;
  // Without robustness weights every window of the run has one shape, whose
  // normalised weights are looked up once.
  const WindowShape* shape =
      weights ? nullptr
              : shape_weights({first_target - before, first_target, span, win.bandwidth,
                               nullptr}, workspace);
  // With weights, each fit is formed from its weighted moments in one pass,
  // the kernel and its moments about the target taken once for the run.
  const long long reach_from = static_cast<long long>(first_target) - before - 1;
  const long long reach_to = reach_from + static_cast<long long>(fits - 1) * stride + span;
  const bool moments =
      weights && table && fits > 0 && plain_span(values, weights, reach_from, reach_to);
  const bool linear = degree == 1;
  std::vector<double>& kernel = workspace.moment_kernel;
  if (moments) {
    kernel.resize(3 * static_cast<size_t>(span));
    for (int i = 0; i < span; ++i) {
      const double d = static_cast<double>(i - before);
      kernel[i] = table[i > before ? i - before : before - i];
      kernel[span + i] = kernel[i] * d;
      kernel[2 * span + i] = kernel[i] * d * d;
    }
  }
  long long target = first_target;
  for (int k = 0; k < fits; ++k, target += stride) {
    const int t = static_cast<int>(target);
    const WholePoints points = {t - before, t, span, win.bandwidth, table};
    const double* v = values + (points.first - 1);
    double* at = out + k * out_stride;
    if (moments) {
      const double* w = weights + (points.first - 1);
      MomentSums m;
      if (linear) {
        for (int i = 0; i < span; ++i) {
          const double kw = kernel[i] * w[i], dw = kernel[span + i] * w[i];
          m.s0 += kw;
          m.y0 += kw * v[i];
          m.s1 += dw;
          m.y1 += dw * v[i];
          m.s2 += kernel[2 * span + i] * w[i];
        }
      } else {
        for (int i = 0; i < span; ++i) {
          const double kw = kernel[i] * w[i];
          m.s0 += kw;
          m.y0 += kw * v[i];
        }
      }
      double ys;
      const MomentFit fit = moment_fit(m, degree, range, &ys);
      if (fit == MomentFit::ok) {
        *at = ys;
        continue;
      }
      if (fit == MomentFit::failed) {
        *at = values[t - 1];
        continue;
      }
    }
    if (weights) {
      const LocalFit fit = estimate(points, v, weights + (points.first - 1), span, t, degree,
                                    range, workspace, EveryPoint());
      *at = fit.ok ? fit.ys : values[t - 1];
    } else {
      *at = shape ? shape_value(points, *shape, v, degree, range, workspace) : values[t - 1];
    }
  }
}

// A weighted window, or one with missing values, from its weighted moments:
// false (leaving *fit alone) where a weight is negative or not finite, a value
// infinite, or the degree-1 test too close to call.
static bool moment_estimate(const WholePoints& points, const double* values, const double* weights,
                     int degree, double range, int excluded_index, LocalFit* fit) {
  MomentSums m;
  // Offsets from the window's middle: a target far beyond the window would
  // leave the spread to cancellation.
  const int middle = points.count / 2;
  m.target = -static_cast<double>(middle) - points.offset(0);
  for (int i = 0; i < points.count; ++i) {
    const double v = values[i];
    if (i == excluded_index || std::isnan(v)) continue;
    const double r = weights ? weights[i] : 1.0;
    if (!(r >= 0 && r < INFINITY) || std::isinf(v)) return false;
    const double kw = points.kernel(i) * r;
    if (kw == 0.0) continue;
    m.add(kw, static_cast<double>(i - middle), v);
  }
  double ys;
  const MomentFit result = moment_fit(m, degree, range, &ys);
  if (result == MomentFit::unsure) return false;
  *fit = result == MomentFit::ok ? LocalFit{true, ys} : failed_fit();
  return true;
}

LocalFit window_estimate(const double* values, const double* weights, const Window& win,
                         int target, int degree, double range, FitWorkspace& workspace,
                         int excluded_index, bool clean) {
  const int count = window_size(win);
  WholePoints points = {win.first, target, count, win.bandwidth, nullptr};
  const bool excludes = excluded_index >= 0 && excluded_index < count;
  const bool every_usable = !excludes && (clean || !any_missing(values, count));
  if (count > 0 && !weights && every_usable) {
    return shape_estimate(points, values, degree, range, workspace);
  }
  if (count > 0) {
    // A line carried far beyond its points magnifies any difference of
    // rounding: there the fit is summed as the method sums it. (The moments
    // weigh each point afresh: windows here change bandwidth from fit to fit,
    // and a table would be refilled for each.)
    LocalFit fit;
    if (farthest_distance(points) <= count &&
        moment_estimate(points, values, weights, degree, range,
                        excludes ? excluded_index : -1, &fit)) {
      return fit;
    }
    points.table = tricube_table(win.bandwidth, farthest_distance(points), count, workspace);
  }
  if (every_usable) {
    return estimate(points, values, weights, count, static_cast<double>(target), degree,
                    range, workspace, EveryPoint());
  }
  return estimate(points, values, weights, count, static_cast<double>(target), degree,
                  range, workspace, UsablePoints{values, excluded_index});
}
