// Letting the user interrupt a long call. Loops count their work (points weighed
// or sampled) and let R look for a pending interrupt once per 2^20 points, every
// few milliseconds: checkUserInterrupt() then throws, the exception frees the
// call's scratch on its way out, and the routine's wrapper hands R its interrupt.
// Short calls never reach a check.
#ifndef MORVEK_INTERRUPTS_H
#define MORVEK_INTERRUPTS_H

#include <Rcpp.h>

class InterruptCheck {
 public:
  void add(long long work) {
    done_ += work;
    if (done_ >= kEvery) {
      done_ = 0;
      Rcpp::checkUserInterrupt();
    }
  }

 private:
  static constexpr long long kEvery = 1LL << 20;
  long long done_ = 0;
};

#endif
