#pragma once
// The application's one way to change an EQ band or a track's EQ record
// while the render thread filters with it. Every design goes through
// peakEq::setupParam, which designs below Nyquist and publishes the five
// coefficients as one whole set; these helpers add the guards the band
// itself does not make and store the flags the render reads atomically.
#include "engine/peakEq.h"

constexpr double kEqMinQ = 0.1;
constexpr double kEqMaxQ = 16.0;
constexpr double kEqMinFreq = 20.0;
constexpr double kEqDefaultFs = 44100.0;

// Designs `band` for rate fs: stores gain, freq and q (as setupParam does)
// and publishes the coefficients. A Q that is not a positive number designs
// at kEqMinQ, a gain that is not finite at 0 dB, a frequency that is not a
// positive number at kEqMinFreq and a rate that is not a positive number at
// kEqDefaultFs, so no edit or stored setting can give the render a filter
// that outputs inf or NaN.
void eqSetupBand(peakEq& band, double gainDb, double freqHz, double q, double fs, tEqType type);
// The band's stored parameters and type at a (new) rate.
void eqRecalcBand(peakEq& band, double fs);
// Switches a band on or off / sets its type, as the render reads them.
void eqSetBandOn(peakEq& band, bool on);
bool eqBandOn(const peakEq& band);
void eqSetBandType(peakEq& band, tEqType type);
// totalGainDb and totalGainLin (= 10^(dB/20)) written together.
void eqSetTotalGain(tPEQ& peq, double gainDb);
// The master switch behind the record's pointer.
void eqSetMaster(bool* masterEnable, bool on);
bool eqMasterOn(const bool* masterEnable);

// The band's response in dB at each of n frequencies for rate fs (the
// rate guarded as in eqSetupBand).
void eqBandResponse(const peakEq& band, double fs, const double* freqHz, int n, double* gainDb);
