/*
 * Builds the not-ok result carrying R's NA, and scans values for NaN (R's NA included) and weights
 * for any not exactly 1.
 */
#include "fit_helpers.h"
#include <R.h>
#include <cmath>

LocalFit failed_fit() {
  LocalFit fit = {false, R_NaReal};
  return fit;
}

bool any_missing(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::isnan(values[i])) return true;
  }
  return false;
}

bool all_unit(const double* weights, int count) {
  for (int i = 0; i < count; ++i) {
    if (weights[i] != 1.0) return false;
  }
  return true;
}
