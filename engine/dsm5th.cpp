#include "engine/dsm5th.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/simdKernel.h"

namespace {

constexpr int64_t kUnit = int64_t(1) << 55;
constexpr double kUnitD = 36028797018963968.0;  // 2^55
constexpr uint64_t kHistoryInit = 0x9696969696969696ull;
constexpr int kOverloadHoldBytes = 5000;
constexpr int64_t kSearchRelaxSamples = 1411200;
constexpr int kCutShift[5] = {8, 12, 15, 17, 18};
// Mute pattern P for bit positions 0..7 (units of 2^55).
constexpr double kPattern[8] = {-1, -1, 1, -1, 1, 1, -1, 1};

inline int64_t wrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t wrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t truncToInt64(double v) { return _mm_cvttsd_si64(_mm_set_sd(v)); }

// Upper 32 bits of s0, bit-inverted when negative.
inline int32_t s0Magnitude(int64_t s0) {
  const int32_t hi = int32_t(s0 >> 32);
  return hi < 0 ? ~hi : hi;
}

// The loop state of one lane, kept in locals during a call.
struct Lane {
  int64_t s0, s1, s2, s3, s4;
  int64_t fb, fbFallback, accFallback, req, reqOut;
  uint64_t bits, bitsFallback;
};

struct Consts {
  int64_t outerHi;  // outerThreshold / 2^32
  int64_t level[4];
  int64_t bitLv[2];
  unsigned sh[4];
};

// One sample of one lane. The quantiser's decision of this sample drives
// this sample's integrator updates. Written without branches or tables:
// the two lanes' chains then overlap well.
template <bool kStdShift>
inline __attribute__((always_inline)) void stepLane(Lane& L, const Consts& c, int64_t x) {
  const int64_t u = c.bitLv[1];    // one unit
  const int64_t tr = L.req >> 63;  // -1 when the output bit is 0
  L.bits = (L.bits << 1) | uint64_t(tr + 1);
  const int64_t reqOut = (u ^ tr) - tr;  // +-1 unit by the bit
  const int64_t ts = L.s4 >> 63;         // -1 when s4 < 0
  const int64_t hi = L.s4 >> 32;
  const int64_t outer = -int64_t(uint64_t(hi + c.outerHi) > uint64_t(2 * c.outerHi));
  const int64_t base = (u ^ ts) - ts;                       // +-1 unit by the sign of s4
  const int64_t fb = wrapAdd(base, (base + base) & outer);  // +-3 units on the outer levels
  L.fb = fb;
  L.req = wrapAdd(L.req, wrapSub(fb, reqOut));
  const unsigned sh0 = kStdShift ? 4 : c.sh[0], sh1 = kStdShift ? 3 : c.sh[1];
  const unsigned sh2 = kStdShift ? 2 : c.sh[2], sh3 = kStdShift ? 1 : c.sh[3];
  L.s4 = wrapAdd(L.s4, wrapSub(L.s3 >> sh3, fb));
  L.s3 = wrapAdd(L.s3, wrapSub(L.s2 >> sh2, fb));
  L.s2 = wrapAdd(L.s2, wrapSub(L.s1 >> sh1, fb));
  L.s1 = wrapAdd(L.s1, wrapSub(L.s0 >> sh0, fb));
  L.s0 = wrapAdd(L.s0, wrapSub(x, fb));
  const int64_t tf = L.accFallback >> 63;
  L.bitsFallback = (L.bitsFallback << 1) | uint64_t(tf + 1);
  L.accFallback = wrapAdd(L.accFallback, wrapSub(x, (u ^ tf) - tf));
}

// The state words a sample leaves that the recurrence itself does not need.
inline void finishLane(Lane& L, const Consts& c) {
  const int64_t u = c.bitLv[1];
  L.reqOut = (L.bits & 1) ? u : -u;
  L.fbFallback = (L.bitsFallback & 1) ? u : -u;
}

// Runs bit positions k0 .. k1-1 of one byte for both lanes. src points at
// the pair of position 0 of this byte (positions below k0 are not read).
template <bool kStdShift, bool kPattern>
inline __attribute__((always_inline)) void runPlain(Lane& a, Lane& b, const Consts& c,
                                                    const double* src, const double2* pat,
                                                    unsigned k0, unsigned k1) {
  // One lane after the other: each lane's state then fits the registers.
  Lane A = a;
  for (unsigned k = k0; k < k1; ++k) {
    const double* s = src + 2 * k;
    stepLane<kStdShift>(A, c, truncToInt64(kPattern ? s[0] + pat[k].left : s[0]));
  }
  a = A;
  Lane B = b;
  for (unsigned k = k0; k < k1; ++k) {
    const double* s = src + 2 * k;
    stepLane<kStdShift>(B, c, truncToInt64(kPattern ? s[1] + pat[k].right : s[1]));
  }
  b = B;
}

// The overload guard. It advances in every byte, the last one included,
// so a caller passing one byte per call leaves the fallback like any other.
// At the start of a byte in overload mode: true when the integrators are to
// be cleared (the count-down restarts).
inline bool overloadStart(classDsm5th& m) {
  if (m.overloadPrev == 0 || m.overloadHard) {
    m.overloadHold = kOverloadHoldBytes;
    return true;  // clear the five integrators of both lanes
  }
  if (m.overloadHold > 0) --m.overloadHold;
  return false;
}

// After a byte: enter = s0 passed the entry limit in either lane, hold = it
// is above the hold limit.
inline void overloadEnd(classDsm5th& m, bool ovByte, bool enter, bool hold) {
  m.overloadPrev = m.overload;
  if (ovByte) {
    m.overloadHard = enter ? 1 : 0;
    m.overload = (m.overloadHold > 0 || hold) ? 1 : 0;
  } else {
    m.overload = enter ? 1 : 0;
  }
}

// The byte written for a run: the main bits, or in overload mode the
// fallback bits delayed by 15 samples; a partial last byte keeps its
// samples in its high bits.
inline unsigned char outByte(uint64_t bits, uint64_t fallback, bool ov, unsigned pad) {
  return static_cast<unsigned char>(((ov ? fallback >> 15 : bits) << pad) & 0xFF);
}

// The values the mute pattern adds at bit positions 0..7 for a level.
inline void patternOf(const double2& level, double2 pat[8]) {
  for (int k = 0; k < 8; ++k)
    pat[k] = {level.left * kPattern[k] * kUnitD, level.right * kPattern[k] * kUnitD};
}

inline bool usesAvx2(int kernel) {
  return kernel != classDsm5th::kPairSse2 && simdKernelAvailable(tSimdKernel::avx2);
}

// ---- the pair loop: both lanes at once, for the standard couplings
// (shifts 4, 3, 2, 1). Every step is exact 64-bit integer arithmetic, so
// the bits equal those of stepLane, whatever the order of the additions.
//
// SSE2 has no 64-bit arithmetic right shift: with the sign bit flipped,
// x + 2^63 is x offset into the unsigned range, so sra(x, k) =
// ((x ^ 2^63) >>> k) - 2^(63 - k) exactly. The shifted integrators s0..s3
// are kept offset (addition preserves it); s4 is kept as it is.
//
// The quantiser levels (+-1, +-3 units) and the 1-bit levels (+-1 unit)
// have zero low 32 bits. They are computed on the upper 32-bit halves
// alone, from sign masks that one 32-bit arithmetic shift gives there; the
// lower halves come out zero by construction ((0 ^ m) - m = 0, masks
// against zero), so the 64-bit words are exact.

constexpr int64_t kTop = INT64_MIN;

inline __m128i pair64(int64_t l, int64_t r) { return _mm_set_epi64x(r, l); }
inline int64_t lane64(__m128i v, int l) {
  return l ? _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)) : _mm_cvtsi128_si64(v);
}
inline __m128i flipTop(__m128i x) { return _mm_xor_si128(x, _mm_set1_epi64x(kTop)); }

// sra(x, k) of x held as x ^ 2^63.
template <int k>
inline __m128i sraOffset(__m128i xOff) {
  const __m128i off = _mm_set1_epi64x(int64_t(uint64_t(1) << (63 - k)));
  return _mm_sub_epi64(_mm_srli_epi64(xOff, k), off);
}

// True when, in either lane, the upper 32 bits of s0 (bit-inverted when
// negative) exceed lim.
inline bool s0Exceeds(__m128i S0, int32_t lim) {
  const __m128i h = _mm_shuffle_epi32(S0, 0xF5);
  const __m128i mag = _mm_xor_si128(h, _mm_srai_epi32(h, 31));
  return _mm_movemask_pd(_mm_castsi128_pd(_mm_cmpgt_epi32(mag, _mm_set1_epi32(lim)))) != 0;
}

// The loop constants, in every 64-bit lane.
struct PairConsts {
  int64_t u;      // one unit
  int32_t outer;  // outerThreshold / 2^32
};

// Quantiser output from s4: +-1 unit by its sign, +-3 units when the upper
// 32 bits of s4 exceed the threshold in magnitude.
inline __m128i quantise(__m128i S4, __m128i U, __m128i T, __m128i NT) {
  const __m128i ts = _mm_srai_epi32(S4, 31);
  const __m128i base = _mm_sub_epi32(_mm_xor_si128(U, ts), ts);
  const __m128i outer = _mm_or_si128(_mm_cmpgt_epi32(S4, T), _mm_cmpgt_epi32(NT, S4));
  return _mm_add_epi32(base, _mm_and_si128(_mm_add_epi32(base, base), outer));
}

// Appends v output bits to a history from their inverted run (1 where the
// accumulator was negative: output bit 0), the earliest in the highest bit.
inline void appendInverted(uint32_t nb, unsigned v, uint64_t& bits) {
  bits = (bits << v) | (~uint64_t(nb) & ((uint64_t(1) << v) - 1));
}

// Bit histories of both lanes, main and fallback.
struct PairBits {
  uint64_t bits[2], fallback[2];
};

// SSE2: the five integrators and the requantiser in 128-bit registers, the
// fallback modulator in general registers beside them.
struct Sse2Pair {
  struct State {
    __m128i S0, S1, S2, S3, S4, REQ, FB;
    __m128i NB;  // this run's output bits per lane, inverted, in the upper halves
    int64_t acc[2];
    PairBits b;
  };
  __m128i U, T, NT;
  int64_t u;

  explicit Sse2Pair(const PairConsts& c)
      : U(_mm_set1_epi64x(c.u)), T(_mm_set1_epi32(c.outer)), NT(_mm_set1_epi32(-c.outer)), u(c.u) {}

  static State load(const Lane L[2]) {
    State s;
    s.S0 = pair64(L[0].s0 ^ kTop, L[1].s0 ^ kTop);
    s.S1 = pair64(L[0].s1 ^ kTop, L[1].s1 ^ kTop);
    s.S2 = pair64(L[0].s2 ^ kTop, L[1].s2 ^ kTop);
    s.S3 = pair64(L[0].s3 ^ kTop, L[1].s3 ^ kTop);
    s.S4 = pair64(L[0].s4, L[1].s4);
    s.REQ = pair64(L[0].req, L[1].req);
    s.FB = pair64(L[0].fb, L[1].fb);
    for (int l = 0; l < 2; ++l) {
      s.acc[l] = L[l].accFallback;
      s.b.bits[l] = L[l].bits;
      s.b.fallback[l] = L[l].bitsFallback;
    }
    return s;
  }
  static void store(const State& s, Lane L[2]) {
    for (int l = 0; l < 2; ++l) {
      L[l].s0 = lane64(s.S0, l) ^ kTop;
      L[l].s1 = lane64(s.S1, l) ^ kTop;
      L[l].s2 = lane64(s.S2, l) ^ kTop;
      L[l].s3 = lane64(s.S3, l) ^ kTop;
      L[l].s4 = lane64(s.S4, l);
      L[l].req = lane64(s.REQ, l);
      L[l].fb = lane64(s.FB, l);
      L[l].accFallback = s.acc[l];
      L[l].bits = s.b.bits[l];
      L[l].bitsFallback = s.b.fallback[l];
    }
  }
  static void clearIntegrators(State& s) {
    s.S0 = s.S1 = s.S2 = s.S3 = _mm_set1_epi64x(kTop);  // zero, offset
    s.S4 = _mm_setzero_si128();
  }
  static __m128i s0(const State& s) { return flipTop(s.S0); }

  // One sample of both lanes.
  template <bool kAdd>
  inline __attribute__((always_inline)) void step(State& s, const double* x, __m128d pat) const {
    __m128d xd = _mm_load_pd(x);
    if (kAdd) xd = _mm_add_pd(xd, pat);
    const int64_t x0 = _mm_cvttsd_si64(xd);
    const int64_t x1 = _mm_cvttsd_si64(_mm_unpackhi_pd(xd, xd));
    const __m128i X = _mm_unpacklo_epi64(_mm_cvtsi64_si128(x0), _mm_cvtsi64_si128(x1));
    const __m128i tr = _mm_srai_epi32(s.REQ, 31);
    s.NB = _mm_sub_epi32(_mm_add_epi32(s.NB, s.NB), tr);
    const __m128i reqOut = _mm_sub_epi32(_mm_xor_si128(U, tr), tr);  // +-1 unit by the bit
    const __m128i FB = quantise(s.S4, U, T, NT);
    s.FB = FB;
    s.REQ = _mm_add_epi64(s.REQ, _mm_sub_epi32(FB, reqOut));
    const __m128i d3 = sraOffset<1>(s.S3), d2 = sraOffset<2>(s.S2), d1 = sraOffset<3>(s.S1),
                  d0 = sraOffset<4>(s.S0);
    s.S4 = _mm_add_epi64(s.S4, _mm_sub_epi64(d3, FB));
    s.S3 = _mm_add_epi64(s.S3, _mm_sub_epi64(d2, FB));
    s.S2 = _mm_add_epi64(s.S2, _mm_sub_epi64(d1, FB));
    s.S1 = _mm_add_epi64(s.S1, _mm_sub_epi64(d0, FB));
    s.S0 = _mm_add_epi64(s.S0, _mm_sub_epi64(X, FB));
    const int64_t t0 = s.acc[0] >> 63, t1 = s.acc[1] >> 63;
    s.b.fallback[0] = (s.b.fallback[0] << 1) | uint64_t(t0 + 1);
    s.b.fallback[1] = (s.b.fallback[1] << 1) | uint64_t(t1 + 1);
    s.acc[0] = wrapAdd(s.acc[0], wrapSub(x0, (u ^ t0) - t0));
    s.acc[1] = wrapAdd(s.acc[1], wrapSub(x1, (u ^ t1) - t1));
  }
  static void startRun(State& s) { s.NB = _mm_setzero_si128(); }
  static void endRun(State& s, unsigned v) {
    const uint64_t nb = uint64_t(_mm_cvtsi128_si64(_mm_shuffle_epi32(s.NB, 0x0D)));
    appendInverted(uint32_t(nb), v, s.b.bits[0]);
    appendInverted(uint32_t(nb >> 32), v, s.b.bits[1]);
  }
};

// AVX2: s0 with s2 and s1 with s3 in 256-bit registers (per-lane shift
// counts), the requantiser with the fallback accumulator in one register,
// whose four sign bits one movemask reads; s4 and the quantiser stay 128
// bits wide.
#define TM_AVX2 __attribute__((target("avx2")))
struct Avx2Pair {
  struct State {
    __m256i A, B, R;  // [s0 | s2], [s1 | s3] offset by 2^63; [requantAcc | fallbackAcc]
    __m256i NB;       // this run's output bits of R's four words, inverted, in the upper halves
    __m128i S4, FB;
    PairBits b;
  };
  __m128i T, NT;
  __m128d U1, N1, U3, N3;  // +-1 and +-3 units, to select by sign bits
  __m256d UU, NUU;         // +-1 unit in all four words
  __m256i shA, shB, offA, offB;

  TM_AVX2 explicit Avx2Pair(const PairConsts& c)
      : T(_mm_set1_epi32(c.outer)),
        NT(_mm_set1_epi32(-c.outer)),
        U1(_mm_castsi128_pd(_mm_set1_epi64x(c.u))),
        N1(_mm_castsi128_pd(_mm_set1_epi64x(-c.u))),
        U3(_mm_castsi128_pd(_mm_set1_epi64x(3 * c.u))),
        N3(_mm_castsi128_pd(_mm_set1_epi64x(-3 * c.u))),
        UU(_mm256_castsi256_pd(_mm256_set1_epi64x(c.u))),
        NUU(_mm256_castsi256_pd(_mm256_set1_epi64x(-c.u))),
        shA(_mm256_set_epi64x(2, 2, 4, 4)),
        shB(_mm256_set_epi64x(1, 1, 3, 3)),
        offA(_mm256_set_epi64x(int64_t(1) << 61, int64_t(1) << 61, int64_t(1) << 59,
                               int64_t(1) << 59)),
        offB(_mm256_set_epi64x(int64_t(1) << 62, int64_t(1) << 62, int64_t(1) << 60,
                               int64_t(1) << 60)) {}

  TM_AVX2 static __m256i join(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  TM_AVX2 static State load(const Lane L[2]) {
    State s;
    s.A = join(pair64(L[0].s0 ^ kTop, L[1].s0 ^ kTop), pair64(L[0].s2 ^ kTop, L[1].s2 ^ kTop));
    s.B = join(pair64(L[0].s1 ^ kTop, L[1].s1 ^ kTop), pair64(L[0].s3 ^ kTop, L[1].s3 ^ kTop));
    s.R = join(pair64(L[0].req, L[1].req), pair64(L[0].accFallback, L[1].accFallback));
    s.S4 = pair64(L[0].s4, L[1].s4);
    s.FB = pair64(L[0].fb, L[1].fb);
    for (int l = 0; l < 2; ++l) {
      s.b.bits[l] = L[l].bits;
      s.b.fallback[l] = L[l].bitsFallback;
    }
    return s;
  }
  TM_AVX2 static void store(const State& s, Lane L[2]) {
    const __m128i S0 = _mm256_castsi256_si128(s.A), S2 = _mm256_extracti128_si256(s.A, 1);
    const __m128i S1 = _mm256_castsi256_si128(s.B), S3 = _mm256_extracti128_si256(s.B, 1);
    const __m128i REQ = _mm256_castsi256_si128(s.R), ACC = _mm256_extracti128_si256(s.R, 1);
    for (int l = 0; l < 2; ++l) {
      L[l].s0 = lane64(S0, l) ^ kTop;
      L[l].s1 = lane64(S1, l) ^ kTop;
      L[l].s2 = lane64(S2, l) ^ kTop;
      L[l].s3 = lane64(S3, l) ^ kTop;
      L[l].s4 = lane64(s.S4, l);
      L[l].req = lane64(REQ, l);
      L[l].fb = lane64(s.FB, l);
      L[l].accFallback = lane64(ACC, l);
      L[l].bits = s.b.bits[l];
      L[l].bitsFallback = s.b.fallback[l];
    }
  }
  TM_AVX2 static void clearIntegrators(State& s) {
    s.A = s.B = _mm256_set1_epi64x(kTop);
    s.S4 = _mm_setzero_si128();
  }
  TM_AVX2 static __m128i s0(const State& s) { return flipTop(_mm256_castsi256_si128(s.A)); }

  // One sample of both lanes.
  template <bool kAdd>
  TM_AVX2 inline void step(State& s, const double* x, __m128d pat) const {
    __m128d xd = _mm_load_pd(x);
    if (kAdd) xd = _mm_add_pd(xd, pat);
    const int64_t x0 = _mm_cvttsd_si64(xd);
    const int64_t x1 = _mm_cvttsd_si64(_mm_unpackhi_pd(xd, xd));
    const __m128i X = _mm_unpacklo_epi64(_mm_cvtsi64_si128(x0), _mm_cvtsi64_si128(x1));
    s.NB = _mm256_sub_epi32(_mm256_add_epi32(s.NB, s.NB), _mm256_srai_epi32(s.R, 31));
    // The levels picked by sign bits (blendv reads bit 63 of each word):
    // +-1 unit by the requantiser's and the fallback's signs, and the
    // quantiser's +-1 or +-3 units by the sign of s4 and the outer test on
    // its upper half.
    const __m256i level = _mm256_castpd_si256(_mm256_blendv_pd(UU, NUU, _mm256_castsi256_pd(s.R)));
    const __m128d sign4 = _mm_castsi128_pd(s.S4);
    const __m128i outer = _mm_or_si128(_mm_cmpgt_epi32(s.S4, T), _mm_cmpgt_epi32(NT, s.S4));
    const __m128i FB = _mm_castpd_si128(_mm_blendv_pd(
        _mm_blendv_pd(U1, N1, sign4), _mm_blendv_pd(U3, N3, sign4), _mm_castsi128_pd(outer)));
    s.FB = FB;
    s.R = _mm256_add_epi64(s.R, _mm256_sub_epi64(join(FB, X), level));
    const __m256i dA = _mm256_sub_epi64(_mm256_srlv_epi64(s.A, shA), offA);  // [d0 | d2]
    const __m256i dB = _mm256_sub_epi64(_mm256_srlv_epi64(s.B, shB), offB);  // [d1 | d3]
    const __m256i FB2 = join(FB, FB);
    s.S4 = _mm_sub_epi64(_mm_add_epi64(s.S4, _mm256_extracti128_si256(dB, 1)), FB);
    s.B = _mm256_add_epi64(s.B, _mm256_sub_epi64(dA, FB2));
    s.A = _mm256_add_epi64(s.A, _mm256_sub_epi64(join(X, _mm256_castsi256_si128(dB)), FB2));
  }
  TM_AVX2 static void startRun(State& s) { s.NB = _mm256_setzero_si256(); }
  TM_AVX2 static void endRun(State& s, unsigned v) {
    // The four upper halves, as bytes: requantiser lanes 0, 1, fallback lanes 0, 1.
    const __m128i h = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(s.NB, _mm256_set_epi32(7, 5, 3, 1, 7, 5, 3, 1)));
    const uint32_t nb = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(h, h), h)));
    appendInverted(nb & 0xFF, v, s.b.bits[0]);
    appendInverted((nb >> 8) & 0xFF, v, s.b.bits[1]);
    appendInverted((nb >> 16) & 0xFF, v, s.b.fallback[0]);
    appendInverted(nb >> 24, v, s.b.fallback[1]);
  }
};

// The mute pattern of a call: the level's smoothing and +-P.
struct PairMute {
  __m128d level, target, coef, A, NA;  // A: +P (positions 2, 4, 5, 7), NA: -P
  bool quiet;                          // +0 towards 0: no smoothing, nothing added
};

// The byte loop of the plain path, with kernel K. The overload guard and
// the bytes are as in the lane-by-lane loop; the pattern per lane is
// level * (+-1) * 2^55 = +-(level * 2^55) exactly.
template <class K, typename Byte>
inline void pairLoop(classDsm5th& m, const K& k, typename K::State& s, PairMute& mu, Byte* o0,
                     Byte* o1, const double* src, unsigned p, unsigned total, unsigned n) {
  const __m128d unit = _mm_set1_pd(kUnitD), negate = _mm_set1_pd(-0.0);
  const int32_t enterLim = m.overloadEnterLimit[0], holdLim = m.overloadHoldLimit[0];
  for (unsigned j = 0; j < n; ++j) {
    const bool last = j + 1 == n;
    const unsigned k0 = j == 0 ? p : 0;
    const unsigned k1 = last ? total - 8 * j : 8;
    if (!last && !mu.quiet) {
      mu.level = _mm_add_pd(mu.target, _mm_mul_pd(mu.coef, _mm_sub_pd(mu.level, mu.target)));
      mu.A = _mm_mul_pd(mu.level, unit);
      mu.NA = _mm_xor_pd(mu.A, negate);
    }
    const bool ov = m.overload != 0;
    if (ov && overloadStart(m)) K::clearIntegrators(s);
    const double* x = src + 2 * (8 * size_t(j)) - 2 * size_t(p);
    K::startRun(s);
    if (k0 == 0 && k1 == 8 && !ov) {
      const __m128d A = mu.A, NA = mu.NA;
      if (mu.quiet) {
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; ++i) k.template step<false>(s, x + 2 * i, A);
      } else {
        k.template step<true>(s, x + 0, NA);
        k.template step<true>(s, x + 2, NA);
        k.template step<true>(s, x + 4, A);
        k.template step<true>(s, x + 6, NA);
        k.template step<true>(s, x + 8, A);
        k.template step<true>(s, x + 10, A);
        k.template step<true>(s, x + 12, NA);
        k.template step<true>(s, x + 14, A);
      }
    } else {
      for (unsigned i = k0; i < k1; ++i) {
        if (ov)
          k.template step<false>(s, x + 2 * i, mu.A);
        else
          k.template step<true>(s, x + 2 * i, (0xB4u >> i) & 1 ? mu.A : mu.NA);
      }
    }
    K::endRun(s, k1 - k0);
    o0[j] = outByte(s.b.bits[0], s.b.fallback[0], ov, 8 - k1);
    o1[j] = outByte(s.b.bits[1], s.b.fallback[1], ov, 8 - k1);
    const __m128i s0 = K::s0(s);
    overloadEnd(m, ov, s0Exceeds(s0, enterLim), ov && s0Exceeds(s0, holdLim));
  }
}

// The plain path over the lanes' state, SSE2 or AVX2.
template <class K, typename Byte>
inline void pairRun(classDsm5th& m, const PairConsts& c, Lane L[2], PairMute& mu, Byte* o0,
                    Byte* o1, const double* src, unsigned p, unsigned total, unsigned n) {
  const K k(c);
  typename K::State s = K::load(L);
  pairLoop(m, k, s, mu, o0, o1, src, p, total, n);
  K::store(s, L);
}

template <typename Byte>
__attribute__((flatten)) void pairRunSse2(classDsm5th& m, const PairConsts& c, Lane L[2],
                                          PairMute& mu, Byte* o0, Byte* o1, const double* src,
                                          unsigned p, unsigned total, unsigned n) {
  pairRun<Sse2Pair>(m, c, L, mu, o0, o1, src, p, total, n);
}
template <typename Byte>
TM_AVX2 __attribute__((flatten)) void pairRunAvx2(classDsm5th& m, const PairConsts& c, Lane L[2],
                                                  PairMute& mu, Byte* o0, Byte* o1,
                                                  const double* src, unsigned p, unsigned total,
                                                  unsigned n) {
  pairRun<Avx2Pair>(m, c, L, mu, o0, o1, src, p, total, n);
}

inline int64_t& stage(Lane& L, int k) {
  switch (k) {
    case 0:
      return L.s0;
    case 1:
      return L.s1;
    case 2:
      return L.s2;
    case 3:
      return L.s3;
    default:
      return L.s4;
  }
}

// One cutting step of one lane (flags 0x80 enabled; bit k: stage k on grid).
inline void cutLane(Lane& L, int32_t& flags, const int64_t mask[5][2], const int64_t add[5][2],
                    int lane) {
  if (!(flags & 0x80)) return;
  for (int k = 0; k < 5; ++k) {
    if (flags & (1 << k)) continue;
    int64_t& s = stage(L, k);
    s = wrapAdd(s & mask[k][lane], add[k][lane]);
    if ((uint64_t(s) << kCutShift[k]) == 0) flags |= 1 << k;
    return;
  }
}

inline void consistLane(Lane& L, int32_t& flags) {
  if ((flags & 0xa7) == 0x87 && L.s0 == 0 && L.s1 == 0) {
    L.s3 = 0;
    flags |= 0x20;
  }
}

}  // namespace

classDsm5th::classDsm5th() {
  std::memset(integ, 0, sizeof integ);
  std::memset(feedback, 0, sizeof feedback);
  std::memset(fallbackFeedback, 0, sizeof fallbackFeedback);
  std::memset(fallbackAcc, 0, sizeof fallbackAcc);
  outBits[0] = outBits[1] = 0;
  fallbackBits[0] = fallbackBits[1] = 0;
  for (auto& p : patternAdd) p = {0.0, 0.0};
  requantAcc[0] = requantAcc[1] = 0;
  requantOut[0] = requantOut[1] = 0;
  overloadEnterLimit[0] = overloadEnterLimit[1] = 1 << 27;
  overloadHoldLimit[0] = overloadHoldLimit[1] = 1 << 21;
  std::memset(stageShift, 0, sizeof stageShift);
  patternLevel = {kUnitD, -kUnitD};
  const int64_t lv[4] = {-kUnit, kUnit, -3 * kUnit, 3 * kUnit};
  for (int i = 0; i < 4; ++i) levelTable[i][0] = levelTable[i][1] = lv[i];
  bitLevel[0][0] = bitLevel[0][1] = -kUnit;
  bitLevel[1][0] = bitLevel[1][1] = kUnit;
  const int64_t mask[5] = {-(int64_t(1) << 40), -(int64_t(1) << 36), -(int64_t(1) << 33),
                           -(int64_t(1) << 31), -(int64_t(1) << 30)};
  const int64_t add[5] = {int64_t(1) << 40, int64_t(1) << 36, int64_t(1) << 33, int64_t(1) << 31,
                          int64_t(1) << 30};
  setPreset(int64_t(1) << 56, mask, add);
  muteSmoothCoef = {0.9, 0.9};
  muteLevel = {0.0, 0.0};
  muteTarget = {0.0, 0.0};
  cutFlags[0] = cutFlags[1] = 0;
  pureWanted[0] = pureWanted[1] = 0;
  pureActive[0] = pureActive[1] = 0;
  matchRun[0] = matchRun[1] = 0;
  std::memset(srcHistory, 0x96, sizeof srcHistory);
  overload = overloadPrev = overloadHard = 0;
  peakLevel[0] = peakLevel[1] = 0;
  fullMute = false;
  overloadHold = 0;
  matchThreshold = 8;
  searchedSamples = 0;
  pairKernel = kPairAuto;
  dsdPure = false;
  sFadeReq[0] = sFadeReq[1] = 0;
  sFadeAck[0] = sFadeAck[1] = 0;
  sDelayConvFir = 17;
  sDsmLastCompare[0] = sDsmLastCompare[1] = 0;
}

void classDsm5th::setPreset(int64_t outerThr, const int64_t mask[5], const int64_t add[5]) {
  outerThreshold[0] = outerThreshold[1] = outerThr;
  for (int k = 0; k < 5; ++k) {
    cutMask[k][0] = cutMask[k][1] = mask[k];
    cutAdd[k][0] = cutAdd[k][1] = add[k];
  }
}

classDsm5thApp::classDsm5thApp() {
  const int64_t mask[5] = {-(int64_t(1) << 39), -(int64_t(1) << 35), -(int64_t(1) << 32),
                           -(int64_t(1) << 30), -(int64_t(1) << 29)};
  const int64_t add[5] = {int64_t(1) << 39, int64_t(1) << 35, int64_t(1) << 32, int64_t(1) << 30,
                          int64_t(1) << 29};
  setPreset(int64_t(0x0180000000000000), mask, add);
}

void classDsm5th::initDsm5thIntegrators(int) {
  overload = 0;
  std::memset(integ, 0, sizeof integ);
  for (int l = 0; l < 2; ++l) {
    feedback[l] = fallbackFeedback[l] = fallbackAcc[l] = requantAcc[l] = requantOut[l] = 0;
    outBits[l] = fallbackBits[l] = kHistoryInit;
  }
  const uint64_t sh[4] = {4, 3, 2, 1};
  for (int k = 0; k < 4; ++k) stageShift[k][0] = stageShift[k][1] = sh[k];
}

void classDsm5th::initDsm5thPeakLevel() { peakLevel[0] = peakLevel[1] = 0; }

bool classDsm5th::checkConsistent() {
  bool both = true;
  double* lv[2] = {&muteLevel.left, &muteLevel.right};
  const double tg[2] = {muteTarget.left, muteTarget.right};
  for (int l = 0; l < 2; ++l) {
    if (std::fabs(*lv[l] - tg[l]) < 5e-05)
      *lv[l] = tg[l];
    else
      both = false;
  }
  return both;
}

int classDsm5th::CuttingFractionCircuit() {
  for (int l = 0; l < 2; ++l) {
    Lane L{integ[0][l], integ[1][l], integ[2][l], integ[3][l], integ[4][l], 0, 0, 0, 0, 0, 0, 0};
    cutLane(L, cutFlags[l], cutMask, cutAdd, l);
    integ[0][l] = L.s0;
    integ[1][l] = L.s1;
    integ[2][l] = L.s2;
    integ[3][l] = L.s3;
    integ[4][l] = L.s4;
  }
  return cutFlags[1];
}

void classDsm5th::consistMute(bool enable) {
  if (!enable) return;
  for (int l = 0; l < 2; ++l) {
    Lane L{integ[0][l], integ[1][l], integ[2][l], integ[3][l], integ[4][l], 0, 0, 0, 0, 0, 0, 0};
    consistLane(L, cutFlags[l]);
    integ[3][l] = L.s3;
  }
}

inline void classDsm5th::smoothPattern(double2& level, double2 pat[8]) const {
  level.left = muteTarget.left + muteSmoothCoef.left * (level.left - muteTarget.left);
  level.right = muteTarget.right + muteSmoothCoef.right * (level.right - muteTarget.right);
  patternOf(level, pat);
}

template <bool kFade, typename Byte>
void classDsm5th::modulate(Byte** out, const double2* in, unsigned count, int phase,
                           const double2* muteAmount) {
  if (count == 0) return;
  const unsigned p = unsigned(((phase % 8) + 8) % 8);
  const unsigned total = p + count;
  const unsigned n = (total + 7) / 8;

  bool settled = false;
  if (kFade) settled = checkConsistent();
  muteTarget = *muteAmount;
  fullMute = muteAmount->left == 1.0;
  for (int k = 0; k < 8; ++k)
    patternAdd[k] = {muteTarget.left * kPattern[k] * kUnitD,
                     muteTarget.right * kPattern[k] * kUnitD};

  Consts c;
  c.outerHi = outerThreshold[0] >> 32;
  for (int i = 0; i < 4; ++i) c.level[i] = levelTable[i][0];
  c.bitLv[0] = bitLevel[0][0];
  c.bitLv[1] = bitLevel[1][0];
  for (int k = 0; k < 4; ++k) c.sh[k] = unsigned(stageShift[k][0] & 63);
  const bool stdShift = c.sh[0] == 4 && c.sh[1] == 3 && c.sh[2] == 2 && c.sh[3] == 1;

  Lane L[2];
  for (int l = 0; l < 2; ++l)
    L[l] = Lane{integ[0][l],   integ[1][l],   integ[2][l],         integ[3][l],
                integ[4][l],   feedback[l],   fallbackFeedback[l], fallbackAcc[l],
                requantAcc[l], requantOut[l], outBits[l],          fallbackBits[l]};
  int32_t flags[2] = {cutFlags[0], cutFlags[1]};
  const int32_t enterLim = overloadEnterLimit[0], holdLim = overloadHoldLimit[0];

  Byte* o0 = out[0];
  Byte* o1 = out[1];
  const double* src = reinterpret_cast<const double*>(in);
  double2 pat[8];
  for (int k = 0; k < 8; ++k) pat[k] = patternAdd[k];
  double2 level = muteLevel;

  // The pair loop's 32-bit level arithmetic needs a unit with zero low
  // half and the levels and threshold within 32 bits: true of both presets.
  const bool pairLevels = (uint64_t(c.bitLv[1]) & 0xFFFFFFFFu) == 0 && c.bitLv[1] > 0 &&
                          c.bitLv[1] < (int64_t(1) << 60) && c.outerHi > 0 &&
                          c.outerHi < (int64_t(1) << 31);
  if (stdShift && pairLevels && !(kFade && settled)) {
    // The plain path: both lanes at once for the whole call.
    PairMute mu;
    mu.level = _mm_load_pd(&level.left);
    mu.target = _mm_load_pd(&muteTarget.left);
    mu.coef = _mm_load_pd(&muteSmoothCoef.left);
    mu.A = _mm_load_pd(&pat[2].left);  // the target's pattern until the first smoothing
    mu.NA = _mm_load_pd(&pat[0].left);
    // A level of +0 towards a target of 0 stays +0 and adds nothing to a
    // sample's truncated value.
    uint64_t levelBits[2];
    std::memcpy(levelBits, &level, sizeof levelBits);
    mu.quiet = levelBits[0] == 0 && levelBits[1] == 0 && muteTarget.left == 0.0 &&
               muteTarget.right == 0.0 && std::isfinite(muteSmoothCoef.left) &&
               std::isfinite(muteSmoothCoef.right);
    const PairConsts pc{c.bitLv[1], int32_t(c.outerHi)};
    if (usesAvx2(pairKernel))
      pairRunAvx2(*this, pc, L, mu, o0, o1, src, p, total, n);
    else
      pairRunSse2(*this, pc, L, mu, o0, o1, src, p, total, n);
    if (n >= 2) {  // the pattern of the last smoothed level
      _mm_store_pd(&level.left, mu.level);
      patternOf(level, pat);
    }
  } else {
    // The fading path (and other couplings): lane by lane in scalars.
    for (unsigned j = 0; j < n; ++j) {
      const bool last = j + 1 == n;
      const unsigned k0 = j == 0 ? p : 0;
      const unsigned k1 = last ? total - 8 * j : 8;
      if (!last) smoothPattern(level, pat);
      const bool ov = overload != 0;
      if (ov && overloadStart(*this))
        for (Lane& x : L) x.s0 = x.s1 = x.s2 = x.s3 = x.s4 = 0;
      const double* base = src + 2 * (8 * size_t(j)) - 2 * size_t(p);
      if (kFade && settled) {
        for (unsigned k = k0; k < k1; ++k) {
          const double* s = base + 2 * k;
          if (ov) {
            stepLane<false>(L[0], c, truncToInt64(s[0]));
            stepLane<false>(L[1], c, truncToInt64(s[1]));
          } else {
            stepLane<false>(L[0], c, truncToInt64(s[0] + pat[k].left));
            stepLane<false>(L[1], c, truncToInt64(s[1] + pat[k].right));
          }
          cutLane(L[0], flags[0], cutMask, cutAdd, 0);
          cutLane(L[1], flags[1], cutMask, cutAdd, 1);
          if (fullMute) {
            consistLane(L[0], flags[0]);
            consistLane(L[1], flags[1]);
          }
        }
      } else if (ov) {  // other couplings than the standard ones
        runPlain<false, false>(L[0], L[1], c, base, pat, k0, k1);
      } else {
        runPlain<false, true>(L[0], L[1], c, base, pat, k0, k1);
      }
      o0[j] = outByte(L[0].bits, L[0].bitsFallback, ov, 8 - k1);
      o1[j] = outByte(L[1].bits, L[1].bitsFallback, ov, 8 - k1);
      const bool enter = s0Magnitude(L[0].s0) > enterLim || s0Magnitude(L[1].s0) > enterLim;
      const bool hold = s0Magnitude(L[0].s0) > holdLim || s0Magnitude(L[1].s0) > holdLim;
      overloadEnd(*this, ov, enter, ov && hold);
    }
  }

  muteLevel = level;
  for (int k = 0; k < 8; ++k) patternAdd[k] = pat[k];
  finishLane(L[0], c);
  finishLane(L[1], c);
  for (int l = 0; l < 2; ++l) {
    integ[0][l] = L[l].s0;
    integ[1][l] = L[l].s1;
    integ[2][l] = L[l].s2;
    integ[3][l] = L[l].s3;
    integ[4][l] = L[l].s4;
    feedback[l] = L[l].fb;
    fallbackFeedback[l] = L[l].fbFallback;
    fallbackAcc[l] = L[l].accFallback;
    requantAcc[l] = L[l].req;
    requantOut[l] = L[l].reqOut;
    outBits[l] = L[l].bits;
    fallbackBits[l] = L[l].bitsFallback;
    cutFlags[l] = flags[l];
  }
}

void classDsm5th::dsm5th(unsigned char** out, const double2* in, unsigned count, int phase,
                         const double2* muteAmount) {
  modulate<false>(out, in, count, phase, muteAmount);
}

void classDsm5th::dsm5thFade(unsigned char volatile** out, const double2* in, unsigned count,
                             int phase, const double2* muteAmount) {
  modulate<true>(out, in, count, phase, muteAmount);
}

// ---------------------------------------------------------------- splice --

namespace {

// Delayed source byte D(b) of the stream history[0..2] + src.
struct Delayed {
  const uint8_t* hist;  // 4 bytes: 3 of the previous block, then src[0]
  const unsigned char* src;
  unsigned p, q;
  unsigned char at(int b) const {
    unsigned a, c;
    if (b < 3) {
      a = hist[b];
      c = hist[b + 1];
    } else {
      a = src[b - 3];
      c = src[b - 2];
    }
    return static_cast<unsigned char>(((a << q) | (c >> p)) & 0xFF);
  }
};

// Equal (zero) bits at the end of a compared byte.
inline int trailingEqual(unsigned d) {
  int t = 0;
  while (t < 8 && !((d >> t) & 1)) ++t;
  return t;
}

// First splice position (the bit after the first run of `threshold` equal
// bits, counted from compared byte 0) or -1; *run carries the run in and,
// when nothing is found, the run at the end of the last compared byte out.
int searchSplice(const volatile unsigned char* out, const unsigned char* src, int count, int* run,
                 int delay, int threshold, int* offset) {
  const unsigned p = unsigned(delay % 8), q = 8 - p;
  const int o = (delay + 7) / 8;
  *offset = o;
  const int m = count / 8 - o;
  if (m <= 0) return -1;
  int r = *run;
  unsigned d = 0;
  for (int j = 0; j < m; ++j) {
    if (j > 0) r = trailingEqual(d);  // a run spans at most one byte boundary
    const unsigned s = ((unsigned(src[j]) << q) | (unsigned(src[j + 1]) >> p)) & 0xFF;
    d = s ^ out[j + o];
    for (int bit = 0; bit < 8; ++bit) {
      if ((d >> (7 - bit)) & 1) {
        r = 0;
        continue;
      }
      if (++r >= threshold) {
        int e = bit + 1;
        while (e < 8 && !((d >> (7 - e)) & 1)) ++e;
        *run = 0;
        return 8 * j + e;
      }
    }
  }
  *run = trailingEqual(d);
  return -1;
}

}  // namespace

void classDsm5th::compareDsm(unsigned char volatile** out, unsigned char** src, int count, int lane,
                             int delay, bool useSrc) {
  if (lane < 0 || lane > 1 || count <= 0) return;
  unsigned char volatile* o = out[lane];
  const unsigned char* s = src[lane];
  srcHistory[lane][3] = useSrc ? s[0] : 0x96;
  const int whole = count / 8;
  if (delay < 0) delay = 0;
  const Delayed D{srcHistory[lane], s, unsigned(delay % 8), 8 - unsigned(delay % 8)};
  auto copy = [&] {
    for (int b = 0; b < whole; ++b) o[b] = D.at(b);
  };
  if (pureWanted[lane] == pureActive[lane]) {
    if (pureWanted[lane] == 1) copy();
    return;
  }
  if ((cutFlags[lane] & (fullMute ? 0xa0 : 0x90)) == 0x80) {
    if (pureActive[lane] == 1) copy();
    return;
  }
  int offset = 0;
  const int P = searchSplice(o, s, count, &matchRun[lane], delay, matchThreshold, &offset);
  if (P >= 0) {
    searchedSamples = 0;
    matchThreshold = 8;
    const int B = P / 8 + offset, r = P % 8;
    const unsigned char k = static_cast<unsigned char>(0xFFu >> r);
    if (pureWanted[lane] == 1) {
      if (B < whole) o[B] = static_cast<unsigned char>((D.at(B) & k) | (o[B] & ~k));
      for (int b = B + 1; b < whole; ++b) o[b] = D.at(b);
      pureActive[lane] = 1;
    } else {
      for (int b = 0; b < B && b < whole; ++b) o[b] = D.at(b);
      if (B < whole) o[B] = static_cast<unsigned char>((D.at(B) & ~k) | (o[B] & k));
      pureActive[lane] = 0;
    }
    return;
  }
  searchedSamples += count;
  if (searchedSamples > kSearchRelaxSamples) matchThreshold = 2;
  if (pureActive[lane] == 1) copy();
}

int classDsm5thApp::compareDsmSub(unsigned char volatile* out, unsigned char* src, int count,
                                  int* run, int delay, int threshold) {
  int offset = 0;
  return searchSplice(out, src, count, run, delay < 0 ? 0 : delay, threshold, &offset);
}

// ------------------------------------------------------- library globals --

extern "C" {
__attribute__((visibility("default"))) classDsm5th aClassDsm5th;
__attribute__((visibility("default"))) bool gDsdPure = false;
}
static const unsigned char sMutePatTable[8] = {0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96};

void initParamsConverting(classDsm5th* dsm, bool modulatedStart) {
  for (int l = 0; l < 2; ++l) {
    dsm->sFadeReq[l] = dsm->sFadeAck[l] = 0;
    dsm->pureWanted[l] = dsm->pureActive[l] = modulatedStart ? 0 : 1;
  }
}

void reqDsdConvertWithFading(classDsm5th* dsm, int lane, int bits) {
  if (lane == 0 || lane == 1) dsm->sFadeReq[lane] |= bits;
}

namespace {
inline bool pending(const classDsm5th* dsm, int lane, int bit) {
  return (dsm->sFadeReq[lane] & bit) && !(dsm->sFadeAck[lane] & bit);
}
}  // namespace

int convertPcm2Dsd(classDsm5th* dsm, unsigned char volatile** out, const double2* in,
                   unsigned count, int phase, FILE*, unsigned char** src, int firLength,
                   double gain) {
  const double b = gain > 0.01 ? 0.0 : 1.0 - gain;
  const double2 mute{b, b};
  const unsigned n = (count + 7) / 8;
  // The block's silence buffers.
  unsigned char* ipMutePatDsd[2];
  ipMutePatDsd[0] = static_cast<unsigned char*>(std::malloc(n + 8));
  ipMutePatDsd[1] = static_cast<unsigned char*>(std::malloc(n + 8));
  if (!ipMutePatDsd[0] || !ipMutePatDsd[1]) {
    std::free(ipMutePatDsd[0]);
    std::free(ipMutePatDsd[1]);
    return -1;
  }
  dsm->sDelayConvFir = (firLength - 1) / 2 + 17;
  if (firLength <= 1) dsm->sDelayConvFir = 17;
  // Without a source stream (PCM source) the silence byte stands in for it.
  std::memset(ipMutePatDsd[0], sMutePatTable[0], n + 8);
  std::memset(ipMutePatDsd[1], sMutePatTable[0], n + 8);
  const bool haveSrc = src && src[0] && src[1];
  unsigned char* srcPair[2] = {haveSrc ? src[0] : ipMutePatDsd[0],
                               haveSrc ? src[1] : ipMutePatDsd[1]};
  const bool pure = dsm->dsdPure && haveSrc;

  if (pure && gain == 1.0) dsm->pureWanted[0] = dsm->pureWanted[1] = 1;
  const bool fade = pending(dsm, 0, 1) || pending(dsm, 0, 2) || pending(dsm, 1, 1) ||
                    pending(dsm, 1, 2) || dsm->pureWanted[0] != dsm->pureActive[0] ||
                    dsm->pureWanted[1] != dsm->pureActive[1];
  if (fade)
    dsm->dsm5thFade(out, in, count, phase, &mute);
  else
    dsm->dsm5th(const_cast<unsigned char**>(out), in, count, phase, &mute);

  // Acknowledgements are ORed in: assigning one would re-open the other
  // request of a conversion that fades in and later out.
  for (int l = 0; l < 2; ++l) {
    int32_t& cf = dsm->cutFlags[l];
    int32_t& pw = dsm->pureWanted[l];
    const int pa = dsm->pureActive[l];
    const bool g0 = gain == 0.0, g1 = gain == 1.0;
    enum { S, M } cmp = S;
    bool useSrc = pure;
    if (pending(dsm, l, 1)) {
      if (pa == 1 && pw == 1) {
        if (g1) {
          dsm->sFadeAck[l] |= 1;
          cf = 0;
          cmp = S;
        } else {
          pw = 0;
          cmp = M;
        }
      } else if (pa == 1) {
        cmp = g0 ? M : S;
      } else if (pw == 1) {
        cmp = g0 ? M : S;
      } else {
        if (g1 && pure) {
          cf |= 0x80;
          pw = 1;
          cmp = S;
        } else if (g1) {
          dsm->sFadeAck[l] |= 1;
          cmp = S;
        } else if (g0) {
          cmp = M;
        } else {
          cf = 0;
          cmp = S;
        }
      }
    } else if (pending(dsm, l, 2)) {
      if (pa == 1 && pw == 1) {
        if (g0) {
          dsm->sFadeAck[l] |= 2;
          cf = 0;
          cmp = M;
        } else {
          pw = 0;
          cmp = S;
        }
      } else if (pa == 1) {
        cmp = g0 ? M : S;
      } else if (pw == 1) {
        if (g0)
          cmp = M;
        else {
          cf = 0;
          pw = 0;
          cmp = S;
        }
      } else {
        if (g0) {
          cf |= 0x80;
          pw = 1;
          cmp = M;
        } else
          cmp = S;
      }
    } else {
      if (g0) {
        cf |= 0x80;
        pw = 1;
        cmp = M;
      } else if (g1 && pure) {
        cf = pa == 0 ? (cf | 0x80) : 0;
        pw = 1;
        cmp = S;
        useSrc = true;
      } else {
        cf = 0;
        pw = 0;
        cmp = S;
      }
    }
    dsm->sDsmLastCompare[l] = cmp == M ? 1 : 0;
    if (cmp == M)
      dsm->compareDsm(out, ipMutePatDsd, int(count), l, 0, useSrc);
    else
      dsm->compareDsm(out, srcPair, int(count), l, dsm->sDelayConvFir, useSrc);
  }

  for (int l = 0; l < 2; ++l) {
    if (gain == 0.0) {
      std::memset(dsm->srcHistory[l], 0x96, 3);
    } else if (pure && count / 8 >= 3) {
      for (int k = 0; k < 3; ++k) dsm->srcHistory[l][k] = srcPair[l][count / 8 - 3 + k];
    }
  }
  std::free(ipMutePatDsd[0]);
  std::free(ipMutePatDsd[1]);
  return 0;
}
