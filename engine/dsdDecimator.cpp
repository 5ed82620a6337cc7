#include "engine/dsdDecimator.h"

namespace {

tSimdKernelChoice& choice() {
  static tSimdKernelChoice c;
  return c;
}

}  // namespace

tDsdKernel dsdKernel() { return choice().get(); }

bool dsdSetKernel(tDsdKernel k) { return choice().set(k); }

bool dsdByteFirApplies(unsigned up, unsigned down, unsigned taps) {
  return up == 1 && down > 0 && down % 8 == 0 && taps > 0;
}

unsigned long long dsdByteFirTableDoubles(unsigned taps) { return (taps + 7ULL) / 8 * 256; }

int dsdByteFirBuild(tDsdByteFir* fir, double* tables, const double2* coefs, unsigned taps,
                    unsigned up, unsigned down, double level) {
  if (!fir || !tables || !coefs || !dsdByteFirApplies(up, down, taps)) return -1;
  const unsigned groups = (taps + 7) / 8;
  for (unsigned g = 0; g < groups; ++g) {
    double c[8];
    for (unsigned m = 0; m < 8; ++m) {
      const unsigned k = 8 * g + m;
      c[m] = k < taps ? coefs[k].left * level : 0.0;
    }
    double* t = tables + 256ULL * g;
    for (unsigned v = 0; v < 256; ++v) {
      double s = 0.0;
      for (unsigned m = 0; m < 8; ++m) s += (v >> (7 - m)) & 1 ? c[m] : -c[m];
      t[v] = s;
    }
  }
  fir->tables = tables;
  fir->groups = groups;
  fir->downBytes = down / 8;
  return 0;
}

namespace {

// Groups whose tables one pass over the outputs uses (8 x 2 KB).
constexpr unsigned kPassGroups = 8;

inline void nextBytePair(uint64_t& wl, uint64_t& wr) {
  wl >>= 16;
  wr >>= 16;
  asm("" : "+Q"(wl), "+Q"(wr));
}

inline __m128d pick(const double* t, unsigned lb, unsigned rb) {
  return _mm_loadh_pd(_mm_load_sd(t + lb), t + rb);
}

}  // namespace

void dsdByteFirBlock(const tDsdByteFir& f, const unsigned char* l, const unsigned char* r,
                     unsigned frames, double2* sums) {
  const size_t step = f.downBytes;
  // Each sum starts at +0: the first pass (or the last groups, where there is
  // no whole pass) adds its values to +0 instead of to the array.
  unsigned g = 0;
  for (; g + kPassGroups <= f.groups; g += kPassGroups) {
    const double* t = f.tables + 256ULL * g;
    const unsigned char* pl = l + g;
    const unsigned char* pr = r + g;
    for (unsigned i = 0; i < frames; ++i, pl += step, pr += step) {
      uint64_t wl, wr;
      std::memcpy(&wl, pl, 8);
      std::memcpy(&wr, pr, 8);
      // Two bytes from the low 16 bits of each word, then the words move on
      // by 16. The empty asm keeps a word in a register whose second byte
      // can be read directly (a, b, c or d), so a byte is one move instead
      // of a copy, a shift and a move.
      __m128d a0 = pick(t, wl & 0xff, wr & 0xff);
      __m128d a1 = pick(t + 256, (wl >> 8) & 0xff, (wr >> 8) & 0xff);
      nextBytePair(wl, wr);
      __m128d a2 = pick(t + 512, wl & 0xff, wr & 0xff);
      __m128d a3 = pick(t + 768, (wl >> 8) & 0xff, (wr >> 8) & 0xff);
      nextBytePair(wl, wr);
      a0 = _mm_add_pd(a0, pick(t + 1024, wl & 0xff, wr & 0xff));
      a1 = _mm_add_pd(a1, pick(t + 1280, (wl >> 8) & 0xff, (wr >> 8) & 0xff));
      nextBytePair(wl, wr);
      a2 = _mm_add_pd(a2, pick(t + 1536, wl & 0xff, wr & 0xff));
      a3 = _mm_add_pd(a3, pick(t + 1792, (wl >> 8) & 0xff, (wr >> 8) & 0xff));
      const __m128d s = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
      const __m128d was = g == 0 ? _mm_setzero_pd() : _mm_load_pd(&sums[i].left);
      _mm_store_pd(&sums[i].left, _mm_add_pd(was, s));
    }
  }
  // The last groups (fewer than a pass) one byte at a time.
  if (g < f.groups) {
    const double* t0 = f.tables + 256ULL * g;
    const unsigned rest = f.groups - g;
    for (unsigned i = 0; i < frames; ++i) {
      const unsigned char* pl = l + step * i + g;
      const unsigned char* pr = r + step * i + g;
      __m128d a = _mm_setzero_pd();
      for (unsigned k = 0; k < rest; ++k) a = _mm_add_pd(a, pick(t0 + 256 * k, pl[k], pr[k]));
      const __m128d was = g == 0 ? _mm_setzero_pd() : _mm_load_pd(&sums[i].left);
      _mm_store_pd(&sums[i].left, _mm_add_pd(was, a));
    }
  }
}
