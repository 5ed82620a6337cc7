/*
 * Drives the DSD render with state of its own instead of global objects. The constructor points st
 * at the harness's modulator, fade and atomic words, then lets the library reserve and initialise.
 * Each call of part first turns the request words into a fade target, then converts; the render
 * moves the gain through the step callback. Gain and target start at 0, so the output stays faded
 * out until requestFadeIn.
 */
#include "tests/support/dsdRenderHarness.h"

#include <cmath>

#include "engine/tonmorph.h"

namespace tb {

namespace {
constexpr double kLn10f = 2.3025851249694824;
}

void DsdRenderHarness::Fade::step() {
  // The distance to the target shrinks by the factor coef per step, so it never lands exactly by
  // design; checkConsistent does the snapping.
  gain.left = (gain.left - target.left) * coef.left + target.left;
  gain.right = (gain.right - target.right) * coef.right + target.right;
  oneMinus.left = 1.0 - gain.left;
  oneMinus.right = 1.0 - gain.right;
}

bool DsdRenderHarness::Fade::checkConsistent() {
  bool both = true;
  if (std::fabs(gain.left - target.left) < 5e-05)
    gain.left = target.left;
  else
    both = false;
  if (std::fabs(gain.right - target.right) < 5e-05)
    gain.right = target.right;
  else
    both = false;
  oneMinus.left = 1.0 - gain.left;
  oneMinus.right = 1.0 - gain.right;
  return both;
}

void DsdRenderHarness::Fade::setTime(double seconds, double fs) {
  // Chosen so that the distance falls to about a tenth in the given time: 0.03 s at 5644 steps per
  // second is 169 steps with a = 0.9865.
  const double a = 1.0 - 2.0 / (1.0 + 2.0 * seconds * fs / kLn10f);
  coef = {a, a};
}

DsdRenderHarness::DsdRenderHarness(int r, bool meter) : rate(r) {
  // Stored explicitly because atomics without an initializer have no defined value before C++20.
  for (int l = 0; l < 2; ++l) {
    req[l].store(0);
    ack[l].store(0);
    totalVol[l].store(1.0);
  }
  st.dsm = &dsm;
  st.fade.obj = &fade;
  st.fade.gain = [](void* o) { return static_cast<Fade*>(o)->gain; };
  st.fade.target = [](void* o) { return static_cast<Fade*>(o)->target; };
  st.fade.oneMinusGain = [](void* o) { return static_cast<Fade*>(o)->oneMinus; };
  st.fade.step = [](void* o) { static_cast<Fade*>(o)->step(); };
  st.fadeReq = req;
  st.fadeAck = ack;
  st.totalVol = totalVol;
  if (meter) st.setDecimationFirParam = setDecimationFirParam;
  dsdRender_reserve(st, 160000);
  dsdRender_initParameters(st, rate);
  dsdRender_initModulator(st);
  fade.setTime(0.03, double(rate / 500));
  // The formula of setTime at the full rate, with 0.0075 standing for twice 0.00375 s.
  const double c = 1.0 - 2.0 / (1.0 + rate * 0.0075 / kLn10f);
  dsm.muteSmoothCoef = {c, c};
}

void DsdRenderHarness::requestFadeIn() {
  for (int l = 0; l < 2; ++l) req[l].store(1);
}

void DsdRenderHarness::requestFadeOut() {
  for (int l = 0; l < 2; ++l) req[l].store(2);
}

void DsdRenderHarness::fadeRequestStep() {
  if (req[0].load() == 1 || req[1].load() == 1) {
    fade.checkConsistent();
    fade.target = {1.0, 1.0};
  }
  // Tested after the fade-in, so fade-out wins if the lanes differ. One lane's request moves both
  // targets.
  if (req[0].load() == 2 || req[1].load() == 2) {
    fade.checkConsistent();
    fade.target = {0.0, 0.0};
  }
}

tDsdPartResult DsdRenderHarness::part(const tDsdPartEnv& env, int format, int count, int offset,
                                      double2* block, unsigned char* const* src, unsigned char* out,
                                      int channels) {
  fadeRequestStep();
  return dsdRender_convertPart(st, env, format, count, offset, block, src, out, channels);
}

std::vector<double2> dsdBitsToRing(const std::vector<uint8_t>& l, const std::vector<uint8_t>& r) {
  const double u = 36028797018963968.0;
  // l sets the length, so r must be at least as long.
  std::vector<double2> out(l.size() * 8);
  for (size_t i = 0; i < out.size(); ++i) {
    const int bit = 7 - int(i % 8);
    out[i].left = ((l[i / 8] >> bit) & 1) ? u : -u;
    out[i].right = ((r[i / 8] >> bit) & 1) ? u : -u;
  }
  return out;
}

}  // namespace tb
