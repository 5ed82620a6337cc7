// ctest-labels: tsan
// Live editing: the render plays a 1 kHz sine from its ring on its own thread
// while the EQ window edits band EQ1 on the GUI thread. The captured output
// changes at the sine by what the response graph shows, every sample stays
// finite, and (under ThreadSanitizer) the edits and the render share no
// unsynchronised state. Under ThreadSanitizer the window stays hidden on
// Qt's offscreen platform: its slots run the same way, but nothing is drawn,
// since the GL renderer's and the X connection's own threads are not
// instrumented and would be reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/audioEngine.h"
#include "audio/audioThread.h"
#include "audio/renderState.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"
#include "views/dialogPeq.h"
#include "views/eqResponseGraph.h"
#include "views/widgetEqParamText.h"

#if defined(__SANITIZE_THREAD__)
// No window is shown: no X connection and no X event thread either.
const char* gui::platformName() { return "offscreen"; }
#endif

namespace {
constexpr int kFs = 44100;
constexpr int kUnit = 441;               // ring: 64 blocks of 441 frames
constexpr int kRingFrames = 64 * kUnit;  // 28224 frames hold exactly 640 periods of 1 kHz
constexpr double kSine = 640.0 * kFs / kRingFrames;  // 1000 Hz
constexpr int kBuffer = 512;
constexpr int kPcmFloat = 0x8012;

float asFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
}  // namespace

class EqLive : public tb::ScratchDir {
 protected:
  void SetUp() override {
    tb::ScratchDir::SetUp();
    eng::resetEngineState();
    initDsdParameters(kFs);
    producer = std::make_unique<audioThread>();
    tAudioFileInfo fi;
    fi.fs = kFs;
    fi.totalSamples = 1ull << 40;
    fi.channels = 2;
    producer->setParam(kCmdPlay, nullptr, &fi, nullptr, nullptr, 0, nullptr);
    setAudioIoThreadId(producer->registryIndex());
    eng::spCom.store(&command);
    ring.resize(kRingFrames);
    for (int s = 0; s < kRingFrames; ++s) {
      const double v = 0.25 * std::sin(2 * M_PI * kSine * s / kFs);
      ring[s] = double2{v, v};
    }
    pristine = ring;
    for (int b = 0; b < 64; ++b) blocks[b] = &ring[size_t(b) * kUnit];
    eng::sDownSampleBuf0[0].store(blocks);
    eng::sBufUnitSize[0].store(kUnit);
    eng::sNumBufBlk.store(64);
    eng::BufBlkSizeFs.store(kUnit);
    eng::sConvertCount[0].store(63ull * kUnit);
    eng::sPlayBufOfs[0].store(0);
    eng::sDspProcStatus.store(1);
    eng::threadStatus.store(1);
    eng::playBufOk.store(true);
    eng::sRingOpen.store(true);
    eng::sPrevPlayDataVlid.store(true);
    eng::CFadeVolLpf.setTarget(1.0);
    eng::CFadeVolLpf.setGainPair(double2{1.0, 1.0});
    mix.trackCount = 1;
    gAudioThread_setMixParam(&mix);
    for (auto& t : table) t = &peq;
    peq.masterEnable = &dlg.mMasterEqOn;
    setPEQClassToDSP(table);
  }
  void TearDown() override {
    setPEQClassToDSP(nullptr);
    gAudioThread_setMixParam(nullptr);
    eng::resetEngineState();
    tb::ScratchDir::TearDown();
  }

  int command = kTmCommandPlayback;
  std::unique_ptr<audioThread> producer;
  std::vector<double2> ring, pristine;
  double2* blocks[64] = {};
  tMixParam mix;
  tPEQ peq;
  tPEQ* table[kMixMaxTracks] = {};
  DialogPeq dlg;
};

TEST_F(EqLive, EditingBand1WhilePlayingChangesTheOutputAsTheGraphShows) {
  double volume = 0.0;
  dlg.sendPeqParam(&peq, kFs, &volume);
  dlg.setEqParamOfWidgetEq();
  dlg.setEqParamOfDialogEq();
#if !defined(__SANITIZE_THREAD__)
  dlg.show();
#endif
  dlg.refresh();
#if !defined(__SANITIZE_THREAD__)
  ASSERT_TRUE(
      gui::waitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
#endif
  auto* freq1 = dlg.findChild<widgetEqParamText*>("textEditFreq1");
  auto* gain1 = dlg.findChild<widgetEqParamText*>("textEditGain1");
  auto* q1 = dlg.findChild<widgetEqParamText*>("textEditQ1");
  auto* graph = dlg.findChild<widgetEq*>("widgetEQ");
  ASSERT_TRUE(freq1 && gain1 && q1 && graph);

  // The render thread: one buffer after another, as the device asks for them.
  // It also stands in for the producer: the render filters the ring's frames
  // in place as it plays them, so the frames just played are written anew
  // and the published count kept ahead. It keeps the first kBefore buffers
  // and a circle of the latest kTail, and checks every sample it renders.
  constexpr int kBefore = 200, kTail = 1024, kAfter = 150;
  std::vector<uint32_t> before(size_t(kBefore) * kBuffer * 2), tail(size_t(kTail) * kBuffer * 2);
  std::atomic<int> rendered{0};
  std::atomic<bool> go{true}, nonFinite{false};
  std::thread render([&] {
    std::vector<uint32_t> out(size_t(kBuffer) * 2);
    for (int b = 0; go.load(); ++b) {
      const unsigned long long from = eng::sPlayBufOfs[0].load();
      eng::sConvertCount[0].store(from + 63ull * kUnit);
      eng::bufferSwitchCoreAudioQueue(kFs, kPcmFloat, kBuffer,
                                      reinterpret_cast<unsigned char*>(out.data()), 2);
      for (unsigned long long s = from; s < eng::sPlayBufOfs[0].load(); ++s)
        ring[s % kRingFrames] = pristine[s % kRingFrames];
      for (uint32_t w : out)
        if (!std::isfinite(asFloat(w))) nonFinite.store(true);
      std::vector<uint32_t>& dst = b < kBefore ? before : tail;
      const size_t at = size_t(b < kBefore ? b : b % kTail) * kBuffer * 2;
      std::copy(out.begin(), out.end(), dst.begin() + long(at));
      rendered.store(b + 1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  auto waitBuffers = [&](int n) {
    return gui::waitUntil([&] { return rendered.load() >= n; }, 60000);
  };

  // Before: the EQ is off. Then EQ1 on and master on, swept while playing
  // (every edit is a whole new coefficient set), ending at +9 dB at 1 kHz.
  ASSERT_TRUE(waitBuffers(kBefore));
  dlg.Eq1OnOff_clicked(0);
  dlg.selAllEqOnOff(1);
  for (int step = 0; step < 16; ++step) {
    freq1->setText(QString::number(200 + step * 700));
    freq1->valueConfirmed();
    gain1->setText(QString::number(-18 + 2.5 * step));
    gain1->valueConfirmed();
    q1->setText(QString::number(0.3 + step, 'f', 1));
    q1->valueConfirmed();
    QApplication::processEvents();
  }
  // EQ1 dragged to 30 kHz in the wide mode, far above the 22.05 kHz Nyquist
  // frequency: designed below Nyquist, the output stays finite.
  dlg.selectEqHfMode(true);
  graph->eqPoint[0] = {30000.0, 18.0, std::log10(30000.0)};
  dlg.eqParamChangedByGraph(0);
  ASSERT_DOUBLE_EQ(peq.band[3].freq, 30000.0);
  const int dragged = rendered.load();
  ASSERT_TRUE(waitBuffers(dragged + 20));
  EXPECT_FALSE(nonFinite.load()) << "the 30 kHz band at 44.1 kHz gave a non-finite sample";
  dlg.selectEqHfMode(false);
  freq1->setText("1000");
  freq1->valueConfirmed();
  gain1->setText("9");
  gain1->valueConfirmed();
  q1->setText("1.4");
  q1->valueConfirmed();
  const int editEnd = rendered.load();
  const bool playedOn = waitBuffers(editEnd + kAfter);
  go.store(false);
  render.join();
  ASSERT_TRUE(playedOn);
  const int total = rendered.load();
  EXPECT_FALSE(nonFinite.load()) << "a non-finite sample reached the output";

  {
    std::ofstream out(path("capture.f32"), std::ios::binary);
    auto put = [&](const uint32_t* w, size_t words) {
      for (size_t i = 0; i < words; ++i) {
        const float f = asFloat(w[i]);
        out.write(reinterpret_cast<const char*>(&f), 4);
      }
    };
    put(before.data(), before.size());
    for (int b = total - kAfter; b < total; ++b)
      put(&tail[size_t(b % kTail) * kBuffer * 2], size_t(kBuffer) * 2);
  }
  const int n = 17640;  // 400 periods: the sine sits on a bin
  const int beforeStart = (kBefore - 20) * kBuffer - n;
  const int afterStart = (kBefore + 20) * kBuffer;  // the last edit settled
  ASSERT_GE(beforeStart, 0);
  ASSERT_LE(afterStart + n, (kBefore + kAfter) * kBuffer);
  std::ostringstream cmd;
  cmd << tb::python() << " " SOURCE_DIR "/tests/py/eq_live.py " << path("capture.f32") << " " << kFs
      << " " << kSine << " " << beforeStart << " " << n << " " << afterStart << " " << n;
  std::string out;
  ASSERT_EQ(tb::run(cmd.str(), &out), 0) << out;
  std::istringstream v(out);
  double dbBefore = 0, dbAfter = 0;
  int finite = 0;
  v >> dbBefore >> dbAfter >> finite;
  EXPECT_EQ(finite, 1);
  EXPECT_NEAR(dbBefore, 20 * std::log10(0.25), 0.05);
  // The graph's total at 1 kHz (curve row 980) is what the output gained.
  const double shown = graph->eqCurveTable[4][980].gain;
  EXPECT_NEAR(shown, 9.0, 0.01);
  EXPECT_NEAR(dbAfter - dbBefore, shown, 0.05);
}
