// Fuzz target: combineFiles through the exported entry point. The input is
// one byte of file type, two bytes of split position, then the head and the
// tail; both are written as files and the tail is appended to the head.
#include <string>

#include "engine/tonmorph.h"
#include "fuzz/fuzzFiles.h"
#include "fuzz/fuzzTarget.h"
#include "tests/support/entryFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::quietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int type = data[0] % 5;  // WAV, FLAC (as WAV), DSF, DSDIFF, WSD
  size_t split = size_t(data[1]) << 8 | data[2];
  data += 3;
  size -= 3;
  if (split > size) split = size;
  const std::string dir = fz::workDir("fuzz_entry_combine");
  const std::string head = dir + "/head", tail = dir + "/tail", temp = dir + "/temp.bin";
  if (!fz::writeBytes(head, data, split) || !fz::writeBytes(tail, data + split, size - split))
    return 0;
  std::u16string h = tb::u16(head), t = tb::u16(tail), tmp = tb::u16(temp);
  tBwfHdrParam hdr{};
  hdr.channels = 2;
  hdr.timeReference = 1000;
  int progress = 0;
  combineFiles(type, tb::wp(h), tb::wp(t), tb::wp(tmp), &hdr, &progress);
  std::remove(head.c_str());
  std::remove(tail.c_str());
  return 0;
}

namespace {
std::vector<uint8_t> pair(int type, const tb::ByteImage& head, const tb::ByteImage& tail) {
  std::vector<uint8_t> v = {uint8_t(type), uint8_t(head.size() >> 8), uint8_t(head.size())};
  v.insert(v.end(), head.b.begin(), head.b.end());
  v.insert(v.end(), tail.b.begin(), tail.b.end());
  return v;
}
}  // namespace

// Valid head and tail pairs of every format that joins (heads below 64 KiB,
// the reach of the split field), and one pair of another format's tail.
void fuzzSeeds(std::vector<std::vector<uint8_t>>& seeds) {
  tb::WavGen w;
  w.frames = 200;
  w.marks = {{10, "MARK01"}};
  w.bext = true;
  tb::WavGen wt = w;
  wt.frames = 333;
  wt.trailingList = true;
  seeds.push_back(pair(kTmFileWav, tb::entryWav(w), tb::entryWav(wt)));
  w.bits = 24;
  wt.bits = 24;
  seeds.push_back(pair(kTmFileWav, tb::entryWav(w), tb::entryWav(wt)));
  tb::DsdGen d;
  d.samples = 8 * 4096;
  tb::DsdGen dt = d;
  dt.samples = 8 * 1000;
  seeds.push_back(pair(kTmFileDsf, tb::entryDsf(d), tb::entryDsf(dt)));
  d.channels = dt.channels = 1;
  seeds.push_back(pair(kTmFileDsf, tb::entryDsf(d), tb::entryDsf(dt)));
  d.channels = dt.channels = 2;
  d.samples = 8 * 1000;
  d.marks = {{80, "M1"}};
  d.title = "T";
  d.timeRef = 100;
  seeds.push_back(pair(kTmFileDsdiff, tb::entryDff(d), tb::entryDff(dt)));
  seeds.push_back(pair(kTmFileWsd, tb::entryWsd(d), tb::entryWsd(dt)));
  seeds.push_back(pair(kTmFileDsdiff, tb::entryDff(d), tb::entryDsf(dt)));
}
