// Pan and volume of a conversion.
#include "engine/panVol.h"

#include "engine/tonmorphTypes.h"

double* pPanVol = nullptr;

namespace {
// Per-channel pan and volume (left, right); reset at every conversion.
float sChPan[2] = {-100.0f, 100.0f};
float sChVol[2] = {0.5f, 0.5f};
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
  if (!pPanVol || source < 0 || source >= kTmPanVolSources) return nullptr;
  return pPanVol + 4 * source;
}
