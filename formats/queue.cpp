// Fixed-capacity ordered queue over caller memory.
#include "formats/queue.h"

#include <cstring>
#include <utility>

namespace {

constexpr int kEnd = -2;   // end of a next chain / no head
constexpr int kNone = -1;  // no prev / no tail / no current element

// Both sentinels are negative, so a single range test rejects -1 and -2 alike, and callers can
// pass a link from either end of either chain.
bool validNode(const tQueue* q, int node) { return node >= 0 && node < q->ctrl->capacity; }

// Stores at most 257 characters plus the NUL, so dst needs 258 bytes. A null src gives an empty
// name.
void copyName(char* dst, const char* src) {
  size_t i = 0;
  if (src)
    for (; i < size_t(kQueueNameMax) && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// Node index of the n-th element, or -1 for a bad index.
int nodeAt(const tQueue* q, int n) {
  if (!q || !q->ctrl || !q->nodes) return -1;
  const tQueueControl* c = q->ctrl;
  // With three elements used, n may be 0 to 2. An empty queue rejects every n here.
  if (n < 0 || n >= c->capacity || n >= c->used) return -1;
  int node = c->head;
  for (int i = 0; i < n; ++i) {
    // Each link is checked before it is followed, so a broken chain ends in -1 instead of an index
    // outside the node array.
    if (!validNode(q, node)) return -1;
    node = q->nodes[node].next;
  }
  return validNode(q, node) ? node : -1;
}

tQueueNode* at(tQueue* q, int n) {
  int node = nodeAt(q, n);
  return node < 0 ? nullptr : &q->nodes[node];
}

// Goes straight to curNode without walking the list and ignores curSeq. It gives null whenever
// curNode is -1, which is how the getCur functions come to return -17.
tQueueNode* current(tQueue* q) {
  if (!q || !q->ctrl || !q->nodes) return nullptr;
  int node = q->ctrl->curNode;
  return validNode(q, node) ? &q->nodes[node] : nullptr;
}

// Only attaches the two blocks and leaves their contents alone, so a queue that qCreate laid out
// there earlier keeps its elements.
int qInit(tQueue* q, tQueueControl* ctrl, tQueueNode* nodes) {
  if (!q) return -17;
  q->ctrl = ctrl;
  q->nodes = nodes;
  return 0;
}

// Node indexes are ints, hence the upper limit on capacity. A null node array is accepted only
// together with capacity 0.
int qCreate(tQueue* q, tQueueControl* ctrl, tQueueNode* nodes, unsigned capacity) {
  if (!q || !ctrl || (!nodes && capacity) || capacity > 0x7FFFFFFFu) return -17;
  q->ctrl = ctrl;
  q->nodes = nodes;
  int cap = int(capacity);
  for (int i = 0; i < cap; ++i) {
    tQueueNode& nd = nodes[i];
    std::memset(&nd, 0, sizeof nd);
    // All nodes start out chained on the free list. For capacity 3 the next links are 1, 2, -2 and
    // the prev links -1, 0, 1.
    nd.next = i + 1 < cap ? i + 1 : kEnd;
    nd.prev = i - 1;
    nd.num = i;
  }
  ctrl->freeCount = cap;
  ctrl->freeHead = cap > 0 ? 0 : kEnd;
  ctrl->freeTail = cap > 0 ? cap - 1 : kNone;
  ctrl->curNode = kNone;
  ctrl->curSeq = kNone;
  ctrl->head = kEnd;
  ctrl->tail = kNone;
  ctrl->used = 0;
  ctrl->capacity = cap;
  ctrl->serial = 0;
  return 0;
}

// Links a new element behind index `after`: -1 puts it first, -2 puts it last. Returns -25 when no
// node is free and -17 for bad arguments; both are decided before anything is changed.
int qAdd(tQueue* q, int after, const char* name, int num, unsigned count, const unsigned char* prm,
         unsigned flags) {
  if (!q || !q->ctrl || !q->nodes) return -17;
  tQueueControl* c = q->ctrl;
  if (c->freeCount <= 0 || !validNode(q, c->freeHead)) return -25;
  // In an empty queue `after` is not looked at, so any value adds the first element.
  bool empty = c->tail == kNone || c->used == 0;
  int prevNode = kNone;  // node to link behind; -1 = new head
  if (!empty) {
    if (after == -1) {
      prevNode = kNone;
    } else if (after == -2 || after >= c->used - 1) {
      prevNode = c->tail;
    } else if (after >= 0) {
      prevNode = nodeAt(q, after);
      if (prevNode < 0) return -17;
    } else {
      return -17;
    }
  }
  // Take the free list's first node.
  int node = c->freeHead;
  tQueueNode& nd = q->nodes[node];
  // nd.next still holds the free chain's link here, so it has to be read before the node gets its
  // place in the element list.
  c->freeHead = nd.next;
  if (--c->freeCount == 0 || !validNode(q, c->freeHead)) {
    c->freeHead = kEnd;
    c->freeTail = kNone;
  }
  if (empty) {
    nd.prev = kNone;
    nd.next = kEnd;
    c->head = node;
    c->tail = node;
    // The first element added becomes the current one without a seek.
    c->curNode = node;
    c->curSeq = 0;
  } else if (prevNode == kNone) {
    nd.prev = kNone;
    nd.next = c->head;
    q->nodes[c->head].prev = node;
    c->head = node;
  } else {
    tQueueNode& p = q->nodes[prevNode];
    nd.prev = prevNode;
    nd.next = p.next;
    // p.next is still the old successor at this point. It must be used for the back link before
    // p.next is pointed at the new node.
    if (validNode(q, p.next))
      q->nodes[p.next].prev = node;
    else
      c->tail = node;
    p.next = node;
  }
  c->used++;
  copyName(nd.name, name);
  nd.num = num;
  nd.count = count;
  nd.status = 0;
  if (prm)
    std::memcpy(nd.prm, prm, kQueuePrmSize);
  else
    std::memset(nd.prm, 0, kQueuePrmSize);
  if (flags & 1) c->serial++;
  return 0;
}

// Unlinks the n-th element, repairs the current position and gives the node back to the free list.
// nodeAt has already checked q and both blocks, so ctrl can be used directly afterwards.
int qDel(tQueue* q, int n) {
  int node = nodeAt(q, n);
  if (node < 0) return -17;
  tQueueControl* c = q->ctrl;
  tQueueNode& nd = q->nodes[node];
  if (validNode(q, nd.prev))
    q->nodes[nd.prev].next = nd.next;
  else
    c->head = validNode(q, nd.next) ? nd.next : kEnd;
  if (validNode(q, nd.next))
    q->nodes[nd.next].prev = nd.prev;
  else
    c->tail = validNode(q, nd.prev) ? nd.prev : kNone;
  int oldUsed = c->used;
  c->used--;
  if (c->used == 0) {
    c->head = kEnd;
    c->tail = kNone;
  }
  // Keep the current element meaningful.
  if (c->curSeq >= oldUsed - 1) {
    c->curSeq = oldUsed - 2;
    c->curNode = c->used > 0 ? c->tail : kNone;
    if (c->used == 0) c->curSeq = kNone;
  } else if (n < c->curSeq) {
    c->curSeq--;
  } else if (n == c->curSeq) {
    c->curNode = nodeAt(q, n);
  }
  // The node goes to the end of the free list.
  nd.next = kEnd;
  // The node's old links are overwritten from here on, so this must follow the unlinking and the
  // current-element repair. Freed nodes join at the tail and are therefore reused after those
  // already waiting.
  nd.prev = c->freeTail;
  if (validNode(q, c->freeTail))
    q->nodes[c->freeTail].next = node;
  else
    c->freeHead = node;
  c->freeTail = node;
  c->freeCount++;
  return 0;
}

// Modes 0 to 3 move to an absolute index, a relative one, the first or the last element. A target
// outside the list returns -17 and keeps the old position; an unknown mode returns 0 and does
// nothing.
int qSeek(tQueue* q, int value, unsigned mode) {
  if (!q || !q->ctrl || !q->nodes) return -17;
  tQueueControl* c = q->ctrl;
  int target;
  switch (mode) {
    case 0:
      target = value;
      break;
    case 1:
      target = c->curSeq + value;
      break;
    case 2:
      target = 0;
      break;
    case 3:
      target = c->used - 1;
      break;
    case 4:
      // Leaves no current node but remembers an index for a later relative seek: value -1 here,
      // then mode 1 with value 1, lands on element 0.
      c->curNode = kNone;
      c->curSeq = value;
      return 0;
    default:
      return 0;
  }
  int node = nodeAt(q, target);
  if (node < 0) return -17;
  c->curNode = node;
  c->curSeq = target;
  return 0;
}

// Exchanges contents, not links, so node indexes keep their list positions. status and num1 are
// not exchanged, and the current node stays current with its new contents.
int qChg(tQueue* q, int n, int m) {
  tQueueNode* a = at(q, n);
  tQueueNode* b = at(q, m);
  if (!a || !b) return -17;
  // Equal indexes stop here, since memcpy must not be given overlapping blocks.
  if (a == b) return 0;
  std::swap(a->num, b->num);
  std::swap(a->count, b->count);
  char name[kQueueNameMax + 1];
  std::memcpy(name, a->name, sizeof name);
  std::memcpy(a->name, b->name, sizeof name);
  std::memcpy(b->name, name, sizeof name);
  unsigned char prm[kQueuePrmSize];
  std::memcpy(prm, a->prm, sizeof prm);
  std::memcpy(a->prm, b->prm, sizeof prm);
  std::memcpy(b->prm, prm, sizeof prm);
  return 0;
}

int qGetSerialNum(tQueue* q, int* out) {
  if (!q || !q->ctrl || !out) return -17;
  *out = q->ctrl->serial;
  return 0;
}
int qIncSerialNum(tQueue* q) {
  if (!q || !q->ctrl) return -17;
  q->ctrl->serial++;
  return 0;
}
int qSetPrm(tQueue* q, int n, const unsigned char* prm) {
  tQueueNode* nd = at(q, n);
  if (!nd || !prm) return -17;
  std::memcpy(nd->prm, prm, kQueuePrmSize);
  return 0;
}
int qSetNum(tQueue* q, int n, int num) {
  tQueueNode* nd = at(q, n);
  if (!nd) return -17;
  nd->num = num;
  return 0;
}
// There is no size argument, so out must have room for 258 bytes. On failure it becomes an empty
// string, if given.
int qGetCurName(tQueue* q, char* out) {
  tQueueNode* nd = current(q);
  if (!nd || !out) {
    if (out) out[0] = 0;
    return -17;
  }
  std::memcpy(out, nd->name, std::strlen(nd->name) + 1);
  return 0;
}
// Reports the slot in the node array, which stays the same while other elements are added or
// deleted; qGetCurSeqNum reports the list index.
int qGetCurBufNum(tQueue* q, int* out) {
  if (!current(q) || !out) return -17;
  *out = q->ctrl->curNode;
  return 0;
}
int qGetCurSeqNum(tQueue* q, int* out) {
  if (!current(q) || !out) return -17;
  *out = q->ctrl->curSeq;
  return 0;
}
int qGetCurNum(tQueue* q, int* out) {
  tQueueNode* nd = current(q);
  if (!nd || !out) return -17;
  *out = nd->num;
  return 0;
}
int qSetCurCount(tQueue* q, unsigned count) {
  tQueueNode* nd = current(q);
  if (!nd) return -17;
  nd->count = count;
  return 0;
}
int qGetCurCount(tQueue* q, unsigned* out) {
  tQueueNode* nd = current(q);
  if (!nd || !out) return -17;
  *out = nd->count;
  return 0;
}
int qGetCurPrm(tQueue* q, unsigned char* out) {
  tQueueNode* nd = current(q);
  if (!nd || !out) return -17;
  std::memcpy(out, nd->prm, kQueuePrmSize);
  return 0;
}
int qGetRegCnt(tQueue* q, int* out) {
  if (!q || !q->ctrl || !out) return -17;
  *out = q->ctrl->used;
  return 0;
}
int qSetName(tQueue* q, int n, const char* name) {
  tQueueNode* nd = at(q, n);
  if (!nd) return -17;
  copyName(nd->name, name);
  return 0;
}
int qGetName(tQueue* q, int n, char* out) {
  tQueueNode* nd = at(q, n);
  if (!out) return -17;
  if (!nd) {
    out[0] = 0;
    return -17;
  }
  std::memcpy(out, nd->name, std::strlen(nd->name) + 1);
  return 0;
}
int qGetBufNum(tQueue* q, int n, int* out) {
  int node = nodeAt(q, n);
  if (node < 0 || !out) return -17;
  *out = node;
  return 0;
}
int qGetNum(tQueue* q, int n, int* out) {
  tQueueNode* nd = at(q, n);
  if (!nd || !out) return -17;
  *out = nd->num;
  return 0;
}
int qSetCount(tQueue* q, int n, unsigned count) {
  tQueueNode* nd = at(q, n);
  if (!nd) return -17;
  nd->count = count;
  return 0;
}
int qGetCount(tQueue* q, int n, unsigned* out) {
  tQueueNode* nd = at(q, n);
  if (!nd || !out) return -17;
  *out = nd->count;
  return 0;
}
int qGetPrm(tQueue* q, int n, unsigned char* out) {
  tQueueNode* nd = at(q, n);
  if (!nd || !out) return -17;
  std::memcpy(out, nd->prm, kQueuePrmSize);
  return 0;
}
int qSetNum1(tQueue* q, int n, int num1) {
  tQueueNode* nd = at(q, n);
  if (!nd) return -17;
  nd->num1 = num1;
  return 0;
}
int qGetNum1(tQueue* q, int n, int* out) {
  tQueueNode* nd = at(q, n);
  if (!nd || !out) return -17;
  *out = nd->num1;
  return 0;
}
int qSetStatus(tQueue* q, int n, unsigned status) {
  tQueueNode* nd = at(q, n);
  if (!nd) return -17;
  nd->status = status;
  return 0;
}
int qGetStatus(tQueue* q, int n, unsigned* out) {
  tQueueNode* nd = at(q, n);
  if (!nd || !out) return -17;
  *out = nd->status;
  return 0;
}

}  // namespace

// The entries are matched to the struct's fields by position. Several share one signature, such as
// qGetBufNum and qGetNum, so the compiler would accept them in swapped order.
const tQueueCtrlTable gQueueCtrl = {
    qInit,         qCreate,       qAdd,         qDel,         qSeek,       qChg,
    qGetSerialNum, qIncSerialNum, qSetPrm,      qSetNum,      qGetCurName, qGetCurBufNum,
    qGetCurSeqNum, qGetCurNum,    qSetCurCount, qGetCurCount, qGetCurPrm,  qGetRegCnt,
    qSetName,      qGetName,      qGetBufNum,   qGetNum,      qSetCount,   qGetCount,
    qGetPrm,       qSetNum1,      qGetNum1,     qSetStatus,   qGetStatus,
};

int queue_getNameN(tQueue* q, int n, char* out, unsigned cap) {
  if (!out || cap == 0) return -17;
  tQueueNode* nd = at(q, n);
  if (!nd) {
    out[0] = 0;
    return -17;
  }
  size_t len = std::strlen(nd->name);
  // cap is at least 1 here, so cap - 1 cannot wrap. With cap 4, the name "Sonata" comes out as
  // "Son".
  if (len > cap - 1) len = cap - 1;
  std::memcpy(out, nd->name, len);
  out[len] = 0;
  return 0;
}
