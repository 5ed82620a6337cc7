#pragma once
// Fixtures of the conversion tests: source files with a chosen signal (PCM
// WAV of any format, DSF, DSDIFF and WSD from one-bit channel streams), a
// small one-bit modulator for DSD test signals, readers of the raw sample
// bits of the DSD files we write, and a runner for one conversion.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dspTypes.h"
#include "engine/gainEnvelope.h"
#include "engine/tonmorphTypes.h"

namespace drv {

using Frames = std::vector<double2>;
using Bits = std::vector<std::vector<uint8_t>>;  // per channel, MSB first in time

// Interleaved little-endian PCM of `frames` (16/24/32 integer, 32 float with
// tag 3), rounded to nearest and clipped.
std::vector<uint8_t> pcmBytes(const Frames& f, unsigned ch, unsigned bits, unsigned tag = 1);
// Random codes of every value range, to prove bit-exact copies.
std::vector<uint8_t> randomPcm(uint64_t frames, unsigned ch, unsigned bits, uint32_t seed);

struct WavMark {
  uint32_t pos;
  std::string name;
};
bool writeWav(const std::string& path, unsigned ch, unsigned bits, unsigned tag, unsigned rate,
              const std::vector<uint8_t>& data, const std::vector<WavMark>& marks = {});

// One-bit streams: a second-order modulator of a stereo signal (gain 0.5 of
// full scale per unit amplitude), or random bits.
Bits modulate(const Frames& f);
Bits randomBits(unsigned ch, uint64_t bytes, uint32_t seed);

// DSD containers. `samples` per channel; DSF pads the last block with `pad`.
bool writeDsf(const std::string& path, unsigned rate, const Bits& bits, uint64_t samples,
              uint8_t pad = 0x00, const std::vector<uint8_t>& trailer = {});
bool writeDff(const std::string& path, unsigned rate, const Bits& bits);
bool writeWsd(const std::string& path, unsigned rate, const Bits& bits);

// Raw bits of our DSD outputs (independent little parsers).
struct DsdData {
  unsigned ch = 0, rate = 0;
  uint64_t samples = 0;    // per channel as the header says
  uint64_t dataBytes = 0;  // DSDIFF: the "DSD " chunk's size field
  Bits bits;               // MSB first
};
bool readDsf(const std::string& path, DsdData* out);
bool readDff(const std::string& path, DsdData* out);

// One conversion through the exported entry point.
struct Request {
  std::string src, dst;
  int fsIndex = 0;
  int fileType = 0;
  int bits = 24;
  int channels = 2;
  long long in = 0, out = 0;
  int command = kTmCommandWriteFile;
  int dither = 0;
  int ringBlocks = 64;
  unsigned filterMode = 0;
  bool forceModulate = false;
  const tDspVolItem* envelope = nullptr;  // null: unity from IN to OUT
  tID3tagInfo* tagInfo = nullptr;
  tPEQ* peq = nullptr;
};
struct Result {
  int code = 0;
  int blocks = 0;
  int progress = -1;
  bool doneSeen = false;
};
Result convert(const Request& r, tTonmorphBlockFin blockFin = nullptr,
               tTonmorphWaitDone waitDone = nullptr, volatile tTonmorphCom* comOut = nullptr);
// A unity envelope from IN to OUT of a source at srcFs converted to dstFs.
void unityEnvelope(tDspVolItem* t, long long in, long long out, unsigned srcFs, unsigned dstFs,
                   double gain = 1.0, long long fadeIn = 0, long long fadeOut = 0);

std::string readFile(const std::string& path);
// The file's bytes with the wall-clock date and time of any "bext" chunk
// blanked (the writers stamp the time of writing there).
std::string readFileClockBlanked(const std::string& path);
bool exists(const std::string& path);

// ffprobe's values of the first audio stream's entries, one per line.
std::string probe(const std::string& path, const std::string& entries);

// Rate, frame count, level (dBFS) and SINAD (dB) per channel of a decoded
// tone, measured in numpy; a failed analysis is a test failure. The right
// channel is analysed at freqRight when that is not 0.
struct Tone {
  double rate = 0, frames = 0, levelL = 0, levelR = 0, sinadL = 0, sinadR = 0;
};
Tone measure(const std::string& path, double freq, double skip = 0.1, double freqRight = 0);

}  // namespace drv
