/*
 * Makes WAV fixtures, runs Python snippets and boils dialogs, files and folders down to plain
 * values a test can compare. Samples from sine go into writeWav, which assembles the chunks;
 * countBoxText counts over the filtered list of messageBoxes.
 */
#include "tests/support/gui/dialogTestUtil.h"

#include "tests/support/testEnv.h"
#include "tests/support/wavFixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <cmath>

namespace dlgt {

std::vector<int32_t> sine(size_t frames, int channels, int bits, double rate, double freq,
                          double amp) {
  std::vector<int32_t> s(frames * size_t(channels));
  // 32767 for 16 bits. An amp of at most 1 keeps each sample in range; the channel number also
  // shifts the phase, by c radians.
  const double full = std::ldexp(1.0, bits - 1) - 1.0;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * size_t(channels) + size_t(c)] = int32_t(
          std::lround(full * amp / (c + 1) * std::sin(2.0 * M_PI * freq * double(i) / rate + c)));
  return s;
}

bool writeWav(const std::string& path, unsigned rate, int bits, int channels,
              const std::vector<int32_t>& s, long long timeRef) {
  std::vector<uint8_t> data;
  const int bytes = bits / 8;
  data.reserve(s.size() * size_t(bytes));
  // Stores the low bytes first, taken from the unsigned value: -2 at 24 bits becomes FE FF FF.
  for (int32_t v : s)
    for (int b = 0; b < bytes; ++b) data.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  std::vector<tb::RiffChunk> chunks;
  chunks.push_back({"fmt ", tb::fmtPayload(uint16_t(channels), uint16_t(bits), rate)});
  if (timeRef >= 0) chunks.push_back({"bext", tb::bextPayload(uint64_t(timeRef))});
  chunks.push_back({"data", data});
  return tb::riffFile(chunks).writeFile(path);
}

int runPython(const std::string& script, const std::vector<std::string>& args, std::string* out) {
  QTemporaryFile f(QDir::tempPath() + "/dlgt_py_XXXXXX.py");
  f.setAutoRemove(true);
  if (!f.open()) return -1;
  f.write(script.data(), qint64(script.size()));
  // The interpreter opens the file by name, so the text must have left the buffer. The file is
  // removed when f goes out of scope, after the run has ended.
  f.flush();
  std::string cmd = std::string(tb::python()) + " " + tb::shellQuote(f.fileName().toStdString());
  for (const std::string& a : args) cmd += " " + tb::shellQuote(a);
  // Error output joins *out, so a Python traceback shows up there.
  cmd += " 2>&1";
  return tb::run(cmd, out);
}

std::vector<gui::Box> messageBoxes(const gui::ModalWatcher& w) {
  std::vector<gui::Box> r;
  for (const gui::Box& b : w.boxes())
    if (b.className == QLatin1String("QMessageBox")) r.push_back(b);
  return r;
}

int countBoxText(const gui::ModalWatcher& w, const QString& text) {
  int n = 0;
  for (const gui::Box& b : messageBoxes(w))
    if (b.text == text) ++n;
  return n;
}

// Replaces a handler set earlier through onDialog. Message boxes never reach it, since the watcher
// answers those itself.
void spare(gui::ModalWatcher& w, QDialog* window) {
  w.onDialog([window](QDialog* d) {
    if (d != window) d->reject();
  });
}

std::string sha256(const QString& path) {
  QFile f(path);
  // An unreadable file gives an empty string, which no real digest equals.
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result().toHex().toStdString();
}

std::string entries(const QString& dir) {
  QStringList l =
      QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Sorts by character code, capitals first, whatever order QDir used.
  l.sort();
  return l.join(", ").toStdString();
}

}  // namespace dlgt
