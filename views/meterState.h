// The level-meter algorithm shared by the main window's stereo meter and the
// mixer strips' meters: segment bar with a partly lit top segment, a display
// level falling 20 dB per second, a peak mark held for about one second and an
// OVER lamp with a hold time. Pure state; the widgets only draw it.
#pragma once

#include "engine/dspTypes.h"

// Segment table of one kind of meter: thresholds in dB of the raw peak value
// (20 log10 v) for the PCM and the DSD scale, row colours, and the position
// table (fractions of the bar's extent) that places the peak mark.
struct tMeterTable {
  int rows;                // the last row is the OVER row
  const double* pcm;       // rows thresholds, PCM scale
  const double* dsd;       // rows thresholds, DSD scale
  const int* colour;       // rows indexes into meterColorTable
  const double* position;  // rows + 2 fractions
};

enum { kMeterGreen = 0, kMeterYellow = 1, kMeterOrange = 2, kMeterRed = 3 };

// RGBA of green, yellow, orange, red (alpha 1).
extern const double meterColorTable[4][4];

// The main meter's 24 rows and the strip meter's 6 rows.
extern const tMeterTable gMainMeterTable;
extern const tMeterTable gStripMeterTable;
// Fractions of the main bar's width for its 23 segments (26 entries).
extern const double gMainMeterPosiTableOrigin[26];

class meterState {
 public:
  static constexpr int kMaxRows = 24;

  explicit meterState(const tMeterTable& table);

  // Update period in ms: updates per second and the decay factor follow.
  // A period of 0 or less is refused (nothing changes).
  void setMeterUpdateTiming(int periodMs);
  // OVER hold in ms; -1 (any negative) keeps the lamp lit until cleared. The
  // value is kept in ms and converted to updates whenever the period changes.
  void setOverHoldTime(int ms);
  // Lamps to on and both held peaks released at the next lower value.
  void setOver(bool on);
  // Clears the display level only.
  void clearPrevMeter();
  // One update with the peak pair on the given scale (0 PCM, 1 DSD). The peak
  // mark is placed with `positions` (rows + 2 entries along the bar; null or
  // all zero places none).
  void meterUpdate(const double2& v, int scale, const double* positions);

  const tMeterTable& table() const { return mTable; }
  int rows() const { return mTable.rows; }
  const double* thresholds(int scale) const { return scale == 0 ? mTable.pcm : mTable.dsd; }

  bool mSegmentLit[kMaxRows][2] = {};
  double mDecayLevel[2] = {0.0, 0.0};
  double mPeakHold[2] = {0.0, 0.0};
  int mHoldCount[2] = {0, 0};
  double mPeakHoldDb[2] = {0.0, 0.0};
  double mDecayFactor[2] = {0.0, 0.0};
  double mFraction[2] = {0.0, 0.0};
  double mPeakMarkPos[2] = {0.0, 0.0};
  double mPeakMarkColour[2][4] = {};
  bool mOver[2] = {false, false};
  int mOverCount[2] = {0, 0};
  int mUpdatePeriod = 0;
  int mUpdatesPerSecond = 0;
  int mOverHold = 1;
  int mScale = 0;

 private:
  void convertOverHold();

  const tMeterTable& mTable;
  bool mOverHoldSet = false;  // until setOverHoldTime, mOverHold keeps its initial 1
  int mOverHoldMs = 0;
};
