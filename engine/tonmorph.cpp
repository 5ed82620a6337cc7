// Exported entry points of libtonmorph: conversion, file information, tags,
// combine, filter and spectrum set-up, and the pan and volume helpers.
#include "engine/tonmorph.h"

#include "formats/wstr.h"

// The conversion driver.
int tonmorphSub(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone,
                tDspVolItem* volTable);

double* pPanVol = nullptr;

namespace {
// Per-channel pan and volume (left, right); reset at every conversion.
float sChPan[2] = {-100.0f, 100.0f};
float sChVol[2] = {0.5f, 0.5f};
}  // namespace

// ---------------------------------------------------------------------------
int tonmorph(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
             double* panVol, int* srcCount, volatile tTonmorphCom* com,
             tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable) {
  return tonmorphSub(dstPath, srcPaths, unused, send, panVol, srcCount, com, blockFin,
                     waitDone, volTable);
}

int tonmorphert(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone,
                tDspVolItem* volTable) {
  return tonmorph(dstPath, srcPaths, unused, send, panVol, srcCount, com, blockFin, waitDone,
                  volTable);
}

// ---------------------------------------------------------------------------
int getFileTypeFromExtention(const short* path) {
  if (!path) return -1;
  static const struct {
    const char* ext;
    int type;
  } kTypes[] = {{".wav", kTmFileWav}, {".dsf", kTmFileDsf}, {".dff", kTmFileDsdiff},
                {".wsd", kTmFileWsd}};
  short ext[8];
  for (const auto& t : kTypes) {
    convAscToUni(ext, t.ext);
    if (checkFileExtention(path, ext)) return t.type;
  }
  return -1;
}

// ---------------------------------------------------------------------------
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
