// DSD playback end to end: generated DSF / DSDIFF / WAV files played by the
// producer through the real library, rendered as DoP or native DSD on a
// paced virtual device, captured, decoded, and checked by an independent
// numpy reader of the source file.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/dsdRender.h"
#include "audio/dsdRenderEngine.h"
#include "audio/libLocator.h"
#include "audio/oscillator.h"
#include "audio/renderState.h"
#include "engine/dsm5th.h"
#include "engine/peakEq.h"
#include "platform/captureSink.h"
#include "platform/virtualBackend.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/dsdRenderAllocHook.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::atomic<long long> sWorstRenderNs{0};
std::atomic<int> sLastSamples{0};

void timedRender(unsigned rate, int format, int samples, unsigned char* out, int channels) {
  const auto t0 = std::chrono::steady_clock::now();
  tb::allocCounting(true);
  eng::bufferSwitchCoreAudioQueue(rate, format, samples, out, channels);
  tb::allocCounting(false);
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  long long w = sWorstRenderNs.load();
  while (ns > w && !sWorstRenderNs.compare_exchange_weak(w, ns)) {}
  sLastSamples.store(samples);
}

// A two-channel 1-bit tone of high quality: the library's fifth-order
// modulator on a sine of `amp` (1.0 = the 1-bit level).
struct Source {
  Bytes l, r;
};
Source modulatedTone(unsigned rate, size_t bytes, double f, double amp, double right = 0.9) {
  classDsm5th m;
  m.initDsm5thIntegrators(0);
  Source s{Bytes(bytes), Bytes(bytes)};
  const size_t chunk = 65536;
  std::vector<double2> x(chunk);
  const double u = 36028797018963968.0;
  const double2 mute{0, 0};
  for (size_t at = 0; at < bytes * 8; at += chunk) {
    const size_t n = std::min(chunk, bytes * 8 - at);
    for (size_t k = 0; k < n; ++k) {
      const double v = amp * u * std::sin(2 * M_PI * f * double(at + k) / rate);
      x[k] = {v, right * v};
    }
    unsigned char* o[2] = {s.l.data() + at / 8, s.r.data() + at / 8};
    m.dsm5th(o, x.data(), unsigned(n), 0, &mute);
  }
  return s;
}

bool saveFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

Bytes interleave(const Source& s) {
  Bytes d(2 * s.l.size());
  for (size_t i = 0; i < s.l.size(); ++i) {
    d[2 * i] = s.l[i];
    d[2 * i + 1] = s.r[i];
  }
  return d;
}

struct PlayOptions {
  int fsIndex = 16;
  bool native = false;
  bool pure = true;
  double volumeDb = 0.0;
  bool eq = false;
  double stopAfterSeconds =
      -1.0;  // stop (fade out) once this much has played, else play to the end
};

struct Played {
  Bytes lanes[2];
  int result = 0;
  bool finished = false;
  uint64_t splicedLaneParts = 0;
};

class DsdPlay : public tb::ScratchDir {
 protected:
  void SetUp() override {
    tb::ScratchDir::SetUp();
    tonmorphLib_setOverride(QString::fromUtf8(TONMORPH_LIB));
    ASSERT_TRUE(initAudioIO_parameters());
    CCoreAudioIOThread::setRenderHook(&timedRender);
    CCoreAudioIOThread::setNameLists(coreAudio_defaultNameLists());
    dev.reset(new CCoreAudioIOThread);
  }
  void TearDown() override {
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    CCoreAudioIOThread::setRenderHook(nullptr);
    CCoreAudioIOThread::mQuorQD_DsdNative = false;
    setPEQClassToDSP(nullptr);
    gAudioThread_setMixParam(nullptr);
    tb::ScratchDir::TearDown();
  }

  static audioThread& producer() {
    static audioThread t;  // one per process: the registry holds ten
    return t;
  }

  Played play(const std::string& file, const tAudioFileInfo& info, const PlayOptions& o) {
    Played p;
    const unsigned rate = eng::sFsTable[o.fsIndex];
    const double seconds = double(info.totalSamples) / info.fs;
    // Room for a slow run (sanitizers): the producer may take longer than
    // the file's length, and the device plays silence meanwhile.
    const uint64_t capture = uint64_t((3 * seconds + 8.0) * rate / 16 * 2 * 4) + (1 << 20);
    char spec[256];
    std::snprintf(spec, sizeof spec,
                  "%s,ch=2,rates=44100/88200/176400/352800/705600/1411200,bits=%s,%sclock=paced,"
                  "capture=%llu",
                  o.native ? "Native" : "DoP", o.native ? "16/32" : "24", o.native ? "dsd=1," : "",
                  (unsigned long long)capture);
    const std::string name = o.native ? "Native" : "DoP";
    virt_setConfig(spec);
    dev->getDevNames();
    unsigned id = 0;
    for (int i = 0; i < dev->mDevCount; ++i)
      if (dev->mDevNames[i] == QString::fromStdString(name)) id = dev->mDevIds[i];
    EXPECT_NE(id, 0u);
    dev->selectDevice(int(id));
    CCoreAudioIOThread::mQuorQD_DsdNative = o.native;
    dev->setSamplingFreq(int(id), rate);

    // Engine set-up with the device stopped.
    initDsdParameters(int(rate));
    setDsdPureOrNot(o.pure);
    setMasterVolDsp(o.volumeDb);
    eqSwitch = o.eq;
    peq.pEnable = &eqSwitch;
    eqTable[0] = &peq;
    mix = tMixParam();
    mix.trackCount = 1;
    setPEQClassToDSP(eqTable);
    gAudioThread_setMixParam(&mix);
    const uint64_t splicedBefore = dsdRender_engineState().splicedLaneParts.load();
    tb::allocReset();
    sWorstRenderNs = 0;

    CCoreAudioIOThread::setup(int(id));

    tTonmorphParam param;
    param.srcPath = QString::fromStdString(file);
    param.dstPath = QString::fromStdString(path("play.dsf"));
    param.fsIndex = unsigned(o.fsIndex);
    param.fileType = 2;
    param.bits = 1;
    param.srcChannels = info.channels;
    param.dstChannels = 2;
    param.com.command = kTmCommandPlayback;
    param.com.inSample = 0;
    param.com.outSample = (long long)info.totalSamples;
    // Flat unity envelope over the whole file.
    for (auto& it : vol) it = tDspVolItem{-1, 0.0, 0.0, 0};
    vol[0] = tDspVolItem{0, 1.0, 0.0, 0};
    vol[1] = tDspVolItem{kDspVolEnd, 1.0, 0.0, 0};
    tTimeInfo time;
    audioThread& t = producer();
    int result = 1;
    QObject::connect(&t, &audioThread::allTransactionsDone_, [&result](int r) { result = r; });
    t.setParam(kCmdPlay, &param, const_cast<tAudioFileInfo*>(&info), &time, vol, 0, nullptr);
    setAudioIoThreadId(t.registryIndex());
    t.addTransaction(new ClassTonmorph(2));
    if (o.stopAfterSeconds > 0) {
      const unsigned long long at = (unsigned long long)(o.stopAfterSeconds * rate);
      EXPECT_TRUE(tb::waitFor([&] { return getPlayingSample() >= at; }, 60000));
      t.stop();
    }
    p.finished = t.waitIdle(int((3 * seconds + 60.0) * 1000));
    QObject::disconnect(&t, &audioThread::allTransactionsDone_, nullptr, nullptr);
    p.result = result;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a tail of silence
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    p.splicedLaneParts = dsdRender_engineState().splicedLaneParts.load() - splicedBefore;
    // The render allocated nothing; its longest callback against the period.
    EXPECT_EQ(tb::allocCount(), 0);
    std::printf("worst callback %.3f ms of a %.3f ms period (%s, %u Hz)\n",
                sWorstRenderNs.load() / 1e6, 1e3 * sLastSamples.load() / rate,
                o.native ? "native" : "DoP", rate);

    captureSink* cap = virt_capture(id);
    EXPECT_TRUE(cap && !cap->overflowed());
    if (cap && !cap->segments().empty()) {
      const tHalStreamFormat fmt = cap->segments().at(0).format;
      // Once the stop has closed the render's access the device plays
      // zero words until it is stopped: not the render's output.
      Bytes bytes = cap->bytes();
      const size_t frameBytes = fmt.bytesPerFrame ? fmt.bytesPerFrame : 8;
      size_t end = bytes.size() / frameBytes * frameBytes;
      while (end >= frameBytes &&
             std::all_of(bytes.begin() + long(end - frameBytes), bytes.begin() + long(end),
                         [](uint8_t b) { return b == 0; }))
        end -= frameBytes;
      const size_t dropped = (bytes.size() - end) / frameBytes;
      bytes.resize(end);
      size_t bad = 0;
      if (o.native)
        EXPECT_EQ(capture_decodeNativeDsd(bytes, fmt, p.lanes), 0);
      else
        EXPECT_EQ(capture_decodeDoP(bytes, fmt, p.lanes, &bad), 0)
            << "DoP marker broken at frame " << bad << " of " << end / frameBytes << " (after them "
            << dropped << " zero frames)";
    }
    return p;
  }

  // Runs the exact check: per lane {delay, splice, end, length}.
  std::vector<double> exact(const std::string& source, const Played& p, long long anchor = -1) {
    const std::string l0 = path("lane0.bin"), l1 = path("lane1.bin");
    EXPECT_TRUE(saveFile(l0, p.lanes[0]) && saveFile(l1, p.lanes[1]));
    std::string out;
    EXPECT_EQ(dspt::runPy("dsd_render_check.py",
                          "exact " + tb::shellQuote(source) + " " + l0 + " " + l1 + " " +
                              std::to_string(anchor),
                          &out),
              0)
        << out;
    return dspt::parseNumbers(out);
  }

  void expectExact(const std::string& source, const Played& p, unsigned rate) {
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.result, 0);
    const std::vector<double> v = exact(source, p);
    ASSERT_EQ(v.size(), 8u);
    for (int lane = 0; lane < 2; ++lane) {
      const double delay = v[4 * lane], splice = v[4 * lane + 1], end = v[4 * lane + 2],
                   n = v[4 * lane + 3];
      ASSERT_GE(delay, 0) << "lane " << lane << ": the source's end is not in the capture";
      // From the splice to the end of the region the capture is the source
      // bit for bit (its last 17 bits stay in the splice's delay line).
      EXPECT_LT(splice, 0.5 * rate) << "lane " << lane;
      EXPECT_GE(end, n - 24) << "lane " << lane;
      EXPECT_GT(end - splice, 0.3 * rate) << "lane " << lane;
    }
    EXPECT_GT(p.splicedLaneParts, 0u);
  }

  // In-band SINAD of a stretch of the capture (20 Hz .. 20 kHz, FFT of
  // 2^k samples from `skip`).
  double sinad(const Played& p, int lane, unsigned rate, double f0, size_t skip, int log2n) {
    const size_t nBytes = (size_t(1) << log2n) / 8;
    EXPECT_GE(p.lanes[lane].size(), skip / 8 + nBytes);
    if (p.lanes[lane].size() < skip / 8 + nBytes) return 0;
    Bytes part(p.lanes[lane].begin() + long(skip / 8),
               p.lanes[lane].begin() + long(skip / 8 + nBytes));
    const std::string f = path("sinad.bin");
    EXPECT_TRUE(saveFile(f, part));
    std::string out;
    char args[128];
    std::snprintf(args, sizeof args, "%u %.9f 0 ", rate, f0);
    EXPECT_EQ(dspt::runPy("dsd_snr.py", args + f, &out), 0) << out;
    const std::vector<double> v = dspt::parseNumbers(out);
    return v.empty() ? 0.0 : v[0];
  }

  // Where the tone starts in the capture (first 1-bit level change away
  // from the silence pattern), in samples.
  static size_t firstSound(const Bytes& lane) {
    for (size_t i = 0; i < lane.size(); ++i)
      if (lane[i] != 0x96 && lane[i] != 0x00 && lane[i] != 0x69 && lane[i] != 0x2D &&
          lane[i] != 0x4B && lane[i] != 0xA5 && lane[i] != 0x5A && lane[i] != 0xB4 &&
          lane[i] != 0xD2)
        return i * 8;
    return lane.size() * 8;
  }

  // One past the last sample of sound (the silence pattern follows), and
  // the start of the analysed stretch of 2^log2n samples ending 20 ms
  // before it.
  static size_t lastSound(const Bytes& lane) {
    size_t i = lane.size();
    while (i > 0 && firstSound(Bytes(lane.begin() + long(i - 1), lane.begin() + long(i))) == 8) --i;
    return i * 8;
  }
  static size_t analysisStart(const Bytes& lane, unsigned rate, int log2n) {
    const size_t end = lastSound(lane), back = size_t(0.02 * rate) + (size_t(1) << log2n);
    return end > back ? (end - back) / 8 * 8 : 0;
  }

  std::unique_ptr<CCoreAudioIOThread> dev;
  bool eqSwitch = false;
  tPEQ peq;
  tPEQ* eqTable[8] = {};
  tMixParam mix;
  tDspVolItem vol[kDspVolItems];
};

tAudioFileInfo dsdInfo(unsigned rate, size_t bytesPerChannel, int type) {
  tAudioFileInfo i;
  i.fs = rate;
  i.bits = 1;
  i.channels = 2;
  i.totalSamples = bytesPerChannel * 8;
  i.dataBytes = (long long)bytesPerChannel * 2;
  i.seconds = i.totalSamples / rate;
  i.fileType = type;
  return i;
}

std::string writeDsf(const std::string& path, unsigned rate, const Source& s) {
  tb::dsd::DsfSpec spec;
  spec.rate = rate;
  spec.channels = {tb::dsd::lsbFirst(s.l), tb::dsd::lsbFirst(s.r)};
  EXPECT_TRUE(saveFile(path, tb::dsd::dsfImage(spec)));
  return path;
}

std::string writeDff(const std::string& path, unsigned rate, const Source& s) {
  tb::dsd::DffSpec spec;
  spec.rate = rate;
  spec.channels = 2;
  spec.data = interleave(s);
  EXPECT_TRUE(saveFile(path, tb::dsd::dffImage(spec)));
  return path;
}

// ---- the engine binding without a device --------------------------------------------------------

TEST(DsdEngineBinding, MissingEqRecordsAndSwitchesAreSkipped) {
  initDsdParameters(2822400);
  tPEQ withoutSwitch;  // pEnable null
  tPEQ* table[8] = {nullptr, &withoutSwitch};
  tMixParam mix;
  mix.trackCount = 3;
  setPEQClassToDSP(table);
  gAudioThread_setMixParam(&mix);
  const int count = 4096;
  std::vector<double2> x(count, double2{0.25 * 36028797018963968.0, 0.0});
  std::vector<unsigned char> out(count / 16 * 2 * 4);
  unsigned char* src[2] = {nullptr, nullptr};
  dsdRender_engineBeginBuffer(0x8021, count);
  dsdRender_engineSilence(0x8021, count, out.data(), 2);
  dsdRender_part(0x8021, count, 0, x.data(), src, out.data(), 2);
  setPEQClassToDSP(nullptr);
  gAudioThread_setMixParam(nullptr);
  // Valid DoP words throughout.
  for (int f = 0; f < count / 16; ++f) {
    float v;
    std::memcpy(&v, &out[f * 8], 4);
    const uint32_t w = uint32_t(int32_t(std::lround(double(v) * 2147483648.0)));
    EXPECT_EQ(w >> 24, (f & 1) ? 0xFAu : 0x05u) << f;
  }
}

TEST(DsdEngineBinding, OscillatorAsDopAtPlus18dB) {
  initDsdParameters(2822400);
  COscClass.setOscFS(2822400);
  COscClass.setOscFreq(1000.0);
  COscClass.setOscLevel(18.0);
  COscClass.setWaveType(0);
  COscClass.setOscPrams();
  COscClass.sOscOn();
  const int samples = 65536;
  std::vector<unsigned char> out(samples / 16 * 2 * 4);
  dsdRender_engineBeginBuffer(0x8021, samples);
  dsdRender_oscillator(0x8021, samples, out.data(), 2);
  COscClass.sOscOff();
  const double2 hold = getPeakHoldAudio();
  EXPECT_NEAR(hold.left, COscClass.getLevel() * 0.5, 1e-9);
  int ones = 0;
  for (int f = 0; f < samples / 16; ++f) {
    float v;
    std::memcpy(&v, &out[f * 8], 4);
    const uint32_t w = uint32_t(int32_t(std::lround(double(v) * 2147483648.0)));
    ASSERT_EQ(w >> 24, (f & 1) ? 0xFAu : 0x05u) << f;
    ones += __builtin_popcount((w >> 8) & 0xFFFF);
  }
  // Limited to full scale, the modulator still alternates (no stuck bits).
  EXPECT_GT(ones, samples / 8);
  EXPECT_LT(ones, samples * 7 / 8);
}

// ---- bit-exact DSD-pure playback --------------------------------------------------------------

// Both containers at every DSD rate the device plays, as DoP and (from
// DSD256 on, where the device layer offers it) as native DSD: the decoded
// capture is the file's own bits from the splice to the end of the region.
struct ExactCase {
  const char* name;
  bool dff;
  int fsIndex;  // 16 DSD64, 17 DSD128, 18 DSD256
  bool native;
  double seconds;
  double f, amp;
};
const ExactCase kExactCases[] = {
    {"Dsf64Dop", false, 16, false, 1.0, 1000.0, 0.5},
    {"Dsdiff64Dop", true, 16, false, 1.0, 1500.0, 0.4},
    {"Dsf128Dop", false, 17, false, 0.8, 1000.0, 0.5},
    {"Dsdiff128Dop", true, 17, false, 0.8, 1500.0, 0.4},
    {"Dsf256Dop", false, 18, false, 0.6, 1000.0, 0.5},
    {"Dsf256Native", false, 18, true, 0.6, 1000.0, 0.5},
    {"Dsdiff256Native", true, 18, true, 0.6, 1500.0, 0.4},
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class DsdPlayExact : public DsdPlay, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(DsdPlayExact, PlaysTheSourceBitsFromTheSplice) {
  const ExactCase& c = GetParam();
  const unsigned rate = eng::sFsTable[c.fsIndex];
  const size_t bytes = size_t(double(rate / 8) * c.seconds) / 8 * 8;
  const Source s = modulatedTone(rate, bytes, c.f, c.amp);
  const std::string f =
      c.dff ? writeDff(path("tone.dff"), rate, s) : writeDsf(path("tone.dsf"), rate, s);
  PlayOptions o;
  o.fsIndex = c.fsIndex;
  o.native = c.native;
  Played p = play(f, dsdInfo(rate, bytes, c.dff ? 3 : 2), o);
  expectExact(f, p, rate);
}

INSTANTIATE_TEST_SUITE_P(Containers, DsdPlayExact, ::testing::ValuesIn(kExactCases),
                         [](const ::testing::TestParamInfo<ExactCase>& i) {
                           return std::string(i.param.name);
                         });

// ---- re-modulation ------------------------------------------------------------------------------

TEST_F(DsdPlay, EqOnOrVolumeBelowUnityReModulatesWithFullInBandQuality) {
  const unsigned rate = 2822400;
  const int log2n = 20;  // 0.37 s analysed
  const double f0 = std::round(1000.0 * (1 << log2n) / rate) * rate / (1 << log2n);
  const size_t bytes = rate / 8;  // 1 s
  // 0 dBFS is half the 1-bit level (the library maps the PCM full scale
  // there): -6 dBFS is a quarter of it.
  struct Variant {
    bool eq;
    double volumeDb, fileDb, minSinad;
  } variants[] = {
      // The tone reaches the modulator at -6 dBFS in the first three (the
      // test's own source modulator is clean to -3 dBFS: 101 dB there, but
      // 72 dB at 0 dBFS).
      {true, 0.0, -6.0, 95.0},    // EQ master switch on, bands flat: 95.7 dB
      {false, -1.0, -5.0, 95.0},  // 96.3 dB
      {false, -3.0, -3.0, 95.0},  // 96.6 dB
      // The file at -6 dBFS turned down by 6 dB: the modulator's floor stays
      // where it is while the tone falls 6 dB (92 dB).
      {false, -6.0, -6.0, 89.0},
  };
  for (const Variant& var : variants) {
    const Source s = modulatedTone(rate, bytes, f0, 0.5 * std::pow(10.0, var.fileDb / 20.0), 1.0);
    const std::string f = writeDsf(path("tone.dsf"), rate, s);
    PlayOptions o;
    o.fsIndex = 16;
    o.eq = var.eq;
    o.volumeDb = var.volumeDb;
    // The main window allows DSD-pure only without processing; the render
    // refuses the source stream under EQ or volume even when it is allowed.
    o.pure = true;
    Played p = play(f, dsdInfo(rate, bytes, 2), o);
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.splicedLaneParts, 0u) << var.volumeDb << ": the source was spliced in";
    const std::vector<double> v = exact(f, p);
    ASSERT_EQ(v.size(), 8u);
    for (int lane = 0; lane < 2; ++lane) {
      if (v[4 * lane] >= 0) {
        EXPECT_LT(v[4 * lane + 2] - v[4 * lane + 1], 0.01 * rate) << "long exact stretch";
      }
      const size_t start = analysisStart(p.lanes[lane], rate, log2n);
      const double db = sinad(p, lane, rate, f0, start, log2n);
      EXPECT_GE(db, var.minSinad) << "eq " << var.eq << " volume " << var.volumeDb << " file "
                                  << var.fileDb << " lane " << lane;
      std::printf("SINAD eq %d volume %.1f dB file %.1f dBFS lane %d: %.2f dB\n", int(var.eq),
                  var.volumeDb, var.fileDb, lane, db);
    }
  }
}

TEST_F(DsdPlay, PcmFileOnADsdDeviceIsModulatedWithFullInBandQuality) {
  const unsigned rate = 2822400, pcmRate = 44100;
  const int log2n = 20;
  const double f0 = std::round(1000.0 * (1 << log2n) / rate) * rate / (1 << log2n);
  const uint32_t frames = pcmRate;  // 1 s
  tb::ByteImage data;
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * M_PI * f0 * i / pcmRate);
    const int32_t w = int32_t(std::lround(v * 8388607.0));
    data.u24le(uint32_t(w) & 0xFFFFFF).u24le(uint32_t(w) & 0xFFFFFF);
  }
  const std::string f = path("tone.wav");
  tb::ByteImage wav = tb::riffFile({{"fmt ", tb::fmtPayload(2, 24, pcmRate)}, {"data", data.b}});
  ASSERT_TRUE(saveFile(f, wav.b));
  tAudioFileInfo info;
  info.fs = pcmRate;
  info.bits = 24;
  info.channels = 2;
  info.totalSamples = frames;
  info.dataBytes = frames * 6LL;
  info.fileType = 0;
  info.formatTag = 1;
  PlayOptions o;
  o.fsIndex = 16;
  o.pure = false;
  Played p = play(f, info, o);
  ASSERT_TRUE(p.finished);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.splicedLaneParts, 0u);
  for (int lane = 0; lane < 2; ++lane) {
    const double db = sinad(p, lane, rate, f0, analysisStart(p.lanes[lane], rate, log2n), log2n);
    EXPECT_GE(db, 95.0) << "lane " << lane;
    std::printf("SINAD PCM on DSD lane %d: %.2f dB\n", lane, db);
  }
}

// ---- fades ------------------------------------------------------------------------------------

TEST_F(DsdPlay, FadeInAtPlayAndFadeOutAtStopAreSmoothAndReturnToTheSourceBits) {
  const unsigned rate = 2822400;
  const size_t bytes = rate / 8 * 2;  // 2 s, stopped after about 1.2 s
  const Source s = modulatedTone(rate, bytes, 1000.0, 0.5);
  const std::string f = writeDsf(path("fade.dsf"), rate, s);
  PlayOptions o;
  o.fsIndex = 16;
  o.stopAfterSeconds = 1.2;
  Played p = play(f, dsdInfo(rate, bytes, 2), o);
  ASSERT_TRUE(p.finished);
  // Envelope of the tone per millisecond.
  const std::string l0 = path("lane0.bin");
  ASSERT_TRUE(saveFile(l0, p.lanes[0]));
  std::string out;
  ASSERT_EQ(dspt::runPy("dsd_render_check.py", "envelope 2822400 1000 " + l0, &out), 0);
  const std::vector<double> env = dspt::parseNumbers(out);
  ASSERT_GT(env.size(), 500u);
  double steady = 0;
  for (double e : env) steady = std::max(steady, e);
  // The level never exceeds the steady level.
  size_t on = 0;
  while (on < env.size() && env[on] < 0.05 * steady) ++on;
  ASSERT_LT(on, env.size());
  for (size_t i = on; i < env.size(); ++i) EXPECT_LE(env[i], steady * 1.0 + 1e-3);
  // The fades follow the smoother's exponential (its steepest millisecond,
  // at the start, moves 7% of the level): no millisecond moves more than
  // 10%, the fade-in only rises and the fade-out only falls.
  size_t full = on;
  while (full < env.size() && env[full] < 0.99 * steady) ++full;
  size_t fadeOut = env.size();
  while (fadeOut > 0 && env[fadeOut - 1] < 0.99 * steady) --fadeOut;
  ASSERT_LT(full, fadeOut);
  double maxStep = 0;
  for (size_t i = on; i + 1 < env.size(); ++i) {
    maxStep = std::max(maxStep, std::fabs(env[i + 1] - env[i]));
    if (i < full) {
      EXPECT_GE(env[i + 1], env[i] - 2e-3 * steady) << "fade-in falls at " << i << " ms";
    }
    if (i >= fadeOut) {
      EXPECT_LE(env[i + 1], env[i] + 2e-3 * steady) << "fade-out rises at " << i << " ms";
    }
  }
  EXPECT_LT(maxStep, 0.1 * steady) << "a step in the level";
  // Fade-in reaches the steady level within 0.1 s, the fade-out leaves silence.
  EXPECT_GT(env[on + 100], 0.98 * steady);
  EXPECT_LT(env.back(), 1e-3 * steady);
  // After the fade-in, the exact source bits until the fade-out starts.
  const std::vector<double> v = exact(f, p, (long long)(0.7 * rate));  // anchored at 0.7 s
  ASSERT_EQ(v.size(), 8u);
  for (int lane = 0; lane < 2; ++lane) {
    ASSERT_GE(v[4 * lane], 0) << "lane " << lane << ": the source at 1 s is not in the capture";
    EXPECT_LT(v[4 * lane + 1], 0.5 * rate) << "lane " << lane;
    EXPECT_GT(v[4 * lane + 2], 0.8 * rate) << "lane " << lane;
    EXPECT_LT(v[4 * lane + 2], 1.9 * rate) << "lane " << lane << ": no fade-out";
  }
}

}  // namespace
