#pragma once
// Fixed-capacity ordered queue: a doubly linked list of fixed-size nodes in
// caller-supplied memory (a control block and a node array). It allocates
// nothing. Elements are addressed by their index in list order (0 = first).
#include "formats/tmExport.h"

enum {
  kQueueNameMax = 257,  // characters kept in a node name
  kQueuePrmSize = 32,   // bytes of caller data per node
};

struct tQueueControl {
  int freeCount;  // unused nodes left
  int freeHead;   // node index of the free list's first node (-2: none)
  int freeTail;   // node index of the free list's last node (-1: none)
  int curNode;    // node index of the current element, -1 for none
  int curSeq;     // list index of the current element, -1 for none
  int head;       // node index of the first element, -2 for none
  int tail;       // node index of the last element, -1 for none
  int used;       // number of elements
  int capacity;   // number of nodes
  int serial;     // raised by add (flag bit 0) and incSerialNum
};

struct tQueueNode {
  int next;  // next node index, -2 at the end
  int prev;  // previous node index, -1 at the start
  unsigned status;
  int num;
  unsigned count;
  int num1;
  char name[kQueueNameMax + 1];
  unsigned char prm[kQueuePrmSize];
};

struct tQueue {
  tQueueControl* ctrl;
  tQueueNode* nodes;
};

struct tQueueCtrlTable {
  int (*init)(tQueue* q, tQueueControl* ctrl, tQueueNode* nodes);
  int (*create)(tQueue* q, tQueueControl* ctrl, tQueueNode* nodes, unsigned capacity);
  int (*add)(tQueue* q, int after, const char* name, int num, unsigned count,
             const unsigned char* prm, unsigned flags);
  int (*del)(tQueue* q, int n);
  int (*seek)(tQueue* q, int value, unsigned mode);
  int (*chg)(tQueue* q, int n, int m);
  int (*getSerialNum)(tQueue* q, int* out);
  int (*incSerialNum)(tQueue* q);
  int (*setPrm)(tQueue* q, int n, const unsigned char* prm);
  int (*setNum)(tQueue* q, int n, int num);
  int (*getCurName)(tQueue* q, char* out);
  int (*getCurBufNum)(tQueue* q, int* out);
  int (*getCurSeqNum)(tQueue* q, int* out);
  int (*getCurNum)(tQueue* q, int* out);
  int (*setCurCount)(tQueue* q, unsigned count);
  int (*getCurCount)(tQueue* q, unsigned* out);
  int (*getCurPrm)(tQueue* q, unsigned char* out);
  int (*getRegCnt)(tQueue* q, int* out);
  int (*setName)(tQueue* q, int n, const char* name);
  int (*getName)(tQueue* q, int n, char* out);
  int (*getBufNum)(tQueue* q, int n, int* out);
  int (*getNum)(tQueue* q, int n, int* out);
  int (*setCount)(tQueue* q, int n, unsigned count);
  int (*getCount)(tQueue* q, int n, unsigned* out);
  int (*getPrm)(tQueue* q, int n, unsigned char* out);
  int (*setNum1)(tQueue* q, int n, int num1);
  int (*getNum1)(tQueue* q, int n, int* out);
  int (*setStatus)(tQueue* q, int n, unsigned status);
  int (*getStatus)(tQueue* q, int n, unsigned* out);
};

TM_EXPORT const tQueueCtrlTable gQueueCtrl;

// Bounded name copy: at most cap - 1 characters and a NUL (cap > 0).
// 0, or -17 for a bad index (the output is then "").
int queue_getNameN(tQueue* q, int n, char* out, unsigned cap);
