// The inner loop of every fit plan: the sums of weighted samples, each sample
// the two observations around it. Observation x carries the pair (w * y, w)
// at values[2x], values[2x + 1] (weighted plans) or y at values[x] (clean);
// weights hold, for each sample and set, (left, left, right, right) or
// (left, right). Where the processor has them, 256-bit fused multiply-adds
// take both observations of a sample at once; elsewhere, or on other
// compilers, the same sums in 128-bit or plain arithmetic.
#ifndef MORVEK_TAP_SUMS_H
#define MORVEK_TAP_SUMS_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define MORVEK_AVX2 1
#endif

// Weighted: adds to sums[2s], sums[2s + 1] (s < Sets) the sums of samples
// from..to-1 of w*y and of w.
template <int Sets>
inline void pair_sums_plain(const int* cell, const double* weight, int from, int to,
                            const double* at, double* sums) {
  const double* w = weight + static_cast<size_t>(from) * 4 * Sets;
#if defined(__SSE2__)
  __m128d acc[Sets];
  for (int s = 0; s < Sets; ++s) acc[s] = _mm_loadu_pd(sums + 2 * s);
  for (int i = from; i < to; ++i, w += 4 * Sets) {
    const double* pair = at + 2 * static_cast<long long>(cell[i]);
    const __m128d left = _mm_loadu_pd(pair), right = _mm_loadu_pd(pair + 2);
    for (int s = 0; s < Sets; ++s) {
      acc[s] = _mm_add_pd(acc[s], _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(w + 4 * s), left),
                                             _mm_mul_pd(_mm_loadu_pd(w + 4 * s + 2), right)));
    }
  }
  for (int s = 0; s < Sets; ++s) _mm_storeu_pd(sums + 2 * s, acc[s]);
#else
  for (int i = from; i < to; ++i, w += 4 * Sets) {
    const double* pair = at + 2 * static_cast<long long>(cell[i]);
    for (int s = 0; s < Sets; ++s) {
      sums[2 * s] += w[4 * s] * pair[0] + w[4 * s + 2] * pair[2];
      sums[2 * s + 1] += w[4 * s + 1] * pair[1] + w[4 * s + 3] * pair[3];
    }
  }
#endif
}

#if defined(MORVEK_AVX2)
template <int Sets>
__attribute__((target("avx2,fma"))) void pair_sums_wide(const int* cell, const double* weight,
                                                         int from, int to, const double* at,
                                                         double* sums) {
  const double* w = weight + static_cast<size_t>(from) * 4 * Sets;
  __m256d acc[Sets];
  for (int s = 0; s < Sets; ++s) acc[s] = _mm256_setzero_pd();
  for (int i = from; i < to; ++i, w += 4 * Sets) {
    const __m256d both = _mm256_loadu_pd(at + 2 * static_cast<long long>(cell[i]));
    for (int s = 0; s < Sets; ++s) acc[s] = _mm256_fmadd_pd(_mm256_loadu_pd(w + 4 * s), both, acc[s]);
  }
  for (int s = 0; s < Sets; ++s) {
    const __m128d folded =
        _mm_add_pd(_mm256_castpd256_pd128(acc[s]), _mm256_extractf128_pd(acc[s], 1));
    _mm_storeu_pd(sums + 2 * s, _mm_add_pd(_mm_loadu_pd(sums + 2 * s), folded));
  }
}

inline bool wide_sums() {
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return wide;
}
#endif

template <int Sets>
inline void pair_sums(const int* cell, const double* weight, int from, int to,
                      const double* at, double* sums) {
#if defined(MORVEK_AVX2)
  if (wide_sums()) {
    pair_sums_wide<Sets>(cell, weight, from, to, at, sums);
    return;
  }
#endif
  pair_sums_plain<Sets>(cell, weight, from, to, at, sums);
}

// Clean: the sum over samples from..to-1 of left * y[cell] + right * y[cell + 1].
inline double value_sums(const int* cell, const double* weight, int from, int to,
                         const double* y) {
#if defined(__SSE2__)
  __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
  int i = from;
  for (; i + 1 < to; i += 2) {
    a = _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(weight + 2 * i), _mm_loadu_pd(y + cell[i])));
    b = _mm_add_pd(b, _mm_mul_pd(_mm_loadu_pd(weight + 2 * i + 2),
                                 _mm_loadu_pd(y + cell[i + 1])));
  }
  if (i < to) a = _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(weight + 2 * i), _mm_loadu_pd(y + cell[i])));
  a = _mm_add_pd(a, b);
  double out[2];
  _mm_storeu_pd(out, a);
  return out[0] + out[1];
#else
  double sum = 0.0;
  for (int i = from; i < to; ++i) {
    sum += weight[2 * i] * y[cell[i]] + weight[2 * i + 1] * y[cell[i] + 1];
  }
  return sum;
#endif
}

#endif
