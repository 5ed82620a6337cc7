/*
 * Computes batches of two-lane dot products, coefficient times sample, one per filter window.
 * firSums picks the form and hands the batch to sumsSse2 or sumsAvx2, which pair up windows for
 * the dot functions. Those run whole groups of four taps for both windows in step, then finish or
 * finish2 completes each window alone and folds its four partial sums. Floating-point addition is
 * not associative, so both forms must keep the same grouping of additions.
 */
#include "engine/firKernels.h"

#include <immintrin.h>

namespace {

inline __m128d ld(const double2* p) { return _mm_load_pd(&p->left); }

// ---- SSE2: one register per accumulator (left, right)

struct Acc {
  __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(),
          a3 = _mm_setzero_pd();
};

inline __m128d tap(const tFirWindow& w, unsigned long long st, long long k) {
  return _mm_mul_pd(ld(w.c + st * k), ld(w.s + k));
}

inline void group(Acc& a, const tFirWindow& w, unsigned long long st, long long k) {
  a.a0 = _mm_add_pd(a.a0, tap(w, st, k));
  a.a1 = _mm_add_pd(a.a1, tap(w, st, k + 1));
  a.a2 = _mm_add_pd(a.a2, tap(w, st, k + 2));
  a.a3 = _mm_add_pd(a.a3, tap(w, st, k + 3));
}

// Continues a window from tap k (a multiple of 4) to its end; its sum.
inline __m128d finish(Acc& a, const tFirWindow& w, unsigned long long st, long long k) {
  // Starting at a multiple of 4 keeps tap k in sum k mod 4, whichever function began the window.
  // With n = 10, the groups at 0 and 4 feed all four sums, then taps 8 and 9 both go into a0.
  for (; k + 4 <= w.n; k += 4) group(a, w, st, k);
  for (; k < w.n; ++k) a.a0 = _mm_add_pd(a.a0, tap(w, st, k));
  return _mm_add_pd(_mm_add_pd(a.a0, a.a1), _mm_add_pd(a.a2, a.a3));
}

inline void dot1(const tFirWindow& w, unsigned long long st, double2* x) {
  Acc a;
  _mm_store_pd(&x->left, finish(a, w, st, 0));
}

// Two windows at once, for twice the independent additions in flight.
inline void dot2(const tFirWindow& w0, const tFirWindow& w1, unsigned long long st, double2* x0,
                 double2* x1) {
  Acc a, b;
  // Only groups that fit both windows run in step. With lengths 10 and 15 the loop stops at k = 8;
  // the first window then adds taps 8 and 9, the second a group at 8 and taps 12 to 14.
  const long long both = w0.n < w1.n ? w0.n : w1.n;
  long long k = 0;
  for (; k + 4 <= both; k += 4) {
    group(a, w0, st, k);
    group(b, w1, st, k);
  }
  _mm_store_pd(&x0->left, finish(a, w0, st, k));
  _mm_store_pd(&x1->left, finish(b, w1, st, k));
}

// Two windows on the same coefficients: one coefficient load serves both.
inline void dotShared(const tFirWindow& w0, const tFirWindow& w1, unsigned long long st,
                      double2* x0, double2* x1) {
  // Requires sameTaps: w0.n also bounds the reads from w1.s, and w0.c stands for both coefficient
  // arrays.
  Acc a, b;
  const double2* c = w0.c;
  const double2* s0 = w0.s;
  const double2* s1 = w1.s;
  long long k = 0;
  for (; k + 4 <= w0.n; k += 4) {
    const __m128d c0 = ld(c + st * k), c1 = ld(c + st * (k + 1)), c2 = ld(c + st * (k + 2)),
                  c3 = ld(c + st * (k + 3));
    a.a0 = _mm_add_pd(a.a0, _mm_mul_pd(c0, ld(s0 + k)));
    b.a0 = _mm_add_pd(b.a0, _mm_mul_pd(c0, ld(s1 + k)));
    a.a1 = _mm_add_pd(a.a1, _mm_mul_pd(c1, ld(s0 + k + 1)));
    b.a1 = _mm_add_pd(b.a1, _mm_mul_pd(c1, ld(s1 + k + 1)));
    a.a2 = _mm_add_pd(a.a2, _mm_mul_pd(c2, ld(s0 + k + 2)));
    b.a2 = _mm_add_pd(b.a2, _mm_mul_pd(c2, ld(s1 + k + 2)));
    a.a3 = _mm_add_pd(a.a3, _mm_mul_pd(c3, ld(s0 + k + 3)));
    b.a3 = _mm_add_pd(b.a3, _mm_mul_pd(c3, ld(s1 + k + 3)));
  }
  _mm_store_pd(&x0->left, finish(a, w0, st, k));
  _mm_store_pd(&x1->left, finish(b, w1, st, k));
}

// Compares the coefficient address, not the values; equal coefficients stored elsewhere just take
// the unshared path, with the same result.
bool sameTaps(const tFirWindow& a, const tFirWindow& b) { return a.c == b.c && a.n == b.n; }

void sumsSse2(const tFirWindow* ws, unsigned count, unsigned period, unsigned long long st,
              double2* xs) {
  if (period > 0) {
    // With period 3 and count 12 the pairs are 0-3, 1-4, 2-5, then 6-9, 7-10, 8-11. Windows past
    // the last whole run of 2 * period would get no sum, hence the rule on count.
    for (unsigned b = 0; b + 2 * period <= count; b += 2 * period)
      for (unsigned j = b; j < b + period; ++j) {
        const unsigned q = j + period;
        if (sameTaps(ws[j], ws[q]))
          dotShared(ws[j], ws[q], st, &xs[j], &xs[q]);
        else
          dot2(ws[j], ws[q], st, &xs[j], &xs[q]);
      }
    return;
  }
  unsigned j = 0;
  for (; j + 2 <= count; j += 2) dot2(ws[j], ws[j + 1], st, &xs[j], &xs[j + 1]);
  if (j < count) dot1(ws[j], st, &xs[j]);
}

// ---- AVX2: taps k and k + 1 of a window side by side in one register, so
// (s0 | s1) and (s2 | s3) are two registers; each lane keeps its own sum.

#define FIR_AVX2 __attribute__((target("avx2")))

struct Acc2 {
  __m256d a01, a23;
};

// Coefficients k and k + 1: adjacent when the stride is 1.
template <bool kAdjacent>
FIR_AVX2 inline __m256d coef2(const double2* c, unsigned long long st, long long k) {
  // The load is unaligned because pairs are aligned to 16 bytes, not 32. st is ignored here.
  if (kAdjacent) return _mm256_loadu_pd(&c[k].left);
  // The arguments run high half first, so coefficient k lands in the low half, opposite sample k
  // from pair2.
  return _mm256_set_m128d(_mm_load_pd(&c[st * (k + 1)].left), _mm_load_pd(&c[st * k].left));
}

FIR_AVX2 inline __m256d pair2(const double2* s, long long k) { return _mm256_loadu_pd(&s[k].left); }

template <bool kAdjacent>
FIR_AVX2 inline void group2(Acc2& a, const tFirWindow& w, unsigned long long st, long long k) {
  // Multiply and add remain two roundings, as in the SSE2 form; a fused multiply-add could change
  // the low bits.
  a.a01 = _mm256_add_pd(a.a01, _mm256_mul_pd(coef2<kAdjacent>(w.c, st, k), pair2(w.s, k)));
  a.a23 = _mm256_add_pd(a.a23, _mm256_mul_pd(coef2<kAdjacent>(w.c, st, k + 2), pair2(w.s, k + 2)));
}

template <bool kAdjacent>
FIR_AVX2 inline __m128d finish2(Acc2& a, const tFirWindow& w, unsigned long long st, long long k) {
  for (; k + 4 <= w.n; k += 4) group2<kAdjacent>(a, w, st, k);
  // The low halves hold sums 0 and 2, the high halves 1 and 3. Leftover taps go into sum 0 alone,
  // as in finish.
  __m128d a0 = _mm256_castpd256_pd128(a.a01);
  const __m128d a1 = _mm256_extractf128_pd(a.a01, 1), a2 = _mm256_castpd256_pd128(a.a23),
                a3 = _mm256_extractf128_pd(a.a23, 1);
  for (; k < w.n; ++k) a0 = _mm_add_pd(a0, _mm_mul_pd(ld(w.c + st * k), ld(w.s + k)));
  return _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
}

template <bool kAdjacent>
FIR_AVX2 void dot1Avx2(const tFirWindow& w, unsigned long long st, double2* x) {
  Acc2 a{_mm256_setzero_pd(), _mm256_setzero_pd()};
  _mm_store_pd(&x->left, finish2<kAdjacent>(a, w, st, 0));
}

template <bool kAdjacent>
FIR_AVX2 inline void dot2Avx2(const tFirWindow& w0, const tFirWindow& w1, unsigned long long st,
                              double2* x0, double2* x1) {
  Acc2 a{_mm256_setzero_pd(), _mm256_setzero_pd()}, b = a;
  const long long both = w0.n < w1.n ? w0.n : w1.n;
  long long k = 0;
  for (; k + 4 <= both; k += 4) {
    group2<kAdjacent>(a, w0, st, k);
    group2<kAdjacent>(b, w1, st, k);
  }
  _mm_store_pd(&x0->left, finish2<kAdjacent>(a, w0, st, k));
  _mm_store_pd(&x1->left, finish2<kAdjacent>(b, w1, st, k));
}

template <bool kAdjacent>
FIR_AVX2 inline void dotSharedAvx2(const tFirWindow& w0, const tFirWindow& w1,
                                   unsigned long long st, double2* x0, double2* x1) {
  Acc2 a{_mm256_setzero_pd(), _mm256_setzero_pd()}, b = a;
  long long k = 0;
  for (; k + 4 <= w0.n; k += 4) {
    const __m256d c01 = coef2<kAdjacent>(w0.c, st, k), c23 = coef2<kAdjacent>(w0.c, st, k + 2);
    a.a01 = _mm256_add_pd(a.a01, _mm256_mul_pd(c01, pair2(w0.s, k)));
    b.a01 = _mm256_add_pd(b.a01, _mm256_mul_pd(c01, pair2(w1.s, k)));
    a.a23 = _mm256_add_pd(a.a23, _mm256_mul_pd(c23, pair2(w0.s, k + 2)));
    b.a23 = _mm256_add_pd(b.a23, _mm256_mul_pd(c23, pair2(w1.s, k + 2)));
  }
  _mm_store_pd(&x0->left, finish2<kAdjacent>(a, w0, st, k));
  _mm_store_pd(&x1->left, finish2<kAdjacent>(b, w1, st, k));
}

template <bool kAdjacent>
FIR_AVX2 void sumsAvx2(const tFirWindow* ws, unsigned count, unsigned period, unsigned long long st,
                       double2* xs) {
  if (period > 0) {
    // Same pairing as sumsSse2. Each window keeps its own accumulators, so pairing affects speed
    // but not the sums.
    for (unsigned b = 0; b + 2 * period <= count; b += 2 * period)
      for (unsigned j = b; j < b + period; ++j) {
        const unsigned q = j + period;
        if (sameTaps(ws[j], ws[q]))
          dotSharedAvx2<kAdjacent>(ws[j], ws[q], st, &xs[j], &xs[q]);
        else
          dot2Avx2<kAdjacent>(ws[j], ws[q], st, &xs[j], &xs[q]);
      }
    return;
  }
  unsigned j = 0;
  for (; j + 2 <= count; j += 2) dot2Avx2<kAdjacent>(ws[j], ws[j + 1], st, &xs[j], &xs[j + 1]);
  if (j < count) dot1Avx2<kAdjacent>(ws[j], st, &xs[j]);
}

tSimdKernelChoice& choice() {
  static tSimdKernelChoice c;
  return c;
}

}  // namespace

tFirKernel firKernel() { return choice().get(); }

bool firSetKernel(tFirKernel k) { return choice().set(k); }

void firSums(const tFirWindow* ws, unsigned count, unsigned period, unsigned long long stride,
             double2* xs) {
  // The kernel is read once per call, so a batch runs wholly in one form.
  if (firKernel() == tFirKernel::avx2) {
    // Settling the stride here makes the adjacency test a compile-time constant inside the tap
    // loops.
    if (stride == 1)
      sumsAvx2<true>(ws, count, period, 1, xs);
    else
      sumsAvx2<false>(ws, count, period, stride, xs);
    return;
  }
  sumsSse2(ws, count, period, stride, xs);
}
