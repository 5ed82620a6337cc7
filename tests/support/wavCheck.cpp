/*
 * Reads WAV files back with a small chunk parser that does not rely on the application's own code,
 * and writes plain PCM ones byte by byte. The parser only collects what the header claims and what
 * the file holds; wavSizesConsistent then compares the two. A second opinion on the length comes
 * from running sndfile-info.
 */
#include "tests/support/wavCheck.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/testEnv.h"

namespace tb {

namespace {
uint32_t rd32(const uint8_t* p) {
  // Each byte is widened before shifting, since a top byte of 0x80 or more would not fit a signed
  // int after << 24.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t rd64(const uint8_t* p) { return uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32; }
}  // namespace

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Walks the chunks from offset 12 up to the data chunk. `ok` stays false on every early exit, so
// the other fields may be only partly filled then.
WrittenWav readWrittenWav(const std::string& path, bool readData) {
  WrittenWav w;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return w;
  std::fseek(f, 0, SEEK_END);
  w.fileSize = uint64_t(ftello(f));
  std::fseek(f, 0, SEEK_SET);
  uint8_t h[12];
  if (std::fread(h, 1, 12, f) != 12 || std::memcmp(h + 8, "WAVE", 4) != 0) {
    std::fclose(f);
    return w;
  }
  w.rf64 = std::memcmp(h, "RF64", 4) == 0;
  if (!w.rf64 && std::memcmp(h, "RIFF", 4) != 0) {
    std::fclose(f);
    return w;
  }
  w.riffSize = rd32(h + 4);
  uint64_t ds64Data = 0;
  bool fmt = false;
  uint64_t pos = 12;
  while (pos + 8 <= w.fileSize) {
    uint8_t c[8];
    // Seeking to an absolute position makes it irrelevant how much of the previous chunk was read.
    fseeko(f, off_t(pos), SEEK_SET);
    if (std::fread(c, 1, 8, f) != 8) break;
    uint32_t size = rd32(c + 4);
    if (std::memcmp(c, "ds64", 4) == 0) {
      uint8_t d[16];
      if (std::fread(d, 1, 16, f) != 16) break;
      // The ds64 body starts with two 64-bit sizes, RIFF first and data second; the first replaces
      // the 32-bit value taken from the file header.
      w.riffSize = rd64(d);
      ds64Data = rd64(d + 8);
    } else if (std::memcmp(c, "fmt ", 4) == 0) {
      uint8_t d[16];
      if (std::fread(d, 1, 16, f) != 16) break;
      w.formatTag = rd16(d);
      w.channels = rd16(d + 2);
      w.rate = rd32(d + 4);
      w.bits = rd16(d + 14);
      fmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      w.dataOffset = pos + 8;
      // In RF64 a data size of all ones means that the real one is in ds64, which therefore has to
      // come before this chunk.
      w.dataSize = w.rf64 && size == 0xFFFFFFFFu ? ds64Data : size;
      // The format must be known before the samples, so a data chunk ahead of "fmt " leaves the
      // file not ok.
      w.ok = fmt;
      if (readData && w.ok) {
        // Reads no more than the file holds, so an overstated size neither allocates for missing
        // bytes nor fails here; dataSize keeps the claim for the consistency check.
        uint64_t have = w.fileSize > w.dataOffset ? w.fileSize - w.dataOffset : 0;
        w.data.resize(size_t(std::min(have, w.dataSize)));
        if (!w.data.empty() && std::fread(w.data.data(), 1, w.data.size(), f) != w.data.size())
          w.ok = false;
      }
      break;
    }
    // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14. The 64-bit sum
    // cannot wrap on a huge size.
    pos += 8 + uint64_t(size) + (size & 1);
  }
  std::fclose(f);
  return w;
}

::testing::AssertionResult wavSizesConsistent(const WrittenWav& w) {
  if (!w.ok) return ::testing::AssertionFailure() << "not a readable WAV";
  // The data must be the last thing in the file, so a chunk after it fails too.
  if (w.dataOffset + w.dataSize != w.fileSize)
    return ::testing::AssertionFailure()
           << "data " << w.dataOffset << "+" << w.dataSize << " but file " << w.fileSize;
  // The RIFF size leaves out its own tag and size field, 8 bytes: a 644-byte file states 636.
  if (w.riffSize + 8 != w.fileSize)
    return ::testing::AssertionFailure()
           << "RIFF size " << w.riffSize << " but file " << w.fileSize;
  unsigned frameBytes = unsigned(w.channels) * w.bits / 8;
  // The zero test comes first because it guards the modulo. Stereo at 24 bits has 6-byte frames.
  if (frameBytes == 0 || w.dataSize % frameBytes != 0)
    return ::testing::AssertionFailure() << "data size " << w.dataSize << " not whole frames";
  return ::testing::AssertionSuccess();
}

long long sndfileFrames(const std::string& path) {
  std::string out;
  if (run("sndfile-info " + shellQuote(path) + " 2>&1", &out) != 0) return -1;
  std::smatch m;
  std::regex re("Frames\\s*:\\s*([0-9]+)");
  if (!std::regex_search(out, m, re)) return -1;
  return std::stoll(m[1].str());
}

bool writePcmWav(const std::string& path, int channels, int bits, uint32_t rate, uint32_t frames,
                 const std::function<int32_t(uint32_t, int)>& sample) {
  const int bps = bits / 8;
  const uint32_t dataBytes = frames * uint32_t(channels * bps);
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    // Low byte first; cutting a negative sample to n bytes keeps its two's complement form, so -2
    // in 3 bytes is FE FF FF.
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // 36 is "WAVE" (4), the whole fmt chunk (24) and the data chunk's header (8). 100 stereo frames
  // of 24 bits give 600 data bytes and a size of 636.
  put(36 + dataBytes, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(uint32_t(channels), 2);
  put(rate, 4);
  put(rate * uint32_t(channels * bps), 4);
  put(uint32_t(channels * bps), 2);
  put(uint32_t(bits), 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(dataBytes, 4);
  b.reserve(b.size() + dataBytes);
  for (uint32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) put(uint32_t(sample(i, c)), bps);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // Buffered bytes may only reach the disk in fclose, so its result counts as well; calling it
  // first closes the file even after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace tb
