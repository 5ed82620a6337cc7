/*
 * Fills waveform levels with values a test can compute again from path, level and point, instead
 * of reading audio. The entry point takes its delay and gate from the one shared control object
 * and appends a record of each call there on return, refused and cancelled calls included. Tests
 * set the control before the call and read callsSoFar() afterwards.
 */
#include "tests/support/workerFakeWaveForm.h"

#include <chrono>
#include <thread>

namespace tb {

namespace {

double fileKey(const std::u16string& path) {
  unsigned h = 2166136261u;
  for (char16_t c : path) h = (h ^ unsigned(c)) * 16777619u;
  // The key lies between 1 and 1000, so maxima are positive and minima negative; two paths can
  // share a key.
  return double(h % 1000) + 1.0;
}

}  // namespace

void fakeWaveFormControl::reset() {
  pointDelayUs = 0;
  // This only forgets the gate; a call already waiting on it still needs open().
  holdFirst = nullptr;
  std::lock_guard<std::mutex> l(lock);
  calls.clear();
}

std::vector<fakeWaveFormCall> fakeWaveFormControl::callsSoFar() {
  std::lock_guard<std::mutex> l(lock);
  return calls;
}

fakeWaveFormControl& fakeWaveForm() {
  static fakeWaveFormControl c;
  return c;
}

double2 fakeWaveMax(const std::u16string& path, int level, long point) {
  // Level 2, point 3 gives k + 0.503 on the left and k + 1.006 on the right.
  const double k = fileKey(path);
  return double2{k + level * 0.25 + point * 1e-3, k + level * 0.5 + point * 2e-3};
}

double2 fakeWaveMin(const std::u16string& path, int level, long point) {
  const double2 m = fakeWaveMax(path, level, point);
  return double2{-m.left, -m.right};
}

int fakeGetAudioWaveForm(short* path, long long start, unsigned long long end, long* pointsPerLevel,
                         double2** maxLevels, double2** minLevels, volatile char* cancel,
                         unsigned long long* done, unsigned int levels) {
  fakeWaveFormControl& c = fakeWaveForm();
  fakeWaveFormCall call;
  if (path)
    for (const short* p = path; *p; ++p) call.path.push_back(char16_t(*p));
  call.start = start;
  call.end = end;
  call.levels = levels;
  auto finish = [&](int r) {
    call.result = r;
    std::lock_guard<std::mutex> l(c.lock);
    c.calls.push_back(call);
    return r;
  };
  if (!path || !pointsPerLevel || !maxLevels || !minLevels || !cancel || !done || levels < 1 ||
      levels > 7)
    return finish(-100);
  call.counts.assign(pointsPerLevel, pointsPerLevel + levels);
  const long finest = pointsPerLevel[levels - 1];
  if (finest <= 0) return finish(-100);
  // The exchange hands the gate to one call only. Waiting comes before the first cancel check, so
  // a cancel set meanwhile ends the call with no point written.
  if (workerGate* g = c.holdFirst.exchange(nullptr)) g->waitOpen();
  // The cancel byte is written by another thread: read it atomically.
  auto cancelled = [&] {
    return __atomic_load_n(const_cast<char*>(cancel), __ATOMIC_RELAXED) != 0;
  };
  for (long p = 0; p < finest; ++p) {
    if (cancelled()) return finish(-31);
    if (int us = c.pointDelayUs.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
    for (unsigned l = 0; l < levels; ++l) {
      const long ratio = finest / (pointsPerLevel[l] > 0 ? pointsPerLevel[l] : 1);
      // A coarse point is written with the last fine point it covers: 8 fine and 2 coarse points
      // give ratio 4, so writes at p = 3 and p = 7.
      if (ratio > 0 && (p + 1) % ratio == 0) {
        const long q = p / ratio;
        maxLevels[l][q] = fakeWaveMax(call.path, int(l), q);
        minLevels[l][q] = fakeWaveMin(call.path, int(l), q);
      }
    }
    const long ratio0 = finest / pointsPerLevel[0];
    // Progress counts finished points of level 0, not fine points.
    __atomic_store_n(done, (unsigned long long)((p + 1) / ratio0), __ATOMIC_RELAXED);
  }
  return finish(int(finest));
}

}  // namespace tb
