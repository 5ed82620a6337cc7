#pragma once
// Shared pieces of the export, combine and tag window tests: PCM fixtures
// written field by field, the Python readers, message-box filters and a
// window that is modal while the test drives it.
#include "tests/support/gui/guiHarness.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <string>
#include <vector>

namespace dlgt {

// Interleaved integer samples of a sine per channel (channel c at amplitude
// amp / (c + 1)), full scale 2^(bits-1) - 1.
std::vector<int32_t> sine(size_t frames, int channels, int bits, double rate, double freq,
                          double amp);
// A PCM WAV (with a "bext" chunk carrying timeRef when timeRef >= 0).
bool writeWav(const std::string& path, unsigned rate, int bits, int channels,
              const std::vector<int32_t>& s, long long timeRef = -1);

// Runs /usr/bin/python3 on `script` with arguments; its standard output.
int runPython(const std::string& script, const std::vector<std::string>& args, std::string* out);

// The message boxes the watcher saw (its records of other dialogs left out).
std::vector<gui::Box> messageBoxes(const gui::ModalWatcher& w);
int countBoxText(const gui::ModalWatcher& w, const QString& text);

// A watcher that leaves `window` alone (it is application-modal while shown)
// and answers every other modal dialog.
void spare(gui::ModalWatcher& w, QDialog* window);

std::string sha256(const QString& path);
// Names in `dir` (hidden ones included), sorted, joined by ", ".
std::string entries(const QString& dir);

}  // namespace dlgt
