#pragma once
// Helpers for tests of the audio hardware layer and the device layer: a
// render stand-in that records its calls and writes a known signal, and
// small waits.
#include "platform/audioHal.h"
#include "tests/support/testEnv.h"

#include <atomic>
#include <cstdint>
#include <vector>
#include <time.h>

namespace tb {

struct RenderCall {
  unsigned rate;
  int format;
  int samples;
  int channels;
};

// Records up to kMax render calls without locking or allocating; the signal it
// writes is chosen by `mode`.
class RenderRecorder {
 public:
  enum Mode { kSilent, kCounter, kDopWords };
  enum { kMax = 65536 };
  static void reset(Mode mode = kCounter);
  static void render(unsigned rate, int format, int samples, unsigned char* out, int channels);
  static std::vector<RenderCall> calls();
  static size_t count();
};

// The 32-bit word the counter signal writes into slot `slot` of its n-th
// frame (n counted over all calls since reset).
uint32_t counterWord(uint64_t frame, int slot);
// A float (as bits) that encodes `word` exactly when word's low 8 bits are 0.
uint32_t floatBitsOfWord(uint32_t word);

// Polls `cond` every millisecond for at most `ms`.
}  // namespace tb
