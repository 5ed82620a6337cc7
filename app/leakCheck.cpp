#include "app/leakCheck.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// The leak checker's own record of dynamic thread-local blocks goes wrong
// with the GL driver's (its scan then crashes at random, "Tracer caught
// signal 11"); without it those blocks are still found through each
// thread's vector of them, which the checker scans as part of the thread.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// Leaks inside the display stack are not ours. This definition sits in the
// same object as runLeakCheckNow(), so every program that calls it links it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libGLX_mesa\n"
         "leak:libGLX\n"
         "leak:libEGL\n"
         "leak:libgallium\n"
         "leak:swrast_dri\n"
         "leak:libLLVM\n"
         "leak:libX11\n"
         "leak:libxcb\n"
         "leak:libdbus\n"
         "leak:libglib\n"
         "leak:libQt5XcbQpa\n"
         "leak:libqxcb\n"
         "leak:libQt5DBus\n";
}
#endif

namespace sculpt {

void runLeakCheckNow() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

}  // namespace sculpt
