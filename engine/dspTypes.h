#pragma once
// Shared records and tables of the DSP kernels: the stereo sample pair and
// the sample-rate index.
#include <cstdint>
#include "formats/tmExport.h"

// One stereo sample (or one coefficient with equal lanes): lane 0 = left,
// lane 1 = right. Aligned so one pair fits one SSE2 register.
struct alignas(16) double2 {
  double left;
  double right;
};
static_assert(sizeof(double2) == 16, "double2 is two doubles");
static_assert(alignof(double2) == 16, "double2 is 16-byte aligned");

// Sample-rate index: 0..7 = 44.1, 48, 88.2, 96, 176.4, 192, 352.8, 384 kHz;
// 16..19 = DSD64, DSD128, DSD256, DSD512 bit rates; every other entry is 1.
constexpr int kFsTableSize = 32;
constexpr int kFsIndexFirstDsd = 16;
TM_EXPORT const unsigned int gFsTable[kFsTableSize];

// Rate of a sample-rate index, or 0 for an index outside 0..31 or an unused
// entry.
unsigned int dspFsFromIndex(int index);
// Index of a rate (exact match), or -1 when the table does not hold it.
int dspFsIndexOf(unsigned int fs);
// True for the DSD bit rates of the table (indices 16..19).
bool dspIsDsdIndex(int index);
