/*
 * Turns a track's edit points into a piecewise-linear gain table and evaluates it. setDspVolume
 * settles both fade lengths in source samples, converts positions and lengths with dspVolRescale
 * and writes the points, which dspVolGainAt then walks. The table is the only state they share.
 */
#include "engine/gainEnvelope.h"

#include <algorithm>

long long dspVolRescale(long long x, unsigned int srcFs, unsigned int dstFs) {
  if (srcFs == 0) return 0;
  return x * static_cast<long long>(dstFs) / static_cast<long long>(srcFs);
}

void setDspVolume(long long /*unused*/, const tWaveEditParam* edit, unsigned int srcFs,
                  unsigned int dstFs, long long minFade, tDspVolItem* table) {
  const long long in = edit->inSample;
  const long long out = edit->outSample;
  const double g = edit->gain;

  // The minimum fade only ever fills room the region has: at most half of
  // it, and no more than what the other fade leaves.
  const long long region = std::max(0LL, out - in);
  const long long minimum = std::min(minFade, region / 2);
  long long fi = std::max(edit->fadeInLength, minimum);
  long long fo = std::max(edit->fadeOutLength, minimum);
  const bool givenFit = edit->fadeInLength + edit->fadeOutLength <= region;
  // Only a raised fade gives way, and not below its given length. With region 100, minFade 40 and
  // given fades 0 and 80, the fade-in rises to 40, then drops to 100 - 80 = 20.
  if (givenFit && fi + fo > region) {
    if (fi > edit->fadeInLength) fi = std::max(edit->fadeInLength, region - fo);
    if (fo > edit->fadeOutLength) fo = std::max(edit->fadeOutLength, region - fi);
  }

  // Truncating each part separately keeps the points in order: for non-negative values, truncated
  // parts never add up to more than the truncated whole.
  const long long inR = dspVolRescale(in, srcFs, dstFs);
  const long long fiR = dspVolRescale(fi, srcFs, dstFs);
  const long long foR = dspVolRescale(fo, srcFs, dstFs);
  const long long outR = dspVolRescale(out, srcFs, dstFs);

  table[0] = {0, 0.0, 0.0, 0};
  table[1] = {inR, 0.0, fiR != 0 ? g / static_cast<double>(fiR) : g, +1};
  table[2] = {inR + fiR, g, 0.0, 0};
  table[3] = {outR - foR, g, foR != 0 ? -g / static_cast<double>(foR) : -g, -1};
  table[4] = {outR, 0.0, 0.0, 0};
  table[5] = {kDspVolEnd, 0.0, 0.0, 0};
}

double dspVolGainAt(const tDspVolItem* table, long long pos, int* segment) {
  if (segment) *segment = 0;
  if (pos < table[0].position) return 0.0;
  for (int k = 1; k < kDspVolItems; ++k) {
    if (table[k].position < 0) return 0.0;
    // The strict upper bound skips zero-length segments, so span below is never 0.
    if (table[k - 1].position <= pos && pos < table[k].position) {
      if (segment) *segment = k - 1;
      const double v0 = table[k - 1].value;
      const double v1 = table[k].value;
      const double span = static_cast<double>(table[k].position - table[k - 1].position);
      return v0 + static_cast<double>(pos - table[k - 1].position) * (v1 - v0) / span;
    }
  }
  return 0.0;
}
