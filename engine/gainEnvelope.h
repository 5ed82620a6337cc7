#pragma once
// Gain envelope of an IN to OUT region: silence before IN, a linear fade-in to
// the gain, the gain, a linear fade-out to silence, silence from OUT on.
// setDspVolume builds it as a table of points at the output rate; the
// playback producer, the real-time render and the conversion library read the
// same table through a pointer, so the layouts below are fixed.
#include <cstddef>
#include <cstdint>

// The edit values of one track, in source samples.
struct tWaveEditParam {
  long long inSample;       // IN: first sample of the region
  long long fadeInLength;   // fade-in length from IN
  double gain;              // linear gain, 1.0 = unity
  long long fadeOutLength;  // fade-out length ending at OUT
  long long outSample;      // OUT: end of the region
};
static_assert(sizeof(tWaveEditParam) == 40, "tWaveEditParam size");
static_assert(offsetof(tWaveEditParam, gain) == 16, "layout");
static_assert(offsetof(tWaveEditParam, outSample) == 32, "layout");

// One point of the envelope. Item k covers the output samples from its own
// position up to the next item's; a ramp adds `step` per sample.
struct tDspVolItem {
  long long position;  // first output sample of the segment (from file start)
  double value;        // gain at the position
  double step;         // gain change per output sample within the segment
  int kind;            // +1 rising ramp, -1 falling ramp, 0 constant
};
static_assert(sizeof(tDspVolItem) == 32, "tDspVolItem size");
static_assert(offsetof(tDspVolItem, step) == 16, "layout");
static_assert(offsetof(tDspVolItem, kind) == 24, "layout");

constexpr int kDspVolItems = 10;             // items in a table
constexpr int kDspVolWritten = 6;            // items setDspVolume writes (0..5)
constexpr long long kDspVolEnd = INT64_MAX;  // position of the end marker

// x * dstFs / srcFs, a signed 64-bit product divided with truncation toward
// zero. Every position of the table and the conversion's start counter use
// this one rule, so they agree to the sample. srcFs 0 gives 0.
long long dspVolRescale(long long x, unsigned int srcFs, unsigned int dstFs);

// Builds items 0..5 of `table` from `edit`, rescaled from srcFs to dstFs.
// Fades shorter than minFade (source samples) are raised to it; the minimum
// is limited to half the region and never makes the two fades overlap, so the
// positions ascend whenever 0 <= IN <= OUT and the given fades fit. Items 6..9
// are left as they are. The first argument is not read.
void setDspVolume(long long unused, const tWaveEditParam* edit, unsigned int srcFs,
                  unsigned int dstFs, long long minFade, tDspVolItem* table);

// The gain at output sample `pos` by the table walk every reader uses: 0 when
// item 0 lies beyond pos; otherwise the first k in 1..9 with
// position(k-1) <= pos < position(k) interpolated linearly between the values
// of k-1 and k; a negative position ends the walk (gain 0). *segment (when
// given) receives k-1, or 0 when no segment matched.
double dspVolGainAt(const tDspVolItem* table, long long pos, int* segment);
