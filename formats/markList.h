#pragma once
// Eight mark lists (named positions in sample frames), each a sorted list of
// at most 99 marks on the fixed-capacity queue, plus the name numbering.
#include <cstddef>

#include "formats/queue.h"
#include "formats/tmExport.h"

enum {
  kMarkListCount = 8,
  kMarkListNodes = 100,  // queue capacity; the 100th node is never used
  kMarkListMaxMarks = 99,
};

// A mark's time code, copied as an 8-byte block.
struct tTCode {
  unsigned char hour;
  unsigned char minute;
  unsigned char second;
  unsigned char frame;
  int frameType;
};

struct tMarkListData {
  tQueueControl ctrl;
  tQueueNode nodes[kMarkListNodes];
  int nextMarkNumber;            // number of the next automatically named mark
  int useCount[kMarkListNodes];  // marks whose name number is k modulo 100
};

// addMark flag bits
enum {
  kMarkAddCountSerial = 1,  // raise the queue's serial counter
  kMarkAddReplace = 2,      // a mark at the same position is replaced
  kMarkAddKeepName = 4,     // keep the name as given (no number appended)
};

// Every operation takes the list number first: 0..7, or -1 for the current list.
struct tMarkListTable {
  int (*init)(int list, const tMarkListData* data);
  int (*setCurList)(int list);
  int (*create)(int list);
  int (*getData)(int list, tMarkListData* out);
  int (*addMark)(int list, int unused, int number, char* name, unsigned long long position,
                 unsigned long long unused2, unsigned flags);
  int (*delMark)(int list, int n);
  int (*seekMark)(int list, int value, unsigned mode);
  int (*chgMark)(int list, int a, int b);
  int (*getSerialNum)(int list, int* out);
  int (*edit)(int list, unsigned command, unsigned a, unsigned b);
  int (*getCurMarkName)(int list, char* out);
  int (*getCurListNum)(int list, int* out);
  int (*getCurMarkNum)(int list, int* out);
  int (*getCurCount)(int list, unsigned* out);
  int (*getCurMarkFs)(int list, unsigned long long* out);
  int (*getMarkCnt)(int list, int* out);
  int (*getMarkName)(int list, int n, char* out);
  int (*getMarkNum)(int list, int n, int* out);
  int (*getMarkFs)(int list, int n, unsigned long long* out);
  int (*setMarkFs)(int list, int n, unsigned long long position);
  int (*getMarkTrk)(int list, int n, int* out);
  int (*getMarkTrkFs)(int list, int n, unsigned long long* out);
  int (*getMarkTime)(int list, int n, tTCode* out);
  int (*setMarkName)(int list, int n, const char* name);
  int (*setMarkTime)(int list, int n, int unused, tTCode* tc);
  int (*searchMark)(int list, unsigned long long position, unsigned mode);
  int (*setModifyFlag)(int list);
  int (*clrModifyFlag)(int list);
  int (*getModifyFlag)(int list, unsigned* out);
  int (*searchMarkNum)(int list, unsigned number, unsigned mode);
  int (*renumber)(int list);
  int (*getNextMarkNum)(int list, unsigned* out);
  int (*setExecFlag)(int list, int n, unsigned flag);
  int (*getExecFlag)(int list, int n, unsigned* out);
};

TM_EXPORT const tMarkListTable gMarkList;

// One mark list with its storage: the eight lists of gMarkList, or a list a
// caller owns (a conversion keeps its marks in one).
struct tMarkListBox {
  tMarkListData data;
  tQueue queue;
  int modify;
};
// Makes `box` an empty list (as gMarkList.create makes one).
void markList_initBox(tMarkListBox* box);
// While it lives, list 0 is `box` for the calling thread: every mark-list
// operation on list 0 from this thread (the format modules' mark readers and
// writers included) works on the caller's list, and the shared list 0 stays
// as it was. Other threads are not affected. Scopes nest.
class markList_OwnList0 {
 public:
  explicit markList_OwnList0(tMarkListBox* box);
  ~markList_OwnList0();
  markList_OwnList0(const markList_OwnList0&) = delete;
  markList_OwnList0& operator=(const markList_OwnList0&) = delete;

 private:
  tMarkListBox* mPrevious;
};

// The mark's name cut to fit a caller's buffer of `cap` bytes (NUL included).
// An empty list or a bad index gives "" and -17.
int markList_getMarkNameN(int list, int n, char* out, size_t cap);
// Name number of a reserved name ("MARK07" gives 7), else -1.
int markList_checkReservedNumber(const char* name);
