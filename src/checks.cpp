#include <cfloat>
#include <cmath>
#include "checks.h"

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

void check_offsets(int n, double period, double lowest_start, double highest_start) {
  const double lo = lowest_start, hi = highest_start, top = static_cast<double>(n);
  const double reach = std::fmax(std::fmax(std::fabs((1.0 - lo) / period),
                                           std::fabs((top - lo) / period)),
                                 std::fmax(std::fabs((1.0 - hi) / period),
                                           std::fabs((top - hi) / period)));
  if (!(reach < offset_limit)) {
    Rcpp::stop("period is too small for the distance between the anchor and the "
               "series: cycle offsets would exceed the integer range");
  }
}

double finite_period(double period) {
  return std::isinf(period) ? DBL_MAX : period;
}
