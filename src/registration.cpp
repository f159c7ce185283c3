// The boundary with R: the routine table and one call wrapper, a template that
// each of the seven operations instantiates with its own signature. Vectors are
// converted first, in argument order, then scalars, in argument order; Rcpp's
// conversions supply the refusals and END_RCPP turns every exception into an R
// error.
//
// Whatever may raise an R error runs under unwind protection (unwind.h): each
// vector conversion, and the call itself, with the scalar conversions. R's
// error then leaves the protected call as an exception, the wrapper's vectors
// are released on the way out, and END_RCPP resumes it.
#include <cstddef>
#include <tuple>
#include <utility>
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

// One argument as the wrapper holds it: a vector is converted when the holder
// is made; a scalar is kept as R gave it and converted when it is read.
template <typename Param>
struct Held {
  explicit Held(SEXP x) : value(x) {}
  typename input_parameter<Param>::type value;
};

template <>
struct Held<const NumericVector&> {
  explicit Held(SEXP x) : value(double_vector(x)) {}
  input_parameter<const NumericVector&>::type value;
};

template <typename>
using Sexp = SEXP;

// The holders of all arguments. Members are made in declaration order, so the
// vectors are converted in argument order.
template <typename... Params>
struct Arguments {
  Arguments() {}
};

template <typename First, typename... Rest>
struct Arguments<First, Rest...> {
  explicit Arguments(SEXP first_arg, Sexp<Rest>... rest_args)
      : first(first_arg), rest(rest_args...) {}
  Held<First> first;
  Arguments<Rest...> rest;
};

template <std::size_t I>
struct Nth {
  template <typename Args>
  static auto& of(Args& args) { return Nth<I - 1>::of(args.rest); }
};

template <>
struct Nth<0> {
  template <typename Args>
  static auto& of(Args& args) { return args.first.value; }
};

// The scalars are converted here: the elements of a braced list are evaluated
// in order, so they are converted in argument order, as the vectors were.
template <typename Result, typename... Params, std::size_t... I>
Result invoke(Result (*operation)(Params...), Arguments<Params...>& args,
              std::index_sequence<I...>) {
  std::tuple<Params...> values{static_cast<Params>(Nth<I>::of(args))...};
  return operation(std::get<I>(values)...);
}

// The wrapper of one operation: one SEXP per parameter, the operation's R object
// back. Its number of arguments is that of the operation, so the table below
// cannot register a count that the wrapper does not read.
template <typename Signature, Signature* Operation>
struct Routine;

template <typename Result, typename... Params, Result (*Operation)(Params...)>
struct Routine<Result(Params...), Operation> {
  static constexpr int arity = static_cast<int>(sizeof...(Params));

  static SEXP call(Sexp<Params>... sexps) {
    BEGIN_RCPP
    Rcpp::RObject result;
    Arguments<Params...> args(sexps...);
    unwind_protected([&] {
      result = Rcpp::wrap(invoke(Operation, args, std::index_sequence_for<Params...>()));
    });
    return result;
    END_RCPP
  }
};

// R's table holds every routine as DL_FUNC. The cast goes through void (*)(),
// the type compilers accept as a stand-in for any function pointer, so that
// -Wextra does not flag each entry.
template <typename Wrapper>
DL_FUNC routine_pointer(Wrapper* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

// One entry of the table: "_morvek_" and the operation's name, its wrapper and
// its number of arguments.
#define MORVEK_ROUTINE(operation)                                                  \
  {                                                                                \
    "_morvek_" #operation,                                                         \
        routine_pointer(&Routine<decltype(operation), &operation>::call),          \
        Routine<decltype(operation), &operation>::arity                            \
  }

static const R_CallMethodDef call_entries[] = {
    MORVEK_ROUTINE(loess_fit_cpp),
    MORVEK_ROUTINE(cycle_subseries_cpp),
    MORVEK_ROUTINE(local_regression_cpp),
    MORVEK_ROUTINE(simple_moving_average_cpp),
    MORVEK_ROUTINE(stl_full_smoother_cpp),
    MORVEK_ROUTINE(stl_subseries_smoother_frac_cpp),
    MORVEK_ROUTINE(fractional_moving_average_cpp),
    {NULL, NULL, 0}};

extern "C" void R_init_morvek(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
