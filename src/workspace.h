// The scratch of one operation call: kernel tables, window shapes and kept
// weights, reused from fit to fit.
#ifndef MORVEK_WORKSPACE_H
#define MORVEK_WORKSPACE_H

#include <vector>

// Kernel weights by whole distance 0, 1, ... for one bandwidth (0 beyond the
// cut-off), filled on demand; see tricube_table() in window_estimate.cpp.
struct TricubeTable {
  double bandwidth = -1.0;  // none yet
  std::vector<double> weights;
};

// The normalised kernel weights of one window shape: `before` points before the
// target, `count` points, a bandwidth; no robustness weights, every point usable.
// The weights live in storage of the workspace.
struct WindowShape {
  long long before = 0;
  int count = -1;  // none yet
  double bandwidth = 0.0;
  double moment = 0.0;  // second moment of the weights about the target
  double* weights = nullptr;
};

// The final weights of one clean window without robustness weights at one target
// (see clean_window_weights).
struct KeptWeights {
  int first = 0;
  int count = -1;  // none yet
  int target = 0;
  double bandwidth = 0.0;
  int degree = 0;
  double range = 0.0;
  bool valid = false;
  std::vector<double> weights;
};

// Windows of at most kSmallShape points keep their shapes in kSmallShapeSlots
// slots (see shape_weights() in window_estimate.cpp).
constexpr int kSmallShape = 64;
constexpr int kSmallShapeSlots = 32;

// Scratch of one operation call. Buffers are resized per window and never give
// back capacity, so a call allocates only when a window outgrows every earlier one.
struct FitWorkspace {
  std::vector<double> kernel_weights;  // the weights of the last fit
  TricubeTable table;
  WindowShape shapes[2];  // the two most recent shapes of more than kSmallShape points
  std::vector<double> shape_storage[2];
  int older_shape = 0;
  WindowShape small_shapes[kSmallShapeSlots];
  // kSmallShape weights a slot, held here rather than allocated: a fresh block
  // of memory for each call costs more than the shapes save.
  double small_shape_storage[kSmallShapeSlots * kSmallShape];
  KeptWeights kept[4];    // the four most recent final weights
  int oldest_kept = 0;
  std::vector<double> moment_kernel;  // a run's kernel and its moments
};

#endif
