/*
 * Maps sample rates in Hz to fixed table slots and back; the unused slots hold 1, and both
 * directions treat that value as no rate.
 */
#include "engine/dspTypes.h"

TM_EXPORT const unsigned int gFsTable[kFsTableSize] = {
    44100,   48000,   88200,    96000,    176400, 192000, 352800, 384000,  // PCM
    1,       1,       1,        1,        1,      1,      1,      1,       //
    2822400, 5644800, 11289600, 22579200,                                  // DSD
    1,       1,       1,        1,        1,      1,      1,      1,      1, 1, 1, 1};

unsigned int dspFsFromIndex(int index) {
  if (index < 0 || index >= kFsTableSize || gFsTable[index] == 1) return 0;
  return gFsTable[index];
}

int dspFsIndexOf(unsigned int fs) {
  // Without this test a rate of 1 would match the first filler and return 8.
  if (fs <= 1) return -1;
  for (int i = 0; i < kFsTableSize; ++i)
    if (gFsTable[i] == fs) return i;
  return -1;
}

bool dspIsDsdIndex(int index) { return index >= kFsIndexFirstDsd && index < kFsIndexFirstDsd + 4; }
