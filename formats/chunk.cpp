// RIFF/RF64 and DSF chunk walker.
#include "formats/chunk.h"

#include <cstring>

#include "formats/vfs.h"

namespace {

// The "ds64" data size of an RF64 file (the chunk must come first, at 12).
bool rf64DataSize(FILE* file, unsigned long long* size) {
  // The first 12 bytes are the form header. A file that starts with "RIFF" has no 64-bit size to
  // offer and answers false here.
  unsigned char head[12];
  if (v_lseek(file, 0, 0) != 0 || v_read(file, head, 12) != 12) return false;
  if (std::memcmp(head, "RF64", 4) != 0) return false;
  unsigned char ds[36];
  if (v_read(file, ds, 36) != 36 || std::memcmp(ds, "ds64", 4) != 0) return false;
  // The payload must hold two 64-bit fields, the form size at ds + 8 and the data size at ds + 16.
  // With fewer than 16 bytes the second one is not there.
  if (gChunk_rd32le(ds + 4) < 16) return false;
  *size = gChunk_rd64le(ds + 16);
  return true;
}

}  // namespace

// Walks the headers from the first chunk on, seeking to an absolute position for each one, so the
// caller's file position does not matter and is not restored. Null offset or size pointers are
// replaced by local dummies, and each failure leaves *offset at 0.
int gChunk_searchSpecifiedChunkSize(FILE* file, const char* id, unsigned long long* offset,
                                    unsigned* size, unsigned mode) {
  unsigned long long dummyOff = 0;
  unsigned dummySize = 0;
  if (!offset) offset = &dummyOff;
  if (!size) size = &dummySize;
  *offset = 0;
  if (!file || !id || mode > 1) return -1;
  const unsigned long long hdrSize = mode == 0 ? 8 : 12;
  unsigned long long fileSize = 0;
  if (v_getFileSize(file, &fileSize) != 0) return -1;
  unsigned long long pos = mode == 0 ? 12 : 0;
  unsigned long long lastSkip = 0;
  bool rf64Checked = false;
  bool rf64 = false;
  unsigned long long rf64Data = 0;
  for (;;) {
    if (v_lseek(file, (long long)pos, 0) != 0) {
      std::printf("kCHUNK_ERR fseek \n");
      *offset = 0;
      return -1;
    }
    unsigned char hdr[12];
    long got = v_read(file, hdr, int(hdrSize));
    if (got <= 0) {
      std::printf("totalOffset fread %llu \n", pos);
      std::printf("nextSize fread %llu \n", lastSkip);
      std::printf("read size %d \n", int(hdrSize));
      std::printf("kCHUNK_ERR fread \n");
      *offset = 0;
      return -1;
    }
    if ((unsigned long long)got < hdrSize) {
      *offset = 0;
      return -1;
    }
    unsigned field = gChunk_rd32le(hdr + 4);
    unsigned long long full = mode == 0 ? field : gChunk_rd64le(hdr + 4);
    // A match is reported before its size is checked, so the chunk may claim more bytes than the
    // file has. For an RF64 "data" chunk *size is the raw 0xFFFFFFFF; gChunk_searchDataTop
    // resolves the real one.
    if (std::memcmp(hdr, id, 4) == 0) {
      *offset = pos;
      *size = field;
      return 0;
    }
    // An RF64 "data" chunk carries its real size in "ds64".
    if (mode == 0 && field == 0xFFFFFFFFu && std::memcmp(hdr, "data", 4) == 0) {
      if (!rf64Checked) {
        // This read moves the file position, which is harmless because the next round seeks again.
        // The flag keeps the lookup to one per walk.
        rf64 = rf64DataSize(file, &rf64Data);
        rf64Checked = true;
      }
      if (rf64) full = rf64Data;
    }
    // Chunks start at even offsets. A RIFF chunk at 12 with size 5 skips 6 bytes, so the next
    // header is at 12 + 8 + 6 = 26.
    unsigned long long skip = full + (full & 1);
    // RIFF sizes count the payload only: an empty chunk's header alone moves
    // the walk on. DSF sizes count the header, so 0 cannot move it.
    if (skip == 0 && mode == 1) {
      std::printf("Cannot search next chunk! \n");
      *offset = 0;
      return -1;
    }
    unsigned long long next = mode == 0 ? pos + hdrSize + skip : pos + skip;
    // The first two tests catch a 64-bit wrap and a walk that stands still, either of which could
    // loop without end on a damaged size.
    if (next <= pos || next < skip || next > fileSize) {
      *offset = 0;
      return -1;
    }
    lastSkip = skip;
    pos = next;
  }
}

int gChunk_searchSpecifiedChunk(FILE* file, const char* id, unsigned long long* offset,
                                unsigned mode) {
  unsigned size = 0;
  return gChunk_searchSpecifiedChunkSize(file, id, offset, &size, mode);
}

// Finds the "data" header, then reads it again for the size, because the search reports just 32
// bits of it. On success *dataOffset is the header's offset plus the header length, 8 or 12 bytes.
int gChunk_searchDataTop(FILE* file, unsigned long long* dataOffset, unsigned long long* dataSize,
                         unsigned mode) {
  unsigned long long dummyOff = 0, dummySize = 0;
  if (!dataOffset) dataOffset = &dummyOff;
  if (!dataSize) dataSize = &dummySize;
  *dataSize = 0;
  unsigned long long off = 0;
  if (gChunk_searchSpecifiedChunk(file, "data", &off, mode) != 0) {
    *dataOffset = 0;
    return -1;
  }
  const int hdrSize = mode == 0 ? 8 : 12;
  unsigned char hdr[12];
  if (v_lseek(file, (long long)off, 0) != 0 || v_read(file, hdr, hdrSize) != hdrSize) {
    *dataOffset = 0;
    return -1;
  }
  if (mode == 1) {
    *dataSize = gChunk_rd64le(hdr + 4);
  } else {
    unsigned field = gChunk_rd32le(hdr + 4);
    *dataSize = field;
    // This value means the real size is in "ds64". If that chunk cannot be found or read, the call
    // fails but *dataOffset still points at the samples, while *dataSize keeps 0xFFFFFFFF.
    if (field == 0xFFFFFFFFu) {
      unsigned long long dsOff = 0;
      if (gChunk_searchSpecifiedChunk(file, "ds64", &dsOff, 0) != 0) {
        *dataOffset = off + (unsigned long long)hdrSize;
        return -1;
      }
      unsigned char ds[36];
      if (v_lseek(file, (long long)dsOff, 0) != 0 || v_read(file, ds, 36) != 36) {
        *dataOffset = off + (unsigned long long)hdrSize;
        return -1;
      }
      *dataSize = gChunk_rd64le(ds + 16);
    }
  }
  *dataOffset = off + (unsigned long long)hdrSize;
  return 0;
}

const unsigned char* gChunk_checkChunkId(const unsigned char* header, const char* id,
                                         unsigned* size) {
  unsigned field = gChunk_rd32le(header + 4);
  if (std::memcmp(header, id, 4) == 0) {
    if (size) *size = field;
    return header;
  }
  // On a mismatch the caller wants the distance to the next header, so the pad byte is included: a
  // field of 7 gives 8. A match reports the field unrounded.
  if (size) *size = field + (field & 1);
  return nullptr;
}

// Works on the low four bytes of the size field in both modes; in mode 1 the upper half stays as
// it is. The arithmetic is modulo 2^32 with no range check, so subtracting more than the current
// size wraps.
int gChunk_updateChunkSize(FILE* file, const char* id, unsigned value, unsigned change,
                           unsigned mode) {
  unsigned long long off = 0;
  unsigned size = 0;
  if (change > 2) return -1;
  if (gChunk_searchSpecifiedChunkSize(file, id, &off, &size, mode) != 0) return -1;
  unsigned v = change == 0 ? size + value : change == 1 ? size - value : value;
  unsigned char buf[4];
  gChunk_wr32le(buf, v);
  // The size field follows the four id bytes, hence off + 4. A failed flush counts as a failed
  // update.
  if (v_lseek(file, (long long)(off + 4), 0) != 0 || v_write(file, buf, 4) != 4) return -1;
  return v_flush(file) == 0 ? 0 : -1;
}
