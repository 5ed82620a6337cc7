// ctest-labels: no_tsan
// The combine window from outside: head and tail files chosen as the user
// chooses them (Select, drag and drop), COMBINE pressed, and the combined
// file read back by Python readers (numpy for WAV, a bit-stream reader for
// DSF and DSDIFF) and ffprobe. Refusals leave the sources byte-identical and
// nothing behind in the folders.
#include "app/conversionGate.h"
#include "app/skdProgressDialog.h"
#include "audio/libLocator.h"
#include "dialogs/dialogCombine.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/dialogTestUtil.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"
#include "tests/support/byteImage.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <sstream>

namespace {

// The script parses head, tail and result itself, so the check does not lean on the library that
// wrote the result. It prints "equal" or "differ", the length and, for WAV, the time reference
// from the bext chunk. DSF bits are unpacked lowest bit first and cut to the sample count in the
// header, which drops the padding of the last block. DSDIFF bytes are interleaved by channel and
// unpacked highest bit first.
const char* const kReaders = R"PY(
import sys
import numpy as np

def wav(path):
    b = open(path, 'rb').read()
    pos, fmt, data, bext = 12, None, None, None
    while pos + 8 <= len(b):
        cid = b[pos:pos + 4]; size = int.from_bytes(b[pos + 4:pos + 8], 'little')
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ': fmt = body
        elif cid == b'data': data = body
        elif cid == b'bext': bext = body
        pos += 8 + size + (size & 1)
    ch = int.from_bytes(fmt[2:4], 'little'); bits = int.from_bytes(fmt[14:16], 'little')
    sb = bits // 8
    frames = np.frombuffer(data, dtype=np.uint8).reshape(-1, sb * ch)
    ref = int.from_bytes(bext[338:346], 'little') if bext is not None else None
    return frames, ref

def dsf(path):
    b = open(path, 'rb').read()
    assert b[:4] == b'DSD '
    fmt = b[28:28 + 52]
    assert fmt[:4] == b'fmt '
    ch = int.from_bytes(fmt[24:28], 'little')
    count = int.from_bytes(fmt[36:44], 'little')
    block = int.from_bytes(fmt[44:48], 'little')
    d = 28 + 52
    assert b[d:d + 4] == b'data'
    size = int.from_bytes(b[d + 4:d + 12], 'little') - 12
    raw = np.frombuffer(b[d + 12:d + 12 + size], dtype=np.uint8).reshape(-1, ch, block)
    out = []
    for c in range(ch):
        bits = np.unpackbits(raw[:, c, :].reshape(-1), bitorder='little')
        out.append(bits[:count])
    return out

def dff(path):
    b = open(path, 'rb').read()
    assert b[:4] == b'FRM8'
    pos, ch, data = 16, None, None
    def walk(p, end):
        nonlocal ch, data
        while p + 12 <= end:
            cid = b[p:p + 4]; size = int.from_bytes(b[p + 4:p + 12], 'big')
            if cid == b'PROP': walk(p + 16, p + 12 + size)
            elif cid == b'CHNL': ch = int.from_bytes(b[p + 12:p + 14], 'big')
            elif cid == b'DSD ': data = b[p + 12:p + 12 + size]
            p += 12 + size + (size & 1)
    walk(16, len(b))
    raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, ch)
    return [np.unpackbits(raw[:, c]) for c in range(ch)]

kind, head, tail, out = sys.argv[1:5]
if kind == 'wav':
    h, _ = wav(head); t, _ = wav(tail); o, ref = wav(out)
    ok = o.shape[0] == h.shape[0] + t.shape[0] and np.array_equal(o, np.concatenate([h, t]))
    print('equal' if ok else 'differ', o.shape[0], ref)
else:
    rd = dsf if kind == 'dsf' else dff
    h, t, o = rd(head), rd(tail), rd(out)
    ok = len(o) == len(h) and all(np.array_equal(o[c], np.concatenate([h[c], t[c]])) for c in range(len(h)))
    print('equal' if ok else 'differ', len(o[0]), None)
)PY";

// The same seed gives the same bytes. Noise makes a shifted, repeated or swapped stretch show up
// in the comparison, which silence or a short pattern could hide.
std::vector<uint8_t> noise(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& x : v) x = uint8_t(g());
  return v;
}

bool writeDsf(const QString& path, size_t bytesPerChannel, unsigned seed) {
  tb::dsd::DsfSpec s;
  // The channels use neighbouring seeds and so differ, which lets the reader notice swapped
  // channels. DSF stores them in separate blocks, hence one vector per channel.
  s.channels = {noise(bytesPerChannel, seed), noise(bytesPerChannel, seed + 1)};
  return tb::writeFile(path.toStdString(), tb::dsd::dsfImage(s));
}

bool writeDff(const QString& path, size_t bytesPerChannel, unsigned seed) {
  tb::dsd::DffSpec s;
  // DSDIFF holds the channels interleaved byte by byte, so a single noise stream of twice the
  // length fills both.
  s.data = noise(bytesPerChannel * 2, seed);
  return tb::writeFile(path.toStdString(), tb::dsd::dffImage(s));
}

// Drives a real combine window through its widgets, with a watcher that answers the modal boxes.
// Since boxes is declared after w, it is destroyed first, and the dialog's own destructor runs
// without it.
struct CombineRig {
  std::unique_ptr<DialogCombine> w;
  QLineEdit *dir = nullptr, *file = nullptr, *type = nullptr;
  QPushButton *combine = nullptr, *selHead = nullptr, *selTail = nullptr;
  labelCombine *head = nullptr, *tail = nullptr;
  gui::ModalWatcher boxes;

  explicit CombineRig(const QString& folder) {
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    w.reset(new DialogCombine);
    // The widgets are found by object name, and findChild gives null for a name that is not there.
    // Renaming one in the dialog means changing it here too.
    dir = w->findChild<QLineEdit*>("plainTextEditDir");
    file = w->findChild<QLineEdit*>("plainTextEditFile");
    type = w->findChild<QLineEdit*>("plainTextEditFileType");
    combine = w->findChild<QPushButton*>("pushButton");
    selHead = w->findChild<QPushButton*>("pushButtonSelectHead");
    selTail = w->findChild<QPushButton*>("pushButtonSelectTail");
    head = w->findChild<labelCombine*>("label_HeadName");
    tail = w->findChild<labelCombine*>("label_TailName");
    QDir::setCurrent(folder);
    w->setDestination(nullptr);
    dlgt::spare(boxes, w.get());
    // Ok is the standing answer, so an overwrite question is accepted unless a test sets another
    // answer first.
    boxes.answer(QMessageBox::Ok);
    w->show();
  }
  void select(QPushButton* b, const QString& path) {
    // The file has to be set before the click, because the click may not return until the file
    // dialog it opens has been closed.
    boxes.chooseFile(path);
    QTest::mouseClick(b, Qt::LeftButton);
    gui::settle(50);
  }
  // A drop of `urls` on the label, as a drag from the desktop delivers it.
  static bool drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event never gets the drop, so a refusal
    // at either stage returns false.
    if (!enter.isAccepted()) return false;
    QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
    return ev.isAccepted();
  }
  QString combineNow(int ms = 60000) {
    // Boxes of earlier calls stay in the list, so only a count above this one means that this
    // click led to a message.
    const size_t before = dlgt::messageBoxes(boxes).size();
    QTest::mouseClick(combine, Qt::LeftButton);
    // Both conditions are needed. An overwrite question already counts as a new box, but the job
    // it leads to is still busy, and the last text is the outcome only once that job has ended. On
    // a timeout without a new box the result is an empty string.
    gui::waitUntil([&] { return !w->isBusy() && dlgt::messageBoxes(boxes).size() > before; }, ms);
    const auto b = dlgt::messageBoxes(boxes);
    return b.size() > before ? b.back().text : QString();
  }
};

class CombineE2E : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without its own
  // folder.
  void SetUp() override { ASSERT_TRUE(d.isValid()); }
  QString p(const QString& n) const { return d.filePath(n); }
  QTemporaryDir d;
};

TEST_F(CombineE2E, HeadThenTailForEveryFormatWithLengthsThatAreNotWholeBlocks) {
  struct Case {
    const char* kind;
    const char* ext;
    std::function<bool(const QString&, unsigned)> make;  // seed decides the length
  } cases[] = {
      {"wav", "wav",
       [](const QString& f, unsigned seed) {
         // The head has 1001 frames and the tail 1001 + 331 = 1332, so a correct result has 2333.
         // The 123456 passed to both sources must not reach the result, whose start time is
         // checked to be 0 further down.
         return dlgt::writeWav(f.toStdString(), 96000, 24, 2,
                               dlgt::sine(1001 + seed * 331, 2, 24, 96000, 997, 0.4), 123456);
       }},
      {"dsf", "dsf",
       [](const QString& f, unsigned seed) { return writeDsf(f, 5000 + seed * 1237, seed); }},
      {"dff", "dff",
       [](const QString& f, unsigned seed) { return writeDff(f, 5001 + seed * 777, seed); }},
  };
  // The cases share one folder, so each removes its files at the end. Otherwise the exact listing
  // of the next case would include them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const QString head = p(QString("take.one.%1").arg(c.ext)),
                  tail = p(QString("take2.%1").arg(c.ext));
    ASSERT_TRUE(c.make(head, 0));
    ASSERT_TRUE(c.make(tail, 1));
    const std::string hs = dlgt::sha256(head), ts = dlgt::sha256(tail);
    CombineRig rig(d.path());
    rig.select(rig.selHead, head);
    // The tail comes by drop and the head by the Select button, so one pass covers both ways of
    // choosing a file.
    ASSERT_TRUE(CombineRig::drop(rig.tail, {QUrl::fromLocalFile(tail)}));
    gui::settle(50);
    // The proposed name joins the two base names with an underscore and drops the inner dot:
    // take.one and take2 become takeone_take2. The extension goes into its own field.
    EXPECT_EQ(rig.file->text(), "takeone_take2");
    EXPECT_EQ(rig.type->text(), QString(".") + c.ext);
    EXPECT_EQ(rig.combineNow(), "Combine completed.");
    EXPECT_FALSE(rig.w->isVisible());
    const QString out = p(QString("takeone_take2.%1").arg(c.ext));
    std::string res;
    ASSERT_EQ(
        dlgt::runPython(kReaders,
                        {c.kind, head.toStdString(), tail.toStdString(), out.toStdString()}, &res),
        0)
        << res;
    // The first six characters hold the verdict; "differ" has the same length, so the two cannot
    // be confused.
    EXPECT_EQ(res.substr(0, 6), "equal ") << res;
    if (std::string(c.kind) == "wav") {
      // The blank before the 0 matters: it ties the match to the whole last field, where a start
      // time such as 10 would not fit. A result without a bext chunk prints None and fails as
      // well.
      EXPECT_NE(res.find(" 0\n"), std::string::npos) << res;  // start time 0
    }
    std::string probe;
    EXPECT_EQ(tb::run("ffprobe -v error " + tb::shellQuote(out.toStdString()), &probe), 0) << probe;
    EXPECT_EQ(dlgt::sha256(head), hs);
    EXPECT_EQ(dlgt::sha256(tail), ts);
    // The folder may hold the two sources and the result and nothing else, so a temporary file
    // left by the job fails the comparison. The names are sorted to match the listing.
    QStringList expected{QFileInfo(head).fileName(), QFileInfo(out).fileName(),
                         QFileInfo(tail).fileName()};
    expected.sort();
    EXPECT_EQ(dlgt::entries(d.path()), expected.join(", ").toStdString());
    QFile::remove(head);
    QFile::remove(tail);
    QFile::remove(out);
    // The job must have given the conversion gate back by now, although the window object still
    // exists.
    EXPECT_EQ(sculpt::conversionGate::holder(), sculpt::tConversionUser::kNone);
  }
}

TEST_F(CombineE2E, AnExistingDestinationIsReplacedOnlyBySuccess) {
  const QString head = p("a.wav"), tail = p("b.wav"), dst = p("a_b.wav");
  ASSERT_TRUE(
      dlgt::writeWav(head.toStdString(), 48000, 16, 2, dlgt::sine(4800, 2, 16, 48000, 440, 0.3)));
  ASSERT_TRUE(
      dlgt::writeWav(tail.toStdString(), 48000, 16, 2, dlgt::sine(2400, 2, 16, 48000, 660, 0.3)));
  // The old destination differs from the sources in rate, channels and length, so its hash cannot
  // match a combined file by chance.
  ASSERT_TRUE(
      dlgt::writeWav(dst.toStdString(), 44100, 16, 1, dlgt::sine(100, 1, 16, 44100, 100, 0.1)));
  const std::string old = dlgt::sha256(dst);
  CombineRig rig(d.path());
  rig.select(rig.selHead, head);
  rig.select(rig.selTail, tail);
  // Cancel in the question: nothing happens.
  rig.boxes.answer(QMessageBox::Cancel);
  QTest::mouseClick(rig.combine, Qt::LeftButton);
  // A job started in spite of Cancel gets time to show itself before the checks that nothing
  // happened.
  gui::settle(200);
  EXPECT_EQ(dlgt::countBoxText(rig.boxes, "a_b.wav already exists.\nDo you want to overwrite?"), 1);
  EXPECT_FALSE(rig.w->isBusy());
  EXPECT_EQ(dlgt::sha256(dst), old);
  // The tail goes away after it was chosen: the library fails, the old file stays.
  ASSERT_TRUE(QFile::rename(tail, p("b.moved")));
  // From here the overwrite question is accepted, so the failure comes from the job itself and not
  // from the question.
  rig.boxes.answer(QMessageBox::Ok);
  EXPECT_EQ(rig.combineNow(), "Combine failed.\n[Code = -3]");
  EXPECT_TRUE(rig.w->isVisible());
  EXPECT_EQ(dlgt::sha256(dst), old);
  // The listing also rules out a partial or temporary file beside the old destination.
  EXPECT_EQ(dlgt::entries(d.path()), "a.wav, a_b.wav, b.moved");
  // Back in place: the combined file replaces the old one.
  ASSERT_TRUE(QFile::rename(p("b.moved"), tail));
  // The same window is used again without choosing the files anew, so a failed job must leave the
  // selection usable.
  EXPECT_EQ(rig.combineNow(), "Combine completed.");
  EXPECT_NE(dlgt::sha256(dst), old);
  std::string res;
  ASSERT_EQ(dlgt::runPython(
                kReaders, {"wav", head.toStdString(), tail.toStdString(), dst.toStdString()}, &res),
            0);
  EXPECT_EQ(res.substr(0, 6), "equal ") << res;
}

TEST_F(CombineE2E, RefusalsLeaveTheSourcesAndTheFoldersAsTheyWere) {
  const QString head = p("h.wav"), tail = p("t.wav"), dsf = p("t.dsf");
  ASSERT_TRUE(
      dlgt::writeWav(head.toStdString(), 48000, 24, 2, dlgt::sine(4800, 2, 24, 48000, 440, 0.3)));
  ASSERT_TRUE(
      dlgt::writeWav(tail.toStdString(), 48000, 24, 2, dlgt::sine(2400, 2, 24, 48000, 660, 0.3)));
  ASSERT_TRUE(writeDsf(dsf, 4096, 7));
  // The link target is relative and resolves inside the same folder, so writing through hlink.wav
  // would overwrite the head.
  ASSERT_EQ(::symlink("h.wav", p("hlink.wav").toLocal8Bit().constData()), 0);
  // A hard link has a path of its own and nothing to resolve, so comparing names or canonical
  // paths would miss it. The refusal has to rest on the identity of the file.
  ASSERT_EQ(::link(tail.toLocal8Bit().constData(), p("thard.wav").toLocal8Bit().constData()), 0);
  const std::string hs = dlgt::sha256(head), ts = dlgt::sha256(tail);
  // Taken after both links were made, so the listing covers them too, and a refusal that removed
  // or replaced a link by name would be noticed.
  const std::string before = dlgt::entries(d.path());
  const QString same =
      "The combined file would replace the head or the tail file.\nPlease choose another file name "
      "or folder.";
  struct Case {
    const char* what;
    QString tail, folder, name, box;
  } cases[] = {
      {"destination is the head", tail, d.path(), "h", same},
      {"destination is the tail by ./", tail, d.path() + "/.", "t", same},
      {"destination is a symbolic link to the head", tail, d.path(), "hlink", same},
      {"destination is a hard link of the tail", tail, d.path(), "thard", same},
      {"different formats", dsf, d.path(), "x", "File format of two files does not match."},
      {"a folder that does not exist", tail, d.path() + "/missing", "x",
       "Combine failed.\n[Code = -1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new window, so no selection, folder or name carries over from the one
    // before.
    CombineRig rig(d.path());
    rig.select(rig.selHead, head);
    rig.select(rig.selTail, c.tail);
    // Folder and name are typed in after both files were chosen, to replace whatever the window
    // proposed from them.
    rig.dir->setText(c.folder);
    rig.file->setText(c.name);
    const QString text = rig.combineNow(20000);
    // A missing folder gets past the checks of the window and fails in the job with code -1,
    // whereas the tail that had gone missing in the test above gave -3.
    EXPECT_EQ(text, c.box);
    EXPECT_EQ(dlgt::sha256(head), hs);
    EXPECT_EQ(dlgt::sha256(tail), ts);
    EXPECT_EQ(dlgt::entries(d.path()), before);
  }
}

TEST_F(CombineE2E, AReadOnlyHeadFolderStillCombinesIntoAWritableFolder) {
  QDir(d.path()).mkdir("ro");
  const QString head = p("ro/h.wav"), tail = p("t.wav");
  ASSERT_TRUE(
      dlgt::writeWav(head.toStdString(), 48000, 16, 2, dlgt::sine(4800, 2, 16, 48000, 440, 0.3)));
  ASSERT_TRUE(
      dlgt::writeWav(tail.toStdString(), 48000, 16, 2, dlgt::sine(2400, 2, 16, 48000, 660, 0.3)));
  ::chmod(head.toLocal8Bit().constData(), 0444);
  ::chmod(p("ro").toLocal8Bit().constData(), 0555);
  const std::string hs = dlgt::sha256(head);
  CombineRig rig(d.path());
  rig.select(rig.selHead, head);
  rig.select(rig.selTail, tail);
  rig.dir->setText(d.path());
  EXPECT_EQ(rig.combineNow(), "Combine completed.");
  EXPECT_EQ(dlgt::sha256(head), hs);
  // The head's folder holds the head alone, so the job neither needed nor left a file beside its
  // source.
  EXPECT_EQ(dlgt::entries(p("ro")), "h.wav");
  // A read-only head gives a writable result.
  EXPECT_TRUE(QFileInfo(p("h_t.wav")).isWritable());
  ::chmod(p("ro").toLocal8Bit().constData(), 0755);
  // The folder is writable again before this possible return, as QTemporaryDir could not remove
  // its contents otherwise.
  if (::geteuid() == 0) return;  // root writes into read-only folders
  // A read-only destination folder: refused by the file system, nothing left.
  rig.w->show();
  // The window closed after the success above and is shown again for this part. The tail serves as
  // head and tail at once, which is allowed as long as the destination is a third file.
  rig.select(rig.selHead, tail);
  rig.select(rig.selTail, tail);
  ::chmod(p("ro").toLocal8Bit().constData(), 0555);
  rig.dir->setText(p("ro"));
  EXPECT_EQ(rig.combineNow(), "Combine failed.\n[Code = -1]");
  // The h.wav listed here is the head of the first part; nothing was added next to it.
  EXPECT_EQ(dlgt::entries(p("ro")), "h.wav");
  ::chmod(p("ro").toLocal8Bit().constData(), 0755);
}

// While a job runs the fields it reads cannot change: COMBINE, Select, the
// folder and name and drops are refused; closing waits for the job.
TEST_F(CombineE2E, AJobInProgressLocksTheWindowAndTheDestructorWaitsForIt) {
  const QString head = p("big1.wav"), tail = p("big2.wav"), other = p("other.wav");
  // Two minutes of audio per file keep the job going long enough for the checks below to meet it
  // still running.
  const auto big = dlgt::sine(48000 * 120, 2, 24, 48000, 440, 0.3);  // 34 MB each
  ASSERT_TRUE(dlgt::writeWav(head.toStdString(), 48000, 24, 2, big));
  ASSERT_TRUE(dlgt::writeWav(tail.toStdString(), 48000, 24, 2, big));
  ASSERT_TRUE(
      dlgt::writeWav(other.toStdString(), 48000, 24, 2, dlgt::sine(480, 2, 24, 48000, 440, 0.3)));
  {
    // The inner scope ends the rig while the job may still run, so the listing after it sees what
    // the destructor left behind.
    CombineRig rig(d.path());
    rig.select(rig.selHead, head);
    rig.select(rig.selTail, tail);
    QTest::mouseClick(rig.combine, Qt::LeftButton);
    ASSERT_TRUE(rig.w->isBusy());
    EXPECT_FALSE(rig.combine->isEnabled());
    EXPECT_FALSE(rig.selHead->isEnabled());
    EXPECT_FALSE(rig.dir->isEnabled());
    EXPECT_FALSE(rig.file->isEnabled());
    // The drop may be accepted as an event; what counts is that it does not change the chosen
    // tail. The next line checks the path by itself.
    EXPECT_FALSE(CombineRig::drop(rig.tail, {QUrl::fromLocalFile(other)}) &&
                 rig.w->mTailFilePath == other);
    EXPECT_EQ(rig.w->mTailFilePath, tail);
    rig.w->close();
    // close() is refused while the job runs, so the window has to stay visible.
    EXPECT_TRUE(rig.w->isVisible());
    // The progress dialog cannot be dismissed while the job runs.
    ASSERT_NE(rig.w->mProgressDialog, nullptr);
    // The job can end between the checks, and then the progress dialog may rightly be gone, so
    // this part runs only while the window is still busy.
    if (rig.w->isBusy()) {
      rig.w->mProgressDialog->reject();
      EXPECT_TRUE(rig.w->mProgressDialog->isVisible());
    }
    // The destructor runs with the job still going.
  }
  // The worker ended inside the destructor; the destination is complete or absent.
  EXPECT_EQ(dlgt::entries(d.path()).find("_SculptEditor"), std::string::npos)
      << dlgt::entries(d.path());
}

TEST_F(CombineE2E, EmptyAndRemoteDropsAreIgnored) {
  CombineRig rig(d.path());
  // The label's own text is kept for comparison, so the test does not depend on its wording.
  const QString placeholder = rig.head->text();
  EXPECT_FALSE(CombineRig::drop(rig.head, {}));
  // A web address has no local path, so the label has nothing to open and must refuse it.
  EXPECT_FALSE(CombineRig::drop(rig.head, {QUrl("https://example.org/a.wav")}));
  EXPECT_FALSE(
      CombineRig::drop(rig.w.get(), {QUrl::fromLocalFile(p("a.wav"))}));  // outside the labels
  gui::settle(50);
  EXPECT_EQ(rig.head->text(), placeholder);
  EXPECT_TRUE(rig.head->mFilePath.isEmpty());
  // These drops are ignored silently: no text changes, no path is stored and no message appears.
  EXPECT_TRUE(dlgt::messageBoxes(rig.boxes).empty());
}

// Takes a picture of the window in each edition for a person to look at. The images are not
// compared with anything, so a changed layout does not fail the test.
TEST(CombineScreens, BothEditions) {
  QTemporaryDir d;
  const QString head = d.filePath("Morning Session take 3.wav"),
                tail = d.filePath("Evening Session.wav");
  ASSERT_TRUE(
      dlgt::writeWav(head.toStdString(), 96000, 24, 2, dlgt::sine(960, 2, 24, 96000, 440, 0.3)));
  ASSERT_TRUE(
      dlgt::writeWav(tail.toStdString(), 96000, 24, 2, dlgt::sine(960, 2, 24, 96000, 440, 0.3)));
  for (int edition : {0, 1}) {
    CombineRig rig(d.path());
    if (edition) rig.w->setEdition(kEditionQuor);
    // The head is handed over with its format details by a direct call, so this route is covered
    // without the Select button.
    rig.w->setHeadFile(head, QFileInfo(head).fileName(), 0, 96000, 24, 2, 1, "24bit");
    // Only edition 0 gets a tail, so the two pictures also show a window with both files and one
    // where the tail is still to be chosen.
    if (edition == 0) {
      ASSERT_TRUE(CombineRig::drop(rig.tail, {QUrl::fromLocalFile(tail)}));
    }
    gui::settle(100);
    gui::screenshot(rig.w.get(), edition ? "combine_window_quor" : "combine_window_modrik");
  }
}

}  // namespace
