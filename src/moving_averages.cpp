// The moving averages of the low-pass filter. Every average is a difference of
// partial sums: linear time whatever the window, at the price of a missing
// value spoiling every later window (the R side works around gaps). The two
// partial sums an average needs are carried along as running sums, each
// formed by the same additions in the same order as the table of partial
// sums would hold it, so no table of n values is needed.
#include <cmath>
#include "checks.h"
#include "interrupts.h"
#include "kernels.h"
#include "smoothers.h"

namespace {

// Loops run in blocks, and R may take an interrupt between them.
constexpr int kBlock = 1 << 16;

void check_window_fits(long long points, int n) {
  if (static_cast<long long>(n) - points + 1 <= 0) {
    Rcpp::stop("Moving average window too large");
  }
}

// out[k - 1] = average(k, S[k + ahead - 1] - S[k - 1 + behind]) for k = 1..m,
// where S[i] is the i-th partial sum of y, ahead >= 1 and behind >= 0.
template <typename Average>
void running_averages(const double* y, int m, int ahead, int behind, double* out,
                      Average average) {
  double high = 0.0, low = 0.0;
  for (int i = 0; i < ahead - 1; ++i) high += y[i];
  for (int i = 0; i < behind; ++i) low += y[i];
  InterruptCheck interrupts;
  for (int from = 1; from <= m; from += kBlock) {
    const int to = m - from < kBlock ? m : from + kBlock - 1;
    for (int k = from; k <= to; ++k) {
      high += y[k + ahead - 2];
      out[k - 1] = average(k, high - low);
      low += y[k - 1 + behind];
    }
    interrupts.add(2LL * (to - from + 1));
  }
}

}  // namespace

Rcpp::NumericVector simple_moving_average_cpp(const Rcpp::NumericVector& y, int window) {
  const int n = series_length(y);
  if (window < 1) Rcpp::stop("window must be at least 1");
  check_window_fits(window, n);
  const int m = n - window + 1;
  // Every element is written below.
  Rcpp::NumericVector result(Rcpp::no_init(m));
  const double divisor = static_cast<double>(window);
  running_averages(y.begin(), m, window, 0, result.begin(),
                   [&](int, double sum) { return sum / divisor; });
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
  const double* v = y.begin();
  double* out = result.begin();
  if (r == 0) {
    running_averages(v, m, f, 0, out, [&](int, double sum) { return sum / p; });
  } else if (frac_first) {
    running_averages(v, m, f + 1, 1, out,
                     [&](int k, double sum) { return (sum + r * v[k - 1]) / p; });
  } else {
    running_averages(v, m, f, 0, out,
                     [&](int k, double sum) { return (sum + r * v[k + f - 1]) / p; });
  }
  return result;
}
