/*
 * Checks the mark lists: naming and numbering, order by position, the limit of 99 marks, searches,
 * and error codes for bad lists or indexes. All tests work on the global gMarkList, which the
 * fixture empties first; its small getters turn the out-parameters into return values. The later
 * tests bind a list to one thread and compare thousands of random steps with a simple model.
 * Adding, deleting and renaming all change the counts of used numbers, from which the next
 * automatic number is taken.
 */
#include "formats/markList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace {

struct MarkListTest : ::testing::Test {
  void SetUp() override {
    // The lists are global and would otherwise keep marks from the test before. The current list
    // is reset too, because list number -1 refers to it.
    for (int l = 0; l < kMarkListCount; ++l) ASSERT_EQ(gMarkList.create(l), 0);
    gMarkList.setCurList(0);
  }
  int count(int list = 0) {
    // Starts at a value that no list can return, so a refused call can't pass for an empty list.
    // The 9 in modified() serves the same purpose.
    int n = -1;
    gMarkList.getMarkCnt(list, &n);
    return n;
  }
  unsigned nextNum(int list = 0) {
    unsigned n = 0;
    gMarkList.getNextMarkNum(list, &n);
    return n;
  }
  std::string name(int n, int list = 0) {
    char buf[kQueueNameMax + 1];
    gMarkList.getMarkName(list, n, buf);
    return buf;
  }
  unsigned long long pos(int n, int list = 0) {
    unsigned long long p = 0;
    gMarkList.getMarkFs(list, n, &p);
    return p;
  }
  unsigned modified(int list = 0) {
    unsigned f = 9;
    gMarkList.getModifyFlag(list, &f);
    return f;
  }
};

TEST_F(MarkListTest, AutoNamedMarkGetsNumberAppended) {
  char buf[32] = "Intro";
  // With flags 0 the next free number is appended and the result is also written back into the
  // caller's buffer, which therefore needs spare room: "Intro" becomes "Intro01".
  ASSERT_EQ(gMarkList.addMark(0, 0, -1, buf, 4800, 0, 0), 0);
  EXPECT_STREQ(buf, "Intro01");
  EXPECT_EQ(name(0), "Intro01");
  int num = 0;
  gMarkList.getMarkNum(0, 0, &num);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(nextNum(), 2u);
  EXPECT_EQ(modified(), 1u);
}

TEST_F(MarkListTest, SamePositionRefusedOrReplaced) {
  char a[32] = "A", b[32] = "B", c[32] = "C";
  // In the flags, 4 keeps the name as given and 2 replaces a mark at the same position. The 6
  // further down is both, so the count stays 1 and the name becomes "C".
  ASSERT_EQ(gMarkList.addMark(0, 0, -1, a, 4800, 0, 4), 0);
  EXPECT_EQ(gMarkList.addMark(0, 0, -1, b, 4800, 0, 4), -17);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(gMarkList.addMark(0, 0, -1, c, 4800, 0, 6), 0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(name(0), "C");
}

TEST_F(MarkListTest, KeptInPositionOrder) {
  for (unsigned long long p : {300ull, 100ull, 200ull}) {
    char nm[32] = "m";
    ASSERT_EQ(gMarkList.addMark(0, 0, -1, nm, p, 0, 0), 0);
  }
  EXPECT_EQ(pos(0), 100u);
  EXPECT_EQ(pos(1), 200u);
  EXPECT_EQ(pos(2), 300u);
}

TEST_F(MarkListTest, HundredthMarkIsRefused) {
  for (int i = 0; i < 99; ++i) {
    char nm[32] = "x";
    ASSERT_EQ(gMarkList.addMark(0, 0, -1, nm, unsigned(i) * 10, 0, 4), 0);
  }
  char nm[32] = "x";
  // Position 5000 is still free (the others end at 980), so the refusal comes from the limit and
  // not from a shared position.
  EXPECT_EQ(gMarkList.addMark(0, 0, -1, nm, 5000, 0, 4), -41);
  EXPECT_EQ(count(), 99);
}

TEST_F(MarkListTest, ReservedNames) {
  struct Case {
    const char* name;
    int num1;
  };
  // A number is recognised only behind an upper-case reserved prefix and only with two digits;
  // "Mark07", "MARK7" and "MARKxx" all give -1.
  const Case cases[] = {{"MARK07", 7},  {"PRE 12", 12}, {"Mark07", -1},   {"MARK7", -1},
                        {"UNLK99", 99}, {"MARKxx", -1}, {"BC$Intro", -1}, {"PRE 03", 3}};
  for (const Case& c : cases) EXPECT_EQ(markList_checkReservedNumber(c.name), c.num1) << c.name;
  char pre[32] = "PRE 03", bc[32] = "BC$MARK1";
  ASSERT_EQ(gMarkList.addMark(0, 0, -1, pre, 10, 0, 5), 0);
  ASSERT_EQ(gMarkList.addMark(0, 0, -1, bc, 20, 0, 5), 0);
  EXPECT_EQ(name(0), "PRE 03");
  EXPECT_EQ(name(1), "BC$MARK1");
  tMarkListData d;
  gMarkList.getData(0, &d);
  // "PRE 03" takes number 3 although its name was given by the caller. "BC$MARK1" takes none, so 1
  // is still the next free number.
  EXPECT_EQ(d.useCount[3], 1);
  EXPECT_EQ(nextNum(), 1u);
}

TEST_F(MarkListTest, DeletingReleasesNameNumber) {
  char nm[32] = "Mark";
  ASSERT_EQ(gMarkList.addMark(0, 0, -1, nm, 10, 0, 0), 0);
  EXPECT_EQ(nextNum(), 2u);
  ASSERT_EQ(gMarkList.delMark(0, 0), 0);
  EXPECT_EQ(nextNum(), 1u);
}

TEST_F(MarkListTest, EmptyListCases) {
  // Index -2 means the last mark; an empty list has none, so the call is refused.
  EXPECT_EQ(gMarkList.delMark(0, -2), -17);
  EXPECT_EQ(modified(), 1u);
  char buf[kQueueNameMax + 1] = "junk";
  // A failed getter still writes its output, an empty name or position 0, so the caller isn't left
  // with old data.
  EXPECT_EQ(gMarkList.getMarkName(0, 0, buf), -17);
  EXPECT_STREQ(buf, "");
  unsigned long long p = 5;
  EXPECT_EQ(gMarkList.getMarkFs(0, 0, &p), -17);
  EXPECT_EQ(p, 0u);
  // On an empty list the last argument decides the answer: 1 gives -1 and 0 gives index 0.
  EXPECT_EQ(gMarkList.searchMarkNum(0, 3, 1), -1);
  EXPECT_EQ(gMarkList.searchMarkNum(0, 3, 0), 0);
}

TEST_F(MarkListTest, SearchMarkNumAndRenumber) {
  char a[32] = "a", b[32] = "b";
  gMarkList.addMark(0, 0, 40, a, 100, 0, 4);
  gMarkList.addMark(0, 0, 30, b, 50, 0, 4);
  // Searches by number but returns the index in position order: number 40 lies at position 100,
  // behind number 30 at 50, so its index is 1. Renumbering then hands out 1 and 2 in that order.
  EXPECT_EQ(gMarkList.searchMarkNum(0, 40, 0), 1);
  EXPECT_EQ(gMarkList.searchMarkNum(0, 7, 0), -1);
  gMarkList.renumber(0);
  EXPECT_EQ(gMarkList.searchMarkNum(0, 1, 0), 0);
  EXPECT_EQ(gMarkList.searchMarkNum(0, 2, 0), 1);
}

TEST_F(MarkListTest, SearchMarkByPosition) {
  EXPECT_EQ(gMarkList.searchMark(0, 5, 1), -1);
  EXPECT_EQ(gMarkList.searchMark(0, 5, 2), 0);
  for (unsigned long long p : {100ull, 200ull, 300ull}) {
    char nm[8] = "m";
    gMarkList.addMark(0, 0, -1, nm, p, 0, 4);
  }
  struct Case {
    unsigned long long pos;
    unsigned mode;
    int expect;
  };
  // Mode 1 wants an exact match, 2 takes the nearest mark before the position and 4 the nearest
  // one behind it. Modes 2 and 4 skip a mark at the position itself: from 200, mode 4 finds 300
  // (index 2) and mode 2 finds 100 (index 0).
  const Case cases[] = {{200, 1, 1},  {200, 4, 2}, {200, 2, 0}, {250, 4, 2}, {250, 2, 1},
                        {250, 1, -1}, {50, 4, 0},  {50, 2, -1}, {350, 2, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(gMarkList.searchMark(0, c.pos, c.mode), c.expect) << c.pos << "/" << c.mode;
}

TEST_F(MarkListTest, SnapshotEditSwapsNumbersAndRebuilds) {
  char a[8] = "a", b[8] = "b";
  gMarkList.addMark(0, 0, 1, a, 10, 0, 4);
  gMarkList.addMark(0, 0, 2, b, 20, 0, 4);
  // The three calls belong together: step 0 takes the snapshot, step 4 swaps numbers 1 and 2 in
  // it, and step 1 rebuilds the list from it. The marks stay at their positions and only the
  // numbers change places.
  ASSERT_EQ(gMarkList.edit(0, 0, 0, 0), 0);
  ASSERT_EQ(gMarkList.edit(0, 4, 1, 2), 0);
  ASSERT_EQ(gMarkList.edit(0, 1, 0, 0), 0);
  int trk = 0;
  gMarkList.getMarkTrk(0, 0, &trk);
  EXPECT_EQ(trk, 2);
  gMarkList.getMarkTrk(0, 1, &trk);
  EXPECT_EQ(trk, 1);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(name(0), "a");
}

TEST_F(MarkListTest, ListNumbersAreChecked) {
  int n = 0;
  EXPECT_EQ(gMarkList.getMarkCnt(8, &n), -17);
  EXPECT_EQ(gMarkList.getMarkCnt(-2, &n), -17);
  char nm[32] = "x";
  ASSERT_EQ(gMarkList.setCurList(3), 0);
  // List -1 stands for the current list, here 3, while -2 and 8 are refused.
  ASSERT_EQ(gMarkList.addMark(-1, 0, -1, nm, 1, 0, 4), 0);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(count(0), 0);
}

TEST_F(MarkListTest, BoundedNameCopy) {
  char nm[64] = "AVeryLongMarkName";
  gMarkList.addMark(0, 0, -1, nm, 1, 0, 4);
  char small[6];
  // A size of 6 leaves room for five characters and the terminator. Cutting a name isn't an error;
  // the call still returns 0.
  EXPECT_EQ(markList_getMarkNameN(0, 0, small, sizeof small), 0);
  EXPECT_STREQ(small, "AVery");
  EXPECT_EQ(markList_getMarkNameN(0, 3, small, sizeof small), -17);
  EXPECT_STREQ(small, "");
}

TEST_F(MarkListTest, DataRoundTripsThroughInit) {
  char nm[32] = "k";
  gMarkList.addMark(0, 0, -1, nm, 77, 0, 0);
  tMarkListData d;
  gMarkList.getData(0, &d);
  // Empties the source first, so the marks in list 2 can come only from the copy in d. Loading
  // them isn't an edit, so the change flag stays 0.
  gMarkList.create(0);
  ASSERT_EQ(gMarkList.init(2, &d), 0);
  EXPECT_EQ(modified(2), 0u);
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(pos(0, 2), 77u);
  EXPECT_EQ(name(0, 2), "k01");
}

// A caller's own list stands for list 0 on its thread while bound: it
// starts empty, takes every list-0 operation (current-list calls on list 0
// too), and the shared list 0 and the other threads' list 0 stay as they
// were; scopes nest and the shared list comes back when they end.
TEST_F(MarkListTest, OwnListStandsForListZeroOnItsThread) {
  char a[32] = "shared";
  ASSERT_EQ(gMarkList.addMark(0, 0, -1, a, 10, 0, 4), 0);
  // Cleared so that the flag read after the scope can only come from the mark that the other
  // thread adds.
  gMarkList.clrModifyFlag(0);
  tMarkListBox outer, inner;
  markList_initBox(&outer);
  markList_initBox(&inner);
  {
    // Binds the list for as long as this object lives; the end of the block gives list 0 back.
    markList_OwnList0 own(&outer);
    EXPECT_EQ(count(0), 0) << "an own list starts empty";
    EXPECT_EQ(modified(0), 0u);
    EXPECT_EQ(nextNum(0), 1u);
    char b[32] = "own";
    ASSERT_EQ(gMarkList.addMark(-1, 0, -1, b, 20, 0, 0), 0);  // the current list is 0
    // A second buffer is needed because the first call changed b to "own01".
    char b2[32] = "own";
    ASSERT_EQ(gMarkList.addMark(0, 0, -1, b2, 30, 0, 0), 0);
    EXPECT_EQ(count(0), 2);
    EXPECT_EQ(name(0), "own01");
    EXPECT_EQ(modified(0), 1u);
    // Another thread meanwhile sees, and changes, the shared list 0.
    int otherCount = -1;
    std::string otherName;
    // The thread only stores what it sees; the checks run after join(), when the values are
    // complete.
    std::thread t([&] {
      otherCount = count(0);
      otherName = name(0);
      char c[32] = "other";
      gMarkList.addMark(0, 0, -1, c, 40, 0, 4);
    });
    t.join();
    EXPECT_EQ(otherCount, 1);
    EXPECT_EQ(otherName, "shared");
    EXPECT_EQ(count(0), 2) << "the other thread's mark reached the own list";
    {
      markList_OwnList0 nested(&inner);
      EXPECT_EQ(count(0), 0);
      // Clears only the innermost list. The outer one still has its two marks below.
      ASSERT_EQ(gMarkList.create(0), 0);
    }
    EXPECT_EQ(count(0), 2) << "the outer list is back after the nested scope";
    EXPECT_EQ(count(1), 0) << "the other lists are the shared ones";
  }
  ASSERT_EQ(count(0), 2);
  EXPECT_EQ(name(0), "shared");
  EXPECT_EQ(name(1), "other");
  EXPECT_EQ(modified(0), 1u);  // the other thread's add
  // Binding doesn't empty a list; only markList_initBox did that, before the first use.
  markList_OwnList0 again(&outer);
  EXPECT_EQ(count(0), 2) << "the own list keeps its marks between scopes";
  EXPECT_EQ(name(1), "own02");
}

// A few thousand random add/delete/rename steps against a simple model:
// order, uniqueness of positions, the 99-mark cap and the next mark number.
TEST_F(MarkListTest, RandomStepsMatchModel) {
  // num1 is the number that the name takes up, or -1 for a name without one.
  struct M {
    std::string name;
    int num1;
  };
  // The map keeps its keys sorted and unique, just what the list promises for positions, so the
  // n-th map entry is compared with mark n.
  std::map<unsigned long long, M> model;
  // A count per number and not a flag, because several marks may have the same reserved name and
  // the number is free only when the last of them is gone.
  int use[100] = {};
  // The lowest free number from 1 to 99: with 1 and 3 in use it is 2. Slot 0, used by "MARK00",
  // isn't considered, and 100 means that none is free.
  auto modelNext = [&] {
    for (int k = 1; k < 100; ++k)
      if (use[k] == 0) return k;
    return 100;
  };
  int next = 1;
  // A constant seed repeats the same steps in each run, so a step number in a failure can be
  // reached again.
  std::mt19937 rng(2024);
  for (int step = 0; step < 4000; ++step) {
    // Of ten values five add, three delete and two rename; a rename on an empty list is skipped.
    int op = int(rng() % 10);
    if (op < 5) {
      // 150 possible positions are enough to reach the limit of 99 and few enough for frequent
      // collisions.
      unsigned long long p = rng() % 150;
      bool replace = rng() & 1;
      bool keep = rng() & 1;
      char nm[64];
      std::string wanted;
      if (keep) {
        // Values below 100 give a reserved name such as "MARK07"; 100 to 119 give "free100" to
        // "free119", which take no number.
        int r = int(rng() % 120);
        std::snprintf(nm, sizeof nm, "MARK%02d", r % 100);
        if (r >= 100) std::snprintf(nm, sizeof nm, "free%d", r);
      } else {
        std::snprintf(nm, sizeof nm, "auto");
      }
      unsigned flags = (replace ? 2u : 0u) | (keep ? 4u : 0u);
      int rc = gMarkList.addMark(0, 0, -1, nm, p, 0, flags);
      bool exists = model.count(p) != 0;
      if (exists && !replace) {
        ASSERT_EQ(rc, -17) << step;
      } else {
        // The old mark goes before the limit is checked, so replacing works even in a full list:
        // 99 marks drop to 98 and the new one fits. It also frees its number first, which the new
        // name may then get.
        if (exists) {
          int n1 = model[p].num1;
          if (n1 >= 0 && use[n1 % 100] > 0) use[n1 % 100]--;
          model.erase(p);
          next = modelNext();
        }
        if (model.size() >= 99) {
          ASSERT_EQ(rc, -41) << step;
        } else {
          ASSERT_EQ(rc, 0) << step;
          M m;
          if (keep) {
            m.name = nm;
            m.num1 = markList_checkReservedNumber(nm);
          } else {
            char expect[64];
            std::snprintf(expect, sizeof expect, "auto%02d", next % 100);
            m.name = expect;
            m.num1 = next;
          }
          // Compares the buffer that addMark wrote back, for kept names as well as for numbered
          // ones.
          ASSERT_EQ(std::string(nm), m.name);
          if (m.num1 >= 0) {
            use[m.num1 % 100]++;
            next = modelNext();
          }
          model[p] = m;
        }
      }
    } else if (op < 8) {
      // Gives -2 to 107, so the two special indexes (-2 for the last mark, -1 for the first) and
      // indexes past the end all occur.
      int n = int(rng() % 110) - 2;
      int rc = gMarkList.delMark(0, n);
      int size = int(model.size());
      int idx = n == -2 ? size - 1 : n == -1 ? 0 : n;
      if (idx < 0 || idx >= size) {
        ASSERT_EQ(rc, -17) << step;
      } else {
        ASSERT_EQ(rc, 0) << step;
        auto it = model.begin();
        std::advance(it, idx);
        int n1 = it->second.num1;
        if (n1 >= 0 && use[n1 % 100] > 0) use[n1 % 100]--;
        model.erase(it);
      }
      next = modelNext();
    } else if (!model.empty()) {
      int idx = int(rng() % model.size());
      char nm[16];
      std::snprintf(nm, sizeof nm, "MARK%02d", int(rng() % 100));
      ASSERT_EQ(gMarkList.setMarkName(0, idx, nm), 0);
      auto it = model.begin();
      std::advance(it, idx);
      int old = it->second.num1;
      // The old number is released before the new one is counted, so renaming "MARK05" to "MARK05"
      // leaves its count unchanged.
      if (old >= 0 && use[old % 100] > 0) use[old % 100]--;
      it->second.name = nm;
      it->second.num1 = markList_checkReservedNumber(nm);
      if (it->second.num1 >= 0) use[it->second.num1 % 100]++;
      next = modelNext();
    }
    // The whole list is compared after each step, so a failure points to the step that caused it
    // and not to a later one.
    ASSERT_EQ(count(), int(model.size())) << step;
    ASSERT_EQ(int(nextNum()), next) << step;
    int i = 0;
    for (auto& kv : model) {
      ASSERT_EQ(pos(i), kv.first) << step;
      ASSERT_EQ(name(i), kv.second.name) << step;
      ++i;
    }
  }
}

}  // namespace
