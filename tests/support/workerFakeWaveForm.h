// A stand-in for the library's overview entry point with the same
// signature: it fills every level with values derived from the path, the
// level and the point, advances the progress counter, can be slowed down or
// held, and honours the cancel byte.
#ifndef TESTS_SUPPORT_WORKERFAKEWAVEFORM_H
#define TESTS_SUPPORT_WORKERFAKEWAVEFORM_H

#include "audio/waveFormThread.h"
#include "tests/support/workerFamily.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tb {

struct fakeWaveFormCall {
  std::u16string path;
  long long start = 0;
  unsigned long long end = 0;
  std::vector<long> counts;
  unsigned int levels = 0;
  int result = 0;
};

// Global control of the stand-in (one test at a time uses it).
struct fakeWaveFormControl {
  std::atomic<int> pointDelayUs{0};             // sleep before every finest point
  std::atomic<workerGate*> holdFirst{nullptr};  // the next call blocks here before its first point
  std::mutex lock;
  std::vector<fakeWaveFormCall> calls;  // guarded by lock

  void reset();
  std::vector<fakeWaveFormCall> callsSoFar();
};
fakeWaveFormControl& fakeWaveForm();

// The stand-in entry point.
int fakeGetAudioWaveForm(short* path, long long start, unsigned long long end, long* pointsPerLevel,
                         double2** maxLevels, double2** minLevels, volatile char* cancel,
                         unsigned long long* done, unsigned int levels);

// What the stand-in writes for a file (by path), level and point.
double2 fakeWaveMax(const std::u16string& path, int level, long point);
double2 fakeWaveMin(const std::u16string& path, int level, long point);

}  // namespace tb

#endif
