// The waveform worker with the real library's overview entry point, loaded by
// name from the built shared library: the delivered tables against a direct
// numpy computation on a generated file, and a cancel followed at once by the
// next file's request.
#include "audio/waveFormThread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/byteImage.h"
#include "tests/support/testEnv.h"

namespace {

constexpr int kLevels = 4;
const long long kCounts[kLevels] = {8, 32, 128, 1024};

// Writes a 16-bit stereo WAV of `frames` frames and the expected overview
// (per level the max pairs, then the min pairs, as float64) computed in
// numpy the way the overview is defined: finest point p covers
// ceil(span / P) frames from p * span / P, the samples scaled by 0.8, its
// maximum never below 0 and its minimum never above 0; a coarser point is
// the extreme of its group of finest points.
const char* kScript = "import sys\nsys.path.insert(0, '" SOURCE_DIR
                      "/tests/py')\n"
                      R"PY(
import numpy as np
from waveform_ref import write_pcm16, finest_peaks, coarse_peaks
wav, out, frames, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
counts = [int(c) for c in sys.argv[5].split(',')]
rng = np.random.default_rng(seed)
t = np.arange(frames)
env = 0.2 + 0.8 * np.abs(np.sin(2 * np.pi * t / (frames / 3.7)))
left = 0.95 * env * np.sin(2 * np.pi * t * 441.0 / 48000.0)
right = 0.6 * np.sin(2 * np.pi * t * 97.0 / 48000.0) + 0.3 * rng.uniform(-1, 1, frames)
right[frames // 5: frames // 5 + 5000] = 0.15   # a positive-only stretch
left[frames // 2: frames // 2 + 7000] = -0.4   # a negative-only stretch
pcm = write_pcm16(wav, left, right)
fmax, fmin = finest_peaks(pcm, counts[-1])
levels = [coarse_peaks(fmax, fmin, c) for c in counts]
parts = [mx for mx, mn in levels] + [mn for mx, mn in levels]
np.concatenate([p.reshape(-1) for p in parts]).astype('<f8').tofile(out)
)PY";

using tb::waitFor;

struct Report {
  int track;
  bool cancelled;
  long result;
  long long doneAtEnd;
};

class WaveFormWorkerLibrary : public tb::ScratchDir {
 protected:
  void* lib = nullptr;
  tGetAudioWaveFormFunc entry = nullptr;
  std::vector<double2> maxT[kLevels], minT[kLevels];
  double2* maxP[kLevels];
  double2* minP[kLevels];
  long long counts[kLevels];
  std::mutex lock;
  std::vector<Report> reports;

  void SetUp() override {
    tb::ScratchDir::SetUp();
    lib = dlopen(TONMORPH_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    entry = reinterpret_cast<tGetAudioWaveFormFunc>(dlsym(lib, "getAudioWaveForm"));
    ASSERT_NE(entry, nullptr) << "the library does not export getAudioWaveForm";
    for (int l = 0; l < kLevels; ++l) {
      counts[l] = kCounts[l];
      maxT[l].assign(size_t(counts[l]), double2{7.0, 7.0});
      minT[l].assign(size_t(counts[l]), double2{7.0, 7.0});
      maxP[l] = maxT[l].data();
      minP[l] = minT[l].data();
    }
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    tb::ScratchDir::TearDown();
  }

  // Generated file and its expected tables (max of every level, then min).
  std::vector<double> makeFile(const std::string& name, long frames, int seed) {
    {
      std::ofstream s(path("gen.py"));
      s << kScript;
    }
    std::string list;
    for (int l = 0; l < kLevels; ++l) list += (l ? "," : "") + std::to_string(kCounts[l]);
    std::string out;
    const int rc =
        tb::run(std::string(tb::python()) + " gen.py " + tb::shellQuote(path(name)) + " " +
                    tb::shellQuote(path(name + ".expect")) + " " + std::to_string(frames) + " " +
                    std::to_string(seed) + " " + list + " 2>&1",
                &out);
    EXPECT_EQ(rc, 0) << out;
    std::vector<double> expect;
    std::ifstream in(path(name + ".expect"), std::ios::binary);
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) expect.push_back(v);
    return expect;
  }

  void watch(waveFormThread& w) {
    QObject::connect(&w, &waveFormThread::waveFormResult,
                     [this](int t, bool c, long r, long long d) {
                       std::lock_guard<std::mutex> g(lock);
                       reports.push_back({t, c, r, d});
                     });
  }
  std::vector<Report> reportsSoFar() {
    std::lock_guard<std::mutex> g(lock);
    return reports;
  }

  void request(waveFormThread& w, const std::string& file) {
    std::u16string p = tb::u16(path(file));
    w.setParameters(tb::wp(p), counts, 700, maxP, minP, nullptr, kLevels, 0);
    w.addTransaction(new ClassGetWaveForm());
  }

  void expectTables(const std::vector<double>& expect) {
    size_t n = 0;
    for (int l = 0; l < kLevels; ++l) n += size_t(counts[l]) * 4;
    ASSERT_EQ(expect.size(), n);
    size_t k = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int l = 0; l < kLevels; ++l)
        for (long q = 0; q < counts[l]; ++q) {
          const double2 got = pass == 0 ? maxT[l][size_t(q)] : minT[l][size_t(q)];
          ASSERT_NEAR(got.left, expect[k], 1e-12)
              << (pass ? "min" : "max") << " level " << l << " point " << q << " left";
          ASSERT_NEAR(got.right, expect[k + 1], 1e-12)
              << (pass ? "min" : "max") << " level " << l << " point " << q << " right";
          k += 2;
        }
  }
};

TEST_F(WaveFormWorkerLibrary, DeliveredTablesEqualADirectComputation) {
  // Not a multiple of the finest point count: points overlap by one frame.
  const long frames = 300007;
  const std::vector<double> expect = makeFile("tone.wav", frames, 1);
  waveFormThread w;
  w.mWaveFormFunc = entry;
  watch(w);
  request(w, "tone.wav");
  ASSERT_TRUE(w.waitIdle(20000));
  const auto r = reportsSoFar();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].cancelled);
  EXPECT_EQ(r[0].result, kCounts[kLevels - 1]);
  EXPECT_EQ(r[0].doneAtEnd, kCounts[0]);
  EXPECT_EQ(w.mResult.load(), kCounts[kLevels - 1]);
  expectTables(expect);
}

TEST_F(WaveFormWorkerLibrary, AMissingFileGivesTheLibrarysErrorThroughTheSignal) {
  waveFormThread w;
  w.mWaveFormFunc = entry;
  watch(w);
  request(w, "no such file.wav");
  ASSERT_TRUE(w.waitIdle(20000));
  const auto r = reportsSoFar();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].cancelled);
  EXPECT_LT(r[0].result, 0);
  EXPECT_NE(r[0].result, -31);
}

// The owner stops the overview of a long file and at once queues the next
// file into the same tables: the long file reports cancelled, only the next
// file's overview is reported as done and left in the tables.
TEST_F(WaveFormWorkerLibrary, CancelAndNewRequestDeliverOnlyTheNewFilesOverview) {
  // A long file: a loud first part, then about 4 GB of (sparse) silence.
  {
    const uint64_t dataBytes = 4000000000ull;
    tb::ByteImage h;
    h.fourcc("RIFF").u32le(uint32_t(36 + dataBytes)).fourcc("WAVE");
    h.fourcc("fmt ").u32le(16).u16le(1).u16le(2).u32le(48000).u32le(48000 * 4).u16le(4).u16le(16);
    h.fourcc("data").u32le(uint32_t(dataBytes));
    std::vector<uint8_t> loud(1 << 20);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = uint8_t(i * 37 + (i >> 7));
    FILE* f = fopen(path("long.wav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(h.b.data(), 1, h.size(), f), h.size());
    ASSERT_EQ(fwrite(loud.data(), 1, loud.size(), f), loud.size());
    ASSERT_EQ(ftruncate(fileno(f), off_t(h.size() + dataBytes)), 0);
    fclose(f);
  }
  const std::vector<double> expect = makeFile("next.wav", 200003, 2);

  waveFormThread w;
  w.mWaveFormFunc = entry;
  watch(w);
  request(w, "long.wav");
  ASSERT_TRUE(waitFor([&] { return w.mDone.load() > 0; })) << "the long overview made no progress";
  w.stop();
  request(w, "next.wav");
  ASSERT_TRUE(waitFor([&] { return reportsSoFar().size() == 2; }));
  ASSERT_TRUE(w.waitIdle(20000));

  const auto r = reportsSoFar();
  EXPECT_TRUE(r[0].cancelled);
  EXPECT_EQ(r[0].result, -31);
  EXPECT_LT(r[0].doneAtEnd, kCounts[0]);
  EXPECT_FALSE(r[1].cancelled);
  EXPECT_EQ(r[1].result, kCounts[kLevels - 1]);
  EXPECT_EQ(r[1].doneAtEnd, kCounts[0]);
  EXPECT_EQ(w.mResult.load(), kCounts[kLevels - 1]);
  expectTables(expect);
}

}  // namespace
