/*
 * Stands in for the render callback: up to kMax calls are logged in a fixed array, and depending
 * on the mode the buffer gets a signal that a test can recompute with counterWord. One thread
 * renders while another may read the log, so the count is published after the entry it covers.
 * Reset must not overlap a render call, because it also rewinds the plain, unsynchronised frame
 * number.
 */
#include "tests/support/platformTestUtil.h"

#include <cstring>
#include <time.h>

namespace tb {

namespace {
RenderCall sCalls[RenderRecorder::kMax];
std::atomic<size_t> sCount{0};
std::atomic<int> sMode{RenderRecorder::kCounter};
uint64_t sFrame = 0;  // written only by the render thread
}  // namespace

// Bit 31 is cleared as well, leaving 23 value bits and a positive sample: frame 0, slot 1 gives
// 0x1E377900.
uint32_t counterWord(uint64_t frame, int slot) {
  // Distinct per frame and slot, low byte zero so float containers hold it exactly.
  uint32_t v = uint32_t((frame * 2 + uint64_t(slot)) * 2654435761u) & 0x7FFFFF00u;
  return v;
}

uint32_t floatBitsOfWord(uint32_t word) {
  float f = float(double(int32_t(word)) / 2147483648.0);
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void RenderRecorder::reset(Mode mode) {
  sCount.store(0);
  sMode.store(mode);
  sFrame = 0;
}

void RenderRecorder::render(unsigned rate, int format, int samples, unsigned char* out,
                            int channels) {
  size_t i = sCount.load(std::memory_order_relaxed);
  if (i < size_t(kMax)) {
    sCalls[i] = RenderCall{rate, format, samples, channels};
    sCount.store(i + 1, std::memory_order_release);
  }
  hal_noteBufferTag(uint32_t(format));
  int mode = sMode.load(std::memory_order_relaxed);
  // A silent call has been logged and its tag noted by now, but `out` is left as it came.
  if (mode == kSilent || channels <= 0) return;
  bool pcm = (format & 0x7fff) == 18;
  bool fl = (format & 0x8000) != 0;
  // Outside PCM, 16 samples make one frame, so 1024 samples fill 64.
  int frames = pcm ? samples : samples / 16;
  uint32_t* w = reinterpret_cast<uint32_t*>(out);
  if (mode == kCounter && pcm) {
    for (int f = 0; f < frames; ++f, ++sFrame)
      for (int s = 0; s < 2 && s < channels; ++s) {
        uint32_t word = counterWord(sFrame, s);
        w[size_t(f) * channels + s] = fl ? floatBitsOfWord(word) : word;
      }
  } else if (fl) {
    // DSD in a float container: DoP words with alternating markers.
    for (int f = 0; f < frames; ++f, ++sFrame) {
      uint32_t marker = (sFrame & 1) ? 0xFA : 0x05;
      for (int s = 0; s < 2 && s < channels; ++s) {
        // Frame 0, slot 1: marker 0x05 above the counter's top 16 bits gives 0x051E3700.
        uint32_t word = (marker << 24) | (uint32_t(counterWord(sFrame, s) >> 8) & 0xFFFF00u);
        w[size_t(f) * channels + s] = floatBitsOfWord(word);
      }
    }
  }
}

std::vector<RenderCall> RenderRecorder::calls() {
  size_t n = sCount.load(std::memory_order_acquire);
  return std::vector<RenderCall>(sCalls, sCalls + n);
}

size_t RenderRecorder::count() { return sCount.load(std::memory_order_acquire); }

}  // namespace tb
