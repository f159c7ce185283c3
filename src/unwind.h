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

#endif
