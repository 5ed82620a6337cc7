#include "audio/dsdRender.h"

#include "engine/dsm5th.h"

#include <algorithm>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kFmtLowMask = 0x7fff;
constexpr int kFmtFloatBit = 0x8000;
constexpr int kFmtNativeBit = 0x10000;
constexpr int kFmtMuteBit = 0x20000;
constexpr int kVolChunk = 500;
constexpr int kCapacityUnit = 4000;  // whole volume chunks and whole 32-sample groups
constexpr int kDefaultCapacity = 160000;
constexpr double kTwoPow54 = 18014398509481984.0;
// The oscillator's sine reaches the modulator at most at the 0 dB DSD
// reference (half the 1-bit level): above it the fifth-order loop overloads
// at high frequencies, and the oscillator's level goes up to +18 dB.
constexpr double kOscDsdLimit = kTwoPow54;

inline uint8_t markerOf(int phase) { return (phase & 1) ? kDopMarker1 : kDopMarker0; }

// A container word as the float the device layer converts back exactly.
inline void storeFloatWord(unsigned char* p, int32_t w) {
  const float f = dsdRender_wordToFloat(w);
  std::memcpy(p, &f, 4);
}

// One slot of one frame: two DSD bytes of a lane (and the DoP marker).
inline void writeSlot(tDsdLayout layout, unsigned char* p, uint8_t marker, uint8_t b0, uint8_t b1) {
  switch (layout) {
    case tDsdLayout::DopPacked:
      p[0] = marker;
      p[1] = b0;
      p[2] = b1;
      break;
    case tDsdLayout::DopFloat:
      storeFloatWord(p, dsdRender_dopWord(marker, b0, b1));
      break;
    case tDsdLayout::Native16:
      p[0] = b0;
      p[1] = b1;
      break;
    case tDsdLayout::Native32:
      storeFloatWord(p, dsdRender_nativeWord(b0, b1));
      break;
    case tDsdLayout::None:
      break;
  }
}

inline bool flagMatches(tDsdFlag f, int v) {
  return f == tDsdFlag::Any || (f == tDsdFlag::Is1 ? v == 1 : v != 1);
}

inline bool gainMatches(tDsdGain g, double v) {
  switch (g) {
    case tDsdGain::Any:
      return true;
    case tDsdGain::One:
      return v == 1.0;
    case tDsdGain::Zero:
      return v == 0.0;
    case tDsdGain::Not1:
      return v != 1.0;
    case tDsdGain::Not0:
      return v != 0.0;
    case tDsdGain::Other:
      return v != 0.0 && v != 1.0;
  }
  return false;
}

inline double clip(double v, double lim) { return v > lim ? lim : (v < -lim ? -lim : v); }

}  // namespace

// ---- formats ------------------------------------------------------------------------

tDsdLayout dsdRender_layout(int format) {
  const int low = format & kFmtLowMask;
  if (low != 33 && low != 40) return tDsdLayout::None;
  const bool flt = format & kFmtFloatBit;
  if (format & kFmtNativeBit) return flt ? tDsdLayout::Native32 : tDsdLayout::Native16;
  return flt ? tDsdLayout::DopFloat : tDsdLayout::DopPacked;
}

bool dsdRender_isDsd(int format) { return dsdRender_layout(format) != tDsdLayout::None; }

int dsdRender_slotBytes(tDsdLayout layout) {
  switch (layout) {
    case tDsdLayout::DopPacked:
      return 3;
    case tDsdLayout::Native16:
      return 2;
    case tDsdLayout::DopFloat:
    case tDsdLayout::Native32:
      return 4;
    case tDsdLayout::None:
      break;
  }
  return 0;
}

long long dsdRender_partBytes(int format, int samples, int channels) {
  if (samples <= 0 || channels <= 0) return 0;
  return (long long)(samples / 16) * channels * dsdRender_slotBytes(dsdRender_layout(format));
}

// ---- the DSD-pure choice table -----------------------------------------------------------
// Per lane i, with A = pureActive[i], W = pureWanted[i], K = cutFlags[i],
// g / t = lane 0 of the fade gain / target. The first row that matches
// applies.
namespace {
using P = tDsdPending;
using F = tDsdFlag;
using G = tDsdGain;
using C = tDsdCut;
using S = tDsdStream;
using D = tDsdDelay;
}  // namespace

const tDsdPureRow kDsdPureTable[] = {
    // pending  A        W        g        pure eq  t    ack cut        W   step   stream delay
    // fade-in pending
    {P::FadeIn, F::Is1, F::Is1, G::One, -1, -1, -1, 1, C::Clear, -1, false, S::Source,
     D::SourcePlusPhase},
    {P::FadeIn, F::Is1, F::Is1, G::Not1, -1, -1, -1, 0, C::Keep, 0, false, S::Silence, D::Normal},
    {P::FadeIn, F::Is1, F::Not1, G::Any, -1, -1, -1, 0, C::Keep, -1, false, S::SilenceIfG0,
     D::Normal},
    {P::FadeIn, F::Not1, F::Is1, G::Any, -1, -1, -1, 0, C::Keep, -1, false, S::SilenceIfG0,
     D::Normal},
    {P::FadeIn, F::Not1, F::Not1, G::One, 1, -1, -1, 0, C::Or80, 1, false, S::Source, D::Normal},
    {P::FadeIn, F::Not1, F::Not1, G::One, -1, -1, -1, 1, C::Keep, -1, false, S::Source, D::Normal},
    {P::FadeIn, F::Not1, F::Not1, G::Zero, -1, -1, -1, 0, C::Keep, -1, false, S::Silence,
     D::Normal},
    {P::FadeIn, F::Not1, F::Not1, G::Other, -1, -1, -1, 0, C::Clear, -1, false, S::Source,
     D::Normal},
    // fade-out pending
    {P::FadeOut, F::Is1, F::Is1, G::Zero, -1, -1, -1, 2, C::Clear, -1, false, S::Silence, D::Phase},
    {P::FadeOut, F::Is1, F::Is1, G::Not0, -1, -1, -1, 0, C::Keep, 0, false, S::Source, D::Normal},
    {P::FadeOut, F::Is1, F::Not1, G::Any, -1, -1, -1, 0, C::Keep, -1, false, S::SilenceIfG0,
     D::Normal},
    {P::FadeOut, F::Not1, F::Is1, G::Zero, -1, -1, -1, 0, C::Keep, -1, false, S::Silence,
     D::Normal},
    {P::FadeOut, F::Not1, F::Is1, G::Not0, -1, -1, -1, 0, C::Clear, 0, false, S::Source, D::Normal},
    {P::FadeOut, F::Not1, F::Not1, G::Any, -1, -1, -1, 0, C::Keep, -1, true, S::SilenceIfG0,
     D::Normal},
    // no fade pending
    {P::None, F::Any, F::Any, G::Any, -1, 1, -1, 0, C::Clear, 0, false, S::Source, D::Normal},
    {P::None, F::Any, F::Any, G::Zero, -1, -1, 0, 0, C::Or80, 1, false, S::Silence, D::Normal},
    {P::None, F::Any, F::Any, G::One, 1, -1, 1, 0, C::ByActive, 1, false, S::Source, D::Normal},
    {P::None, F::Any, F::Any, G::Any, -1, -1, -1, 0, C::Clear, 0, false, S::Source, D::Normal},
};
const int kDsdPureTableRows = int(sizeof kDsdPureTable / sizeof kDsdPureTable[0]);

tDsdPending dsdRender_pending(int req, int ack) {
  if ((req & 1) && !(ack & 1)) return tDsdPending::FadeIn;
  if ((req & 2) && !(ack & 2)) return tDsdPending::FadeOut;
  return tDsdPending::None;
}

int dsdRender_pureRow(const tDsdLaneSituation& s) {
  for (int i = 0; i < kDsdPureTableRows; ++i) {
    const tDsdPureRow& r = kDsdPureTable[i];
    if (r.pending != s.pending || !flagMatches(r.active, s.active) ||
        !flagMatches(r.wanted, s.wanted) || !gainMatches(r.gain, s.gain))
      continue;
    if (r.pure == 1 && !s.pure) continue;
    if (r.eq == 1 && !s.eq) continue;
    if (r.target == 0 && s.target != 0.0) continue;
    if (r.target == 1 && s.target != 1.0) continue;
    return i;
  }
  return -1;
}

// ---- state set-up ---------------------------------------------------------------------------

int dsdRender_reserve(tDsdRenderState& st, int maxSamples) {
  if (maxSamples < 1) maxSamples = 1;
  const long long cap = (maxSamples + kCapacityUnit - 1LL) / kCapacityUnit * kCapacityUnit;
  if (cap > (1LL << 28)) return -1;
  if (cap <= st.capacity) return 0;
  const size_t laneBytes = size_t(cap / 8 + 16);
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[4 * laneBytes]);
  std::unique_ptr<double2[]> meter(new (std::nothrow) double2[size_t(cap)]);
  std::unique_ptr<unsigned char[]> window(
      new (std::nothrow) unsigned char[2 * size_t(64 + cap / 8 + 8)]);
  if (!st.warm) st.warm.reset(new (std::nothrow) double2[kDsdWarmSamples]);
  if (!st.meterTables) st.meterTables.reset(new (std::nothrow) double[64 * 256]);
  if (!bytes || !meter || !window || !st.warm || !st.meterTables) return -1;
  st.meterWindow = std::move(window);
  std::memset(bytes.get(), kDsdSilenceByte, 4 * laneBytes);
  st.scratchBytes = std::move(bytes);
  st.meterBuf = std::move(meter);
  for (int l = 0; l < 2; ++l) {
    st.modLane[l] = st.scratchBytes.get() + l * laneBytes;
    st.silenceLane[l] = st.scratchBytes.get() + (2 + l) * laneBytes;
  }
  st.capacity = int(cap);
  return 0;
}

void dsdRender_clearMeter(tDsdRenderState& st) {
  std::memset(static_cast<void*>(st.meterHistory), 0, sizeof st.meterHistory);
}

void dsdRender_initParameters(tDsdRenderState& st, int rate) {
  if (st.capacity == 0) dsdRender_reserve(st, kDefaultCapacity);
  if (classDsm5thApp* d = st.dsm) {
    for (int l = 0; l < 2; ++l) {
      d->matchRun[l] = 0;
      d->cutFlags[l] = 0;
      d->pureWanted[l] = d->pureActive[l] = 1;
      std::memset(d->srcHistory[l], kDsdSilenceByte, sizeof d->srcHistory[l]);
    }
    d->searchedSamples = 0;
    d->matchThreshold = 8;
  }
  for (int l = 0; l < 2; ++l) {
    if (st.fadeReq) st.fadeReq[l].store(0, std::memory_order_relaxed);
    if (st.fadeAck) st.fadeAck[l].store(0, std::memory_order_relaxed);
  }
  const int mag = rate < 0 ? -rate : rate;
  st.meterInterval = mag >= 176400 ? mag / 176400 : 1;
  st.meterDesigned = false;
  if (st.setDecimationFirParam && rate > 0) {
    const double cutoff = std::min(50000.0, double(rate) / 128.0);
    st.setDecimationFirParam(kDsdMeterTaps, st.meterCoefs, double(rate), cutoff, 1.0);
    // The window leaves the sum of the coefficients slightly off 1 at the
    // higher rates (0.3 dB at 11.2 MHz): scale it to exactly unity so the
    // meter reads the signal's level at every rate.
    double2 sum{0.0, 0.0};
    for (const double2& c : st.meterCoefs) {
      sum.left += c.left;
      sum.right += c.right;
    }
    if (sum.left > 0.0 && sum.right > 0.0)
      for (double2& c : st.meterCoefs) {
        c.left /= sum.left;
        c.right /= sum.right;
      }
    st.meterDesigned = true;
    if (double* T = st.meterTables.get()) {
      // Window position p (0..511) weighs coefficient p - 1; position 0 is
      // the extra leading bit of the byte-aligned window.
      for (int j = 0; j < 64; ++j)
        for (int v = 0; v < 256; ++v) {
          double sum = 0.0;
          for (int m = 0; m < 8; ++m) {
            const int pos = 8 * j + m;
            if (pos == 0) continue;
            const double c = st.meterCoefs[pos - 1].left;
            sum += ((v >> (7 - m)) & 1) ? c : -c;
          }
          T[j * 256 + v] = sum;
        }
    }
  }
  dsdRender_clearMeter(st);
  std::memset(st.meterSrcHistory, kDsdSilenceByte, sizeof st.meterSrcHistory);
  st.modulatorIdle = false;
  st.warmCount = 0;
  st.dopNext = st.dopBuffer = st.dopCursor = 0;
}

void dsdRender_initModulator(tDsdRenderState& st) {
  if (st.dsm) {
    st.dsm->initDsm5thIntegrators(44100);
    st.dsm->initDsm5thPeakLevel();
  }
}

// ---- silence and packing
// -------------------------------------------------------------------------

void dsdRender_beginBuffer(tDsdRenderState& st, int format, int samples) {
  if (!dsdRender_isDsd(format)) return;
  st.dopBuffer = st.dopCursor = st.dopNext;
  if (samples > 0) st.dopNext ^= (samples / 16) & 1;
}

long long dsdRender_silence(const tDsdRenderState& st, int format, int samples, unsigned char* out,
                            int channels) {
  const tDsdLayout layout = dsdRender_layout(format);
  if (layout == tDsdLayout::None || !out || samples <= 0 || channels <= 0) return 0;
  const int frames = samples / 16;
  const int slot = dsdRender_slotBytes(layout);
  const long long total = (long long)frames * channels * slot;
  if (layout == tDsdLayout::Native16) {
    std::memset(out, kDsdSilenceByte, size_t(total));
    return total;
  }
  if (layout == tDsdLayout::Native32 && (format & kFmtMuteBit)) {
    // Start-up mute of native DSD: zero words. (The mute bit governs only
    // the silence; a part packed over it carries its data.)
    std::memset(out, 0, size_t(total));
    return total;
  }
  // One frame of each marker phase (native: both the same), then copies.
  unsigned char frame[2][4 * 64];
  const int frameBytes = channels * slot;
  if (channels > 64) {
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c)
        writeSlot(layout, out + (long long)f * frameBytes + c * slot, markerOf(st.dopBuffer + f),
                  kDsdSilenceByte, kDsdSilenceByte);
    return total;
  }
  for (int m = 0; m < 2; ++m)
    for (int c = 0; c < channels; ++c)
      writeSlot(layout, frame[m] + c * slot, markerOf(st.dopBuffer + m), kDsdSilenceByte,
                kDsdSilenceByte);
  for (int f = 0; f < frames; ++f)
    std::memcpy(out + (long long)f * frameBytes, frame[f & 1], size_t(frameBytes));
  return total;
}

long long dsdRender_pack(tDsdRenderState& st, int format, const unsigned char* const lane[2],
                         int count, unsigned char* out, int channels) {
  const tDsdLayout layout = dsdRender_layout(format);
  if (layout == tDsdLayout::None || !out || count <= 0 || channels <= 0) return 0;
  const int frames = count / 16;
  const int slot = dsdRender_slotBytes(layout);
  const int frameBytes = slot * channels;
  const unsigned char* L = lane[0];
  const unsigned char* R = lane[1];
  const bool dop = layout == tDsdLayout::DopPacked || layout == tDsdLayout::DopFloat;
  int cur = st.dopCursor;
  unsigned char* p = out;
  for (int f = 0; f < frames; ++f, p += frameBytes) {
    const uint8_t m = markerOf(cur + f);
    writeSlot(layout, p, m, L[2 * f], L[2 * f + 1]);
    if (channels > 1) writeSlot(layout, p + slot, m, R[2 * f], R[2 * f + 1]);
  }
  if (dop) cur ^= frames & 1;
  st.dopCursor = cur;
  return (long long)frames * frameBytes;
}

// ---- one part
// ----------------------------------------------------------------------------------------

namespace {

// One output of the 511-tap meter filter over the window that ends before
// `cur` + k: the history from position k on, then cur[0 .. k). Four
// accumulators keep the adder pipeline busy.
double2 meterFirSse2(const double2* coefs, const double2* hist, const double2* cur, int k) {
  const int taps = kDsdMeterTaps;
  const int hc = k >= taps ? 0 : taps - k;
  const double2* hsrc = hist + (taps - hc);
  const double2* csrc = k >= taps ? cur + k - taps : cur;
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  auto run = [&](const double2* v, const double2* c, int n) {
    int t = 0;
    for (; t + 4 <= n; t += 4) {
      a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_load_pd(&v[t].left), _mm_load_pd(&c[t].left)));
      a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_load_pd(&v[t + 1].left), _mm_load_pd(&c[t + 1].left)));
      a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_load_pd(&v[t + 2].left), _mm_load_pd(&c[t + 2].left)));
      a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_load_pd(&v[t + 3].left), _mm_load_pd(&c[t + 3].left)));
    }
    for (; t < n; ++t)
      a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_load_pd(&v[t].left), _mm_load_pd(&c[t].left)));
  };
  run(hsrc, coefs, hc);
  run(csrc, coefs + hc, taps - hc);
  double2 y;
  _mm_store_pd(&y.left, _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3)));
  return y;
}

// The same filter, two taps per 256-bit register (the sums in another order:
// the readings agree to the last few bits).
__attribute__((target("avx"))) void firRunAvx(__m256d* acc, __m128d* rest, const double2* v,
                                              const double2* c, int n) {
  const double* vp = &v[0].left;
  const double* cp = &c[0].left;
  __m256d a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
  int t = 0;
  for (; t + 8 <= n; t += 8) {
    a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(vp + 2 * t), _mm256_loadu_pd(cp + 2 * t)));
    a1 = _mm256_add_pd(
        a1, _mm256_mul_pd(_mm256_loadu_pd(vp + 2 * t + 4), _mm256_loadu_pd(cp + 2 * t + 4)));
    a2 = _mm256_add_pd(
        a2, _mm256_mul_pd(_mm256_loadu_pd(vp + 2 * t + 8), _mm256_loadu_pd(cp + 2 * t + 8)));
    a3 = _mm256_add_pd(
        a3, _mm256_mul_pd(_mm256_loadu_pd(vp + 2 * t + 12), _mm256_loadu_pd(cp + 2 * t + 12)));
  }
  __m128d r = *rest;
  for (; t < n; ++t)
    r = _mm_add_pd(r, _mm_mul_pd(_mm_load_pd(vp + 2 * t), _mm_load_pd(cp + 2 * t)));
  acc[0] = a0;
  acc[1] = a1;
  acc[2] = a2;
  acc[3] = a3;
  *rest = r;
}

__attribute__((target("avx"))) double2 meterFirAvx(const double2* coefs, const double2* hist,
                                                   const double2* cur, int k) {
  const int taps = kDsdMeterTaps;
  const int hc = k >= taps ? 0 : taps - k;
  const double2* hsrc = hist + (taps - hc);
  const double2* csrc = k >= taps ? cur + k - taps : cur;
  __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                    _mm256_setzero_pd()};
  __m128d rest = _mm_setzero_pd();
  firRunAvx(acc, &rest, hsrc, coefs, hc);
  firRunAvx(acc, &rest, csrc, coefs + hc, taps - hc);
  const __m256d s = _mm256_add_pd(_mm256_add_pd(acc[0], acc[1]), _mm256_add_pd(acc[2], acc[3]));
  const __m128d y2 =
      _mm_add_pd(_mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1)), rest);
  double2 y;
  _mm_store_pd(&y.left, y2);
  return y;
}

typedef double2 (*tMeterFir)(const double2*, const double2*, const double2*, int);
const bool kHaveAvx = __builtin_cpu_supports("avx");
const tMeterFir meterFir = kHaveAvx ? meterFirAvx : meterFirSse2;

// The meter over one piece of meter samples m (count of them): outputs at
// k = 0, interval, 2 interval, ... < count from the 511 meter samples before
// k; the history then keeps the last 511. Returns the piece's peak.
double2 meterPiece(tDsdRenderState& st, const double2* m, int count) {
  double2 peak{0.0, 0.0};
  const int taps = kDsdMeterTaps;
  if (st.meterDesigned) {
    const int step = std::max(1, st.meterInterval);
    for (int k = 0; k < count; k += step) {
      const double2 y = meterFir(st.meterCoefs, st.meterHistory, m, k);
      peak.left = std::max(peak.left, std::fabs(y.left) / kDsdFullScale);
      peak.right = std::max(peak.right, std::fabs(y.right) / kDsdFullScale);
    }
  }
  if (count >= taps) {
    std::memcpy(static_cast<void*>(st.meterHistory), m + count - taps, sizeof(double2) * taps);
  } else if (count > 0) {
    std::memmove(static_cast<void*>(st.meterHistory), st.meterHistory + count,
                 sizeof(double2) * (taps - count));
    std::memcpy(static_cast<void*>(st.meterHistory + taps - count), m, sizeof(double2) * count);
  }
  return peak;
}

// The same meter straight from the source bytes (meter input = the source
// bits x 2^55): 64 table look-ups per output and lane. count is a multiple
// of 8 and the interval of 8. Keeps the sample history equal to what the
// sample path would hold.
double2 meterPieceBits(tDsdRenderState& st, const unsigned char* const lane[2], int count) {
  double2 peak{0.0, 0.0};
  const int nb = count / 8;
  const double* T = st.meterTables.get();
  const int winLane = 64 + st.capacity / 8 + 8;
  for (int l = 0; l < 2; ++l) {
    unsigned char* w = st.meterWindow.get() + l * winLane;
    std::memcpy(w, st.meterSrcHistory[l], 64);
    std::memcpy(w + 64, lane[l], size_t(nb));
    if (st.meterDesigned) {
      double pk = 0.0;
      const int step = st.meterInterval;
      for (int k = 0; k < count; k += step) {
        const unsigned char* b = w + k / 8;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const double* t = T;
        for (int j = 0; j < 64; j += 4, t += 1024) {
          s0 += t[b[j]];
          s1 += t[256 + b[j + 1]];
          s2 += t[512 + b[j + 2]];
          s3 += t[768 + b[j + 3]];
        }
        pk = std::max(pk, std::fabs((s0 + s1) + (s2 + s3)));
      }
      (l ? peak.right : peak.left) = pk;
    }
    std::memcpy(st.meterSrcHistory[l], w + nb, 64);
    // The last 511 samples as the sample path would have kept them.
    const int from = 64 * 8 + count - kDsdMeterTaps;  // bit index in w
    for (int t = 0; t < kDsdMeterTaps; ++t) {
      const int bit = from + t;
      const double v = ((w[bit / 8] >> (7 - bit % 8)) & 1) ? kDsdFullScale : -kDsdFullScale;
      (l ? st.meterHistory[t].right : st.meterHistory[t].left) = v;
    }
  }
  return peak;
}

// Volume over n samples in place, limited to the modulator's full scale
// (min/max in this order keep a NaN as the scalar compare would), and the
// meter's copy before the volume (lane 0 twice for a mono file) unless m is
// null.
inline void scaleChunk(double2* x, double2* m, int n, double2 tv, double2 meterGain, bool mono) {
  const __m128d g = _mm_set_pd(tv.right, tv.left);
  const __m128d mg = _mm_set_pd(meterGain.right, meterGain.left);
  const __m128d hi = _mm_set1_pd(kDsdFullScale), lo = _mm_set1_pd(-kDsdFullScale);
  for (int k = 0; k < n; ++k) {
    const __m128d v = _mm_load_pd(&x[k].left);
    if (m) {
      const __m128d mv = mono ? _mm_unpacklo_pd(v, v) : v;
      _mm_store_pd(&m[k].left, _mm_mul_pd(mv, mg));
    }
    _mm_store_pd(&x[k].left, _mm_max_pd(lo, _mm_min_pd(hi, _mm_mul_pd(v, g))));
  }
}

// Keeps the last source bytes for the byte-table meter.
void keepSourceHistory(tDsdRenderState& st, const unsigned char* const lane[2], int count) {
  const int nb = count / 8;
  for (int l = 0; l < 2; ++l) {
    uint8_t* h = st.meterSrcHistory[l];
    if (nb >= 64) {
      std::memcpy(h, lane[l] + nb - 64, 64);
    } else if (nb > 0) {
      std::memmove(h, h + nb, size_t(64 - nb));
      std::memcpy(h + 64 - nb, lane[l], size_t(nb));
    }
  }
}

// Keeps the tail of the modulator's input while the modulator is idle.
void keepWarm(tDsdRenderState& st, const double2* x, int count) {
  double2* w = st.warm.get();
  if (!w) return;
  const int keep = kDsdWarmSamples;
  if (count >= keep) {
    std::memcpy(static_cast<void*>(w), x + count - keep, sizeof(double2) * keep);
    st.warmCount = keep;
  } else {
    const int old = std::min(st.warmCount, keep - count);
    std::memmove(static_cast<void*>(w), w + st.warmCount - old, sizeof(double2) * old);
    std::memcpy(static_cast<void*>(w + old), x, sizeof(double2) * count);
    st.warmCount = old + count;
  }
}

bool pendingAny(const tDsdRenderState& st) {
  if (!st.fadeReq || !st.fadeAck) return false;
  for (int l = 0; l < 2; ++l)
    if (dsdRender_pending(st.fadeReq[l].load(std::memory_order_relaxed),
                          st.fadeAck[l].load(std::memory_order_relaxed)) != tDsdPending::None)
      return true;
  return false;
}

inline double2 fadeGain(const tDsdRenderState& st) {
  return st.fade.gain ? st.fade.gain(st.fade.obj) : double2{1.0, 1.0};
}
inline double fadeGain0(const tDsdRenderState& st) { return fadeGain(st).left; }
inline double fadeTarget0(const tDsdRenderState& st) {
  return st.fade.target ? st.fade.target(st.fade.obj).left : 1.0;
}
inline void fadeStep(tDsdRenderState& st) {
  if (st.fade.step) st.fade.step(st.fade.obj);
}

int laneRow(const tDsdRenderState& st, const tDsdPartEnv& env, bool pure, int i) {
  const int req = st.fadeReq ? st.fadeReq[i].load(std::memory_order_relaxed) : 0;
  const int ack = st.fadeAck ? st.fadeAck[i].load(std::memory_order_relaxed) : 0;
  const tDsdLaneSituation s{dsdRender_pending(req, ack),
                            st.dsm->pureActive[i],
                            st.dsm->pureWanted[i],
                            fadeGain0(st),
                            fadeTarget0(st),
                            pure,
                            env.eqOn};
  const int ri = dsdRender_pureRow(s);
  return ri < 0 ? kDsdPureTableRows - 1 : ri;
}

// One piece of at most st.capacity samples.
tDsdPartResult convertPiece(tDsdRenderState& st, const tDsdPartEnv& env, int format, int count,
                            int offset, double2* x, unsigned char* const* src, unsigned char* out,
                            int channels) {
  tDsdPartResult res;
  classDsm5thApp& dsm = *st.dsm;
  double2 meterGain{1.0, 1.0};
  if (env.meteringPoint == 1 && st.totalVol)
    meterGain = {st.totalVol[0].load(std::memory_order_relaxed),
                 st.totalVol[1].load(std::memory_order_relaxed)};
  const bool haveSrc = src && src[0] && src[1];
  unsigned char* source[2] = {haveSrc ? src[0] : st.silenceLane[0],
                              haveSrc ? src[1] : st.silenceLane[1]};
  unsigned char* silence[2] = {st.silenceLane[0], st.silenceLane[1]};
  // The EQ or a volume other than unity forbids the source stream (also
  // while a fade is pending, where the table does not look at the EQ).
  const bool pure = env.dsdPure && env.dsdPureFade && !env.eqOn && env.masterVol.left == 1.0 &&
                    env.masterVol.right == 1.0;
  // The meter input is the source bit stream itself: the byte tables serve.
  const bool bitsMeter = pure && haveSrc && !env.eqOn && meterGain.left == 1.0 &&
                         meterGain.right == 1.0 && count % 8 == 0 && st.meterInterval % 8 == 0 &&
                         st.meterTables;
  double2* meter = st.meterBuf.get();

  // The rows of both lanes. The smoother moves in the volume loop only
  // while both lanes run modulated; otherwise the rows can be looked up
  // first (nothing the modulator does changes what they read; a smoother
  // step in lane 0's row makes lane 1's row be looked up again below).
  auto fadeMoves = [&] {
    return dsm.pureActive[0] == 0 && dsm.pureActive[1] == 0 && dsm.pureWanted[0] == 0 &&
           dsm.pureWanted[1] == 0;
  };
  int row[2] = {-1, -1};
  auto lookRows = [&] {
    row[0] = laneRow(st, env, pure, 0);
    row[1] = laneRow(st, env, pure, 1);
  };
  auto staysSource = [&](int i) {
    const tDsdPureRow& r = kDsdPureTable[row[i]];
    const int w = r.setWanted >= 0 ? r.setWanted : dsm.pureWanted[i];
    return !r.stepFade && dsm.pureActive[i] == 1 && w == 1;
  };
  bool skipModulator = false;
  if (!fadeMoves()) {
    lookRows();
    skipModulator = count % 8 == 0 && staysSource(0) && staysSource(1) && st.warm;
  }

  if (skipModulator && bitsMeter) {
    // Both lanes carry the source and the meter reads the source bytes:
    // the scaled samples are needed only as the modulator's warm tail.
    const double2 g = fadeGain(st);
    const double2 tv{env.masterVol.left * g.left, env.masterVol.right * g.right};
    if (st.totalVol) {
      st.totalVol[0].store(tv.left, std::memory_order_relaxed);
      st.totalVol[1].store(tv.right, std::memory_order_relaxed);
    }
    const int from = std::max(0, count - kDsdWarmSamples);
    scaleChunk(x + from, nullptr, count - from, tv, meterGain, env.mono);
  } else {
    // Volume in chunks of 500 samples; the fade moves one step per chunk
    // while both lanes run modulated.
    for (int c0 = 0; c0 < count; c0 += kVolChunk) {
      const int c1 = std::min(count, c0 + kVolChunk);
      const double2 g = fadeGain(st);
      const double2 tv{env.masterVol.left * g.left, env.masterVol.right * g.right};
      if (st.totalVol) {
        st.totalVol[0].store(tv.left, std::memory_order_relaxed);
        st.totalVol[1].store(tv.right, std::memory_order_relaxed);
      }
      scaleChunk(x + c0, bitsMeter ? nullptr : meter + c0, c1 - c0, tv, meterGain, env.mono);
      if (fadeMoves()) fadeStep(st);
    }
  }
  if (row[0] < 0) lookRows();

  // Modulate (unless every whole byte is about to be replaced).
  const int phase = offset % 8;
  const double2 muteAmount =
      st.fade.oneMinusGain ? st.fade.oneMinusGain(st.fade.obj) : double2{0.0, 0.0};
  unsigned char* mod[2] = {st.modLane[0], st.modLane[1]};
  unsigned char volatile* volMod[2] = {mod[0], mod[1]};
  if (skipModulator) {
    keepWarm(st, x, count);
    st.modulatorIdle = true;
  } else {
    if (st.modulatorIdle) {
      // Settle the loop on the signal that preceded this part.
      dsm.initDsm5thIntegrators(0);
      if (st.warmCount > 0) dsm.dsm5th(mod, st.warm.get(), unsigned(st.warmCount), 0, &muteAmount);
      st.modulatorIdle = false;
      st.warmCount = 0;
    }
    const bool settled = !pendingAny(st) && dsm.pureActive[0] == dsm.pureWanted[0] &&
                         dsm.pureActive[1] == dsm.pureWanted[1];
    if (settled)
      dsm.dsm5th(mod, x, unsigned(count), phase, &muteAmount);
    else
      dsm.dsm5thFade(volMod, x, unsigned(count), phase, &muteAmount);
  }

  // Per lane: what may be spliced in. The history byte after the part's
  // start is the real source byte whenever there is a source stream, so a
  // lane that still copies the source while it waits to leave it copies
  // the right bytes.
  const bool useSrc = haveSrc;
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && kDsdPureTable[row[0]].stepFade) row[1] = laneRow(st, env, pure, 1);
    const int ri = row[i];
    const tDsdPureRow& r = kDsdPureTable[ri];
    if (r.ack && st.fadeAck) st.fadeAck[i].store(r.ack, std::memory_order_relaxed);
    int32_t& K = dsm.cutFlags[i];
    switch (r.cut) {
      case tDsdCut::Keep:
        break;
      case tDsdCut::Clear:
        K = 0;
        break;
      case tDsdCut::Or80:
        K |= 0x80;
        break;
      case tDsdCut::ByActive:
        K = dsm.pureActive[i] != 0 ? 0 : (K | 0x80);
        break;
    }
    if (r.setWanted >= 0) dsm.pureWanted[i] = r.setWanted;
    if (r.stepFade) {
      fadeStep(st);
      if (fadeGain0(st) == 0.0) {
        K |= 0x80;
        dsm.pureWanted[i] = 1;
      }
    }
    const bool toSilence = r.stream == tDsdStream::Silence ||
                           (r.stream == tDsdStream::SilenceIfG0 && fadeGain0(st) == 0.0);
    int delay = env.delayConvFir;
    if (toSilence)
      delay = r.delay == tDsdDelay::Phase ? phase : 0;
    else if (r.delay == tDsdDelay::SourcePlusPhase)
      delay = env.delayConvFir + phase;
    st.lastRow[i] = ri;
    st.lastSilence[i] = toSilence;
    st.lastDelay[i] = delay;
    const int wasActive = dsm.pureActive[i];
    dsm.compareDsm(volMod, toSilence ? silence : source, count, i, delay, useSrc);
    if (!toSilence && haveSrc && (wasActive == 1 || dsm.pureActive[i] == 1))
      st.splicedLaneParts.fetch_add(1, std::memory_order_relaxed);
  }

  // Source history: the three source bytes that end the part (kept for
  // any real source stream, not only while DSD-pure is allowed, for the
  // same reason as above).
  if (fadeGain0(st) == 0.0) {
    for (int l = 0; l < 2; ++l) std::memset(dsm.srcHistory[l], kDsdSilenceByte, 3);
  } else if (haveSrc) {
    const int whole = count / 8;
    for (int l = 0; l < 2; ++l) {
      uint8_t* h = dsm.srcHistory[l];
      const unsigned char* s = source[l];
      if (whole >= 3) {
        std::memcpy(h, s + whole - 3, 3);
      } else {
        for (int b = 0; b < whole; ++b) {
          h[0] = h[1];
          h[1] = h[2];
          h[2] = s[b];
        }
      }
    }
  }
  if (env.mono) std::memcpy(mod[1], mod[0], size_t((count + 7) / 8));

  if (bitsMeter) {
    const unsigned char* lanes[2] = {source[0], env.mono ? source[0] : source[1]};
    res.peak = meterPieceBits(st, lanes, count);
  } else {
    res.peak = meterPiece(st, meter, count);
    if (haveSrc && count % 8 == 0) {
      const unsigned char* lanes[2] = {source[0], source[1]};
      keepSourceHistory(st, lanes, count);
    }
  }
  if (count % 32 != 0) st.oddParts.fetch_add(1, std::memory_order_relaxed);
  const unsigned char* lanes[2] = {mod[0], mod[1]};
  res.bytes = dsdRender_pack(st, format, lanes, count, out, channels);
  return res;
}

}  // namespace

bool dsdRender_meterFirKernel(bool avx, const double2* coefs, const double2* hist,
                              const double2* cur, int k, double2* y) {
  if (avx && !kHaveAvx) return false;
  *y = avx ? meterFirAvx(coefs, hist, cur, k) : meterFirSse2(coefs, hist, cur, k);
  return true;
}

tDsdPartResult dsdRender_convertPart(tDsdRenderState& st, const tDsdPartEnv& env, int format,
                                     int count, int offset, double2* block,
                                     unsigned char* const* src, unsigned char* out, int channels) {
  tDsdPartResult total;
  if (!st.dsm || !dsdRender_isDsd(format) || count <= 0 || !block || !out || channels <= 0 ||
      st.capacity <= 0)
    return total;
  st.parts.fetch_add(1, std::memory_order_relaxed);
  // Pieces of the reserve: whole 32-sample groups, the source advancing
  // with them.
  int done = 0;
  while (done < count) {
    const int n = std::min(count - done, st.capacity);
    unsigned char* s[2] = {nullptr, nullptr};
    if (src && src[0] && src[1]) {
      s[0] = src[0] + done / 8;
      s[1] = src[1] + done / 8;
    }
    const tDsdPartResult r = convertPiece(st, env, format, n, offset + done, block + done,
                                          src ? s : nullptr, out + total.bytes, channels);
    total.bytes += r.bytes;
    total.peak.left = std::max(total.peak.left, r.peak.left);
    total.peak.right = std::max(total.peak.right, r.peak.right);
    done += n;
  }
  return total;
}

// ---- oscillator
// ---------------------------------------------------------------------------------------

double2 dsdRender_oscillatorDsd(tDsdRenderState& st, const tOscOutput& osc, int format, int samples,
                                const double2* sine, double2* work, unsigned char* out,
                                int channels) {
  double2 hold{0.0, 0.0};
  if (!out || samples <= 0 || channels <= 0) return hold;
  if (!dsdRender_isDsd(format) || st.capacity <= 0) return hold;
  unsigned char* lanes[2] = {st.modLane[0], st.modLane[1]};
  int done = 0;
  long long written = 0;
  while (done < samples) {
    const int n = std::min(samples - done, st.capacity);
    const int nBytes = (n + 7) / 8;
    if (osc.pattern) {
      for (int b = 0; b < nBytes; ++b) {
        const int byteIndex = (done / 8 + b) & 3;
        const uint8_t v = uint8_t(osc.patternWord >> (24 - 8 * byteIndex));
        lanes[0][b] = lanes[1][b] = v;
      }
    } else if (st.dsm && sine && work) {
      for (int k = 0; k < n; ++k) {
        work[k].left = clip(sine[done + k].left * kTwoPow54, kOscDsdLimit);
        work[k].right = clip(sine[done + k].right * kTwoPow54, kOscDsdLimit);
      }
      const double2 noMute{0.0, 0.0};
      st.dsm->dsm5th(lanes, work, unsigned(n), 0, &noMute);
    } else {
      std::memset(lanes[0], kDsdSilenceByte, size_t(nBytes));
      std::memset(lanes[1], kDsdSilenceByte, size_t(nBytes));
    }
    const unsigned char* cl[2] = {lanes[0], lanes[1]};
    written += dsdRender_pack(st, format, cl, n, out + written, channels);
    done += n;
  }
  if (osc.pattern)
    hold.left = hold.right = double(osc.patternWord);
  else
    hold.left = hold.right = osc.level * 0.5;
  return hold;
}
