#pragma once
// Pan and volume of a conversion: the caller's matrix for the running
// conversion and the per-channel pan and volume pairs.

// Pan and volume matrix of the running conversion (the caller's, four doubles
// per source) and the per-channel pan and volume pairs.
extern double* pPanVol;
void init_PanVol();
void setPanVol(int n, const int* pans, const int* vols);
void calcPanVol();
// Address of the four doubles of `source`, or null when no matrix is set or
// the source is outside the matrix.
double* getPanVol(int source);
