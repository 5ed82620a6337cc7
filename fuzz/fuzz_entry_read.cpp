// Fuzz target: the exported read entry points (file information, tag, and
// waveform overview) on a file written from the input under each audio
// extension, so every format's reader sees every input.
#include <cstring>
#include <string>

#include "engine/tonmorph.h"
#include "engine/waveForm.h"
#include "formats/id3v2.h"
#include "fuzz/fuzzFiles.h"
#include "fuzz/fuzzTarget.h"
#include "tests/support/entryFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::quietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* ext : {".wav", ".dsf", ".dff", ".wsd"}) {
    const std::string file = fz::workDir("fuzz_entry_read") + "/in" + ext;
    if (!fz::writeBytes(file, data, size)) return 0;
    std::u16string p = tb::u16(file);

    tAudioFileRawMark marks[kTmMarkCapacity];
    tAudioFileRawInfo info{};
    info.marks = marks;
    getAudioFileInformation(tb::wp(p), reinterpret_cast<unsigned*>(&info));

    tb::TagBuffers tag;
    const std::string artFile = fz::workDir("fuzz_entry_read") + "/art";
    for (size_t i = 0; i <= artFile.size(); ++i) tag.art[i] = short(artFile.c_str()[i]);
    id3tagInformation(0, kTmFileFromExtension, tb::wp(p), &tag.rec);
    std::remove(artFile.c_str());

    // Two levels over a region that starts inside the data and runs to the
    // end (the input's length moves the start).
    long points[2] = {4, 16};
    double2 mx0[4], mn0[4], mx1[16], mn1[16];
    double2* mx[2] = {mx0, mx1};
    double2* mn[2] = {mn0, mn1};
    getAudioWaveForm(tb::wp(p), (long long)(size % 64) * 8, ~0ull, points, mx, mn, nullptr, nullptr,
                     2);
    std::remove(file.c_str());
  }
  return 0;
}

// Small valid files of every format: PCM WAV of each sample format (with
// marks, "bext" and a trailing LIST), RF64, DSF, DSDIFF (marks, texts,
// start time) and WSD.
void fuzzSeeds(std::vector<std::vector<uint8_t>>& seeds) {
  const struct {
    unsigned channels, bits, tag;
  } pcm[] = {{2, 16, 1}, {1, 24, 1}, {2, 32, 1}, {2, 32, 3}, {1, 64, 3}};
  for (const auto& f : pcm) {
    tb::WavGen g;
    g.channels = f.channels;
    g.bits = f.bits;
    g.tag = f.tag;
    g.frames = 300;
    g.marks = {{10, "MARK01"}, {200, "Second"}};
    g.bext = true;
    g.timeRef = 48000;
    g.trailingList = f.bits == 16;
    seeds.push_back(tb::entryWav(g).b);
  }
  tb::DsdGen d;
  d.samples = 8 * 4096;
  seeds.push_back(tb::entryDsf(d).b);
  d.channels = 1;
  seeds.push_back(tb::entryDsf(d).b);
  d.channels = 2;
  d.samples = 8 * 512;
  d.marks = {{800, "M1"}, {2400, "M2"}};
  d.title = "Title";
  d.artist = "Artist";
  d.timeRef = 2822400;
  seeds.push_back(tb::entryDff(d).b);
  seeds.push_back(tb::entryWsd(d).b);
}
