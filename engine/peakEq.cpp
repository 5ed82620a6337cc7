/*
 * Designs biquad coefficients for peaking and low shelf bands and filters stereo double pairs with
 * them. setupParam runs peqDesign and publish on the editing thread, while procEq takes one set
 * through tryReadCoefs on the filtering thread. Both sides meet in one block of coefficients,
 * filter states, a sequence count and a fallback set that only procEq uses. A band needs one
 * setupParam before it filters: the zeroed block holds five zero coefficients under an even count,
 * which reads as a whole set. peqApply chains a track's four bands and its total gain.
 */
#include "engine/peakEq.h"

#include <emmintrin.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

namespace {
// The block is 160 bytes of shared layout followed by the filtering side's
// private copy of the last whole coefficient set it used.
constexpr size_t kPrivateDoubles = kPeqCoefPairs + 1;  // c0..c4, then 1.0 once filled
// The private part takes 6 * 8 = 48 of the extra 64 bytes, and the total of 224 stays a multiple
// of 16, the alignment passed to aligned_alloc.
constexpr size_t kAllocBytes = kPeqBlockBytes + 64;
static_assert(kPeqBlockBytes + kPrivateDoubles * sizeof(double) <= kAllocBytes, "block size");

constexpr int kStatePair = kPeqCoefPairs;  // x1 x2 y1 y2 follow the coefficients
constexpr int kSeqPair = 9;

inline uint64_t* seqWord(double2* block) { return reinterpret_cast<uint64_t*>(&block[kSeqPair]); }
inline double* coefWord(double2* block, int k, int lane) {
  return lane ? &block[k].right : &block[k].left;
}
inline double* privateWords(double2* block) {
  return reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(block) + kPeqBlockBytes);
}
inline double loadAcq(const double* p) {
  double v;
  __atomic_load(const_cast<double*>(p), &v, __ATOMIC_ACQUIRE);
  return v;
}
inline void storeRel(double* p, double v) { __atomic_store(p, &v, __ATOMIC_RELEASE); }
inline double loadRelaxed(const double* p) {
  double v;
  __atomic_load(const_cast<double*>(p), &v, __ATOMIC_RELAXED);
  return v;
}
inline void storeRelaxed(double* p, double v) { __atomic_store(p, &v, __ATOMIC_RELAXED); }
}  // namespace

void peqDesign(double c[kPeqCoefPairs], double gainDB, double freqHz, double q, double fs,
               tEqType type) {
  // At fs 48000 the limit is 23520 Hz, so a 30000 Hz band is designed there; the tan below grows
  // without bound as f nears fs / 2.
  const double f = std::fmin(freqHz, kPeqMaxFreqRatio * fs);
  const double A = std::pow(10.0, gainDB / 40.0);
  if (type != eqTypeShelf) {
    const double K = std::tan(M_PI * f / fs);
    const double K2 = K * K;
    // A divides K / q here and multiplies it in c[2] and c[4], so the centre gain is A * A: 6 dB
    // gives A = 1.41 and a factor of 2.0. At 0 dB, c[2] is 1, c[3] is -c[0] and c[4] is -c[1],
    // which leaves the response flat.
    const double D = 1.0 + K / (A * q) + K2;
    c[0] = -2.0 * (K2 - 1.0) / D;
    c[1] = -(1.0 - K / (A * q) + K2) / D;
    c[2] = (1.0 + A * K / q + K2) / D;
    c[3] = 2.0 * (K2 - 1.0) / D;
    c[4] = (1.0 - A * K / q + K2) / D;
  } else {
    const double w = 2.0 * M_PI * f / fs;
    const double sqrtA = std::pow(10.0, gainDB / 80.0);
    const double h = 2.0 * sqrtA * std::sin(w) / q;
    const double cs = std::cos(w);
    const double D = (A + 1.0) + (A - 1.0) * cs + h;
    c[0] = 2.0 * ((A - 1.0) + (A + 1.0) * cs) / D;
    c[1] = -((A + 1.0) + (A - 1.0) * cs - h) / D;
    c[2] = A * ((A + 1.0) - (A - 1.0) * cs + h) / D;
    c[3] = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / D;
    c[4] = A * ((A + 1.0) - (A - 1.0) * cs - h) / D;
  }
}

peakEq::peakEq()
    : bandOn(false),
      gainDB(0.0),
      freqHz(100.0),
      qFactor(0.7),
      eqType(eqTypePeaking),
      coefBlock(nullptr) {
  void* p = std::aligned_alloc(16, kAllocBytes);
  if (!p) return;  // no block: the band filters nothing and reports 0 dB
  std::memset(p, 0, kAllocBytes);
  coefBlock = static_cast<double2*>(p);
}

peakEq::~peakEq() { std::free(coefBlock); }

void peakEq::initParam() {
  if (!coefBlock) return;
  for (int k = kStatePair; k < kStatePair + 4; ++k) {
    storeRelaxed(coefWord(coefBlock, k, 0), 0.0);
    storeRelaxed(coefWord(coefBlock, k, 1), 0.0);
  }
}

void peakEq::publish(const double c[kPeqCoefPairs]) {
  uint64_t* seq = seqWord(coefBlock);
  const uint64_t s = __atomic_load_n(seq, __ATOMIC_RELAXED);
  __atomic_store_n(seq, s + 1, __ATOMIC_SEQ_CST);  // odd: an edit is in progress
  for (int k = 0; k < kPeqCoefPairs; ++k) {
    // Release pairs with the acquire loads in tryReadCoefs: a reader that picks up a new value
    // also sees the odd count. With a count going 4, 5, 6, a reader that began at 4 finds 5 or 6
    // at its second look and drops the mixed set.
    storeRel(coefWord(coefBlock, k, 0), c[k]);
    storeRel(coefWord(coefBlock, k, 1), c[k]);
  }
  __atomic_store_n(seq, s + 2, __ATOMIC_RELEASE);
}

// After false, c may hold a mix of two sets and must not be used.
bool peakEq::tryReadCoefs(double c[kPeqCoefPairs]) const {
  uint64_t* seq = seqWord(coefBlock);
  const uint64_t s1 = __atomic_load_n(seq, __ATOMIC_ACQUIRE);
  if (s1 & 1) return false;
  for (int k = 0; k < kPeqCoefPairs; ++k) c[k] = loadAcq(coefWord(coefBlock, k, 0));
  return __atomic_load_n(seq, __ATOMIC_ACQUIRE) == s1;
}

bool peakEq::readCoefs(double c[kPeqCoefPairs]) const {
  if (!coefBlock) return false;
  for (;;)
    if (tryReadCoefs(c)) return true;
}

// The type serves this design only; a caller that changes it also writes eqType, or a later
// reCalcCoef designs the old type.
void peakEq::setupParam(double g, double f, double qv, double fs, tEqType t) {
  gainDB = g;
  freqHz = f;
  qFactor = qv;
  if (!coefBlock) return;
  double c[kPeqCoefPairs];
  peqDesign(c, g, f, qv, fs, t);
  publish(c);
}

void peakEq::reCalcCoef(double fs) { setupParam(gainDB, freqHz, qFactor, fs, eqType); }

double peakEq::calcDBatFreq(double fs, double f) const {
  double c[kPeqCoefPairs];
  if (!readCoefs(c)) return 0.0;
  const double w = 2.0 * M_PI * f / fs;
  const std::complex<double> z = std::polar(1.0, w);
  const std::complex<double> N = c[2] * z * z + c[3] * z + c[4];
  const std::complex<double> D = z * z - c[0] * z - c[1];
  return 20.0 * std::log10(std::abs(N / D));
}

void peakEq::procEq(double2* dst, const double2* src, int count) {
  if (!coefBlock || count <= 0) return;
  // One whole coefficient set per call: the newest one, or while an edit is
  // in progress the set this band used last (kept in the private words).
  double c[kPeqCoefPairs];
  double* priv = privateWords(coefBlock);
  bool got = false;
  // The tries are bounded so that an edit in progress cannot hold up a band that has a fallback
  // set.
  for (int attempt = 0; attempt < 4 && !got; ++attempt) got = tryReadCoefs(c);
  // Before its first whole set the filter has nothing to fall back on: it
  // waits out the edit (a handful of stores).
  while (!got && priv[kPeqCoefPairs] == 0.0) got = tryReadCoefs(c);
  if (got) {
    for (int k = 0; k < kPeqCoefPairs; ++k) priv[k] = c[k];
    priv[kPeqCoefPairs] = 1.0;
  } else {
    for (int k = 0; k < kPeqCoefPairs; ++k) c[k] = priv[k];
  }
  const __m128d c0 = _mm_set1_pd(c[0]), c1 = _mm_set1_pd(c[1]), c2 = _mm_set1_pd(c[2]),
                c3 = _mm_set1_pd(c[3]), c4 = _mm_set1_pd(c[4]);
  double2* st = coefBlock + kStatePair;
  __m128d x1 = _mm_set_pd(loadRelaxed(&st[0].right), loadRelaxed(&st[0].left));
  __m128d x2 = _mm_set_pd(loadRelaxed(&st[1].right), loadRelaxed(&st[1].left));
  __m128d y1 = _mm_set_pd(loadRelaxed(&st[2].right), loadRelaxed(&st[2].left));
  __m128d y2 = _mm_set_pd(loadRelaxed(&st[3].right), loadRelaxed(&st[3].left));
  const double* in = reinterpret_cast<const double*>(src);
  double* out = reinterpret_cast<double*>(dst);
  for (int n = 0; n < count; ++n) {
    // Aligned loads and stores need src and dst on 16-byte boundaries. The input is read before
    // the output is stored, which is what lets dst equal src.
    const __m128d x = _mm_load_pd(in + 2 * n);
    __m128d y = _mm_mul_pd(c2, x);
    y = _mm_add_pd(y, _mm_mul_pd(c3, x1));
    y = _mm_add_pd(y, _mm_mul_pd(c4, x2));
    y = _mm_add_pd(y, _mm_mul_pd(c0, y1));
    y = _mm_add_pd(y, _mm_mul_pd(c1, y2));
    // The older sample moves first; the other order would lose x1 and y1.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    _mm_store_pd(out + 2 * n, y);
  }
  double v[2];
  _mm_storeu_pd(v, x1);
  storeRelaxed(&st[0].left, v[0]);
  storeRelaxed(&st[0].right, v[1]);
  _mm_storeu_pd(v, x2);
  storeRelaxed(&st[1].left, v[0]);
  storeRelaxed(&st[1].right, v[1]);
  _mm_storeu_pd(v, y1);
  storeRelaxed(&st[2].left, v[0]);
  storeRelaxed(&st[2].right, v[1]);
  _mm_storeu_pd(v, y2);
  storeRelaxed(&st[3].left, v[0]);
  storeRelaxed(&st[3].right, v[1]);
}

void peqApply(tPEQ* peq, double2* buf, int count) {
  if (!peq || !peq->pEnable || !*peq->pEnable || count <= 0) return;
  for (int b = 3; b >= 0; --b)
    if (peq->band[b].bandOn) peq->band[b].procEq(buf, buf, count);
  // The total gain applies even when all four bands are off.
  const __m128d g = _mm_set1_pd(peq->totalGainLinear);
  double* p = reinterpret_cast<double*>(buf);
  for (int n = 0; n < count; ++n) _mm_store_pd(p + 2 * n, _mm_mul_pd(_mm_load_pd(p + 2 * n), g));
}
