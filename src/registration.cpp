// The boundary with R: one wrapper per routine, in the form Rcpp generates for
// exported functions, and the routine table. Vectors are converted first, then
// scalars; Rcpp's conversions supply the refusals and END_RCPP turns every
// exception into an R error.
//
// Whatever may raise an R error runs under unwind protection (unwind.h): each
// vector conversion, and the call itself, during which Rcpp converts the
// scalars. R's error then leaves the protected call as an exception, the
// wrapper's vectors are released on the way out, and END_RCPP resumes it.
#include <Rcpp.h>
#include "smoothers.h"
#include "unwind.h"

using Rcpp::NumericVector;
using Rcpp::traits::input_parameter;

namespace {

// A vector argument as the double vector its NumericVector will hold, made by
// Rcpp's own conversion under protection: coercion allocates, and so does
// expanding an ALTREP vector, which the NumericVector would do on construction.
// The result is unprotected but is handed straight to a NumericVector, which
// protects it before it allocates anything. An ordinary double vector, the
// usual argument, is taken as it is: nothing allocates for it, and the
// protected call would cost about as much as a short routine's work.
SEXP double_vector(SEXP x) {
  if (TYPEOF(x) == REALSXP && !ALTREP(x)) return x;
  SEXP converted = R_NilValue;
  unwind_protected([&] {
    Rcpp::Shield<SEXP> vector(Rcpp::r_cast<REALSXP>(x));
    REAL(vector);
    converted = vector;
  });
  return converted;
}

}  // namespace

extern "C" SEXP _morvek_loess_fit_cpp(SEXP xSEXP, SEXP ySEXP, SEXP rwSEXP,
                                      SEXP targetSEXP, SEXP bandwidthSEXP,
                                      SEXP degreeSEXP, SEXP rangeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type x(double_vector(xSEXP));
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<const NumericVector&>::type rw(double_vector(rwSEXP));
  input_parameter<double>::type target(targetSEXP);
  input_parameter<double>::type bandwidth(bandwidthSEXP);
  input_parameter<int>::type degree(degreeSEXP);
  input_parameter<double>::type range(rangeSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(loess_fit_cpp(x, y, rw, target, bandwidth, degree, range));
  });
  return result;
  END_RCPP
}

extern "C" SEXP _morvek_cycle_subseries_cpp(SEXP ySEXP, SEXP periodSEXP,
                                            SEXP startSEXP, SEXP use_rwSEXP,
                                            SEXP rwSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<const NumericVector&>::type rw(double_vector(rwSEXP));
  input_parameter<double>::type period(periodSEXP);
  input_parameter<int>::type start(startSEXP);
  input_parameter<bool>::type use_rw(use_rwSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(cycle_subseries_cpp(y, period, start, use_rw, rw));
  });
  return result;
  END_RCPP
}

extern "C" SEXP _morvek_local_regression_cpp(SEXP ySEXP, SEXP spanSEXP,
                                             SEXP degreeSEXP, SEXP targetSEXP,
                                             SEXP leftSEXP, SEXP rightSEXP,
                                             SEXP use_rwSEXP, SEXP rwSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<const NumericVector&>::type rw(double_vector(rwSEXP));
  input_parameter<int>::type span(spanSEXP);
  input_parameter<int>::type degree(degreeSEXP);
  input_parameter<int>::type target(targetSEXP);
  input_parameter<int>::type left(leftSEXP);
  input_parameter<int>::type right(rightSEXP);
  input_parameter<bool>::type use_rw(use_rwSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(local_regression_cpp(y, span, degree, target, left, right,
                                             use_rw, rw));
  });
  return result;
  END_RCPP
}

extern "C" SEXP _morvek_simple_moving_average_cpp(SEXP ySEXP, SEXP windowSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<int>::type window(windowSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(simple_moving_average_cpp(y, window));
  });
  return result;
  END_RCPP
}

extern "C" SEXP _morvek_stl_full_smoother_cpp(SEXP ySEXP, SEXP spanSEXP,
                                              SEXP degreeSEXP, SEXP jumpSEXP,
                                              SEXP use_rwSEXP, SEXP rwSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<const NumericVector&>::type rw(double_vector(rwSEXP));
  input_parameter<int>::type span(spanSEXP);
  input_parameter<int>::type degree(degreeSEXP);
  input_parameter<int>::type jump(jumpSEXP);
  input_parameter<bool>::type use_rw(use_rwSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(stl_full_smoother_cpp(y, span, degree, jump, use_rw, rw));
  });
  return result;
  END_RCPP
}

extern "C" SEXP _morvek_stl_subseries_smoother_frac_cpp(
    SEXP ySEXP, SEXP periodSEXP, SEXP spanSEXP, SEXP degreeSEXP, SEXP jumpSEXP,
    SEXP use_rwSEXP, SEXP rwSEXP, SEXP n_extSEXP, SEXP leave_one_outSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<const NumericVector&>::type rw(double_vector(rwSEXP));
  input_parameter<double>::type period(periodSEXP);
  input_parameter<int>::type span(spanSEXP);
  input_parameter<int>::type degree(degreeSEXP);
  input_parameter<int>::type jump(jumpSEXP);
  input_parameter<bool>::type use_rw(use_rwSEXP);
  input_parameter<int>::type n_ext(n_extSEXP);
  input_parameter<bool>::type leave_one_out(leave_one_outSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(stl_subseries_smoother_frac_cpp(y, period, span, degree, jump,
                                                        use_rw, rw, n_ext,
                                                        leave_one_out));
  });
  return result;
  END_RCPP
}

extern "C" SEXP _morvek_fractional_moving_average_cpp(SEXP ySEXP, SEXP pSEXP,
                                                      SEXP frac_firstSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  input_parameter<const NumericVector&>::type y(double_vector(ySEXP));
  input_parameter<double>::type p(pSEXP);
  input_parameter<bool>::type frac_first(frac_firstSEXP);
  unwind_protected([&] {
    result = Rcpp::wrap(fractional_moving_average_cpp(y, p, frac_first));
  });
  return result;
  END_RCPP
}

// R's table holds every routine as DL_FUNC. The cast goes through void (*)(),
// the type compilers accept as a stand-in for any function pointer, so that
// -Wextra does not flag each entry.
template <typename Routine>
DL_FUNC routine(Routine* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

static const R_CallMethodDef call_entries[] = {
    {"_morvek_loess_fit_cpp", routine(&_morvek_loess_fit_cpp), 7},
    {"_morvek_cycle_subseries_cpp", routine(&_morvek_cycle_subseries_cpp), 5},
    {"_morvek_local_regression_cpp", routine(&_morvek_local_regression_cpp), 8},
    {"_morvek_simple_moving_average_cpp", routine(&_morvek_simple_moving_average_cpp), 2},
    {"_morvek_stl_full_smoother_cpp", routine(&_morvek_stl_full_smoother_cpp), 6},
    {"_morvek_stl_subseries_smoother_frac_cpp",
     routine(&_morvek_stl_subseries_smoother_frac_cpp), 9},
    {"_morvek_fractional_moving_average_cpp",
     routine(&_morvek_fractional_moving_average_cpp), 3},
    {NULL, NULL, 0}};

extern "C" void R_init_morvek(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
