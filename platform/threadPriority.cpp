/*
 * Moves the calling thread between normal and SCHED_FIFO scheduling. A real-time request first
 * asks plat_realtimeAllowed, then picks a priority inside the system's range and the process
 * limit; a refusal returns false.
 */
#include "platform/threadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

bool plat_realtimeAllowed() {
  if (geteuid() == 0) return true;
  struct rlimit rl;
  return getrlimit(RLIMIT_RTPRIO, &rl) == 0 && rl.rlim_cur > 0;
}

bool plat_setCurrentThreadPriority(tThreadPriorityLevel level) {
  if (level == kThreadPriorityNormal) {
    sched_param p{};
    p.sched_priority = 0;
    int policy = 0;
    sched_param cur{};
    if (pthread_getschedparam(pthread_self(), &policy, &cur) == 0 && policy != SCHED_OTHER)
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
    return false;
  }
  if (!plat_realtimeAllowed()) return false;
  int lo = sched_get_priority_min(SCHED_FIFO);
  int hi = sched_get_priority_max(SCHED_FIFO);
  if (lo < 0 || hi < lo) return false;
  // Stay below the kernel's own threads; respect RLIMIT_RTPRIO.
  int want = level == kThreadPriorityTimeCritical ? lo + (hi - lo) / 2 : lo + (hi - lo) / 3;
  // With a FIFO range of 1 to 99, time-critical wants 1 + 98/2 = 50 and highest 1 + 98/3 = 33; a
  // limit of 40 lowers the 50 to 40.
  struct rlimit rl;
  if (geteuid() != 0 && getrlimit(RLIMIT_RTPRIO, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      want > int(rl.rlim_cur))
    want = int(rl.rlim_cur);
  if (want < lo) return false;
  sched_param p{};
  p.sched_priority = want;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}
