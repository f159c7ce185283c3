// Letting the user interrupt a long call. Loops count their work (points weighed
// or sampled) and let R look for a pending interrupt once per 2^20 points, every
// few milliseconds. Short calls never reach a check.
//
// R's check also enforces setTimeLimit() and runs condition handlers, so what it
// raises may be an interrupt or any R error. It runs under unwind protection:
// whatever R raises leaves it as an exception that frees the call's scratch on
// its way out, and the routine's wrapper resumes it as R raised it, an error
// as that error and an interrupt as an interrupt. (Rcpp's checkUserInterrupt()
// runs the check at a top level instead, where R reports any error itself and
// Rcpp then raises an interrupt in its place.)
#ifndef MORVEK_INTERRUPTS_H
#define MORVEK_INTERRUPTS_H

#include <Rcpp.h>
#include "unwind.h"

inline void check_interrupt() {
  unwind_protected([] { R_CheckUserInterrupt(); });
}

class InterruptCheck {
 public:
  void add(long long work) {
    done_ += work;
    if (done_ >= kEvery) {
      done_ = 0;
      check_interrupt();
    }
  }

 private:
  static constexpr long long kEvery = 1LL << 20;
  long long done_ = 0;
};

#endif
