#pragma once
// A DSD render state with its own modulator, fade smoother, fade request
// words and meter filter, wired the way the render wires the global ones,
// for tests and benchmarks that drive the DSD output without a producer.
#include <atomic>
#include <vector>

#include "audio/dsdRender.h"
#include "engine/dsm5th.h"

namespace tb {

struct DsdRenderHarness {
  struct Fade {
    double2 coef{0.0, 0.0};
    double2 gain{0.0, 0.0};
    double2 oneMinus{1.0, 1.0};
    double2 target{0.0, 0.0};
    void step();
    bool checkConsistent();
    void setTime(double seconds, double fs);
  };
  classDsm5thApp dsm;
  Fade fade;
  std::atomic<int> req[2];
  std::atomic<int> ack[2];
  std::atomic<double> totalVol[2];
  tDsdRenderState st;
  int rate;

  // A DSD output rate: fade 0.03 s at rate / 500, modulator mute smoothing
  // as for playback, meter designed through the library's functions.
  explicit DsdRenderHarness(int rate, bool meter = true);

  void requestFadeIn();
  void requestFadeOut();
  // The render's fade request step of a part (both lanes).
  void fadeRequestStep();
  // The request step then the part.
  tDsdPartResult part(const tDsdPartEnv& env, int format, int count, int offset, double2* block,
                      unsigned char* const* src, unsigned char* out, int channels);
};

// Samples of a 1-bit stream as the ring holds them: +-2^55 per bit (earliest
// bit 7 first).
std::vector<double2> dsdBitsToRing(const std::vector<uint8_t>& l, const std::vector<uint8_t>& r);

}  // namespace tb
