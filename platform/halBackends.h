// Back-end entry points used by the hardware layer's front end.
#ifndef SCULPT_PLATFORM_HALBACKENDS_H
#define SCULPT_PLATFORM_HALBACKENDS_H

#include "platform/audioHal.h"

// Re-read the back end's devices: register new ones, vanish the missing.
void virt_rescanDevices();
void alsa_rescanDevices();

// Fault injection on the system's default-output property (0 clears).
void hal_setDefaultOutputFault(tHalStatus s);

#endif
