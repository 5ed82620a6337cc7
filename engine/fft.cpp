/*
 * Runs radix-2 FFTs on stereo pairs, left and right being two separate transforms computed
 * together in one SSE2 register. The twiddle and bit-reversal tables must be filled before a
 * transform, and the window before an analysis. Butterflies work in place and leave results in
 * bit-reversed order; the transforms then reorder them into the output. The analysis path chains
 * window, forward transform and decibel conversion.
 */
#include "engine/fft.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
struct AlignedPairs {
  double2* p = nullptr;
  explicit AlignedPairs(size_t n) {
    // The 16-byte alignment is required by the aligned SSE2 loads and stores; p stays null on
    // failure, so callers test it.
    p = static_cast<double2*>(std::aligned_alloc(16, ((n * sizeof(double2) + 15) / 16) * 16));
  }
  ~AlignedPairs() { std::free(p); }
  AlignedPairs(const AlignedPairs&) = delete;
  AlignedPairs& operator=(const AlignedPairs&) = delete;
};

// Clearing the lowest set bit leaves zero only for a power of two; n > 0 excludes zero, which
// would also pass the mask test.
bool isPow2(int n) { return n > 0 && (n & (n - 1)) == 0; }
int log2Exact(int n) {
  int b = 0;
  while ((1 << b) < n) ++b;
  return b;
}
}  // namespace

classFFT::classFFT() {
  std::memset(window, 0, sizeof window);
  dsdLevel[0] = -2147483647;
  dsdLevel[1] = 2147483647;
}

int classFFT::calcFftCoef(int n, double2* c, double2* s, int* br) {
  if (!isPow2(n) || n > (1 << 30) || !c || !s || !br) return -1;
  // Only the pointers are kept, so the caller's arrays must stay valid and unchanged while
  // transforms use them.
  cosTable = c;
  sinTable = s;
  bitReverse = br;
  const int bits = log2Exact(n);  // bit length of n - 1
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * M_PI * double(k) / double(n);
    const double cv = std::cos(a), sv = std::sin(a);
    c[k].left = c[k].right = cv;
    s[k].left = s[k].right = sv;
    int r = 0;
    // Mirrors the index bits: with n = 8, k = 3 (011) gives 6 (110).
    for (int b = 0; b < bits; ++b)
      if (k & (1 << b)) r |= 1 << (bits - 1 - b);
    br[k] = r;
  }
  tableSize = n;
  return 0;
}

int classFFT::prepare_WindowFunction(int n) {
  if (n < 1 || n > kFftWindowCapacity) return -1;
  for (int i = 0; i < n; ++i) {
    // Periodic Hann window: dividing by n rather than n - 1 puts the peak of 1 exactly at n / 2,
    // and the last value is not zero.
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
    window[i].left = window[i].right = w;
  }
  return 0;
}

int classFFT::initAnalyzingFFT(int n, int fs, double2* c, double2* s, int* br) {
  (void)fs;
  // Checked first, so an oversized n leaves the earlier tables in place.
  if (n > kFftWindowCapacity) return -1;
  if (calcFftCoef(n, c, s, br) != 0) return -1;
  return prepare_WindowFunction(n);
}

bool classFFT::sizeOk(int n, int stages) const {
  return tableSize > 0 && n == tableSize && stages >= 0 && stages < 31 && (1 << stages) == n;
}

// Decimation in frequency, in place: stage s has 2^s groups of n / 2^(s+1)
// butterflies; the butterfly at offset k uses twiddle index k * 2^s.
void classFFT::butterflies(int n, int stages, double* re, double* im, bool inverse) const {
  const double* ct = reinterpret_cast<const double*>(cosTable);
  const double* st = reinterpret_cast<const double*>(sinTable);
  for (int s = 0; s < stages; ++s) {
    const int half = n >> (s + 1);
    const int groups = 1 << s;
    for (int g = 0; g < groups; ++g) {
      const int base = g * 2 * half;
      for (int k = 0; k < half; ++k) {
        // Indices are doubled because a pair is two doubles. With n = 8 and s = 1, half is 2 and k
        // = 1 uses twiddle 2.
        const int a = 2 * (base + k), b = 2 * (base + k + half);
        const int t = 2 * (k << s);
        const __m128d ar = _mm_load_pd(re + a), ai = _mm_load_pd(im + a);
        const __m128d br = _mm_load_pd(re + b), bi = _mm_load_pd(im + b);
        const __m128d x = _mm_sub_pd(ar, br), y = _mm_sub_pd(ai, bi);
        const __m128d c = _mm_load_pd(ct + t), sn = _mm_load_pd(st + t);
        _mm_store_pd(re + a, _mm_add_pd(ar, br));
        _mm_store_pd(im + a, _mm_add_pd(ai, bi));
        // Forward multiplies the difference by cos - i sin, inverse by cos + i sin.
        if (!inverse) {
          _mm_store_pd(re + b, _mm_add_pd(_mm_mul_pd(x, c), _mm_mul_pd(y, sn)));
          _mm_store_pd(im + b, _mm_sub_pd(_mm_mul_pd(y, c), _mm_mul_pd(x, sn)));
        } else {
          _mm_store_pd(re + b, _mm_sub_pd(_mm_mul_pd(x, c), _mm_mul_pd(y, sn)));
          _mm_store_pd(im + b, _mm_add_pd(_mm_mul_pd(x, sn), _mm_mul_pd(y, c)));
        }
      }
    }
  }
}

int classFFT::doFft(int n, int stages, double2* re, double2* im, double2* src) {
  if (!sizeOk(n, stages) || !re || !im || !src) return -1;
  AlignedPairs work(size_t(n) + 1);
  if (!work.p) return -1;
  std::memset(work.p, 0, (size_t(n) + 1) * sizeof(double2));
  // The input is real, so the imaginary part starts as zeros. src serves as the real work array
  // and is destroyed.
  butterflies(n, stages, reinterpret_cast<double*>(src), reinterpret_cast<double*>(work.p), false);
  for (int k = 0; k < n; ++k) {
    re[k] = src[bitReverse[k]];
    im[k] = work.p[bitReverse[k]];
  }
  return 0;
}

int classFFT::doIfft(int n, int stages, double2* out, double2* re, double2* im) {
  if (!sizeOk(n, stages) || !out || !re || !im) return -1;
  // Overwrites re and im; only the real part of the result reaches out, scaled by 1/n because the
  // butterflies do not scale.
  butterflies(n, stages, reinterpret_cast<double*>(re), reinterpret_cast<double*>(im), true);
  const __m128d inv = _mm_set1_pd(1.0 / double(n));
  for (int k = 0; k < n; ++k)
    _mm_store_pd(&out[k].left, _mm_mul_pd(_mm_load_pd(&re[bitReverse[k]].left), inv));
  return 0;
}

int classFFT::applyWindowFunction(int n, double2* out, const double2* in) {
  if (n < 0 || n > kFftWindowCapacity) return -1;
  for (int i = 0; i < n; ++i)
    _mm_store_pd(&out[i].left, _mm_mul_pd(_mm_load_pd(&in[i].left), _mm_load_pd(&window[i].left)));
  return 0;
}

int classFFT::convF64fromS32(int n, double2* out, const int* left, const int* right) {
  if (n < 0 || n > kFftWindowCapacity) return -1;
  for (int i = 0; i < n; ++i) {
    out[i].left = double(left[i]) * window[i].left;
    out[i].right = double(right[i]) * window[i].right;
  }
  return 0;
}

int classFFT::calc_freqAmplitude(int n, double* dbLeft, double* dbRight, const double2* re,
                                 const double2* im) {
  // Ends as 4 / n (n = 8 gives 0.5): a factor 2 for the one-sided spectrum and 2 for the Hann mean
  // of one half. A bin-centred sine of amplitude 1 thus reads 0 dB, and an exactly zero bin gives
  // minus infinity.
  double g = 4.0;
  for (int m = n; m > 1; m >>= 1) g *= 0.5;
  // 20 log10(g |X|) as 10 log10(g^2 |X|^2): no square root per bin.
  const double g2 = g * g;
  for (int k = 0; k < n; ++k) {
    dbLeft[k] = 10.0 * std::log10(g2 * (re[k].left * re[k].left + im[k].left * im[k].left));
    dbRight[k] = 10.0 * std::log10(g2 * (re[k].right * re[k].right + im[k].right * im[k].right));
  }
  return 0;
}

int classFFT::analyzeFFT(int n, int stages, double* dbLeft, double* dbRight, const double2* in) {
  if (!sizeOk(n, stages) || n > kFftWindowCapacity) return -68;
  AlignedPairs w(size_t(n) + 1);
  if (!w.p) return -65;
  AlignedPairs re(size_t(n) + 1);
  if (!re.p) return -66;
  AlignedPairs im(size_t(n) + 1);
  if (!im.p) return -67;
  // Windowing into w keeps the caller's input intact, since doFft destroys its source.
  applyWindowFunction(n, w.p, in);
  if (doFft(n, stages, re.p, im.p, w.p) != 0) return -68;
  return calc_freqAmplitude(n, dbLeft, dbRight, re.p, im.p);
}

int classFFT::decimationDsd(int n, int unused, int* outLeft, int* outRight,
                            const unsigned char* dsdLeft, const unsigned char* dsdRight) {
  (void)unused;
  if (n < 0 || (n > 0 && (!outLeft || !outRight || !dsdLeft || !dsdRight))) return -1;
  for (int i = 0; i < n; ++i) {
    // The earliest sample sits in bit 7: i = 10 reads bit 5 of byte 1.
    const int bit = 7 - (i & 7);
    outLeft[i] = dsdLevel[(dsdLeft[i >> 3] >> bit) & 1];
    outRight[i] = dsdLevel[(dsdRight[i >> 3] >> bit) & 1];
  }
  return 0;
}

extern "C" {
__attribute__((visibility("default"))) classFFT aClassFFT;
}
