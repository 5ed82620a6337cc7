#pragma once
// Sample packers: interleaved little-endian PCM <-> stereo pairs of doubles
// (full scale +-1.0), DSD channel byte arrays (most significant bit first)
// <-> the DSF layout (4096-byte channel blocks, least significant bit first)
// and the byte-interleaved DSDIFF/WSD layout, and the dither noise of the
// 16-bit packer.
//
// Plain kernels: no file I/O, no allocation. The PCM packer's carry-over
// (dither generator, noise-shaping residue) lives in a tPcmPackState its
// caller owns; the functions without a state argument use one default state.
// The DSD layouts are the format modules' frame readers and writers
// (formats/dsf.h, formats/dsdiff.h); the functions here adapt them to the
// engine's channel pair and keep, for callers outside a conversion, one
// writer state (clearDsfOffset starts a new target; a conversion writes
// through its target's own).
#include <cstdint>
#include <cstdio>

#include "engine/dspTypes.h"
#include "formats/dsdiff.h"
#include "formats/dsf.h"

constexpr unsigned char kDsdSilenceByte = kAfDsdSilenceByte;
constexpr unsigned kDsfBlockBytes = kAfDsfBlockBytes;      // one channel block
constexpr unsigned kDsfGroupSamples = 8 * kDsfBlockBytes;  // samples per block group

// Unpacks `frames` frames of interleaved little-endian PCM into out (mono:
// (x, 0.0)). bits 16, 24, 32 (formatTag 3 = IEEE single, else integer) or 64
// (IEEE double). 0; -1 for other bits, or for a channel count other than 1
// or 2 (which also prints "ch is not 1 or 2  N"). The FILE* is not read.
int wav2pcm(double2* out, const unsigned char* data, unsigned frames, unsigned char channels,
            unsigned char bits, FILE* unused, unsigned short formatTag);
inline int wav2pcmFunc(double2* out, const unsigned char* data, unsigned frames,
                       unsigned char channels, unsigned char bits, unsigned short formatTag) {
  return wav2pcm(out, data, frames, channels, bits, nullptr, formatTag);
}

// Packs `frames` pairs into interleaved little-endian PCM (mono: the left
// lane). 16/24 bits: x = s * 2^31 limited to +-2147483647, rounded to
// nearest (ties to even), upper 2 or 3 bytes; so every 16- and 24-bit code
// read by wav2pcm packs back unchanged. dither (16 bits only): 0 none,
// 1 random (generator step per frame, +-2^-16.5 of the 32-bit scale),
// 2 first-order noise shaping of the 16-bit quantisation error.
// 32 bits: IEEE single; 64 bits: IEEE double. Result 0; -1 for other bits,
// or a channel count other than 1 or 2 at 16/24 bits (32/64: 0, nothing
// written). out must hold frames * channels * bits / 8 bytes.
int pcm2wav(unsigned char* out, const double2* in, unsigned frames, unsigned char channels,
            unsigned char bits, int dither);
inline int pcm2wavFunc(unsigned char* out, const double2* in, unsigned frames,
                       unsigned char channels, unsigned char bits, int dither) {
  return pcm2wav(out, in, frames, channels, bits, dither);
}

// What the PCM packer carries from one call to the next: the dither
// generator (four 32-bit LFSR lanes) and the noise-shaping residue of each
// channel. A conversion owns one; pcm2wav and gRandom_* use a default one.
struct tPcmPackState {
  uint32_t sRamdomValue[4];
  double sNSResidue[2];
};

// Dither generator. seed sets the fixed start state and clears the
// noise-shaping residue; calc writes lanes 0 and 1 (as signed integers)
// times scale into out and steps every lane. packers_* act on `state`,
// gRandom_* on the default state.
void packers_seed(tPcmPackState* state);
void packers_calcRandom(tPcmPackState* state, double2* out, const double2* scale);
void gRandom_seedInitValue();
inline void gRandom_seedInitValueFunc() { gRandom_seedInitValue(); }
void gRandom_calcRamdomValue(double2* out, const double2* scale);

// pcm2wav over the caller's state: the dither generator and the residue
// continue from `state` and are left there for the next call.
int packers_pcm2wav(tPcmPackState* state, unsigned char* out, const double2* in, unsigned frames,
                    unsigned char channels, unsigned char bits, int dither);

// DSF data -> channel arrays. `offset` is the byte position inside the
// first channel block where the data start (stereo: the right byte of data
// byte j is at j + 4096). Writes (samples + 7) / 8 bytes per channel
// (mono: samples / 8, right = silence). 0, or -1 for channels not 1 or 2.
int dsf2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
            unsigned char channels, unsigned offset);

// Channel arrays -> DSF block groups (4096 left bytes then 4096 right
// bytes, bit-reversed): dsf_writeFrames over the module's writer state.
// The stream continues at bit position o = that state's offset (mod 8 = r):
// the block's first byte holds its first 8 - r samples in its low bits (the
// modulator's phase convention); pair holds (r + samples + 7) / 8 bytes per
// channel. final = 1 pads and emits the unfinished group. *count = sample
// positions written to out (out holds count * channels / 8 bytes),
// *emitted = signal samples among them. Mono: samples / 8 reversed bytes
// straight to out, no padding. Result: the new offset, or -1 for channels
// not 1 or 2.
int dsd2dsf(unsigned char* out, unsigned char* const* pair, unsigned samples,
            unsigned char channels, unsigned char final, unsigned* count, unsigned* emitted);
void clearDsfOffset();

// DSDIFF (and WSD) interleaved bytes L0 R0 L1 R1 ... -> channel arrays
// (samples / 8 bytes each; mono: right = silence). 0 or -1 (channels).
int dsdiff2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
               unsigned char channels);
inline int wsd2dsd(unsigned char** pair, const unsigned char* data, unsigned samples,
                   unsigned char channels) {
  return dsdiff2dsd(pair, data, samples, channels);
}

// Channel arrays -> interleaved DSDIFF bytes (dsdiff_writeFrames over the
// writer state dsd2dsf uses). Stereo continues at bit k = its offset mod 8
// with the same first-byte convention as dsd2dsf;
// out receives the (k + samples) / 8 whole byte pairs (the trailing partial
// byte is carried to the next call). With every call a multiple of 8
// samples that is the plain interleave of samples / 8 pairs. Mono copies
// samples / 8 bytes. Result: the new offset (0..7), or -1 (channels).
int dsd2dsdiff(unsigned char* out, unsigned char* const* pair, unsigned samples,
               unsigned char channels, FILE* unused);

// Whether the channel pair of these functions holds `channels` (1 or 2);
// prints the functions' refusal otherwise.
bool packers_dsdChannelsOk(unsigned char channels);
