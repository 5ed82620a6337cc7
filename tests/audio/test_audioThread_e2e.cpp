// Playback end to end: the real library on a producer thread, the device
// layer on a paced virtual device (I/O procedure path), the render as its
// render hook. What the device received is written by the device's
// capturefile setting and compared with the source file by an independent
// numpy reader.
#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/coreAudioWrap.h"
#include "audio/libLocator.h"
#include "audio/renderState.h"
#include "engine/gainEnvelope.h"
#include "platform/virtualBackend.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/producerPlayback.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

// Independent reader and checks (numpy only; no code of ours).
const char* const kCheckPy = R"PY(
import sys, json
import numpy as np
SOURCE_DIR = "@SOURCE_DIR@"

sys.path.insert(0, SOURCE_DIR + '/tests/py')
from capture_readers import read_wav, read_dsf as read_dsf_bits
from capture_compare import compare_pcm

def read_dsf(path):
    rate, lanes = read_dsf_bits(path)
    return rate, [l.astype(np.float64) * 2 - 1 for l in lanes]

def tone_level(x, rate, f):
    t = np.arange(len(x)) / rate
    return 2 * abs(np.mean(x * np.exp(-2j * np.pi * f * t)))

def peak_freq(x, rate):
    w = np.hanning(len(x))
    s = np.abs(np.fft.rfft(x * w))
    k = int(np.argmax(s[1:])) + 1
    a, b, c = np.log(s[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(x)

def active(c, thr):
    nz = np.nonzero(np.abs(c[:, 0]) > thr)[0]
    return (int(nz[0]), int(nz[-1]) + 1) if len(nz) else (0, 0)

mode = sys.argv[1]
out = {}
if mode == 'exact':
    out.update(compare_pcm(sys.argv[2], sys.argv[3], float(sys.argv[4])))
elif mode == 'level':
    rate, bits, s = read_wav(sys.argv[2])
    crate, cbits, c = read_wav(sys.argv[3])
    f = float(sys.argv[4])
    fs_ = s[:, 0] / float(1 << (bits - 1))
    fc = c[:, 0] / float(1 << (cbits - 1))
    a, e = active(c, 1 << (cbits - 12))
    out['active'] = e - a
    out['expected'] = len(s) * crate / rate
    mid = fc[a + (e - a) // 4:a + 3 * (e - a) // 4]
    out['level_src'] = tone_level(fs_[len(fs_) // 4:3 * len(fs_) // 4], rate, f)
    out['level_cap'] = tone_level(mid, crate, f)
    out['freq_cap'] = peak_freq(mid, crate)
elif mode == 'dsd':
    rate, lanes = read_dsf(sys.argv[2])
    crate, cbits, c = read_wav(sys.argv[3])
    f = float(sys.argv[4])
    out['level_src'] = tone_level(lanes[0], rate, f)
    fc = c[:, 0] / float(1 << (cbits - 1))
    a, e = active(c, 1 << (cbits - 12))
    mid = fc[a + (e - a) // 4:a + 3 * (e - a) // 4]
    out['active'] = e - a
    out['expected'] = len(lanes[0]) * crate / rate
    out['level_cap'] = tone_level(mid, crate, f)
    out['freq_cap'] = peak_freq(mid, crate)
print(json.dumps(out))
)PY";

// A field of the checker's one-line JSON answer.
double field(const std::string& json, const std::string& key) {
  // The search includes the quotes and the colon, so one key cannot match the end of another. The
  // value begins key.size() + 3 characters after the match, and atof skips the blank that
  // json.dumps puts there. A missing key gives NaN, which fails equality and near checks alike.
  const size_t p = json.find("\"" + key + "\":");
  if (p == std::string::npos) return NAN;
  return std::atof(json.c_str() + p + key.size() + 3);
}

// Deterministic full-range noise with a tone, so that every bit matters.
std::vector<int32_t> signal(size_t frames, int bits, uint32_t seed) {
  // The samples are interleaved left and right, two per frame.
  std::vector<int32_t> v(frames * 2);
  const int32_t max = (1 << (bits - 1)) - 1;
  uint32_t x = seed;
  for (size_t i = 0; i < v.size(); ++i) {
    // The unsigned product wraps by definition, so a given seed yields the same signal on every
    // machine.
    x = x * 1664525u + 1013904223u;
    // i / 2 is the frame number, and i & 1 shifts the right channel by one radian. The two
    // channels therefore differ, and a swap would show up as mismatches.
    const double tone = 0.6 * std::sin(double(i / 2) * 0.0123 + (i & 1));
    // The top 24 bits of x map to -0.5..0.5, which gives noise of up to 0.39. Together with the
    // 0.6 tone it stays within 0.99, just below the clamp in the next line.
    const double noise = (double(x >> 8) / double(1 << 24) - 0.5) * 0.78;
    v[i] = int32_t(std::lrint(std::max(-1.0, std::min(1.0, tone + noise)) * max));
  }
  v[0] = max;  // both extremes occur
  v[3] = -max - 1;
  return v;
}

std::vector<int32_t> sine(size_t frames, int bits, double rate, double f, double amp) {
  std::vector<int32_t> v(frames * 2);
  const double max = double((1 << (bits - 1)) - 1);
  for (size_t i = 0; i < frames; ++i)
    v[2 * i] = v[2 * i + 1] =
        int32_t(std::lrint(amp * max * std::sin(2 * M_PI * f * double(i) / rate)));
  return v;
}

bool writeWav(const std::string& path, uint32_t rate, int bits, const std::vector<int32_t>& s) {
  std::vector<uint8_t> data;
  const int sb = bits / 8;
  data.reserve(s.size() * size_t(sb));
  // Stores the low bits / 8 bytes of each sample, lowest byte first. At 24 bits, -2 becomes FE FF
  // FF: the cast to unsigned gives the two's complement pattern, and the sign-extended top byte is
  // left out.
  for (int32_t v : s)
    for (int i = 0; i < sb; ++i) data.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  return tb::riffFile({{"fmt ", tb::fmtPayload(2, uint16_t(bits), rate)}, {"data", data}})
      .writeFile(path);
}

// The defaults describe a float device that plays the file to its end. A negative stopAfterMs
// means that no stop is requested, and deviceExtra is pasted into the device's configuration
// string as it stands.
struct PlayOptions {
  std::string deviceExtra = "io=float";
  int stopAfterMs = -1;        // ask for a stop this long after the start gate opened
  bool integerDevice = false;  // the I/O procedure takes integer PCM
};

// The defaults describe a play that never reported. When play() returns early, finished is still
// false and result is still 1, so the caller's checks fail. stopLatencyMs stays at -1 unless a
// stop was requested.
struct PlayResult {
  int result = 1;
  bool finished = false;
  double stopLatencyMs = -1;
};

// One producer thread serves all tests of a suite, while play() builds a new device object for
// each playback. The members are static because SetUpTestSuite runs before any test object exists.
// PlaybackExact is a suite of its own, so the producer is started and stopped again for it. The
// tests therefore also check that a play, a stop or an export leaves the producer fit for the next
// request.
class PlaybackE2E : public tb::ScratchDir {
 protected:
  static audioThread* producer;
  static std::atomic<int> sResult;
  static std::atomic<bool> sDone;

  static void SetUpTestSuite() { ASSERT_TRUE(pbt::startProducer(producer, &sResult, &sDone)); }
  static void TearDownTestSuite() { pbt::stopProducer(producer); }

  PlayResult play(const std::string& file, unsigned rate, const std::string& capture,
                  const PlayOptions& o = PlayOptions()) {
    PlayResult r;
    tCoreAudioNameLists lists = coreAudio_defaultNameLists();
    // The integer path needs the device's name in both the hog and the integer list. The lists are
    // static settings, so they are written afresh for every play and a float run does not inherit
    // them from an integer run.
    if (o.integerDevice) lists.hog << "E2E", lists.integer << "E2E";
    CCoreAudioIOThread::setNameLists(lists);
    // Name lists and configuration are set before the device object is created and asked for its
    // devices.
    virt_setConfig("E2E,ch=2,rates=44100/48000/96000/176400/384000,frames=512,clock=paced," +
                   o.deviceExtra + ",capturefile=" + capture + ",capture=200000000");
    std::unique_ptr<CCoreAudioIOThread> dev(new CCoreAudioIOThread);
    dev->getDevNames();
    const int id = pbt::deviceId(*dev, QStringLiteral("E2E"));
    EXPECT_GE(id, 0);
    if (id < 0) return r;
    dev->selectDevice(id);
    dev->setSamplingFreq(id, rate);
    initDsdParameters(int(rate));
    // 0 dB is a factor of exactly 1.0, which the sample-exact comparison depends on.
    setMasterVolDsp(0.0);
    setWDT(20000);

    // The file as the main window opens it.
    tAudioFileInfo fi;
    tTonmorphParam p;
    // p and fi are filled here from the file and the requested device rate.
    if (!pbt::wholeFileRequest(file, path("play.wav"), rate, &p, &fi, mVol)) return r;
    tTimeInfo ti;

    // Both flags are shared by all plays. A true left over from the previous one would end the
    // wait loop at once with an old result, so they are reset before the transaction is queued.
    sDone.store(false);
    sResult.store(1);
    // The request is set before the transaction that uses it is added. p, fi and ti are locals of
    // this call, which is one reason it waits for the producer before it returns.
    producer->setParam(kCmdPlay, &p, &fi, &ti, mVol, 0, nullptr);
    CCoreAudioIOThread::setup(id);
    producer->addTransaction(new ClassTonmorph(2));

    using clock = std::chrono::steady_clock;
    // The limit keeps a playback that never finishes from blocking the test run; finished then
    // stays false.
    const auto until = clock::now() + std::chrono::seconds(60);
    clock::time_point gateAt{}, stopAt{};
    bool stopAsked = false;
    while (!sDone.load() && clock::now() < until) {
      // A default time_point means the gate has not been seen open yet. The stop delay is counted
      // from this moment, so the time needed to load and fill the buffers does not shorten the
      // stretch that is played.
      if (eng::playBufOk.load() && gateAt == clock::time_point{}) gateAt = clock::now();
      if (o.stopAfterMs >= 0 && !stopAsked && gateAt != clock::time_point{} &&
          clock::now() - gateAt > std::chrono::milliseconds(o.stopAfterMs)) {
        // The clock is read before stop() is called, so the latency includes the call itself.
        // stopAsked keeps the request from being repeated on later rounds.
        stopAt = clock::now();
        producer->stop();
        stopAsked = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.finished = sDone.load();
    // The end is noticed by polling, so the figure can be about one 2 ms sleep too long, or more
    // on a busy machine.
    if (stopAsked)
      r.stopLatencyMs = std::chrono::duration<double, std::milli>(clock::now() - stopAt).count();
    r.result = sResult.load();
    // The producer is given time to go idle before the device is stopped. The device writes its
    // capture file when it stops, so the callers can read it once play() has returned.
    producer->waitIdle(5000);
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    return r;
  }

  std::string check(const std::string& mode, const std::string& a, const std::string& b,
                    const std::string& arg) {
    const std::string py = path("check.py");
    // The stream is a temporary that closes at the end of the statement, so the script is
    // completely on disk before Python starts. The placeholder is replaced here because the source
    // folder is known only to the build.
    std::ofstream(py)
        << QString::fromUtf8(kCheckPy).replace("@SOURCE_DIR@", SOURCE_DIR).toStdString();
    std::string out;
    // The two paths are quoted for the shell. mode and arg go in unquoted, so they must stay plain
    // words or numbers.
    const int st = tb::run(std::string(tb::python()) + " " + py + " " + mode + " " +
                               tb::shellQuote(a) + " " + tb::shellQuote(b) + " " + arg,
                           &out);
    // A failed script is reported here, and its output is still returned. Fields missing from it
    // then read as NaN and fail the caller's checks as well.
    EXPECT_EQ(st, 0) << out;
    std::cout << "  " << mode << ": " << out;
    return out;
  }

  tDspVolItem mVol[kDspVolItems];
};
audioThread* PlaybackE2E::producer = nullptr;
std::atomic<int> PlaybackE2E::sResult{1};
std::atomic<bool> PlaybackE2E::sDone{false};

struct ExactCase {
  unsigned rate;
  int bits;
  bool integerDevice;
};

class PlaybackExact : public PlaybackE2E, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(PlaybackExact, CapturedSamplesAfterTheFadeInEqualTheFile) {
  const ExactCase c = GetParam();
  const std::string src = path("src.wav"), cap = path("capture.wav");
  // Two seconds of signal. The rate is part of the seed, so the 44.1 kHz and 96 kHz files carry
  // different noise.
  ASSERT_TRUE(writeWav(src, c.rate, c.bits, signal(size_t(c.rate) * 2, c.bits, 1234u + c.rate)));
  PlayOptions o;
  o.deviceExtra = c.integerDevice ? "io=int" : "io=float";
  o.integerDevice = c.integerDevice;
  const PlayResult r = play(src, c.rate, cap, o);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.result, 0);
  // The last argument is the head of the file, in seconds, that is left out of the comparison
  // because the fade-in changes it.
  const std::string j = check("exact", src, cap, "0.1");
  EXPECT_EQ(field(j, "rate"), double(c.rate));
  // The counts below mean something only if the file was located at exactly one place in the
  // capture, so the test stops here otherwise.
  ASSERT_EQ(field(j, "hits"), 1.0) << "the file's samples appear once in the capture";
  // At 96 kHz this is 192000 - 9600 = 182400 frames, and at 44.1 kHz 88200 - 4410 = 83790. A
  // capture that is cut short would compare fewer.
  EXPECT_EQ(field(j, "compared"), double(2 * c.rate - unsigned(c.rate * 0.1)))
      << "to the last sample";
  EXPECT_EQ(field(j, "head_nonzero_before"), 0.0) << "silence before the file starts";
  EXPECT_EQ(field(j, "mismatches"), 0.0) << "first at file sample " << field(j, "first_mismatch");
  EXPECT_EQ(field(j, "tail_nonzero"), 0.0) << "silence after the end of the file";
  EXPECT_EQ(eng::threadStatus.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlaybackExact,
                         ::testing::Values(ExactCase{96000, 24, false}, ExactCase{44100, 16, false},
                                           ExactCase{96000, 24, true}, ExactCase{44100, 16, true}),
                         [](const ::testing::TestParamInfo<ExactCase>& i) {
                           // Gives names such as 24bit96000Int. GoogleTest accepts only letters,
                           // digits and underscores here, and each name must be unique.
                           return std::to_string(i.param.bits) + "bit" +
                                  std::to_string(i.param.rate) +
                                  (i.param.integerDevice ? "Int" : "Float");
                         });

TEST_F(PlaybackE2E, A441FilePlayedAt48kHasTheRightLengthAndLevel) {
  const std::string src = path("src.wav"), cap = path("capture.wav");
  ASSERT_TRUE(writeWav(src, 44100, 24, sine(44100 * 2, 24, 44100, 1000, 0.5)));
  const PlayResult r = play(src, 48000, cap);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.result, 0);
  const std::string j = check("level", src, cap, "1000");
  // Two seconds should arrive as 96000 frames, give or take 960. The margin is needed because the
  // script finds the start and end by a level threshold, which the fades and the sine's zero
  // crossings shift a little.
  EXPECT_NEAR(field(j, "active"), field(j, "expected"), 48000 * 0.02) << "length at 48 kHz";
  // Both levels are taken from the middle half of the signal, so the fades at the ends do not
  // lower them. 0.1 dB is a difference of about 1.2 percent.
  EXPECT_NEAR(20 * std::log10(field(j, "level_cap") / field(j, "level_src")), 0.0, 0.1);
  EXPECT_NEAR(field(j, "freq_cap"), 1000.0, 0.5);
}

TEST_F(PlaybackE2E, Dsd64PlayedAsPcmAt1764kHasTheTonesLevelAndFrequency) {
  const std::string src = path("src.dsf"), cap = path("capture.wav");
  tb::dsd::DsfSpec spec;
  spec.rate = 2822400;
  // A DSD byte holds 8 one-bit samples, so 2822400 / 8 * 2 = 705600 bytes are two seconds per
  // channel. The tone is then turned into the LSB-first order the file is written in.
  const tb::dsd::Bytes tone = tb::dsd::tone(1000.0, 2822400, 2822400 / 8 * 2, 0.5);
  spec.channels = {tb::dsd::lsbFirst(tone), tb::dsd::lsbFirst(tone)};
  ASSERT_TRUE(tb::writeFile(src, tb::dsd::dsfImage(spec)));
  const PlayResult r = play(src, 176400, cap);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.result, 0);
  const std::string j = check("dsd", src, cap, "1000");
  // Two seconds at 176.4 kHz are 352800 frames, with 3528 allowed either way.
  EXPECT_NEAR(field(j, "active"), field(j, "expected"), 176400 * 0.02);
  // The library decodes DSD with 50 % modulation as PCM full scale: the
  // tone's modulation level of 0.5 arrives at 1.0 (+6.02 dB).
  EXPECT_NEAR(20 * std::log10(field(j, "level_cap") / field(j, "level_src")), 20 * std::log10(2.0),
              0.1);
  EXPECT_NEAR(field(j, "freq_cap"), 1000.0, 0.5);
}

TEST_F(PlaybackE2E, StopEndsThePlaybackBeforeTheFilesEnd) {
  const std::string src = path("src.wav"), cap = path("capture.wav");
  // The ring holds the whole file (63 blocks of 188160 samples), so the
  // library has finished and waits for the end of play: the stop ends that
  // wait (result 0); a stop while it still produces ends with -255 (the
  // producer tests drive that path).
  ASSERT_TRUE(writeWav(src, 44100, 16, sine(44100 * 10, 16, 44100, 440, 0.5)));
  PlayOptions o;
  // The delay starts when the gate opens, so the stop arrives while the device is playing.
  o.stopAfterMs = 400;
  const PlayResult r = play(src, 44100, cap, o);
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.result == 0 || r.result == kTmStoppedPcm) << r.result;
  // The stop ends the play long before the file's 10 s. The latency itself
  // (about one device buffer plus the fade, ~115 ms on an idle machine) is
  // recorded, not bounded tightly: a loaded or sanitized run is slower.
  EXPECT_LT(r.stopLatencyMs, 3000.0);
  RecordProperty("stop_latency_ms", std::to_string(r.stopLatencyMs));
  std::cout << "  stop latency " << r.stopLatencyMs << " ms\n";
  EXPECT_EQ(eng::threadStatus.load(), 0);
  // A request that stayed set could end the next play as soon as it began, which the second
  // playback below would show.
  EXPECT_FALSE(eng::thread_stopReq.load());
  // The next play starts normally after a stop.
  ASSERT_TRUE(writeWav(src, 44100, 16, sine(44100 / 2, 16, 44100, 440, 0.5)));
  // The same path now holds a half-second file, and the capture is written again under its old
  // name. This play uses the default options, so it must end by itself with result 0.
  const PlayResult again = play(src, 44100, cap);
  EXPECT_TRUE(again.finished);
  EXPECT_EQ(again.result, 0);
}

TEST_F(PlaybackE2E, ExportWritesTheTargetThroughTheSameProducer) {
  const std::string src = path("src.wav"), dst = path("exported.wav");
  ASSERT_TRUE(writeWav(src, 96000, 24, sine(96000, 24, 96000, 1000, 0.5)));
  // The file information is filled in by hand to match the WAV just written: one second, 96000
  // frames at 24 bits. No device is set up for an export.
  tAudioFileInfo fi;
  fi.fs = 96000;
  fi.bits = 24;
  fi.totalSamples = 96000;
  tTonmorphParam p;
  p.srcPath = QString::fromStdString(src);
  p.dstPath = QString::fromStdString(dst);
  p.fsIndex = 1;  // 48 kHz
  p.fileType = 0;
  p.bits = 24;
  p.com.command = kTmCommandWriteFile;
  p.com.outSample = 96000;
  // The flag is shared with the plays, so it is cleared before the export is queued; otherwise the
  // wait below could return at once.
  sDone.store(false);
  // Time information and volume table are null here, while play() passes both.
  producer->setParam(kCmdExport, &p, &fi, nullptr, nullptr, 0, nullptr);
  producer->addTransaction(new ClassTonmorph(0));
  // The lambda can read sDone without a capture because it is a static member. The test stops on a
  // timeout, since the target file might then be incomplete.
  ASSERT_TRUE(tb::waitFor([] { return sDone.load(); }, 30000));
  EXPECT_EQ(sResult.load(), 0);
  EXPECT_EQ(producer->getConvProgress(), 100);
  std::string out;
  // duration_ts counts in the stream's time base, which for WAV is one sample. One second
  // resampled from 96 kHz to 48 kHz must therefore read 48000, half the source's frame count.
  ASSERT_EQ(
      tb::run("ffprobe -v error -show_entries stream=sample_rate,bits_per_sample,duration_ts -of "
              "default=nw=1 " +
                  tb::shellQuote(dst),
              &out),
      0);
  EXPECT_NE(out.find("sample_rate=48000"), std::string::npos) << out;
  EXPECT_NE(out.find("bits_per_sample=24"), std::string::npos) << out;
  EXPECT_NE(out.find("duration_ts=48000"), std::string::npos) << out;
  EXPECT_EQ(eng::threadStatus.load(), 0);
}

}  // namespace
