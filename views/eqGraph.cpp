/*
 * Converts between mouse pixels and graph units and prepares the numbers the EQ graph draws. A
 * mouse position passes through eqMouseToGraph, then eqHitPoint to find a band or eqDragPoint to
 * limit a move. Nothing is kept here between calls: the spectrum's falling levels live in the
 * caller's held array, which eqSpectrumChannel updates.
 */
#include "views/eqGraph.h"

#include <algorithm>
#include <cmath>

eqGraphPos eqMouseToGraph(double x, double y, double width, double height, double viewMaxLogFreq) {
  eqGraphPos p;
  p.logF = (viewMaxLogFreq - kEqViewMinLog) * x / width + kEqViewMinLog;
  p.gain = (height - y) / height * (kEqViewTop - kEqViewBottom) + kEqViewBottom;
  return p;
}

double eqHitRangeGain(double width, double height, double gridMaxLogFreq) {
  // Makes the hit box about square in pixels, 36 being the grid's height in dB. At 600 by 300
  // pixels with the grid ending at 4.301 this is 1.44 dB, or 12 pixels, as is 0.06 of a decade
  // across.
  return width * kEqHitHalfWidthLog * 36.0 / (height * (gridMaxLogFreq - kEqGridMinLog));
}

int eqHitPoint(const eqPointRec points[4], eqGraphPos p, double hitRangeGain) {
  for (int b = 0; b < 4; ++b) {
    if (p.logF >= points[b].logFreq - kEqHitHalfWidthLog &&
        p.logF <= points[b].logFreq + kEqHitHalfWidthLog &&
        p.gain >= points[b].gain - hitRangeGain && p.gain <= points[b].gain + hitRangeGain)
      return b;
  }
  return -1;
}

eqPointRec eqDragPoint(eqGraphPos p, double gridMaxLogFreq) {
  const double gain = std::min(std::max(p.gain, -kEqMaxGain), kEqMaxGain);
  const double logF = std::min(std::max(p.logF, kEqGridMinLog), gridMaxLogFreq);
  return {std::pow(10.0, logF), gain, logF};
}

void eqFillCurveFrequencies(eqCurveRow* rows) {
  int i = 0;
  for (int f = 20; f < 1000; ++f) rows[i++].freq = f;
  for (int k = 0; k < 900; ++k) rows[i++].freq = 1000 + 10 * k;
  for (int k = 0; k < 100; ++k) rows[i++].freq = 10000 + 100 * k;
  for (int r = 0; r < i; ++r) {
    rows[r].logFreq = std::log10(rows[r].freq);
    rows[r].gain = 0.0;
  }
}

void eqSumTotal(const eqCurveRow* const bands[4], const bool on[4], eqCurveRow* total, int rows) {
  for (int i = 0; i < rows; ++i) {
    double g = 0.0;
    for (int b = 0; b < 4; ++b)
      if (on[b]) g += bands[b][i].gain;
    total[i].gain = g;
  }
}

int eqSpectrumDrawRate(int rate) { return rate >= 2822400 ? 176400 : rate; }

void eqSpectrumChannel(double* held, const double* amp, int n, int rate, bool hfMode,
                       std::vector<eqSpectrumColumn>* out) {
  if (n <= 0 || n > kEqSpectrumBins || rate <= 0 || !held || !amp) return;
  const int limit = hfMode ? 100000 : 40000;
  // With n = 4096 at 44100 Hz, top is 22050 Hz, first is 2 and last is 2048.
  const double top = rate / 2 < limit ? 0.5 * rate : limit;
  const int last = static_cast<int>(n * top / rate);
  const int first = static_cast<int>(20.0 * n / rate) + 1;
  const double step = static_cast<double>(rate) / n;
  // A level rises at once but falls by at most one step per call: held at -20 with a new level of
  // -60, it becomes -24.95.
  held[0] = std::max(held[0] - kEqSpectrumFall, amp[0]);
  double yPrev = held[0] < -90.0 ? kEqViewBottom : held[0] / 5.0;
  double xPrev = std::log10(20.0);
  for (int j = first; j < last && j < n; ++j) {
    held[j] = std::max(held[j] - kEqSpectrumFall, amp[j]);
    // Five dB of level take one graph unit, so -90 dB meets the grid's bottom line at -18.
    const double y = held[j] < -90.0 ? -kEqMaxGain : held[j] / 5.0;
    const double x = std::log10(20.0 + (j - first) * step);
    out->push_back({xPrev, yPrev, x, y});
    xPrev = x;
    yPrev = y;
  }
}
