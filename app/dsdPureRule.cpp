/*
 * Answers the DSD-pure question from plain values; the second form collects them from an EQ record
 * first.
 */
#include "app/dsdPureRule.h"

#include "engine/peakEq.h"
#include "views/eqBand.h"

bool dsdPureAllowed(const tDsdPureInputs& in) {
  if (!in.sourceIsDsd) return false;
  bool anyBand = false;
  for (bool on : in.bandOn) anyBand = anyBand || on;
  // The master switch alone changes nothing: with no band on, the EQ still counts as off.
  const bool eqActive = in.masterEqOn && anyBand;
  // Two unknown rates of 0 would be equal, so playFs must be positive.
  return !eqActive && in.monitorVolumeDb == 0.0 && in.playFs > 0 && in.playFs == in.fileFs;
}

bool dsdPureAllowed(const tPEQ* peq, bool sourceIsDsd, double monitorVolumeDb, int playFs,
                    int fileFs) {
  tDsdPureInputs in;
  in.sourceIsDsd = sourceIsDsd;
  in.monitorVolumeDb = monitorVolumeDb;
  in.playFs = playFs;
  in.fileFs = fileFs;
  if (peq) {
    in.masterEqOn = eqMasterOn(peq->masterEnable);
    for (int i = 0; i < 4; ++i) in.bandOn[i] = eqBandOn(peq->band[i]);
  }
  return dsdPureAllowed(in);
}
