#pragma once
// Test environment helpers: a scratch folder per test, UTF-16 paths, and the
// independent command-line readers (ffprobe, sox, /usr/bin/python3 ...).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace tb {

// Creates a fresh folder under the system temp dir, makes it the working
// folder for the test, and removes it afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir;  // absolute path, no trailing slash
  std::string path(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string oldCwd;
};

// UTF-16 path for the library's `short*` arguments.
std::u16string u16(const std::string& utf8);
inline short* wp(std::u16string& s) { return reinterpret_cast<short*>(&s[0]); }

// Runs a shell command; returns its exit status and captures standard output.
int run(const std::string& cmd, std::string* out = nullptr);
bool haveTool(const std::string& name);
// The Python with numpy and scipy (Debian's), not whatever is first on PATH.
inline const char* python() { return "/usr/bin/python3"; }
std::string shellQuote(const std::string& s);
std::string sha256(const std::string& path);

// Polls `pred` until it holds or `ms` milliseconds have passed; true when it held.
template <class Pred>
bool waitFor(Pred pred, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return pred();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace tb
