// Stand-in for the conversion driver until it is built: every request has
// nothing to convert.
#include "engine/tonmorphTypes.h"

int tonmorphSub(short*, short**, void*, tTonmorphSendParams*, double*, int*,
                volatile tTonmorphCom*, tTonmorphBlockFin, tTonmorphWaitDone, tDspVolItem*) {
  return kTmErrNothingToConvert;
}
