// ctest-labels: no_tsan
// The export window from outside: a generated source, the window driven as
// the user drives it (choices, EXPORT, the answers to its boxes), and every
// exported file read by readers we did not write (ffprobe, mediainfo,
// ffmpeg, numpy, mutagen, a chunk parser in Python).
#include "app/conversionGate.h"
#include "app/skdProgressDialog.h"
#include "app/valueText.h"
#include "audio/libLocator.h"
#include "dialogs/dialogEdit.h"
#include "engine/peakEq.h"
#include "tests/support/gui/dialogTestUtil.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

// The first argument picks the mode, and the print order of that mode is a contract with the C++
// side, which reads the values back by position. The SOURCE_DIR prefix makes the dsf_sinad module
// importable. Integer samples stay unscaled next to their full scale, 8388607 for 24 bits, so that
// "equal" compares whole numbers while "level" and "gain" divide first. "equal" prints -1 as its
// third value when the shapes differ, so a wrong length cannot pass as zero differences.
const char* const kReaders = "import sys\nsys.path.insert(0, '" SOURCE_DIR
                             "/tests/py')\n"
                             R"PY(
import sys, subprocess, hashlib
from dsf_sinad import dsf_sinad
import numpy as np

def read_wav(path):
    b = open(path, 'rb').read()
    assert b[:4] in (b'RIFF', b'RF64') and b[8:12] == b'WAVE', 'not a WAV file'
    pos, fmt, data, bext = 12, None, None, None
    while pos + 8 <= len(b):
        cid = b[pos:pos + 4]
        size = int.from_bytes(b[pos + 4:pos + 8], 'little')
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ': fmt = body
        elif cid == b'data': data = body
        elif cid == b'bext': bext = body
        pos += 8 + size + (size & 1)
    tag = int.from_bytes(fmt[0:2], 'little')
    ch = int.from_bytes(fmt[2:4], 'little')
    rate = int.from_bytes(fmt[4:8], 'little')
    bits = int.from_bytes(fmt[14:16], 'little')
    if tag == 0xFFFE: tag = int.from_bytes(fmt[24:26], 'little')
    if tag == 3:
        v = np.frombuffer(data, dtype='<f4').astype(np.float64)
        return rate, bits, ch, v.reshape(-1, ch), 1.0
    sb = bits // 8
    n = len(data) // (sb * ch)
    raw = np.frombuffer(data[:n * sb * ch], dtype=np.uint8).reshape(-1, sb).astype(np.int64)
    v = np.zeros(raw.shape[0], dtype=np.int64)
    for i in range(sb): v |= raw[:, i] << (8 * i)
    v = np.where(v >= (1 << (bits - 1)), v - (1 << bits), v)
    return rate, bits, ch, v.reshape(-1, ch), float((1 << (bits - 1)) - 1)

mode = sys.argv[1]
if mode == 'level':
    rate, bits, ch, v, full = read_wav(sys.argv[2])
    x = v[:, 0] / full
    mid = x[len(x) // 4: 3 * len(x) // 4]
    print(rate, bits, ch, v.shape[0], '%.3f' % (20 * np.log10(np.sqrt(np.mean(mid ** 2)) * np.sqrt(2))))
elif mode == 'equal':
    _, _, _, s, _ = read_wav(sys.argv[2])
    _, _, _, d, _ = read_wav(sys.argv[3])
    i, o = int(sys.argv[4]), int(sys.argv[5])
    ref = s[i:o]
    print(d.shape[0], ref.shape[0], int(np.count_nonzero(d[:ref.shape[0]] != ref)) if d.shape == ref.shape else -1)
elif mode == 'gain':
    # ratio of exported to source samples at the given offsets into the region (channel 0)
    _, _, _, s, fs = read_wav(sys.argv[2])
    _, _, _, d, fd = read_wav(sys.argv[3])
    i = int(sys.argv[4])
    out = []
    for k in sys.argv[5:]:
        k = int(k)
        win = slice(k - 8, k + 8)
        a = d[win, 0] / fd; b = s[i + k - 8:i + k + 8, 0] / fs
        out.append('%.5f' % (np.dot(a, b) / np.dot(b, b)))
    print(' '.join(out), d.shape[0])
elif mode == 'sinad_dsf':
    rate, frames, n, sinad = dsf_sinad(sys.argv[2], float(sys.argv[3]), 0.1)
    print(rate, n, '%.2f' % sinad)
elif mode == 'dsf_tags':
    from mutagen.dsf import DSF
    t = DSF(sys.argv[2]).tags
    pic = [f for k, f in t.items() if k.startswith('APIC')]
    print(str(t['TIT2']))
    print(str(t['TPE1']))
    print(hashlib.sha256(pic[0].data).hexdigest() if pic else 'none')
elif mode == 'dff':
    b = open(sys.argv[2], 'rb').read()
    assert b[:4] == b'FRM8' and b[12:16] == b'DSD '
    pos, out = 16, {}
    def walk(p, end):
        while p + 12 <= end:
            cid = b[p:p + 4]; size = int.from_bytes(b[p + 4:p + 12], 'big'); body = b[p + 12:p + 12 + size]
            if cid == b'PROP':
                walk(p + 16, p + 12 + size)
            elif cid == b'FS  ':
                out['rate'] = int.from_bytes(body[:4], 'big')
            elif cid == b'DIIN':
                walk(p + 12, p + 12 + size)
            elif cid in (b'DITI', b'DIAR'):
                n = int.from_bytes(body[:4], 'big')
                out[cid.decode()] = body[4:4 + n].decode('latin-1')
            elif cid == b'bext':
                out['timeref'] = int.from_bytes(body[338:346], 'little')
            elif cid == b'DSD ':
                out['bytes'] = size
            p += 12 + size + (size & 1)
    walk(16, len(b))
    print(out.get('rate'), out.get('bytes'), out.get('timeref'), repr(out.get('DITI')), repr(out.get('DIAR')))
)PY";

// EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
// After a failure the caller still gets the text, usually a Python traceback, and its own parsing
// then fails as well.
std::string py(const std::vector<std::string>& args) {
  std::string out;
  const int rc = dlgt::runPython(kReaders, args, &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

// The window with what the main window hands it: the EQ record, the tag
// record with its buffers, the source and the edit values.
struct ExportRig {
  // The window is handed pointers into this struct, so the records and buffers are declared before
  // w. Members are destroyed in reverse order, which means the window goes first and its pointers
  // stay valid until its end.
  tPEQ peq;
  bool eqOn = false;
  // Six zero-terminated UTF-16 texts of at most 511 units each. The zero initialisation makes
  // every text start empty.
  short texts[6][512] = {};
  tID3tagInfo tag{};
  std::unique_ptr<DialogEdit> w;
  // These widgets belong to the window; the struct only borrows them, and they are gone once w is
  // reset.
  struct Form {
    QComboBox *BounceFormat, *BounceFreq, *BounceBit;
    QCheckBox* checkBoxApplyShortFade;
    QLineEdit *plainTextEditFile, *plainTextEditDir, *plainTextEditFileType;
    QPushButton* pushBounce;
  } f{};

  // The library override comes before the dialog is built, and the text buffers are connected
  // before gInitTagInfo gets the record.
  ExportRig() {
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    peq.pEnable = &eqOn;
    tag.title = texts[0];
    tag.artist = texts[1];
    tag.album = texts[2];
    tag.comment = texts[3];
    tag.genre = texts[4];
    tag.albumArtPath = texts[5];
    gInitTagInfo(&tag);
    // A start of 0 is the default. Tests that need a time reference write it after open() has
    // passed &tag on, which works only as long as the window reads the record through that pointer
    // when it exports.
    tag.startSample = 0;
    w.reset(new DialogEdit);
    w->sendParameters(&peq, 0.0, 44100);
    w->restoreChoices(0, 1, 1, true);
    // findChild searches by object name and gives null when a widget has been renamed in the form.
    // Nothing checks for that here, so a rename shows up as a crash at the first use of the
    // pointer.
    f.BounceFormat = w->findChild<QComboBox*>("BounceFormat");
    f.BounceFreq = w->findChild<QComboBox*>("BounceFreq");
    f.BounceBit = w->findChild<QComboBox*>("BounceBit");
    f.checkBoxApplyShortFade = w->findChild<QCheckBox*>("checkBoxApplyShortFade");
    f.plainTextEditFile = w->findChild<QLineEdit*>("plainTextEditFile");
    f.plainTextEditDir = w->findChild<QLineEdit*>("plainTextEditDir");
    f.plainTextEditFileType = w->findChild<QLineEdit*>("plainTextEditFileType");
    f.pushBounce = w->findChild<QPushButton*>("pushBounce");
  }
  // dst needs room for s.size() + 1 units. The cast to short keeps the 16 bits of each UTF-16
  // unit, and a character outside the basic plane takes two units. "№" (U+2116) is stored as the
  // single value 8470.
  void setText(short* dst, const QString& s) {
    for (int i = 0; i < s.size(); ++i) dst[i] = short(s.at(i).unicode());
    dst[s.size()] = 0;
  }
  // The labels describe the 96 kHz, 24-bit stereo files the tests generate, so src should be one
  // of those.
  void open(const QString& src, long long in, long long out, const QString& folder) {
    w->mSrcFilePath = src;
    w->setEditFileName(QFileInfo(src).fileName(), "WAV(PCM)", "96kHz", "24bit", "STEREO", 2);
    // This changes the working directory of the whole process. It has to happen before
    // setDestination, which gets no folder of its own here; the tests then look for the export in
    // this folder.
    QDir::setCurrent(folder);
    w->setDestination(nullptr);
    w->sendID3tagInfo(&tag, 96000, eTc23_976);
    // The values are IN, fade-in length, gain, fade-out length and OUT, all positions and lengths
    // in source frames. Without fades and with a gain of 1.0 the envelope changes nothing, which
    // the bit-for-bit test relies on.
    w->mEditParam = tWaveEditParam{in, 0, 1.0, 0, out};
  }
  // The texts must match the list entries exactly. findText gives -1 for an unknown one, and
  // setCurrentIndex(-1) then clears the selection instead of failing here. Each change also runs
  // the window's own handlers, for example the one that updates the file type field.
  void choose(const QString& format, const QString& rate, const QString& bits, bool shortFade) {
    auto* ui = &f;
    ui->BounceFormat->setCurrentIndex(ui->BounceFormat->findText(format));
    ui->BounceFreq->setCurrentIndex(ui->BounceFreq->findText(rate));
    ui->BounceBit->setCurrentIndex(ui->BounceBit->findText(bits));
    ui->checkBoxApplyShortFade->setChecked(shortFade);
  }
  // EXPORT as the user presses it; waits for the result box.
  QString exportNow(gui::ModalWatcher& boxes, int ms = 120000) {
    // Boxes from earlier steps stay in the watcher's list, so only a count above this one proves a
    // new result. The abort test needs this, because "Export aborted." is already listed when it
    // exports again.
    const size_t before = dlgt::messageBoxes(boxes).size();
    QTest::mouseClick(f.pushBounce, Qt::LeftButton);
    gui::waitUntil([&] { return !w->isBusy() && dlgt::messageBoxes(boxes).size() > before; }, ms);
    // The last box is the result; an overwrite question, if there was one, comes before it. On a
    // timeout without a new box the text is empty, so a comparison with the expected message
    // fails.
    const auto b = dlgt::messageBoxes(boxes);
    return b.size() > before ? b.back().text : QString();
  }
};

// Each test gets a new temporary folder with its own source file, and QTemporaryDir deletes the
// folder with the fixture. Tests may therefore add, replace or link files in it without affecting
// each other.
class ExportE2E : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a source that
  // was not written.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The extra dot in the base name is deliberate: the suggested export name has to drop it,
    // giving "takeone_44k".
    src = dir.filePath("take.one.wav");
    // 2 s of 24-bit 96 kHz stereo, a 1 kHz tone at -6 dBFS, a BWF time reference.
    ASSERT_TRUE(dlgt::writeWav(src.toStdString(), 96000, 24, 2,
                               dlgt::sine(192000, 2, 24, 96000, 1000, 0.5), kTimeRef));
  }
  static constexpr long long kTimeRef = 96000LL * 3600;  // one hour
  // The region is 144000 frames, or 1.5 s. kOut is exclusive, as the Python slice s[i:o] is, so
  // the expected length is exactly kOut - kIn.
  static constexpr long long kIn = 24000, kOut = 168000;
  QTemporaryDir dir;
  QString src;
};

// A conversion that changes both rate and word length cannot be compared sample by sample, so this
// test checks the stream format, length, level and start time instead.
TEST_F(ExportE2E, Pcm16At441HasTheFormatLevelAndLengthOfTheRegion) {
  ExportRig rig;
  rig.open(src, kIn, kOut, dir.path());
  rig.tag.startSample = kTimeRef;  // the main window's record holds the source's start
  rig.choose("WAV(PCM)", "44.1kHz", "16bit", false);
  rig.w->show();
  EXPECT_EQ(rig.w->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), rig.w.get());
  // The suggested name is made of the source name and the chosen rate.
  EXPECT_EQ(rig.f.plainTextEditFile->text(), "takeone_44k");
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, rig.w.get());
  EXPECT_EQ(rig.exportNow(boxes), "Export completed.");
  EXPECT_FALSE(rig.w->isVisible());  // the window hides after success
  const QString dst = dir.filePath("takeone_44k.wav");
  std::string out;
  ASSERT_EQ(tb::run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                    "default=nw=1 " +
                        tb::shellQuote(dst.toStdString()),
                    &out),
            0);
  EXPECT_NE(out.find("codec_name=pcm_s16le"), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=44100"), std::string::npos) << out;
  EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
  int rate = 0, bits = 0, ch = 0;
  long long frames = 0;
  double db = 0;
  // The order follows the print of the "level" mode. The variables start at zero, so output that
  // cannot be parsed fails the checks below.
  std::istringstream in(py({"level", dst.toStdString()}));
  in >> rate >> bits >> ch >> frames >> db;
  EXPECT_EQ(bits, 16);
  // 144000 frames at 96 kHz become 144000 * 44100 / 96000 = 66150 frames. Two frames of tolerance
  // leave room for rounding at the ends.
  EXPECT_NEAR(frames, (kOut - kIn) * 44100 / 96000, 2);
  // A sine with a peak of 0.5 has a level of 20 * log10(0.5) = -6.02 dB. The reader measures only
  // the middle half of channel 0, so effects at the edges of the region do not count.
  EXPECT_NEAR(db, -6.02, 0.05);
  // The start time follows IN, at the target's rate.
  const long long expected = (kTimeRef + kIn) * 44100 / 96000;
  out.clear();
  ASSERT_EQ(
      tb::run("ffprobe -v error -show_entries format_tags=time_reference -of default=nw=1:nk=1 " +
                  tb::shellQuote(dst.toStdString()),
              &out),
      0);
  // (345600000 + 24000) * 44100 / 96000 gives 158771025 samples. The product before the division
  // needs 64 bits.
  EXPECT_EQ(std::atoll(out.c_str()), expected) << out;
  out.clear();
  // A second reader checks the same start as a time: one hour plus 24000 / 96000 s, which is
  // 3600250 ms.
  ASSERT_EQ(
      tb::run("mediainfo --Inform='Audio;%Delay%' " + tb::shellQuote(dst.toStdString()), &out), 0);
  // mediainfo gives the start in milliseconds.
  EXPECT_NEAR(std::atof(out.c_str()), double(kTimeRef + kIn) * 1000.0 / 96000.0, 1.0) << out;
  // The export has to give the conversion gate back when it ends.
  EXPECT_EQ(sculpt::conversionGate::holder(), sculpt::tConversionUser::kNone);
}

// With the same rate, the same word length, unity gain and no fades there is nothing to compute,
// so any difference means that processing such as dither or a detour through another scale has
// crept in.
TEST_F(ExportE2E, Pcm24AtTheSameRateWithUnityGainEqualsTheRegionBitForBit) {
  ExportRig rig;
  rig.open(src, kIn, kOut, dir.path());
  rig.choose("WAV(PCM)", "96kHz", "24bit", false);
  rig.w->show();
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, rig.w.get());
  ASSERT_EQ(rig.exportNow(boxes), "Export completed.");
  long long frames = 0, ref = 0, diff = 0;
  std::istringstream in(
      py({"equal", src.toStdString(), dir.filePath("takeone_96k.wav").toStdString(),
          std::to_string(kIn), std::to_string(kOut)}));
  in >> frames >> ref >> diff;
  EXPECT_EQ(frames, kOut - kIn);
  // This also catches a wrong shape, for which the script prints -1.
  EXPECT_EQ(diff, 0);
}

TEST_F(ExportE2E, FadesAndGainFollowTheEnvelope) {
  ExportRig rig;
  rig.open(src, kIn, kOut, dir.path());
  const long long fadeIn = 9600, fadeOut = 19200;
  // This replaces the neutral envelope that open() has set. Both fades fit inside the region with
  // a stretch of constant gain between them.
  rig.w->mEditParam = tWaveEditParam{kIn, fadeIn, 0.5, fadeOut, kOut};
  rig.choose("WAV(PCM)", "96kHz", "24bit", false);
  rig.w->show();
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, rig.w.get());
  ASSERT_EQ(rig.exportNow(boxes), "Export completed.");
  const long long len = kOut - kIn;
  // The offsets count from the start of the region: 16, 4800, 9700, 72000, 134400 and 143976. For
  // each one the script fits a single gain to 16 samples around it by least squares, so zero
  // crossings of the tone do no harm. The outermost offsets keep that window inside the file.
  std::istringstream in(
      py({"gain", src.toStdString(), dir.filePath("takeone_96k.wav").toStdString(),
          std::to_string(kIn), "16", std::to_string(fadeIn / 2), std::to_string(fadeIn + 100),
          std::to_string(len / 2), std::to_string(len - fadeOut / 2), std::to_string(len - 24)}));
  double start, halfIn, full, mid, halfOut, end;
  long long frames;
  in >> start >> halfIn >> full >> mid >> halfOut >> end >> frames;
  EXPECT_NEAR(start, 0.5 * 16 / fadeIn, 0.002);  // the ramp starts at silence
  // Half way through a linear ramp to 0.5 the gain is 0.25. An equal-power curve would give about
  // 0.354 here and fail.
  EXPECT_NEAR(halfIn, 0.25, 0.002);
  EXPECT_NEAR(full, 0.5, 0.0005);
  EXPECT_NEAR(mid, 0.5, 0.0005);
  EXPECT_NEAR(halfOut, 0.25, 0.002);
  EXPECT_NEAR(end, 0.5 * 24 / fadeOut, 0.002);  // and ends at silence
  EXPECT_EQ(frames, len);
}

// The tone is 372 * 352800 / 131072 = 1001.29 Hz. On a bin centre its energy does not leak into
// neighbouring bins, where it would be counted as noise, and the fixture's 1000 Hz tone does not
// meet that condition.
TEST_F(ExportE2E, Dsd64DsfIsCleanInBandAndCarriesTheTag) {
  // A tone on a bin centre of the analysis (2^17 points at 352.8 kHz).
  const double f0 = 372.0 * 352800.0 / 131072.0;
  const QString tone = dir.filePath("tone.wav");
  ASSERT_TRUE(
      dlgt::writeWav(tone.toStdString(), 96000, 24, 2, dlgt::sine(192000, 2, 24, 96000, f0, 0.5)));
  const QString art = dir.filePath("cover.png");
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(QColor(30, 120, 200));
  ASSERT_TRUE(img.save(art));
  ExportRig rig;
  rig.open(tone, kIn, kOut, dir.path());
  rig.setText(rig.tag.title, QString::fromUtf8("Nocturne №2"));
  rig.setText(rig.tag.artist, QString::fromUtf8("Ensemble été"));
  // The picture needs both the path and the valid flag. Like the texts, they are set after open()
  // and reach the window through the shared record.
  rig.setText(rig.tag.albumArtPath, art);
  rig.tag.albumArtValid = true;
  rig.choose("DSF(DSD)", "2.8MHz", "1bit", false);
  EXPECT_EQ(rig.f.plainTextEditFileType->text(), ".dsf");
  rig.w->show();
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, rig.w.get());
  ASSERT_EQ(rig.exportNow(boxes), "Export completed.");
  const std::string dst = dir.filePath("tone_2.8M.dsf").toStdString();
  std::string out;
  ASSERT_EQ(tb::run("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " +
                        tb::shellQuote(dst),
                    &out),
            0);
  EXPECT_NE(out.find("dsd_lsbf_planar"), std::string::npos) << out;
  // The script prints rate, n and SINAD. n is read only to get to the third value.
  std::istringstream in(py({"sinad_dsf", dst, std::to_string(f0)}));
  int rate = 0, n = 0;
  double sinad = 0;
  in >> rate >> n >> sinad;
  // The analysis works on a decimated signal: 2822400 / 8 = 352800 Hz.
  EXPECT_EQ(rate, 352800);
  EXPECT_GE(sinad, 95.0);
  // The figure goes into the gtest report as well, so a slow loss of quality is visible before the
  // limit of 95 dB is reached.
  RecordProperty("sinad_db", std::to_string(sinad));
  std::printf("DSD64 export SINAD in 20 Hz - 20 kHz: %.2f dB\n", sinad);
  const std::string tags = py({"dsf_tags", dst});
  // The script prints title, artist and the picture's SHA-256 on three lines. The hash matches
  // only if the picture file was embedded byte for byte and not encoded again.
  EXPECT_EQ(tags, std::string("Nocturne №2\nEnsemble été\n") + dlgt::sha256(art) + "\n");
}

TEST_F(ExportE2E, Dsd128DsdiffCarriesTitleArtistAndTheStartAtIn) {
  ExportRig rig;
  rig.open(src, kIn, kOut, dir.path());
  rig.tag.startSample = kTimeRef;  // the main window's record holds the source's start
  rig.setText(rig.tag.title, QString::fromUtf8("Cafe Session"));
  rig.setText(rig.tag.artist, QString::fromUtf8("Trio ★"));  // not Latin-1: emptied
  rig.choose("DSDIFF(DSD)", "5.6MHz", "1bit", false);
  EXPECT_EQ(rig.f.plainTextEditFile->text(), "takeone_5.6M");
  rig.w->show();
  gui::ModalWatcher boxes;
  dlgt::spare(boxes, rig.w.get());
  ASSERT_EQ(rig.exportNow(boxes), "Export completed.");
  std::istringstream in(py({"dff", dir.filePath("takeone_5.6M.dff").toStdString()}));
  long long rate = 0, bytes = 0, timeref = 0;
  std::string title, artist;
  in >> rate >> bytes >> timeref;
  // getline picks up the rest of the line after the third number, which is why the expected text
  // starts with a blank. The script prints the texts with repr, so a missing artist chunk appears
  // as None without quotes.
  std::getline(in, title);
  EXPECT_EQ(rate, 5644800);
  // 144000 frames become 8467200 one-bit samples per channel, which is 1058400 bytes, or 2116800
  // for both channels. The tolerance of 64 bytes allows for padding.
  EXPECT_NEAR(bytes, (kOut - kIn) * 5644800 / 96000 / 8 * 2, 64);
  // The value is 20322691200, more than 32 bits can hold, so the test also covers the upper half
  // of the time reference field.
  EXPECT_EQ(timeref, (kTimeRef + kIn) * 5644800 / 96000);
  EXPECT_EQ(title, std::string(" 'Cafe Session' None"));
  // The export writes back through the pointer it was given: the rejected artist is cleared in the
  // caller's own buffer, while the title stays as it was.
  EXPECT_EQ(rig.tag.artist[0], 0);  // emptied in the main window's record
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(rig.tag.title)),
            QString::fromUtf8("Cafe Session"));
}

// A long export, aborted: no partial file, an old target untouched, and the
// next export is not hit by that Abort.
TEST_F(ExportE2E, AbortLeavesNoPartialFileAndAnOldTargetUntouched) {
  // One minute at the highest rate used here keeps the export running long enough for the clicks
  // below to reach it.
  const QString longSrc = dir.filePath("long.wav");
  ASSERT_TRUE(dlgt::writeWav(longSrc.toStdString(), 96000, 24, 2,
                             dlgt::sine(96000 * 60, 2, 24, 96000, 1000, 0.5)));
  for (bool oldTarget : {false, true}) {
    SCOPED_TRACE(oldTarget ? "existing target" : "new target");
    const QString dst = dir.filePath("long_11.2M.dff");
    QFile::remove(dst);
    // The old target is really a WAV under a .dff name. Its content does not matter, only that its
    // bytes stay the same.
    if (oldTarget) {
      ASSERT_TRUE(dlgt::writeWav(dst.toStdString(), 44100, 16, 2,
                                 dlgt::sine(4410, 2, 16, 44100, 440, 0.3)));
    }
    const std::string before = dlgt::sha256(dst);
    // The folder listing shows temporary files that an aborted export would leave behind under
    // another name.
    const std::string entriesBefore = dlgt::entries(dir.path());
    ExportRig rig;
    rig.open(longSrc, 0, 96000 * 60, dir.path());
    rig.choose("DSDIFF(DSD)", "11.2MHz", "1bit", false);
    rig.w->show();
    gui::ModalWatcher boxes;
    boxes.answer(QMessageBox::Ok);  // overwrite: yes
    dlgt::spare(boxes, rig.w.get());
    // exportNow() would wait for the end of the export, so the button is clicked directly.
    QTest::mouseClick(rig.f.pushBounce, Qt::LeftButton);
    ASSERT_TRUE(rig.w->isBusy());
    // Waiting for some progress makes sure that Abort meets a running conversion and not its
    // start-up.
    ASSERT_TRUE(gui::waitUntil([&] { return rig.w->mThread.getConvProgress() >= 1; }, 30000));
    // Closing is refused while busy; a second EXPORT is ignored.
    rig.w->close();
    EXPECT_TRUE(rig.w->isVisible());
    QTest::mouseClick(rig.f.pushBounce, Qt::LeftButton);
    ASSERT_TRUE(rig.w->mProgressDialog->isVisible());
    // findChild without a name returns the first button it finds; the text check below confirms
    // that it is the right one.
    QPushButton* abort = rig.w->mProgressDialog->findChild<QPushButton*>();
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(abort->text(), "Abort");
    QTest::mouseClick(abort, Qt::LeftButton);
    ASSERT_TRUE(gui::waitUntil([&] { return !rig.w->isBusy(); }, 10000));
    // Exactly one box also shows that the second EXPORT did not start a run of its own.
    EXPECT_EQ(dlgt::countBoxText(boxes, "Export aborted."), 1);
    EXPECT_TRUE(rig.w->isVisible());
    EXPECT_EQ(dlgt::sha256(dst), before);
    EXPECT_EQ(dlgt::entries(dir.path()), entriesBefore);
    // A late Abort after the end must not reach the next export.
    emit rig.w->mProgressDialog->canceled();
    // 9600 frames are a tenth of a second, so the follow-up export is short. It uses the same
    // window, because leftover abort state would sit there.
    rig.w->mEditParam = tWaveEditParam{0, 0, 1.0, 0, 9600};
    rig.choose("WAV(PCM)", "96kHz", "24bit", false);
    EXPECT_EQ(rig.exportNow(boxes), "Export completed.");
    // The second pass should start without this file in the folder.
    QFile::remove(dir.filePath("long_96k.wav"));
  }
}

// Comparing path strings would catch only the first case. The dotted folders need a resolved path,
// and the hard link has a path of its own that resolves to no other name, so only the identity of
// the file on disk gives it away.
TEST_F(ExportE2E, ADestinationThatIsTheSourceIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(
      ::symlink(src.toLocal8Bit().constData(), dir.filePath("link.wav").toLocal8Bit().constData()),
      0);
  ASSERT_EQ(
      ::link(src.toLocal8Bit().constData(), dir.filePath("hard.wav").toLocal8Bit().constData()), 0);
  const std::string before = dlgt::sha256(src);
  // The name has no extension, since the window adds the one of the format: "link" stands for
  // link.wav.
  struct Case {
    const char* what;
    QString folder, name;
  } cases[] = {
      {"same string", dir.path(), "take.one"},
      {"dot folder", dir.path() + "/.", "take.one"},
      {"dot-dot folder", dir.path() + "/../" + QFileInfo(dir.path()).fileName(), "take.one"},
      {"symbolic link", dir.path(), "link"},
      {"hard link", dir.path(), "hard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportRig rig;
    rig.open(src, kIn, kOut, dir.path());
    rig.choose("WAV(PCM)", "96kHz", "24bit", false);
    // Folder and name are entered after choose(), because the suggested name follows the chosen
    // rate.
    rig.f.plainTextEditDir->setText(c.folder);
    rig.f.plainTextEditFile->setText(c.name);
    rig.w->show();
    gui::ModalWatcher boxes;
    // Even a yes to every question must not let the export through. The single box expected below
    // shows that no overwrite question was asked.
    boxes.answer(QMessageBox::Ok);
    dlgt::spare(boxes, rig.w.get());
    QTest::mouseClick(rig.f.pushBounce, Qt::LeftButton);
    gui::settle(300);
    const auto b = dlgt::messageBoxes(boxes);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].title, "Error");
    EXPECT_TRUE(b[0].text.startsWith("The export file is the original file."))
        << b[0].text.toStdString();
    EXPECT_FALSE(rig.w->isBusy());
    EXPECT_EQ(dlgt::sha256(src), before);
  }
}

// Full disk, made by a file-size limit in a child process: the old target stays.
// The child of the test below: exports under the parent's file-size limit
// and reports the result box on standard output.
TEST(ExportChild, UnderAFileSizeLimit) {
  // In a normal run the variable is not set and the test passes without doing anything. The parent
  // sets it to the path of the source.
  const char* child = std::getenv("DLG_EXPORT_CHILD");
  if (!child) return;
  // The default action of SIGXFSZ ends the process, and then there would be no result box to
  // report.
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
  ExportRig rig;
  // The same region as kIn and kOut, which are protected members of the fixture and out of reach
  // here. The parent's size limit depends on it.
  rig.open(QString::fromLocal8Bit(child), 24000, 168000,
           QFileInfo(QString::fromLocal8Bit(child)).absolutePath());
  rig.choose("WAV(PCM)", "96kHz", "24bit", false);
  rig.w->show();
  gui::ModalWatcher boxes;
  boxes.answer(QMessageBox::Ok);
  dlgt::spare(boxes, rig.w.get());
  const QString text = rig.exportNow(boxes);
  // The line breaks of the message become "|" so that the result stays on one line, in the form
  // the parent searches for.
  std::printf("RESULT:%s\n", text.toUtf8().replace('\n', '|').constData());
}

// The limit applies to a whole process, so the export runs in a second instance of this test
// program, started through prlimit. The old target is written here, outside the limit.
TEST_F(ExportE2E, AFailingExportLeavesTheOldTarget) {
  const QString dst = dir.filePath("takeone_96k.wav");
  ASSERT_TRUE(
      dlgt::writeWav(dst.toStdString(), 44100, 16, 2, dlgt::sine(44100, 2, 16, 44100, 440, 0.3)));
  const std::string before = dlgt::sha256(dst);
  const std::string entriesBefore = dlgt::entries(dir.path());
  QProcess p;
  // The child starts from the full environment, since it needs the same display and library
  // settings to open a window.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DLG_EXPORT_CHILD", src);
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir.path());
  // 200 kB: less than the region's 864 kB.
  p.start("prlimit", {"--fsize=200000", QCoreApplication::applicationFilePath(),
                      "--gtest_filter=ExportChild.UnderAFileSizeLimit"});
  ASSERT_TRUE(p.waitForFinished(120000));
  // Standard error is appended so that a child that fails early leaves its reason in the failure
  // message.
  const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  EXPECT_TRUE(out.contains("RESULT:Export failed.|[Code = -")) << out.toStdString();
  EXPECT_EQ(dlgt::sha256(dst), before);
  EXPECT_EQ(dlgt::entries(dir.path()), entriesBefore);
}

// Nothing is exported and no pixels are compared. The source path names a file that does not
// exist, which is enough for the window to fill its fields.
TEST(ExportScreens, BothEditions) {
  for (int edition : {0, 1}) {
    ExportRig rig;
    if (edition == 1) rig.w->setEdition(kEditionQuor);
    QTemporaryDir d;
    rig.w->mSrcFilePath = d.filePath("Morning Session take 3.wav");
    rig.w->setEditFileName("Morning Session take 3.wav", "WAV(PCM)", "96kHz", "24bit", "STEREO", 2);
    QDir::setCurrent(d.path());
    rig.w->setDestination(nullptr);
    rig.w->show();
    gui::settle(100);
    const QString png =
        gui::screenshot(rig.w.get(), edition ? "export_window_quor" : "export_window_modrik");
    EXPECT_TRUE(QFileInfo::exists(png));
    rig.w->hide();
  }
}

}  // namespace
