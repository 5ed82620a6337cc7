// Entry-point helpers: file type from the extension, pan and volume matrix.
#include <gtest/gtest.h>

#include <string>

#include "engine/tonmorph.h"
#include "tests/support/testEnv.h"

// The match ignores case and looks only at the last extension of the file name: "a.wav.bak" fails,
// and so does a dot in a directory name, while a bare ".wav" counts.
TEST(EntryFileType, FromExtension) {
  const struct {
    const char* path;
    int type;
  } cases[] = {
      {"a.wav", kTmFileWav},       {"a.WAV", kTmFileWav},     {"/x/y/a.dsf", kTmFileDsf},
      {"a.DsF", kTmFileDsf},       {"a.dff", kTmFileDsdiff},  {"a.wsd", kTmFileWsd},
      {"a.aif", -1},               {"a.flac", -1},            {"a.mp3", -1},
      {"noext", -1},               {"dir.wav/file", -1},      {"a.wav.bak", -1},
      {"a.wavx", -1},              {"", -1},                  {".wav", kTmFileWav},
  };
  for (const auto& c : cases) {
    std::u16string p = tb::u16(c.path);
    EXPECT_EQ(getFileTypeFromExtention(tb::wp(p)), c.type) << c.path;
  }
  EXPECT_EQ(getFileTypeFromExtention(nullptr), -1);
}

TEST(EntryPanVol, AddressOfEachSource) {
  double m[16];
  // Each entry holds its own index, so a wrong stride shows up in the value: source 1 starts at m
  // + 4 and its last entry is 7.
  for (int i = 0; i < 16; ++i) m[i] = i;
  double* saved = pPanVol;
  pPanVol = nullptr;
  EXPECT_EQ(getPanVol(0), nullptr);
  pPanVol = m;
  for (int s = 0; s < kTmPanVolSources; ++s) {
    ASSERT_EQ(getPanVol(s), m + 4 * s);
    EXPECT_EQ(getPanVol(s)[3], 4 * s + 3);
  }
  EXPECT_EQ(getPanVol(-1), nullptr);
  EXPECT_EQ(getPanVol(kTmPanVolSources), nullptr);
  // More entries than the two channels must not write past them.
  int pans[8] = {1, 2, 3, 4, 5, 6, 7, 8}, vols[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  setPanVol(8, pans, vols);
  init_PanVol();
  calcPanVol();
  // The table is a local array, so the global pointer must go back before it leaves scope.
  pPanVol = saved;
}
