// Test-only capture side of the record ring: allocates the 256 record blocks
// of track 0 and fills them exactly as a capture path would (write the block
// at the capture block number, advance the number, raise the ready count),
// through the engine's own ring accessors. The application has no capture
// path; only the recorder's tests link this.
#ifndef SCULPT_TESTS_RECTESTFEEDER_H
#define SCULPT_TESTS_RECTESTFEEDER_H

#include "engine/dspTypes.h"

// Gives track 0 fresh record blocks of `framesPerBlock` frames (zeroed).
// Refused (-1) while a recording holds the ring, or for a size below 1;
// 0 otherwise.
int test_recAllocateBlocks(int framesPerBlock);
// Releases the blocks (the ring table is emptied); also refused while
// recording.
int test_recFreeBlocks();
// Captures `blocks` blocks in one delivery (the ready count rises once, by
// `blocks`, after all are written): frame f of the k-th block is
// frames[k * n + f] with n the block size. -1 without blocks.
int test_recCaptureBlocks(const double2* frames, int blocks);
// Frames per block of the current blocks (0: none).
int test_recFramesPerBlock();

#endif
