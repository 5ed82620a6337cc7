// Eight sorted mark lists on the fixed-capacity queue.
#include "formats/markList.h"

#include <cstdio>
#include <cstring>

namespace {

struct tMarkPrm {  // layout of a node's 32-byte parameter block
  int number;
  unsigned long long position;
  tTCode tc;
};
static_assert(sizeof(tTCode) == 8, "time code is an 8-byte block");
static_assert(sizeof(tMarkPrm) <= kQueuePrmSize, "mark parameters fit a node");

const char* const sMarkReserveName[] = {"MARK", "PRE ", "REC ", "END ", "TIME", "OVER", "UNLK"};

tMarkListBox sLists[kMarkListCount];
int sCurList = 0;
// The calling thread's own list 0 while a markList_OwnList0 binds one.
thread_local tMarkListBox* sOwnList0 = nullptr;

// Snapshot editing (one snapshot for all lists).
tMarkListData sSnapshot;
tQueue sSnapshotQueue;
tMarkListData sBackup;
bool sEditMode = false;

// The eight lists are bound to their queues once, on first use from any
// thread.
void bindAll() {
  static const bool bound = [] {
    for (tMarkListBox& b : sLists) {
      gQueueCtrl.create(&b.queue, &b.data.ctrl, b.data.nodes, kMarkListNodes);
      b.data.nextMarkNumber = 1;
    }
    return true;
  }();
  (void)bound;
}

// Resolves a list number (-1 = the current list); null when out of range.
// List 0 is the thread's own list while one is bound.
tMarkListBox* resolve(int list) {
  bindAll();
  if (list == -1) list = sCurList;
  if (list < 0 || list >= kMarkListCount) return nullptr;
  if (list == 0 && sOwnList0) return sOwnList0;
  return &sLists[list];
}

#define LIST_OR_FAIL(l)             \
  tMarkListBox* l = resolve(l##In); \
  if (!l) return -17;               \
  tQueue* q = &l->queue;            \
  (void)q;

int count(tMarkListBox* l) {
  int n = 0;
  gQueueCtrl.getRegCnt(&l->queue, &n);
  return n;
}

bool readPrm(tQueue* q, int n, tMarkPrm* p) {
  unsigned char raw[kQueuePrmSize];
  if (gQueueCtrl.getPrm(q, n, raw) != 0) return false;
  std::memcpy(p, raw, sizeof *p);
  return true;
}

void recomputeNext(tMarkListBox* l) {
  tMarkListData& d = l->data;
  d.nextMarkNumber = 100;
  for (int k = 1; k < 100; ++k) {
    if (d.useCount[k] == 0) {
      d.nextMarkNumber = k;
      break;
    }
  }
}

void useName(tMarkListBox* l, int num1) {
  if (num1 >= 0) l->data.useCount[num1 % 100]++;
}
void releaseName(tMarkListBox* l, int num1) {
  if (num1 >= 0 && l->data.useCount[num1 % 100] > 0) l->data.useCount[num1 % 100]--;
}

// Index of the mark at exactly this position, or -1.
int findExact(tMarkListBox* l, unsigned long long pos) {
  int lo = 0, hi = count(l) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    tMarkPrm p;
    if (!readPrm(&l->queue, mid, &p)) return -1;
    if (p.position == pos) return mid;
    if (p.position < pos)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Index of the last mark whose position is below pos, or -1.
int lastBelow(tMarkListBox* l, unsigned long long pos) {
  int lo = 0, hi = count(l) - 1, best = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    tMarkPrm p;
    if (!readPrm(&l->queue, mid, &p)) return best;
    if (p.position < pos) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

int delMark(tMarkListBox* list, int n);

int mlInit(int listIn, const tMarkListData* data) {
  LIST_OR_FAIL(list);
  if (!data) return -17;
  std::memcpy(&list->data, data, sizeof(tMarkListData));
  gQueueCtrl.init(q, &list->data.ctrl, list->data.nodes);
  list->modify = 0;
  return 0;
}

int mlSetCurList(int listIn) {
  LIST_OR_FAIL(list);
  if (listIn != -1) sCurList = listIn;
  return 0;
}

int mlCreate(int listIn) {
  LIST_OR_FAIL(list);
  markList_initBox(list);
  return 0;
}

int mlGetData(int listIn, tMarkListData* out) {
  LIST_OR_FAIL(list);
  if (!out) return -17;
  std::memcpy(out, &list->data, sizeof(tMarkListData));
  return 0;
}

int mlAddMark(int listIn, int, int number, char* name, unsigned long long position,
              unsigned long long, unsigned flags) {
  LIST_OR_FAIL(list);
  int same = findExact(list, position);
  if (same >= 0) {
    if (!(flags & kMarkAddReplace)) return -17;
    delMark(list, same);
  }
  int cnt = count(list);
  if (cnt > kMarkListMaxMarks - 1) return -41;
  int after = lastBelow(list, position);
  int stored = number < 0 ? cnt + 1 : number;
  int num1;
  char local[kQueueNameMax + 1];
  if (flags & kMarkAddKeepName) {
    const char* nm = name ? name : "";
    num1 = std::strncmp(nm, "BC$", 3) == 0 ? -1 : markList_checkReservedNumber(nm);
    std::snprintf(local, sizeof local, "%s", nm);
  } else {
    num1 = list->data.nextMarkNumber;
    char suffix[4];
    std::snprintf(suffix, sizeof suffix, "%02d", num1 % 100);
    // The caller's buffer receives the numbered name (it must have room).
    if (name) {
      std::strcat(name, suffix);
      std::snprintf(local, sizeof local, "%s", name);
    } else {
      std::snprintf(local, sizeof local, "%s", suffix);
    }
  }
  tMarkPrm p{};
  p.number = stored;
  p.position = position;
  unsigned char raw[kQueuePrmSize] = {};
  std::memcpy(raw, &p, sizeof p);
  int r =
      gQueueCtrl.add(q, after, local, stored, unsigned(position), raw, flags & kMarkAddCountSerial);
  if (r != 0) return r;
  int idx = after + 1;
  gQueueCtrl.setNum1(q, idx, num1);
  gQueueCtrl.setStatus(q, idx, 1);
  if (num1 >= 0) {
    useName(list, num1);
    recomputeNext(list);
  }
  list->modify = 1;
  return 0;
}

int mlDelMark(int listIn, int n) {
  LIST_OR_FAIL(list);
  return delMark(list, n);
}

int delMark(tMarkListBox* list, int n) {
  tQueue* q = &list->queue;
  int cnt = count(list);
  int idx = n == -2 ? cnt - 1 : n == -1 ? 0 : n;
  int r = -17;
  if (idx >= 0 && idx < cnt) {
    int num1 = -1;
    gQueueCtrl.getNum1(q, idx, &num1);
    r = gQueueCtrl.del(q, idx);
    if (r == 0) releaseName(list, num1);
  }
  recomputeNext(list);
  list->modify = 1;
  return r;
}

int mlSeekMark(int listIn, int value, unsigned mode) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.seek(q, value, mode);
}

int mlChgMark(int listIn, int, int) {
  LIST_OR_FAIL(list);
  return 0;
}

int mlGetSerialNum(int listIn, int* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getSerialNum(q, out);
}

// Re-adds every mark of the snapshot to the list, in position order.
void rebuildFromSnapshot(tMarkListBox* list) {
  tQueue* q = &list->queue;
  int n = 0;
  gQueueCtrl.getRegCnt(&sSnapshotQueue, &n);
  tMarkListData& d = list->data;
  gQueueCtrl.create(q, &d.ctrl, d.nodes, kMarkListNodes);
  for (int i = 0; i < n; ++i) {
    char name[kQueueNameMax + 1];
    int num = 0;
    unsigned cnt = 0;
    unsigned char raw[kQueuePrmSize];
    gQueueCtrl.getName(&sSnapshotQueue, i, name);
    gQueueCtrl.getNum(&sSnapshotQueue, i, &num);
    gQueueCtrl.getCount(&sSnapshotQueue, i, &cnt);
    gQueueCtrl.getPrm(&sSnapshotQueue, i, raw);
    tMarkPrm p;
    std::memcpy(&p, raw, sizeof p);
    int after = lastBelow(list, p.position);
    gQueueCtrl.add(q, after, name, num, cnt, raw, 0);
  }
}

int mlEdit(int listIn, unsigned command, unsigned a, unsigned b) {
  LIST_OR_FAIL(list);
  switch (command) {
    case 0:
      std::memcpy(&sSnapshot, &list->data, sizeof sSnapshot);
      gQueueCtrl.init(&sSnapshotQueue, &sSnapshot.ctrl, sSnapshot.nodes);
      sEditMode = true;
      break;
    case 4:
      if (sEditMode) {
        int n = 0;
        gQueueCtrl.getRegCnt(&sSnapshotQueue, &n);
        for (int i = 0; i < n; ++i) {
          unsigned char raw[kQueuePrmSize];
          if (gQueueCtrl.getPrm(&sSnapshotQueue, i, raw) != 0) continue;
          tMarkPrm p;
          std::memcpy(&p, raw, sizeof p);
          if (unsigned(p.number) == a)
            p.number = int(b);
          else if (unsigned(p.number) == b)
            p.number = int(a);
          std::memcpy(raw, &p, sizeof p);
          gQueueCtrl.setPrm(&sSnapshotQueue, i, raw);
        }
        list->modify = 1;
      }
      break;
    case 1:
      if (sEditMode) {
        std::memcpy(&sBackup, &list->data, sizeof sBackup);
        rebuildFromSnapshot(list);
        sEditMode = false;
      }
      break;
    case 2:
      sEditMode = false;
      break;
    default:
      break;
  }
  return 0;
}

int mlGetCurMarkName(int listIn, char* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getCurName(q, out);
}
int mlGetCurListNum(int listIn, int* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getCurSeqNum(q, out);
}
int mlGetCurMarkNum(int listIn, int* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getCurNum(q, out);
}
int mlGetCurCount(int listIn, unsigned* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getCurCount(q, out);
}
int mlGetCurMarkFs(int listIn, unsigned long long* out) {
  LIST_OR_FAIL(list);
  unsigned char raw[kQueuePrmSize];
  int r = gQueueCtrl.getCurPrm(q, raw);
  if (r != 0) return r;
  tMarkPrm p;
  std::memcpy(&p, raw, sizeof p);
  if (out) *out = p.position;
  return 0;
}
int mlGetMarkCnt(int listIn, int* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getRegCnt(q, out);
}
int mlGetMarkName(int listIn, int n, char* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getName(q, n, out);
}
int mlGetMarkNum(int listIn, int n, int* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getNum(q, n, out);
}
int mlGetMarkFs(int listIn, int n, unsigned long long* out) {
  LIST_OR_FAIL(list);
  tMarkPrm p;
  if (!readPrm(q, n, &p)) {
    if (out) *out = 0;
    return -17;
  }
  if (out) *out = p.position;
  return 0;
}
int mlSetMarkFs(int listIn, int n, unsigned long long position) {
  LIST_OR_FAIL(list);
  tMarkPrm p;
  if (!readPrm(q, n, &p)) return -17;
  p.position = position;
  unsigned char raw[kQueuePrmSize] = {};
  gQueueCtrl.getPrm(q, n, raw);
  std::memcpy(raw, &p, sizeof p);
  gQueueCtrl.setPrm(q, n, raw);
  gQueueCtrl.setCount(q, n, unsigned(position));
  list->modify = 1;
  return 0;
}
int mlGetMarkTrk(int listIn, int n, int* out) {
  LIST_OR_FAIL(list);
  tMarkPrm p;
  if (!readPrm(q, n, &p)) return -17;
  if (out) *out = p.number;
  return 0;
}
int mlGetMarkTrkFs(int listIn, int n, unsigned long long* out) {
  return mlGetMarkFs(listIn, n, out);
}
int mlGetMarkTime(int listIn, int n, tTCode* out) {
  LIST_OR_FAIL(list);
  tMarkPrm p;
  if (!readPrm(q, n, &p)) return -17;
  if (out) *out = p.tc;
  return 0;
}
int mlSetMarkName(int listIn, int n, const char* name) {
  LIST_OR_FAIL(list);
  int r = gQueueCtrl.setName(q, n, name ? name : "");
  int old = -1;
  if (gQueueCtrl.getNum1(q, n, &old) != 0 || r != 0) return -17;
  releaseName(list, old);
  char stored[kQueueNameMax + 1];
  gQueueCtrl.getName(q, n, stored);
  int num1 = markList_checkReservedNumber(stored);
  useName(list, num1);
  recomputeNext(list);
  gQueueCtrl.setNum1(q, n, num1);
  gQueueCtrl.setStatus(q, n, 1);
  list->modify = 1;
  return 0;
}
int mlSetMarkTime(int listIn, int, int, tTCode*) {
  LIST_OR_FAIL(list);
  return 0;
}
int mlSearchMark(int listIn, unsigned long long position, unsigned mode) {
  LIST_OR_FAIL(list);
  int cnt = count(list);
  if (cnt == 0) return mode == 1 ? -1 : 0;
  int hit = findExact(list, position);
  if (hit >= 0) {
    if (mode & 1) return hit;
    if (mode & 4) return hit + 1;
    return hit - 1;
  }
  int below = lastBelow(list, position);
  if (mode & 4) return below + 1 < cnt ? below + 1 : -1;
  if (mode & 2) return below;
  return -1;
}
int mlSetModifyFlag(int listIn) {
  LIST_OR_FAIL(list);
  list->modify = 1;
  return 0;
}
int mlClrModifyFlag(int listIn) {
  LIST_OR_FAIL(list);
  list->modify = 0;
  return 0;
}
int mlGetModifyFlag(int listIn, unsigned* out) {
  LIST_OR_FAIL(list);
  if (out) *out = unsigned(list->modify);
  return 0;
}
int mlSearchMarkNum(int listIn, unsigned number, unsigned mode) {
  LIST_OR_FAIL(list);
  int cnt = count(list);
  if (cnt == 0) return mode == 1 ? -1 : 0;
  for (int i = 0; i < cnt; ++i) {
    int num = 0;
    if (gQueueCtrl.getNum(q, i, &num) == 0 && unsigned(num) == number) return i;
  }
  return -1;
}
int mlRenumber(int listIn) {
  LIST_OR_FAIL(list);
  int cnt = count(list);
  for (int i = 0; i < cnt; ++i) gQueueCtrl.setNum(q, i, i + 1);
  list->modify = 1;
  return 0;
}
int mlGetNextMarkNum(int listIn, unsigned* out) {
  LIST_OR_FAIL(list);
  if (out) *out = unsigned(list->data.nextMarkNumber);
  return 0;
}
int mlSetExecFlag(int listIn, int n, unsigned flag) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.setStatus(q, n, flag);
}
int mlGetExecFlag(int listIn, int n, unsigned* out) {
  LIST_OR_FAIL(list);
  return gQueueCtrl.getStatus(q, n, out);
}

}  // namespace

void markList_initBox(tMarkListBox* box) {
  // create sets every node and the control block.
  gQueueCtrl.create(&box->queue, &box->data.ctrl, box->data.nodes, kMarkListNodes);
  std::memset(box->data.useCount, 0, sizeof box->data.useCount);
  box->data.nextMarkNumber = 1;
  box->modify = 0;
}

markList_OwnList0::markList_OwnList0(tMarkListBox* box) : mPrevious(sOwnList0) { sOwnList0 = box; }
markList_OwnList0::~markList_OwnList0() { sOwnList0 = mPrevious; }

int markList_checkReservedNumber(const char* name) {
  if (!name || std::strlen(name) != 6) return -1;
  int value = 0;
  if (std::sscanf(name + 4, "%d", &value) != 1) return -1;
  for (const char* prefix : sMarkReserveName) {
    if (std::strncmp(name, prefix, 4) == 0) return value;
  }
  return -1;
}

int markList_getMarkNameN(int list, int n, char* out, size_t cap) {
  if (!out || cap == 0) return -17;
  tMarkListBox* l = resolve(list);
  if (!l) {
    out[0] = 0;
    return -17;
  }
  return queue_getNameN(&l->queue, n, out, unsigned(cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : cap));
}

const tMarkListTable gMarkList = {
    mlInit,           mlSetCurList,     mlCreate,        mlGetData,       mlAddMark,
    mlDelMark,        mlSeekMark,       mlChgMark,       mlGetSerialNum,  mlEdit,
    mlGetCurMarkName, mlGetCurListNum,  mlGetCurMarkNum, mlGetCurCount,   mlGetCurMarkFs,
    mlGetMarkCnt,     mlGetMarkName,    mlGetMarkNum,    mlGetMarkFs,     mlSetMarkFs,
    mlGetMarkTrk,     mlGetMarkTrkFs,   mlGetMarkTime,   mlSetMarkName,   mlSetMarkTime,
    mlSearchMark,     mlSetModifyFlag,  mlClrModifyFlag, mlGetModifyFlag, mlSearchMarkNum,
    mlRenumber,       mlGetNextMarkNum, mlSetExecFlag,   mlGetExecFlag,
};
