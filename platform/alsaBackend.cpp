#include "platform/halBackends.h"

void alsa_rescanDevices() {}
