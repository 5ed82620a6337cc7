#include "engine/packers.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The packer state of callers outside a conversion.
tPcmPackState sDefaultPack;

// The DSF/DSDIFF writer state of callers outside a conversion (a run
// writes through its target's own).
tAfDsdCarry sWriteDsf;

constexpr double kScale31 = 2147483648.0;  // 2^31
constexpr double kLimit = 2147483647.0;
constexpr double kDitherScale = 1.0789593218788871e-05;  // 2^-16.5

bool badChannels(unsigned char channels) {
  if (channels == 1 || channels == 2) return false;
  std::printf("ch is not 1 or 2  %d\n", int(channels));
  return true;
}

// fmin(fmax(x, -kLimit), kLimit) in two instructions: maxsd gives its second
// operand for a NaN, as fmax does, so every input (NaN, -0.0) maps the same.
inline double limitTo31(double x) {
  return _mm_cvtsd_f64(
      _mm_min_sd(_mm_max_sd(_mm_set_sd(x), _mm_set_sd(-kLimit)), _mm_set_sd(kLimit)));
}

inline int32_t roundLimited(double x) {
  return _mm_cvtsd_si32(_mm_set_sd(limitTo31(x)));  // to nearest, ties to even
}

inline void stepRandom(uint32_t* lanes) {
  for (int i = 0; i < 4; ++i) {
    const uint32_t a = lanes[i];
    lanes[i] = (a >> 1) | (((a ^ (a >> 1) ^ (a >> 21) ^ (a >> 31)) & 1u) << 31);
  }
}

inline void putLe(unsigned char* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

namespace {

inline uint32_t load32(const unsigned char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The unpackers, one loop per source layout with no per-sample branch. Each
// sample is an exact integer-to-double conversion times a power of two, or
// a float widened to double, as the one-sample form does; the vector forms
// do the same operation on every lane. Mono frames get 0.0 on the right.
inline void storeFrames(double2* out, __m128d a, __m128d b, bool stereo) {
  if (stereo) {
    _mm_store_pd(&out[0].left, a);
    _mm_store_pd(&out[1].left, b);
  } else {
    const __m128d z = _mm_setzero_pd();
    _mm_store_pd(&out[0].left, _mm_unpacklo_pd(a, z));
    _mm_store_pd(&out[1].left, _mm_unpackhi_pd(a, z));
    _mm_store_pd(&out[2].left, _mm_unpacklo_pd(b, z));
    _mm_store_pd(&out[3].left, _mm_unpackhi_pd(b, z));
  }
}

// Sample k of the interleaved source into its frame (one at a time, for
// the samples after the last whole vector).
inline void storeSample(double2* out, size_t k, double v, unsigned ch) {
  if (ch == 2)
    (k & 1 ? out[k / 2].right : out[k / 2].left) = v;
  else
    out[k] = double2{v, 0.0};
}

// Four int32 samples scaled by `scale` into frames (stereo: 2, mono: 4).
inline void storeInts(double2* out, __m128i v, __m128d scale, bool stereo) {
  const __m128d a = _mm_mul_pd(_mm_cvtepi32_pd(v), scale);
  const __m128d b = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)), scale);
  storeFrames(out, a, b, stereo);
}

void unpack16(double2* out, const unsigned char* d, unsigned frames, unsigned ch) {
  const size_t n = size_t(frames) * ch;
  const __m128d scale = _mm_set1_pd(1.0 / 32768.0);
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 2 * k));
    storeInts(out + k / ch, _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16), scale, ch == 2);
  }
  for (; k < n; ++k) {
    const double v = double(int16_t(uint16_t(d[2 * k] | (d[2 * k + 1] << 8)))) * (1.0 / 32768.0);
    storeSample(out, k, v, ch);
  }
}

// 24-bit samples: the three bytes as the top of an int32 (times 2^-31).
void unpack24(double2* out, const unsigned char* d, unsigned frames, unsigned ch) {
  const size_t n = size_t(frames) * ch;
  const __m128d scale = _mm_set1_pd(1.0 / kScale31);
  size_t k = 0;
  // Four samples from 12 bytes, read as 4-byte words: the last word may
  // reach one byte past them, so the loop stops one group early.
  for (; k + 5 <= n; k += 4) {
    const unsigned char* p = d + 3 * k;
    const __m128i v = _mm_set_epi32(int32_t(load32(p + 9) << 8), int32_t(load32(p + 6) << 8),
                                    int32_t(load32(p + 3) << 8), int32_t(load32(p) << 8));
    storeInts(out + k / ch, v, scale, ch == 2);
  }
  for (; k < n; ++k) {
    const unsigned char* p = d + 3 * k;
    const double v =
        double(int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24))) *
        (1.0 / kScale31);
    storeSample(out, k, v, ch);
  }
}

void unpack32(double2* out, const unsigned char* d, unsigned frames, unsigned ch, bool isFloat) {
  const size_t n = size_t(frames) * ch;
  const __m128d scale = _mm_set1_pd(1.0 / kScale31);
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * k));
    if (isFloat) {
      const __m128 f = _mm_castsi128_ps(w);
      storeFrames(out + k / ch, _mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f)), ch == 2);
    } else {
      storeInts(out + k / ch, w, scale, ch == 2);
    }
  }
  for (; k < n; ++k) {
    const uint32_t w = load32(d + 4 * k);
    double v;
    if (isFloat) {
      float f;
      std::memcpy(&f, &w, 4);
      v = double(f);
    } else {
      v = double(int32_t(w)) * (1.0 / kScale31);
    }
    storeSample(out, k, v, ch);
  }
}

void unpack64(double2* out, const unsigned char* d, unsigned frames, unsigned ch) {
  if (ch == 2) {
    // A register copy per frame: the library's memcpy was slower here.
    for (unsigned i = 0; i < frames; ++i)
      _mm_store_pd(&out[i].left, _mm_loadu_pd(reinterpret_cast<const double*>(d + 16 * size_t(i))));
    return;
  }
  for (unsigned i = 0; i < frames; ++i) {
    double v;
    std::memcpy(&v, d + 8 * size_t(i), 8);
    out[i] = double2{v, 0.0};
  }
}

}  // namespace

int wav2pcm(double2* out, const unsigned char* data, unsigned frames, unsigned char channels,
            unsigned char bits, FILE*, unsigned short formatTag) {
  if (badChannels(channels)) return -1;
  switch (bits) {
    case 16:
      unpack16(out, data, frames, channels);
      return 0;
    case 24:
      unpack24(out, data, frames, channels);
      return 0;
    case 32:
      unpack32(out, data, frames, channels, formatTag == 3);
      return 0;
    case 64:
      unpack64(out, data, frames, channels);
      return 0;
    default:
      return -1;
  }
}

int pcm2wav(unsigned char* out, const double2* in, unsigned frames, unsigned char channels,
            unsigned char bits, int dither) {
  return packers_pcm2wav(&sDefaultPack, out, in, frames, channels, bits, dither);
}

namespace {

// The packers, one loop per target layout. Per sample they do what
// limitTo31/roundLimited do, in the same order, on both lanes at once:
// x = s * 2^31 (+ dither or residue), max with -limit (NaN gives -limit),
// min with +limit, round to nearest by the current mode.
inline __m128d limitPd(__m128d x) {
  return _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(-kLimit)), _mm_set1_pd(kLimit));
}

// The samples the frames at in[i] feed: stereo the pair, mono the left
// lanes of two frames.
inline __m128d samplesAt(const double2* in, size_t i, bool stereo) {
  return stereo ? _mm_load_pd(&in[i].left)
                : _mm_unpacklo_pd(_mm_load_pd(&in[i].left), _mm_load_pd(&in[i + 1].left));
}

// Four rounded 32-bit codes from four samples starting at sample k.
inline __m128i codes4(const double2* in, size_t k, bool stereo) {
  const __m128d s31 = _mm_set1_pd(kScale31);
  const size_t step = stereo ? 1 : 2;
  const size_t i = stereo ? k / 2 : k;
  const __m128i a = _mm_cvtpd_epi32(limitPd(_mm_mul_pd(samplesAt(in, i, stereo), s31)));
  const __m128i b = _mm_cvtpd_epi32(limitPd(_mm_mul_pd(samplesAt(in, i + step, stereo), s31)));
  return _mm_unpacklo_epi64(a, b);
}

inline double sampleAt(const double2* in, size_t k, unsigned ch) {
  return ch == 2 ? (k & 1 ? in[k / 2].right : in[k / 2].left) : in[k].left;
}

// 16 or 24 bits, no dither.
void packPlain(unsigned char* out, const double2* in, unsigned frames, unsigned ch,
               unsigned bytes) {
  const size_t n = size_t(frames) * ch;
  size_t k = 0;
  if (bytes == 2) {
    for (; k + 4 <= n; k += 4) {
      const __m128i h = _mm_srai_epi32(codes4(in, k, ch == 2), 16);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packs_epi32(h, h));
    }
  } else {
    // Codes c0..c3 (the upper three bytes) as two 64-bit lanes c0 | c1 << 24
    // and c2 | c3 << 24, stored as 8 bytes at 0 and 6: the two bytes past
    // the group belong to the next sample and are written again with it, so
    // the loop keeps one sample after the group.
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    for (; k + 5 <= n; k += 4) {
      const __m128i c = _mm_srli_epi32(codes4(in, k, ch == 2), 8);
      const __m128i w =
          _mm_or_si128(_mm_and_si128(c, low), _mm_srli_epi64(_mm_andnot_si128(low, c), 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * k), w);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * k + 6), _mm_unpackhi_epi64(w, w));
    }
  }
  for (; k < n; ++k) {
    const int32_t q = roundLimited(limitTo31(sampleAt(in, k, ch) * kScale31));
    putLe(out + bytes * k, uint32_t(q) >> (32 - 8 * bytes), int(bytes));
  }
}

// The four dither lanes, one generator step.
inline __m128i stepRandomVec(__m128i a) {
  const __m128i fb = _mm_xor_si128(_mm_xor_si128(a, _mm_srli_epi32(a, 1)),
                                   _mm_xor_si128(_mm_srli_epi32(a, 21), _mm_srli_epi32(a, 31)));
  return _mm_or_si128(_mm_srli_epi32(a, 1),
                      _mm_slli_epi32(_mm_and_si128(fb, _mm_set1_epi32(1)), 31));
}

inline void put16(unsigned char* p, int32_t q) { putLe(p, uint32_t(q) >> 16, 2); }

// 16 bits with the random dither: lanes 0 and 1 of the generator, as signed
// integers times 2^-16.5, added to the scaled samples; one step per frame.
void packRandom(tPcmPackState* st, unsigned char* out, const double2* in, unsigned frames,
                unsigned ch) {
  __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st->sRamdomValue));
  const __m128d s31 = _mm_set1_pd(kScale31), ds = _mm_set1_pd(kDitherScale);
  for (unsigned i = 0; i < frames; ++i) {
    const __m128d x = _mm_add_pd(_mm_mul_pd(_mm_load_pd(&in[i].left), s31),
                                 _mm_mul_pd(_mm_cvtepi32_pd(lanes), ds));
    lanes = stepRandomVec(lanes);
    const __m128i q = _mm_cvtpd_epi32(limitPd(x));
    put16(out + 2 * ch * size_t(i), _mm_cvtsi128_si32(q));
    if (ch == 2) put16(out + 4 * size_t(i) + 2, _mm_cvtsi128_si32(_mm_srli_si128(q, 4)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st->sRamdomValue), lanes);
}

// 16 bits with first-order noise shaping: each channel's error of the
// written 16-bit code is added to its next sample.
void packShaped(tPcmPackState* st, unsigned char* out, const double2* in, unsigned frames,
                unsigned ch) {
  __m128d res = _mm_loadu_pd(st->sNSResidue);
  const __m128d s31 = _mm_set1_pd(kScale31);
  const __m128i high = _mm_set1_epi32(int32_t(0xFFFF0000u));
  for (unsigned i = 0; i < frames; ++i) {
    const __m128d lim = limitPd(_mm_add_pd(_mm_mul_pd(_mm_load_pd(&in[i].left), s31), res));
    const __m128i q = _mm_cvtpd_epi32(lim);
    res = _mm_sub_pd(lim, _mm_cvtepi32_pd(_mm_and_si128(q, high)));
    put16(out + 2 * ch * size_t(i), _mm_cvtsi128_si32(q));
    if (ch == 2) put16(out + 4 * size_t(i) + 2, _mm_cvtsi128_si32(_mm_srli_si128(q, 4)));
  }
  // Mono leaves the right residue as it was.
  st->sNSResidue[0] = _mm_cvtsd_f64(res);
  if (ch == 2) st->sNSResidue[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(res, res));
}

void packFloat(unsigned char* out, const double2* in, unsigned frames, unsigned ch) {
  const size_t n = size_t(frames) * ch;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const bool st = ch == 2;
    const size_t i = st ? k / 2 : k;
    const __m128 a = _mm_cvtpd_ps(samplesAt(in, i, st));
    const __m128 b = _mm_cvtpd_ps(samplesAt(in, i + (st ? 1 : 2), st));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * k), _mm_movelh_ps(a, b));
  }
  for (; k < n; ++k) {
    const float f = float(sampleAt(in, k, ch));
    std::memcpy(out + 4 * k, &f, 4);
  }
}

void packDouble(unsigned char* out, const double2* in, unsigned frames, unsigned ch) {
  if (ch == 2) {
    // A register copy per frame: the library's memcpy was slower here.
    for (unsigned i = 0; i < frames; ++i)
      _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * size_t(i)), _mm_load_pd(&in[i].left));
    return;
  }
  for (unsigned i = 0; i < frames; ++i) std::memcpy(out + 8 * size_t(i), &in[i].left, 8);
}

}  // namespace

int packers_pcm2wav(tPcmPackState* state, unsigned char* out, const double2* in, unsigned frames,
                    unsigned char channels, unsigned char bits, int dither) {
  const bool chOk = channels == 1 || channels == 2;
  if (bits == 32 || bits == 64) {
    if (!chOk) return 0;
    if (bits == 32) {
      packFloat(out, in, frames, channels);
    } else {
      packDouble(out, in, frames, channels);
    }
    return 0;
  }
  if ((bits != 16 && bits != 24) || !chOk) return -1;
  if (bits == 16 && dither == 1) {
    packRandom(state, out, in, frames, channels);
  } else if (bits == 16 && dither == 2) {
    packShaped(state, out, in, frames, channels);
  } else {
    packPlain(out, in, frames, channels, bits / 8u);
  }
  return 0;
}

void packers_seed(tPcmPackState* state) {
  const uint64_t w0 = 0x3b540961ab58cfc0ull, w1 = 0x7fbc860a72a5445cull;
  state->sRamdomValue[0] = uint32_t(w0);
  state->sRamdomValue[1] = uint32_t(w0 >> 32);
  state->sRamdomValue[2] = uint32_t(w1);
  state->sRamdomValue[3] = uint32_t(w1 >> 32);
  state->sNSResidue[0] = state->sNSResidue[1] = 0.0;
}

void packers_calcRandom(tPcmPackState* state, double2* out, const double2* scale) {
  out->left = double(int32_t(state->sRamdomValue[0])) * scale->left;
  out->right = double(int32_t(state->sRamdomValue[1])) * scale->right;
  stepRandom(state->sRamdomValue);
}

void gRandom_seedInitValue() { packers_seed(&sDefaultPack); }

void gRandom_calcRamdomValue(double2* out, const double2* scale) {
  packers_calcRandom(&sDefaultPack, out, scale);
}

int dsf2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
            unsigned char channels, unsigned offset) {
  if (badChannels(channels)) return -1;
  if (channels == 1) {
    dsf_readFrames(pair, 1, data, samples / 8, 0);
    std::memset(pair[1], kDsdSilenceByte, samples / 8);
    return 0;
  }
  return dsf_readFrames(pair, 2, data, (samples + 7) / 8, offset) == 0 ? 0 : -1;
}

void clearDsfOffset() { sWriteDsf = tAfDsdCarry{}; }

int dsd2dsf(unsigned char* out, unsigned char* const* pair, unsigned samples,
            unsigned char channels, unsigned char final, unsigned* count, unsigned* emitted) {
  if (badChannels(channels)) return -1;
  return dsf_writeFrames(&sWriteDsf, out, pair, channels, samples, final != 0, count, emitted);
}

int dsdiff2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
               unsigned char channels) {
  if (badChannels(channels)) return -1;
  const unsigned n = samples / 8;
  dsdiff_readFrames(pair, channels, data, n);
  if (channels == 1) std::memset(pair[1], kDsdSilenceByte, n);
  return 0;
}

int dsd2dsdiff(unsigned char* out, unsigned char* const* pair, unsigned samples,
               unsigned char channels, FILE*) {
  if (badChannels(channels)) return -1;
  return dsdiff_writeFrames(&sWriteDsf, out, pair, channels, samples);
}

bool packers_dsdChannelsOk(unsigned char channels) { return !badChannels(channels); }
