// The moving averages of the low-pass filter. Every average is a difference of
// partial sums: linear time whatever the window, at the price of a missing
// value spoiling every later window (the R side works around gaps).
#include <cmath>
#include <vector>
#include "checks.h"
#include "interrupts.h"
#include "kernels.h"
#include "smoothers.h"

namespace {

std::vector<double> partial_sums(const Rcpp::NumericVector& y, int n,
                                 InterruptCheck& interrupts) {
  std::vector<double> sums(static_cast<size_t>(n) + 1);
  // The running sum is the first operand of each addition: where both are NaN
  // the result keeps the payload of the sum (R's NA stays NA).
  double sum = 0.0;
  sums[0] = sum;
  for (int k = 1; k <= n; ++k) {
    sum = sum + y[k - 1];
    sums[k] = sum;
    interrupts.add(1);
  }
  return sums;
}

void check_window_fits(long long points, int n) {
  if (static_cast<long long>(n) - points + 1 <= 0) {
    Rcpp::stop("Moving average window too large");
  }
}

}  // namespace

Rcpp::NumericVector simple_moving_average_cpp(const Rcpp::NumericVector& y, int window) {
  const int n = series_length(y);
  if (window < 1) Rcpp::stop("window must be at least 1");
  check_window_fits(window, n);
  const int m = n - window + 1;
  Rcpp::NumericVector result(m);
  InterruptCheck interrupts;
  const std::vector<double> s = partial_sums(y, n, interrupts);
  const double divisor = static_cast<double>(window);
  for (int k = 1; k <= m; ++k) {
    result[k - 1] = (s[k + window - 1] - s[k - 1]) / divisor;
    interrupts.add(1);
  }
  return result;
}

// The window holds f points of weight 1 and, for a fractional length, one
// more point of weight r at the chosen end; the weights add up to p.
Rcpp::NumericVector fractional_moving_average_cpp(const Rcpp::NumericVector& y,
                                                  double p, bool frac_first) {
  if (!(p >= 1)) Rcpp::stop("p must be at least 1");
  p = snap_position(p);
  const int n = series_length(y);
  // Compared as doubles: an infinite or huge p has no int whole part.
  if (std::ceil(p) > static_cast<double>(n)) Rcpp::stop("Moving average window too large");

  const int f = static_cast<int>(std::floor(p));
  const double r = p - static_cast<double>(f);
  const int w = r > 0 ? f + 1 : f;
  InterruptCheck interrupts;
  const std::vector<double> s = partial_sums(y, n, interrupts);
  const int m = n - w + 1;
  Rcpp::NumericVector result(m);
  for (int k = 1; k <= m; ++k) {
    if (r == 0) {
      result[k - 1] = (s[k + f - 1] - s[k - 1]) / p;
    } else if (frac_first) {
      result[k - 1] = ((s[k + f] - s[k]) + r * y[k - 1]) / p;
    } else {
      result[k - 1] = ((s[k + f - 1] - s[k - 1]) + r * y[k + f - 1]) / p;
    }
    interrupts.add(1);
  }
  return result;
}
