#pragma once
// Multi-level minimum/maximum overview of a region of a WAV, DSF, DSDIFF or
// WSD file.
#include "engine/dspTypes.h"
#include "formats/tmExport.h"

constexpr unsigned kWaveFormMaxLevels = 7;

// pointsPerLevel: points of each level, coarsest first, the finest last; each
// coarser level must hold no more points than the finest. maxLevels and
// minLevels: per level, room for that many pairs. cancel (may be null) is
// polled before every read; done (may be null) receives, after every finest
// point, the points completed at level 0. Returns the number of finest
// points, or a negative code (-31 when cancelled).
TM_EXPORT int getAudioWaveForm(short* path, long long start, unsigned long long end,
                               long* pointsPerLevel, double2** maxLevels, double2** minLevels,
                               volatile char* cancel, unsigned long long* done,
                               unsigned int levels);
