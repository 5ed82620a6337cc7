// Thread priorities: time-critical and highest map to real-time scheduling
// (SCHED_FIFO) only where the process may use it; everywhere else they are a
// no-op, never an error.
#ifndef SCULPT_PLATFORM_THREADPRIORITY_H
#define SCULPT_PLATFORM_THREADPRIORITY_H

enum tThreadPriorityLevel {
  kThreadPriorityNormal = 0,
  kThreadPriorityHighest = 1,
  kThreadPriorityTimeCritical = 2,
};

// Applies the level to the calling thread. Returns true when real-time
// scheduling was granted (false: the thread keeps its normal scheduling).
bool plat_setCurrentThreadPriority(tThreadPriorityLevel level);

// Whether the process may use real-time scheduling at all.
bool plat_realtimeAllowed();

#endif
