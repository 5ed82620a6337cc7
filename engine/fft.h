#pragma once
// Radix-2 FFT on stereo pairs (both channels at once, one per lane), the
// periodic Hann window, a dB magnitude spectrum, and the expansion of DSD
// bits to 32-bit levels. Plain kernels: no file I/O, no threads.
#include "engine/dspTypes.h"

constexpr int kFftWindowCapacity = 32768;  // largest n of the windowed operations

class classFFT {
 public:
  classFFT();

  // Stores the three tables (not owned) and fills them for n points:
  // cos/sin(2 pi k / n) in both lanes and the bit-reversal of k. n must be a
  // power of two (1 .. 2^30); returns 0, or -1 for any other n or a null
  // table.
  int calcFftCoef(int n, double2* cosTable, double2* sinTable, int* bitReverse);
  // Fills window[0 .. n-1] with 0.5 - 0.5 cos(2 pi i / n); -1 when n is not
  // 1 .. kFftWindowCapacity.
  int prepare_WindowFunction(int n);
  // calcFftCoef then prepare_WindowFunction; fs is not used. 0 or -1.
  int initAnalyzingFFT(int n, int fs, double2* cosTable, double2* sinTable, int* bitReverse);

  // Forward transform of the real pairs src (n; destroyed) into re/im
  // (natural order): X[k] = sum x[m] e^(-j 2 pi m k / n). n must be the
  // table size and stages log2(n). 0, or -1 (no memory or a size that does
  // not match the tables).
  int doFft(int n, int stages, double2* re, double2* im, double2* src);
  // Inverse transform of (re, im) (both destroyed); the real part / n goes
  // to out. 0 or -1 as doFft.
  int doIfft(int n, int stages, double2* out, double2* re, double2* im);

  // Windows `in`, transforms it, writes 20 log10(4/n |X[k]|) of every bin
  // 0 .. n-1 per channel. 0; -65/-66/-67 when a work buffer cannot be
  // allocated; -68 when the transform fails (size not matching the tables
  // or above the window). A full-scale sine on a bin centre reads 0 dB.
  int analyzeFFT(int n, int stages, double* dbLeft, double* dbRight, const double2* in);
  int calc_freqAmplitude(int n, double* dbLeft, double* dbRight, const double2* re,
                         const double2* im);
  int applyWindowFunction(int n, double2* out, const double2* in);
  int convF64fromS32(int n, double2* out, const int* left, const int* right);
  // n DSD bits per channel (bit 7 of each byte first) to -/+2147483647.
  // 0, or -1 for n < 0 or a null pointer.
  int decimationDsd(int n, int unused, int* outLeft, int* outRight, const unsigned char* dsdLeft,
                    const unsigned char* dsdRight);

  double2* cosTable = nullptr;
  double2* sinTable = nullptr;
  double2 window[kFftWindowCapacity];
  int* bitReverse = nullptr;
  int dsdLevel[2];

 private:
  int tableSize = 0;  // n of the stored tables, 0 before calcFftCoef
  bool sizeOk(int n, int stages) const;
  void butterflies(int n, int stages, double* re, double* im, bool inverse) const;
};

// The exported instance; each conversion in the transform form runs one of
// its own over its own tables.
TM_EXPORT classFFT aClassFFT;
