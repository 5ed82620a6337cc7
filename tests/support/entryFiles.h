#pragma once
// Generators for the entry-point tests: PCM WAV files of every sample format,
// DSF, DSDIFF and WSD files with a distinct signal per channel, and marks.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tonmorphTypes.h"
#include "formats/id3v2.h"
#include "tests/support/byteImage.h"

namespace tb {

// A tag record with its own zeroed text buffers of the sizes the library
// writes into, as the application keeps it.
struct TagBuffers {
  tID3tagInfo rec{};
  short title[kID3TextUnits] = {}, artist[kID3TextUnits] = {}, album[kID3TextUnits] = {},
        genre[kID3TextUnits] = {}, comment[kID3CommentUnits] = {}, art[kID3PathUnits] = {};
  TagBuffers() {
    rec.title = title;
    rec.artist = artist;
    rec.album = album;
    rec.genre = genre;
    rec.comment = comment;
    rec.albumArtPath = art;
  }
  TagBuffers(const TagBuffers&) = delete;
  TagBuffers& operator=(const TagBuffers&) = delete;
};

struct EntryMark {
  uint64_t pos;
  std::string name;
};

// Sample value in [-0.9, 0.9] of frame f, channel c (a different tone per
// channel with a slow envelope, so every region has its own extremes).
double entrySample(uint64_t f, unsigned c);

// Interleaved little-endian PCM: 16/24/32-bit integer (tag 1), 32-bit float
// or 64-bit float (tag 3).
std::vector<uint8_t> entryPcm(unsigned channels, unsigned bits, unsigned tag, uint64_t frames,
                              uint64_t firstFrame = 0);

struct WavGen {
  unsigned channels = 2, bits = 16, tag = 1, rate = 48000;
  uint64_t frames = 1000, firstFrame = 0;
  std::vector<EntryMark> marks;  // "cue " + "LIST"/"adtl"/"labl"
  bool bext = false;
  uint64_t timeRef = 0;
  bool trailingList = false;  // an "INFO" LIST behind the samples
};
ByteImage entryWav(const WavGen& g);

// One-bit stream of channel c, most significant bit first in time: a first
// order sigma-delta of a tone, distinct per channel. `firstByte` continues
// the stream of an earlier part.
std::vector<uint8_t> entryDsdChannel(unsigned c, uint64_t bytes, uint64_t firstByte = 0);

struct DsdGen {
  unsigned channels = 2, rate = 2822400;
  uint64_t samples = 8 * 4096 * 3;  // per channel, a multiple of 8
  uint64_t firstByte = 0;
  std::vector<EntryMark> marks;  // DSDIFF: 64-bit "cue " + "LIST" labels
  std::string title, artist;     // DSDIFF: "DIIN"
  uint64_t timeRef = 0;          // DSDIFF: "bext" when non-zero
};
ByteImage entryDsf(const DsdGen& g);
ByteImage entryDff(const DsdGen& g);
ByteImage entryWsd(const DsdGen& g);

// Writes a sparse DSF of `samples` per channel (5 GB and more cost nothing):
// header, then the data chunk's size, the file ends at the data end.
bool writeSparseDsf(const std::string& path, unsigned channels, unsigned rate, uint64_t samples);

}  // namespace tb
