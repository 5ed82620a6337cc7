#pragma once
// Files of the entry-point fuzz targets: a private folder per process that
// goes at exit, inputs written into it under a chosen name, and the UTF-16
// paths the entry points take.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/testEnv.h"

namespace fz {

// The process's folder "/tmp/<stem>XXXXXX", removed with its files at exit.
inline const std::string& workDir(const char* stem) {
  static std::string dir = [stem] {
    static char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "/tmp/%sXXXXXX", stem);
    if (!mkdtemp(tmpl)) return std::string("/tmp");
    std::atexit([] { tb::run("rm -rf " + tb::shellQuote(tmpl)); });
    return std::string(tmpl);
  }();
  return dir;
}

inline bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// The entry points print their diagnostics: keep them off the fuzzer's output.
inline void quietStdout() { std::freopen("/dev/null", "w", stdout); }

}  // namespace fz
