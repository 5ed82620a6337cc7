#pragma once
// Exported entry points of libtonmorph and their helpers.
#include "engine/tonmorphTypes.h"
#include "formats/tmExport.h"

// ---- exported (plain C names, resolved by the application at run time) ----
TM_EXPORT int tonmorphert(short* dstPath, short** srcPaths, void* unused,
                          tTonmorphSendParams* send, double* panVol, int* srcCount,
                          volatile tTonmorphCom* com, tTonmorphBlockFin blockFin,
                          tTonmorphWaitDone waitDone, tDspVolItem* volTable);

// ---- library-internal ----
// Runs one conversion (forwards to the conversion driver).
int tonmorph(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
             double* panVol, int* srcCount, volatile tTonmorphCom* com,
             tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable);

// File type index from the path's extension (".wav" 0, ".dsf" 2, ".dff" 3,
// ".wsd" 4, compared case-insensitively), or -1.
int getFileTypeFromExtention(const short* path);

// Pan and volume matrix of the running conversion (the caller's, four doubles
// per source) and the per-channel pan and volume pairs.
extern double* pPanVol;
void init_PanVol();
void setPanVol(int n, const int* pans, const int* vols);
void calcPanVol();
// Address of the four doubles of `source`, or null when no matrix is set or
// the source is outside the matrix.
double* getPanVol(int source);
