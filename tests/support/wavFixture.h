#pragma once
// Builders for WAV, RF64 and WSD test files, made field by field.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byteImage.h"

namespace tb {

struct RiffChunk {
  std::string id;  // four characters
  std::vector<uint8_t> payload;
  int64_t sizeField = -1;  // written size field; -1 = payload size
  bool pad = true;         // pad odd payloads to even
};

// "fmt " payload of 16 bytes (block align and byte rate derived).
std::vector<uint8_t> fmtPayload(uint16_t channels, uint16_t bits, uint32_t rate, uint16_t tag = 1);
// "bext" payload of 602 bytes with the given time reference and coding history.
std::vector<uint8_t> bextPayload(uint64_t timeReference, const std::string& history = "",
                                 size_t size = 602);
// "cue " payload: (cue id, sample offset) points.
std::vector<uint8_t> cuePayload(const std::vector<std::pair<uint32_t, uint32_t>>& points);
// "LIST" payload of type "adtl" holding one "labl" per (cue id, text).
std::vector<uint8_t> adtlPayload(const std::vector<std::pair<uint32_t, std::string>>& labels);
// "plst" payload: (cue id, length) segments, loop count 1.
std::vector<uint8_t> plstPayload(const std::vector<std::pair<uint32_t, uint32_t>>& segs);

// A RIFF (or RF64, with a leading "ds64") file of the given chunks; the RIFF
// size is file size - 8 unless riffSizeField >= 0.
ByteImage riffFile(const std::vector<RiffChunk>& chunks, bool rf64 = false,
                   int64_t riffSizeField = -1, const char* form = "WAVE");
// A plain 16-bit PCM WAV of `frames` frames with a ramp of sample values.
ByteImage simpleWav(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames);

// Writes a sparse RF64 file: header ("ds64", "fmt ", "data" size 0xFFFFFFFF),
// `dataBytes` of (sparse) samples and then the trailing chunks.
bool writeSparseRf64(const std::string& path, uint16_t channels, uint16_t bits, uint32_t rate,
                     uint64_t dataBytes, const std::vector<RiffChunk>& trailing = {});

// WSD header of 2048 bytes: "1bit", file size, rate, channels, start time.
ByteImage wsdHeader(uint64_t fileSize, uint32_t rate, uint8_t channels, uint64_t start);

// Opens a path with the given stdio mode (fopen), null on failure.
FILE* openFile(const std::string& path, const char* mode);

}  // namespace tb
