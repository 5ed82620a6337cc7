// Waveform overview: one sequential pass over a region builds the finest
// min/max level from the samples and every coarser level from the finest.
#include "engine/waveForm.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/dsdDecimator.h"
#include "engine/firFilter.h"
#include "engine/packers.h"
#include "engine/sourceFile.h"
#include "formats/audioFile.h"
#include "formats/dsf.h"
#include "formats/vfs.h"

namespace {

constexpr int kReadBufferBytes = 1024000;
constexpr int kMeterTaps = 255;
constexpr int kMeterTables = kMeterTaps / 8 + 1;  // 32 tables of 256 doubles
constexpr int kDsdLookahead = 256;                // samples the DSD filter looks ahead
constexpr int kDsdTailBytes = kDsdLookahead / 8;  // per channel
constexpr int kSeekTries = 5;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CBuf = std::unique_ptr<T, FreeDeleter>;

template <typename T>
T* alignedAlloc(size_t bytes) {
  bytes = (bytes + 63) & ~size_t(63);  // cache-line aligned (the meter tables' rows)
  void* p = std::aligned_alloc(64, bytes ? bytes : 64);
  return static_cast<T*>(p);
}

inline void grow(double2& mx, double2& mn, double l, double r) {
  if (l > mx.left) mx.left = l;
  if (r > mx.right) mx.right = r;
  if (l < mn.left) mn.left = l;
  if (r < mn.right) mn.right = r;
}

// Extremes of interleaved little-endian PCM, lane by lane (left, right; a
// mono file's right lane stays 0), already scaled by 0.8 as the overview
// shows them. Scaling is monotonic, so the extremes of the raw integers give
// exactly the values a per-sample conversion would give. `data` must allow
// reading one byte past the last sample.
template <typename T>
inline T loadAt(const unsigned char* p, size_t k) {
  T v;
  std::memcpy(&v, p + k * sizeof(T), sizeof(T));
  return v;
}

template <typename T>
inline void extremesOf(const unsigned char* v, unsigned frames, unsigned channels, T& maxL, T& maxR,
                       T& minL, T& minR) {
  if (channels == 1) {
    T a = maxL, b = minL;
    for (unsigned k = 0; k < frames; ++k) {
      const T x = loadAt<T>(v, k);
      a = x > a ? x : a;
      b = x < b ? x : b;
    }
    maxL = a;
    minL = b;
    return;
  }
  T a = maxL, b = maxR, c = minL, d = minR;
  for (unsigned k = 0; k < frames; ++k) {
    const T l = loadAt<T>(v, 2 * size_t(k)), r = loadAt<T>(v, 2 * size_t(k) + 1);
    a = l > a ? l : a;
    b = r > b ? r : b;
    c = l < c ? l : c;
    d = r < d ? r : d;
  }
  maxL = a;
  maxR = b;
  minL = c;
  minR = d;
}

void pcmExtremes(const unsigned char* data, unsigned frames, unsigned channels, unsigned bits,
                 unsigned short formatTag, double2& mx, double2& mn) {
  double hiL, hiR, loL, loR;
  if (bits == 16) {
    // Eight samples per step: lanes alternate left and right for stereo.
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    const unsigned n = frames * channels;
    unsigned k = 0;
    for (; k + 8 <= n; k += 8) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k));
      hi = _mm_max_epi16(hi, x);
      lo = _mm_min_epi16(lo, x);
    }
    alignas(16) int16_t h[8], l[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    int16_t a = 0, b = 0, c = 0, d = 0;
    for (int i = 0; i < 8; ++i) {
      const bool right = channels == 2 && (i & 1);
      int16_t& mxv = right ? b : a;
      int16_t& mnv = right ? d : c;
      mxv = std::max(mxv, h[i]);
      mnv = std::min(mnv, l[i]);
    }
    for (; k < n; ++k) {
      int16_t v;
      std::memcpy(&v, data + 2 * k, 2);
      const bool right = channels == 2 && (k & 1);
      int16_t& mxv = right ? b : a;
      int16_t& mnv = right ? d : c;
      mxv = std::max(mxv, v);
      mnv = std::min(mnv, v);
    }
    const double s = 1.0 / 32768.0;
    hiL = a * s, hiR = b * s, loL = c * s, loR = d * s;
  } else if (bits == 24) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    const unsigned n = frames * channels;
    auto at = [data](unsigned k) {
      uint32_t w;
      std::memcpy(&w, data + 3 * size_t(k), 4);  // the byte after the sample is dropped
      return int32_t(w << 8);
    };
    if (channels == 1) {
      for (unsigned k = 0; k < n; ++k) {
        const int32_t v = at(k);
        a = v > a ? v : a;
        c = v < c ? v : c;
      }
    } else {
      for (unsigned k = 0; k + 1 < n; k += 2) {
        const int32_t l = at(k), r = at(k + 1);
        a = l > a ? l : a;
        b = r > b ? r : b;
        c = l < c ? l : c;
        d = r < d ? r : d;
      }
    }
    const double s = 1.0 / 2147483648.0;
    hiL = a * s, hiR = b * s, loL = c * s, loR = d * s;
  } else if (bits == 32 && formatTag == 3) {
    float a = 0, b = 0, c = 0, d = 0;
    extremesOf<float>(data, frames, channels, a, b, c, d);
    hiL = a, hiR = b, loL = c, loR = d;
  } else if (bits == 32) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    extremesOf<int32_t>(data, frames, channels, a, b, c, d);
    const double s = 1.0 / 2147483648.0;
    hiL = a * s, hiR = b * s, loL = c * s, loR = d * s;
  } else {
    double a = 0, b = 0, c = 0, d = 0;
    extremesOf<double>(data, frames, channels, a, b, c, d);
    hiL = a, hiR = b, loL = c, loR = d;
  }
  if (channels == 1) hiR = loR = 0.0;
  grow(mx, mn, hiL * 0.8, hiR * 0.8);
  grow(mx, mn, loL * 0.8, loR * 0.8);
}

struct FileCloser {
  FILE* f = nullptr;
  ~FileCloser() {
    if (f) v_close(f);
  }
};

bool cancelled(volatile char* cancel) {
  return cancel && __atomic_load_n(const_cast<char*>(cancel), __ATOMIC_RELAXED) != 0;
}

// A read-ahead window over the file: sequential points are served from
// memory, and the file is read in pieces of up to kReadBufferBytes.
class Window {
 public:
  Window(FILE* f, unsigned char* buf) : f_(f), buf_(buf) {}
  // Makes n bytes (n <= kReadBufferBytes) at file position pos available in
  // *out; bytes past the end of the file read as zero and are not counted in
  // *got. 0, kTmErrSeek or kTmErrReadData.
  int get(unsigned long long pos, size_t n, const unsigned char** out, size_t* got) {
    if (!valid_ || pos < base_ || pos + n > base_ + kReadBufferBytes ||
        (pos + n > base_ + len_ && !eof_)) {
      int r = fill(pos);
      if (r != 0) return r;
    }
    const size_t at = size_t(pos - base_);
    const size_t have = at < len_ ? len_ - at : 0;
    *got = have < n ? have : n;
    if (*got < n) std::memset(buf_ + at + *got, 0, n - *got);
    *out = buf_ + at;
    return 0;
  }

 private:
  int fill(unsigned long long pos) {
    valid_ = false;
    int tries = 0;
    while (v_lseek(f_, (long long)pos, 0) != 0)
      if (++tries == kSeekTries) return kTmErrSeek;
    size_t got = 0;
    while (got < size_t(kReadBufferBytes)) {
      long r = v_read(f_, buf_ + got, int(kReadBufferBytes - got));
      if (r <= 0) break;
      got += size_t(r);
    }
    if (got < size_t(kReadBufferBytes) && std::ferror(f_)) return kTmErrReadData;
    base_ = pos;
    len_ = got;
    eof_ = got < size_t(kReadBufferBytes);
    valid_ = true;
    return 0;
  }

  FILE* f_;
  unsigned char* buf_;
  unsigned long long base_ = 0;
  size_t len_ = 0;
  bool eof_ = false, valid_ = false;
};

// The meter filter output at byte pair u of a channel is
//   v(u) = sum over t = 0..30 of T_t[B[2u + t]]
// (T_t the filter's byte tables, the 32nd not consulted). Read the other
// way round, the byte at 2m adds T_30..T_0 (every second table) to the
// sixteen outputs m-15..m, and the byte at 2m+1 adds T_29..T_1 to m-14..m.
// So a window of sixteen running sums, one vector lookup per byte and a
// shift per output give every v(u) with 16 + 16 table reads instead of 31
// scattered ones, from 32 KiB of tables that stay in the first-level cache.
// A row holds the sixteen lanes in four groups of four, stored in the order
// 0, 2, 1, 3: one 8-lane register then holds groups (0, 2), the other (1, 3),
// and the window's shift stays inside 128-bit halves but for one move.
struct DsdWindowTables {
  alignas(64) float even[256][16];  // lane i: T_(30 - 2i)
  alignas(64) float odd[256][16];   // lane i: T_(31 - 2i); lane 0 unused (0)
};

// The float at byte offset `at` (a row's offset plus its lane's) of a table
// starting at t. The kernels give every load as table + the row's byte
// offset, so each takes one address register and one offset register.
inline const float* tableAt(const char* t, size_t at) {
  return reinterpret_cast<const float*>(t + at);
}
constexpr size_t kRowBytes = sizeof(DsdWindowTables::even[0]);

// Where lane i lies in a row (and in a window's stored sums).
constexpr int rowSlot(int i) { return (i / 4 == 1 ? 8 : i / 4 == 2 ? 4 : i / 4 * 4) + i % 4; }

// storedOrder: rows by the byte as DSF stores it (least significant bit
// first), so the DSF bytes need no bit reversal; row k then holds the
// values of the reversed byte.
void buildWindowTables(const double* design, bool storedOrder, DsdWindowTables* w) {
  for (int k = 0; k < 256; ++k) {
    const int v = storedOrder ? sBitReverseTable256[k] : k;
    for (int i = 0; i < 16; ++i) {
      w->even[k][rowSlot(i)] = float(design[256 * (30 - 2 * i) + v]);
      w->odd[k][rowSlot(i)] = i == 0 ? 0.0f : float(design[256 * (31 - 2 * i) + v]);
    }
  }
}

// Every output's sum is built in one order by both kernels: lane by lane,
// acc += (even + odd) for the bytes in stream order, so both give the same
// bits, and an output's sum depends only on the 32 bytes from its own byte
// on. The sums start at +0 and add finite values, so none is -0 and the
// extremes of 1.6 v (a monotonic map) are 1.6 times the extremes of v: the
// extremes are kept in float and converted once.
struct alignas(32) WindowState {
  float sums[2][16];  // left, right: the sixteen running sums, laid out as a row
};

// Groups r0..r3: lanes 0-3, 4-7, 8-11, 12-15 (row slots 0, 8, 4, 12).
struct Window16 {
  __m128 r0, r1, r2, r3;
  explicit Window16(const float* s)
      : r0(_mm_load_ps(s)),
        r1(_mm_load_ps(s + 8)),
        r2(_mm_load_ps(s + 4)),
        r3(_mm_load_ps(s + 12)) {}
  void store(float* s) const {
    _mm_store_ps(s, r0);
    _mm_store_ps(s + 8, r1);
    _mm_store_ps(s + 4, r2);
    _mm_store_ps(s + 12, r3);
  }
  // Adds the rows of bytes e and o of the even and odd tables.
  inline void add(const char* even, const char* odd, unsigned e, unsigned o) {
    const size_t a = e * kRowBytes, b = o * kRowBytes;
    r0 = _mm_add_ps(r0, _mm_add_ps(_mm_load_ps(tableAt(even, a)), _mm_load_ps(tableAt(odd, b))));
    r1 = _mm_add_ps(
        r1, _mm_add_ps(_mm_load_ps(tableAt(even, a + 32)), _mm_load_ps(tableAt(odd, b + 32))));
    r2 = _mm_add_ps(
        r2, _mm_add_ps(_mm_load_ps(tableAt(even, a + 16)), _mm_load_ps(tableAt(odd, b + 16))));
    r3 = _mm_add_ps(
        r3, _mm_add_ps(_mm_load_ps(tableAt(even, a + 48)), _mm_load_ps(tableAt(odd, b + 48))));
  }
  // Drops the finished front sum and opens an empty one at the back.
  inline void shift() {
    const __m128 z = _mm_setzero_ps();
    r0 = _mm_shuffle_ps(_mm_move_ss(r0, r1), _mm_move_ss(r0, r1), _MM_SHUFFLE(0, 3, 2, 1));
    r1 = _mm_shuffle_ps(_mm_move_ss(r1, r2), _mm_move_ss(r1, r2), _MM_SHUFFLE(0, 3, 2, 1));
    r2 = _mm_shuffle_ps(_mm_move_ss(r2, r3), _mm_move_ss(r2, r3), _MM_SHUFFLE(0, 3, 2, 1));
    r3 = _mm_shuffle_ps(_mm_move_ss(r3, z), _mm_move_ss(r3, z), _MM_SHUFFLE(0, 3, 2, 1));
  }
};

// Running float extremes of both channels, four lanes each.
struct FloatExtremes {
  __m128 hiL = _mm_set1_ps(-HUGE_VALF), hiR = hiL, loL = _mm_set1_ps(HUGE_VALF), loR = loL;
  bool any = false;
  void take(const float* l, const float* r, size_t n) {
    if (n == 0) return;
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
      const __m128 x = _mm_loadu_ps(l + k), y = _mm_loadu_ps(r + k);
      hiL = _mm_max_ps(hiL, x);
      loL = _mm_min_ps(loL, x);
      hiR = _mm_max_ps(hiR, y);
      loR = _mm_min_ps(loR, y);
    }
    for (; k < n; ++k) {
      const __m128 x = _mm_load_ss(l + k), y = _mm_load_ss(r + k);
      hiL = _mm_max_ss(hiL, x);
      loL = _mm_min_ss(loL, x);
      hiR = _mm_max_ss(hiR, y);
      loR = _mm_min_ss(loR, y);
    }
    any = true;
  }
  // Lane 0 the left lanes' maximum, lane 1 the right's, each taken as
  // max(max(v0, v2), max(v1, v3)); lowPair likewise with the minimum.
  static __m128 highPair(__m128 l, __m128 r) {
    const __m128 m = _mm_max_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
    return _mm_max_ps(m, _mm_movehl_ps(m, m));
  }
  static __m128 lowPair(__m128 l, __m128 r) {
    const __m128 m = _mm_min_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
    return _mm_min_ps(m, _mm_movehl_ps(m, m));
  }
  // grow() with the scaled maxima, then with the scaled minima, both lanes
  // at once (max_pd(v, m) is v > m ? v : m, min_pd likewise).
  void applyTo(double2& mx, double2& mn) const {
    if (!any) return;
    const __m128d k = _mm_set1_pd(1.6);
    const __m128d h = _mm_mul_pd(k, _mm_cvtps_pd(highPair(hiL, hiR)));
    const __m128d w = _mm_mul_pd(k, _mm_cvtps_pd(lowPair(loL, loR)));
    __m128d x = _mm_loadu_pd(&mx.left), n = _mm_loadu_pd(&mn.left);
    x = _mm_max_pd(h, x);
    n = _mm_min_pd(h, n);
    x = _mm_max_pd(w, x);
    n = _mm_min_pd(w, n);
    _mm_storeu_pd(&mx.left, x);
    _mm_storeu_pd(&mn.left, n);
  }
};

// `steps` steps of the window: step j adds bytes 2j and 2j + 1 of each
// channel, writes the finished front sum to outL[j] / outR[j] and shifts;
// the sums of steps from `from` on also go into *e (first lanes).
void windowRunSse2(const DsdWindowTables& w, const unsigned char* L, const unsigned char* R,
                   size_t steps, WindowState* st, float* outL, float* outR, size_t from,
                   FloatExtremes* e) {
  const char* const ev = reinterpret_cast<const char*>(w.even);
  const char* const od = reinterpret_cast<const char*>(w.odd);
  Window16 wl(st->sums[0]), wr(st->sums[1]);
  __m128 hiL = e->hiL, loL = e->loL, hiR = e->hiR, loR = e->loR;
  size_t j = 0;
  for (; j < steps && j < from; ++j) {
    wl.add(ev, od, L[2 * j], L[2 * j + 1]);
    wr.add(ev, od, R[2 * j], R[2 * j + 1]);
    _mm_store_ss(outL + j, wl.r0);
    _mm_store_ss(outR + j, wr.r0);
    wl.shift();
    wr.shift();
  }
  if (j < steps) e->any = true;
  for (; j < steps; ++j) {
    wl.add(ev, od, L[2 * j], L[2 * j + 1]);
    wr.add(ev, od, R[2 * j], R[2 * j + 1]);
    _mm_store_ss(outL + j, wl.r0);
    _mm_store_ss(outR + j, wr.r0);
    hiL = _mm_max_ss(hiL, wl.r0);
    loL = _mm_min_ss(loL, wl.r0);
    hiR = _mm_max_ss(hiR, wr.r0);
    loR = _mm_min_ss(loR, wr.r0);
    wl.shift();
    wr.shift();
  }
  e->hiL = hiL, e->loL = loL, e->hiR = hiR, e->loR = loR;
  wl.store(st->sums[0]);
  wr.store(st->sums[1]);
}

// The same window in two 8-lane registers: a holds groups 0 and 2 (lanes
// 0-3 and 8-11), b groups 1 and 3.
#define TM_AVX2 __attribute__((target("avx2"), always_inline)) inline

TM_AVX2 void windowAdd(__m256& a, __m256& b, const char* even, const char* odd, unsigned e,
                       unsigned o) {
  const size_t x = e * kRowBytes, y = o * kRowBytes;
  a = _mm256_add_ps(
      a, _mm256_add_ps(_mm256_load_ps(tableAt(even, x)), _mm256_load_ps(tableAt(odd, y))));
  b = _mm256_add_ps(b, _mm256_add_ps(_mm256_load_ps(tableAt(even, x + 32)),
                                     _mm256_load_ps(tableAt(odd, y + 32))));
}

// Every group moves down one lane and takes the next group's first lane
// (the last takes 0): a = (g0 | g2) takes from b = (g1 | g3) inside each
// half; b takes from (g2 | 0).
TM_AVX2 void windowShift(__m256& a, __m256& b) {
  const __m256 c = _mm256_permute2f128_ps(a, a, 0x81);
  const __m256i ai = _mm256_castps_si256(a), bi = _mm256_castps_si256(b);
  a = _mm256_castsi256_ps(_mm256_alignr_epi8(bi, ai, 4));
  b = _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(c), bi, 4));
}

#undef TM_AVX2

__attribute__((target("avx2"))) void windowRunAvx2(const DsdWindowTables& w, const unsigned char* L,
                                                   const unsigned char* R, size_t steps,
                                                   WindowState* st, float* outL, float* outR,
                                                   size_t from, FloatExtremes* e) {
  const char* const ev = reinterpret_cast<const char*>(w.even);
  const char* const od = reinterpret_cast<const char*>(w.odd);
  __m256 la = _mm256_load_ps(st->sums[0]), lb = _mm256_load_ps(st->sums[0] + 8);
  __m256 ra = _mm256_load_ps(st->sums[1]), rb = _mm256_load_ps(st->sums[1] + 8);
  __m128 hiL = e->hiL, loL = e->loL, hiR = e->hiR, loR = e->loR;
  size_t j = 0;
  for (; j < steps && j < from; ++j) {
    windowAdd(la, lb, ev, od, L[2 * j], L[2 * j + 1]);
    windowAdd(ra, rb, ev, od, R[2 * j], R[2 * j + 1]);
    _mm_store_ss(outL + j, _mm256_castps256_ps128(la));
    _mm_store_ss(outR + j, _mm256_castps256_ps128(ra));
    windowShift(la, lb);
    windowShift(ra, rb);
  }
  if (j < steps) e->any = true;
  for (; j < steps; ++j) {
    windowAdd(la, lb, ev, od, L[2 * j], L[2 * j + 1]);
    windowAdd(ra, rb, ev, od, R[2 * j], R[2 * j + 1]);
    const __m128 fl = _mm256_castps256_ps128(la), fr = _mm256_castps256_ps128(ra);
    _mm_store_ss(outL + j, fl);
    _mm_store_ss(outR + j, fr);
    hiL = _mm_max_ss(hiL, fl);
    loL = _mm_min_ss(loL, fl);
    hiR = _mm_max_ss(hiR, fr);
    loR = _mm_min_ss(loR, fr);
    windowShift(la, lb);
    windowShift(ra, rb);
  }
  e->hiL = hiL, e->loL = loL, e->hiR = hiR, e->loR = loR;
  _mm256_store_ps(st->sums[0], la);
  _mm256_store_ps(st->sums[0] + 8, lb);
  _mm256_store_ps(st->sums[1], ra);
  _mm256_store_ps(st->sums[1] + 8, rb);
}

using WindowRun = void (*)(const DsdWindowTables&, const unsigned char*, const unsigned char*,
                           size_t, WindowState*, float*, float*, size_t, FloatExtremes*);

WindowRun windowRunHere() {
  return dsdKernel() == tDsdKernel::avx2 ? windowRunAvx2 : windowRunSse2;
}

constexpr size_t kWarmSteps = 15;  // steps before the first sum is finished
constexpr size_t kBatch = 1024;    // outputs a kernel call writes
// Points with fewer sums left than this make a batch ahead for the points
// after them; longer ones keep their extremes in the kernel. Where points
// change grids, a batch also makes the sums of the other grid's points;
// past about two warm-ups a restart costs less.
constexpr unsigned long long kShortPoint = 32;

// The meter filter over a whole file's points in one pass. Point p's sums
// lie every second byte from its first byte b: on the even or the odd byte
// grid. One window per grid runs on along the stream, so neighbouring
// points share their reads, their decoded bytes and the window's first
// steps; a window starts afresh only where its grid's next point lies
// further ahead. For short points a window runs a whole batch ahead, so
// the points after mostly take their extremes from sums already made. The
// channel bytes come from the same span, read and unpacking calls as one
// point's; each sum is the same function of the same bytes, so the points
// are the same bits as point by point.
class DsdStream {
 public:
  DsdStream(const DsdWindowTables& t, Window& window, volatile char* cancel, int type,
            unsigned channels, unsigned long long dataOffset, unsigned long long channelBytes,
            unsigned char* L, unsigned char* R, size_t capacity)
      : t_(t),
        run_(windowRunHere()),
        window_(window),
        cancel_(cancel),
        type_(type),
        channels_(channels),
        dataOffset_(dataOffset),
        channelBytes_(channelBytes),
        L_(L),
        R_(R),
        capacity_(capacity) {
    // Sum k of grid g reads channel bytes up to 2k + g + 31.
    for (unsigned g = 0; g < 2; ++g)
      lastSum_[g] = channelBytes > g + 30 ? (channelBytes - g - 30) / 2 : 0;
  }

  // The extremes of the point of `bytes` bytes (> 0) from channel byte b0.
  int point(unsigned long long b0, unsigned long long bytes, double2& mx, double2& mn) {
    const unsigned g = unsigned(b0 & 1);
    Grid& grid = grids_[g];
    const unsigned long long k0 = b0 >> 1, k1 = k0 + (bytes + 1) / 2;
    FloatExtremes e;
    if (grid.live && k0 >= grid.base && k0 < grid.next) {
      // The first sums (or all) were made for a point before.
      const unsigned long long k = std::min(k1, grid.next);
      e.take(grid.sumL + (k0 - grid.base), grid.sumR + (k0 - grid.base), size_t(k - k0));
    } else if (!grid.live || k0 < grid.next || k0 > grid.next + kWarmSteps) {
      if (int r = restart(grid, g, k0)) return r;
    }
    while (grid.next < k1) {
      // A whole batch where the stream has its bytes: the points after
      // this one then take their sums from the batch.
      const bool ahead = k1 - grid.next < kShortPoint;
      const unsigned long long target =
          ahead ? std::max(k1, std::min(lastSum_[g], grid.next + kBatch)) : k1;
      const unsigned long long n = std::min<unsigned long long>(kBatch, target - grid.next);
      const unsigned long long at = 2 * (grid.next + kWarmSteps) + g;  // first byte read
      if (int r = have(at, at + 2 * n)) return r;
      if (grid.next - grid.base + n > kKept) {
        // Keep the last sums: the next point may begin among them.
        const size_t keep = size_t(std::min<unsigned long long>(kRecent, grid.next - grid.base));
        const size_t from = size_t(grid.next - grid.base) - keep;
        std::memmove(grid.sumL, grid.sumL + from, keep * sizeof(float));
        std::memmove(grid.sumR, grid.sumR + from, keep * sizeof(float));
        grid.base = grid.next - keep;
      }
      float* vl = grid.sumL + (grid.next - grid.base);
      float* vr = grid.sumR + (grid.next - grid.base);
      const size_t off = size_t(at - start_);
      const unsigned long long skip = grid.next < k0 ? k0 - grid.next : 0;  // a gap's sums
      if (ahead) {
        run_(t_, L_ + off, R_ + off, size_t(n), &grid.state, vl, vr, size_t(n), &e);
        const unsigned long long used = std::min(n, k1 - grid.next);  // this point's sums
        e.take(vl + skip, vr + skip, size_t(used - skip));
      } else {
        // All n sums are the point's: the kernel keeps their extremes.
        run_(t_, L_ + off, R_ + off, size_t(n), &grid.state, vl, vr, size_t(skip), &e);
      }
      grid.next += n;
    }
    e.applyTo(mx, mn);
    return 0;
  }

 private:
  static constexpr unsigned kRecent = 32;              // sums kept for the next point
  static constexpr unsigned kKept = kBatch + kRecent;  // sums a grid holds
  struct Grid {
    WindowState state{};
    unsigned long long base = 0;  // the sum at sumL[0]
    unsigned long long next = 0;  // the grid's next sum
    bool live = false;
    alignas(16) float sumL[kKept], sumR[kKept];
  };

  // The window of grid g at sum k0: empty, then its first steps.
  int restart(Grid& grid, unsigned g, unsigned long long k0) {
    const unsigned long long at = 2 * k0 + g;
    if (int r = have(at, at + 2 * kWarmSteps)) return r;
    grid.state = WindowState{};
    const size_t off = size_t(at - start_);
    FloatExtremes none;
    run_(t_, L_ + off, R_ + off, kWarmSteps, &grid.state, grid.sumL, grid.sumR, kWarmSteps, &none);
    grid.base = grid.next = k0;
    grid.live = true;
    return 0;
  }

  // Makes channel bytes [from, to) available at L_/R_ + (byte - start_).
  int have(unsigned long long from, unsigned long long to) {
    if (loaded_ && from >= start_ && to <= end_) return 0;
    if (cancelled(cancel_)) return kTmErrCancelled;  // polled before every read
    // A little before `from` too: the other grid's window runs close by.
    const unsigned long long first = from > 64 ? from - 64 : 0;
    unsigned long long last = std::max(to, std::min(first + capacity_, channelBytes_));
    if (last - first > capacity_) last = first + capacity_;
    if (to > last) return kTmErrReadData;  // never: batches are far shorter than the arrays
    tAfDsdSpan at;
    audiofile_dsdChannelSpan(type_, first, last - first, channels_, &at);
    const unsigned char* data = nullptr;
    size_t got = 0;
    if (int r = window_.get(dataOffset_ + at.start, size_t(at.span), &data, &got)) {
      puts(r == kTmErrSeek ? TM_TXT_SEEK : TM_TXT_READ_DATA);
      return r;
    }
    unsigned char* pair[2] = {L_, R_};
    const unsigned samples = unsigned((last - first) * 8);
    if (type_ == kTmFileDsf) {
      // The bytes as stored: the tables are laid out for DSF's bit order. A
      // mono file's second channel is silence in that order.
      const unsigned long long bytes = (samples + 7) / 8;
      if (!packers_dsdChannelsOk((unsigned char)channels_) ||
          dsf_readFramesStored(pair, channels_, data, bytes, at.blockOffset) != 0) {
        puts(TM_TXT_DSF_TO_DSD);
        return kTmErrDsfToDsd;
      }
      if (channels_ == 1) std::memset(R_, sBitReverseTable256[kDsdSilenceByte], size_t(bytes));
    } else if (dsdiff2dsd(pair, data, samples, (unsigned char)channels_) != 0) {
      puts(TM_TXT_DSDIFF_TO_DSD);
      return kTmErrDsdiffToDsd;
    }
    start_ = first;
    end_ = last;
    loaded_ = true;
    return 0;
  }

  const DsdWindowTables& t_;
  const WindowRun run_;  // one kernel for the whole pass
  Window& window_;
  volatile char* const cancel_;
  const int type_;
  const unsigned channels_;
  const unsigned long long dataOffset_, channelBytes_;
  unsigned char* const L_;
  unsigned char* const R_;
  const size_t capacity_;
  unsigned long long lastSum_[2];  // per grid: sums from here on need bytes past the stream
  unsigned long long start_ = 0, end_ = 0;
  bool loaded_ = false;
  Grid grids_[2];
};

// The overview behind the entry point.
int waveForm(const short* path, long long start, unsigned long long end, const long* pointsPerLevel,
             double2** maxLevels, double2** minLevels, volatile char* cancel,
             unsigned long long* done, unsigned int levels) {
  // Arguments: every level must have room and no more points than the finest.
  if (!path || !pointsPerLevel || !maxLevels || !minLevels || levels == 0 ||
      levels > kWaveFormMaxLevels || start < 0)
    return kTmErrBadArgument;
  const unsigned fin = levels - 1;
  const long points = pointsPerLevel[fin];
  if (points <= 0) return kTmErrBadArgument;
  long ratio[kWaveFormMaxLevels];
  for (unsigned i = 0; i < levels; ++i) {
    if (pointsPerLevel[i] <= 0 || pointsPerLevel[i] > points || !maxLevels[i] || !minLevels[i])
      return kTmErrBadArgument;
    ratio[i] = points / pointsPerLevel[i];
  }

  FileCloser file;
  int type = -1;
  const int opened = tonmorph_openSource(path, "rb", kTmFileFromExtension, &file.f, &type);
  if (opened == kTmErrReadOpen) {
    puts(TM_TXT_READ_OPEN);
    return kTmErrWriteOpen;
  }
  if (opened != 0) return opened;

  // Reading the header touches no shared state of the format modules: no
  // lock beside a conversion or another overview.
  tTmSourceFormat fmt;
  if (const int r = tonmorph_readSourceFormat(type, file.f, &fmt); r != 0) return r;
  const unsigned rate = fmt.rate, bits = fmt.bits, channels = fmt.channels;
  const unsigned short formatTag = fmt.formatTag;
  const unsigned long long dataOffset = fmt.dataOffset, dataBytes = fmt.dataBytes;
  const bool dsd = type == kTmFileDsf || type == kTmFileDsdiff || type == kTmFileWsd;
  // The decoders take one or two channels; a PCM depth they do not know is
  // refused before any buffer is sized by it.
  if (dsd && (channels > 2 || bits != 1)) {
    if (type != kTmFileDsf) puts(TM_TXT_DSDIFF_TO_DSD);
    return type == kTmFileDsf ? kTmErrDsfToDsd : kTmErrDsdiffToDsd;
  }
  if (!dsd && (channels > 2 || (bits != 16 && bits != 24 && bits != 32 && bits != 64)))
    return kTmErrWavToPcm;

  CBuf<DsdWindowTables> tables;
  if (dsd) {
    std::unique_ptr<double[]> design(new (std::nothrow) double[kMeterTables * 256]);
    tables.reset(alignedAlloc<DsdWindowTables>(sizeof(DsdWindowTables)));
    if (!design || !tables) return kTmErrDecodeMemory;
    if (gAudio_setMeterFirParam(double(rate), double(rate) / 64.0, kMeterTaps, design.get()) != 0)
      return kTmErrDecodeMemory;
    buildWindowTables(design.get(), type == kTmFileDsf, tables.get());
  }

  unsigned long long total = dataBytes * 8 / tonmorph_frameBits(fmt);
  if (dsd)
    total = total > (unsigned long long)(kDsdLookahead - 1) ? total - (kDsdLookahead - 1) : 0;
  const unsigned long long last = std::min(total, end);
  if (last <= (unsigned long long)start) return kTmErrNothingToConvert;
  const unsigned long long span = last - (unsigned long long)start;
  unsigned long long perPoint =
      (span + (unsigned long long)points - 1) / (unsigned long long)points;
  if (dsd) perPoint = (perPoint + 7) & ~7ull;
  if (perPoint == 0) perPoint = 1;

  const unsigned long long chunkSize =
      dsd ? 2048000ull / channels : 8192000ull / tonmorph_frameBits(fmt);
  const unsigned frameBytes = dsd ? 0 : bits * channels / 8;

  CBuf<unsigned char> dsdL, dsdR;
  const size_t dsdArray = size_t(chunkSize / 8) + kDsdTailBytes + 16;
  if (dsd) {
    dsdL.reset(alignedAlloc<unsigned char>(dsdArray));
    dsdR.reset(alignedAlloc<unsigned char>(dsdArray));
    if (!dsdL || !dsdR) return kTmErrDecodeMemory;
  }

  // The coarser levels' running extremes, both channels in one register.
  __m128d runMax[kWaveFormMaxLevels], runMin[kWaveFormMaxLevels];
  long countdown[kWaveFormMaxLevels], index[kWaveFormMaxLevels];
  for (unsigned i = 0; i < levels; ++i) {
    runMax[i] = runMin[i] = _mm_setzero_pd();
    countdown[i] = ratio[i];
    index[i] = 0;
  }
  // Where every coarser level's entry spans whole entries of the next finer
  // one (the usual pyramid of powers of two), a level is made from the
  // finer level's extremes instead of from every point: the same values,
  // as a running maximum from +0 takes only values above +0 (never NaN,
  // never -0) and so does not depend on how the points are grouped; the
  // running minimum likewise. steps[i]: entries of level i + 1 (points for
  // the finest coarser level) per entry of level i.
  bool nested = fin > 0;
  long steps[kWaveFormMaxLevels];
  for (unsigned i = 0; i < fin; ++i) {
    const long finer = i + 1 < fin ? ratio[i + 1] : 1;
    if (ratio[i] % finer != 0) nested = false;
    steps[i] = ratio[i] / finer;
  }
  if (nested)
    for (unsigned i = 0; i < fin; ++i) countdown[i] = steps[i];

  // The read buffer only once the file is known to be one this call reads.
  CBuf<unsigned char> readBuf(alignedAlloc<unsigned char>(kReadBufferBytes + 2 * kDsfBlockBytes));
  if (!readBuf) return kTmErrPathMemory;
  Window window(file.f, readBuf.get());
  // DSD: one pass along the stream for all points.
  std::unique_ptr<DsdStream> stream;
  if (dsd) {
    stream.reset(new (std::nothrow) DsdStream(*tables, window, cancel, type, channels, dataOffset,
                                              dataBytes / channels, dsdL.get(), dsdR.get(),
                                              size_t(chunkSize / 8) + kDsdTailBytes));
    if (!stream) return kTmErrDecodeMemory;
  }
  // Point p begins at floor(p * span / points): stepped as a quotient and
  // a remainder, without a division per point.
  const unsigned long long perStep = span / (unsigned long long)points;
  const unsigned long long perStepRest = span % (unsigned long long)points;
  unsigned long long pointAt = 0, pointRest = 0;
  for (long p = 0; p < points; ++p) {
    unsigned long long s = pointAt + (unsigned long long)start;
    pointAt += perStep;
    pointRest += perStepRest;
    if (pointRest >= (unsigned long long)points) {
      pointRest -= (unsigned long long)points;
      ++pointAt;
    }
    if (dsd) s = (s + 7) & ~7ull;
    double2 pmax{0.0, 0.0}, pmin{0.0, 0.0};
    // The point's samples, never past the sample data.
    unsigned long long remaining = s < total ? std::min(perPoint, total - s) : 0;
    unsigned long long offsetInPoint = 0;
    if (dsd) {
      // Its whole bytes (a part byte at the end is not read).
      if (remaining >= 8) {
        if (const int r = stream->point(s / 8, remaining / 8, pmax, pmin)) return r;
      }
      remaining = 0;
    }
    while (remaining > 0) {
      if (cancelled(cancel)) return kTmErrCancelled;
      unsigned long long chunk = std::min(chunkSize, remaining);
      const unsigned long long first = s + offsetInPoint;
      const unsigned char* data = nullptr;
      size_t got = 0;
      int r = window.get(dataOffset + first * frameBytes, size_t(chunk * frameBytes), &data, &got);
      if (r != 0) {
        puts(r == kTmErrSeek ? TM_TXT_SEEK : TM_TXT_READ_DATA);
        return r;
      }
      unsigned frames = unsigned(got / frameBytes);
      if (frames == 0) break;
      pcmExtremes(data, frames, channels, bits, formatTag, pmax, pmin);
      if (frames < chunk) {
        remaining = 0;
        break;
      }
      remaining -= chunk;
      offsetInPoint += chunk;
    }

    maxLevels[fin][p] = pmax;
    minLevels[fin][p] = pmin;
    // max_pd(x, y) is x > y ? x : y and min_pd(x, y) is x < y ? x : y: with
    // the point first these are std::max(run, point) and std::min(run,
    // point) lane by lane, the same result for every input.
    __m128d hi = _mm_load_pd(&pmax.left), lo = _mm_load_pd(&pmin.left);
    if (nested) {
      // The finest coarser level takes the point; a level that completes
      // hands its extremes to the next coarser one.
      for (unsigned i = fin; i-- > 0;) {
        runMax[i] = _mm_max_pd(hi, runMax[i]);
        runMin[i] = _mm_min_pd(lo, runMin[i]);
        if (--countdown[i] != 0) break;
        if (index[i] < pointsPerLevel[i]) {
          _mm_storeu_pd(&maxLevels[i][index[i]].left, runMax[i]);
          _mm_storeu_pd(&minLevels[i][index[i]].left, runMin[i]);
        }
        ++index[i];
        hi = runMax[i];
        lo = runMin[i];
        runMax[i] = runMin[i] = _mm_setzero_pd();
        countdown[i] = steps[i];
      }
    } else {
      for (unsigned i = 0; i < fin; ++i) {
        runMax[i] = _mm_max_pd(hi, runMax[i]);
        runMin[i] = _mm_min_pd(lo, runMin[i]);
        if (--countdown[i] == 0) {
          if (index[i] < pointsPerLevel[i]) {
            _mm_storeu_pd(&maxLevels[i][index[i]].left, runMax[i]);
            _mm_storeu_pd(&minLevels[i][index[i]].left, runMin[i]);
          }
          ++index[i];
          runMax[i] = runMin[i] = _mm_setzero_pd();
          countdown[i] = ratio[i];
        }
      }
    }
    if (done) {
      unsigned long long d = fin == 0 ? (unsigned long long)(p + 1)
                                      : (unsigned long long)std::min(index[0], pointsPerLevel[0]);
      __atomic_store_n(done, d, __ATOMIC_RELEASE);  // publishes the points
    }
  }
  return int(points);
}
}  // namespace

int getAudioWaveForm(short* path, long long start, unsigned long long end, long* pointsPerLevel,
                     double2** maxLevels, double2** minLevels, volatile char* cancel,
                     unsigned long long* done, unsigned int levels) {
  return tonmorph_guard(kTmErrDecodeMemory, [&] {
    return waveForm(path, start, end, pointsPerLevel, maxLevels, minLevels, cancel, done, levels);
  });
}
