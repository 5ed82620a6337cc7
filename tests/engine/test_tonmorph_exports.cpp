// The application's view of the library: loaded by absolute path with dlopen
// from an unrelated working folder, every entry point resolves by name, the
// exported function symbols are exactly those, and calls through the
// resolved pointers answer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "engine/tonmorphTypes.h"
#include "tests/support/entryFiles.h"
#include "tests/support/testEnv.h"

namespace {

// Two tests read this list: each name must resolve through dlsym, and the functions nm finds in
// the library must be this same set. An entry point added to or removed from the library therefore
// has to be added or removed here too.
const char* const kEntryPoints[] = {
    "tonmorphert",        "getAudioFileInformation", "id3tagInformation",
    "combineFiles",       "getAudioWaveForm",        "setDecimationFirParam",
    "setMeterFirParam",   "gAudioDecimationFir",     "initAnalyzingFFTparams",
    "analyzeFFTspectrum", "analyzeFFTspectrum2",     "decimationDsdData",
};

class LibExports : public tb::ScratchDir {
 protected:
  void SetUp() override {
    tb::ScratchDir::SetUp();
    // RTLD_NOW binds all references at load, so an undefined function fails in SetUp and not at
    // its first call. RTLD_LOCAL keeps the library's symbols out of global lookup, so the tests
    // reach them only through the handle.
    handle = dlopen(TONMORPH_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the handle is still null.
    if (handle) dlclose(handle);
    tb::ScratchDir::TearDown();
  }
  void* handle = nullptr;
};

}  // namespace

TEST_F(LibExports, EveryEntryPointResolvesByName) {
  ASSERT_EQ(std::string(TONMORPH_LIB).front(), '/');
  for (const char* name : kEntryPoints) EXPECT_NE(dlsym(handle, name), nullptr) << name;
}

TEST_F(LibExports, NoOtherFunctionIsExported) {
  std::string out;
  ASSERT_EQ(tb::run("nm -D --defined-only " + tb::shellQuote(TONMORPH_LIB), &out), 0);
  std::set<std::string> want(std::begin(kEntryPoints), std::end(kEntryPoints));
  std::set<std::string> functions;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string addr, type, name;
    // A line with fewer than three fields, such as a blank one, is not a defined symbol and is
    // skipped.
    if (!(f >> addr >> type >> name)) continue;
    // The letters cover code (T, t), weak symbols (W) and indirect functions (i). Exported data
    // has other letters, so it is not checked here.
    if (type == "T" || type == "t" || type == "W" || type == "i") functions.insert(name);
  }
  for (const auto& name : functions) EXPECT_TRUE(want.count(name)) << "exported function " << name;
  for (const auto& name : want) EXPECT_TRUE(functions.count(name)) << "missing function " << name;
}

TEST_F(LibExports, CallsThroughResolvedPointersAnswer) {
  // dlsym returns an untyped pointer, so these signatures must be kept equal to the library's by
  // hand.
  typedef int (*InfoFn)(short*, unsigned*);
  typedef int (*TagFn)(int, int, short*, tID3tagInfo*);
  auto info = reinterpret_cast<InfoFn>(dlsym(handle, "getAudioFileInformation"));
  auto tag = reinterpret_cast<TagFn>(dlsym(handle, "id3tagInformation"));
  ASSERT_TRUE(info && tag);
  tb::WavGen g;
  g.rate = 96000;
  g.bits = 24;
  ASSERT_TRUE(tb::entryWav(g).writeFile(path("a.wav")));
  tAudioFileRawMark marks[kTmMarkCapacity];
  tAudioFileRawInfo raw{};
  // The caller owns the mark array and must set its address before the call.
  raw.marks = marks;
  std::u16string p = tb::u16("a.wav");  // relative to this test's working folder
  ASSERT_EQ(info(tb::wp(p), reinterpret_cast<unsigned*>(&raw)), 0);
  EXPECT_EQ(raw.fs, 96000u);
  EXPECT_EQ(raw.bits, 24u);
  // Any other operation does nothing and answers 0.
  EXPECT_EQ(tag(5, 0, tb::wp(p), nullptr), 0);
}
