#pragma once
// GUI test programs run with a private HOME and XDG folders (created fresh,
// removed at exit), so nothing reaches the real home.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tb {

inline std::string usePrivateHome() {
  static std::string home;
  if (!home.empty()) return home;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sculpt-home-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  home = buf.data();
  for (const char* sub : {"config", "data", "cache", "runtime", "Music"})
    std::filesystem::create_directories(home + "/" + sub);
  std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("XDG_MUSIC_DIR", (home + "/Music").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  });
  return home;
}

}  // namespace tb
