/*
 * Owns the sample memory behind track 0's record ring and plays its capture side: allocation hangs
 * blocks into the ring, capture fills them in ring order, freeing takes them out. While no blocks
 * are held sFrames is 0, which makes capture refuse.
 */
#include "tests/support/recTestFeeder.h"

#include "audio/audioEngine.h"
#include "audio/recEngineThread.h"

#include <cstring>
#include <vector>

namespace {
std::vector<std::vector<double2>> sBlocks;
int sFrames = 0;
}  // namespace

int test_recAllocateBlocks(int framesPerBlock) {
  if (framesPerBlock < 1 || recEngine_isRecording()) return -1;
  std::vector<std::vector<double2>> blocks(kRecBlocks,
                                           std::vector<double2>(size_t(framesPerBlock)));
  for (int b = 0; b < kRecBlocks; ++b)
    gAudioThread_setMonitorBuffer(0, b, blocks[size_t(b)].data());
  // Swapping keeps the address of each inner buffer, so the pointers just given to the ring stay
  // valid; the old blocks die on return, after the ring has let go of them.
  sBlocks.swap(blocks);
  sFrames = framesPerBlock;
  initRecordableBlocks(0);
  return 0;
}

int test_recFreeBlocks() {
  if (recEngine_isRecording()) return -1;
  // The ring must drop its pointers before the memory is released.
  for (int b = 0; b < kRecBlocks; ++b) gAudioThread_setMonitorBuffer(0, b, nullptr);
  sBlocks.clear();
  sFrames = 0;
  initRecordableBlocks(0);
  return 0;
}

int test_recCaptureBlocks(const double2* frames, int blocks) {
  double2** ring = getRecBuffer(0);
  if (sFrames == 0 || !ring || !frames || blocks < 0) return -1;
  for (int k = 0; k < blocks; ++k) {
    const int at = tellCurrentCaptureBlockNumber(0);
    double2* block = ring[at];
    if (!block) return -1;
    std::memcpy(block, frames + size_t(k) * size_t(sFrames), size_t(sFrames) * sizeof(double2));
    advanceCaptureBlockNumber(0);
  }
  addRecordableBlocks(0, blocks);
  return 0;
}

int test_recFramesPerBlock() { return sFrames; }
