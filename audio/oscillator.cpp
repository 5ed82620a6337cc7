/*
 * Generates a sine with a two-term recursion that a single impulse sets going. Setters store a
 * value and republish the coefficients under a sequence count; the generator copies a consistent
 * set at the start of each call. Switching on or off only leaves requests in atomics, which the
 * next generateSineWave call consumes.
 */
#include "audio/oscillator.h"

#include <cmath>

oscillatorMain COscClass;

oscillatorMain::oscillatorMain() {
  // -16 dB is a factor of about 0.158.
  level.store(std::pow(10.0, -16.0 / 20.0));
  std::lock_guard<std::mutex> g(mWriter);
  publish();
  // Gives the generator a valid set to fall back on before its first successful read.
  readCoefs(&mUsed);
}

void oscillatorMain::publish() {
  // 1000 Hz at 44100 gives w = 0.1425, 2 cos w = 1.9797 and sin w = 0.1420.
  const double w = 2.0 * M_PI * freq.load() / fs.load();
  const unsigned s = mSeq.load(std::memory_order_relaxed);
  mSeq.store(s + 1, std::memory_order_relaxed);
  // Keeps the odd count visible ahead of the new values, so a reader that meets one of them fails
  // its second check.
  std::atomic_thread_fence(std::memory_order_release);
  twoCos.store(2.0 * std::cos(w), std::memory_order_relaxed);
  sinW.store(std::sin(w), std::memory_order_relaxed);
  levelPub.store(level.load(), std::memory_order_relaxed);
  mSeq.store(s + 2, std::memory_order_release);
}

bool oscillatorMain::readCoefs(tCoefs* c) const {
  const unsigned s0 = mSeq.load(std::memory_order_acquire);
  if (s0 & 1u) return false;
  tCoefs t;
  t.twoCos = twoCos.load(std::memory_order_relaxed);
  t.sinW = sinW.load(std::memory_order_relaxed);
  t.level = levelPub.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (mSeq.load(std::memory_order_relaxed) != s0) return false;
  *c = t;
  return true;
}

void oscillatorMain::setOscFS(double f) {
  std::lock_guard<std::mutex> g(mWriter);
  fs.store(f);
  publish();
}

void oscillatorMain::setOscFreq(double f) {
  std::lock_guard<std::mutex> g(mWriter);
  freq.store(f);
  publish();
}

void oscillatorMain::setOscLevel(double dB) {
  std::lock_guard<std::mutex> g(mWriter);
  level.store(std::pow(10.0, dB / 20.0));
  publish();
}

void oscillatorMain::setOscPrams() {
  std::lock_guard<std::mutex> g(mWriter);
  publish();
}

void oscillatorMain::setWaveType(int type) { waveType.store(type); }

void oscillatorMain::setFixedPattern(uint32_t pattern) { fixedPattern.store(pattern); }

void oscillatorMain::sOscOn() {
  // Set before oscOn, so a thread that sees the oscillator on also sees the impulse.
  kick.store(true, std::memory_order_relaxed);
  oscOn.store(true, std::memory_order_release);
}

void oscillatorMain::sOscOff() {
  oscOn.store(false, std::memory_order_release);
  // An impulse not yet added belongs to the run that ends here.
  kick.store(false, std::memory_order_relaxed);
  mResetReq.store(true, std::memory_order_release);
}

void oscillatorMain::generateSineWave(double2* out, int n) {
  if (!out || n <= 0) return;
  if (mResetReq.exchange(false, std::memory_order_acq_rel)) {
    y1 = double2{0.0, 0.0};
    y2 = double2{0.0, 0.0};
  }
  // A few tries for a whole set; otherwise the previous one stays.
  for (int i = 0; i < 4 && !readCoefs(&mUsed); ++i) {}
  const double tc = mUsed.twoCos, lv = mUsed.level;
  double a1 = y1.left, a2 = y2.left;
  bool impulse = kick.exchange(false, std::memory_order_acq_rel);
  for (int k = 0; k < n; ++k) {
    // From zero state the impulse makes the first sample sin w, the next 2 cos w * sin w = sin 2w,
    // and so on.
    double y = tc * a1 - a2;
    if (impulse) {
      y += mUsed.sinW;
      impulse = false;
    }
    a2 = a1;
    a1 = y;
    // The level is applied outside the recursion, so changing it leaves the state alone.
    const double v = lv * y;
    out[k].left = v;
    out[k].right = v;
  }
  y1 = double2{a1, a1};
  y2 = double2{a2, a2};
}
