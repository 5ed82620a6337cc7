#pragma once
// Rate converters and FIR design. A conversion runs through the least
// common multiple of the two rates: up = lcm / srcFs, down = lcm / dstFs.
// The polyphase down-converter filters the source at its own rate, visiting
// only the non-zero terms of the zero-stuffed signal; the FFT form does the
// same filtering by overlap-save fast convolution. Both apply the pan and
// volume matrix of source `source` (getPanVol; identity when none is set)
// and the gain envelope; the FIR form also the track EQ.
//
// Plain kernels: no file I/O (the FILE* arguments are not read), no state
// between calls beyond what the caller passes.
#include <cstdio>

#include "engine/dspTypes.h"
#include "engine/gainEnvelope.h"

class classFFT;
struct tPEQ;
struct tDsdByteFir;

// The PCM value of a DSD bit in the converters: +level when set, -level when
// clear.
constexpr double kDsdBitLevel = 2.0;

// Running state of the gain envelope, owned by the caller and advanced here.
struct tDspVolParam {
  double gain;        // current linear gain
  long long counter;  // target-sample counter (the table's positions)
  int segment;        // index of the current tDspVolItem
};

// Euclid on 64-bit values. 0 when either argument is not positive.
long long getGcd(long long a, long long b);
long long getLcm(long long a, long long b);

// Blackman-Harris windowed sinc, centred: with h = taps / 2 and
// T = 2h + (taps mod 2), c(i) for i = -h .. h (2h + 1 coefficients, both
// lanes equal): sin(2 pi cutoff i / fs) (up gain) / (pi i) w(i), c(0) =
// 2 up gain cutoff / fs. Writes at most `capacity` pairs: the coefficients
// (cut at capacity) then zero pairs up to capacity. Returns the number of
// coefficients written, or -1 (nothing written) for taps < 1, capacity < 1,
// fs <= 0 or a null array.
int gAudio_designFir(double fs, double cutoff, int taps, double2* coefs, long long capacity,
                     unsigned up, double gain);
// The driver's form: the 2h + 1 coefficients, then zero pairs up to index
// fftSize when fftSize is larger (the zero padding of the FFT mode), so
// coefs must hold max(2h + 1, fftSize) pairs. mode is not read.
void gAudio_setDecimFirParam(unsigned mode, double fs, double cutoff, int taps, double2* coefs,
                             unsigned up, double gain, unsigned fftSize);
// Byte tables of a Blackman windowed sinc for DSD bit streams:
// tables[256 j + k] = sum over m < 8 of (bit 7-m of k ? +1 : -1) c(8j + m),
// j = 0 .. taps / 8. tables must hold (taps / 8 + 1) * 256 doubles.
// 0, or -1 (no memory, taps < 1, null table; nothing written).
int gAudio_setMeterFirParam(double fs, double cutoff, int taps, double* tables);
// Doubles gAudio_setMeterFirParam writes for `taps`.
inline long long meterFirTableSize(int taps) { return taps < 1 ? 0 : (taps / 8 + 1) * 256LL; }

// Expansion for the polyphase converter. DSD (in = two unsigned char*
// channel arrays, bit 7 first; a set bit is +2.0, a clear bit -2.0):
// hold = 1: bit i (from bit 7 of byte 0) fills out[up i .. up i + up - 1];
// hold = 0: the `frames` bits from bit `bitOffset` of byte 0 go one pair
// per bit to out[0 .. frames - 1]. PCM (in[0] = const double2*): hold = 1:
// pair i fills out[lead + up i .. + up - 1]; hold = 0: out[lead + i].
// The first `lead` pairs are zeroed. Returns 0 (-1 for null arrays or an
// lcm that srcFs does not divide).
int gAudio_upconvert(double2* out, void** in, unsigned frames, unsigned srcFs, unsigned lcm,
                     unsigned char hold, unsigned char isDsd, unsigned lead, unsigned bitOffset,
                     FILE* unused);

// Produces `frames` target samples, accumulated into out (the caller clears
// it). Per output i: the envelope step, then x =
//   hold = 1: in[down i] (input at the lcm rate; no filter, no gain);
//   up = down = 1: in[i] * gain;
//   otherwise sum_k coefs[phi + up k] in[first + k] with p = down i,
//   phi = (up - (lead + p) mod up) mod up, first = (p + phi) / up, k up to
//   (p + taps - 1) / up - first: output i sees the source over lcm instants
//   p .. p + taps - 1, so a source impulse at j lands at output
//   (up j - taps / 2) / down. `in` must hold (down (frames - 1) + taps - 1)
//   / up + 1 pairs.
// out[i] += r (m0 x.l + m2 x.r, m1 x.l + m3 x.r), r the envelope gain.
// Then, when eq is set, the track EQ (peqApply) over the block. Returns 0,
// or -1 for a zero rate, rates that do not divide lcm, or null arrays.
int gAudio_downconvert(double2* out, const double2* in, unsigned frames, unsigned srcFs,
                       unsigned dstFs, unsigned lcm, unsigned char hold, unsigned lead,
                       const double2* coefs, unsigned taps, FILE* unused, int source,
                       tDspVolParam* vol, const tDspVolItem* table, bool eq, tPEQ* peq,
                       double gain);

// The coefficients of a polyphase filter by phase: row phi holds
// coefs[phi + up k] for k < (taps - 1 - phi) / up + 1, so the taps of an
// output's window are adjacent. The rows lie in the order the outputs meet
// their phases. Outputs i and i + period (period = up / gcd(up, down)) have
// the same window a whole number of source pairs apart, so slot i mod
// period gives output i's window (with no lead). Owns its storage.
struct tFirSlot {
  unsigned row;    // the window's coefficients: pairs[row ..]
  unsigned first;  // its first source pair, from the period's first
  long long n;     // its taps
};
struct tFirRows {
  double2* pairs = nullptr;
  unsigned* start = nullptr;  // row phi begins at pairs[start[phi]]
  tFirSlot* slots = nullptr;  // period entries
  unsigned up = 0, down = 0, taps = 0;
  unsigned period = 0;      // outputs of one turn through the phases
  unsigned periodStep = 0;  // source pairs one turn advances: down / gcd(up, down)
  tFirRows() = default;
  ~tFirRows();
  tFirRows(const tFirRows&) = delete;
  tFirRows& operator=(const tFirRows&) = delete;
};
// Lays out coefs[0 .. taps - 1] for the factors up and down: 0, 1 when rows
// bring nothing (up < 2, up > taps; left empty), -1 without memory.
int firRowsBuild(tFirRows* rows, const double2* coefs, unsigned taps, unsigned up, unsigned down);

// gAudio_downconvert reading the coefficients from `rows` when they were
// built for these factors and taps (else from coefs): the same results.
int gAudio_downconvertRows(double2* out, const double2* in, unsigned frames, unsigned srcFs,
                           unsigned dstFs, unsigned lcm, unsigned char hold, unsigned lead,
                           const double2* coefs, unsigned taps, FILE* unused, int source,
                           tDspVolParam* vol, const tDspVolItem* table, bool eq, tPEQ* peq,
                           double gain, const tFirRows* rows);

// gAudio_downconvert of a DSD source at up = 1 straight from the bytes of
// its two channel arrays (bit 7 first), by the byte tables of `fir`: output
// i filters the stream from byte fir->downBytes * i of l and of r, then the
// envelope, the matrix and the EQ as there. Equal to expanding the bits
// (gAudio_upconvert, bit offset 0) and filtering with the coefficients the
// tables were built from, up to the order of the additions. intoEmpty: out
// holds nothing yet and need not be cleared; each output is written as
// 0 + its value, the bits adding it to a cleared block gives. 0, or -1 for
// null arrays or tables.
int gAudio_downconvertDsdBytes(double2* out, const unsigned char* l, const unsigned char* r,
                               unsigned frames, const tDsdByteFir* fir, int source,
                               tDspVolParam* vol, const tDspVolItem* table, bool eq, tPEQ* peq,
                               bool intoEmpty = false);

// Input of the FFT form: always a zero-stuffed lcm-rate signal. DSD
// (dsdIn): hold = 1 as gAudio_upconvert; hold = 0: bit j from `bitOffset`
// to out[up j], the up - 1 pairs after it zero. PCM (pcmIn): hold = 1 as
// gAudio_upconvert; hold = 0: pair j to out[lead + up j], then up - 1 zero
// pairs. The first `lead` pairs are zeroed. 0 or -1 as gAudio_upconvert.
int gAudio_upconvertFreqAxis(double2* out, const double2* pcmIn, unsigned char** dsdIn,
                             unsigned frames, unsigned srcFs, unsigned lcm, unsigned char hold,
                             unsigned char isDsd, unsigned lead, unsigned bitOffset, FILE* unused);

// Overlap-save fast convolution of one block of fftSize lcm-rate pairs
// (`in` is not changed) with the FIR spectrum (specRe, specIm: fftSize
// bins of the zero-padded coefficients): per output i the envelope step,
// then out[i] = r mix(y[taps + i down]) (assigned). The EQ is not applied
// (eq and peq are not read). 0, or -1 when a work buffer cannot be
// allocated, the transform fails, or taps + (frames - 1) down >= fftSize.
int gAudio_downconvertFreqAxis(double2* out, const double2* in, unsigned frames, unsigned srcFs,
                               unsigned dstFs, unsigned lcm, unsigned char hold, unsigned lead,
                               const double2* specRe, const double2* specIm, unsigned taps,
                               FILE* unused, int source, classFFT* fft, int fftSize, int fftArg,
                               tDspVolParam* vol, const tDspVolItem* table, bool eq, tPEQ* peq);

// One output pair of a FIR whose input is split in two: sum over
// k < historyCount of history[k] coefs[k] plus sum over
// k < taps - historyCount of current[k] coefs[historyCount + k].
// historyCount is limited to 0 .. taps. Returns 0.
int gAudioDecimationFir(double2* out, const double2* current, const double2* coefs, int taps,
                        const double2* history, int historyCount);
