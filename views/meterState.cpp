/*
 * Works out what a two-channel level meter shows: the lit segments, a partly filled one, a held
 * peak mark and the OVER flags. meterUpdate takes linear peaks, lets the shown level fall by a
 * fixed factor and compares it in dB with the rows of the table. Hold times are counted in
 * updates, so they are right only if meterUpdate runs once per period given to
 * setMeterUpdateTiming.
 */
#include "views/meterState.h"

#include <algorithm>
#include <cmath>

namespace {

// 20 log10 2^31: the PCM 0 dB row (a full-scale sample arrives as about 2^31).
constexpr double K = 186.63859731166835;
// 20 log10 0.5: the DSD 0 dB row.
constexpr double D = -6.020599913279624;
// PCM OVER row: 20 log10 (32767 x 65536), a hair below the 0 dB row.
constexpr double kPcmOver = 186.63833223530796;

const double sMeterTable[24] = {K - 54, K - 48, K - 44, K - 36,    K - 30, K - 24,
                                K - 22, K - 20, K - 18, K - 16.02, K - 14, K - 12,
                                K - 10, K - 9,  K - 8,  K - 6,     K - 4,  K - 3,
                                K - 2,  K - 1,  K + 0,  K + 1,     K + 3,  kPcmOver};
const double sMeterTableDSD[24] = {D - 54, D - 48, D - 44, D - 36, D - 30, D - 24, D - 22, D - 20,
                                   D - 18, D - 16, D - 14, D - 12, D - 10, D - 9,  D - 8,  D - 6,
                                   D - 4,  D - 3,  D - 2,  D - 1,  D + 0,  D + 1,  D + 3,  D};
const int sMeterColour[24] = {kMeterGreen,  kMeterGreen,  kMeterGreen,  kMeterGreen,  kMeterGreen,
                              kMeterGreen,  kMeterGreen,  kMeterGreen,  kMeterGreen,  kMeterGreen,
                              kMeterYellow, kMeterYellow, kMeterYellow, kMeterYellow, kMeterYellow,
                              kMeterYellow, kMeterYellow, kMeterYellow, kMeterYellow, kMeterYellow,
                              kMeterYellow, kMeterOrange, kMeterOrange, kMeterRed};

// The strip meter's rows 0, 8, 16, 20, 22 and 23 of the main table.
const double sStripMeterTable[6] = {K - 54, K - 18, K - 4, K + 0, K + 3, kPcmOver};
const double sStripMeterTableDSD[6] = {D - 54, D - 18, D - 4, D + 0, D + 3, D};
const int sStripMeterColour[6] = {kMeterGreen,  kMeterGreen,  kMeterYellow,
                                  kMeterYellow, kMeterOrange, kMeterRed};
// Row i spans entries i to i + 1 and covers the levels between thresholds i - 1 and i. The two
// leading zeros give row 0 no width, so K - 54 to K - 18 takes 0 to 0.36.
const double sMeterPosiTable[8] = {0, 0, 0.36, 0.668, 0.825, 0.902, 0.918, 1};

}  // namespace

const double meterColorTable[4][4] = {{0 / 255.0, 210 / 255.0, 30 / 255.0, 1.0},
                                      {255 / 255.0, 245 / 255.0, 85 / 255.0, 1.0},
                                      {243 / 255.0, 98 / 255.0, 1 / 255.0, 1.0},
                                      {252 / 255.0, 42 / 255.0, 42 / 255.0, 1.0}};

const double gMainMeterPosiTableOrigin[26] = {
    0,     0,     0.033, 0.059, 0.112, 0.163, 0.214, 0.28,  0.316, 0.361, 0.407, 0.452, 0.497,
    0.544, 0.587, 0.621, 0.655, 0.724, 0.77,  0.815, 0.859, 0.908, 0.951, 1,     1,     1};

const tMeterTable gMainMeterTable = {24, sMeterTable, sMeterTableDSD, sMeterColour,
                                     gMainMeterPosiTableOrigin};
const tMeterTable gStripMeterTable = {6, sStripMeterTable, sStripMeterTableDSD, sStripMeterColour,
                                      sMeterPosiTable};

meterState::meterState(const tMeterTable& table) : mTable(table) {}

void meterState::setMeterUpdateTiming(int p) {
  if (p <= 0) return;
  mUpdatePeriod = p;
  mUpdatesPerSecond = 1000 / p;
  // The level falls 20 dB a second: a 45 ms period gives 10^-0.045, about 0.90 or 0.9 dB per
  // update, with 22 updates counted as a second.
  const double f = std::pow(10.0, (p * -20) / 20000.0);
  mDecayFactor[0] = mDecayFactor[1] = f;
  convertOverHold();
}

void meterState::setOverHoldTime(int ms) {
  mOverHoldSet = true;
  mOverHoldMs = ms;
  convertOverHold();
}

void meterState::convertOverHold() {
  if (!mOverHoldSet) return;
  // With -1 the flag never times out. One second is taken off because the held peak already keeps
  // the flag on for about that long: 3000 ms at a 45 ms period leaves 2000 / 45 = 44 updates.
  if (mOverHoldMs < 0 || mUpdatePeriod <= 0)
    mOverHold = -1;
  else if (mOverHoldMs <= 1000)
    mOverHold = 0;
  else
    mOverHold = (mOverHoldMs - 1000) / mUpdatePeriod;
}

void meterState::setOver(bool on) {
  for (int c = 0; c < 2; ++c) {
    // A full count lets the next lower input replace mPeakHold at once, not after up to a second.
    mHoldCount[c] = mUpdatesPerSecond;
    mOver[c] = on;
  }
}

// Resets only the falling level of the bar; the held peak stays.
void meterState::clearPrevMeter() { mDecayLevel[0] = mDecayLevel[1] = 0.0; }

void meterState::meterUpdate(const double2& v, int scale, const double* P) {
  const int rows = mTable.rows;
  const double* thr = thresholds(scale);
  const double in[2] = {v.left, v.right};
  double c[2] = {0.0, 0.0};
  if (scale == mScale) {
    // Both caps lie above the highest rows: 2^32 is about 6 dB over K, and 2.0 about 12 dB over D.
    const double limit = scale == 1 ? 2.0 : 4294967296.0;
    for (int ch = 0; ch < 2; ++ch) {
      // A non-finite peak counts as the limit: a NaN must not stick in the
      // decay level and the held peak for ever.
      c[ch] = std::isfinite(in[ch]) ? std::min(in[ch], limit) : limit;
      mDecayLevel[ch] = std::min(mDecayLevel[ch], limit);
    }
  } else {
    // Levels of the old scale mean nothing on the new one, so they restart at zero and this
    // update's input is dropped.
    for (int ch = 0; ch < 2; ++ch) mDecayLevel[ch] = mPeakHoldDb[ch] = mPeakHold[ch] = 0.0;
  }
  mScale = scale;
  for (int ch = 0; ch < 2; ++ch) {
    mDecayLevel[ch] *= mDecayFactor[ch];

    const bool below = c[ch] < mPeakHold[ch];
    mPeakHold[ch] = std::max(c[ch], mPeakHold[ch]);
    if (below) {
      if (++mHoldCount[ch] > mUpdatesPerSecond) {
        mHoldCount[ch] = 0;
        mPeakHold[ch] = c[ch];
      }
    } else {
      mHoldCount[ch] = 0;
      mPeakHoldDb[ch] = 20.0 * std::log10(mPeakHold[ch]);
    }

    if (mOverHold >= 0) {
      if (mOverCount[ch] > mOverHold)
        mOver[ch] = false;
      else
        ++mOverCount[ch];
    }

    const double shown = std::max(c[ch], mDecayLevel[ch]);
    mFraction[ch] = 0.0;
    // A level of zero gives minus infinity, which lights no row.
    const double level = 20.0 * std::log10(shown);
    for (int i = 0; i < rows; ++i) {
      mSegmentLit[i][ch] = thr[i] <= level;
      // At K - 46 rows 0 and 1 are lit, and row 2 gives (48 - 46) / 4 = 0.5.
      if (i >= 1 && !mSegmentLit[i][ch] && mSegmentLit[i - 1][ch])
        mFraction[ch] = (level - thr[i - 1]) / (thr[i] - thr[i - 1]);
    }
    mDecayLevel[ch] = shown;

    const double h = mPeakHoldDb[ch];
    mPeakMarkPos[ch] = 0.0;
    int i = 0;
    while (i < rows && !(thr[i] > h)) ++i;
    // There is no mark without positions, below the first row, or when no row lies above the held
    // peak.
    if (P && i < rows && i > 0) {
      const double pos = P[i] + (P[i + 1] - P[i]) * (h - thr[i - 1]) / (thr[i] - thr[i - 1]);
      mPeakMarkPos[ch] = std::max(pos, P[0]);
      for (int k = 0; k < 4; ++k) mPeakMarkColour[ch][k] = meterColorTable[mTable.colour[i]][k];
    }

    // A peak exactly on the last row does not count as OVER. While the held peak stays above it
    // the count restarts at each update, so the hold time runs only afterwards.
    if (h > thr[rows - 1]) {
      mOverCount[ch] = 0;
      mOver[ch] = true;
    }
  }
}
