/*
 * Checks a fixed-capacity queue through its function table gQueueCtrl, with the handle, control
 * block and nodes all owned by the test fixture. Tests fill the queue through small helpers,
 * change it, then compare the joined names, the returned codes and the control block's counters
 * with expected values. Results of 0 mean success, -17 a bad position and -25 a full queue. The
 * last test runs a long pseudo-random mix of adds, deletes and seeks beside a plain vector that
 * predicts the outcome.
 */
#include "formats/queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct QueueFixture : ::testing::Test {
  tQueueControl ctrl{};
  tQueueNode nodes[8]{};
  tQueue q{};
  // The capacity must not exceed 8, the length of nodes. Calling this again on a used queue starts
  // it over empty, which the table-driven test relies on.
  void make(unsigned cap) { ASSERT_EQ(gQueueCtrl.create(&q, &ctrl, nodes, cap), 0); }
  void add(int after, const char* name, int num) {
    ASSERT_EQ(gQueueCtrl.add(&q, after, name, num, 0, nullptr, 0), 0);
  }
  // Names are joined without a separator, so tests use short distinct names to keep the order
  // readable.
  std::string names() {
    std::string s;
    int n = 0;
    gQueueCtrl.getRegCnt(&q, &n);
    for (int i = 0; i < n; ++i) {
      char buf[kQueueNameMax + 1];
      EXPECT_EQ(gQueueCtrl.getName(&q, i, buf), 0);
      s += buf;
    }
    return s;
  }
};

TEST_F(QueueFixture, AppendFillsNodesInOrderAndRefusesWhenFull) {
  make(3);
  add(-2, "a", 0);
  add(-2, "b", 1);
  add(-2, "c", 2);
  // On a fresh queue, position and node index agree because nodes are handed out from 0 upwards.
  for (int i = 0; i < 3; ++i) {
    int node = -9;
    ASSERT_EQ(gQueueCtrl.getBufNum(&q, i, &node), 0);
    EXPECT_EQ(node, i);
  }
  EXPECT_EQ(gQueueCtrl.add(&q, -2, "d", 3, 0, nullptr, 0), -25);
  EXPECT_EQ(names(), "abc");
}

TEST_F(QueueFixture, InsertionPoints) {
  struct Case {
    int after;
    const char* expect;
    int rc;
  };
  // The position means "insert behind this element": 0 gives aXb, -1 inserts at the front and -2
  // appends. A position at or past the last element, such as 5 with two elements, also appends,
  // while -3 is refused and leaves the list alone.
  const Case cases[] = {
      {0, "aXb", 0}, {-1, "Xab", 0}, {1, "abX", 0}, {5, "abX", 0}, {-2, "abX", 0}, {-3, "ab", -17},
  };
  for (const Case& c : cases) {
    make(8);
    add(-2, "a", 0);
    add(-2, "b", 1);
    EXPECT_EQ(gQueueCtrl.add(&q, c.after, "X", 9, 0, nullptr, 0), c.rc) << c.after;
    EXPECT_EQ(names(), c.expect) << c.after;
  }
}

TEST_F(QueueFixture, DeleteMovesCurrentElement) {
  make(8);
  add(-2, "a", 0);
  add(-2, "b", 1);
  add(-2, "c", 2);
  ASSERT_EQ(gQueueCtrl.seek(&q, 2, 0), 0);
  // Removing b from a, b, c shifts the current element c from position 2 to 1, so the current
  // number must drop with it.
  ASSERT_EQ(gQueueCtrl.del(&q, 1), 0);
  int seq = -9;
  ASSERT_EQ(gQueueCtrl.getCurSeqNum(&q, &seq), 0);
  EXPECT_EQ(seq, 1);
  char name[kQueueNameMax + 1];
  ASSERT_EQ(gQueueCtrl.getCurName(&q, name), 0);
  EXPECT_STREQ(name, "c");
  // Deleting the last element of a one-element queue leaves no current one.
  ASSERT_EQ(gQueueCtrl.del(&q, 1), 0);
  ASSERT_EQ(gQueueCtrl.del(&q, 0), 0);
  EXPECT_EQ(gQueueCtrl.getCurName(&q, name), -17);
  // The eight nodes are free again, so deletion gave back each one that was taken.
  EXPECT_EQ(ctrl.freeCount, 8);
}

TEST_F(QueueFixture, BadIndexesGiveMinus17AndEmptyName) {
  make(8);
  add(-2, "a", 0);
  add(-2, "b", 1);
  // The buffer starts with text so that the check below proves a failed lookup stores an empty
  // string.
  char name[kQueueNameMax + 1] = "junk";
  EXPECT_EQ(gQueueCtrl.getName(&q, 5, name), -17);
  EXPECT_STREQ(name, "");
  int v = 0;
  unsigned u = 0;
  // The positions cover below zero, the first one past the two elements, the capacity itself and
  // far beyond it.
  for (int n : {-1, 2, 8, 100}) {
    EXPECT_EQ(gQueueCtrl.getNum(&q, n, &v), -17) << n;
    EXPECT_EQ(gQueueCtrl.getStatus(&q, n, &u), -17) << n;
    EXPECT_EQ(gQueueCtrl.del(&q, n), -17) << n;
    EXPECT_EQ(gQueueCtrl.setName(&q, n, "x"), -17) << n;
  }
  EXPECT_EQ(gQueueCtrl.seek(&q, 2, 0), -17);
}

TEST_F(QueueFixture, ChgSwapsAllButStatusAndNum1) {
  make(8);
  unsigned char p0[kQueuePrmSize] = {1}, p1[kQueuePrmSize] = {2};
  ASSERT_EQ(gQueueCtrl.add(&q, -2, "first", 10, 100, p0, 0), 0);
  ASSERT_EQ(gQueueCtrl.add(&q, -2, "second", 20, 200, p1, 0), 0);
  // Only position 0 gets a status and num1. After the swap they must still be found there, beside
  // the name, number, count and parameters that came from position 1.
  gQueueCtrl.setStatus(&q, 0, 7);
  gQueueCtrl.setNum1(&q, 0, 70);
  ASSERT_EQ(gQueueCtrl.chg(&q, 0, 1), 0);
  char name[kQueueNameMax + 1];
  int num = 0, num1 = 0;
  unsigned count = 0, status = 0;
  unsigned char prm[kQueuePrmSize];
  gQueueCtrl.getName(&q, 0, name);
  gQueueCtrl.getNum(&q, 0, &num);
  gQueueCtrl.getCount(&q, 0, &count);
  gQueueCtrl.getPrm(&q, 0, prm);
  gQueueCtrl.getStatus(&q, 0, &status);
  gQueueCtrl.getNum1(&q, 0, &num1);
  EXPECT_STREQ(name, "second");
  EXPECT_EQ(num, 20);
  EXPECT_EQ(count, 200u);
  EXPECT_EQ(prm[0], 2);
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(num1, 70);
}

TEST_F(QueueFixture, NamesAreCutTo257AndBoundedCopy) {
  make(2);
  std::string longName(400, 'x');
  add(-2, longName.c_str(), 0);
  char name[kQueueNameMax + 1];
  ASSERT_EQ(gQueueCtrl.getName(&q, 0, name), 0);
  EXPECT_EQ(std::strlen(name), 257u);
  // The size passed for the bounded copy includes the terminator, so five bytes hold four
  // characters.
  char small[5];
  ASSERT_EQ(queue_getNameN(&q, 0, small, sizeof small), 0);
  EXPECT_STREQ(small, "xxxx");
}

TEST_F(QueueFixture, SerialCountsOnlyFlaggedAdds) {
  make(4);
  gQueueCtrl.add(&q, -2, "a", 0, 0, nullptr, 1);
  gQueueCtrl.add(&q, -2, "b", 0, 0, nullptr, 0);
  // One flagged add plus this explicit increment gives 2; the unflagged add contributes nothing.
  gQueueCtrl.incSerialNum(&q);
  int s = 0;
  gQueueCtrl.getSerialNum(&q, &s);
  EXPECT_EQ(s, 2);
}

// Random add/delete/seek against a vector model: order, count, free nodes.
TEST_F(QueueFixture, RandomOperationsMatchModel) {
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(7);
  make(8);
  std::vector<std::string> model;
  int cur = -1;  // model of curSeq
  for (int step = 0; step < 4000; ++step) {
    int op = int(rng() % 3);
    if (op == 0) {
      // Yields -2 to 7, covering append, front and each position of a full queue.
      int after = int(rng() % 10) - 2;
      std::string nm = std::to_string(step);
      int rc = gQueueCtrl.add(&q, after, nm.c_str(), step, 0, nullptr, 0);
      if (model.size() == 8) {
        ASSERT_EQ(rc, -25);
      } else if (model.empty()) {
        ASSERT_EQ(rc, 0);
        model.push_back(nm);
        cur = 0;
      } else if (after == -1) {
        ASSERT_EQ(rc, 0);
        // cur stays as it is here: the current number is a position, so after a front insert it
        // names whichever element moved into that position.
        model.insert(model.begin(), nm);
      } else if (after == -2 || after >= int(model.size()) - 1) {
        ASSERT_EQ(rc, 0);
        model.push_back(nm);
      } else if (after >= 0) {
        ASSERT_EQ(rc, 0);
        model.insert(model.begin() + after + 1, nm);
      } else {
        ASSERT_EQ(rc, -17);
      }
    } else if (op == 1) {
      int n = int(rng() % 10) - 1;
      int rc = gQueueCtrl.del(&q, n);
      if (n < 0 || n >= int(model.size())) {
        ASSERT_EQ(rc, -17);
      } else {
        ASSERT_EQ(rc, 0);
        // The size before the erase is needed, because the rule below compares cur with the old
        // last position.
        int oldUsed = int(model.size());
        model.erase(model.begin() + n);
        // If the last element was current, the new last one becomes current, whichever was
        // deleted: with three elements and cur 2, deleting 0 or 2 gives 1. Otherwise only a
        // deletion in front of cur lowers it, and deleting cur itself leaves the number on the
        // element that followed.
        if (cur >= oldUsed - 1)
          cur = model.empty() ? -1 : oldUsed - 2;
        else if (n < cur)
          cur--;
      }
    } else if (!model.empty()) {
      int n = int(rng() % model.size());
      ASSERT_EQ(gQueueCtrl.seek(&q, n, 0), 0);
      cur = n;
    }
    // Each node is either used or free, so a node lost or counted twice by any operation shows up
    // at that step.
    ASSERT_EQ(ctrl.used + ctrl.freeCount, ctrl.capacity);
    ASSERT_EQ(ctrl.used, int(model.size()));
    std::string joined;
    for (auto& m : model) joined += m;
    ASSERT_EQ(names(), joined) << "step " << step;
    // Insertion does not move the current element; deletion follows the rules.
    if (cur >= 0 && !model.empty()) {
      int seq = -9;
      ASSERT_EQ(gQueueCtrl.getCurSeqNum(&q, &seq), 0);
      ASSERT_EQ(seq, cur) << "step " << step;
    }
  }
}

}  // namespace
