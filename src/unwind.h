// R's errors inside C++. R raises an error (it cannot allocate, say) or an
// interrupt by a longjmp, which skips the destructors of every C++ frame between
// it and R: scratch vectors are never freed and Rcpp objects stay preserved for
// good. Under R's unwind protection the jump stops at the protected call and goes
// on as a C++ exception, which destroys the objects of every frame from there out
// to the call wrapper, whose END_RCPP then resumes R's own error or interrupt.
// The frames inside the protected call are still skipped, so nothing in them may
// hold C++ scratch or an Rcpp object while R allocates.
#ifndef MORVEK_UNWIND_H
#define MORVEK_UNWIND_H

#include <algorithm>
#include <exception>
#include <Rcpp.h>

// Runs body under R's unwind protection. C++ exceptions must not cross R's
// frames, so those of body are carried across and rethrown here unchanged.
template <typename Body>
void unwind_protected(Body body) {
  std::exception_ptr thrown;
  Rcpp::unwindProtect([&]() -> SEXP {
    try {
      body();
    } catch (...) {
      thrown = std::current_exception();
    }
    return R_NilValue;
  });
  if (thrown) std::rethrow_exception(thrown);
}

// A new R vector of n zeros, for a result that must be allocated while C++
// scratch or other Rcpp objects exist: when R cannot allocate it, they are
// released before R's error goes on.
template <int RTYPE>
Rcpp::Vector<RTYPE> unwind_protected_vector(R_xlen_t n) {
  SEXP allocated = R_NilValue;
  unwind_protected([&] { allocated = Rf_allocVector(RTYPE, n); });
  // Unprotected until here; the vector protects it before it allocates.
  Rcpp::Vector<RTYPE> vector(allocated);
  std::fill(vector.begin(), vector.end(), 0);
  return vector;
}

#endif
