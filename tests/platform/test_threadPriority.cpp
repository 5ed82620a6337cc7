// Thread priorities: real-time scheduling only where the process may use it,
// otherwise nothing happens and nothing fails.
#include "platform/threadPriority.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

int currentPolicy() {
  int policy = -1;
  sched_param p{};
  pthread_getschedparam(pthread_self(), &policy, &p);
  return policy;
}

TEST(ThreadPriority, RealTimeWhereAllowedAndBackToNormal) {
  std::thread t([] {
    bool granted = plat_setCurrentThreadPriority(kThreadPriorityTimeCritical);
    EXPECT_EQ(granted, plat_realtimeAllowed() && currentPolicy() == SCHED_FIFO);
    EXPECT_FALSE(plat_setCurrentThreadPriority(kThreadPriorityNormal));
    EXPECT_EQ(currentPolicy(), SCHED_OTHER);
  });
  t.join();
}

TEST(ThreadPriority, WithoutPermissionItIsANoOp) {
  // A child process without root and without a real-time limit.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    rlimit rl{0, 0};
    setrlimit(RLIMIT_RTPRIO, &rl);
    if (plat_realtimeAllowed()) _exit(4);
    bool granted = plat_setCurrentThreadPriority(kThreadPriorityTimeCritical) ||
                   plat_setCurrentThreadPriority(kThreadPriorityHighest);
    _exit(granted ? 5 : (currentPolicy() == SCHED_OTHER ? 0 : 6));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
