#pragma once
// Exported entry points of libtonmorph and their helpers.
#include <cstdio>
#include <mutex>

#include "engine/dspTypes.h"
#include "engine/tonmorphTypes.h"
#include "formats/audioFile.h"
#include "formats/tmExport.h"
#include "engine/panVol.h"
#include "engine/sourceFile.h"

// ---- exported (plain C names, resolved by the application at run time) ----
TM_EXPORT int tonmorphert(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
                          double* panVol, int* srcCount, volatile tTonmorphCom* com,
                          tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone,
                          tDspVolItem* volTable);
TM_EXPORT int getAudioFileInformation(short* path, unsigned int* rawInfo);
TM_EXPORT int id3tagInformation(int op, int fileType, short* path, tID3tagInfo* tag);
TM_EXPORT int combineFiles(int fileType, short* headPath, short* tailPath, short* tempPath,
                           tBwfHdrParam* hdr, int* progress);
// FIR design for the application's meter path: taps coefficient pairs into
// coefs (never more), and the DSD byte tables ((taps / 8 + 1) * 256 doubles).
TM_EXPORT void setDecimationFirParam(int taps, double2* coefs, double fs, double cutoff,
                                     double gain);
TM_EXPORT void setMeterFirParam(int taps, double* tables, double fs, double cutoff);
// One output pair of the meter decimation FIR (see engine/firFilter.h).
TM_EXPORT int gAudioDecimationFir(double2* out, double2* current, double2* coefs, int taps,
                                  double2* history, int historyCount);
// Spectrum analyser: points must be a power of two up to 32768.
TM_EXPORT long initAnalyzingFFTparams(int points, int fs);
TM_EXPORT int analyzeFFTspectrum(int n, int stages, double* dbLeft, double* dbRight, double2* in);
TM_EXPORT int analyzeFFTspectrum2(int n, int stages, double* dbLeft, double* dbRight, double2* in);
TM_EXPORT int decimationDsdData(int n, int unused, int* outLeft, int* outRight, int* dsdLeft,
                                int* dsdRight);

// ---- library-internal ----
int getAudioFileInfo(const short* path, tAudioFileRawInfo* info);
int id3tagInfo(int op, int fileType, const short* path, tID3tagInfo* tag);
int audioCombine(int fileType, const short* headPath, const short* tailPath, const short* tempPath,
                 tBwfHdrParam* hdr, int* progress);

// The mark list the file-information call fills (the conversion uses list 0).
constexpr int kTmInfoMarkList = 7;

// Scales `count` pairs by 2147483647 (clamped, rounded to nearest) into two
// int arrays and zero-fills them up to index n.
void convertFloatToIntPCM(int* left, int* right, const double2* in, int count, int n);
