/*
 * Gives each test its own working folder and wraps shell commands, on which the tool lookup and
 * the checksum are built.
 */
#include "tests/support/testEnv.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tb {

void ScratchDir::SetUp() {
  char cwd[4096];
  oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sculpt-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  dir = buf.data();
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

void ScratchDir::TearDown() {
  if (chdir(oldCwd.c_str()) != 0) { /* stay where we are */
  }
  std::error_code ec;
  // `dir` is still empty if mkdtemp failed in SetUp, as TearDown runs even then; the error code
  // keeps remove_all from throwing.
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::u16string u16(const std::string& utf8) {
  // The length comes from the QString, so a character outside the basic plane counts as two units.
  QString q = QString::fromUtf8(utf8.data(), int(utf8.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
}

int run(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  // Reads to the end even without `out`, so the command cannot stall on a full pipe; output is
  // appended, not replaced.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int st = pclose(p);
  // A command killed by a signal also yields -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool haveTool(const std::string& name) {
  return run("command -v " + shellQuote(name) + " >/dev/null 2>&1") == 0;
}

// A quote inside closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

std::string sha256(const std::string& path) {
  std::string out;
  run("sha256sum " + shellQuote(path), &out);
  return out.substr(0, 64);
}

}  // namespace tb
