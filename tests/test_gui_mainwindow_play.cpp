// ctest-labels: no_tsan
// Open and play from the main window, end to end: the file is opened with
// the OPEN button, played with the play button on a paced virtual device
// whose capture is written to a file, and an independent numpy reader
// compares what the device received with the file's own samples.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <fstream>

#include "app/dialogselectfs.h"
#include "app/mainwindow.h"
#include "audio/libLocator.h"
#include "platform/virtualBackend.h"
#include "tests/support/dsdFixtures.h"
#include "tests/support/gui/guiHarness.h"
#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"
#include "ui_mainwindow.h"

namespace {

// Compares a source file with a device capture and prints one JSON object. A pattern from the
// middle of the source (64 samples, or 256 bits for DSD) is searched in the capture; its position
// gives the offset between the two, and only a single hit leads to a comparison. PCM captures are
// first shifted down to the source's bit depth. DSD is searched at all 8 bit shifts, because the
// capture need not start on the same byte boundary. The arguments are mode, source, capture,
// seconds to skip (PCM) and tail bits to leave out (DSD).
const char* const kCheckPy = R"PY(
import sys, json
import numpy as np

def read_wav(path):
    b = open(path, 'rb').read()
    assert b[:4] == b'RIFF' and b[8:12] == b'WAVE', 'not a WAV file'
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid = b[pos:pos + 4]
        size = int.from_bytes(b[pos + 4:pos + 8], 'little')
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = body
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    ch = int.from_bytes(fmt[2:4], 'little')
    rate = int.from_bytes(fmt[4:8], 'little')
    bits = int.from_bytes(fmt[14:16], 'little')
    sb = bits // 8
    n = len(data) // (sb * ch)
    raw = np.frombuffer(data[:n * sb * ch], dtype=np.uint8).reshape(-1, sb).astype(np.int64)
    v = np.zeros(raw.shape[0], dtype=np.int64)
    for i in range(sb):
        v |= raw[:, i] << (8 * i)
    v = np.where(v >= (1 << (bits - 1)), v - (1 << bits), v)
    return rate, bits, v.reshape(-1, ch)

def read_dsf(path):
    b = open(path, 'rb').read()
    assert b[:4] == b'DSD ', 'not a DSF file'
    fmt = b[28:28 + 52]
    ch = int.from_bytes(fmt[24:28], 'little')
    rate = int.from_bytes(fmt[28:32], 'little')
    count = int.from_bytes(fmt[36:44], 'little')
    block = int.from_bytes(fmt[44:48], 'little')
    d = 28 + 52
    size = int.from_bytes(b[d + 4:d + 12], 'little') - 12
    data = np.frombuffer(b[d + 12:d + 12 + size], dtype=np.uint8)
    blocks = data.reshape(-1, ch, block)
    return rate, [np.unpackbits(blocks[:, c, :].reshape(-1), bitorder='little')[:count] for c in range(ch)]

mode = sys.argv[1]
out = {}
if mode == 'pcm':
    rate, bits, s = read_wav(sys.argv[2])
    crate, cbits, c = read_wav(sys.argv[3])
    skip = float(sys.argv[4])
    out['rate'] = crate
    c = c[:, :2] >> (cbits - bits)
    n0 = len(s) // 2
    pat = s[n0:n0 + 64, 0]
    win = np.lib.stride_tricks.sliding_window_view(c[:, 0], 64)
    hits = np.nonzero((win == pat).all(axis=1))[0]
    out['hits'] = len(hits)
    if len(hits) == 1:
        d = int(hits[0]) - n0
        k = int(rate * skip)
        seg = c[d + k:d + len(s)]
        out['compared'] = int(len(seg))
        bad = np.nonzero((seg != s[k:k + len(seg)]).any(axis=1))[0]
        out['mismatches'] = int(len(bad))
        out['tail_nonzero'] = int(np.count_nonzero(c[d + len(s):]))
elif mode == 'dsd':
    rate, src = read_dsf(sys.argv[2])
    crate, cap = read_dsf(sys.argv[3])
    out['rate'] = crate
    a, b = src[0], cap[0]
    # The splice point: the file's bits from the middle, found in the capture.
    n0 = len(a) // 2
    pat = np.packbits(a[n0:n0 + 256])
    cb = np.packbits(b[:(len(b) // 8) * 8])
    hits = []
    for shift in range(8):
        bb = np.packbits(b[shift:shift + ((len(b) - shift) // 8) * 8])
        win = np.lib.stride_tricks.sliding_window_view(bb, len(pat))
        for h in np.nonzero((win == pat).all(axis=1))[0]:
            hits.append(int(h) * 8 + shift)
    out['hits'] = len(hits)
    if len(hits) == 1:
        d = hits[0] - n0
        # The fade-in's modulated start hands over to the file's own bits at
        # the splice point; the device buffer that holds the end of the region
        # (where the envelope closes) is modulated again. Between the two every
        # bit equals the file's.
        tail = int(sys.argv[5])
        splice = 0
        for c in range(len(src)):
            seg = cap[c][d:d + len(a)]
            n = min(len(seg), len(src[c]))
            out['length_%d' % c] = int(n)
            bad = np.nonzero(seg[:n] != src[c][:n])[0]
            body = bad[bad < n - tail]
            if len(body):
                splice = max(splice, int(body[-1]) + 1)
        out['splice'] = splice
        out['compared'] = len(a) - tail - splice
print(json.dumps(out))
)PY";

// Message boxes among the recorded dialogs (the file dialogs are recorded too).
std::vector<gui::Box> messages(const gui::ModalWatcher& w)
{
  // The watcher keeps its boxes for its whole life, so the counts in the tests add up from the
  // start of a test rather than from the last action.
  std::vector<gui::Box> v;
  for (const gui::Box& b : w.boxes())
    if (b.className == QLatin1String("QMessageBox"))
      v.push_back(b);
  return v;
}

double field(const std::string& json, const std::string& key)
{
  // This reads only the flat output of json.dumps, which puts a space after the colon. For the key
  // "hits" the value starts 7 characters after the opening quote: the key's 4 plus two quotes and
  // a colon.
  const size_t p = json.find("\"" + key + "\":");
  if (p == std::string::npos)
    return NAN;
  const std::string rest = json.substr(p + key.size() + 3);
  if (rest.rfind(" true", 0) == 0)
    return 1;
  if (rest.rfind(" false", 0) == 0)
    return 0;
  return std::atof(rest.c_str());
}

std::string check(const std::string& dir, const std::string& mode, const std::string& a, const std::string& b,
                  const std::string& arg, const std::string& arg2 = "0")
{
  const std::string py = dir + "/check.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(py) << kCheckPy;
  std::string out;
  const int st = tb::run(std::string(tb::python()) + " " + py + " " + mode + " " + tb::shellQuote(a) + " " +
                             tb::shellQuote(b) + " " + arg + " " + arg2,
                         &out);
  // A failed script does not stop here: its output is still returned, and the fields missing from
  // it then read as NAN in the caller.
  EXPECT_EQ(st, 0) << out;
  std::printf("  %s: %s", mode.c_str(), out.c_str());
  return out;
}

// Full-range noise with a tone: every bit matters.
bool writeSignalWav(const std::string& path, uint32_t rate, int bits, size_t frames)
{
  std::vector<uint8_t> data;
  const int sb = bits / 8;
  // The largest positive sample: 32767 for 16 bits, 8388607 for 24. The shift needs a width below
  // 32 bits.
  const int32_t max = (1 << (bits - 1)) - 1;
  // The fixed seed makes the signal the same on each run, so a failure can be repeated.
  uint32_t x = 12345;
  for (size_t i = 0; i < frames * 2; ++i) {
    x = x * 1664525u + 1013904223u;
    // Samples are interleaved: i / 2 is the frame and i & 1 the channel, whose tone runs one
    // radian ahead on the right. The channels therefore differ, and a swap would be noticed.
    const double tone = 0.6 * std::sin(double(i / 2) * 0.0123 + double(i & 1));
    // Noise stays within 0.39 and the tone within 0.6, so their sum stays below full scale and the
    // clamp flattens no peaks.
    const double noise = (double(x >> 8) / double(1 << 24) - 0.5) * 0.78;
    const int32_t v = int32_t(std::lrint(std::max(-1.0, std::min(1.0, tone + noise)) * max));
    for (int b = 0; b < sb; ++b)
      data.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  }
  return tb::riffFile({{"fmt ", tb::fmtPayload(2, uint16_t(bits), rate)}, {"data", data}}).writeFile(path);
}

// Gives each test an empty directory and the virtual backend, and drives the window through its
// real buttons. A test calls virt_setConfig() before it creates its MainWindow, so that the device
// is there when the window fills its list. The helpers answer the file dialog and wait for the
// transport to stop.
class MainWindowPlay : public ::testing::Test {
 protected:
  void SetUp() override
  {
    mDir = QDir(gui::env().root).filePath(QStringLiteral("play")).toStdString();
    // Files left by an earlier run are removed, so a capture that was not written cannot be
    // replaced by an old one.
    QDir(QString::fromStdString(mDir)).removeRecursively();
    QDir().mkpath(QString::fromStdString(mDir));
    QFile::remove(sculpt::composeBackupFilePath());
    setenv("SCULPT_ALSA", "0", 1);
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
  }
  void TearDown() override { virt_setConfig(std::string(), true); }
  std::string path(const char* name) const { return mDir + "/" + name; }

  // Opens `file` with the OPEN button; `boxes` answers the file dialog.
  void open(MainWindow& w, const std::string& file, gui::ModalWatcher& boxes)
  {
    // The answer is prepared before the click, because the click is what brings up the file
    // dialog.
    boxes.chooseFile(QString::fromStdString(file));
    QTest::mouseClick(w.form()->pushButtonOpen, Qt::LeftButton);
    gui::settle(50);
  }
  bool waitStopped(MainWindow& w, int ms)
  {
    // Both signs are needed: the button must have come up and the transport must report 7, the
    // state these tests also expect after a failed start.
    return gui::waitUntil([&] { return !w.form()->playButton->isChecked() && w.transportState() == 7; }, ms);
  }
  std::string mDir;
};

TEST_F(MainWindowPlay, A24Bit48kWavPlaysToItsEndBitExactly)
{
  const std::string src = path("src.wav"), cap = path("capture.wav");
  // Two seconds at 48000 Hz are 96000 frames, the source of the time text and the end position
  // checked below.
  ASSERT_TRUE(writeSignalWav(src, 48000, 24, 48000 * 2));
  virt_setConfig("Slice,ch=2,rates=44100/48000/96000,frames=512,clock=paced,io=float,capturefile=" + cap +
                     ",capture=200000000",
                 true);
  {
    gui::ModalWatcher boxes;
    MainWindow w;
    w.show();
    Ui::MainWindow* ui = w.form();
    ASSERT_EQ(ui->comboBox_asioDev->currentText(), "Slice");
    open(w, src, boxes);
    EXPECT_EQ(ui->label_orgFreq->text(), "48kHz");
    EXPECT_EQ(ui->label_orgBit->text(), "24bit");
    EXPECT_EQ(ui->label_orgCh->text(), "STEREO");
    EXPECT_EQ(ui->label_orgFileType->text(), "WAV(PCM)");
    EXPECT_EQ(ui->label_orgTime->text(), "00:00:02.00");
    EXPECT_EQ(w.outputRate(), 48000) << "AUTO plays the file's rate";
    EXPECT_TRUE(ui->playButton->isEnabled());
    QTest::mouseClick(ui->playButton, Qt::LeftButton);
    EXPECT_TRUE(ui->playButton->isChecked());
    EXPECT_EQ(w.transportState(), 8);
    // Playback runs at the device's pace, so two seconds of sound take about as long; the limit
    // leaves room for a slow machine.
    ASSERT_TRUE(waitStopped(w, 20000)) << "the natural end unchecks the play button";
    EXPECT_EQ(w.playPosition(), 96000) << "the cursor ends at the end";
    EXPECT_EQ(ui->lineEditTime->text(), "00:00:02.00");
    EXPECT_EQ(messages(boxes).size(), 0u) << (!messages(boxes).empty() ? (messages(boxes)[0].title + " / " + messages(boxes)[0].text).toStdString() : "");
    gui::screenshot(&w, "main_window_played");
  }  // the device stops and writes its capture
  // The first 0.1 s is left out of the comparison: 4800 of 96000 frames, which leaves 91200 to
  // match exactly.
  const std::string j = check(mDir, "pcm", src, cap, "0.1");
  EXPECT_EQ(field(j, "rate"), 48000.0);
  // This must hold before going on, as the script reports the comparison fields only for a single
  // hit.
  ASSERT_EQ(field(j, "hits"), 1.0) << "the file's samples appear once in the capture";
  EXPECT_EQ(field(j, "compared"), double(96000 - 4800));
  EXPECT_EQ(field(j, "mismatches"), 0.0);
  // After the file's last frame the capture may hold nothing but zeros.
  EXPECT_EQ(field(j, "tail_nonzero"), 0.0);
}

TEST_F(MainWindowPlay, ADsd64DsfPlaysAsDopBitExactly)
{
  const std::string src = path("src.dsf"), cap = path("capture.dsf");
  tb::dsd::DsfSpec spec;
  spec.rate = 2822400;
  // Two seconds of pseudo-random bits per channel: the pure DSD path passes
  // them untouched, and no stretch of them repeats.
  tb::dsd::Bytes l(2822400 / 8 * 2), r(l.size());
  uint32_t x = 99;
  // One generator step feeds both channels from different bytes of x, so left and right carry
  // different bits.
  for (size_t i = 0; i < l.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    l[i] = uint8_t(x >> 24);
    r[i] = uint8_t(x >> 16);
  }
  spec.channels = {l, r};
  ASSERT_TRUE(tb::writeFile(src, tb::dsd::dsfImage(spec)));
  // A device that lists 176.4 kHz: DoP at 2.8 MHz is offered.
  virt_setConfig("DopDac,ch=2,rates=44100/48000/88200/96000/176400,frames=512,clock=paced,bits=24,"
                 "capturefile=" + cap + ",capture=400000000",
                 true);
  {
    gui::ModalWatcher boxes;
    MainWindow w;
    w.show();
    Ui::MainWindow* ui = w.form();
    ASSERT_EQ(ui->comboBox_asioDev->currentText(), "DopDac");
    // An unknown device asks PCM or DSD (a modal dialog shown without
    // waiting); the answer DSD plays DoP.
    QString pcmText, dsdText;
    int asked = 0;
    // The handler is installed before the file is opened, since opening raises the question. It
    // copies the button texts before its click answers the dialog, and the checks on them follow
    // later.
    boxes.onDialog([&](QDialog* d) {
      ++asked;
      pcmText = d->findChild<QPushButton*>("pushButtonPCM")->text();
      dsdText = d->findChild<QPushButton*>("pushButtonDSD")->text();
      QTest::mouseClick(d->findChild<QPushButton*>("pushButtonDSD"), Qt::LeftButton);
    });
    open(w, src, boxes);
    EXPECT_EQ(ui->label_orgFreq->text(), "2.8MHz");
    EXPECT_EQ(ui->label_orgBit->text(), "1bit");
    EXPECT_EQ(ui->label_orgFileType->text(), "DSF(DSD)");
    // Exactly one question is expected; a second one would make the count pass 1.
    ASSERT_TRUE(gui::waitUntil([&] { return asked == 1; }, 2000));
    EXPECT_EQ(pcmText, "176.4kHz(PCM)");
    EXPECT_EQ(dsdText, "2.8MHz(DSD)");
    EXPECT_FALSE(w.selectFsDialog()->isVisible());
    // The answer is stored under the device's name, with DoP allowed.
    EXPECT_EQ(w.userDopList()[0].name, "DopDac");
    EXPECT_TRUE(w.userDopList()[0].dopAllowed);
    // The output rate is given as the DSD rate, not as the 176400 Hz frame rate that carries it:
    // 176400 frames of 16 bits make 2822400 bits a second.
    EXPECT_EQ(w.outputRate(), 2822400);
    QTest::mouseClick(ui->playButton, Qt::LeftButton);
    ASSERT_TRUE(waitStopped(w, 30000));
    EXPECT_EQ(messages(boxes).size(), 0u);
  }
  // One device buffer: 512 frames of 16 DSD bits.
  const std::string j = check(mDir, "dsd", src, cap, "0.1", std::to_string(512 * 16));
  // The script reads the 0.1 only in PCM mode; here it keeps the tail argument in its place. The
  // last 8192 bits are left out when the splice is sought, but still count towards the length.
  EXPECT_EQ(field(j, "rate"), 2822400.0);
  ASSERT_EQ(field(j, "hits"), 1.0);
  EXPECT_EQ(field(j, "length_0"), 2822400.0 * 2) << "the whole file reached the device";
  EXPECT_EQ(field(j, "length_1"), 2822400.0 * 2);
  // The splice is one past the last differing bit before the tail, taken from the worse of the two
  // channels. It must come within half a second, or 1411200 bits.
  EXPECT_LT(field(j, "splice"), 2822400.0 * 0.5) << "from the splice point on the capture equals the file's bits";
}

TEST_F(MainWindowPlay, StopPlayFromInRepeatAndFailures)
{
  const std::string src = path("src.wav");
  // Six seconds give room to stop after the first one and still be far from the end.
  ASSERT_TRUE(writeSignalWav(src, 44100, 16, 44100 * 6));
  virt_setConfig("Stopper,ch=2,rates=44100/48000,frames=512,clock=paced,io=float", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  w.show();
  Ui::MainWindow* ui = w.form();
  // Play refused without a file.
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  ASSERT_EQ(messages(boxes).size(), 0u) << "the disabled button does nothing";
  w.tickSources();  // (the real engine drives the tick here)
  open(w, src, boxes);
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 44100; }, 10000));
  // Stop in the middle: no box, the counter at the stop position.
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  EXPECT_FALSE(ui->playButton->isChecked());
  // The position is taken right after the stop and compared again after the pause, which shows
  // whether a late tick moves it.
  const long long stopped = w.playPosition();
  EXPECT_GT(stopped, 44100);
  EXPECT_LT(stopped, 44100 * 6);
  gui::settle(300);
  EXPECT_EQ(messages(boxes).size(), 0u);
  EXPECT_EQ(w.playPosition(), stopped) << "the tick leaves a stopped position";
  // Play from IN: back to 0 and playing.
  gui::settle(400);  // past the 300 ms guard
  QTest::mouseClick(ui->zeroPlayButton, Qt::LeftButton);
  EXPECT_TRUE(ui->playButton->isChecked());
  // A position above 0 but below the old stop shows that playback began again from the start
  // instead of going on.
  ASSERT_TRUE(gui::waitUntil([&] { return w.playPosition() > 0 && w.playPosition() < stopped; }, 5000));
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  // Repeat: the natural end restarts from IN with the button checked.
  ui->actionRepeat_Mode->trigger();
  gui::settle(400);
  const QString file2 = QString::fromStdString(path("short.wav"));
  // Half a second is short enough for several passes within the wait below.
  ASSERT_TRUE(writeSignalWav(file2.toStdString(), 44100, 16, 44100 / 2));
  open(w, file2.toStdString(), boxes);
  QTest::mouseClick(ui->playButton, Qt::LeftButton);
  bool sawRestart = false;
  long long last = 0;
  gui::waitUntil([&] {
    const long long p = w.playPosition();
    // Only a step back of more than 4410 frames (0.1 s) counts as a restart, so small corrections
    // of the position do not.
    if (p + 4410 < last)
      sawRestart = true;
    last = p;
    return sawRestart;
  }, 8000);
  EXPECT_TRUE(sawRestart) << "repeat restarts from IN";
  EXPECT_TRUE(ui->playButton->isChecked());
  // Repeat is switched off again before the next part, which expects playback not to go on.
  ui->actionRepeat_Mode->trigger();
  QTest::mouseClick(ui->stopButton, Qt::LeftButton);
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(messages(boxes).size(), 0u);

  // The file vanishes: its message, nothing queued.
  QFile::remove(file2);
  gui::settle(400);
  QTest::mouseClick(ui->zeroPlayButton, Qt::LeftButton);
  // This is the first message box of the whole test, hence index 0.
  ASSERT_EQ(messages(boxes).size(), 1u);
  EXPECT_EQ(messages(boxes)[0].title, "Cannot Open");
  EXPECT_FALSE(ui->playButton->isChecked());
  EXPECT_EQ(w.transportState(), 7);
}

TEST_F(MainWindowPlay, RefusedOpensKeepThePreviousFileAndTag)
{
  const std::string good = path("good.wav"), bad = path("bad.wav"), text = path("notes.txt");
  ASSERT_TRUE(writeSignalWav(good, 96000, 24, 9600));
  {
    // The outer tags are right, but no complete chunk follows: "junk" is a chunk id without a
    // size. The refusal must therefore come from the content and not from the extension.
    std::ofstream(bad) << "RIFF....WAVEjunk";
    std::ofstream(text) << "hello";
  }
  virt_setConfig("Solo,ch=2,rates=44100/48000/96000,clock=paced", true);
  gui::ModalWatcher boxes;
  MainWindow w;
  Ui::MainWindow* ui = w.form();
  open(w, good, boxes);
  ASSERT_EQ(ui->label_orgFreq->text(), "96kHz");
  // Taken after the good file is open, so any request made for a refused one would raise the
  // count.
  const int requests = w.overviewRequests();
  open(w, bad, boxes);
  ASSERT_EQ(messages(boxes).size(), 1u);
  EXPECT_EQ(messages(boxes)[0].title, "Cannot Open");
  EXPECT_EQ(messages(boxes)[0].text, "bad.wav\nUnsupported audio file.");
  EXPECT_EQ(w.trackPath(), QString::fromStdString(good));
  EXPECT_EQ(w.fileInfo().fs, 96000u);
  EXPECT_EQ(ui->label_orgFreq->text(), "96kHz");
  EXPECT_EQ(w.overviewRequests(), requests) << "no overview for a refused file";
  // A second kind of refusal, a file that is not audio by name or content; it adds one more
  // message and must leave the track alone as well.
  open(w, text, boxes);
  EXPECT_EQ(messages(boxes).size(), 2u);
  EXPECT_EQ(w.trackPath(), QString::fromStdString(good));
}

}  // namespace
