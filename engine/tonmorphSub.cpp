#include "engine/tonmorphSub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/convPlan.h"
#include "engine/dsdDecimator.h"
#include "engine/dsm5th.h"
#include "engine/dspTypes.h"
#include "engine/fft.h"
#include "engine/firFilter.h"
#include "engine/packers.h"
#include "engine/peakEq.h"
#include "engine/panVol.h"
#include "engine/sourceFile.h"
#include "formats/audioFile.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

namespace {

// ---- the delta-sigma modulator of DSD targets (the run's own instance)
void modSetup(classDsm5th* mod, bool pure) {
  // Every run starts from the modulator's initial state: nothing of the
  // previous target (its source history, mute level, splice state) may
  // reach the first bytes of this one.
  *mod = classDsm5th();
  initParamsConverting(mod, !pure);
  mod->dsdPure = pure;
  gDsdPure = pure;  // the exported copy
  mod->initDsm5thIntegrators(0);
  mod->initDsm5thPeakLevel();
}
void modFade(classDsm5th* mod, int request) {
  reqDsdConvertWithFading(mod, 0, request);
  reqDsdConvertWithFading(mod, 1, request);
}
int modBlock(classDsm5th* mod, unsigned char** out, double2* in, unsigned n, int phase,
             unsigned char** src, unsigned taps, double gain) {
  return convertPcm2Dsd(mod, const_cast<unsigned char volatile**>(out), in, n, phase, nullptr, src,
                        int(taps), gain);
}

constexpr int kPathUnits = 4096;
constexpr size_t kTargetStreamBuffer = 1 << 20;
constexpr int kFftStages = 16;  // log2 of the transform size

// ---- words shared with the caller: atomic accesses on the caller's record
template <typename T>
T loadShared(volatile T* p) {
  return __atomic_load_n(const_cast<T*>(p), __ATOMIC_ACQUIRE);
}
template <typename T>
void storeShared(T* p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

void* allocAligned(unsigned long long bytes) {
  void* p = nullptr;
  if (bytes == 0) bytes = 16;
  if (posix_memalign(&p, 64, (bytes + 63) / 64 * 64) != 0) return nullptr;
  std::memset(p, 0, bytes);
  return p;
}

// A gain envelope that passes everything: used when the caller gives none.
const tDspVolItem kUnityEnvelope[kDspVolItems] = {
    {0, 1.0, 0.0, 0},          {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0},
    {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0},
    {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0},
    {kDspVolEnd, 1.0, 0.0, 0}};

// Everything one run owns: the caller's arguments, the source, the plan and
// the target's format, the buffers and the state carried from block to
// block. The destructor releases whatever exists, so every return path
// closes the source, removes an unfinished temporary target and frees the
// buffers.
struct Run {
  // ---- the caller's
  short* dstPath = nullptr;
  tTonmorphSendParams* send = nullptr;
  volatile tTonmorphCom* com = nullptr;
  tTonmorphBlockFin blockFin = nullptr;
  tTonmorphWaitDone waitDone = nullptr;
  const tDspVolItem* table = nullptr;
  // what the caller asked for, read once at set-up
  long long inSample = 0, outSample = 0;
  int ringAsked = 0;
  bool fileMode = false, realTime = false;
  tID3tagInfo* tagInfo = nullptr;

  // ---- the source and the plan
  FILE* src = nullptr;
  int srcType = -1;
  tTmSourceFormat fmt;
  tConvPlan plan{};
  unsigned dstFs = 0, dstBits = 0, dstCh = 0;
  int dstType = 0;
  unsigned long long startTime = 0;  // of the target, in target samples
  bool eqOn = false;
  tDspVolParam vol{};
  tDsdByteFir byteFir;
  tFirRows firRows;  // the coefficients by phase (the polyphase filter)

  // ---- the target and the buffers
  FILE* dst = nullptr;
  char* dstStreamBuf = nullptr;  // the target stream's buffer (freed after the stream)
  tAfTarget target;              // its facts and what its frame writer carries
  bool tempLive = false;
  short tempPath[kPathUnits] = {};
  double2* coefs = nullptr;
  double* byteTables = nullptr;  // byte tables of the filter (DSD sources on whole bytes)
  unsigned char* readBuf = nullptr;
  unsigned char* outBytes = nullptr;
  double2** ring = nullptr;
  int ringCount = 0;
  double2* decoded = nullptr;
  unsigned char** pairs = nullptr;  // 2 per ring block
  double2* upBuf = nullptr;
  unsigned char* dsdOut[2] = {nullptr, nullptr};
  int* bitRev = nullptr;
  double2 *fftA = nullptr, *fftB = nullptr, *fftC = nullptr, *fftD = nullptr;
  classFFT* fft = nullptr;  // the transform over the run's tables (transform form)

  // ---- carried from block to block
  classDsm5th mod;
  tPcmPackState pack{};  // dither generator and noise-shaping residue
  tPanVolRun panVol{};   // the caller's matrix as it was when the run started
  tMarkListBox marks;    // the source's marks, then the target's (list 0 to the run)
  unsigned long long produced = 0, writtenBytes = 0;
  long long blockIndex = 0;
  int phase = 0;  // the modulator's bit phase
  double prevGain = 0.0;
  bool pureStarted = false, fading = false;

  ~Run() {
    if (dst) v_close(dst);
    if (tempLive) v_rm(tempPath);
    if (src) v_close(src);
    std::free(dstStreamBuf);
    std::free(coefs);
    std::free(byteTables);
    std::free(readBuf);
    std::free(outBytes);
    if (ring) {
      for (int i = 0; i < ringCount; ++i) std::free(ring[i]);
      std::free(ring);
    }
    std::free(decoded);
    if (pairs) {
      for (int i = 0; i < 2 * ringCount; ++i) std::free(pairs[i]);
      std::free(pairs);
    }
    std::free(upBuf);
    std::free(dsdOut[0]);
    std::free(dsdOut[1]);
    std::free(bitRev);
    std::free(fftA);
    std::free(fftB);
    std::free(fftC);
    std::free(fftD);
    if (fft) {
      fft->~classFFT();
      std::free(fft);
    }
  }
};

int fail(int code, const char* text) {
  if (text) puts(text);
  return code;
}

// ---- set-up -----------------------------------------------------------------

// Opens the source; a target that is the source itself (same path, a link
// to it) would be destroyed by writing it: refused before anything is
// opened for writing.
int openSource(Run& run, const short* srcPath) {
  const int r = tonmorph_openSource(srcPath, "rb", kTmFileFromExtension, &run.src, &run.srcType);
  if (r == kTmErrReadOpen) return fail(kTmErrReadOpen, TM_TXT_READ_OPEN);
  if (run.fileMode && (!run.dstPath || vfs_sameFile(run.dstPath, srcPath)))
    return fail(kTmErrWriteOpen, TM_TXT_WRITE_OPEN);
  if (r != 0) return fail(r, TM_TXT_CHECK_HEADER);
  return 0;
}

// The plan from the source's format and the caller's target.
int makePlan(Run& run) {
  const tTmSourceFormat& f = run.fmt;
  const tTonmorphSendParams* send = run.send;
  tConvPlanInput pin{};
  pin.srcType = run.srcType;
  pin.srcFs = f.rate;
  pin.srcBits = f.bits;
  pin.srcCh = f.channels;
  pin.dataBytes = f.dataBytes;
  pin.dstType = static_cast<int>(send->fileType);
  pin.dstFs = send->fsIndex < static_cast<unsigned>(kFsTableSize) ? gFsTable[send->fsIndex] : 0;
  pin.dstBits = send->bits;
  pin.dstCh = send->dstChannels;
  pin.filterMode = send->filterMode;
  pin.fileMode = run.fileMode;
  pin.realTime = run.realTime;
  pin.inSample = run.inSample;
  pin.outSample = run.outSample;
  pin.ringBlocks = run.ringAsked;
  run.plan = makeConvPlan(pin);
  if (run.plan.result == kTmErrSearchFmt) return fail(run.plan.result, TM_TXT_SEARCH_FMT);
  if (run.plan.result == kTmErrCreateHeader) return fail(run.plan.result, TM_TXT_CREATE_HEADER);
  run.dstFs = pin.dstFs;
  run.dstBits = pin.dstBits;
  run.dstCh = pin.dstCh;
  run.dstType = pin.dstType;
  return 0;
}

// The source's marks into the run's mark list (list 0 for the run's thread
// while it reads them).
int loadMarks(Run& run) {
  markList_initBox(&run.marks);
  markList_OwnList0 own(&run.marks);
  const long long total = run.plan.total > 0 ? run.plan.total : 0;
  if (audiofile_loadMarks(run.fmt, static_cast<unsigned long long>(total), 0) < 0)
    return fail(kTmErrSearchData, TM_TXT_LOAD_CUE);
  return 0;
}

// Marks inside the region, moved to the target's time line (file mode).
void moveMarks(Run& run) {
  struct Kept {
    char name[16];
    unsigned long long pos;
  };
  Kept kept[kMarkListNodes];
  int count = 0, nKept = 0;
  markList_OwnList0 own(&run.marks);
  gMarkList.getMarkCnt(0, &count);
  for (int i = 0; i < count && i < kMarkListNodes; ++i) {
    unsigned long long p = 0;
    char name[16] = {};
    if (gMarkList.getMarkFs(0, i, &p) < 0) continue;
    gMarkList.getMarkName(0, i, name);
    const long long sp = static_cast<long long>(p);
    if (sp < run.plan.inPos || sp > run.plan.outPos) continue;
    std::memcpy(kept[nKept].name, name, sizeof name);
    kept[nKept].name[15] = 0;
    kept[nKept].pos = static_cast<unsigned long long>(
        static_cast<double>(sp - run.plan.inPos) * run.dstFs / static_cast<double>(run.fmt.rate));
    ++nKept;
  }
  if (run.fileMode) {
    for (int i = count; i >= 0; --i) gMarkList.delMark(0, i);
    for (int i = 0; i < nKept; ++i)
      gMarkList.addMark(0, 1, -1, kept[i].name, kept[i].pos, kept[i].pos,
                        kMarkAddCountSerial | kMarkAddKeepName);
  }
  gMarkList.setModifyFlag(0);
}

// The filter (and its spectrum in the transform form) and the byte tables of
// a DSD source filtered on whole bytes.
int setUpFilter(Run& run) {
  const tConvPlan& plan = run.plan;
  const unsigned taps = plan.taps;
  const bool fft = plan.fftMode;
  if (taps > 0) {
    // The design writes its 2*(taps/2)+1 coefficients (zero-padded to the
    // transform size in FFT mode); the polyphase loop reads no further.
    const unsigned long long pairs =
        std::max<unsigned long long>(taps + 16, fft ? kConvFftSize : 0);
    run.coefs = static_cast<double2*>(allocAligned(pairs * sizeof(double2)));
    if (!run.coefs) return fail(kTmErrFirMemory, TM_TXT_MALLOC_FIR);
    if (fft) {
      run.bitRev = static_cast<int*>(allocAligned(kConvFftSize * sizeof(int)));
      if (!run.bitRev) return kTmErrFftWork3;
      puts("malloc FFT buffers");
      run.fftA = static_cast<double2*>(allocAligned((kConvFftSize + 1) * sizeof(double2)));
      if (!run.fftA) return kTmErrFftWork1;
      run.fftB = static_cast<double2*>(allocAligned((kConvFftSize + 1) * sizeof(double2)));
      if (!run.fftB) return kTmErrFftWork2;
      run.fftC = static_cast<double2*>(allocAligned((kConvFftSize + 1) * sizeof(double2)));
      run.fftD = static_cast<double2*>(allocAligned((2 * kConvFftSize + 1) * sizeof(double2)));
      if (!run.fftC || !run.fftD) return kTmErrFftWork3;
      void* f = allocAligned(sizeof(classFFT));
      if (!f) return kTmErrFftWork3;
      run.fft = new (f) classFFT();
    }
    gAudio_setDecimFirParam(run.send->filterMode, static_cast<double>(plan.lcm), plan.cutoff,
                            static_cast<int>(taps), run.coefs, plan.up, plan.gain,
                            fft ? static_cast<unsigned>(kConvFftSize) : 0);
    if (fft) {
      // The filter's spectrum, once per run.
      const int N = static_cast<int>(kConvFftSize);
      if (run.fft->calcFftCoef(N, run.fftD, run.fftD + N, run.bitRev) != 0) return kTmErrFirFft;
      std::memcpy(run.fftA, run.coefs, sizeof(double2) * kConvFftSize);
      if (run.fft->doFft(N, kFftStages, run.fftB, run.fftC, run.fftA) < 0) return kTmErrFirFft;
    }
  }
  // The polyphase filter reads each output's taps from one row (without
  // the memory for the rows it reads them from the coefficients, same sums).
  if (!fft && taps > 0) firRowsBuild(&run.firRows, run.coefs, taps, plan.up, plan.down);
  // A DSD source whose every output window starts on a whole byte is
  // filtered by byte lookups instead of over its bits expanded to doubles.
  if (plan.srcDsd && !fft && dsdByteFirApplies(plan.up, plan.down, taps)) {
    run.byteTables =
        static_cast<double*>(allocAligned(dsdByteFirTableDoubles(taps) * sizeof(double)));
    if (!run.byteTables) return fail(kTmErrFirMemory, TM_TXT_MALLOC_FIR);
    if (dsdByteFirBuild(&run.byteFir, run.byteTables, run.coefs, taps, plan.up, plan.down,
                        kDsdBitLevel) != 0)
      return fail(kTmErrFirMemory, TM_TXT_MALLOC_FIR);
  }
  return 0;
}

// The read, ring, decode, expansion and output buffers the plan sizes.
int allocateBuffers(Run& run) {
  const tConvPlan& plan = run.plan;
  run.readBuf = static_cast<unsigned char*>(allocAligned(plan.readBufBytes));
  if (!run.readBuf) return kTmErrReadBufMemory;
  run.outBytes = static_cast<unsigned char*>(allocAligned(plan.outBufBytes));
  if (!run.outBytes) return kTmErrOutBufMemory;
  run.ring = static_cast<double2**>(std::calloc(plan.ringBlocks, sizeof(double2*)));
  run.pairs =
      static_cast<unsigned char**>(std::calloc(2 * plan.ringBlocks, sizeof(unsigned char*)));
  if (!run.ring || !run.pairs) return kTmErrRingMemory;
  run.ringCount = plan.ringBlocks;
  for (int i = 0; i < plan.ringBlocks; ++i) {
    run.ring[i] = static_cast<double2*>(allocAligned(1ULL * plan.ringPairs * sizeof(double2)));
    if (!run.ring[i]) return kTmErrRingMemory;
  }
  run.decoded = static_cast<double2*>(allocAligned(plan.decodedPairs * sizeof(double2)));
  if (!run.decoded) return kTmErrDecodeMemory;
  for (int i = 0; i < 2 * plan.ringBlocks; ++i) {
    run.pairs[i] = static_cast<unsigned char*>(allocAligned(plan.dsdPairBytes));
    if (!run.pairs[i]) return kTmErrDsdPairMemory;
    std::memset(run.pairs[i], kDsdSilenceByte, plan.dsdPairBytes);  // a PCM source has none
  }
  run.upBuf = static_cast<double2*>(
      allocAligned((plan.srcDsd || plan.fftMode ? plan.upPairs : 1) * sizeof(double2)));
  if (!run.upBuf) return kTmErrUpBufMemory;
  run.dsdOut[0] = static_cast<unsigned char*>(allocAligned(plan.dsdOutBytes));
  run.dsdOut[1] = static_cast<unsigned char*>(allocAligned(plan.dsdOutBytes));
  if (!run.dsdOut[0] || !run.dsdOut[1]) return kTmErrDsdOutMemory;
  return 0;
}

// The target: a temporary file beside it with the target's header, renamed
// over it at the end (file mode).
int openTarget(Run& run) {
  run.target.type = run.dstType;
  run.target.rate = run.dstFs;
  run.target.bits = run.dstBits;
  run.target.channels = run.dstCh;
  if (!run.fileMode) return 0;
  if (vfs_makeTempFile(&run.dst, run.dstPath, TM_CONVERT_TEMP_STEM, run.tempPath, kPathUnits) !=
          0 ||
      !run.dst) {
    run.dst = nullptr;
    return fail(kTmErrWriteOpen, TM_TXT_WRITE_OPEN);
  }
  run.tempLive = true;
  // The target is written in blocks of a few KB: a large stream buffer
  // writes it in few system calls (without one, the stream's default).
  run.dstStreamBuf = static_cast<char*>(std::malloc(kTargetStreamBuffer));
  if (run.dstStreamBuf && setvbuf(run.dst, run.dstStreamBuf, _IOFBF, kTargetStreamBuffer) != 0) {
    std::free(run.dstStreamBuf);
    run.dstStreamBuf = nullptr;
  }
  run.target.file = run.dst;
  tBwfHdrParam hdr{};
  hdr.channels = static_cast<unsigned short>(run.dstCh);
  hdr.bitsPerSample = static_cast<unsigned short>(run.dstBits);
  hdr.sampleRate = run.dstFs;
  hdr.stereo = run.dstCh != 1 ? 1 : 0;
  hdr.rf64 = run.plan.rf64 ? 1 : 0;
  if (audiofile_createHeader(run.dstType, run.dst, &hdr, static_cast<unsigned>(run.dstType)) != 0)
    return fail(kTmErrCreateHeader, TM_TXT_CREATE_HEADER);
  return 0;
}

// ---- source reading -----------------------------------------------------------

// PCM: the window of source frames [ws, ws + need) decoded to doubles; zeros
// outside the data.
int readPcmBlock(Run& run, unsigned long long need) {
  const tConvPlan& plan = run.plan;
  const tTmSourceFormat& f = run.fmt;
  const long long ws = plan.inPos + run.blockIndex * plan.srcBlock - plan.histSamples;
  if (need * f.frameBytes > plan.readBufBytes) return fail(kTmErrReadData, TM_TXT_READ_DATA);
  const int got = audiofile_readPcmFrames(f, ws, need, run.readBuf);
  if (got == kAfReadSeek) return fail(kTmErrSeek, TM_TXT_SEEK);
  if (got != kAfReadDone) return fail(kTmErrReadData, TM_TXT_READ_DATA);
  if (wav2pcm(run.decoded, run.readBuf, static_cast<unsigned>(need),
              static_cast<unsigned char>(f.channels), static_cast<unsigned char>(f.bits), nullptr,
              f.formatTag) != 0)
    return fail(kTmErrWavToPcm, TM_TXT_WAV_TO_PCM);
  return 0;
}

// DSD: bits [bitPos, bitPos + need) of each channel into the slot's channel
// arrays, silence past the signal; *bitOff receives bitPos mod 8. The
// source's handle reads the bytes in its format's layout.
int readDsdBlock(Run& run, int slot, unsigned long long need, unsigned* bitOff) {
  const tConvPlan& plan = run.plan;
  const tTmSourceFormat& f = run.fmt;
  const long long bitPos = plan.inPos + run.blockIndex * plan.srcBlock;
  const long long b0 = bitPos / 8;
  *bitOff = static_cast<unsigned>(bitPos % 8);
  const long long nb = (*bitOff + static_cast<long long>(need) + 7) / 8;
  const long long dsdBytesPerCh = (plan.total + 7) / 8;
  const long long valid = std::max(0LL, std::min(nb, dsdBytesPerCh - b0));
  unsigned char** pair = run.pairs + 2 * slot;
  if (valid > 0) {
    const bool dsf = run.srcType == kTmFileDsf;
    const int code = dsf ? kTmErrDsfToDsd : kTmErrDsdiffToDsd;
    const char* text = dsf ? TM_TXT_DSF_TO_DSD : TM_TXT_DSDIFF_TO_DSD;
    if (!packers_dsdChannelsOk(static_cast<unsigned char>(f.channels))) return fail(code, text);
    const int got = audiofile_readDsdFrames(f, static_cast<unsigned long long>(b0),
                                            static_cast<unsigned long long>(valid), run.readBuf,
                                            plan.readBufBytes, pair, 2);
    if (got == kAfReadSeek) return fail(kTmErrSeek, TM_TXT_SEEK);
    if (got == kAfReadFailed) return fail(kTmErrReadData, TM_TXT_READ_DATA);
    if (got != kAfReadDone) return fail(code, text);
  }
  std::memset(pair[0] + valid, kDsdSilenceByte, nb - valid);
  std::memset(pair[1] + valid, kDsdSilenceByte, nb - valid);
  return 0;
}

// ---- rate conversion with EQ and envelope ------------------------------------

// Whether a block of a DSD source whose window starts bitOff bits into a byte
// is filtered by byte lookups (whole bytes, tables built; not the transform form).
bool byteForm(const Run& run, unsigned bitOff) {
  return run.plan.srcDsd && !run.plan.fftMode && run.byteFir.tables && bitOff == 0;
}

// The block's n outputs from the source read into the run's buffers: the
// transform form, the byte lookups of a DSD source, or the polyphase filter
// (over a DSD source's bits expanded to doubles).
int convertBlock(Run& run, double2* block, int slot, unsigned n, unsigned long long need,
                 unsigned bitOff, bool eq, tPEQ* peq) {
  const tConvPlan& plan = run.plan;
  const unsigned srcFs = run.fmt.rate, lcm = static_cast<unsigned>(plan.lcm), taps = plan.taps;
  const bool dsd = plan.srcDsd;
  unsigned char** pair = run.pairs + 2 * slot;
  if (plan.fftMode) {
    if (gAudio_upconvertFreqAxis(run.upBuf, dsd ? nullptr : run.decoded, dsd ? pair : nullptr,
                                 static_cast<unsigned>(need), srcFs, lcm, 0, dsd ? 1 : 0, 0, bitOff,
                                 nullptr) != 0)
      return fail(kTmErrUpConvert, TM_TXT_UP_CONVERT);
    if (gAudio_downconvertFreqAxis(
            block, run.upBuf, n, srcFs, run.dstFs, lcm, 0, 0, run.fftB, run.fftC, taps, nullptr, 0,
            run.fft, static_cast<int>(kConvFftSize), kFftStages, &run.vol, run.table, eq, peq) != 0)
      return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
    // The transform form leaves the track EQ to its caller.
    if (eq) peqApply(peq, block, static_cast<int>(n));
    return 0;
  }
  if (byteForm(run, bitOff)) {
    if (gAudio_downconvertDsdBytes(block, pair[0], pair[1], n, &run.byteFir, 0, &run.vol, run.table,
                                   eq, peq, true) != 0)
      return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
    return 0;
  }
  const double2* in = run.decoded;
  if (dsd) {
    void* bits[2] = {pair[0], pair[1]};
    if (gAudio_upconvert(run.upBuf, bits, static_cast<unsigned>(need), srcFs, lcm, 0, 1, 0, bitOff,
                         nullptr) != 0)
      return fail(kTmErrUpConvert, TM_TXT_UP_CONVERT);
    in = run.upBuf;
  }
  if (gAudio_downconvertRows(block, in, n, srcFs, run.dstFs, lcm, 0, 0, run.coefs, taps, nullptr, 0,
                             &run.vol, run.table, eq, peq, plan.gain, &run.firRows) != 0)
    return fail(kTmErrDownConvert, TM_TXT_DOWN_CONVERT);
  return 0;
}

// ---- output packing -----------------------------------------------------------

// Hands block `slot` to the caller; false when the caller stopped the run.
bool handOver(Run& run, int slot, unsigned n, int stream) {
  if (!run.blockFin) return true;
  const tConvPlan& p = run.plan;
  const int blockBytes =
      run.dstBits == 1 ? static_cast<int>((p.outBlock + 7) / 8) : static_cast<int>(p.outBlock * 16);
  const int firLen = (p.srcDsd && !p.sameRate) ? static_cast<int>(p.taps) : 0;
  return run.blockFin(run.produced, static_cast<int>(n), static_cast<int>(p.outBlock), slot,
                      blockBytes, run.ring, run.pairs, firLen, stream) >= 0;
}

// The end of a run the caller stopped; the temporary target is removed by
// the run's destructor.
int stopRun(Run& run) {
  if (run.waitDone) run.waitDone();
  return run.plan.dstDsd ? kTmStoppedDsd : kTmStoppedPcm;
}

// PCM target: hand-over, then the block packed as the target's samples.
int packPcm(Run& run, double2* block, int slot, unsigned n, int stream,
            unsigned long long* writeBytes) {
  if (run.dstType == kTmFileWav && !handOver(run, slot, n, stream)) return stopRun(run);
  if (!run.fileMode) return 0;
  if (packers_pcm2wav(&run.pack, run.outBytes, block, n, static_cast<unsigned char>(run.dstCh),
                      static_cast<unsigned char>(run.dstBits), loadShared(&run.com->dither)) != 0)
    return fail(kTmErrPcmToWav, TM_TXT_PCM_TO_WAV);
  *writeBytes = 1ULL * n * run.dstCh * run.dstBits / 8;
  return 0;
}

// DSD target: the block modulated (or, DSD-pure, the source's own bits),
// handed over, then packed as DSDIFF bytes or DSF channel blocks.
int packDsd(Run& run, double2* block, int slot, unsigned n, int stream,
            unsigned long long* writeBytes) {
  if (!run.fileMode) return handOver(run, slot, n, stream) ? 0 : stopRun(run);
  unsigned char** pair = run.pairs + 2 * slot;
  const double g = run.vol.gain;
  double modGain = g;
  if (run.mod.dsdPure) {
    if (!run.pureStarted) {
      run.prevGain = g;
      run.pureStarted = true;
      if (g < 1.0) {
        modFade(&run.mod, 1);
        run.fading = true;
      }
    } else if (run.prevGain == 1.0 && g < 1.0) {
      run.fading = false;
      modFade(&run.mod, 2);
    }
    modGain = run.fading ? run.prevGain : g;
  }
  if (!loadShared(&run.com->forceModulate) && run.mod.dsdPure && run.plan.srcDsd &&
      run.plan.sameRate) {
    std::memcpy(run.dsdOut[0], pair[0], (n + 7) / 8);
    std::memcpy(run.dsdOut[1], pair[1], (n + 7) / 8);
  } else {
    const int r = modBlock(&run.mod, run.dsdOut, block, n, run.phase, pair, run.plan.taps, modGain);
    if (r < 0) return fail(kTmErrModulate, TM_TXT_MODULATE);
    run.phase = r;
  }
  run.prevGain = g;
  if (!handOver(run, slot, n, stream)) return stopRun(run);
  if (audiofile_writeDsdFrames(&run.target, run.outBytes, run.dsdOut, n, false, writeBytes) != 0)
    return run.dstType == kTmFileDsdiff ? fail(kTmErrDsdToDsdiff, TM_TXT_DSD_TO_DSDIFF)
                                        : fail(kTmErrDsdToDsf, TM_TXT_DSD_TO_DSF);
  return 0;
}

// ---- the block loop -------------------------------------------------------------

int runBlocks(Run& run) {
  const tConvPlan& plan = run.plan;
  const unsigned up = plan.up, down = plan.down;
  const unsigned tapsSpan = plan.taps > 0 ? plan.taps : 1;
  const long long remSrc0 = plan.remSrc;
  long long remSrc = plan.remSrc;
  long long remOut = plan.outCount;
  int* const progress = run.send->progress;
  while (remOut > 0) {
    const int slot = static_cast<int>((run.produced / plan.outBlock) % plan.ringBlocks);
    if (progress) {
      int pr = remSrc0 < 100 ? 100 : static_cast<int>(100 - remSrc / (remSrc0 / 100));
      storeShared(progress, std::max(0, std::min(100, pr)));
    }
    double2* block = run.ring[slot];
    const unsigned n = static_cast<unsigned>(std::min<long long>(remOut, plan.outBlock));
    // Source samples the block reaches: what the n outputs' filter spans, or
    // one transform block in FFT mode.
    const unsigned long long need =
        plan.fftMode ? kConvFftSize / up + 1 : (1ULL * down * (n - 1) + tapsSpan - 1) / up + 1;
    tPEQ* peq = loadShared(&run.com->peq);
    const bool eq = run.eqOn && peq != nullptr;

    unsigned bitOff = 0;
    int r = plan.srcDsd ? readDsdBlock(run, slot, need, &bitOff) : readPcmBlock(run, need);
    if (r != 0) return r;
    // The filters add into a cleared block; the byte form writes its n
    // outputs as they are, so only the rest is cleared.
    const unsigned written = byteForm(run, bitOff) ? n : 0;
    std::memset(block + written, 0, sizeof(double2) * (plan.outBlock - written));
    if ((r = convertBlock(run, block, slot, n, need, bitOff, eq, peq)) != 0) return r;
    run.produced += n;
    const int stream = loadShared(&run.com->stream);

    unsigned long long writeBytes = 0;
    r = plan.dstDsd ? packDsd(run, block, slot, n, stream, &writeBytes)
                    : packPcm(run, block, slot, n, stream, &writeBytes);
    if (r != 0) return r;
    if (run.fileMode && writeBytes > 0 &&
        v_write(run.dst, run.outBytes, static_cast<int>(writeBytes)) !=
            static_cast<long>(writeBytes))
      return fail(kTmErrWriteData, TM_TXT_WRITE_DATA);
    run.writtenBytes += writeBytes;
    remOut -= n;
    remSrc -= plan.srcBlock;
    ++run.blockIndex;
  }
  return 0;
}

// ---- target finishing -----------------------------------------------------------

// The DSF target's unfinished block group; *frames receives the target's
// frame count.
int flushTarget(Run& run, unsigned long long* frames) {
  *frames = run.produced;
  if (run.fileMode && run.dstType == kTmFileDsf && run.produced > 0) {
    unsigned long long bytes = 0;
    if (audiofile_writeDsdFrames(&run.target, run.outBytes, run.dsdOut, 0, true, &bytes) != 0)
      return fail(kTmErrDsdToDsf, TM_TXT_DSD_TO_DSF);
    if (bytes > 0 &&
        v_write(run.dst, run.outBytes, static_cast<int>(bytes)) != static_cast<long>(bytes))
      return fail(kTmErrWriteData, TM_TXT_WRITE_DATA);
    run.writtenBytes += bytes;
  }
  if (run.dstType == kTmFileDsdiff) *frames = run.writtenBytes * 8 / run.dstCh;
  return 0;
}

// Tag, sizes, marks and start time into the target, which then replaces the
// target path once every byte reached the disk. Called holding the format
// lock.
int completeTarget(Run& run, unsigned long long frames) {
  markList_OwnList0 own(&run.marks);  // the target's marks are the run's
  audioFile_registerTagData(run.dstType, run.tagInfo);
  if (!run.fileMode) return 0;
  if (audiofile_updateDataSize(run.dstType, run.dst, run.writtenBytes, frames) != 0)
    return kTmErrUpdateSize;
  if (audiofile_saveCueData(run.dstType, run.dst, 0, 0, frames) < 0)
    puts("audiofile_saveCueData Error! ");
  if (audiofile_setStartSample(run.dstType, run.dst, run.startTime) < 0)
    puts("audiofile_setStartSample Error! ");
  FILE* f = run.dst;
  run.dst = nullptr;
  run.target.file = nullptr;
  if (v_close(f) != 0) return fail(kTmErrWriteData, TM_TXT_WRITE_DATA);
  if (vfs_renameOver(run.tempPath, run.dstPath) != 0)
    return fail(kTmErrWriteOpen, TM_TXT_WRITE_OPEN);
  run.tempLive = false;
  return 0;
}

}  // namespace

int tonmorphSub(short* dstPath, short** srcPaths, void* /*unused*/, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable) {
  if (!send || !com) return kTmErrSrcCount;
  Run run;
  run.dstPath = dstPath;
  run.send = send;
  run.com = com;
  run.blockFin = blockFin;
  run.waitDone = waitDone;
  run.fileMode = loadShared(&com->command) == kTmCommandWriteFile;
  run.ringAsked = loadShared(&com->ringBlocks);
  run.inSample = loadShared(&com->inSample);
  run.outSample = loadShared(&com->outSample);
  run.realTime = loadShared(&com->realTime) != 0;
  run.tagInfo = loadShared(&com->tagInfo);
  // The run mixes with the matrix as the caller gave it; the caller's matrix
  // is valid only for this call: the kernels fall back to the identity once
  // it returns.
  panVol_beginRun(&run.panVol, panVol);
  struct PanVolScope {
    ~PanVolScope() { panVol_endRun(); }
  } panVolScope;

  if (!srcCount || *srcCount != 1 || !srcPaths || !srcPaths[0]) return kTmErrSrcCount;
  packers_seed(&run.pack);
  run.table = volTable ? volTable : kUnityEnvelope;
  int r = openSource(run, srcPaths[0]);
  if (r != 0) return r;

  if ((r = tonmorph_readSourceFormat(run.srcType, run.src, &run.fmt, false, true)) != 0) return r;
  if ((r = makePlan(run)) != 0) return r;
  if ((r = loadMarks(run)) != 0) return r;
  if (run.plan.result < 0) return run.plan.result;  // nothing to convert
  moveMarks(run);
  // Start time of the target (the source's own reference is not used).
  if (run.tagInfo)
    run.startTime = static_cast<unsigned long long>(static_cast<double>(run.tagInfo->startSample) *
                                                    run.dstFs / static_cast<double>(run.fmt.rate));

  // DSD-pure decision, the envelope's start (the table's own integer rule).
  run.eqOn = run.fileMode || run.realTime;
  tPEQ* peq0 = loadShared(&com->peq);
  const bool eqSwitch = peq0 && peq0->pEnable && *peq0->pEnable;
  const bool pure = run.dstFs == run.fmt.rate && !eqSwitch && run.eqOn;
  run.vol.counter = run.plan.envStart;
  {
    int seg = 0;
    run.vol.gain = dspVolGainAt(run.table, run.vol.counter, &seg);
    run.vol.segment = seg;
  }
  printf("Source File Number = %d\n", 0);
  printf("Up Convert FS = %d\n", static_cast<int>(run.plan.lcm));
  printf("aWorkSample = %d\n", static_cast<int>(run.plan.outBlock));

  // Filter and buffers, all before the first block; then the target.
  if ((r = setUpFilter(run)) != 0) return r;
  modSetup(&run.mod, pure);
  if ((r = allocateBuffers(run)) != 0) return r;
  if ((r = openTarget(run)) != 0) return r;

  if ((r = runBlocks(run)) != 0) return r;
  unsigned long long frames = 0;
  if ((r = flushTarget(run, &frames)) != 0) return r;
  {
    // The registered tag is the format modules' shared state (a tag load
    // clears it, another registration replaces it): held from registration
    // to the target's last tag write.
    std::lock_guard<std::mutex> tagPhase(tonmorph_formatLock());
    if ((r = completeTarget(run, frames)) != 0) return r;
  }

  if (send->progress) storeShared(send->progress, 100);
  __atomic_fetch_or(const_cast<int*>(&com->command), kTmCommandDone, __ATOMIC_ACQ_REL);
  if (waitDone)
    while (waitDone() == 0) {}
  return kTmOk;
}
