// The real-time render: fills every output buffer the device layer asks for
// from the producer's ring (stream 0), with the fade of start and stop, the
// master volume, the track EQ, the meters and the test oscillator. PCM is
// packed here; the DSD formats go to the DSD output module.
//
// Runs on the audio callback thread: no allocation, lock, block or print.
// Every buffer it needs is allocated by initDsdParameters before the device
// starts.
#include "audio/audioEngine.h"
#include "audio/dsdRenderEngine.h"
#include "audio/oscillator.h"
#include "audio/renderState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace eng {

namespace {

// Stays set once the first buffer gets past the size check in bufferSwitchCoreAudioQueue, so the
// modulator's integrators and peak level are initialised once, not for each play.
bool sDsmInit_F = false;  // render thread only

// Clears the bits of mask in the running request's command word and leaves the others; with
// kPlayStatusBit a kDoneBit already set survives. The atomic AND keeps a bit that another thread
// sets at the same moment. Without a request it does nothing.
inline void clearDoneWord(int mask) {
  if (int* c = spCom.load()) __atomic_fetch_and(c, ~mask, __ATOMIC_ACQ_REL);
}

// Without a request the word reads as 0, so the kDoneBit test in the data gate simply fails.
inline int comWord() {
  int* c = spCom.load();
  return c ? __atomic_load_n(c, __ATOMIC_ACQUIRE) : 0;
}

// Samples of the file at the play rate: playFs x file samples / file rate,
// in 128 bits so that DSD512 rates and long files cannot overflow.
unsigned long long fileEndAtPlayRate(const tPlayedFile& f) {
  // A rate of 0 means no registered producer. The callers test fs themselves before they use the
  // result, since an end of 0 would otherwise count as already reached.
  if (f.fs == 0) return 0;
  const unsigned __int128 p = static_cast<unsigned __int128>(
                                  static_cast<unsigned>(playFs.load(std::memory_order_relaxed))) *
                              f.totalSamples;
  // Rounds down. Example: 441000 samples at 44100 Hz, played at 88200 Hz, end at 882000.
  const unsigned __int128 q = p / f.fs;
  return q > ~0ull ? ~0ull : static_cast<unsigned long long>(q);
}

// The envelope gain at output sample p and its segment (-1 when none).
double envelopeAt(const tDspVolItem* t, long long p, int* seg) {
  *seg = -1;
  // Before the first point, *seg stays -1 and the gain is 0.
  if (p < t[0].position) return 0.0;
  for (int i = 1; i < kDspVolItems; ++i) {
    // A negative position closes the table: p at or after the last valid point gives 0.0 and
    // segment -1.
    if (t[i].position < 0) return 0.0;
    // The interval excludes its right end, so two points at the same position never match and span
    // cannot be 0. Example: points (0, 0.0) and (1000, 1.0) give 0.25 in segment 0 at p = 250,
    // while p = 1000 already belongs to the next segment.
    if (t[i - 1].position <= p && p < t[i].position) {
      *seg = i - 1;
      const double span = static_cast<double>(t[i].position - t[i - 1].position);
      return t[i - 1].value +
             static_cast<double>(p - t[i - 1].position) * (t[i].value - t[i - 1].value) / span;
    }
  }
  return 0.0;
}

// word counts 4-byte units from out. memcpy is used because out is a plain byte pointer with no
// promise of alignment; the bytes go out in the machine's own order.
inline void putWord(unsigned char* out, size_t word, uint32_t v) {
  std::memcpy(out + 4 * word, &v, 4);
}

inline uint32_t floatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// The 2044 pairs must match the allocation in initDsdParameters.
void clearMeterHistory() {
  if (gRenderBuf.meterHistory)
    std::memset(static_cast<void*>(gRenderBuf.meterHistory), 0, sizeof(double2) * 2044);
}

// The PCM part of convertDataToAudioQueueBuffer.
//
// Full scale F is 1.0 (float) or 2147483647 (integer); the meters and
// sTotalVol count in F. Integer words are packed at 2^31 per unit and
// saturated to the int32 range, so that a 16- or 24-bit sample s / 2^(b-1)
// becomes exactly s << (32 - b): a file plays bit-exactly on an integer
// device (2147483647 per unit would turn every positive sample from half
// scale up into s - 1 in the device's top bits).
void renderPcmPart(int format, int count, double2* x, unsigned char* out, int channels) {
  const bool isFloat = (format & kFmtFloatBit) != 0;
  const double F = isFloat ? 1.0 : 2147483647.0;
  const double pack = isFloat ? 1.0 : 2147483648.0;
  // The integer range is not symmetric: -1.0 packs to -2147483648 exactly, but +1.0 would give
  // 2147483648, one more than an int32 holds, and is clipped to 2147483647.
  const double lo = -pack, hi = isFloat ? 1.0 : 2147483647.0;
  const double m0v = sMasterVol[0].load(std::memory_order_relaxed);
  const double m1v = sMasterVol[1].load(std::memory_order_relaxed);
  const bool after = sMeteringPoint.load(std::memory_order_relaxed) == 1;
  // When metering after the volume, this is the gain of the last frame of the previous part,
  // because sTotalVol is stored further down. It already contains F, so both choices put the meter
  // on the same scale.
  const double mg0 = after ? sTotalVol[0].load(std::memory_order_relaxed) : F;
  const double mg1 = after ? sTotalVol[1].load(std::memory_order_relaxed) : F;

  const int req =
      sFadeReq[0].load(std::memory_order_relaxed) | sFadeReq[1].load(std::memory_order_relaxed);
  // A fade is acknowledged only once the smoother has settled on the target that
  // convertDataToAudioQueueBuffer set just before this call. If both bits are requested, the
  // fade-out below is stored last and wins.
  if ((req & 1) && CFadeVolLpf.checkConsistent()) {
    sFadeAck[0].store(1, std::memory_order_relaxed);
    sFadeAck[1].store(1, std::memory_order_relaxed);
  }
  if ((req & 2) && CFadeVolLpf.checkConsistent()) {
    sFadeAck[0].store(2, std::memory_order_relaxed);
    sFadeAck[1].store(2, std::memory_order_relaxed);
  }

  // Works in place on the ring block, ahead of the volume, so the meters below see the equalised
  // signal at either metering point.
  applyTrackEq(x, count);

  // The smoother, stepped once per frame (held in locals for the loop).
  const double2 a = CFadeVolLpf.coefPair();
  const double2 t = CFadeVolLpf.targetPair();
  double2 g = CFadeVolLpf.gainPair();
  double gl = g.left, gr = g.right;
  double pk0 = 0.0, pk1 = 0.0;
  const size_t stride = static_cast<size_t>(channels);
  for (int k = 0; k < count; ++k) {
    // gl and gr keep the gain this frame is played with, while g moves on to the next one. After
    // the loop they therefore hold the last gain really used, which is what sTotalVol must report.
    gl = g.left;
    gr = g.right;
    const double s0 = std::min(hi, std::max(lo, x[k].left * (gl * m0v * pack)));
    const double s1 = std::min(hi, std::max(lo, x[k].right * (gr * m1v * pack)));
    const double m0 = std::fabs(std::min(F, std::max(-F, x[k].left * mg0)));
    const double m1 = std::fabs(std::min(F, std::max(-F, x[k].right * mg1)));
    pk0 = std::max(pk0, m0);
    pk1 = std::max(pk1, m1);
    // Only the first two words of a frame are written; further channels keep the silence the
    // caller filled in.
    const size_t w = static_cast<size_t>(k) * stride;
    if (isFloat) {
      putWord(out, w, floatBits(static_cast<float>(s0)));
      putWord(out, w + 1, floatBits(static_cast<float>(s1)));
    } else {
      putWord(out, w, static_cast<uint32_t>(static_cast<int32_t>(std::lrint(s0))));
      putWord(out, w + 1, static_cast<uint32_t>(static_cast<int32_t>(std::lrint(s1))));
    }
    // The distance to the target shrinks by the factor a on each frame. With a = 0.99, a target of
    // 1 and a start at 0, the gains are 0, 0.01, 0.0199 and so on.
    g.left = (g.left - t.left) * a.left + t.left;
    g.right = (g.right - t.right) * a.right + t.right;
  }
  if (count > 0) {
    CFadeVolLpf.setGainPair(g);
    sTotalVol[0].store(gl * m0v * F, std::memory_order_relaxed);
    sTotalVol[1].store(gr * m1v * F, std::memory_order_relaxed);
  }

  // Above 352.8 kHz the meter also reads the 25-tap filter every second frame.
  tGAudioDecimationFir fir = pGAudioDecimationFir.load(std::memory_order_relaxed);
  // The acquire load pairs with the release store in initDsdParameters, so the coefficients are
  // complete when the flag reads true. This pass only raises the peaks; the output words are
  // already written.
  if (playFs.load(std::memory_order_relaxed) >= 352800 && fir &&
      sMeterFiltersReady.load(std::memory_order_acquire) && gRenderBuf.meterHistory) {
    for (int k = 0; k < count; k += 2) {
      double2 o{0.0, 0.0};
      const int hist = std::max(0, kPcmMeterTaps - k);
      fir(&o, x + std::max(0, k - kPcmMeterTaps), sMeterDecimBufPCMPCM, kPcmMeterTaps,
          gRenderBuf.meterHistory + (kPcmMeterTaps - hist), hist);
      pk0 = std::max(pk0, std::fabs(o.left * mg0));
      pk1 = std::max(pk1, std::fabs(o.right * mg1));
    }
  }
  // The hold counts in integer full scale for both formats, so a float peak of 0.5 is folded as
  // 1073741823.5.
  if (isFloat) {
    pk0 *= 2147483647.0;
    pk1 *= 2147483647.0;
  }
  foldPeak(pk0, pk1);

  // For a mono file the packed first word replaces the second, so both outputs carry lane 0 with
  // lane 0's volume.
  if (playedFile().channels == 1)
    for (int k = 0; k < count; ++k) {
      const size_t w = static_cast<size_t>(k) * stride;
      std::memcpy(out + 4 * (w + 1), out + 4 * w, 4);
    }
}

}  // namespace

// A DSD frame holds 16 samples per channel, in 4, 2 or 3 bytes; the float bit is tested before the
// native bit. Example: 4096 samples in 2 channels take 2048, 1024 or 1536 bytes, against 32768 as
// PCM. A remainder below 16 samples adds no bytes. The render moves its output pointer by this
// result, so it must agree with what the packers write.
long long renderPartBytes(int format, int count, int channels) {
  if (fmtIsPcm(format)) return 1LL * count * channels * 4;
  if (format & kFmtFloatBit) return 1LL * (count / 16) * channels * 4;
  if (format & kFmtNativeBit) return 1LL * (count / 16) * channels * 2;
  return 1LL * (count / 16) * channels * 3;
}

void sCopy0DataToAudioQueueBuffer(int format, int, int samples, unsigned char* out, int channels) {
  if (!out || samples <= 0 || channels <= 0) return;
  if (fmtIsPcm(format) || (format & kFmtLowMask) == 2) {
    // All-zero bytes are silence both as int32 and as float, so the two PCM layouts share one
    // fill.
    std::memset(out, 0, static_cast<size_t>(samples) * channels * 4);
    return;
  }
  // DSD: silence words per layout, DoP markers continuing across buffers.
  dsdRender_engineSilence(format, samples, out, channels);
}

void convertDataToAudioQueueBuffer(int format, int count, int offset, double2* block,
                                   unsigned char** src, unsigned char* out, int channels) {
  // On a null block nothing is written, yet the caller still advances by renderPartBytes, so that
  // stretch plays as the silence filled in beforehand.
  if (!block || !out || count <= 0) return;
  // The target is set before the part is rendered, so the fade starts with the part's own frames.
  // With both bits set, the fade-out target is stored last and wins.
  const int req =
      sFadeReq[0].load(std::memory_order_relaxed) | sFadeReq[1].load(std::memory_order_relaxed);
  if (req & 1) {
    CFadeVolLpf.checkConsistent();
    CFadeVolLpf.setTarget(1.0);
  }
  if (req & 2) {
    CFadeVolLpf.checkConsistent();
    CFadeVolLpf.setTarget(0.0);
  }
  double2* x = block + offset;
  if (fmtIsPcm(format))
    renderPcmPart(format, count, x, out, channels);
  else if (fmtIsDsd(format))
    dsdRender_part(format, count, offset, block, src, out, channels);
}

void sSineWaveToCoreAudioBuffer(int format, int samples, unsigned char* out, unsigned char*,
                                int channels) {
  const int low = format & kFmtLowMask;
  if (low == 40 || low == kFmtDsdCode) {
    dsdRender_oscillator(format, samples, out, channels);
    return;
  }
  // Any other format code leaves out as it is, which in the render is the silence already written.
  if (low != 2 && low != kFmtPcmCode) return;
  double2* scratch = gRenderBuf.oscScratch;
  if (!scratch || !out) return;
  const bool isFloat = (format & kFmtFloatBit) != 0;
  const bool pattern = COscClass.getWaveType() == 1;
  const uint32_t word = COscClass.getFixedPattern();
  const size_t stride = static_cast<size_t>(channels);
  // Works in pieces that fit the scratch buffer: 100000 samples run as 65536 and then 34464.
  for (int done = 0; done < samples;) {
    const int n = std::min(samples - done, kOscScratchFrames);
    COscClass.generateSineWave(scratch, n);
    for (int k = 0; k < n; ++k) {
      const size_t w = static_cast<size_t>(done + k) * stride;
      uint32_t v0, v1;
      if (pattern) {
        v0 = v1 = isFloat ? floatBits(static_cast<float>(word)) : word;
      } else if (isFloat) {
        v0 = floatBits(static_cast<float>(std::min(1.0, std::max(-1.0, scratch[k].left))));
        v1 = floatBits(static_cast<float>(std::min(1.0, std::max(-1.0, scratch[k].right))));
      } else {
        // Clipped before the conversion: levels above 0 dB would overflow it.
        const double a =
            std::min(2147483647.0, std::max(-2147483647.0, scratch[k].left * 2147483647.0));
        const double b =
            std::min(2147483647.0, std::max(-2147483647.0, scratch[k].right * 2147483647.0));
        // Truncates toward zero; the clip above keeps the value within int32. A sample of 0.5
        // gives 1073741823.
        v0 = static_cast<uint32_t>(static_cast<int32_t>(a));
        v1 = static_cast<uint32_t>(static_cast<int32_t>(b));
      }
      putWord(out, w, v0);
      putWord(out, w + 1, v1);
    }
    done += n;
  }
  // Stored straight into the hold instead of going through foldPeak, so it replaces the old peak
  // and follows a level that is turned down.
  const double peak = pattern ? static_cast<double>(word) : COscClass.getLevel() * 2147483647.0;
  peakHoldVal[0].store(peak, std::memory_order_relaxed);
  peakHoldVal[1].store(peak, std::memory_order_relaxed);
}

// Besides resetting the handshake it raises thread_reject, which ends the run at the next block
// callback. With sDspProcStatus at 0, the rest of the current buffer takes the silent path.
void renderStopStep() {
  playBufOk.store(false);
  threadStatus.store(0);
  sDspProcStatus.store(0);
  clearDoneWord(kPlayStatusBit);
  thread_stopReq.store(false);
  thread_reject.store(true);
  sPrevPlayDataVlid.store(false);
  resetRingTables();
}

void bufferSwitchCoreAudioQueue(unsigned, int format, int samples, unsigned char* out,
                                int channels) {
  // Re-armed before the arguments are checked, so even a call that has nothing to fill counts as a
  // sign of life.
  wdtRemain_ms.store(wdtInit_ms.load(std::memory_order_relaxed), std::memory_order_relaxed);
  sAudioCurrentBufferSize.store(samples, std::memory_order_relaxed);
  sOutSampleCount.fetch_add(samples, std::memory_order_relaxed);
  if (!out || samples <= 0 || channels <= 0) return;
  // Inside: a producer that frees the ring or its request waits for this.
  sRenderInRing.store(1);
  // Lowers the flag on every way out, including the early return for oversize buffers. If one path
  // left it at 1, a producer waiting to free its ring would wait on.
  struct tLeave {
    ~tLeave() { sRenderInRing.store(0); }
  } leave;
  dsdRender_engineBeginBuffer(format, samples);
  if (fmtIsDsd(format) && samples > kRenderMaxSamples) {
    // Larger than the buffers reserved at device start: silence only.
    sOversizeBuffers.fetch_add(1, std::memory_order_relaxed);
    sCopy0DataToAudioQueueBuffer(format, 0, samples, out, channels);
    return;
  }
  if (!sDsmInit_F) {
    CDsm5th.initDsm5thIntegrators(44100);
    CDsm5th.initDsm5thPeakLevel();
    sDsmInit_F = true;
  }

  // Stop request: fade out, then stop (at once with the input monitor on).
  if (thread_stopReq.load(std::memory_order_acquire)) {
    // Runs again on each buffer until the fade is over. Testing for exactly 0.0 works because
    // checkConsistent snaps a gain close to its target onto it; the acknowledgement must have
    // arrived as well.
    bool stopNow = true;
    if (!sInputMonitorEnable.load(std::memory_order_relaxed)) {
      sFadeReq[0].store(2, std::memory_order_relaxed);
      sFadeReq[1].store(2, std::memory_order_relaxed);
      CFadeVolLpf.setTarget(0.0);
      const double2 g = CFadeVolLpf.gainPair();
      stopNow = g.left == 0.0 && g.right == 0.0 &&
                (sFadeAck[0].load(std::memory_order_relaxed) & 2) &&
                (sFadeAck[1].load(std::memory_order_relaxed) & 2);
    }
    if (stopNow) renderStopStep();
  }

  // Ring position and data gate (stream 0).
  const int unit = sBufUnitSize[0].load(std::memory_order_acquire);
  // The acquire load must come before any block pointer is read: it makes the pointers stored
  // ahead of this count visible here.
  const unsigned long long produced = sConvertCount[0].load(std::memory_order_acquire);
  const unsigned long long consumed = sPlayBufOfs[0].load(std::memory_order_relaxed);
  const int blocks = std::max(1, sNumBufBlk.load(std::memory_order_relaxed));
  int block = 0, offset = 0;
  if (unit > 0) {
    // consumed is a running total, not a ring index. With 64 blocks of 1000 samples, 65500
    // consumed gives 65500 % 64000 = 1500, that is block 1 at offset 500.
    block = static_cast<int>((consumed % (static_cast<unsigned long long>(blocks) * unit)) / unit);
    offset = static_cast<int>(consumed % static_cast<unsigned long long>(unit));
  }
  // Signed, so a count behind the read offset comes out negative and fails the tests below instead
  // of looking like a huge supply.
  const int avail = static_cast<int>(static_cast<int32_t>(produced - consumed));
  const long long blockFs = BufBlkSizeFs.load(std::memory_order_relaxed);
  // Starting takes more than 62 blocks, but once data has flowed a single sample is enough;
  // otherwise a briefly low ring would interrupt playback. With blocks of 1000 samples, output
  // begins at 62001 and continues down to 1.
  bool valid = sPrevPlayDataVlid.load(std::memory_order_relaxed)
                   ? avail > 0
                   : avail > kStartGateBlocks * blockFs;
  // After the library's last block no more data will come, so a short file or a tail below the
  // start threshold must play with what there is.
  if (!valid && (comWord() & kDoneBit)) valid = produced != consumed;
  sPrevPlayDataVlid.store(valid, std::memory_order_relaxed);
  const int n = std::min(avail, samples);

  // Start gate.
  const tPlayedFile file = playedFile();
  const unsigned long long fileEnd = fileEndAtPlayRate(file);
  if (sDspProcStatus.load(std::memory_order_acquire) == 1 && !playBufOk.load() && file.fs != 0) {
    const unsigned long long pos = playingSample.load(std::memory_order_relaxed);
    const unsigned long long unplayed = produced - consumed;
    const unsigned long long rest = fileEnd > pos ? fileEnd - pos : 0;
    // Opens with more than one block waiting, or with all that is left of the file: with the end
    // at 3000 and the position at 2800, 200 samples are enough. Playing needs this gate and valid
    // together.
    if (static_cast<long long>(unplayed) > blockFs || unplayed >= rest) playBufOk.store(true);
  }

  // Filled first, so whatever the code below does not write, such as the tail of a short buffer,
  // is silence and not old memory.
  sCopy0DataToAudioQueueBuffer(format, 0, samples, out, channels);

  // While the oscillator runs the ring is not read, so neither the read offset nor the play
  // position moves.
  if (COscClass.getOscStatus()) {
    sSineWaveToCoreAudioBuffer(format, samples, out, nullptr, channels);
  } else {
    bool played = false;
    if (sDspProcStatus.load(std::memory_order_acquire) == 1 && valid && playBufOk.load() && n > 0 &&
        unit > 0) {
      double2** ring = sDownSampleBuf0[0].load(std::memory_order_acquire);
      unsigned char** pairs = sDsdOrgBuffer[0].load(std::memory_order_acquire);
      // Checked after sRenderInRing was raised: a producer closing the ring either finds the
      // render inside and waits, or has closed it early enough for this test to fail.
      if (sRingOpen.load() && ring) {
        // Envelope flat at unity over this buffer?
        tDspVolItem table[kDspVolItems];
        loadVolTable(table);
        const long long p0 = static_cast<long long>(playingSample.load(std::memory_order_relaxed));
        int seg0 = -1, seg1 = -1;
        envelopeAt(table, p0, &seg0);
        const double g1 = envelopeAt(table, p0 + samples, &seg1);
        // Both ends must lie in one segment; past the last point the segment is -1, which never
        // matches. The exact test against 1.0 is sound for a flat segment, since 1.0 plus a slope
        // term of 0 has no rounding.
        sDsdPureFade.store(seg0 >= 0 && seg0 == seg1 && g1 == 1.0, std::memory_order_relaxed);

        unsigned char* o = out;
        int remaining = n;
        while (remaining > 0) {
          // A part never crosses a block end. With 1000-sample blocks, offset 900 and 512 samples
          // to play, the parts are 100 and 412.
          const int part = std::min(remaining, unit - offset);
          unsigned char* src[2] = {nullptr, nullptr};
          if (pairs) {
            unsigned char* l = __atomic_load_n(&pairs[2 * block], __ATOMIC_RELAXED);
            unsigned char* r = __atomic_load_n(&pairs[2 * block + 1], __ATOMIC_RELAXED);
            // One byte holds 8 DSD samples, so sample offset 4096 is byte 512. A missing lane is
            // passed on as null.
            src[0] = l ? l + offset / 8 : nullptr;
            src[1] = r ? r + offset / 8 : nullptr;
          }
          double2* b = __atomic_load_n(&ring[block], __ATOMIC_RELAXED);
          convertDataToAudioQueueBuffer(format, part, offset, b, src, o, channels);
          o += renderPartBytes(format, part, channels);
          remaining -= part;
          offset += part;
          if (offset >= unit) {
            offset = 0;
            block = (block + 1) % blocks;
          }
        }
        // Stored only after the last part is converted: the release tells the producer that these
        // blocks are finished with and may be reused.
        sPlayBufOfs[0].store(consumed + static_cast<unsigned long long>(n),
                             std::memory_order_release);
        // The position moves by the whole device buffer, the read offset only by the n samples
        // taken. A last buffer with 300 of 512 samples thus still carries the position to the end
        // of the file.
        playingSample.fetch_add(static_cast<unsigned long long>(samples),
                                std::memory_order_relaxed);
        if (n < samples) sUnderruns.fetch_add(1, std::memory_order_relaxed);
        played = true;
      }
    }
    if (!played) {
      sCopy0DataToAudioQueueBuffer(format, 0, samples, out, channels);
      // Drops the old signal from the meter filter, so the next start does not show peaks left
      // over from before the silence.
      clearMeterHistory();
      dsdRender_engineClearMeter();
      peakHoldVal[0].store(0.0, std::memory_order_relaxed);
      peakHoldVal[1].store(0.0, std::memory_order_relaxed);
      // Nothing sounds: a pending fade-out is complete at once, so a
      // stop never waits for data that may not come.
      if (thread_stopReq.load(std::memory_order_relaxed)) {
        CFadeVolLpf.setTarget(0.0);
        // Puts the gain straight at 0 without stepping the smoother, so the check below finds the
        // fade settled and stops in this same buffer.
        CFadeVolLpf.setGainPair(double2{0.0, 0.0});
        sFadeAck[0].store(2, std::memory_order_relaxed);
        sFadeAck[1].store(2, std::memory_order_relaxed);
      }
    }
  }

  // A fade-out that settled in this buffer ends playback now rather than
  // one buffer later.
  if (thread_stopReq.load(std::memory_order_acquire) &&
      !sInputMonitorEnable.load(std::memory_order_relaxed) &&
      ((sFadeReq[0].load(std::memory_order_relaxed) | sFadeReq[1].load(std::memory_order_relaxed)) &
       2) &&
      CFadeVolLpf.targetPair().left == 0.0 && CFadeVolLpf.targetPair().right == 0.0 &&
      CFadeVolLpf.checkConsistent()) {
    sFadeAck[0].store(2, std::memory_order_relaxed);
    sFadeAck[1].store(2, std::memory_order_relaxed);
    const double2 g = CFadeVolLpf.gainPair();
    // renderStopStep also withdraws the stop request, so the next buffer does not start the stop
    // sequence again.
    if (g.left == 0.0 && g.right == 0.0) renderStopStep();
  }

  // End of file.
  if (file.fs != 0 && playingSample.load(std::memory_order_relaxed) >= fileEnd &&
      sDspProcStatus.load(std::memory_order_relaxed) == 1) {
    // Resets much the same state as renderStopStep but does not raise thread_reject here. It is
    // skipped when a stop has just run, because sDspProcStatus is then already 0.
    threadStatus.store(0);
    sDspProcStatus.store(0);
    clearDoneWord(kPlayStatusBit);
    thread_stopReq.store(false);
    sPrevPlayDataVlid.store(false);
    resetRingTables();
  }
}

}  // namespace eng

using namespace eng;

void initDsdParameters(int rate) {
  CFadeVolLpf.reset();
  // Nine tenths of a fade step are done in 10 ms. At 44100 Hz that is 441 frames, with a
  // coefficient of about 0.9948.
  CFadeVolLpf.set_coefA_byFs(0.01, rate);
  for (int i = 0; i < 2; ++i) {
    eng::sFadeReq[i].store(0);
    eng::sFadeAck[i].store(0);
    __atomic_store_n(&CDsm5th.pureWanted[i], 1, __ATOMIC_RELAXED);
    __atomic_store_n(&CDsm5th.pureActive[i], 1, __ATOMIC_RELAXED);
  }
  sDsdPure.store(false);
  sDsdPureFade.store(false);
  // Lower rates get 1 because the division would give 0; 2822400 gives 16.
  sMeterFirInterval.store(std::abs(rate) >= 176400 ? rate / 176400 : 1);

  // The render's buffers, once, for the largest buffer it serves.
  if (!gRenderBuf.ready) {
    // One bit per DSD sample: 1048576 / 8 + 8 = 131080 bytes per lane, which is above the 32768
    // minimum.
    const int laneBytes = std::max(32768, kRenderMaxSamples / 8 + 8);
    gRenderBuf.mutePatLaneBytes = laneBytes;
    gRenderBuf.mutePat =
        static_cast<unsigned char*>(std::malloc(2 * static_cast<size_t>(laneBytes)));
    gRenderBuf.laneOut[0] =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(laneBytes)));
    gRenderBuf.laneOut[1] =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(laneBytes)));
    gRenderBuf.meter = static_cast<double2*>(
        std::aligned_alloc(16, sizeof(double2) * static_cast<size_t>(kRenderMaxSamples)));
    gRenderBuf.oscScratch = static_cast<double2*>(
        std::aligned_alloc(16, sizeof(double2) * static_cast<size_t>(kOscScratchFrames)));
    gRenderBuf.meterHistory = static_cast<double2*>(std::aligned_alloc(16, sizeof(double2) * 2044));
    if (gRenderBuf.mutePat)
      std::memset(gRenderBuf.mutePat, kDsdSilenceByte, 2 * static_cast<size_t>(laneBytes));
    if (gRenderBuf.meterHistory)
      std::memset(static_cast<void*>(gRenderBuf.meterHistory), 0, sizeof(double2) * 2044);
    // Set only when every allocation succeeded; from then on later calls keep these buffers.
    gRenderBuf.ready = gRenderBuf.mutePat && gRenderBuf.laneOut[0] && gRenderBuf.laneOut[1] &&
                       gRenderBuf.meter && gRenderBuf.oscScratch && gRenderBuf.meterHistory;
  }

  if (tSetDecimationFirParam design = pSetDecimationFirParam.load()) {
    // Lowered before the coefficients are rewritten and raised with release afterwards, so the PCM
    // meter pass skips a half-written filter.
    sMeterFiltersReady.store(false);
    // The cutoff follows the rate up to a ceiling: 2822400 gives 22050 Hz, while 11289600 would
    // give 88200 and is held at 50000.
    design(kDsdMeterTaps, sMeterDecimBuf, rate, std::min(50000.0, rate / 128.0), 1.0);
    design(kPcmMeterTaps, sMeterDecimBufPCMPCM, rate, 40000.0, 1.0);
    sMeterFiltersReady.store(true, std::memory_order_release);
  }
  dsdRender_initParameters(rate);
}
