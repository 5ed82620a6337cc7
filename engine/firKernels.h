#pragma once
// Inner sums of the polyphase rate converter, in an SSE2 form and an AVX2
// form chosen once at run time from the CPU. Every output's sum is taken in
// one fixed order: four sums over the taps k mod 4, the taps after the last
// whole group of four into the first, then (s0 + s1) + (s2 + s3), each lane
// on its own. Both forms and every schedule of the windows give the same
// bits.
#include "engine/dspTypes.h"
#include "engine/simdKernel.h"

// One output's filter window: n taps, coefficient k at c[stride k] and
// sample k at s[k] (pairs aligned to 16 bytes).
struct tFirWindow {
  const double2* c;
  const double2* s;
  long long n;
};

using tFirKernel = tSimdKernel;

// The kernel the converters use: AVX2 where the CPU has it, else SSE2.
tFirKernel firKernel();
// Makes the converters use `k` (tests and benchmarks compare the forms);
// false, nothing changed, for a kernel the CPU lacks.
bool firSetKernel(tFirKernel k);

// xs[j] = the sum of window ws[j] for j < count. With period > 0, count is
// a multiple of 2 period and windows j and j + period of every run of
// 2 period windows that have the same coefficients and length are summed
// together over one load of each coefficient; others go in neighbour pairs.
void firSums(const tFirWindow* ws, unsigned count, unsigned period, unsigned long long stride,
             double2* xs);
