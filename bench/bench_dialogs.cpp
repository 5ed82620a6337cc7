// Export and combine windows, timed from outside (run under xvfb-run -a):
//   * combining two 512 MiB WAV files through the window's worker, against
//     `cat` of the same files to the same disk (counter "vs_cat", target < 2.5);
//   * how often the export's progress reaches the window (counter
//     "updates_per_s", target >= 5) and how long Abort takes to end a running
//     export (counter "abort_ms", target < 200).
// Files go to BENCH_DIR (default: a folder beside the working folder, so the
// disk is a real one and not a memory file system).
#include "audio/libLocator.h"
#include "dialogs/dialogCombine.h"
#include "dialogs/dialogEdit.h"
#include "app/skdProgressDialog.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Answers every message box with its default button (the result boxes).
void answerBoxes() {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    if (QAbstractButton* b = box->defaultButton()
                                 ? static_cast<QAbstractButton*>(box->defaultButton())
                                 : box->buttons().value(0))
      b->click();
  }
}

QApplication* app() {
  static int argc = 1;
  static char name[] = "bench_dialogs";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    auto* x = new QApplication(argc, argv);
    tonmorphLib_setOverride(QStringLiteral(TONMORPH_LIB));
    // Result boxes run their own event loop: a timer answers them there.
    auto* answer = new QTimer(x);
    QObject::connect(answer, &QTimer::timeout, [] { answerBoxes(); });
    answer->start(20);
    return x;
  }();
  return a;
}

QString benchRoot() {
  const QByteArray env = qgetenv("BENCH_DIR");
  return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

// A 16-bit stereo WAV of `bytes` sample bytes (a quiet ramp, written in 8 MiB steps).
bool writeWav(const QString& path, qint64 bytes, unsigned rate = 48000) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  auto u32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF");
  u32(quint32(36 + bytes));
  f.write("WAVEfmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  f.write("data");
  u32(quint32(bytes));
  std::vector<qint16> block(4 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = qint16((i % 2000) - 1000);
  for (qint64 left = bytes; left > 0;) {
    const qint64 n = std::min<qint64>(left, qint64(block.size() * 2));
    if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
    left -= n;
  }
  return f.flush();
}

void waitFor(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void BM_Combine512MiBvsCat(benchmark::State& state) {
  app();
  QTemporaryDir dir(benchRoot() + "/bench_dialogs_XXXXXX");
  const QString a = dir.filePath("a.wav"), b = dir.filePath("b.wav");
  if (!writeWav(a, 512LL << 20) || !writeWav(b, 512LL << 20)) {
    state.SkipWithError("cannot write the files");
    return;
  }
  double combineMs = 0, catMs = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const std::string cmd = "cat '" + a.toStdString() + "' '" + b.toStdString() + "' > '" +
                            dir.filePath("cat.out").toStdString() + "' && sync";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    catMs = double(t.elapsed());
    QFile::remove(dir.filePath("cat.out"));

    DialogCombine w;
    QDir::setCurrent(dir.path());
    w.setDestination(nullptr);
    w.show();
    w.findChild<labelCombine*>("label_HeadName")->mFilePath = a;
    w.dropedToHeadFile();
    w.findChild<labelCombine*>("label_TailName")->mFilePath = b;
    w.dropedToTailFile();
    t.restart();
    w.on_pushButton_clicked();
    waitFor([&] { return !w.isBusy(); }, 600000);
    std::system("sync");
    combineMs = double(t.elapsed());
  }
  state.counters["combine_ms"] = combineMs;
  state.counters["cat_ms"] = catMs;
  state.counters["vs_cat"] = combineMs / catMs;
}
BENCHMARK(BM_Combine512MiBvsCat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportProgressAndAbort(benchmark::State& state) {
  app();
  QTemporaryDir dir(benchRoot() + "/bench_dialogs_XXXXXX");
  const QString src = dir.filePath("src.wav");
  if (!writeWav(src, 96000LL * 4 * 120, 96000)) {  // two minutes at 96 kHz
    state.SkipWithError("cannot write the source");
    return;
  }
  double perSecond = 0, abortMs = 0;
  for (auto _ : state) {
    DialogEdit w;
    w.restoreChoices(1, 2, 0, false);  // DSDIFF 11.2 MHz: a slow conversion
    w.mSrcFilePath = src;
    w.setEditFileName("src.wav", "WAV(PCM)", "96kHz", "16bit", "STEREO", 2);
    QDir::setCurrent(dir.path());
    w.setDestination(nullptr);
    w.mEditParam = tWaveEditParam{0, 0, 1.0, 0, 96000LL * 120};
    int updates = 0;
    QObject::connect(w.mProgressTimer, &QTimer::timeout, [&] { ++updates; });
    w.show();
    w.on_pushBounce_released();
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() >= 3000; }, 3000);
    perSecond = updates * 1000.0 / double(t.elapsed());
    t.restart();
    emit w.mProgressDialog->canceled();
    waitFor([&] { return !w.isBusy(); }, 10000);
    abortMs = double(t.elapsed());
  }
  state.counters["updates_per_s"] = perSecond;
  state.counters["abort_ms"] = abortMs;
}
BENCHMARK(BM_ExportProgressAndAbort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
