#pragma once
// Records that cross the boundary between libtonmorph and the application.
// Both sides compile this one header, and the static_asserts below pin every
// size and field offset, so a mismatch fails the build instead of corrupting
// memory at run time (x86-64 / LP64 layout).
#include <cstddef>
#include <cstdint>

#include "formats/audioFile.h"  // tBwfHdrParam
#include "formats/id3v2.h"      // tID3tagInfoAFile

struct tPEQ;         // a track's EQ record (engine/peakEq.h)
struct tDspVolItem;  // one segment of the gain envelope

// The tag record: the file layer's tag record followed by the start time
// reference in source samples. The application may keep further fields
// behind it; the library never touches them.
struct tID3tagInfo : tID3tagInfoAFile {
  unsigned long long startSample;
};
static_assert(sizeof(tID3tagInfoAFile) == 96, "tID3tagInfoAFile size");
static_assert(sizeof(tID3tagInfo) == 104, "tID3tagInfo size");
static_assert(alignof(tID3tagInfo) == 8, "tID3tagInfo alignment");

// Header parameters for creating and combining files, as the combine
// entry point reads them.
static_assert(sizeof(tBwfHdrParam) == 32, "tBwfHdrParam size");
static_assert(offsetof(tBwfHdrParam, channels) == 0, "layout");
static_assert(offsetof(tBwfHdrParam, bitsPerSample) == 2, "layout");
static_assert(offsetof(tBwfHdrParam, sampleRate) == 4, "layout");
static_assert(offsetof(tBwfHdrParam, stereo) == 8, "layout");
static_assert(offsetof(tBwfHdrParam, timeReference) == 16, "layout");
static_assert(offsetof(tBwfHdrParam, rf64) == 24, "layout");

// ---------------------------------------------------------------------------
// Result codes. Every failure is negative; 0 is success.
enum tTonmorphResult : int {
  kTmOk = 0,
  kTmErrReadOpen = -1,       // "Read File Open Error!" (conversion: source)
  kTmErrSrcCount = -2,       // source count is not 1
  kTmErrWriteOpen = -3,      // "Write File Open Error!"; file info / tags: open failed
  kTmErrPathMemory = -4,     // no memory for the path (or read) buffer
  kTmErrBadArgument = -6,    // an argument outside what the call accepts
  kTmErrFirMemory = -5,      // "malloc Error11!"
  kTmErrCheckHeader = -7,    // "Check Header Error!" / unknown extension
  kTmErrSearchFmt = -8,      // "Search FMT Chunk Error!"
  kTmErrSearchData = -9,     // "Search DATA Chunk Error!" / "load cue data Error!"
  kTmErrCreateHeader = -10,  // "Create Header Error!"
  kTmErrReadBufMemory = -11,
  kTmErrOutBufMemory = -12,
  kTmErrSeek = -13,      // "Seek Error!"
  kTmErrReadData = -14,  // "Read Data Error!"
  kTmErrDecodeMemory = -15,
  kTmErrDsfToDsd = -16,     // "DSF to DSD Error!"
  kTmErrWavToPcm = -17,     // "Wav to PCM Error!"
  kTmErrDsdiffToDsd = -18,  // "DSDIFF to DSD Error!"
  kTmErrUpBufMemory = -19,
  kTmErrUpConvert = -20,    // "Up-Convert Error! "
  kTmErrDownConvert = -21,  // "Down-Convert Error! "
  kTmErrDsdOutMemory = -22,
  kTmErrModulate = -23,     // "DeltaSigmaModulation Error! "
  kTmErrDsdToDsf = -24,     // "Convert DSD to DSF file Error! "
  kTmErrDsdToDsdiff = -25,  // "Convert DSD to DSDIFF file Error! "
  kTmErrPcmToWav = -27,     // "PCM to WAV Error! "
  kTmErrWriteData = -28,    // "Write Data to File Error! "
  kTmErrUpdateSize = -29,
  kTmErrNothingToConvert = -30,
  kTmErrCancelled = -31,  // waveform overview cancelled
  kTmErrFirFft = -32,
  kTmErrFmtTag = -35,  // "Search FMT Chunk Error!" (32-bit source, tag not 1 or 3)
  kTmErrDsdPairMemory = -36,
  kTmErrTag = -37,  // tag register / load failed
  kTmErrFftWork1 = -65,
  kTmErrFftWork2 = -66,
  kTmErrFftWork3 = -67,
  kTmErrRingMemory = -122,
  kTmStoppedDsd = -254,  // stopped by the block callback (DSD target)
  kTmStoppedPcm = -255,  // stopped by the block callback (PCM target)
};

// Console texts printed (with puts) before the matching result.
#define TM_TXT_READ_OPEN "Read File Open Error!"
#define TM_TXT_WRITE_OPEN "Write File Open Error!"
#define TM_TXT_MALLOC_FIR "malloc Error11!"
#define TM_TXT_CHECK_HEADER "Check Header Error!"
#define TM_TXT_SEARCH_FMT "Search FMT Chunk Error!"
#define TM_TXT_SEARCH_DATA "Search DATA Chunk Error!"
#define TM_TXT_LOAD_CUE "load cue data Error!"
#define TM_TXT_CREATE_HEADER "Create Header Error!"
#define TM_TXT_SEEK "Seek Error!"
#define TM_TXT_READ_DATA "Read Data Error!"
#define TM_TXT_DSF_TO_DSD "DSF to DSD Error!"
#define TM_TXT_WAV_TO_PCM "Wav to PCM Error!"
#define TM_TXT_DSDIFF_TO_DSD "DSDIFF to DSD Error!"
#define TM_TXT_UP_CONVERT "Up-Convert Error! "
#define TM_TXT_DOWN_CONVERT "Down-Convert Error! "
#define TM_TXT_MODULATE "DeltaSigmaModulation Error! "
#define TM_TXT_DSD_TO_DSF "Convert DSD to DSF file Error! "
#define TM_TXT_DSD_TO_DSDIFF "Convert DSD to DSDIFF file Error! "
#define TM_TXT_PCM_TO_WAV "PCM to WAV Error! "
#define TM_TXT_WRITE_DATA "Write Data to File Error! "

// File type index.
enum tTonmorphFileType : int {
  kTmFileWav = 0,
  kTmFileFlac = 1,  // served as WAV
  kTmFileDsf = 2,
  kTmFileDsdiff = 3,
  kTmFileWsd = 4,
  kTmFileFromExtension = 127,  // id3tagInformation: take the type from the path
};

// id3tagInformation operations.
enum tContId3tag : int {
  kId3tagLoad = 0,      // read the tag of a file into the record
  kId3tagRegister = 1,  // keep the record's tag for the next file write
};

// ---------------------------------------------------------------------------
// The request of one conversion, built by the caller for each call.
struct tTonmorphSendParams {
  int* progress;             // progress 0..100
  unsigned int fsIndex;      // sample-rate index of the target rate (gFsTable)
  unsigned int fileType;     // target file type: 0 WAV, 2 DSF, 3 DSDIFF
  int hold;                  // 1: up-conversion repeats samples instead of zeros
  unsigned short bits;       // 16, 24, 32 (float) or 1 (DSD)
  unsigned int srcChannels;  // not read by the library
  unsigned int dstChannels;  // 1 or 2
  unsigned int filterMode;   // 3 FFT, 2 long FIR, else computed FIR
};
static_assert(sizeof(tTonmorphSendParams) == 40, "tTonmorphSendParams size");
static_assert(offsetof(tTonmorphSendParams, progress) == 0, "layout");
static_assert(offsetof(tTonmorphSendParams, fsIndex) == 8, "layout");
static_assert(offsetof(tTonmorphSendParams, fileType) == 12, "layout");
static_assert(offsetof(tTonmorphSendParams, hold) == 16, "layout");
static_assert(offsetof(tTonmorphSendParams, bits) == 20, "layout");
static_assert(offsetof(tTonmorphSendParams, srcChannels) == 24, "layout");
static_assert(offsetof(tTonmorphSendParams, dstChannels) == 28, "layout");
static_assert(offsetof(tTonmorphSendParams, filterMode) == 32, "layout");

// Bits of tTonmorphCom::command.
constexpr int kTmCommandWriteFile = 1;  // any other value: playback feed (2)
constexpr int kTmCommandPlayback = 2;
constexpr int kTmCommandDone = 0x10000;  // ORed in by the driver at the normal end

// The command and status record shared with the caller while a conversion
// runs; the library reads it through a volatile pointer.
struct tTonmorphCom {
  int command;
  long long inSample;             // IN point in source samples
  long long outSample;            // OUT point in source samples
  tPEQ* peq;                      // four EQ bands and their master enable
  unsigned char realTime;         // playback needs the library's EQ and small blocks
  int ringBlocks;                 // ring blocks to allocate (at most 192)
  int dither;                     // 0 none, 1 random, 2 noise shaping
  int stream;                     // caller's track index, handed to blockFin
  tID3tagInfo* tagInfo;           // tag for the target and start time reference
  unsigned long long callerWord;  // the caller's; not read by the library
  unsigned char forceModulate;    // modulate even where DSD-pure would copy bits
};
static_assert(sizeof(tTonmorphCom) == 72, "tTonmorphCom size");
static_assert(offsetof(tTonmorphCom, command) == 0, "layout");
static_assert(offsetof(tTonmorphCom, inSample) == 8, "layout");
static_assert(offsetof(tTonmorphCom, outSample) == 16, "layout");
static_assert(offsetof(tTonmorphCom, peq) == 24, "layout");
static_assert(offsetof(tTonmorphCom, realTime) == 32, "layout");
static_assert(offsetof(tTonmorphCom, ringBlocks) == 36, "layout");
static_assert(offsetof(tTonmorphCom, dither) == 40, "layout");
static_assert(offsetof(tTonmorphCom, stream) == 44, "layout");
static_assert(offsetof(tTonmorphCom, tagInfo) == 48, "layout");
static_assert(offsetof(tTonmorphCom, callerWord) == 56, "layout");
static_assert(offsetof(tTonmorphCom, forceModulate) == 64, "layout");

// ---------------------------------------------------------------------------
// One mark as handed to the application: a NUL-terminated name (at most 15
// characters) and its position in samples from the start of the file.
constexpr int kTmMarkNameSize = 16;
constexpr int kTmMarkCapacity = 100;  // the caller's array holds this many
struct tAudioFileRawMark {
  char name[kTmMarkNameSize];
  unsigned long long position;
};
static_assert(sizeof(tAudioFileRawMark) == 24, "tAudioFileRawMark size");
static_assert(offsetof(tAudioFileRawMark, position) == 16, "layout");

// Filled by getAudioFileInformation; the caller sets `marks` first.
struct tAudioFileRawInfo {
  unsigned int fs;    // sample rate (DSD: bit rate)
  unsigned int bits;  // bits per sample (DSD: 1)
  unsigned int channels;
  unsigned int dataOffset;   // low 32 bits of the offset of the sample data
  unsigned int sizeHigh;     // sample data size in bytes, high word
  unsigned int sizeLow;      // ... low word
  unsigned int fileType;     // from the extension
  unsigned int formatTag;    // 1 integer PCM, 3 IEEE float (0 where none)
  unsigned int markCount;    // marks copied into `marks`
  tAudioFileRawMark* marks;  // caller's array of kTmMarkCapacity entries
  unsigned int timeRefLow;   // start time reference (samples), low word
  unsigned int timeRefHigh;
};
static_assert(sizeof(tAudioFileRawInfo) == 56, "tAudioFileRawInfo size");
static_assert(offsetof(tAudioFileRawInfo, fs) == 0, "layout");
static_assert(offsetof(tAudioFileRawInfo, bits) == 4, "layout");
static_assert(offsetof(tAudioFileRawInfo, channels) == 8, "layout");
static_assert(offsetof(tAudioFileRawInfo, dataOffset) == 12, "layout");
static_assert(offsetof(tAudioFileRawInfo, sizeHigh) == 16, "layout");
static_assert(offsetof(tAudioFileRawInfo, sizeLow) == 20, "layout");
static_assert(offsetof(tAudioFileRawInfo, fileType) == 24, "layout");
static_assert(offsetof(tAudioFileRawInfo, formatTag) == 28, "layout");
static_assert(offsetof(tAudioFileRawInfo, markCount) == 32, "layout");
static_assert(offsetof(tAudioFileRawInfo, marks) == 40, "layout");
static_assert(offsetof(tAudioFileRawInfo, timeRefLow) == 48, "layout");
static_assert(offsetof(tAudioFileRawInfo, timeRefHigh) == 52, "layout");

// ---------------------------------------------------------------------------
// Pan and volume matrix: four doubles per source; the down-converter mixes
// L' = m0*L + m2*R and R' = m1*L + m3*R. The caller keeps kTmPanVolSources.
constexpr int kTmPanVolSources = 4;
struct tPanVol {
  double m0, m1, m2, m3;
};
struct tPanVolMatrix {
  tPanVol source[kTmPanVolSources];
};
static_assert(sizeof(tPanVol) == 32, "tPanVol size");
static_assert(offsetof(tPanVol, m2) == 16, "layout");
static_assert(sizeof(tPanVolMatrix) == 16 * sizeof(double), "tPanVolMatrix size");

// ---------------------------------------------------------------------------
// Callbacks of a conversion. blockFin is called after every converted block
// (a negative result stops the run); waitDone is polled at the end.
typedef int (*tTonmorphBlockFin)(unsigned long long, int, int, int, int, void*, unsigned char**,
                                 int, int);
typedef int (*tTonmorphWaitDone)(void);
