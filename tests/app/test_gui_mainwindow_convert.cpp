// ctest-labels: no_tsan
// The main window with its export, combine and tag windows, end to end: a
// file opened with OPEN, IN and OUT placed with clicks and SET IN / SET OUT,
// a tag typed in the tag editor, EXPORT and COMBINE pressed while the file
// plays on a virtual device; the results are read with ffmpeg, mutagen and
// numpy, never with the application's own readers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <fstream>
#include <sstream>

#include "app/conversionGate.h"
#include "app/mainwindow.h"
#include "audio/libLocator.h"
#include "audio/timeCode.h"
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
#include "ui_dialogcombine.h"
#include "ui_dialogedit.h"
#include "ui_dialogedittag.h"
#include "ui_mainwindow.h"

namespace {

const char* const kReaders = "import sys\nsys.path.insert(0, '" SOURCE_DIR
                             "/tests/py')\n"
                             R"PY(
import sys, subprocess, numpy as np
from dsf_sinad import dsf_sinad
mode = sys.argv[1]
if mode == 'dsf':
    path = sys.argv[2]
    rate, frames, n, sinad = dsf_sinad(path, float(sys.argv[3]), float(sys.argv[4]))
    from mutagen.dsf import DSF
    t = DSF(path).tags
    print(rate, frames, '%.2f' % sinad, str(t['TIT2']))
elif mode == 'dff':
    def sound(p):
        b = open(p, 'rb').read()
        assert b[:4] == b'FRM8' and b[12:16] == b'DSD '
        pos = 16
        while pos + 12 <= len(b):
            cid = b[pos:pos + 4]
            size = int.from_bytes(b[pos + 4:pos + 12], 'big')
            if cid == b'DSD ':
                return b[pos + 12:pos + 12 + size]
            pos += 12 + size + (size & 1)
    h, t, r = sound(sys.argv[2]), sound(sys.argv[3]), sound(sys.argv[4])
    print(len(h), len(t), len(r), int(r == h + t))
elif mode == 'wav':
    import wave
    w = wave.open(sys.argv[2], 'rb')
    raw = np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    v = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
    v = np.where(v >= 1 << 23, v - (1 << 24), v).reshape(-1, w.getnchannels())
    ref = np.arange(len(v)) % 1000 - 500
    print(w.getframerate(), w.getsampwidth() * 8, w.getnchannels(), len(v),
          int(np.count_nonzero(v[:, 0] != ref * 256)), int(np.count_nonzero(v[:, 1] != -ref * 256)))
)PY";

std::string py(const std::vector<std::string>& args) {
  std::string out;
  EXPECT_EQ(dlgt::runPython(kReaders, args, &out), 0) << out;
  return out;
}

class MainWindowConvert : public mwt::MainWindowFixture {
 protected:
  MainWindowConvert() : mwt::MainWindowFixture("convert") {}
  void SetUp() override {
    mwt::MainWindowFixture::SetUp();
    virt_setConfig("Slice,ch=2,rates=44100/48000/96000,frames=512,clock=paced,io=float", true);
  }
  void open(MainWindow& w, const std::string& file, gui::ModalWatcher& boxes) {
    mwt::openAndWait(w, file, boxes);
  }
  // Places the cursor with a click at `fraction` of the view's width.
  void clickView(MainWindow& w, double fraction) {
    trackGraphic* v = w.form()->widgetTrack1;
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(fraction * v->width()), v->height() / 2));
    gui::settle(10);
  }
  bool playUntil(MainWindow& w, long long position) {
    QTest::mouseClick(w.form()->playButton, Qt::LeftButton);
    return gui::waitUntil(
               [&] { return w.playPosition() > position || w.producer()->getStatus() == 1; },
               10000) &&
           gui::waitUntil([&] { return w.producer()->getStatus() == 1; }, 5000);
  }
  std::string mDir;
};

// What the producer was doing when a conversion started.
struct tConversionStart {
  std::atomic<int> starts{0};
  std::atomic<bool> playbackBusy{false};
};

TEST_F(MainWindowConvert, GatesOfExportCombineAndTagInfo) {
  const std::string wav = path("gate.wav"), dsf = path("gate.dsf"), dff = path("gate.dff");
  ASSERT_TRUE(dlgt::writeWav(wav, 44100, 16, 2, dlgt::sine(44100, 2, 16, 44100, 1000, 0.5)));
  tb::dsd::DsfSpec s;
  s.channels = {tb::dsd::Bytes(2822400 / 8, 0x69), tb::dsd::Bytes(2822400 / 8, 0x96)};
  ASSERT_TRUE(tb::writeFile(dsf, tb::dsd::dsfImage(s)));
  tb::dsd::DffSpec d;
  d.data = tb::dsd::Bytes(2822400 / 8 * 2, 0x69);
  ASSERT_TRUE(tb::writeFile(dff, tb::dsd::dffImage(d)));
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();

  // Without a file: EXPORT refuses (its button is disabled too), COMBINE and
  // TAG INFO open with nothing.
  EXPECT_FALSE(ui->pushButtonEdit->isEnabled());
  w.on_pushButtonEdit_clicked();
  ASSERT_EQ(dlgt::messageBoxes(boxes).size(), 1u);
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].title, "File Not Opened");
  EXPECT_EQ(dlgt::messageBoxes(boxes)[0].text, "Please open audio file.");
  EXPECT_FALSE(w.exportWindow()->isVisible());
  dlgt::spare(boxes, w.combineWindow());
  QTest::mouseClick(ui->pushButton_Combine, Qt::LeftButton);
  EXPECT_TRUE(w.combineWindow()->isVisible());
  EXPECT_EQ(w.combineWindow()->ui->label_HeadName->text(), "Please drag & drop a sound file here.");
  w.combineWindow()->hide();
  w.on_pushButtonEditTag_clicked();
  EXPECT_TRUE(w.tagEditor()->isVisible());
  EXPECT_EQ(w.tagEditor()->tagType(), eTagTypeWav);
  w.tagEditor()->hide();

  // IN to OUT of 99 samples refuses the export, 100 samples opens it.
  open(w, wav, boxes);
  const double T = 44100.0;
  trackGraphic* v = ui->widgetTrack1;
  struct Case {
    long long out;
    bool opens;
  };
  for (const Case& c : {Case{99, false}, Case{100, true}}) {
    SCOPED_TRACE(c.out);
    const size_t before = dlgt::messageBoxes(boxes).size();
    v->mInPoint = v->mFadeInEnd = 0.0;
    v->mOutPoint = v->mFadeOutStart = (double(c.out) + 0.5) / T;
    w.trackEditParamChanged();
    ASSERT_EQ(w.editParam().outSample, c.out);
    dlgt::spare(boxes, w.exportWindow());
    QTest::mouseClick(ui->pushButtonEdit, Qt::LeftButton);
    EXPECT_EQ(w.exportWindow()->isVisible(), c.opens);
    if (!c.opens) {
      ASSERT_EQ(dlgt::messageBoxes(boxes).size(), before + 1);
      EXPECT_EQ(dlgt::messageBoxes(boxes).back().title, "Cannot Export");
      EXPECT_EQ(dlgt::messageBoxes(boxes).back().text, "IN - OUT too short.");
    } else {
      EXPECT_EQ(w.exportWindow()->mSrcFilePath, QString::fromStdString(wav));
      EXPECT_EQ(w.exportWindow()->mEditParam.inSample, 0);
      EXPECT_EQ(w.exportWindow()->mEditParam.outSample, 100);
      w.exportWindow()->hide();
    }
  }

  // TAG INFO's tag type and COMBINE's head follow the open file.
  struct TagCase {
    std::string file;
    tEnumTagType type;
  };
  for (const TagCase& c :
       {TagCase{wav, eTagTypeWav}, TagCase{dsf, eTagTypeDsf}, TagCase{dff, eTagTypeDsdiff}}) {
    SCOPED_TRACE(c.file);
    boxes.onDialog([](QDialog* dlg) { dlg->reject(); });  // a DSD question, if any
    open(w, c.file, boxes);
    w.on_pushButtonEditTag_clicked();
    EXPECT_EQ(w.tagEditor()->tagType(), c.type);
    w.tagEditor()->hide();
    dlgt::spare(boxes, w.combineWindow());
    QTest::mouseClick(ui->pushButton_Combine, Qt::LeftButton);
    EXPECT_EQ(w.combineWindow()->ui->label_HeadName->text(),
              QFileInfo(QString::fromStdString(c.file)).fileName());
    w.combineWindow()->hide();
  }
}

TEST_F(MainWindowConvert, ExportWhilePlayingStopsPlaybackFirstAndWritesTheRegionAsDsd64) {
  // A tone on a bin centre of the analysis at the decoder's 352.8 kHz.
  const double f0 = 372.0 * 352800.0 / 131072.0;
  const std::string src = path("take.wav");
  ASSERT_TRUE(dlgt::writeWav(src, 96000, 24, 2, dlgt::sine(96000 * 3, 2, 24, 96000, f0, 0.5)));
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  open(w, src, boxes);
  // IN and OUT with clicks into the view and SET IN / SET OUT.
  clickView(w, 0.15);
  QTest::mouseClick(ui->setPointButtonSetIn, Qt::LeftButton);
  clickView(w, 0.85);
  QTest::mouseClick(ui->setPointButtonSetOut, Qt::LeftButton);
  gui::settle(20);
  const long long in = w.editParam().inSample, out = w.editParam().outSample;
  // (the view's plot area is inset from its edges)
  EXPECT_NEAR(double(in), 0.15 * 288000, 288000 * 0.03);
  EXPECT_NEAR(double(out), 0.85 * 288000, 288000 * 0.03);
  EXPECT_GT(out - in, 288000 / 2);
  // A fade-in of 0.1 s at IN.
  ui->widgetTrack1->mFadeInEnd = ui->widgetTrack1->mInPoint + 9600.0 / 288000.0;
  w.trackEditParamChanged();
  EXPECT_NEAR(double(w.editParam().fadeInLength), 9600, 1);
  // The title typed in the tag editor. For a WAV source the editor keeps
  // its title field disabled (a WAV carries no title); the DSF target does,
  // so the editor is switched to the target's tag type first.
  w.on_pushButtonEditTag_clicked();
  w.tagEditor()->setTagType(eTagTypeDsf);
  QTest::keyClicks(w.tagEditor()->findChild<QLineEdit*>("lineEditTitle"), "Take One");
  QTest::mouseClick(
      w.tagEditor()->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
      Qt::LeftButton);
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(w.tagInfo().title)), "Take One");

  tConversionStart seen;
  audioThread* producer = w.producer();
  QObject::connect(
      &w.exportWindow()->mThread, &audioThread::transactionStarted_, &w.exportWindow()->mThread,
      [&](int) {
        ++seen.starts;
        seen.playbackBusy = producer->getStatus() != 0 || producer->mRunning.load();
      },
      Qt::DirectConnection);
  // Play from IN; EXPORT while it plays.
  ASSERT_TRUE(playUntil(w, in));
  dlgt::spare(boxes, w.exportWindow());
  QTest::mouseClick(ui->pushButtonEdit, Qt::LeftButton);
  ASSERT_TRUE(w.exportWindow()->isVisible());
  Ui::DialogEdit* e = w.exportWindow()->ui;
  e->BounceFormat->setCurrentIndex(e->BounceFormat->findText("DSF(DSD)"));
  e->BounceFreq->setCurrentIndex(e->BounceFreq->findText("2.8MHz"));
  e->checkBoxApplyShortFade->setChecked(false);
  const QString dst = e->plainTextEditDir->text() + "/" + e->plainTextEditFile->text() + ".dsf";
  QTest::mouseClick(e->pushBounce, Qt::LeftButton);
  EXPECT_FALSE(ui->playButton->isChecked()) << "playback is stopped by EXPORT";
  ASSERT_TRUE(
      gui::waitUntil([&] { return dlgt::countBoxText(boxes, "Export completed.") == 1; }, 120000));
  EXPECT_EQ(seen.starts.load(), 1);
  EXPECT_FALSE(seen.playbackBusy.load()) << "the producer was idle when the export started";
  EXPECT_EQ(sculpt::conversionGate::holder(), sculpt::tConversionUser::kNone);

  std::istringstream r(py({"dsf", dst.toStdString(), std::to_string(f0), "0.2"}));
  int rate = 0;
  long long frames = 0;
  double sinad = 0;
  std::string title;
  r >> rate >> frames >> sinad;
  std::getline(r >> std::ws, title);
  EXPECT_EQ(rate, 352800);
  // The DSF's last block is padded: at most 4096 bytes of one channel.
  EXPECT_GE(frames, (out - in) * 352800 / 96000 - 8);
  EXPECT_LE(frames, (out - in) * 352800 / 96000 + 4096);
  EXPECT_GE(sinad, 95.0) << "in the flat part after the fade-in";
  EXPECT_EQ(title, "Take One");
}

TEST_F(MainWindowConvert, CombineWhilePlayingStopsPlaybackAndJoinsHeadThenTail) {
  const std::string head = path("head.dff"), tail = path("tail.dff");
  for (const std::string& f : {head, tail}) {
    tb::dsd::DffSpec d;
    uint32_t x = f == head ? 7u : 11u;
    d.data.resize(2822400 / 8 * 2 * (f == head ? 3 : 1) + 6);
    for (auto& b : d.data) {
      x = x * 1664525u + 1013904223u;
      b = uint8_t(x >> 24);
    }
    ASSERT_TRUE(tb::writeFile(f, tb::dsd::dffImage(d)));
  }
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  open(w, head, boxes);
  ASSERT_TRUE(playUntil(w, 0));
  bool busyAtCombine = true;
  QObject::connect(w.combineWindow(), &DialogCombine::combineExecute, &w, [&] {
    busyAtCombine = w.producer()->getStatus() != 0 || w.producer()->mRunning.load();
  });
  dlgt::spare(boxes, w.combineWindow());
  QTest::mouseClick(ui->pushButton_Combine, Qt::LeftButton);
  Ui::DialogCombine* c = w.combineWindow()->ui;
  EXPECT_EQ(c->label_HeadName->text(), "head.dff");
  boxes.chooseFile(QString::fromStdString(tail));
  QTest::mouseClick(c->pushButtonSelectTail, Qt::LeftButton);
  ASSERT_EQ(c->label_TailName->text(), "tail.dff");
  c->plainTextEditDir->setText(QString::fromStdString(mDir));
  c->plainTextEditFile->setText("joined");
  const std::string dst = mDir + "/joined" + c->plainTextEditFileType->text().toStdString();
  QTest::mouseClick(c->pushButton, Qt::LeftButton);
  ASSERT_TRUE(
      gui::waitUntil([&] { return dlgt::countBoxText(boxes, "Combine completed.") == 1; }, 60000));
  EXPECT_FALSE(busyAtCombine) << "playback was stopped before the combine";
  EXPECT_FALSE(ui->playButton->isChecked());
  std::istringstream r(py({"dff", head, tail, dst}));
  long long h = 0, t = 0, all = 0, equal = 0;
  r >> h >> t >> all >> equal;
  EXPECT_EQ(all, h + t);
  EXPECT_EQ(equal, 1) << "the result's bits are head then tail";
  // The result opens and plays.
  w.combineWindow()->hide();
  open(w, dst, boxes);
  EXPECT_EQ(w.fileInfo().totalSamples, (unsigned long long)(h + t) / 2 * 8);
  ASSERT_TRUE(playUntil(w, 0));
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  EXPECT_EQ(dlgt::countBoxText(boxes, "Cannot Open"), 0);
}

TEST_F(MainWindowConvert, TagConfirmationUpdatesTheRecordAndItsStartSample) {
  // One hour and 123 samples: not on a frame.
  const long long ref = 96000LL * 3600 + 123;
  const std::string src = path("bwf.wav");
  ASSERT_TRUE(dlgt::writeWav(src, 96000, 24, 2, dlgt::sine(96000, 2, 24, 96000, 1000, 0.5), ref));
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  open(w, src, boxes);
  EXPECT_EQ(w.tagInfo().startSample, (unsigned long long)ref)
      << "the record keeps the file's exact reference";
  EXPECT_EQ(w.tagInfo().hour, 1);
  // Confirming the tag unchanged keeps it; a new time code gives its sample.
  w.on_pushButtonEditTag_clicked();
  DialogEditTag* t = w.tagEditor();
  QTest::mouseClick(t->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  EXPECT_EQ(w.tagInfo().startSample, (unsigned long long)ref);
  w.on_pushButtonEditTag_clicked();
  t->ui->comboBox_Hour->setCurrentIndex(2);
  t->ui->comboBoxMin->setCurrentIndex(30);
  QTest::mouseClick(t->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  EXPECT_EQ(w.tagInfo().hour, 2);
  EXPECT_EQ(w.tagInfo().minute, 30);
  tTimeCode tc{2, 30, uint32_t(w.tagInfo().tcSecond), uint32_t(w.tagInfo().tcFrame)};
  unsigned long long expected = 0;
  gTc_convTimeCodeToSample(&tc, &expected, 96000, w.frameType());
  EXPECT_EQ(w.tagInfo().startSample, expected);
  // The export window's confirmation takes the same way.
  w.tagParamConfirmedExportWindow();
  EXPECT_EQ(w.tagInfo().startSample, expected);
}

}  // namespace

namespace {

TEST_F(MainWindowConvert, ACursorClickWhilePlayingStopsOnceAndAnEmptyViewGivesNoNaN) {
  const std::string src = path("click.wav");
  ASSERT_TRUE(dlgt::writeWav(src, 44100, 16, 2, dlgt::sine(44100 * 6, 2, 16, 44100, 1000, 0.5)));
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  trackGraphic* v = ui->widgetTrack1;
  // No file: a cursor report computes nothing from a total of 0.
  v->mMoveMode = kTrackMoveCursor;
  v->mCursorPos = 0.5;
  w.trackEditParamChanged();
  EXPECT_EQ(w.playPosition(), 0);
  v->mMoveMode = kTrackMoveNone;
  w.trackEditParamChanged();

  open(w, src, boxes);
  ASSERT_TRUE(playUntil(w, 0));
  // A press into the view while playing: playback stops, the cursor is there.
  const QPoint at(v->width() / 2, v->height() / 2);
  QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, at);
  gui::settle(10);
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(w.transportState(), 7);
  EXPECT_EQ(w.producer()->getStatus(), 0);
  EXPECT_NEAR(double(w.playPosition()), 0.5 * 44100 * 6, 44100 * 6 * 0.03);
  // Play again while the same press lasts (overview redraws repeat the edit
  // signal): the click is not taken a second time.
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  ASSERT_TRUE(gui::waitUntil([&] { return w.producer()->getStatus() == 1; }, 5000));
  ASSERT_EQ(v->mMoveMode, int(kTrackMoveCursor));
  w.trackEditParamChanged();
  w.trackEditParamChanged();
  EXPECT_TRUE(ui->playButton->isChecked());
  EXPECT_EQ(w.producer()->getStatus(), 1) << "playback goes on";
  QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, at);
  gui::settle(10);
  // After the release a new click stops again.
  clickView(w, 0.25);
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(w.producer()->getStatus(), 0);
  EXPECT_EQ(dlgt::messageBoxes(boxes).size(), 0u);
}

}  // namespace
