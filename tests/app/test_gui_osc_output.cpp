// ctest-labels: no_tsan
// (Qt on xcb starts its X11 and D-Bus threads whose futex locks ThreadSanitizer cannot see.)
// The oscillator window driving the generator as the main window does, with
// the render playing it on a virtual device: the captured output has the
// frequency and level set in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include <cmath>
#include <memory>

#include "app/dialogOscillator.h"
#include "app/oscIndicator.h"
#include "audio/audioEngine.h"
#include "audio/coreAudioWrap.h"
#include "audio/oscillator.h"
#include "audio/renderState.h"
#include "platform/captureSink.h"
#include "platform/virtualBackend.h"
#include "tests/support/dspTestUtil.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"
#include "views/widgetEqParamText.h"

namespace {

void click(QWidget* w) {
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(4, 4), w->mapToGlobal(QPoint(4, 4)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

void enter(widgetEqParamText* f, const QString& text) {
  f->setText(text);
  f->setFocus();
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(f, &ret);
}

// What the captured samples say: frequency from the rising zero crossings
// (interpolated), level from the RMS over whole periods.
struct Measured {
  double hz = 0, peak = 0;
  bool bothEqual = true;
};

Measured measure(const std::vector<double>& left, const std::vector<double>& right, double rate) {
  Measured m;
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) {
      const double t = double(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
    if (left[i] != right[i]) m.bothEqual = false;
  }
  if (crossings < 3) return m;
  m.hz = (crossings - 1) * rate / (last - first);
  double sum = 0;
  size_t n = 0;
  for (size_t i = size_t(std::ceil(first)); double(i) < last; ++i, ++n) sum += left[i] * left[i];
  m.peak = std::sqrt(2 * sum / double(n));
  return m;
}

class OscOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::resetEngineState();
    CCoreAudioIOThread::setRenderHook(&eng::bufferSwitchCoreAudioQueue);
    CCoreAudioIOThread::setQueueDrainSeconds(0.05);
    dev.reset(new CCoreAudioIOThread);
    // The main window's glue between the window and the generator.
    QObject::connect(&w, &DialogOscillator::selOscOnOff, [](int on) {
      if (on)
        COscClass.sOscOn();
      else
        COscClass.sOscOff();
    });
    QObject::connect(&w, &DialogOscillator::freqChanged, [](int hz) {
      const bool wasOn = COscClass.getOscStatus();
      COscClass.sOscOff();
      COscClass.setOscFreq(hz);
      if (wasOn) COscClass.sOscOn();
    });
    QObject::connect(&w, &DialogOscillator::levelChanged,
                     [](double dB) { COscClass.setOscLevel(dB); });
    w.show();
  }
  void TearDown() override {
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    CCoreAudioIOThread::setRenderHook(nullptr);
    COscClass.sOscOff();
    COscClass.setOscLevel(-16.0);
    COscClass.setOscFreq(1000);
    eng::resetEngineState();
  }

  // The id of the virtual device `name` after the lists are read again.
  int deviceId(const char* name) {
    dev->getDevNames();
    for (int i = 0; i < dev->mDevCount; ++i)
      if (dev->mDevNames[i] == name) return int(dev->mDevIds[i]);
    return -1;
  }

  DialogOscillator w;
  std::unique_ptr<CCoreAudioIOThread> dev;
};

struct OutputCase {
  bool integer;
  unsigned rate;
  const char* hz;
  const char* dB;
  double wantHz, wantDb;
};

TEST_F(OscOutput, CapturedPcmHasTheSetFrequencyAndLevel) {
  const OutputCase cases[] = {
      {true, 48000, "997", "-6.5", 997, -6.5},
      {false, 44100, "20", "0", 20, 0.0},
      {true, 96000, "15000", "-40.25", 15000, -40.25},
  };
  for (const OutputCase& k : cases) {
    SCOPED_TRACE(std::string(k.integer ? "int " : "float ") + k.hz + " Hz " + k.dB + " dB");
    tCoreAudioNameLists lists;
    if (k.integer) lists.hog << "Osc", lists.integer << "Osc";
    CCoreAudioIOThread::setNameLists(lists);
    virt_setConfig("Osc,ch=2,rates=44100/48000/96000,clock=manual,capture=8000000,io=" +
                   std::string(k.integer ? "int" : "float"));
    const int id = deviceId("Osc");
    ASSERT_GE(id, 0);
    dev->selectDevice(id);
    dev->setSamplingFreq(id, int(k.rate));
    initDsdParameters(int(k.rate));
    COscClass.setOscFS(k.rate);
    w.setCurrentSampleRate(int(k.rate));

    enter(w.findChild<widgetEqParamText*>("lineEditFreq"), k.hz);
    enter(w.findChild<widgetEqParamText*>("lineEditLevel"), k.dB);
    if (!COscClass.getOscStatus()) click(w.findChild<oscIndicator*>("labelOscIndicator"));
    ASSERT_TRUE(COscClass.getOscStatus());
    EXPECT_EQ(COscClass.getFreq(), k.wantHz);

    CCoreAudioIOThread::setup(id);
    ASSERT_GT(virt_pump(unsigned(id), 24), 0);
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);

    captureSink* cap = virt_capture(unsigned(id));
    ASSERT_NE(cap, nullptr);
    ASSERT_FALSE(cap->segments().empty());
    std::vector<int32_t> s;
    ASSERT_EQ(capture_decodePcm(cap->bytes(), cap->segments().at(0).format, &s), 0);
    std::vector<double> l, r;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      l.push_back(double(s[i]) / 2147483647.0);
      r.push_back(double(s[i + 1]) / 2147483647.0);
    }
    ASSERT_GT(l.size(), k.rate / 4);
    Measured m = measure(l, r, k.rate);
    EXPECT_TRUE(m.bothEqual);
    EXPECT_NEAR(m.hz, k.wantHz, k.wantHz * 2e-4);
    EXPECT_NEAR(20 * std::log10(m.peak), k.wantDb, 0.02);
    click(w.findChild<oscIndicator*>("labelOscIndicator"));
    EXPECT_FALSE(COscClass.getOscStatus());
  }
}

// The level field goes up to +18 dB; on a DSD device the sine reaches the
// modulator limited to the 0 dB DSD reference (half the one-bit level), so
// the fifth-order loop never overloads: in band the captured bits hold the
// limited sine and shaped noise only, at every rate and up to 20 kHz
// (native DSD from DSD256 on, DoP below). Each frequency divides the rate
// an even number of times, so the limited sine's harmonics above half the
// rate fold back onto its own odd harmonics, and what is left in band is the
// modulator's.
struct DsdCase {
  bool native;
  unsigned rate;
  const char* hz;
  double f0;
};

TEST_F(OscOutput, DsdOutputAtPlus18dBNeverOverloadsTheModulator) {
  const DsdCase cases[] = {
      {false, 2822400, "1008", 1008},
      {false, 2822400, "19600", 19600},
      {false, 5644800, "7056", 7056},
      {true, 11289600, "19600", 19600},
  };
  for (const DsdCase& k : cases) {
    SCOPED_TRACE(std::string(k.native ? "native " : "DoP ") + std::to_string(k.rate) + " Hz, " +
                 k.hz + " Hz");
    CCoreAudioIOThread::setNameLists(tCoreAudioNameLists());
    const std::string name = k.native ? "OscNative" : "OscDoP";
    virt_setConfig(name + ",ch=2,rates=44100/88200/176400/352800/705600/1411200,bits=" +
                   (k.native ? "16/32,dsd=1" : "24") + ",clock=manual,capture=24000000");
    const int id = deviceId(name.c_str());
    ASSERT_GE(id, 0);
    dev->selectDevice(id);
    CCoreAudioIOThread::mQuorQD_DsdNative = k.native;
    dev->setSamplingFreq(id, k.rate);
    initDsdParameters(int(k.rate));
    COscClass.setOscFS(k.rate);
    w.setCurrentSampleRate(int(k.rate));

    enter(w.findChild<widgetEqParamText*>("lineEditFreq"), k.hz);
    enter(w.findChild<widgetEqParamText*>("lineEditLevel"), "25");  // clamped to +18
    EXPECT_EQ(w.findChild<widgetEqParamText*>("lineEditLevel")->text(), "18.00");
    if (!COscClass.getOscStatus()) click(w.findChild<oscIndicator*>("labelOscIndicator"));
    ASSERT_TRUE(COscClass.getOscStatus());

    CCoreAudioIOThread::setup(id);
    ASSERT_GT(virt_pump(unsigned(id), 48), 0);
    dev->AudioStopReq();
    CCoreAudioIOThread::Term(0);
    CCoreAudioIOThread::mQuorQD_DsdNative = false;
    click(w.findChild<oscIndicator*>("labelOscIndicator"));

    captureSink* cap = virt_capture(unsigned(id));
    ASSERT_NE(cap, nullptr);
    ASSERT_FALSE(cap->segments().empty());
    std::vector<uint8_t> lanes[2];
    const tHalStreamFormat fmt = cap->segments().at(0).format;
    if (k.native)
      ASSERT_EQ(capture_decodeNativeDsd(cap->bytes(), fmt, lanes), 0);
    else
      ASSERT_EQ(capture_decodeDoP(cap->bytes(), fmt, lanes), 0);
    ASSERT_GT(lanes[0].size() * 8, size_t(k.rate / 8));
    EXPECT_EQ(lanes[0], lanes[1]);
    const std::string file = gui::env().home.toStdString() + "/osc_dsd_lane0.bin";
    ASSERT_TRUE(dspt::writeBytes(file, lanes[0].data(), lanes[0].size()));
    std::string out;
    ASSERT_EQ(dspt::runPy("osc_dsd_check.py",
                          std::to_string(k.rate) + " " + std::to_string(k.f0) + " " +
                              std::to_string(std::pow(10.0, 18.0 / 20.0) * 0.5) + " 0.5 " +
                              std::to_string(k.rate / 100) + " " + tb::shellQuote(file),
                          &out),
              0)
        << out;
    const std::vector<double> v = dspt::parseNumbers(out);
    ASSERT_EQ(v.size(), 2u) << out;
    std::printf("%s: fundamental %+.3f dB against the limited sine, in-band error %.1f dB\n",
                name.c_str(), v[0], v[1]);
    EXPECT_NEAR(v[0], 0.0, 0.2);
    EXPECT_LT(v[1], -55.0);
  }
}

}  // namespace
