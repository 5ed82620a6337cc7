/*
 * Guards a single holder value with a mutex and lets callers wait until it is kNone again.
 * Acquiring and waiting use the same condition, and a matching release wakes them.
 */
#include "app/conversionGate.h"

#include <condition_variable>
#include <mutex>

namespace sculpt {
namespace {
std::mutex sMutex;
std::condition_variable sFreed;
tConversionUser sHolder = tConversionUser::kNone;
}  // namespace

bool conversionGate::acquire(tConversionUser user, int timeoutMs) {
  // Storing kNone would report success while leaving the gate free.
  if (user == tConversionUser::kNone) return false;
  std::unique_lock<std::mutex> lock(sMutex);
  // The condition is tested before any sleep, so a timeout of 0 or less is a plain try.
  const bool free = sFreed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                    [] { return sHolder == tConversionUser::kNone; });
  if (!free) return false;
  sHolder = user;
  return true;
}

void conversionGate::release(tConversionUser user) {
  {
    std::lock_guard<std::mutex> lock(sMutex);
    if (sHolder != user) return;
    sHolder = tConversionUser::kNone;
  }
  // All waiters are woken: a single wake-up could go to a waitFree() caller and leave an acquire()
  // asleep.
  sFreed.notify_all();
}

tConversionUser conversionGate::holder() {
  std::lock_guard<std::mutex> lock(sMutex);
  return sHolder;
}

bool conversionGate::waitFree(int timeoutMs) {
  std::unique_lock<std::mutex> lock(sMutex);
  return sFreed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                         [] { return sHolder == tConversionUser::kNone; });
}

}  // namespace sculpt
