#pragma once

namespace sculpt {

// In a LeakSanitizer build, runs the leak check now (and not again at exit),
// failing the program if it finds one, with the display stack's own
// allocations (Mesa, fontconfig, X and D-Bus libraries) named as not ours.
// Called after the windows are gone but while the QApplication is alive:
// at exit Mesa has unloaded its driver, and what the driver keeps for the
// process would show as allocated by an unknown module. Does nothing
// otherwise.
void runLeakCheckNow();

}  // namespace sculpt
