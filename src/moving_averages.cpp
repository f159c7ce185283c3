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

// Loops run in blocks, and R may take an interrupt between them.
constexpr int kBlock = 1 << 16;

std::vector<double> partial_sums(const double* y, int n, InterruptCheck& interrupts) {
  std::vector<double> sums(static_cast<size_t>(n) + 1);
  sums[0] = 0.0;
  for (int from = 1; from <= n; from += kBlock) {
    const int to = n - from < kBlock ? n : from + kBlock - 1;
    for (int k = from; k <= to; ++k) sums[k] = sums[k - 1] + y[k - 1];
    interrupts.add(to - from + 1);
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
  // Allocated before any scratch, and filled below without a first pass of zeros.
  Rcpp::NumericVector result(Rcpp::no_init(m));
  InterruptCheck interrupts;
  const std::vector<double> s = partial_sums(y.begin(), n, interrupts);
  const double divisor = static_cast<double>(window);
  double* out = result.begin();
  for (int from = 1; from <= m; from += kBlock) {
    const int to = m - from < kBlock ? m : from + kBlock - 1;
    for (int k = from; k <= to; ++k) out[k - 1] = (s[k + window - 1] - s[k - 1]) / divisor;
    interrupts.add(to - from + 1);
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
  const int m = n - w + 1;
  Rcpp::NumericVector result(Rcpp::no_init(m));
  InterruptCheck interrupts;
  const std::vector<double> s = partial_sums(y.begin(), n, interrupts);
  const double* v = y.begin();
  double* out = result.begin();
  for (int from = 1; from <= m; from += kBlock) {
    const int to = m - from < kBlock ? m : from + kBlock - 1;
    for (int k = from; k <= to; ++k) {
      if (r == 0) {
        out[k - 1] = (s[k + f - 1] - s[k - 1]) / p;
      } else if (frac_first) {
        out[k - 1] = ((s[k + f] - s[k]) + r * v[k - 1]) / p;
      } else {
        out[k - 1] = ((s[k + f - 1] - s[k - 1]) + r * v[k + f - 1]) / p;
      }
    }
    interrupts.add(to - from + 1);
  }
  return result;
}
