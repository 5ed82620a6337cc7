#include "engine/packers.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char rev8(unsigned v) {
  return static_cast<unsigned char>(((v & 1) << 7) | ((v & 2) << 5) | ((v & 4) << 3) |
                                    ((v & 8) << 1) | ((v & 16) >> 1) | ((v & 32) >> 3) |
                                    ((v & 64) >> 5) | ((v & 128) >> 7));
}
struct RevTable {
  unsigned char t[256];
  constexpr RevTable() : t() {
    for (unsigned i = 0; i < 256; ++i) t[i] = rev8(i);
  }
};
constexpr RevTable kRev;

// The packer state of callers outside a conversion.
tPcmPackState sDefaultPack;

// DSF/DSDIFF writer state.
unsigned sWriteDsfOffset = 0;
unsigned char sDsfTempBuffer[2 * 8192];  // left carry, right carry 8192 bytes on
unsigned char sDsdiffCarry[2];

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

// High r bits of a byte (r = 0..7).
inline unsigned char highMask(unsigned r) { return static_cast<unsigned char>(0xFF00u >> r); }

}  // namespace

const unsigned char sBitReverseTable256[256] = {
#define R(i) kRev.t[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96), R16(112), R16(128),
    R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef R16
#undef R4
#undef R
};

int wav2pcm(double2* out, const unsigned char* data, unsigned frames, unsigned char channels,
            unsigned char bits, FILE*, unsigned short formatTag) {
  if (badChannels(channels)) return -1;
  if (bits != 16 && bits != 24 && bits != 32 && bits != 64) return -1;
  const unsigned bytes = bits / 8u;
  for (unsigned i = 0; i < frames; ++i) {
    double v[2] = {0.0, 0.0};
    for (unsigned c = 0; c < channels; ++c) {
      const unsigned char* p = data + (size_t(i) * channels + c) * bytes;
      switch (bits) {
        case 16:
          v[c] = double(int16_t(uint16_t(p[0] | (p[1] << 8)))) * (1.0 / 32768.0);
          break;
        case 24:
          v[c] = double(int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                (uint32_t(p[2]) << 24))) *
                 (1.0 / kScale31);
          break;
        case 32: {
          uint32_t w = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                       (uint32_t(p[3]) << 24);
          if (formatTag == 3) {
            float f;
            std::memcpy(&f, &w, 4);
            v[c] = double(f);
          } else {
            v[c] = double(int32_t(w)) * (1.0 / kScale31);
          }
          break;
        }
        default: {
          uint64_t w = 0;
          for (int b = 7; b >= 0; --b) w = (w << 8) | p[b];
          std::memcpy(&v[c], &w, 8);
        }
      }
    }
    out[i].left = v[0];
    out[i].right = v[1];
  }
  return 0;
}

int pcm2wav(unsigned char* out, const double2* in, unsigned frames, unsigned char channels,
            unsigned char bits, int dither) {
  return packers_pcm2wav(&sDefaultPack, out, in, frames, channels, bits, dither);
}

int packers_pcm2wav(tPcmPackState* state, unsigned char* out, const double2* in, unsigned frames,
                    unsigned char channels, unsigned char bits, int dither) {
  const bool chOk = channels == 1 || channels == 2;
  if (bits == 32 || bits == 64) {
    if (!chOk) return 0;
    for (unsigned i = 0; i < frames; ++i)
      for (unsigned c = 0; c < channels; ++c) {
        const double s = c ? in[i].right : in[i].left;
        unsigned char* p = out + (size_t(i) * channels + c) * (bits / 8u);
        if (bits == 32) {
          float f = float(s);
          uint32_t w;
          std::memcpy(&w, &f, 4);
          putLe(p, w, 4);
        } else {
          uint64_t w;
          std::memcpy(&w, &s, 8);
          putLe(p, uint32_t(w), 4);
          putLe(p + 4, uint32_t(w >> 32), 4);
        }
      }
    return 0;
  }
  if ((bits != 16 && bits != 24) || !chOk) return -1;
  const unsigned bytes = bits / 8u;
  // The carry-over in locals for the loop (the output bytes may alias
  // anything), stored back at the end.
  uint32_t lanes[4] = {state->sRamdomValue[0], state->sRamdomValue[1], state->sRamdomValue[2],
                       state->sRamdomValue[3]};
  double residue[2] = {state->sNSResidue[0], state->sNSResidue[1]};
  for (unsigned i = 0; i < frames; ++i) {
    double x[2] = {in[i].left * kScale31, in[i].right * kScale31};
    if (bits == 16 && dither == 1) {
      x[0] += double(int32_t(lanes[0])) * kDitherScale;
      x[1] += double(int32_t(lanes[1])) * kDitherScale;
      stepRandom(lanes);
    }
    for (unsigned c = 0; c < channels; ++c) {
      if (bits == 16 && dither == 2) x[c] += residue[c];
      const double lim = limitTo31(x[c]);
      const int32_t q = roundLimited(lim);
      unsigned char* p = out + (size_t(i) * channels + c) * bytes;
      if (bits == 24) {
        putLe(p, uint32_t(q) >> 8, 3);
      } else {
        putLe(p, uint32_t(q) >> 16, 2);
        if (dither == 2) {
          // The error of the value actually written (the 16-bit step), fed
          // into the next sample: first-order noise shaping.
          const double written = double(int32_t(uint32_t(q) & 0xFFFF0000u));
          residue[c] = lim - written;
        }
      }
    }
  }
  for (int k = 0; k < 4; ++k) state->sRamdomValue[k] = lanes[k];
  state->sNSResidue[0] = residue[0];
  state->sNSResidue[1] = residue[1];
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

namespace {
// Sixteen bytes, each with its bits in reverse order.
inline __m128i reverseBits16(__m128i x) {
  const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), m1),
                   _mm_slli_epi16(_mm_and_si128(x, m1), 1));
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), m2),
                   _mm_slli_epi16(_mm_and_si128(x, m2), 2));
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), m4),
                      _mm_slli_epi16(_mm_and_si128(x, m4), 4));
}

// out[b] = the bits of in[b] reversed, b < n.
inline void reverseBytes(unsigned char* out, const unsigned char* in, size_t n) {
  size_t b = 0;
  for (; b + 16 <= n; b += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b),
                     reverseBits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b))));
  for (; b < n; ++b) out[b] = sBitReverseTable256[in[b]];
}
}  // namespace

int dsf2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
            unsigned char channels, unsigned offset) {
  if (badChannels(channels)) return -1;
  unsigned char* left = pair[0];
  unsigned char* right = pair[1];
  if (channels == 1) {
    reverseBytes(left, data, samples / 8);
    std::memset(right, kDsdSilenceByte, samples / 8);
    return 0;
  }
  if (offset >= kDsfBlockBytes) return -1;
  size_t j = 0, k = 0;
  unsigned remaining = samples;
  unsigned off = offset;
  while (remaining > 0) {
    const unsigned room = kDsfBlockBytes - off;
    const unsigned c = remaining >= room * 8 ? room : (remaining + 7) / 8;
    reverseBytes(left + k, data + j, c);
    reverseBytes(right + k, data + j + kDsfBlockBytes, c);
    k += c;
    j += c + kDsfBlockBytes;
    remaining = remaining >= 8 * c ? remaining - 8 * c : 0;
    off = 0;
  }
  return 0;
}

void clearDsfOffset() {
  sWriteDsfOffset = 0;
  sDsdiffCarry[0] = sDsdiffCarry[1] = 0;
}

namespace {
void emitGroup(unsigned char* out, const unsigned char* carryL, const unsigned char* carryR) {
  for (unsigned b = 0; b < kDsfBlockBytes; ++b) {
    out[b] = sBitReverseTable256[carryL[b]];
    out[kDsfBlockBytes + b] = sBitReverseTable256[carryR[b]];
  }
}
}  // namespace

int dsd2dsf(unsigned char* out, unsigned char* const* pair, unsigned samples,
            unsigned char channels, unsigned char final, unsigned* count, unsigned* emitted) {
  if (badChannels(channels)) return -1;
  const unsigned char* left = pair[0];
  const unsigned char* right = pair[1];
  if (channels == 1) {
    for (unsigned k = 0; k < samples / 8; ++k) out[k] = sBitReverseTable256[left[k]];
    *count = *emitted = samples & ~7u;
    sWriteDsfOffset = (sWriteDsfOffset + samples) % kDsfGroupSamples;
    return int(sWriteDsfOffset);
  }
  unsigned char* carryL = sDsfTempBuffer;
  unsigned char* carryR = sDsfTempBuffer + 8192;
  const unsigned o = sWriteDsfOffset;
  const unsigned r = o % 8;
  unsigned written = 0;  // sample positions written to out
  unsigned signal = 0;   // signal samples among them
  // Walk the stream byte by byte: byte 0 of the block merges into the
  // unfinished byte at o / 8, later bytes follow; a full group is emitted.
  unsigned pos = o / 8;  // byte index inside the current group
  const unsigned nb = samples == 0 ? 0 : (r + samples + 7) / 8;  // bytes touched
  const unsigned whole = (r + samples) / 8;                      // bytes completed
  for (unsigned j = 0; j < nb; ++j) {
    unsigned char l = left[j], rr = right[j];
    if (j == 0 && r != 0) {
      const unsigned char keep = highMask(r);
      l = static_cast<unsigned char>((carryL[pos] & keep) | (l & ~keep));
      rr = static_cast<unsigned char>((carryR[pos] & keep) | (rr & ~keep));
    }
    carryL[pos] = l;
    carryR[pos] = rr;
    if (j >= whole) break;  // a trailing partial byte stays open at pos
    if (++pos == kDsfBlockBytes) {
      emitGroup(out + size_t(written / 8) * 2, carryL, carryR);
      written += kDsfGroupSamples;
      signal += kDsfGroupSamples;
      pos = 0;
    }
  }
  const unsigned end = (o + samples) % kDsfGroupSamples;  // bit position in the open group
  sWriteDsfOffset = end;
  if (final && end > 0) {
    // Whole bytes of the open group are signal; the rest (a trailing
    // partial byte included) is the silence byte.
    const unsigned full = end / 8;
    // The padding reads 0x96 in the file (emitGroup reverses every byte).
    const unsigned char pad = sBitReverseTable256[kDsdSilenceByte];
    std::memset(carryL + full, pad, kDsfBlockBytes - full);
    std::memset(carryR + full, pad, kDsfBlockBytes - full);
    emitGroup(out + size_t(written / 8) * 2, carryL, carryR);
    written += kDsfGroupSamples;
    signal += end;
    sWriteDsfOffset = 0;
  } else if (final) {
    sWriteDsfOffset = 0;
  }
  *count = written;
  *emitted = signal;
  return int(sWriteDsfOffset);
}

int dsdiff2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
               unsigned char channels) {
  if (badChannels(channels)) return -1;
  const unsigned n = samples / 8;
  if (channels == 1) {
    std::memcpy(pair[0], data, n);
    std::memset(pair[1], kDsdSilenceByte, n);
    return 0;
  }
  // Sixteen byte pairs at a time: the even bytes (left) and the odd ones
  // (right) of each 16-bit lane, packed.
  const __m128i low = _mm_set1_epi16(0x00FF);
  unsigned k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pair[0] + k),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pair[1] + k),
                     _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
  for (; k < n; ++k) {
    pair[0][k] = data[2 * k];
    pair[1][k] = data[2 * k + 1];
  }
  return 0;
}

int dsd2dsdiff(unsigned char* out, unsigned char* const* pair, unsigned samples,
               unsigned char channels, FILE*) {
  if (badChannels(channels)) return -1;
  if (channels == 1) {
    std::memcpy(out, pair[0], samples / 8);
    sWriteDsfOffset = (sWriteDsfOffset + samples) % 8;
    return int(sWriteDsfOffset);
  }
  const unsigned k = sWriteDsfOffset % 8;
  const unsigned nb = samples == 0 ? 0 : (k + samples + 7) / 8;  // bytes touched
  const unsigned whole = (k + samples) / 8;                      // bytes completed
  for (unsigned j = 0; j < nb; ++j) {
    unsigned char l = pair[0][j], r = pair[1][j];
    if (j == 0 && k != 0) {
      const unsigned char keep = highMask(k);
      l = static_cast<unsigned char>((sDsdiffCarry[0] & keep) | (l & ~keep));
      r = static_cast<unsigned char>((sDsdiffCarry[1] & keep) | (r & ~keep));
    }
    if (j < whole) {
      out[2 * j] = l;
      out[2 * j + 1] = r;
    } else {
      sDsdiffCarry[0] = l;
      sDsdiffCarry[1] = r;
    }
  }
  sWriteDsfOffset = (sWriteDsfOffset + samples) % 8;
  return int(sWriteDsfOffset);
}
