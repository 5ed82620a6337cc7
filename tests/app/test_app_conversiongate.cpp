// The application-wide conversion gate: one holder at a time, a bounded
// wait for the holder to leave, and releases that only the holder can make.
#include "app/conversionGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using sculpt::conversionGate;
using sculpt::conversionHold;
using sculpt::tConversionUser;

// Drives the one shared gate through acquire, release, holder and waitFree: first from a single
// thread, then with a second thread that releases it, then with three threads contending through
// the conversionHold guard. The gate outlives each test, so every test has to leave it free; a
// hold left behind would make the first acquire of the next test fail.
TEST(ConversionGate, OneHolderAndOnlyTheHolderReleases) {
  ASSERT_TRUE(conversionGate::acquire(tConversionUser::kPlayback, 0));
  EXPECT_EQ(conversionGate::holder(), tConversionUser::kPlayback);
  EXPECT_FALSE(conversionGate::acquire(tConversionUser::kExport, 0));
  EXPECT_FALSE(conversionGate::acquire(tConversionUser::kPlayback, 0));  // not re-entrant
  conversionGate::release(tConversionUser::kCombine);  // a stranger's release is ignored
  EXPECT_EQ(conversionGate::holder(), tConversionUser::kPlayback);
  conversionGate::release(tConversionUser::kPlayback);
  EXPECT_EQ(conversionGate::holder(), tConversionUser::kNone);
  EXPECT_FALSE(conversionGate::acquire(tConversionUser::kNone, 0));
}

TEST(ConversionGate, AWaiterGetsTheGateWhenTheHolderLeavesAndGivesUpOtherwise) {
  ASSERT_TRUE(conversionGate::acquire(tConversionUser::kPlayback, 0));
  EXPECT_FALSE(conversionGate::acquire(tConversionUser::kExport, 50));  // bounded
  EXPECT_FALSE(conversionGate::waitFree(20));
  std::thread producerEnd([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    conversionGate::release(tConversionUser::kPlayback);
  });
  // The 10 s limit only has to outlast the 50 ms sleep in producerEnd, so this wait ends by the
  // release and not by its timeout.
  EXPECT_TRUE(conversionGate::acquire(tConversionUser::kExport, 10000));
  producerEnd.join();
  EXPECT_EQ(conversionGate::holder(), tConversionUser::kExport);
  conversionGate::release(tConversionUser::kExport);
  EXPECT_TRUE(conversionGate::waitFree(0));
}

TEST(ConversionGate, ConcurrentUsersNeverOverlap) {
  std::atomic<int> inside{0}, maxInside{0}, done{0};
  std::vector<std::thread> users;
  for (tConversionUser u :
       {tConversionUser::kPlayback, tConversionUser::kExport, tConversionUser::kCombine}) {
    users.emplace_back([&, u] {
      for (int i = 0; i < 200; ++i) {
        conversionHold hold(u, 10000);
        if (!hold.held()) continue;
        const int n = inside.fetch_add(1) + 1;
        int m = maxInside.load();
        // A failed exchange reloads m, so the loop ends once n is stored or another thread has
        // published a maximum at least as large.
        while (n > m && !maxInside.compare_exchange_weak(m, n)) {}
        // The count must drop while hold is still alive; after its destructor the next user may
        // enter and would read 2.
        inside.fetch_sub(1);
        done.fetch_add(1);
      }
    });
  }
  for (auto& t : users) t.join();
  EXPECT_EQ(maxInside.load(), 1);
  // Three users times 200 passes. A hold that timed out skips this count, so 600 also shows that
  // no wait ran out.
  EXPECT_EQ(done.load(), 600);
  EXPECT_EQ(conversionGate::holder(), tConversionUser::kNone);
}
