#pragma once
// Conversion driver: converts the IN to OUT region of one source file, block
// by block, into a target file (file mode) or into a ring of blocks handed to
// the caller's callbacks (playback mode).
#include "engine/gainEnvelope.h"
#include "engine/tonmorphTypes.h"

// Same arguments as the exported "tonmorphert". 0 after a normal end,
// -254/-255 when blockFin stopped the run, another negative code on failure.
int tonmorphSub(short* dstPath, short** srcPaths, void* unused, tTonmorphSendParams* send,
                double* panVol, int* srcCount, volatile tTonmorphCom* com,
                tTonmorphBlockFin blockFin, tTonmorphWaitDone waitDone, tDspVolItem* volTable);

// Name stem of the temporary file a target is written to before it is
// renamed over the target.
#define TM_CONVERT_TEMP_STEM "_ConvertTemp"
