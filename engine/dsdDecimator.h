#pragma once
// Decimating FIR over a DSD bit stream by byte tables. When every output's
// tap window starts on a whole byte of the stream (no up-sampling, the step
// between outputs a whole number of bytes), each group of 8 consecutive taps
// contributes one of 256 values, picked by the byte under it: the filter
// sum_k c(k) x(k) with x = +level / -level per bit becomes one table lookup
// per byte instead of 8 multiply-adds. Same filter as the expanded form;
// only the order of the additions differs.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/dspTypes.h"
#include "engine/simdKernel.h"

// The kernels of the DSD byte-table filters (this decimator and the
// overview's meter filter) come in an SSE2 form and an AVX2 form. Both
// forms take every sum in the same order and give the same bits.
using tDsdKernel = tSimdKernel;

// The form in use: AVX2 where the CPU has it, else SSE2.
tDsdKernel dsdKernel();
// Makes the filters use `k` (tests and benchmarks compare the forms); false,
// nothing changed, for a form the CPU lacks.
bool dsdSetKernel(tDsdKernel k);

struct tDsdByteFir {
  const double* tables = nullptr;  // 256 doubles per group: tables[256 g + byte]
  unsigned groups = 0;             // (taps + 7) / 8
  unsigned downBytes = 0;          // stream bytes between two outputs
};

// Whether the byte form serves a conversion at these factors: up 1, down a
// multiple of 8 and a filter of at least one tap.
bool dsdByteFirApplies(unsigned up, unsigned down, unsigned taps);
// Doubles of the tables for a filter of `taps` taps (0 for none).
unsigned long long dsdByteFirTableDoubles(unsigned taps);
// Builds the tables from the left lane of coefs[0 .. taps - 1] (the taps past
// the last one count as zero) for bits of +level (set) or -level (clear),
// bit 7 of each byte first; `tables` holds dsdByteFirTableDoubles(taps)
// doubles. 0, or -1 (nothing written) when the form does not apply or an
// array is null.
int dsdByteFirBuild(tDsdByteFir* fir, double* tables, const double2* coefs, unsigned taps,
                    unsigned up, unsigned down, double level);

// Raw filter sums (left, right) of `frames` outputs: output i filters the
// stream from byte downBytes * i of l and of r (groups bytes each); sums[i]
// is assigned. The tables are visited a few groups at a time over all the
// outputs, so the ones in use stay in the first-level cache.
void dsdByteFirBlock(const tDsdByteFir& f, const unsigned char* l, const unsigned char* r,
                     unsigned frames, double2* sums);
