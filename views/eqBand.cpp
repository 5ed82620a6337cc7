/*
 * Stands between the EQ's callers and the record the render filters from: parameters are replaced
 * by usable ones before setupParam sees them, and the switches go through relaxed atomics. Relaxed
 * order keeps each value whole but orders none against another, so a reader may see two stores in
 * either order.
 */
#include "views/eqBand.h"

#include <cmath>

namespace {
double safeFs(double fs) { return std::isfinite(fs) && fs > 0.0 ? fs : kEqDefaultFs; }
}  // namespace

void eqSetupBand(peakEq& band, double gainDb, double freqHz, double q, double fs, tEqType type) {
  // Both tests are needed, since infinity passes q > 0.0.
  if (!(std::isfinite(q) && q > 0.0)) q = kEqMinQ;
  if (!std::isfinite(gainDb)) gainDb = 0.0;
  if (!(std::isfinite(freqHz) && freqHz > 0.0)) freqHz = kEqMinFreq;
  band.setupParam(gainDb, freqHz, q, safeFs(fs), type);
}

void eqRecalcBand(peakEq& band, double fs) {
  eqSetupBand(band, band.gainDB, band.freqHz, band.qFactor, fs, band.eqType);
}

void eqSetBandOn(peakEq& band, bool on) { __atomic_store_n(&band.bandOn, on, __ATOMIC_RELAXED); }

bool eqBandOn(const peakEq& band) { return __atomic_load_n(&band.bandOn, __ATOMIC_RELAXED); }

void eqSetBandType(peakEq& band, tEqType type) {
  __atomic_store_n(&band.eqType, type, __ATOMIC_RELAXED);
}

void eqSetTotalGain(tPEQ& peq, double gainDb) {
  // At -20 dB the linear factor is 0.1, at 0 dB it is 1; only the factor is stored atomically.
  peq.totalGainDb = gainDb;
  const double lin = std::pow(10.0, gainDb / 20.0);
  __atomic_store(&peq.totalGainLin, &lin, __ATOMIC_RELAXED);
}

void eqSetMaster(bool* masterEnable, bool on) {
  if (masterEnable) __atomic_store_n(masterEnable, on, __ATOMIC_RELAXED);
}

bool eqMasterOn(const bool* masterEnable) {
  return masterEnable && __atomic_load_n(masterEnable, __ATOMIC_RELAXED);
}

void eqBandResponse(const peakEq& band, double fs, const double* freqHz, int n, double* gainDb) {
  fs = safeFs(fs);
  for (int i = 0; i < n; ++i) gainDb[i] = band.calcDBatFreq(fs, freqHz[i]);
}
