#include "engine/dsdDecimator.h"

#include <atomic>

namespace {

tDsdKernel cpuKernel() {
  return __builtin_cpu_supports("avx2") ? tDsdKernel::avx2 : tDsdKernel::sse2;
}

std::atomic<tDsdKernel>& kernelInUse() {
  static std::atomic<tDsdKernel> k{cpuKernel()};
  return k;
}

}  // namespace

bool dsdKernelAvailable(tDsdKernel k) {
  return k == tDsdKernel::sse2 || __builtin_cpu_supports("avx2");
}

tDsdKernel dsdKernel() { return kernelInUse().load(std::memory_order_relaxed); }

bool dsdSetKernel(tDsdKernel k) {
  if (!dsdKernelAvailable(k)) return false;
  kernelInUse().store(k, std::memory_order_relaxed);
  return true;
}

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

inline __m128d pick(const double* t, unsigned lb, unsigned rb) {
  return _mm_loadh_pd(_mm_load_sd(t + lb), t + rb);
}

}  // namespace

void dsdByteFirBlock(const tDsdByteFir& f, const unsigned char* l, const unsigned char* r,
                     unsigned frames, double2* sums) {
  const size_t step = f.downBytes;
  for (unsigned i = 0; i < frames; ++i) _mm_store_pd(&sums[i].left, _mm_setzero_pd());
  unsigned g = 0;
  for (; g + kPassGroups <= f.groups; g += kPassGroups) {
    const double* t = f.tables + 256ULL * g;
    const unsigned char* pl = l + g;
    const unsigned char* pr = r + g;
    for (unsigned i = 0; i < frames; ++i, pl += step, pr += step) {
      uint64_t wl, wr;
      std::memcpy(&wl, pl, 8);
      std::memcpy(&wr, pr, 8);
      __m128d a0 = pick(t, wl & 0xff, wr & 0xff);
      __m128d a1 = pick(t + 256, (wl >> 8) & 0xff, (wr >> 8) & 0xff);
      __m128d a2 = pick(t + 512, (wl >> 16) & 0xff, (wr >> 16) & 0xff);
      __m128d a3 = pick(t + 768, (wl >> 24) & 0xff, (wr >> 24) & 0xff);
      wl >>= 32;
      wr >>= 32;
      a0 = _mm_add_pd(a0, pick(t + 1024, wl & 0xff, wr & 0xff));
      a1 = _mm_add_pd(a1, pick(t + 1280, (wl >> 8) & 0xff, (wr >> 8) & 0xff));
      a2 = _mm_add_pd(a2, pick(t + 1536, (wl >> 16) & 0xff, (wr >> 16) & 0xff));
      a3 = _mm_add_pd(a3, pick(t + 1792, (wl >> 24) & 0xff, (wr >> 24) & 0xff));
      const __m128d s = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
      _mm_store_pd(&sums[i].left, _mm_add_pd(_mm_load_pd(&sums[i].left), s));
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
      _mm_store_pd(&sums[i].left, _mm_add_pd(_mm_load_pd(&sums[i].left), a));
    }
  }
}
