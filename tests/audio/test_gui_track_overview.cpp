// A real overview on screen: a generated stereo sine file, reduced by the
// waveform worker through the library's "getAudioWaveForm", handed to the
// view piece by piece (append repaints) and whole (full repaint); the drawn
// envelope of both channels, column by column, against a numpy reduction of
// the same file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "audio/waveFormThread.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"
#include "tests/support/trackViewTest.h"

namespace {

// The main window's first two levels for a 704-pixel view: 4 and 32 points
// per pixel (the coarser level shown, the finer one the library's finest).
constexpr int kLevels = 2;
const long long kCounts[kLevels] = {704 * 4, 704 * 32};

// Writes a 16-bit stereo WAV (a 3 kHz sine rising from 0.2 to 0.95 on the
// left, a 1.7 kHz sine falling from 0.9 to 0.25 on the right) and the
// coarsest level's expected max and min pairs: finest point p covers
// ceil(frames / P) frames from p * frames / P, samples scaled by 0.8, max
// never below 0 and min never above 0; a coarse point is the extreme of its
// group of finest points.
const char* kScript = "import sys\nsys.path.insert(0, '" SOURCE_DIR
                      "/tests/py')\n"
                      R"PY(
import numpy as np
from waveform_ref import write_pcm16, finest_peaks, coarse_peaks
wav, out, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
counts = [int(c) for c in sys.argv[4].split(',')]
t = np.arange(frames)
left = np.linspace(0.2, 0.95, frames) * np.sin(2 * np.pi * 3000.0 * t / 48000.0)
right = np.linspace(0.9, 0.25, frames) * np.sin(2 * np.pi * 1700.0 * t / 48000.0 + 0.4)
pcm = write_pcm16(wav, left, right)
fmax, fmin = finest_peaks(pcm, counts[-1])
cmax, cmin = coarse_peaks(fmax, fmin, counts[0])
np.concatenate([cmax.reshape(-1), cmin.reshape(-1)]).astype('<f8').tofile(out)
)PY";

class TrackOverview : public tb::TrackViewFixture {
 protected:
  std::string dir;
  void* lib = nullptr;
  std::vector<double2> maxT[kLevels], minT[kLevels];
  double2* maxP[kLevels] = {};
  double2* minP[kLevels] = {};
  long long counts[kLevels] = {kCounts[0], kCounts[1]};
  std::vector<double> expectMax, expectMin;  // (left, right) per coarse point

  void SetUp() override {
    tb::TrackViewFixture::SetUp();
    view->mShowDropHint = false;
    dir = gui::env().home.toStdString();
    lib = dlopen(TONMORPH_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (int l = 0; l < kLevels; ++l) {
      maxT[l].assign(size_t(counts[l]), double2{0, 0});
      minT[l].assign(size_t(counts[l]), double2{0, 0});
      maxP[l] = maxT[l].data();
      minP[l] = minT[l].data();
    }
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    tb::TrackViewFixture::TearDown();
  }

  void makeFile(long frames) {
    {
      std::ofstream s(dir + "/gen.py");
      s << kScript;
    }
    std::string out;
    const std::string list = std::to_string(kCounts[0]) + "," + std::to_string(kCounts[1]);
    const int rc =
        tb::run(std::string(tb::python()) + " " + tb::shellQuote(dir + "/gen.py") + " " +
                    tb::shellQuote(dir + "/sine.wav") + " " + tb::shellQuote(dir + "/sine.expect") +
                    " " + std::to_string(frames) + " " + list + " 2>&1",
                &out);
    ASSERT_EQ(rc, 0) << out;
    std::ifstream in(dir + "/sine.expect", std::ios::binary);
    std::vector<double> all;
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
    ASSERT_EQ(all.size(), size_t(kCounts[0]) * 4);
    expectMax.assign(all.begin(), all.begin() + all.size() / 2);
    expectMin.assign(all.begin() + all.size() / 2, all.end());
  }

  void runWorker() {
    waveFormThread w;
    w.mWaveFormFunc = reinterpret_cast<tGetAudioWaveFormFunc>(dlsym(lib, "getAudioWaveForm"));
    ASSERT_NE(w.mWaveFormFunc, nullptr);
    std::u16string p = tb::u16(dir + "/sine.wav");
    w.setParameters(tb::wp(p), counts, 704, maxP, minP, view, kLevels, 0);
    w.addTransaction(new ClassGetWaveForm());
    ASSERT_TRUE(w.waitIdle(20000));
    ASSERT_EQ(w.mResult.load(), kCounts[1]);
  }

  // Expected height of the envelope at pixel column c's centre: the
  // segments are straight between the points.
  double expectedAt(const std::vector<double>& v, int channel, int c) const {
    const double x = view->mLeft + (c + 0.5) * (view->mRight - view->mLeft) / kW;
    const double k = x * double(kCounts[0]);
    const long long k0 = (long long)std::floor(k);
    const double f = k - double(k0);
    const double a = v[size_t(k0) * 2 + channel], b = v[size_t(k0 + 1) * 2 + channel];
    return a + (b - a) * f;
  }

  // Drawn edges of a lane's fill in column c: the first filled row from
  // the lane's outer edge toward its centre, above and below.
  static bool filled(QRgb p) { return qBlue(p) > 150; }
  void compareEnvelope(const QImage& img, const std::vector<double>& skip = {}) {
    const double centre[2] = {0.75, 0.25};
    int checked = 0;
    for (int c = 20; c < kW - 20; ++c) {
      bool near = false;
      for (double x : skip) near = near || std::fabs(c - col(x)) <= 2.0;
      if (near) continue;
      for (int ch = 0; ch < 2; ++ch) {
        const double g = centre[ch];
        const double top = g + expectedAt(expectMax, ch, c) / 4;
        const double bottom = g + expectedAt(expectMin, ch, c) / 4;
        // First row whose centre lies inside the fill.
        const double wantTop = std::ceil(row(top) - 0.5);
        const double wantBottom = std::floor(row(bottom) - 0.5);
        int gotTop = -1, gotBottom = -1;
        for (int r = int(row(g + 0.25)); r <= int(row(g)); ++r)
          if (filled(img.pixel(c, r))) {
            gotTop = r;
            break;
          }
        for (int r = int(row(g - 0.25)) - 1; r >= int(row(g)); --r)
          if (filled(img.pixel(c, r))) {
            gotBottom = r;
            break;
          }
        ASSERT_NEAR(gotTop, wantTop, 1.0) << "column " << c << " channel " << ch << " max";
        ASSERT_NEAR(gotBottom, wantBottom, 1.0) << "column " << c << " channel " << ch << " min";
        ++checked;
      }
    }
    EXPECT_GT(checked, 2 * (kW - 40) * 9 / 10);
  }
};

TEST_F(TrackOverview, TheDrawnEnvelopeOfARealOverviewMatchesNumpy) {
  makeFile(96000);
  runWorker();
  // The view's arrays fill piece by piece, as the worker computes, and the
  // main window redraws after each piece: a full page first, then appends.
  const long long total = kCounts[0];
  std::vector<double2> shownMax(size_t(total), double2{0, 0}),
      shownMin(size_t(total), double2{0, 0});
  double2* maxTracks[1] = {shownMax.data()};
  double2* minTracks[1] = {shownMin.data()};
  unsigned long long lengths[1] = {96000};
  long long ready[1] = {0};
  view->setWaveForm(int(total), maxTracks, minTracks, 0, ready, total, 0, total, 1, lengths);
  std::vector<double> seams;
  for (long long from = 0; from < total; from += 400) {
    const long long count = std::min<long long>(400, total - from);
    std::copy(maxT[0].begin() + from, maxT[0].begin() + from + count, shownMax.begin() + from);
    std::copy(minT[0].begin() + from, minT[0].begin() + from + count, shownMin.begin() + from);
    ready[0] = from + count;
    view->setWaveForm(int(total), maxTracks, minTracks, 0, ready, total, from, count, 1, lengths);
    if (from) {
      EXPECT_EQ(view->lastPaintMode(), kTrackRedrawAppend);
      seams.push_back(double(from) / double(total));
    }
  }
  const QImage appended = frame();
  appended.save(gui::env().screenshots + "/track_view_sine_appended.png");
  // The segment before each piece was drawn while the piece's first point
  // was still empty: those columns alone may differ.
  compareEnvelope(appended, seams);

  view->setWaveForm(int(total), maxTracks, minTracks, 0, ready, total, 0, total, 1, lengths);
  ASSERT_EQ(view->lastPaintMode(), kTrackRedrawFull);
  const QImage full = frame();
  full.save(gui::env().screenshots + "/track_view_sine.png");
  compareEnvelope(full);
}

}  // namespace
