#pragma once
// Builders of DSF, DSDIFF and ID3v2 byte images for tests and fuzz seeds,
// written field by field (independent of the library's writers), and a small
// 1-bit tone generator.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tb {
namespace dsd {

using Bytes = std::vector<uint8_t>;

// One-bit tone (second-order delta-sigma), earliest sample in bit 7.
Bytes tone(double freqHz, unsigned rate, size_t bytes, double amplitude = 0.5);
// Reverses the bit order of every byte (DSF stores the earliest sample in bit 0).
Bytes lsbFirst(const Bytes& msbFirst);

// DSF: channel streams (bytes per channel, already in file bit order) go into
// 4096-byte blocks per channel, the last ones padded with 0x96; the tag, if
// any, follows the samples. sampleCount defaults to 8 x the stream length.
struct DsfSpec {
  unsigned rate = 2822400;
  std::vector<Bytes> channels;
  Bytes tag;
  long long sampleCount = -1;
};
Bytes dsfImage(const DsfSpec& spec);

// ID3v2 frames and tags. version 3: plain frame sizes, 4: synchsafe.
Bytes id3Frame(int version, const std::string& id, const Bytes& body);
Bytes id3Tag(int version, const std::vector<Bytes>& frames, size_t padding = 0);
Bytes latin1Text(const std::string& s);                               // encoding 0
Bytes utf16Text(const std::u16string& s, bool bigEndianBom = false);  // encoding 1 with BOM
Bytes utf8Text(const std::string& s);                                 // encoding 3

// DSDIFF: a form with FVER, PROP (FS, CHNL, CMPR), the sound data (bytes
// interleaved channel by channel) and optional chunks before and after it.
struct DffSpec {
  unsigned rate = 2822400;
  unsigned channels = 2;
  Bytes data;
  std::string compression = "DSD ";
  std::vector<Bytes> before;  // chunks between PROP and "DSD "
  std::vector<Bytes> after;   // chunks behind the sound data
};
Bytes dffChunk(const std::string& id, const Bytes& body);  // header, body, pad byte
Bytes dffImage(const DffSpec& spec);
// A "DIIN" chunk with title and artist (raw bytes, as another tool stores them).
Bytes dffDiin(const std::string& title, const std::string& artist);

}  // namespace dsd
}  // namespace tb
