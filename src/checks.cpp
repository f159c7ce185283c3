#include <cfloat>
#include <cmath>
#include "checks.h"
#include "kernels.h"

int series_length(const Rcpp::NumericVector& y) {
  const R_xlen_t n = y.size();
  if (n > 2147483647) Rcpp::stop("y is too long: at most 2147483647 values are supported");
  return static_cast<int>(n);
}

void check_rw_covers(bool use_rw, const Rcpp::NumericVector& rw, R_xlen_t n) {
  if (use_rw && rw.size() < n) Rcpp::stop("rw must have the same length as y");
}

void check_span(int span) {
  if (span < 0) Rcpp::stop("span must be non-negative");
}

void check_period(double period) {
  if (!(period > 0)) Rcpp::stop("period must be positive");
}

// 2^29 leaves room for the walks, the point count and index sums in an int.
static const double offset_limit = 536870912.0;

// The offsets reach as far as the farthest end of the series lies from an
// anchor, in periods, and further by the snapping: every position within
// kSnapTolerance of 1 or of n belongs to the subseries. At a tiny period that
// is what counts: a one-point series at a period of 1e-20 holds 2e12 offsets.
void check_offsets(int n, double period, double lowest_start, double highest_start) {
  const double lo = lowest_start, hi = highest_start, top = static_cast<double>(n);
  const double distance = std::fmax(std::fmax(std::fabs(1.0 - lo), std::fabs(top - lo)),
                                    std::fmax(std::fabs(1.0 - hi), std::fabs(top - hi)));
  if (!((distance + kSnapTolerance) / period < offset_limit)) {
    Rcpp::stop("period is too small: at %g, the cycle offsets from the anchors to the "
               "ends of the series would exceed the integer range", period);
  }
}

double finite_period(double period) {
  return std::isinf(period) ? DBL_MAX : period;
}
