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
  // The residue in locals for the loop (the output bytes may alias
  // anything), stored back at the end. The generator steps in place.
  uint32_t* const lanes = state->sRamdomValue;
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
