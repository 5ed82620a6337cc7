#pragma once
// Geometry of the EQ response graph, free of any drawing: graph units are
// log10 of the frequency (x) and dB (y). The widget and its tests share these.
#include <vector>

constexpr double kEqViewMinLog = 1.101;  // left edge of the view (about 12.6 Hz)
constexpr double kEqViewBottom = -21.3;
constexpr double kEqViewTop = 21.2;
constexpr double kEqGridMinLog = 1.301;  // 20 Hz
constexpr double kEqGridMaxLog = 4.301;  // 20 kHz
constexpr double kEqGridMaxLogHf = 5.0;  // 100 kHz
constexpr double kEqViewMaxLog = 4.501;
constexpr double kEqViewMaxLogHf = 5.2;
constexpr double kEqMaxGain = 18.0;
constexpr double kEqHitHalfWidthLog = 0.06;
constexpr int kEqCurveRoom = 2080;
constexpr int kEqCurveRows = 1980;
constexpr int kEqSpectrumBins = 65536;    // per channel in the engine's arrays
constexpr double kEqSpectrumFall = 4.95;  // dB per paint

struct eqPointRec {
  double freq;
  double gain;
  double logFreq;
};

struct eqCurveRow {
  double freq;
  double logFreq;
  double gain;
};

struct eqGraphPos {
  double logF;
  double gain;
};

// A mouse position in logical widget pixels (x right, y down) in graph units.
eqGraphPos eqMouseToGraph(double x, double y, double width, double height, double viewMaxLogFreq);
// Vertical half-height of a point's hit box in dB for a widget of that size.
double eqHitRangeGain(double width, double height, double gridMaxLogFreq);
// The first band (0..3) whose hit box holds p (bounds included), or -1.
int eqHitPoint(const eqPointRec points[4], eqGraphPos p, double hitRangeGain);
// A dragged point: gain held to +-18 dB, logF to 1.301 .. gridMaxLogFreq.
eqPointRec eqDragPoint(eqGraphPos p, double gridMaxLogFreq);
// The frequencies of the curve rows: 20..99 Hz and 100..999 Hz in 1 Hz steps,
// 1000..9990 Hz in 10 Hz steps, 10000..19900 Hz in 100 Hz steps (1980 rows),
// with their logarithms and 0 dB.
void eqFillCurveFrequencies(eqCurveRow* rows);
// Row-wise sum of the band tables whose flag is set into the total (0 dB
// when none is).
void eqSumTotal(const eqCurveRow* const bands[4], const bool on[4], eqCurveRow* total, int rows);

// One column of the spectrum: a filled quad from (x0, y0) down to -18 and
// across to (x1, y1), plus the line from (x0, y0) down to -18.
struct eqSpectrumColumn {
  double x0, y0, x1, y1;
};
// Rate at which a spectrum is drawn: DSD rates (2.8224 MHz and up) as 176.4 kHz.
int eqSpectrumDrawRate(int rate);
// One channel's spectrum columns for length n at (drawn) rate, applying the
// held values' fall to the bins it draws. Draws and decays nothing when n is
// not 1 .. kEqSpectrumBins or the rate is not positive.
void eqSpectrumChannel(double* held, const double* amp, int n, int rate, bool hfMode,
                       std::vector<eqSpectrumColumn>* out);
