// The seven operations that R calls: the point fits (point_fits.cpp), the
// full-series smoother (full_smoother.cpp), the cycle-subseries table
// (cycle_subseries.cpp), the fractional subseries smoother
// (subseries_smoother.cpp) and the moving averages (moving_averages.cpp).
#ifndef MORVEK_SMOOTHERS_H
#define MORVEK_SMOOTHERS_H

#include <Rcpp.h>

// Checks that x and y match in length and that rw is empty or as long as y, then returns a list of
// ok and ys from one local estimate at target that leaves no point out.
Rcpp::List loess_fit_cpp(const Rcpp::NumericVector& x, const Rcpp::NumericVector& y,
                         const Rcpp::NumericVector& rw, double target, double bandwidth,
                         int degree, double range);

Rcpp::DataFrame cycle_subseries_cpp(const Rcpp::NumericVector& y, double period,
                                    int start, bool use_rw,
                                    const Rcpp::NumericVector& rw);

// Clips the window left..right to 1..n; an empty window yields a failed fit, and the bandwidth
// comes from the window as requested.
Rcpp::List local_regression_cpp(const Rcpp::NumericVector& y, int span, int degree,
                                int target, int left, int right, bool use_rw,
                                const Rcpp::NumericVector& rw);

// Returns n - window + 1 averages; a window below 1 or longer than n stops with an R error.
Rcpp::NumericVector simple_moving_average_cpp(const Rcpp::NumericVector& y, int window);

Rcpp::NumericVector stl_full_smoother_cpp(const Rcpp::NumericVector& y, int span,
                                          int degree, int jump, bool use_rw,
                                          const Rcpp::NumericVector& rw);

Rcpp::NumericVector stl_subseries_smoother_frac_cpp(
    const Rcpp::NumericVector& y, double period, int span, int degree, int jump,
    bool use_rw, const Rcpp::NumericVector& rw, int n_ext, bool leave_one_out);

Rcpp::NumericVector fractional_moving_average_cpp(const Rcpp::NumericVector& y,
                                                  double p, bool frac_first);

#endif
