// The local estimate: one LOESS fit at one target, read in the order of the
// method. (1) The window's weights: the tricube kernel of each point's distance
// to the target, times its robustness weight, and their total. (2) The fit:
// normalised weights give the local constant estimate; for degree 1 they are
// corrected into the weights of the weighted least-squares line. (3) A window
// with no positive total has no fit, and the caller falls back as it defines.
// The steps are in estimate_steps.h; this file applies them to points at any
// positions, window_estimate.cpp to windows of whole positions.
#include "estimate_steps.h"

LocalFit local_estimate(const double* positions, const double* values,
                        const double* weights, int count, double target,
                        double bandwidth, int degree, double range,
                        FitWorkspace& workspace, int excluded_index) {
  const ArrayPoints points = {positions, target, bandwidth};
  return estimate(points, values, weights, count, target, degree, range, workspace,
                  UsablePoints{values, excluded_index});
}
