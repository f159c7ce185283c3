// What every fit shares: its result, the result of no fit, and the tests of
// its inputs (fit_helpers.cpp).
#ifndef MORVEK_FIT_HELPERS_H
#define MORVEK_FIT_HELPERS_H

// One local fit: ys is NA when ok is false.
struct LocalFit {
  bool ok;
  double ys;
};

LocalFit failed_fit();

// Whether any value is NaN; whether every weight is exactly 1 (then a fit may
// drop them, since multiplying by 1 is exact).
bool any_missing(const double* values, int count);
bool all_unit(const double* weights, int count);

#endif
