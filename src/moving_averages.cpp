#include <cmath>
#include <vector>
#include "smoothers.h"
#include "unwind.h"

// Every average is a difference of partial sums: linear time whatever the
// window, at the price of a missing value spoiling every later window.
static std::vector<double> partial_sums(const Rcpp::NumericVector& y) {
  const int n = y.size();
  std::vector<double> sums(static_cast<size_t>(n) + 1);
  sums[0] = 0.0;
  for (int k = 1; k <= n; ++k) sums[k] = sums[k - 1] + y[k - 1];
  return sums;
}

static void check_window_fits(long long points, int n) {
  if (static_cast<long long>(n) - points + 1 <= 0) {
    Rcpp::stop("Moving average window too large");
  }
}

Rcpp::NumericVector simple_moving_average_cpp(const Rcpp::NumericVector& y, int window) {
  const int n = y.size();
  if (window < 1) Rcpp::stop("window must be at least 1");
  check_window_fits(window, n);
  const int m = n - window + 1;
  Rcpp::NumericVector result(m);
  const std::vector<double> s = partial_sums(y);
  const double divisor = static_cast<double>(window);
  for (int k = 1; k <= m; ++k) result[k - 1] = (s[k + window - 1] - s[k - 1]) / divisor;
  return result;
}

Rcpp::NumericVector fractional_moving_average_cpp(const Rcpp::NumericVector& y,
                                                  double p, bool frac_first) {
  if (!(p >= 1)) Rcpp::stop("p must be at least 1");
  const double q = std::nearbyint(p);
  if (std::fabs(p - q) < 1e-8) p = q;
  const int n = y.size();
  // Compared as doubles: an infinite or huge p has no int whole part.
  if (std::ceil(p) > static_cast<double>(n)) Rcpp::stop("Moving average window too large");

  const int f = static_cast<int>(std::floor(p));
  const double r = p - static_cast<double>(f);
  const int w = r > 0 ? f + 1 : f;
  const std::vector<double> s = partial_sums(y);
  const int m = n - w + 1;
  // The partial sums exist already: R's failure to allocate must unwind them.
  Rcpp::NumericVector result = unwind_protected_vector<REALSXP>(m);
  for (int k = 1; k <= m; ++k) {
    if (r == 0) {
      result[k - 1] = (s[k + f - 1] - s[k - 1]) / p;
    } else if (frac_first) {
      result[k - 1] = ((s[k + f] - s[k]) + r * y[k - 1]) / p;
    } else {
      result[k - 1] = ((s[k + f - 1] - s[k - 1]) + r * y[k + f - 1]) / p;
    }
  }
  return result;
}
