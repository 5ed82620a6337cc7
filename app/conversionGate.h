#pragma once
// The application-wide conversion gate: the conversion library serves one
// conversion at a time, so playback, export and combine each hold the gate
// while their conversion runs. A holder that cannot get it waits a bounded
// time (the running holder is asked to end first, e.g. playback is stopped
// before an export) and gives up with a message instead of overlapping.
//
// The gate is released by whoever ends the conversion; a waiter on the GUI
// thread must therefore be released from another thread (the producer's end)
// or before the wait, never by a queued GUI event it would be blocking.
#include <chrono>

namespace sculpt {

enum class tConversionUser : int { kNone = 0, kPlayback = 1, kExport = 2, kCombine = 3 };

class conversionGate {
 public:
  // Takes the gate for `user`, waiting at most `timeoutMs` (0: no wait) for
  // the current holder to release it. True when taken.
  static bool acquire(tConversionUser user, int timeoutMs = 0);
  // Releases the gate when `user` holds it (a release by another user is
  // ignored, so a late release never frees someone else's hold).
  static void release(tConversionUser user);
  // The current holder (kNone when free).
  static tConversionUser holder();
  // Bounded wait for the gate to become free, without taking it.
  static bool waitFree(int timeoutMs);
};

// Holds the gate for the life of the object when acquire() succeeded.
class conversionHold {
 public:
  conversionHold(tConversionUser user, int timeoutMs)
      : mUser(user), mHeld(conversionGate::acquire(user, timeoutMs)) {}
  ~conversionHold() { reset(); }
  bool held() const { return mHeld; }
  void reset() {
    if (mHeld) conversionGate::release(mUser);
    mHeld = false;
  }
  conversionHold(const conversionHold&) = delete;
  conversionHold& operator=(const conversionHold&) = delete;

 private:
  tConversionUser mUser;
  bool mHeld;
};

}  // namespace sculpt
