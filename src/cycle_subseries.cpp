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
  // Every R object of the table is made before any is held by an Rcpp vector,
  // and each is kept on R's protection stack: R's error when it cannot allocate
  // one skips C++ destructors but resets that stack, so none is left behind.
  Rcpp::Shield<SEXP> index_column(Rf_allocVector(INTSXP, s.count));
  Rcpp::Shield<SEXP> position_column(Rf_allocVector(REALSXP, s.count));
  Rcpp::Shield<SEXP> value_column(Rf_allocVector(REALSXP, s.count));
  Rcpp::Shield<SEXP> weight_column(Rf_allocVector(REALSXP, s.count));
  Rcpp::Shield<SEXP> target_index(Rf_ScalarInteger(1 - s.first_k));
  int* index = INTEGER(index_column);
  double* position = REAL(position_column);
  double* value = REAL(value_column);
  double* weight = REAL(weight_column);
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
      Rcpp::Named("index") = static_cast<SEXP>(index_column),
      Rcpp::Named("position") = static_cast<SEXP>(position_column),
      Rcpp::Named("y") = static_cast<SEXP>(value_column),
      Rcpp::Named("rw") = static_cast<SEXP>(weight_column));
  table.attr("target_index") = static_cast<SEXP>(target_index);
  return table;
}
