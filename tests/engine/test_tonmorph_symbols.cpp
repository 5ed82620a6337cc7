// libtonmorph.so.1 exports only C names: no C++ symbol and none of the
// internal helpers (file layer, string toolkit) leave the library.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/testEnv.h"

TEST(LibrarySymbols, OnlyCNamesAreExported) {
  std::string out;
  ASSERT_EQ(tb::run("nm -D --defined-only " + tb::shellQuote(TONMORPH_LIB), &out), 0);
  std::istringstream lines(out);
  std::string addr, type, name;
  bool sawFont = false;
  // With --defined-only each line has three columns, address, type and name; an undefined symbol
  // has no address and would shift the reads.
  while (lines >> addr >> type >> name) {
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with the prefix.
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ symbol exported: " << name;
    for (const char* internal : {"v_", "vfs_", "w_str", "conv", "report", "getCreatFlag", "qt_"})
      EXPECT_NE(name.rfind(internal, 0), 0u) << "internal helper exported: " << name;
    if (name == "gFont") sawFont = true;
  }
  // An empty listing would pass every check in the loop, so one known export must have been seen.
  EXPECT_TRUE(sawFont) << out;
}

TEST(LibrarySymbols, SonameAndLink) {
  std::string out;
  ASSERT_EQ(tb::run("objdump -p " + tb::shellQuote(TONMORPH_LIB) + " | grep SONAME", &out), 0);
  EXPECT_NE(out.find("libtonmorph.so.1"), std::string::npos) << out;
  std::string lib = TONMORPH_LIB;
  std::string dir = lib.substr(0, lib.rfind('/'));
  EXPECT_EQ(tb::run("test -L " + tb::shellQuote(dir + "/libtonmorph.so")), 0);
}
