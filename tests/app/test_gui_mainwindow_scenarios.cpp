// ctest-labels: no_tsan
// User scenarios through the main window checked from outside: the test
// oscillator heard on a virtual device (the capture read with numpy), and
// one picture of every window of the application for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <sstream>

#include "app/dialogAbout.h"
#include "app/dialogRecSetup.h"
#include "app/dialogselectfs.h"
#include "app/mainwindow.h"
#include "audio/libLocator.h"
#include "audio/oscillator.h"
#include "engine/peakEq.h"
#include "dialogs/dialogCombine.h"
#include "dialogs/dialogEdit.h"
#include "dialogs/dialogEditTag.h"
#include "platform/virtualBackend.h"
#include "tests/support/byteImage.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/dialogTestUtil.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/gui/mainWindowFixture.h"
#include "tests/support/testEnv.h"
#include "ui_mainwindow.h"

namespace {

// Walks the RIFF chunks from byte 12, adding the pad byte after an odd size, and decodes 32-bit
// float or integer samples of the first two channels. It keeps the part between the first and last
// left sample above 0.001, cuts a tenth of a second off both ends so that no fade is measured, and
// shortens the rest to a power of two for the transform. The level is the RMS times the square
// root of 2, which equals the peak for a sine only. Printed are rate, frequency, level and the
// largest left-right difference.
const char* const kToneReader = R"PY(
import sys, numpy as np
b = open(sys.argv[1], 'rb').read()
pos, fmt, data = 12, None, None
while pos + 8 <= len(b):
    cid, size = b[pos:pos + 4], int.from_bytes(b[pos + 4:pos + 8], 'little')
    if cid == b'fmt ': fmt = b[pos + 8:pos + 8 + size]
    if cid == b'data': data = b[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
ch, rate, bits = int.from_bytes(fmt[2:4], 'little'), int.from_bytes(fmt[4:8], 'little'), int.from_bytes(fmt[14:16], 'little')
tag = int.from_bytes(fmt[0:2], 'little')
if tag == 3 or (tag == 0xFFFE and bits == 32):
    x = np.frombuffer(data, dtype='<f4').reshape(-1, ch)[:, :2].astype(np.float64)
else:
    raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, bits // 8).astype(np.int64)
    v = np.zeros(raw.shape[0], dtype=np.int64)
    for i in range(bits // 8): v |= raw[:, i] << (8 * i)
    v = np.where(v >= 1 << (bits - 1), v - (1 << bits), v)
    x = (v / float(1 << (bits - 1))).reshape(-1, ch)[:, :2]
on = np.nonzero(np.abs(x[:, 0]) > 1e-3)[0]
seg = x[on[0] + rate // 10:on[-1] - rate // 10, :]
n = 1 << int(np.floor(np.log2(len(seg))))
seg = seg[:n]
w = np.hanning(n)
X = np.abs(np.fft.rfft(seg[:, 0] * w))
k = int(np.argmax(X))
peak = np.sqrt(2) * np.sqrt(np.mean(seg[:, 0] ** 2))
print(rate, '%.2f' % (k * rate / n), '%.4f' % peak, '%.4f' % np.max(np.abs(seg[:, 0] - seg[:, 1])))
)PY";

// Where stretches of the source's bits appear in a DSF capture: for each
// probe position (fraction of the file) the number of bit offsets in the
// capture where 512 source bits from there appear unchanged.
const char* const kDsdProbe = "import sys\nsys.path.insert(0, '" SOURCE_DIR
                              "/tests/py')\n"
                              R"PY(
from capture_readers import read_dsf
from capture_compare import bit_hits
a, b = read_dsf(sys.argv[1])[1][0], read_dsf(sys.argv[2])[1][0]
print(*[len(bit_hits(a, b, int(len(a) * frac), 512)) for frac in (0.25, 0.6, 0.9)])
)PY";

class MainWindowScenario : public mwt::MainWindowFixture {
 protected:
  MainWindowScenario() : mwt::MainWindowFixture("scenario") {}
  void TearDown() override {
    // A failed ASSERT leaves a test before its own switch-off, and the generator would then still
    // be on for the next test. Hence it is turned off here, before the base class cleans up.
    COscClass.sOscOff();
    mwt::MainWindowFixture::TearDown();
  }
};

TEST_F(MainWindowScenario, TheOscillatorIsHeardAtItsFrequencyAndLevel) {
  const std::string src = mDir + "/quiet.wav", cap = mDir + "/capture.wav";
  // Two seconds of stereo zeros: whatever is heard in the capture can only come from the
  // oscillator.
  ASSERT_TRUE(dlgt::writeWav(src, 48000, 24, 2, std::vector<int32_t>(48000 * 2 * 2, 0)));
  virt_setConfig("Osc,ch=2,rates=44100/48000,frames=512,clock=paced,io=float,capturefile=" + cap +
                     ",capture=100000000",
                 true);
  {
    gui::ModalWatcher boxes;
    MainWindow w;
    w.show();
    Ui::MainWindow* ui = w.form();
    ASSERT_TRUE(mwt::openAndWait(w, src, boxes));
    // The oscillator window's signals as its controls send them.
    DialogOscillator* osc = w.oscillatorWindow();
    // Frequency, level and wave type are given before the switch-on, so that the capture holds one
    // steady tone from its start. A change during play would put two tones into the stretch that
    // is measured.
    emit osc->freqChanged(1000);
    emit osc->levelChanged(-6.0);
    osc->waveType = 0;
    emit osc->selOscOnOff(1);
    QTest::mouseClick(ui->playButton, Qt::LeftButton);
    // The generator plays instead of the file while it is on: STOP ends it.
    gui::settle(1500);
    QTest::mouseClick(ui->stopButton, Qt::LeftButton);
    EXPECT_FALSE(ui->playButton->isChecked());
    emit osc->selOscOnOff(0);
    EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 0u);
  }
  // The capture is read only here, after the block has destroyed the window and the device has
  // been stopped.
  std::string out;
  ASSERT_EQ(dlgt::runPython(kToneReader, {cap}, &out), 0) << out;
  std::istringstream r(out);
  int rate = 0;
  // lr starts at 1, so an output that ends before the fourth number fails the last check.
  double freq = 0, peak = 0, lr = 1;
  r >> rate >> freq >> peak >> lr;
  EXPECT_EQ(rate, 48000);
  // About 1.5 s of tone less the two cuts leaves some 62400 samples, shortened to 32768. The bins
  // are then 48000 / 32768 = 1.46 Hz apart, and the nearest one lies within the allowed 2 Hz.
  EXPECT_NEAR(freq, 1000.0, 2.0);
  // 10^(-6/20) is 0.5012 of full scale.
  EXPECT_NEAR(peak, 0.5012, 0.005) << "-6 dB";
  // The script prints four decimals, so passing means that 0.0000 was printed, a difference below
  // 0.00005.
  EXPECT_LT(lr, 1e-6) << "both channels carry the same sine";
}

TEST_F(MainWindowScenario, ADsd64FilePlaysUntouchedUntilAnEqBandIsSwitchedOn) {
  const std::string src = mDir + "/pure.dsf", cap = mDir + "/capture.dsf";
  tb::dsd::DsfSpec spec;
  // 705600 bytes per channel are two seconds. All three plays go into one capture, where the probe
  // counts how often a stretch of these bits turns up; that needs bits that do not repeat by
  // themselves.
  spec.channels = mwt::randomDsdPair(4242, 2822400 / 8 * 2);
  ASSERT_TRUE(tb::writeFile(src, tb::dsd::dsfImage(spec)));
  virt_setConfig(
      "DopDac,ch=2,rates=44100/48000/88200/96000/"
      "176400,frames=512,clock=paced,bits=24,capturefile=" +
          cap + ",capture=900000000",
      true);
  {
    gui::ModalWatcher boxes;
    // Registered before the file is opened, since the question whether to play PCM or DSD comes up
    // during the opening.
    mwt::answerPlayAsDsd(boxes);
    MainWindow w;
    w.show();
    Ui::MainWindow* ui = w.form();
    // The choice is stored first, because the click on the next line is what brings up the file
    // dialog.
    boxes.chooseFile(QString::fromStdString(src));
    QTest::mouseClick(ui->pushButtonOpen, Qt::LeftButton);
    // This rate is reached only once the question has been answered with DSD.
    ASSERT_TRUE(gui::waitUntil([&] { return w.outputRate() == 2822400; }, 5000));
    // Plays from IN and waits for the natural end. If the first click left the play button
    // unchecked, the play button itself is used. The end needs both the unchecked button and state
    // 7; a timeout returns false for the caller's ASSERT.
    auto playToEnd = [&] {
      QTest::mouseClick(ui->zeroPlayButton, Qt::LeftButton);
      gui::settle(50);
      if (!ui->playButton->isChecked()) QTest::mouseClick(ui->playButton, Qt::LeftButton);
      return gui::waitUntil([&] { return !ui->playButton->isChecked() && w.transportState() == 7; },
                            30000);
    };
    // 1: EQ off at 0 dB: the untouched stream.
    ASSERT_TRUE(w.checkDsdPurity());
    ASSERT_TRUE(playToEnd());
    // 2: band 1 switched on (+6 dB at 1 kHz) 0.8 s into the play.
    QTest::mouseClick(ui->zeroPlayButton, Qt::LeftButton);
    gui::settle(50);
    if (!ui->playButton->isChecked()) QTest::mouseClick(ui->playButton, Qt::LeftButton);
    // 2822400 * 4 / 5 is 2257920 bits, 0.8 s or 0.4 of the file. The probes lie at 0.25, 0.6 and
    // 0.9, so the switch falls between the first and the second, and only the first probe finds
    // play 2 still untouched.
    ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 2822400 * 4 / 5; }, 10000));
    peakEq& band1 = w.eqBlock(0)->band[3];
    // The band gets its settings before it is switched on, computed for the DSD output rate and
    // not for a PCM rate.
    band1.setupParam(6.0, 1000.0, 0.9, double(w.outputRate()), tEqType(0));
    band1.on = true;
    // The window's flag and the main window's switch are set as a pair, and taken back as a pair
    // before play 3.
    w.eqWindow()->mMasterEqOn = true;
    w.selAllEqOnOff(1);
    // An equaliser has to compute new samples, so the file's bits can no longer be passed through
    // unchanged.
    EXPECT_FALSE(w.checkDsdPurity());
    ASSERT_TRUE(gui::waitUntil(
        [&] { return !ui->playButton->isChecked() && w.transportState() == 7; }, 30000));
    // 3: switched off again and played anew: the untouched stream again.
    band1.on = false;
    w.eqWindow()->mMasterEqOn = false;
    w.selAllEqOnOff(0);
    EXPECT_TRUE(w.checkDsdPurity());
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 0u);
  }
  std::string out;
  ASSERT_EQ(dlgt::runPython(kDsdProbe, {src, cap}, &out), 0) << out;
  std::istringstream r2(out);
  // -1 is no possible count, so a value the script did not print cannot be taken for a result.
  int early = -1, middle = -1, late = -1;
  r2 >> early >> middle >> late;
  EXPECT_EQ(early, 3) << "all three plays carry the file's bits before the switch: " << out;
  // Plays 1 and 3 carry the file's bits; play 2 is re-modulated from 0.8 s on.
  EXPECT_EQ(middle, 2) << out;
  EXPECT_EQ(late, 2) << out;
}

TEST_F(MainWindowScenario, EveryWindowForAPersonToLookAt) {
  const std::string src = mDir + "/shown.wav";
  ASSERT_TRUE(dlgt::writeWav(src, 96000, 24, 2, dlgt::sine(96000 * 8, 2, 24, 96000, 440, 0.7)));
  virt_setConfig(
      "Studio DAC,ch=2,rates=44100/48000/88200/96000/176400,frames=512,clock=paced,io=float", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  ASSERT_TRUE(mwt::openAndWait(w, src, boxes));
  gui::settle(300);
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  // More than one second into the play, so the picture shows the window at work and not at its
  // start.
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 96000; }, 10000));
  gui::settle(200);
  // The paths are gathered and checked together at the end, so one poor picture does not keep the
  // others from being taken.
  QStringList shots;
  shots << gui::screenshot(&w, "window_main_playing");
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);

  w.on_pushCh1PEQ_clicked();
  // The pauses before the pictures let the event loop lay out and paint the window just shown.
  gui::settle(100);
  shots << gui::screenshot(w.eqWindow(), "window_eq");
  w.eqWindow()->hide();
  w.on_pushMixer_clicked();
  gui::settle(100);
  shots << gui::screenshot(w.mixerWindow(), "window_mixer");
  w.mixerWindow()->hide();

  // Given to the watcher before the click that shows the window, and likewise for the combine
  // window below.
  dlgt::spare(boxes, w.exportWindow());
  QTest::mouseClick(ui->pushButtonEdit, Qt::LeftButton);
  gui::settle(100);
  shots << gui::screenshot(w.exportWindow(), "window_export");
  w.exportWindow()->hide();
  dlgt::spare(boxes, w.combineWindow());
  QTest::mouseClick(ui->pushButton_Combine, Qt::LeftButton);
  gui::settle(100);
  shots << gui::screenshot(w.combineWindow(), "window_combine");
  w.combineWindow()->hide();
  w.on_pushButtonEditTag_clicked();
  gui::settle(100);
  shots << gui::screenshot(w.tagEditor(), "window_tag");
  w.tagEditor()->hide();
  w.menuOscillatorClicked();
  gui::settle(100);
  shots << gui::screenshot(w.oscillatorWindow(), "window_oscillator");
  w.oscillatorWindow()->hide();
  w.recSetup(true);
  gui::settle(100);
  shots << gui::screenshot(w.recSetupWindow(), "window_recording_setup");
  w.recSetupWindow()->hide();
  {
    // A local dialog with the main window as parent: it is destroyed at the end of its block,
    // before the parent, and leaves the parent's list of children by itself.
    DialogAbout about(&w);
    about.setEdition(kEditionQuor);
    about.show();
    gui::settle(100);
    shots << gui::screenshot(&about, "window_about");
  }
  {
    dialogLicenses licences(&w);
    licences.show();
    gui::settle(200);
    shots << gui::screenshot(&licences, "window_licences");
  }
  // This dialog belongs to the main window and is normally filled when a DSD file is opened. None
  // is open here, so the captions are set by hand.
  DialogSelectFs* question = w.selectFsDialog();
  question->setPCMButtonText(QStringLiteral("176.4kHz(PCM)"));
  question->setDSDButtonText(QStringLiteral("2.8MHz(DSD)"));
  question->show();
  gui::settle(100);
  shots << gui::screenshot(question, "window_dsd_question");
  question->hide();
  for (const QString& s : shots) {
    SCOPED_TRACE(s.toStdString());
    // A missing file has size 0 for QFileInfo, so a picture that was not written fails here as
    // well as a nearly empty one.
    EXPECT_GT(QFileInfo(s).size(), 2000);
  }
}

}  // namespace
