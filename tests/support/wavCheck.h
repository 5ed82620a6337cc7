#pragma once
// Checks of the WAV files the application writes itself (recorder, FLAC
// decoder), and a PCM WAV writer for source material of other tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tb {

struct WrittenWav {
  bool ok = false;  // the file parsed as RIFF/RF64 WAVE with "fmt " and "data"
  bool rf64 = false;
  uint16_t formatTag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  uint64_t fileSize = 0;
  uint64_t riffSize = 0;      // RIFF size field (the 64-bit one of an RF64 file)
  uint64_t dataOffset = 0;    // first sample byte
  uint64_t dataSize = 0;      // data size field (the 64-bit one of an RF64 file)
  std::vector<uint8_t> data;  // the samples (only when readData)
};
WrittenWav readWrittenWav(const std::string& path, bool readData = true);

// True when the header's sizes describe exactly the bytes in the file.
::testing::AssertionResult wavSizesConsistent(const WrittenWav& w);

// "Frames" as sndfile-info reports it, -1 when it cannot read the file.
long long sndfileFrames(const std::string& path);

// Writes an integer PCM WAV whose sample of frame i, channel c is sample(i, c)
// (a value in the signed range of `bits`).
bool writePcmWav(const std::string& path, int channels, int bits, uint32_t rate, uint32_t frames,
                 const std::function<int32_t(uint32_t, int)>& sample);

// Contents of a file, empty when it cannot be read.
std::vector<uint8_t> readAll(const std::string& path);

}  // namespace tb
