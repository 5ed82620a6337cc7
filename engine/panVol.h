#pragma once
// Pan and volume of a conversion: the caller's matrix for the running
// conversion and the per-channel pan and volume pairs.
#include "engine/tonmorphTypes.h"

// Pan and volume matrix of the running conversion (the caller's, four doubles
// per source) and the per-channel pan and volume pairs.
extern double* pPanVol;
void init_PanVol();
void setPanVol(int n, const int* pans, const int* vols);
void calcPanVol();
// Address of the four doubles of `source`: during a conversion in the run's
// own copy of its matrix, otherwise in pPanVol's; null when no matrix is set
// or the source is outside the matrix.
double* getPanVol(int source);

// A conversion's own pan and volume, taken when it starts: the caller's
// matrix (kTmPanVolSources sources) and the per-channel pairs after their
// reset. Neither a later write to the caller's matrix, nor pPanVol pointed
// elsewhere, nor setPanVol reaches the run.
struct tPanVolRun {
  double matrix[4 * kTmPanVolSources];
  bool hasMatrix;
  float chPan[2], chVol[2];
};
// Starts a run's pan and volume from `callerMatrix` (may be null): pPanVol
// holds the caller's pointer, the pairs are reset, and getPanVol answers
// from the run's copy until panVol_endRun. One run at a time.
void panVol_beginRun(tPanVolRun* run, double* callerMatrix);
// Ends the run: getPanVol answers from pPanVol again, which is cleared (the
// caller's matrix is valid only for its call).
void panVol_endRun();
static_assert(sizeof(tPanVolRun::matrix) == sizeof(tPanVolMatrix), "a run keeps every source");
