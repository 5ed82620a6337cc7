#include "engine/dsm5th.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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

// The same for both lanes at once on SSE2, for the standard couplings
// (shifts 4, 3, 2, 1): every step is exact 64-bit integer arithmetic, so the
// bits equal those of stepLane. SSE2 has no 64-bit arithmetic right shift:
// with the sign bit flipped, x + 2^63 is x offset into the unsigned range,
// so sra(x, k) = ((x ^ 2^63) >>> k) - 2^(63 - k) exactly (sraOffset).
inline __m128i sign64(__m128i x) { return _mm_srai_epi32(_mm_shuffle_epi32(x, 0xF5), 31); }
// sra(x, k) of x held as x ^ 2^63.
template <int k>
inline __m128i sraOffset(__m128i xOff) {
  const __m128i off = _mm_set1_epi64x(int64_t(uint64_t(1) << (63 - k)));
  return _mm_sub_epi64(_mm_srli_epi64(xOff, k), off);
}
inline __m128i pair64(int64_t l, int64_t r) { return _mm_set_epi64x(r, l); }
inline int64_t lane64(__m128i v, int l) {
  return l ? _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)) : _mm_cvtsi128_si64(v);
}

// Both lanes' loop state in vectors (lane 0 low, lane 1 high). The four
// shifted integrators s0..s3 are kept with their sign bit flipped (offset
// by 2^63, which addition preserves), so each shift is one logical shift
// and one subtraction.
struct VState {
  __m128i S0, S1, S2, S3, S4, REQ, ACC, FB;  // S0..S3 offset by 2^63
  uint64_t bits[2], bitsF[2];
};

constexpr int64_t kTop = INT64_MIN;
inline __m128i flipTop(__m128i x) { return _mm_xor_si128(x, _mm_set1_epi64x(kTop)); }

inline VState toV(const Lane& a, const Lane& b) {
  return VState{pair64(a.s0 ^ kTop, b.s0 ^ kTop),
                pair64(a.s1 ^ kTop, b.s1 ^ kTop),
                pair64(a.s2 ^ kTop, b.s2 ^ kTop),
                pair64(a.s3 ^ kTop, b.s3 ^ kTop),
                pair64(a.s4, b.s4),
                pair64(a.req, b.req),
                pair64(a.accFallback, b.accFallback),
                pair64(a.fb, b.fb),
                {a.bits, b.bits},
                {a.bitsFallback, b.bitsFallback}};
}

inline void fromV(const VState& v, Lane& a, Lane& b) {
  a.s0 = lane64(v.S0, 0) ^ kTop;
  b.s0 = lane64(v.S0, 1) ^ kTop;
  a.s1 = lane64(v.S1, 0) ^ kTop;
  b.s1 = lane64(v.S1, 1) ^ kTop;
  a.s2 = lane64(v.S2, 0) ^ kTop;
  b.s2 = lane64(v.S2, 1) ^ kTop;
  a.s3 = lane64(v.S3, 0) ^ kTop;
  b.s3 = lane64(v.S3, 1) ^ kTop;
  a.s4 = lane64(v.S4, 0);
  b.s4 = lane64(v.S4, 1);
  a.req = lane64(v.REQ, 0);
  b.req = lane64(v.REQ, 1);
  a.accFallback = lane64(v.ACC, 0);
  b.accFallback = lane64(v.ACC, 1);
  a.fb = lane64(v.FB, 0);
  b.fb = lane64(v.FB, 1);
  a.bits = v.bits[0];
  b.bits = v.bits[1];
  a.bitsFallback = v.bitsF[0];
  b.bitsFallback = v.bitsF[1];
}

// True when, in either lane, the upper 32 bits of s0 (bit-inverted when
// negative) exceed lim.
inline bool s0Exceeds(__m128i S0, int32_t lim) {
  const __m128i h = _mm_shuffle_epi32(S0, 0xF5);
  const __m128i mag = _mm_xor_si128(h, _mm_srai_epi32(h, 31));
  return _mm_movemask_pd(_mm_castsi128_pd(_mm_cmpgt_epi32(mag, _mm_set1_epi32(lim)))) != 0;
}

template <bool kPattern>
inline __attribute__((always_inline)) void runPairSse(VState& st, const Consts& c,
                                                      const double* src, const double2* pat,
                                                      unsigned k0, unsigned k1) {
  __m128i S0 = st.S0, S1 = st.S1, S2 = st.S2, S3 = st.S3, S4 = st.S4;
  __m128i REQ = st.REQ, ACC = st.ACC, FB = st.FB;
  const __m128i U = _mm_set1_epi64x(c.bitLv[1]);
  const __m128i T = _mm_set1_epi32(int32_t(c.outerHi));
  const __m128i NT = _mm_set1_epi32(-int32_t(c.outerHi));
  // Bit histories of this run, per lane: 1 where the output bit is 0 (the
  // accumulator was negative); inverted at the end.
  __m128i NB = _mm_setzero_si128(), NF = _mm_setzero_si128();
  for (unsigned k = k0; k < k1; ++k) {
    __m128d xd = _mm_load_pd(src + 2 * k);
    if (kPattern) xd = _mm_add_pd(xd, _mm_load_pd(&pat[k].left));
    const __m128i X = pair64(_mm_cvttsd_si64(xd), _mm_cvttsd_si64(_mm_unpackhi_pd(xd, xd)));
    const __m128i tr = sign64(REQ);
    NB = _mm_sub_epi64(_mm_add_epi64(NB, NB), tr);
    const __m128i reqOut = _mm_sub_epi64(_mm_xor_si128(U, tr), tr);
    const __m128i h = _mm_shuffle_epi32(S4, 0xF5);  // the upper 32 bits of s4, twice
    const __m128i ts = _mm_srai_epi32(h, 31);
    const __m128i outer = _mm_or_si128(_mm_cmpgt_epi32(h, T), _mm_cmpgt_epi32(NT, h));
    const __m128i base = _mm_sub_epi64(_mm_xor_si128(U, ts), ts);
    FB = _mm_add_epi64(base, _mm_and_si128(_mm_add_epi64(base, base), outer));
    REQ = _mm_add_epi64(REQ, _mm_sub_epi64(FB, reqOut));
    const __m128i d3 = sraOffset<1>(S3), d2 = sraOffset<2>(S2), d1 = sraOffset<3>(S1),
                  d0 = sraOffset<4>(S0);
    S4 = _mm_add_epi64(S4, _mm_sub_epi64(d3, FB));
    S3 = _mm_add_epi64(S3, _mm_sub_epi64(d2, FB));
    S2 = _mm_add_epi64(S2, _mm_sub_epi64(d1, FB));
    S1 = _mm_add_epi64(S1, _mm_sub_epi64(d0, FB));
    S0 = _mm_add_epi64(S0, _mm_sub_epi64(X, FB));
    const __m128i tf = sign64(ACC);
    NF = _mm_sub_epi64(_mm_add_epi64(NF, NF), tf);
    ACC = _mm_add_epi64(ACC, _mm_sub_epi64(X, _mm_sub_epi64(_mm_xor_si128(U, tf), tf)));
  }
  const unsigned v = k1 - k0;
  if (v > 0) {
    const uint64_t mask = (uint64_t(1) << v) - 1;  // v <= 8
    st.bits[0] = (st.bits[0] << v) | (~uint64_t(lane64(NB, 0)) & mask);
    st.bits[1] = (st.bits[1] << v) | (~uint64_t(lane64(NB, 1)) & mask);
    st.bitsF[0] = (st.bitsF[0] << v) | (~uint64_t(lane64(NF, 0)) & mask);
    st.bitsF[1] = (st.bitsF[1] << v) | (~uint64_t(lane64(NF, 1)) & mask);
  }
  st.S0 = S0;
  st.S1 = S1;
  st.S2 = S2;
  st.S3 = S3;
  st.S4 = S4;
  st.REQ = REQ;
  st.ACC = ACC;
  st.FB = FB;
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
  for (int k = 0; k < 8; ++k)
    pat[k] = {level.left * kPattern[k] * kUnitD, level.right * kPattern[k] * kUnitD};
}

// The guard advances in every byte, the last one included, so a caller
// passing one byte per call leaves the fallback like any other.
inline bool classDsm5th::overloadByteStart() {
  if (overloadPrev == 0 || overloadHard) {
    overloadHold = kOverloadHoldBytes;
    return true;  // clear the five integrators of both lanes
  }
  if (overloadHold > 0) --overloadHold;
  return false;
}

inline void classDsm5th::overloadByteEnd(bool ovByte, bool enter, bool hold) {
  overloadPrev = overload;
  if (ovByte) {
    overloadHard = enter ? 1 : 0;
    overload = (overloadHold > 0 || hold) ? 1 : 0;
  } else {
    overload = enter ? 1 : 0;
  }
}

namespace {
// The byte written for a run: the main bits, or in overload mode the
// fallback bits delayed by 15 samples; a partial last byte keeps its
// samples in its high bits.
inline unsigned char outByte(uint64_t bits, uint64_t fallback, bool ov, unsigned pad) {
  return static_cast<unsigned char>(((ov ? fallback >> 15 : bits) << pad) & 0xFF);
}
}  // namespace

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

  if (stdShift && !(kFade && settled)) {
    // The plain path: both lanes in vectors for the whole call.
    VState v = toV(L[0], L[1]);
    for (unsigned j = 0; j < n; ++j) {
      const bool last = j + 1 == n;
      const unsigned k0 = j == 0 ? p : 0;
      const unsigned k1 = last ? total - 8 * j : 8;
      if (!last) smoothPattern(level, pat);
      const bool ov = overload != 0;
      if (ov && overloadByteStart()) {
        v.S0 = v.S1 = v.S2 = v.S3 = _mm_set1_epi64x(kTop);  // zero, offset
        v.S4 = _mm_setzero_si128();
      }
      const double* base = src + 2 * (8 * size_t(j)) - 2 * size_t(p);
      if (ov)
        runPairSse<false>(v, c, base, pat, k0, k1);
      else if (k0 == 0 && k1 == 8)
        runPairSse<true>(v, c, base, pat, 0, 8);
      else
        runPairSse<true>(v, c, base, pat, k0, k1);
      o0[j] = outByte(v.bits[0], v.bitsF[0], ov, 8 - k1);
      o1[j] = outByte(v.bits[1], v.bitsF[1], ov, 8 - k1);
      const __m128i s0 = flipTop(v.S0);
      overloadByteEnd(ov, s0Exceeds(s0, enterLim), ov && s0Exceeds(s0, holdLim));
    }
    fromV(v, L[0], L[1]);
  } else {
    // The fading path (and other couplings): lane by lane in scalars.
    for (unsigned j = 0; j < n; ++j) {
      const bool last = j + 1 == n;
      const unsigned k0 = j == 0 ? p : 0;
      const unsigned k1 = last ? total - 8 * j : 8;
      if (!last) smoothPattern(level, pat);
      const bool ov = overload != 0;
      if (ov && overloadByteStart())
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
      overloadByteEnd(ov, enter, ov && hold);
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
int sFadeReq[2] = {0, 0};
int sFadeAck[2] = {0, 0};
int sDelayConvFir = 17;
int sDsmLastCompare[2] = {0, 0};
static unsigned char* ipMutePatDsd[2] = {nullptr, nullptr};
static const unsigned char sMutePatTable[8] = {0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96};

void initParamsConverting(classDsm5th* dsm, bool modulatedStart) {
  for (int l = 0; l < 2; ++l) {
    sFadeReq[l] = sFadeAck[l] = 0;
    dsm->pureWanted[l] = dsm->pureActive[l] = modulatedStart ? 0 : 1;
  }
}

void reqDsdConvertWithFading(int lane, int bits) {
  if (lane == 0 || lane == 1) sFadeReq[lane] |= bits;
}

namespace {
inline bool pending(int lane, int bit) { return (sFadeReq[lane] & bit) && !(sFadeAck[lane] & bit); }
}  // namespace

int convertPcm2Dsd(classDsm5th* dsm, unsigned char volatile** out, const double2* in,
                   unsigned count, int phase, FILE*, unsigned char** src, int firLength,
                   double gain) {
  const double b = gain > 0.01 ? 0.0 : 1.0 - gain;
  const double2 mute{b, b};
  const unsigned n = (count + 7) / 8;
  ipMutePatDsd[0] = static_cast<unsigned char*>(std::malloc(n + 8));
  ipMutePatDsd[1] = static_cast<unsigned char*>(std::malloc(n + 8));
  if (!ipMutePatDsd[0] || !ipMutePatDsd[1]) {
    std::free(ipMutePatDsd[0]);
    std::free(ipMutePatDsd[1]);
    ipMutePatDsd[0] = ipMutePatDsd[1] = nullptr;
    return -1;
  }
  sDelayConvFir = (firLength - 1) / 2 + 17;
  if (firLength <= 1) sDelayConvFir = 17;
  // Without a source stream (PCM source) the silence byte stands in for it.
  std::memset(ipMutePatDsd[0], sMutePatTable[0], n + 8);
  std::memset(ipMutePatDsd[1], sMutePatTable[0], n + 8);
  const bool haveSrc = src && src[0] && src[1];
  unsigned char* srcPair[2] = {haveSrc ? src[0] : ipMutePatDsd[0],
                               haveSrc ? src[1] : ipMutePatDsd[1]};
  const bool pure = gDsdPure && haveSrc;

  if (pure && gain == 1.0) dsm->pureWanted[0] = dsm->pureWanted[1] = 1;
  const bool fade = pending(0, 1) || pending(0, 2) || pending(1, 1) || pending(1, 2) ||
                    dsm->pureWanted[0] != dsm->pureActive[0] ||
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
    if (pending(l, 1)) {
      if (pa == 1 && pw == 1) {
        if (g1) {
          sFadeAck[l] |= 1;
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
          sFadeAck[l] |= 1;
          cmp = S;
        } else if (g0) {
          cmp = M;
        } else {
          cf = 0;
          cmp = S;
        }
      }
    } else if (pending(l, 2)) {
      if (pa == 1 && pw == 1) {
        if (g0) {
          sFadeAck[l] |= 2;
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
    sDsmLastCompare[l] = cmp == M ? 1 : 0;
    if (cmp == M)
      dsm->compareDsm(out, ipMutePatDsd, int(count), l, 0, useSrc);
    else
      dsm->compareDsm(out, srcPair, int(count), l, sDelayConvFir, useSrc);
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
  ipMutePatDsd[0] = ipMutePatDsd[1] = nullptr;
  return 0;
}
