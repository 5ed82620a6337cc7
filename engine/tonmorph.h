#pragma once
// Exported entry points of libtonmorph and their helpers.
#include <cstdio>
#include <mutex>

#include "engine/dspTypes.h"
#include "engine/tonmorphTypes.h"
#include "formats/audioFile.h"
#include "formats/tmExport.h"

// ---- exported (plain C names, resolved by the application at run time) ----
TM_EXPORT int tonmorphert(short* dstPath, short** srcPaths, void* unused,
                          tTonmorphSendParams* send, double* panVol, int* srcCount,
                          volatile tTonmorphCom* com, tTonmorphBlockFin blockFin,
                          tTonmorphWaitDone waitDone, tDspVolItem* volTable);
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
TM_EXPORT int analyzeFFTspectrum(int n, int stages, double* dbLeft, double* dbRight,
                                 double2* in);
TM_EXPORT int analyzeFFTspectrum2(int n, int stages, double* dbLeft, double* dbRight,
                                  double2* in);
TM_EXPORT int decimationDsdData(int n, int unused, int* outLeft, int* outRight, int* dsdLeft,
                                int* dsdRight);

// ---- library-internal ----
// Runs one conversion (forwards to the conversion driver).
int tonmorph(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
             double* panVol, int* srcCount, volatile tTonmorphCom* com,
             tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable);

int getAudioFileInfo(const short* path, tAudioFileRawInfo* info);
int id3tagInfo(int op, int fileType, const short* path, tID3tagInfo* tag);
int audioCombine(int fileType, const short* headPath, const short* tailPath,
                 const short* tempPath, tBwfHdrParam* hdr, int* progress);

// The sample format and data position of an open file: header check,
// format and data search with their console texts and codes (-7, -8, -9).
// Zero rate, bits or channels are refused (-8). dataBytes is the signal's
// byte count. Call it holding tonmorph_formatLock(). `quiet` keeps the
// console texts back.
struct tTmSourceFormat {
  unsigned rate = 0, bits = 0, channels = 0;
  unsigned short formatTag = 0;
  unsigned long long dataOffset = 0, dataBytes = 0;
};
// `pcmTags`: a 32- or 64-bit sample format other than integer (1) or float
// (3) is refused as well (-35), right after the format is read.
int tonmorph_readSourceFormat(int type, FILE* file, tTmSourceFormat* out, bool quiet = false,
                              bool pcmTags = false);
// Opens a file an entry point reads, the one way for every entry point: a
// regular file only (nothing waits on a FIFO or device), of type `type`, or
// for kTmFileFromExtension of the type its extension names (".wav", ".dsf",
// ".dff", ".wsd"; any other is refused). 0 with *file open and *typeOut set;
// kTmErrReadOpen when it cannot be opened; kTmErrCheckHeader for an
// extension outside the table (*file stays null).
int tonmorph_openSource(const short* path, const char* mode, int type, FILE** file,
                        int* typeOut);
// Bits of one frame of the format, in 64 bits (header fields never wrap).
inline unsigned long long tonmorph_frameBits(const tTmSourceFormat& f) {
  return (unsigned long long)f.channels * f.bits;
}

// Runs the body of an exported entry point: no exception crosses the C
// boundary; one that escapes the body gives `failCode`.
template <typename F>
int tonmorph_guard(int failCode, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failCode;
  }
}
template <typename F>
void tonmorph_guardVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// File type index from the path's extension (".wav" 0, ".dsf" 2, ".dff" 3,
// ".wsd" 4, compared case-insensitively), or -1.
int getFileTypeFromExtention(const short* path);

// Guards the format modules' shared state (their work buffers, the mark
// lists, registered tags) for the short phases in which a call reads headers,
// marks or tags. Hold it only around such phases, never across the sample
// loop of a conversion or an overview.
std::mutex& tonmorph_formatLock();

// The mark list the file-information call fills (the conversion uses list 0).
constexpr int kTmInfoMarkList = 7;

// Pan and volume matrix of the running conversion (the caller's, four doubles
// per source) and the per-channel pan and volume pairs.
extern double* pPanVol;
void init_PanVol();
void setPanVol(int n, const int* pans, const int* vols);
void calcPanVol();
// Address of the four doubles of `source`, or null when no matrix is set or
// the source is outside the matrix.
double* getPanVol(int source);

// Scales `count` pairs by 2147483647 (clamped, rounded to nearest) into two
// int arrays and zero-fills them up to index n.
void convertFloatToIntPCM(int* left, int* right, const double2* in, int count, int n);
