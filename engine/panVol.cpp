// Pan and volume of a conversion.
#include "engine/panVol.h"

#include <cstring>

double* pPanVol = nullptr;

namespace {
// Per-channel pan and volume (left, right); reset at every conversion.
float sChPan[2] = {-100.0f, 100.0f};
float sChVol[2] = {0.5f, 0.5f};
// The pan and volume of the running conversion, or null.
tPanVolRun* sRun = nullptr;
}  // namespace

void init_PanVol() {
  sChPan[0] = -100.0f;
  sChPan[1] = 100.0f;
  sChVol[0] = 0.5f;
  sChVol[1] = 0.5f;
}

void setPanVol(int n, const int* pans, const int* vols) {
  if (!pans || !vols) return;
  if (n > 2) n = 2;  // two channels are kept
  for (int i = 0; i < n; ++i) {
    sChPan[i] = float(pans[i]);
    sChVol[i] = float(vols[i]);
  }
}

void calcPanVol() {}

double* getPanVol(int source) {
  if (source < 0 || source >= kTmPanVolSources) return nullptr;
  if (sRun) return sRun->hasMatrix ? sRun->matrix + 4 * source : nullptr;
  if (!pPanVol) return nullptr;
  return pPanVol + 4 * source;
}

void panVol_beginRun(tPanVolRun* run, double* callerMatrix) {
  pPanVol = callerMatrix;
  init_PanVol();
  run->hasMatrix = callerMatrix != nullptr;
  if (run->hasMatrix) std::memcpy(&run->matrix, callerMatrix, sizeof run->matrix);
  std::memcpy(run->chPan, sChPan, sizeof run->chPan);
  std::memcpy(run->chVol, sChVol, sizeof run->chVol);
  sRun = run;
}

void panVol_endRun() {
  sRun = nullptr;
  pPanVol = nullptr;
}
