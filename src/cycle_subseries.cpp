#include "checks.h"
#include "kernels.h"
#include "smoothers.h"

Rcpp::DataFrame cycle_subseries_cpp(const Rcpp::NumericVector& y, double period,
                                    int start, bool use_rw,
                                    const Rcpp::NumericVector& rw) {
  const int n = series_length(y);
  check_period(period);
  check_rw_covers(use_rw, rw, n);
  const double geometry_period = finite_period(period);
  check_offsets(n, geometry_period, start, start);

  const Subseries s = make_subseries(y.begin(), use_rw ? rw.begin() : nullptr, n,
                                     geometry_period, start);
  Rcpp::IntegerVector index(s.count);
  Rcpp::NumericVector position(s.count), value(s.count), weight(s.count);
  for (int j = 1; j <= s.count; ++j) {
    // The position shown is the one sampled, so the columns always agree.
    const double p = subseries_position(s, j + s.first_k - 1);
    const SubseriesSample sample = sample_position(s, p);
    index[j - 1] = j;
    position[j - 1] = p;
    value[j - 1] = sample.value;
    weight[j - 1] = sample.weight;
  }
  Rcpp::DataFrame table = Rcpp::DataFrame::create(
      Rcpp::Named("index") = index, Rcpp::Named("position") = position,
      Rcpp::Named("y") = value, Rcpp::Named("rw") = weight);
  table.attr("target_index") = Rcpp::IntegerVector::create(1 - s.first_k);
  return table;
}
