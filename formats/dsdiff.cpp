// DSDIFF format: header, sizes, marks, start time, title and artist, joining.
#include "formats/dsdiff.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/id3v2.h"
#include "formats/markList.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

namespace {

// Upper limit on how much of a property chunk parseProp looks at. A sub-chunk that crosses this
// limit makes the parse fail.
constexpr unsigned long long kPropMax = 0x1FFF0;  // property bytes read
// Room for 99 cue records: (3976 - 4) / 40 = 99. The "plst" limit below matches it, (1588 - 4) /
// 16 = 99.
constexpr unsigned long long kCueReadMax = 3976;
constexpr unsigned long long kListReadMax = 131056;
constexpr unsigned long long kPlstReadMax = 1588;
// A larger "DIIN" chunk is refused as a whole, whereas the mark chunks above are cut to their
// limits.
constexpr unsigned long long kDiinMax = 16384;
constexpr unsigned long long kBextReadMax = 8192;
constexpr unsigned kBextSize = 858;
constexpr unsigned kBextTimeRef = 338;  // offset of TimeReference in "bext"
// Limit for the three mark chunks together, headers included.
constexpr int kMarkBytesMax = 32767;
constexpr int kLabelMax = 10;

// The tag waiting to be written, one for the whole process and not one per file. registerTagData
// fills it, saveCueData takes it out and loadTagData drops it, each under sStoreLock.
tID3tagStore sTagDataToSave;
std::mutex sStoreLock;

// DSDIFF fields are big-endian, unlike the little-endian gChunk_ helpers. The exception in this
// format module is the payload of "bext", which is little-endian.
unsigned rd32(const unsigned char* p) {
  return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | unsigned(p[3]);
}
unsigned long long rd64(const unsigned char* p) {
  return (unsigned long long)rd32(p) << 32 | rd32(p + 4);
}
void put32(std::vector<unsigned char>& v, unsigned x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(x >> s));
}
void put64(std::vector<unsigned char>& v, unsigned long long x) {
  for (int s = 56; s >= 0; s -= 8) v.push_back((unsigned char)(x >> s));
}
// Overwrites eight bytes in place, for sizes that become known after the header was built; put64
// appends instead.
void wr64(unsigned char* p, unsigned long long x) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(x >> (56 - 8 * i));
}
void putId(std::vector<unsigned char>& v, const char* id) { v.insert(v.end(), id, id + 4); }

// Walks headers from `pos` on; every step moves forward and stays inside the file.
int walkFrom(FILE* f, const char* id, unsigned long long pos, unsigned long long* offset,
             unsigned long long* size) {
  *offset = 0;
  *size = 0;
  unsigned long long fileSize = 0;
  if (!f || v_getFileSize(f, &fileSize) != 0) return -1;
  // Guarantees that a full header fits, which also means that callers may compute fileSize -
  // offset - 12 for a found chunk without going below zero.
  while (pos + 12 <= fileSize) {
    unsigned char h[12];
    if (!vfs_readAt(f, pos, h, 12)) return -1;
    unsigned long long s = rd64(h + 4);
    // The size is handed out as stored, without a check that the data lies inside the file.
    // Callers that read the data go through findInside or findSound.
    if (!std::memcmp(h, id, 4)) {
      *offset = pos;
      *size = s;
      return 0;
    }
    if (s > fileSize) return -1;  // also keeps the sum below from wrapping
    // The stored size leaves out the 12 header bytes and the pad byte. "FVER" at 16 with size 4
    // puts the next header at 32.
    unsigned long long next = pos + 12 + s + (s & 1);
    if (next <= pos) return -1;
    pos = next;
  }
  return -1;
}

// A chunk whose data lies wholly inside the file.
int findInside(FILE* f, const char* id, unsigned long long from, unsigned long long* offset,
               unsigned long long* size) {
  if (walkFrom(f, id, from, offset, size) != 0) return -1;
  unsigned long long fileSize = 0;
  if (v_getFileSize(f, &fileSize) != 0 || *size > fileSize - *offset - 12) {
    *offset = 0;
    *size = 0;
    return -1;
  }
  return 0;
}
// Chunks begin at 16, behind the form id (4 bytes), the form size (8) and the form type (4).
int findInside(FILE* f, const char* id, unsigned long long* offset, unsigned long long* size) {
  return findInside(f, id, 16, offset, size);
}

// Form size := file size - 12.
int updateFormSize(FILE* f) {
  unsigned long long size = 0;
  if (v_getFileSize(f, &size) != 0) return -17;
  if (size < 12) return -1;
  unsigned char b[8];
  wr64(b, size - 12);
  if (!vfs_writeAt(f, 4, b, 8) || v_flush(f) != 0) return -1;
  return 0;
}

// Appends a chunk at the end of the file, at an even offset, with its pad byte.
int appendChunk(FILE* f, const std::vector<unsigned char>& chunk) {
  unsigned long long size = 0;
  if (v_getFileSize(f, &size) != 0) return -17;
  std::vector<unsigned char> out;
  // Ends an odd file on an even offset first: with 101 bytes, a zero goes to 101 and the chunk
  // starts at 102. Both pads and the chunk go out in one write.
  if (size & 1) out.push_back(0);
  out.insert(out.end(), chunk.begin(), chunk.end());
  if ((size + out.size()) & 1) out.push_back(0);
  if (!vfs_writeAt(f, size, out.data(), out.size()) || v_flush(f) != 0) return -1;
  return 0;
}

// Property facts; fields that are absent stay 0. -1 on a read failure, a
// missing "PROP"/"SND " or a compressed file.
int parseProp(FILE* f, unsigned* rate, unsigned* channels) {
  *rate = 0;
  *channels = 0;
  unsigned long long pos = 16, off = 0, size = 0;
  for (;;) {
    // A file may hold several "PROP" chunks, so the search goes on behind each one whose type is
    // not "SND ".
    if (findInside(f, "PROP", pos, &off, &size) != 0) return -1;
    unsigned char t[4];
    if (size >= 4 && vfs_readAt(f, off + 12, t, 4) && !std::memcmp(t, "SND ", 4)) break;
    pos = off + 12 + size + (size & 1);
  }
  // The four type bytes are already consumed, so the sub-chunks start at off + 16 and span size -
  // 4 bytes at most.
  unsigned long long region = size - 4 < kPropMax ? size - 4 : kPropMax;
  unsigned long long p = off + 16, end = off + 16 + region;
  while (p + 12 <= end) {
    unsigned char h[12];
    if (!vfs_readAt(f, p, h, 12)) return -1;
    unsigned long long s = rd64(h + 4);
    // The loop condition ensures end - p - 12 cannot wrap, so a huge s is caught here before it is
    // added to p.
    if (s > end - p - 12) return -1;  // sub-chunk runs past its property chunk
    unsigned char d[4];
    if (!std::memcmp(h, "FS  ", 4) && s >= 4) {
      if (!vfs_readAt(f, p + 12, d, 4)) return -1;
      *rate = rd32(d);  // 0 counts as absent
    } else if (!std::memcmp(h, "CHNL", 4) && s >= 2) {
      // The 16-bit channel count is all that is used; the channel ids behind it are skipped with
      // the rest of the sub-chunk.
      if (!vfs_readAt(f, p + 12, d, 2)) return -1;
      *channels = unsigned(d[0]) << 8 | d[1];
    } else if (!std::memcmp(h, "CMPR", 4)) {
      if (s < 4 || !vfs_readAt(f, p + 12, d, 4) || std::memcmp(d, "DSD ", 4) != 0) return -1;
    }
    p += 12 + s + (s & 1);
  }
  return 0;
}

// The "DSD " sound data chunk: its data offset and size, inside the file.
int findSound(FILE* f, unsigned long long* dataOff, unsigned long long* bytes) {
  unsigned long long off = 0, size = 0, fileSize = 0;
  if (walkFrom(f, "DSD ", 16, &off, &size) != 0) return -1;
  if (v_getFileSize(f, &fileSize) != 0 || size > fileSize - off - 12) return -1;
  *dataOff = off + 12;
  *bytes = size;
  return 0;
}

// ---- slots ----

int checkHeader(FILE* file, tRiffStatus* kind) {
  if (kind) *kind = kRiffStatusRIFF;
  unsigned char h[16];
  // A file too short for the form header is not a DSDIFF file.
  if (v_lseek(file, 0, 0) != 0 || v_read(file, h, 16) != 16) return kAfNotThisFormat;
  if (std::memcmp(h, "FRM8", 4) || std::memcmp(h + 12, "DSD ", 4)) return kAfNotThisFormat;
  unsigned long long off = 0;
  return gChunk64_searchSpecifiedChunk(file, "PROP", &off) == 0 ? 0 : kAfNotThisFormat;
}

// Leaves the file positioned on the first sample byte. The byte count covers all channels together
// and goes to both size outputs.
int searchDataTop(FILE* file, unsigned long long* dataOffset, unsigned long long* dataBytes,
                  unsigned long long* dataBytes2) {
  *dataBytes2 = 0;
  unsigned long long off = 0, bytes = 0;
  if (findSound(file, &off, &bytes) != 0 || v_lseek(file, (long long)off, 0) != 0) return -1;
  *dataOffset = off;
  *dataBytes = bytes;
  *dataBytes2 = bytes;
  return 0;
}

int searchChunk(FILE* file, const char* id, unsigned long long* offset) {
  return gChunk64_searchSpecifiedChunk(file, id, offset);
}

int searchBextChunk(FILE* file, unsigned long long* start) {
  unsigned long long off = 0, size = 0;
  if (findInside(file, "bext", &off, &size) != 0) return -1;
  // The eight bytes at 338 must be inside the chunk, so it needs at least 346 bytes.
  if (size >= kBextReadMax || size < kBextTimeRef + 8) return -1;
  unsigned char b[8];
  if (!vfs_readAt(file, off + 12 + kBextTimeRef, b, 8)) return -1;
  *start = (unsigned long long)(b[0] | b[1] << 8 | b[2] << 16 | unsigned(b[3]) << 24) |
           (unsigned long long)(b[4] | b[5] << 8 | b[6] << 16 | unsigned(b[7]) << 24) << 32;
  return 0;
}

// Closes the gap by moving everything behind the chunk down, then truncates and corrects the form
// size. The file is changed in place, so a failure midway leaves it partly moved.
int deleteChunk(FILE* file, const char* id) {
  unsigned long long off = 0, size = 0, fileSize = 0;
  if (gChunk64_searchSpecifiedChunkSize(file, id, &off, &size) != 0) return -1;
  if (v_getFileSize(file, &fileSize) != 0) return -17;
  unsigned long long from = off + 12 + size + (size & 1);
  if (from > fileSize) from = fileSize;
  unsigned char buf[2048];
  unsigned long long to = off;
  // The target lies before the source, so copying from front to back does not overwrite bytes that
  // are still to be read.
  while (from < fileSize) {
    size_t n = fileSize - from < sizeof buf ? size_t(fileSize - from) : sizeof buf;
    if (!vfs_readAt(file, from, buf, n) || !vfs_writeAt(file, to, buf, n)) return -1;
    from += n;
    to += n;
  }
  if (v_ftruncate(file, (long long)to) != 0) return -1;
  return updateFormSize(file) == 0 ? 0 : -1;
}

// Writes a header with an empty sound chunk and a large "JUNK" chunk in front of it. saveMarkData
// later carves the mark chunks out of that space, so the samples need not move. updateDataSize
// fills in the real sizes.
int createHeader(FILE* file, tBwfHdrParam* param, unsigned) {
  if (!param || param->channels == 0 || param->channels > kDsdiffMaxChannels) return -1;
  const unsigned ch = param->channels;
  std::vector<unsigned char> h;
  h.reserve(kDsdiffHeaderSize);
  putId(h, "FRM8");
  put64(h, kDsdiffHeaderSize - 12);
  putId(h, "DSD ");
  putId(h, "FVER");
  put64(h, 4);
  put32(h, 0x01040000);
  putId(h, "PROP");
  // Type 4, "FS  " 16, "CHNL" 14 + 4 * ch and "CMPR" 32 bytes add up to 66 + 4 * ch. A change to
  // any of these sub-chunks must be carried over to this sum.
  put64(h, 4ull * ch + 66);
  putId(h, "SND ");
  putId(h, "FS  ");
  put64(h, 4);
  put32(h, param->sampleRate);
  putId(h, "CHNL");
  put64(h, 4ull * ch + 2);
  h.push_back((unsigned char)(ch >> 8));
  h.push_back((unsigned char)ch);
  for (unsigned i = 0; i < ch; ++i) {
    char id[8];
    if (ch == 2)
      std::memcpy(id, i == 0 ? "SLFT" : "SRGT", 4);
    else
      std::snprintf(id, sizeof id, "C%03X", i);
    putId(h, id);
  }
  putId(h, "CMPR");
  put64(h, 20);
  putId(h, "DSD ");
  // A length byte of 14, the 14 characters and one zero make 15 + 1 bytes, which with the four id
  // bytes give the size 20.
  h.push_back(14);
  const char* name = "not compressed";
  h.insert(h.end(), name, name + 14);
  h.push_back(0);
  putId(h, "JUNK");
  // Shrinks by what the channel ids take, so the junk ends at 32756 for each channel count. For
  // stereo its header is at 118 and its data, 32626 bytes, runs from 130 to 32756.
  put64(h, 32634 - 4ull * ch);
  h.resize(kDsdiffHeaderSize - 12, 0);
  putId(h, "DSD ");
  put64(h, 0);
  if (!vfs_writeAt(file, 0, h.data(), h.size()) || v_flush(file) != 0) return -1;
  return 0;
}

// Call it after the samples are written: the pad byte and the form size both depend on the file's
// current length. The frame count is not used, as DSDIFF stores bytes.
int updateDataSize(FILE* file, unsigned long long bytes, unsigned long long) {
  unsigned long long off = 0, size = 0;
  if (gChunk64_searchSpecifiedChunkSize(file, "DSD ", &off, &size) != 0) return -1;
  unsigned char h[12];
  std::memcpy(h, "DSD ", 4);
  wr64(h + 4, bytes);
  if (!vfs_writeAt(file, off, h, 12)) return -1;
  unsigned long long fileSize = 0;
  if (v_getFileSize(file, &fileSize) != 0) return -17;
  // Odd sample data is followed by its pad byte.
  const unsigned long long end = off + 12 + bytes;
  // The pad is added when the samples are the last thing in the file. If something already follows
  // them, nothing is overwritten.
  if ((bytes & 1) && fileSize == end) {
    unsigned char z = 0;
    if (!vfs_writeAt(file, end, &z, 1)) return -1;
  }
  int r = updateFormSize(file);
  return r == -17 ? -17 : r < 0 ? -1 : 0;
}

int divide(FILE*, FILE*, FILE*, unsigned long long) { return kAfNotThisFormat; }

// Builds the three mark chunks of a list. -17 when they do not fit.
int buildMarkChunks(int list, unsigned long long frames, std::vector<unsigned char>* chunks) {
  gMarkList.renumber(list);
  int n = 0;
  if (gMarkList.getMarkCnt(list, &n) != 0 || n < 0) n = 0;
  if (n > kMarkListMaxMarks) n = kMarkListMaxMarks;
  std::vector<int> num(static_cast<size_t>(n));
  std::vector<unsigned long long> pos(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    gMarkList.getMarkNum(list, i, &num[size_t(i)]);
    gMarkList.getMarkFs(list, i, &pos[size_t(i)]);
  }
  std::vector<unsigned char>& cue = chunks[0];
  putId(cue, "cue ");
  // Each record is 4 + 8 + 4 + 8 + 8 + 8 = 40 bytes, with the position in the last eight, at
  // offset 32. loadCueData relies on that offset.
  put64(cue, 4 + 40ull * unsigned(n));
  put32(cue, unsigned(n));
  for (int i = 0; i < n; ++i) {
    put32(cue, unsigned(num[size_t(i)]));
    put64(cue, 0);
    putId(cue, "data");
    put64(cue, 0);
    put64(cue, 0);
    put64(cue, pos[size_t(i)]);
  }
  std::vector<unsigned char>& lst = chunks[1];
  putId(lst, "LIST");
  put64(lst, 0);
  putId(lst, "adtl");
  for (int i = 0; i < n; ++i) {
    char name[kQueueNameMax + 1] = {0};
    markList_getMarkNameN(list, i, name, sizeof name);
    size_t len = std::strlen(name);
    // Counts the mark number, the name and its NUL, but not the pad byte. A mark without a name
    // still gets a label with an empty string.
    unsigned long long s = 4 + len + 1;
    putId(lst, "labl");
    put64(lst, s);
    put32(lst, unsigned(num[size_t(i)]));
    lst.insert(lst.end(), name, name + len + 1);
    if (s & 1) lst.push_back(0);
  }
  // The list size was written as 0 above and is set now that the labels are complete.
  wr64(lst.data() + 4, lst.size() - 12);
  std::vector<unsigned char>& pl = chunks[2];
  putId(pl, "plst");
  put64(pl, 4 + 16ull * unsigned(n));
  put32(pl, unsigned(n));
  for (int i = 0; i < n; ++i) {
    // A mark's length reaches to the next mark, and for the last one to the end of the signal.
    // Marks at 1000 and 5000 in 8000 frames get 4000 and 3000. Marks out of order give 0 instead
    // of a wrapped value.
    unsigned long long next = i + 1 < n ? pos[size_t(i) + 1] : frames;
    put32(pl, unsigned(num[size_t(i)]));
    put64(pl, next >= pos[size_t(i)] ? next - pos[size_t(i)] : 0);
    put32(pl, 1);
  }
  if (cue.size() + lst.size() + pl.size() > size_t(kMarkBytesMax)) return -17;
  return 0;
}

// Has two ways to store the chunks. An existing file (creation below 0, newFile 0) gets them at
// its end; otherwise they go into the "JUNK" space of the header. Errors of either way come back
// as -17, and the form size is left to the caller.
int saveMarkData(FILE* file, int creation, int list, int newFile, unsigned long long frames) {
  std::vector<unsigned char> chunks[3];
  if (buildMarkChunks(list, frames, chunks) != 0) return -17;
  if (creation < 0 && !newFile) {
    // An existing file: the old mark chunks are renamed out of the way and the
    // new ones appended.
    static const char* const kOld[3] = {"cue ", "LIST", "plst"};
    static const char* const kDummy[3] = {"DMYA", "DMYB", "DMYC"};
    for (int k = 0; k < 3; ++k) {
      unsigned long long pos = 16, off = 0, size = 0;
      // Loops because a file can hold several chunks with the same id. Renaming changes four bytes
      // and keeps the size, so the offsets of all other chunks stay valid.
      while (findInside(file, kOld[k], pos, &off, &size) == 0) {
        unsigned char t[4] = {0};
        // "LIST" chunks can carry other content; those without the "adtl" type are left as they
        // are.
        bool isMark =
            k != 1 || (size >= 4 && vfs_readAt(file, off + 12, t, 4) && !std::memcmp(t, "adtl", 4));
        if (isMark && !vfs_writeAt(file, off, reinterpret_cast<const unsigned char*>(kDummy[k]), 4))
          return -17;
        pos = off + 12 + size + (size & 1);
      }
    }
    for (auto& c : chunks)
      if (appendChunk(file, c) != 0) return -17;
    return v_flush(file) == 0 ? 0 : -17;
  }
  for (auto& c : chunks) {
    unsigned long long jo = 0, js = 0;
    // Each round finds the junk left by the round before, so the three chunks end up one behind
    // the other.
    if (findInside(file, "JUNK", &jo, &js) == 0) {
      unsigned long long len = c.size();
      unsigned long long pad = (jo + len) & 1;
      // If this holds, the new chunk and a fresh 12-byte junk header fit into the old header and
      // data. Junk that is too small is an error and does not lead to an append.
      if (len + pad > js) return -17;
      std::vector<unsigned char> out(c);
      if (pad) out.push_back(0);
      putId(out, "JUNK");
      // The remaining junk ends where the old one did. A 96-byte chunk put at 118 into 32626 bytes
      // of junk leaves a header at 214 with size 32530, and 214 + 12 + 32530 is again 32756.
      put64(out, js - len - pad);
      if (!vfs_writeAt(file, jo, out.data(), out.size())) return -17;
    } else if (appendChunk(file, c) != 0) {
      return -17;
    }
  }
  return v_flush(file) == 0 ? 0 : -17;
}

// Shift-JIS for the texts of "DIIN".
QTextCodec* sjis() { return QTextCodec::codecForName("Shift-JIS"); }

// Gives an empty vector for a null or empty text, which the caller takes as "no sub-chunk".
// Without the codec the text is stored as Latin-1.
std::vector<unsigned char> textSubChunk(const char* id, const short* text) {
  std::vector<unsigned char> v;
  size_t n = 0;
  while (text && n < kID3TextUnits - 1 && text[n]) ++n;
  if (n == 0) return v;
  QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), int(n));
  QTextCodec* c = sjis();
  QByteArray b = c ? c->fromUnicode(s) : s.toLatin1();
  size_t len = size_t(b.size());
  putId(v, id);
  // Here the pad byte is part of the stored size, and the count behind it tells the true length.
  // Five text bytes give size 10 and count 5.
  put64(v, 4 + len + (len & 1));
  put32(v, unsigned(len));
  v.insert(v.end(), b.constData(), b.constData() + len);
  if (len & 1) v.push_back(0);
  return v;
}

// Texts of other tools are Latin-1 or ASCII; ours are Shift-JIS. Shift-JIS is
// taken when the bytes decode cleanly and hold at least one double-byte character.
void decodeDiinText(const unsigned char* p, size_t n, short* out) {
  if (!out) return;
  size_t len = 0;
  while (len < n && p[len]) ++len;
  QString s;
  QTextCodec* c = sjis();
  bool high = false;
  // Without a byte of 0x80 or more the Shift-JIS attempt is skipped and the text is read as
  // Latin-1.
  for (size_t i = 0; i < len; ++i) high |= p[i] >= 0x80;
  if (c && high) {
    QTextCodec::ConverterState st(QTextCodec::ConvertInvalidToNull);
    QString t = c->toUnicode(reinterpret_cast<const char*>(p), int(len), &st);
    // Clean means: nothing replaced, and the text encodes back to the same bytes.
    bool clean = st.invalidChars == 0 && st.remainingChars == 0 && size_t(t.size()) < len &&
                 !t.contains(QChar(QChar::ReplacementCharacter)) && !t.contains(QChar(0)) &&
                 c->fromUnicode(t) == QByteArray(reinterpret_cast<const char*>(p), int(len));
    if (clean) s = t;
  }
  if (s.isNull()) s = QString::fromLatin1(reinterpret_cast<const char*>(p), int(len));
  size_t k = 0;
  // Leaves room for the terminator, so a longer text is cut to kID3TextUnits - 1 units.
  for (; k < size_t(s.size()) && k + 1 < kID3TextUnits; ++k) out[k] = short(s.at(int(k)).unicode());
  out[k] = 0;
}

// Writes the marks and then a waiting tag. Both depend on the list's modify flag: without it
// nothing is written and the tag stays in the store. A failed step does not stop the later ones,
// and the first error is the result.
int saveCueData(FILE* file, int creation, int list, unsigned long long frames) {
  unsigned flag = 0;
  if (gMarkList.getModifyFlag(list, &flag) != 0 || !flag) return 0;
  int r = saveMarkData(file, creation, list, 0, frames);
  unsigned long long size = 0;
  if (v_getFileSize(file, &size) != 0) return -17;
  tID3tagStore reg;
  bool armed = false;
  {
    // The tag is copied out and released under the lock, so the slower file writes happen without
    // it and one registration is written once.
    std::lock_guard<std::mutex> lock(sStoreLock);
    if (sTagDataToSave.saved) {
      id3_storeTag(&reg, &sTagDataToSave.rec);
      armed = true;
      sTagDataToSave.saved = false;
    }
  }
  if (armed) {
    std::vector<unsigned char> t = textSubChunk("DITI", reg.rec.title);
    std::vector<unsigned char> a = textSubChunk("DIAR", reg.rec.artist);
    if (!t.empty() || !a.empty()) {
      std::vector<unsigned char> diin;
      putId(diin, "DIIN");
      put64(diin, t.size() + a.size());
      diin.insert(diin.end(), t.begin(), t.end());
      diin.insert(diin.end(), a.begin(), a.end());
      int w = appendChunk(file, diin);
      if (w != 0 && r == 0) r = w;
    }
  }
  // Comes last because the marks and "DIIN" may have made the file longer, and it runs even after
  // an error so that the form size matches the file.
  int u = updateFormSize(file);
  if (u != 0 && r == 0) r = u;
  return r;
}

// For a freshly created file: passes newFile as 1, which selects the junk space whatever creation
// is. A registered tag is not touched here.
int saveCueDataNew(FILE* file, int creation, int list, unsigned long long frames) {
  unsigned flag = 0;
  if (gMarkList.getModifyFlag(list, &flag) != 0 || !flag) return 0;
  int r = saveMarkData(file, creation, list, 1, frames);
  int u = updateFormSize(file);
  return r != 0 ? r : u;
}

// The order matters: "cue " creates the marks, then "LIST" and "plst" find them by number to add
// names and flags. Missing or unreadable chunks are not an error, and the result is 0 with
// whatever marks were found.
int loadCueData(FILE* file, unsigned long long frames, int list) {
  gMarkList.create(list);
  unsigned long long off = 0, size = 0;
  if (findInside(file, "cue ", &off, &size) == 0 && size >= 4) {
    size_t n = size_t(size < kCueReadMax ? size : kCueReadMax);
    std::vector<unsigned char> b(n);
    if (vfs_readAt(file, off + 12, b.data(), n)) {
      unsigned long long count = rd32(b.data());
      // The stored count is not relied on; it is limited to the records that were really read.
      unsigned long long fit = (n - 4) / 40;
      if (count > fit) count = fit;
      for (unsigned long long i = 0; i < count; ++i) {
        const unsigned char* p = b.data() + 4 + 40 * i;
        unsigned num = rd32(p);
        unsigned long long pos = rd64(p + 32);
        // A mark exactly at the end of the signal moves back by one frame, so that it points at an
        // existing frame.
        if (pos == frames && pos > 0) --pos;
        char empty[kQueueNameMax + 1] = {0};
        gMarkList.addMark(list, 1, int(num), empty, pos, pos,
                          kMarkAddCountSerial | kMarkAddKeepName);
        // Marks start with the flag off. Those that "plst" names get it back below, so a mark
        // missing there stays off.
        int idx = gMarkList.searchMarkNum(list, num, 1);
        if (idx >= 0) gMarkList.setExecFlag(list, idx, 0);
      }
    }
  }
  if (findInside(file, "LIST", &off, &size) == 0 && size >= 4) {
    size_t n = size_t(size < kListReadMax ? size : kListReadMax);
    std::vector<unsigned char> b(n);
    if (vfs_readAt(file, off + 12, b.data(), n) && !std::memcmp(b.data(), "adtl", 4)) {
      size_t p = 4;
      while (p + 12 <= n) {
        unsigned long long s = rd64(b.data() + p + 4);
        // A label needs its four number bytes, otherwise s - 4 below would wrap. A label that runs
        // past the bytes read ends the loop, and the names found so far are kept.
        if (s < 4 || s > n - p - 12) break;
        if (!std::memcmp(b.data() + p, "labl", 4)) {
          unsigned num = rd32(b.data() + p + 12);
          char name[kLabelMax + 1] = {0};
          size_t len = size_t(s - 4 < kLabelMax ? s - 4 : kLabelMax);
          std::memcpy(name, b.data() + p + 16, len);
          int idx = gMarkList.searchMarkNum(list, num, 1);
          if (idx >= 0) gMarkList.setMarkName(list, idx, name);
        }
        p += size_t(12 + s + (s & 1));
      }
    }
  }
  if (findInside(file, "plst", &off, &size) == 0 && size >= 4) {
    size_t n = size_t(size < kPlstReadMax ? size : kPlstReadMax);
    std::vector<unsigned char> b(n);
    if (vfs_readAt(file, off + 12, b.data(), n)) {
      unsigned long long count = rd32(b.data());
      unsigned long long fit = (n - 4) / 16;
      if (count > fit) count = fit;
      for (unsigned long long i = 0; i < count; ++i) {
        int idx = gMarkList.searchMarkNum(list, rd32(b.data() + 4 + 16 * i), 1);
        if (idx >= 0) gMarkList.setExecFlag(list, idx, 1);
      }
    }
  }
  // Must follow the lookups above, which need the numbers as the file stores them. Clearing the
  // modify flag afterwards keeps a mere load from causing a write in saveCueData.
  gMarkList.renumber(list);
  gMarkList.clrModifyFlag(list);
  return 0;
}

// The chunk is zero filled and its text fields are copied without a NUL. The header is big-endian
// like the rest of DSDIFF, while the payload keeps the little-endian time reference that
// searchBextChunk reads.
std::vector<unsigned char> buildBext(unsigned long long start, unsigned rate, unsigned channels) {
  std::vector<unsigned char> v;
  putId(v, "bext");
  put64(v, kBextSize);
  size_t base = v.size();
  v.resize(base + kBextSize, 0);
  unsigned char* d = v.data() + base;
  std::memcpy(d + 256, "MODRIK Sculpt Editor", 20);
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  char t[32];
  std::snprintf(t, sizeof t, "%04d-%02d-%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
  std::memcpy(d + 320, t, 10);
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  std::memcpy(d + 330, t, 8);
  for (int i = 0; i < 8; ++i) d[kBextTimeRef + i] = (unsigned char)(start >> (8 * i));
  char hist[128];
  if (channels == 1)
    std::snprintf(hist, sizeof hist, "A=PCM,F=%u,W=%d,M=mono\r\n", rate, 1);
  else
    std::snprintf(hist, sizeof hist, "A=PCM,F=%u,W=%d,M=%u-channel\r\n", rate, 1, channels);
  std::memcpy(d + 602, hist, std::strlen(hist));
  return v;
}

// Patches the time reference if "bext" exists and returns 0. Otherwise it appends a new chunk,
// corrects the form size and returns kAfListFull, which is a success that tells the caller the
// file has grown.
int setStartSample(FILE* file, unsigned long long start) {
  unsigned rate = 0, ch = 0;
  if (parseProp(file, &rate, &ch) != 0) return -1;
  // The start is kept within one day. At 2822400 Hz a day has 243855360000 samples, which needs
  // the 64-bit multiplication. An absent rate counts as 48000.
  unsigned long long day = (unsigned long long)(rate ? rate : 48000) * 86400ull;
  start %= day;
  unsigned long long off = 0, size = 0;
  if (findInside(file, "bext", &off, &size) == 0) {
    // The time reference lives at bytes 338..345 of the chunk data.
    if (size < kBextTimeRef + 8) return -1;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = (unsigned char)(start >> (8 * i));
    if (!vfs_writeAt(file, off + 12 + kBextTimeRef, b, 8) || v_flush(file) != 0) return -1;
    return 0;
  }
  if (appendChunk(file, buildBext(start, rate, ch)) != 0) return -1;
  if (updateFormSize(file) != 0) return -1;
  return kAfListFull;
}

int getStartSample(FILE*, unsigned long long* start) {
  *start = 0;
  return 0;
}

int getReserveSize() { return vfs_getCurrentClusterSize() + 4380; }

// Joins the tail's samples to the head's in the head file. Rate and channel count must agree,
// which is checked before anything is changed. The tail's own marks and texts are not carried
// over.
int combine(FILE* head, FILE* tail, FILE* temp, tBwfHdrParam* param, unsigned) {
  unsigned long long hOff = 0, hBytes = 0, tOff = 0, tBytes = 0;
  if (findSound(head, &hOff, &hBytes) != 0 || v_lseek(head, (long long)hOff, 0) != 0) return -1;
  if (findSound(tail, &tOff, &tBytes) != 0 || v_lseek(tail, (long long)tOff, 0) != 0) return -1;
  unsigned hr = 0, hc = 0, tr = 0, tc = 0;
  if (parseProp(head, &hr, &hc) != 0 || parseProp(tail, &tr, &tc) != 0 || hc == 0 || hc != tc ||
      hr != tr)
    return -1;
  unsigned long long headSize = 0;
  if (v_getFileSize(head, &headSize) != 0) return -17;
  // Keep what lies behind the head's samples ("DIIN", "bext", ...).
  unsigned long long behind = hOff + hBytes + (hBytes & 1);
  if (behind > headSize) behind = headSize;
  tVfsTrailer trailer;
  // Has to happen before the copy, since the tail's samples go to the place where these chunks lie
  // now.
  if (trailer.save(head, behind, temp, "_RiffTemp") != 0) return -1;
  // The target is the end of the head's samples, not of its pad byte; a pad left in between would
  // become eight false samples and shift the channels.
  if (vfs_editFile(tail, head, tOff, hOff + hBytes, true, (long long)tBytes, 1) != 0) return -1;
  const unsigned long long total = hBytes + tBytes;
  unsigned long long end = hOff + total;
  // The pad is decided anew from the joined length: 5 + 4 bytes make 9 and need one, 5 + 5 need
  // none.
  if (total & 1) {
    unsigned char z = 0;
    if (!vfs_writeAt(head, end, &z, 1)) return -1;
    ++end;
  }
  unsigned char h[8];
  wr64(h, total);
  // The sound chunk's size field is the eight bytes directly in front of the samples.
  if (!vfs_writeAt(head, hOff - 8, h, 8)) return -1;
  if (trailer.restore(head, end) != 0) return -1;
  int r = updateFormSize(head);
  if (r != 0) return r;
  // The result is not looked at, since it is also nonzero when a "bext" was appended.
  if (param) setStartSample(head, param->timeReference);
  return 0;
}

// Drops a waiting tag first, even if this file turns out to have no "DIIN", so that a tag
// registered earlier is not saved after another file was loaded.
int loadTagData(FILE* file, tID3tagInfoAFile* tag) {
  {
    std::lock_guard<std::mutex> lock(sStoreLock);
    sTagDataToSave.saved = false;
  }
  unsigned long long off = 0, size = 0;
  if (findInside(file, "DIIN", &off, &size) != 0) return -1;
  if (size > kDiinMax) return -1;
  std::vector<unsigned char> b(size_t(size) + 1);
  if (!vfs_readAt(file, off + 12, b.data(), size_t(size))) return -1;
  size_t n = size_t(size), p = 0;
  while (p + 12 <= n) {
    unsigned long long s = rd64(b.data() + p + 4);
    if (s > n - p - 12) break;
    bool title = !std::memcmp(b.data() + p, "DITI", 4),
         artist = !std::memcmp(b.data() + p, "DIAR", 4);
    if ((title || artist) && s >= 4 && tag) {
      unsigned long long count = rd32(b.data() + p + 12);
      // The text length is limited to what the sub-chunk holds. With size 10 and a count of 50,
      // six bytes are decoded.
      if (count > s - 4) count = s - 4;
      decodeDiinText(b.data() + p + 16, size_t(count), title ? tag->title : tag->artist);
    }
    p += size_t(12 + s + (s & 1));
  }
  return 0;
}

// Replaces a tag that is still waiting. No file is touched; the next saveCueData on a modified
// mark list writes it.
int registerTagData(tID3tagInfoAFile* tag) {
  std::lock_guard<std::mutex> lock(sStoreLock);
  id3_storeTag(&sTagDataToSave, tag);
  return 0;
}

}  // namespace

// Searches the top level of the file. size may be null, but offset is written without a check. The
// chunk may claim more data than the file holds.
int gChunk64_searchSpecifiedChunkSize(FILE* file, const char* id, unsigned long long* offset,
                                      unsigned long long* size) {
  unsigned long long s = 0;
  int r = walkFrom(file, id, 16, offset, &s);
  if (size) *size = s;
  return r;
}

int gChunk64_searchSpecifiedChunk(FILE* file, const char* id, unsigned long long* offset) {
  unsigned long long s = 0;
  return walkFrom(file, id, 16, offset, &s);
}

// DSD has one bit per sample and no format tag, so these two are constants. A property chunk
// without a rate or channel count is a failure here, though parseProp accepts it.
int gChunk64_searchFmtChunk(FILE* file, unsigned* rate, unsigned* bits, unsigned* channels,
                            unsigned short* tag) {
  *bits = 1;
  *tag = 0;
  if (parseProp(file, rate, channels) != 0) return -1;
  return *rate != 0 && *channels != 0 ? 0 : -1;
}

// The entries are matched by position to the members of tAudioFileAccess. saveCueData and
// saveCueDataNew have the same signature, so the compiler would not notice if they were swapped.
const tAudioFileAccess gDSDIFF = {
    AF_SLOT(checkHeader),     AF_SLOT(searchDataTop),
    AF_SLOT(searchChunk),     AF_SLOT(gChunk64_searchFmtChunk),
    AF_SLOT(searchBextChunk), AF_SLOT(deleteChunk),
    AF_SLOT(createHeader),    AF_SLOT(updateDataSize),
    AF_SLOT(divide),          AF_SLOT(combine),
    AF_SLOT(saveCueData),     AF_SLOT(saveCueDataNew),
    AF_SLOT(loadCueData),     AF_SLOT(setStartSample),
    AF_SLOT(getStartSample),  AF_SLOT(getReserveSize),
    AF_SLOT(loadTagData),     AF_SLOT(registerTagData),
};

// ---- DSDIFF sample frames (WSD shares the layout) ---------------------------
namespace {
// The channel pointers are copied first: a byte store could otherwise alias
// them and reload them on every byte.
void deinterleave(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                  unsigned long long bytes) {
  // bytes counts per channel, so data must hold bytes * channels. With six channels, byte 3 of
  // channel 2 comes from data[3 * 6 + 2] = data[20].
  if (channels == 2) {
    unsigned char* l = chans[0];
    unsigned char* r = chans[1];
    for (unsigned long long k = 0; k < bytes; ++k) {
      l[k] = data[2 * k];
      r[k] = data[2 * k + 1];
    }
    return;
  }
  for (unsigned ch = 0; ch < channels; ++ch) {
    unsigned char* dst = chans[ch];
    for (unsigned long long k = 0; k < bytes; ++k) dst[k] = data[k * channels + ch];
  }
}

// Joins samples that need not start on a byte border. The source bits must already sit at the
// stream's bit position: with offset 3, the first new sample is bit 3 of chans[ch][0], counted
// from the top. The offset itself is advanced by the caller.
void interleave(tAfDsdCarry* c, unsigned char* out, const unsigned char* const* chans,
                unsigned channels, unsigned samples) {
  const unsigned k = c->offset % 8;
  // With offset 3 and 10 samples, nb = 20 / 8 = 2 bytes are touched and whole = 13 / 8 = 1 is
  // completed. One byte per channel goes out and five bits wait in partial.
  const unsigned nb = samples == 0 ? 0 : (k + samples + 7) / 8;  // bytes touched
  const unsigned whole = (k + samples) / 8;                      // bytes completed
  if (nb == 0) return;
  // Has the top k bits set, those already filled by earlier calls. For k = 3 it is 0xE0.
  const unsigned char keep = static_cast<unsigned char>(0xFF00u >> k);
  // Byte 0 of every channel merges into its unfinished byte; a byte past the
  // whole ones stays unfinished.
  unsigned char first[kAfDsdMaxChannels];
  for (unsigned ch = 0; ch < channels; ++ch) {
    const unsigned char v = chans[ch][0];
    first[ch] = k != 0 ? static_cast<unsigned char>((c->partial[ch] & keep) | (v & ~keep)) : v;
  }
  // Too few samples to finish a byte: offset 3 plus 4 samples makes 7 bits. They are kept in
  // partial and out is not written.
  if (whole == 0) {
    for (unsigned ch = 0; ch < channels; ++ch) c->partial[ch] = first[ch];
    return;
  }
  for (unsigned ch = 0; ch < channels; ++ch) out[ch] = first[ch];
  if (channels == 2) {  // both lanes in one pass: the common case
    const unsigned char* l = chans[0];
    const unsigned char* r = chans[1];
    for (unsigned j = 1; j < whole; ++j) {
      out[2 * size_t(j)] = l[j];
      out[2 * size_t(j) + 1] = r[j];
    }
  } else {
    for (unsigned ch = 0; ch < channels; ++ch) {
      const unsigned char* src = chans[ch];
      for (unsigned j = 1; j < whole; ++j) out[size_t(j) * channels + ch] = src[j];
    }
  }
  // The unused low bits of this byte may hold anything, because the next call masks them out with
  // keep.
  if (nb > whole)
    for (unsigned ch = 0; ch < channels; ++ch) c->partial[ch] = chans[ch][whole];
}
}  // namespace

// bytes is the count per channel, and each channel array must have room for it.
int dsdiff_readFrames(unsigned char* const* chans, unsigned channels, const unsigned char* data,
                      unsigned long long bytes) {
  if (channels == 0) return kAfFail;
  if (channels == 1)
    std::memcpy(chans[0], data, size_t(bytes));
  else
    deinterleave(chans, channels, data, bytes);
  return kAfOk;
}

int dsdiff_writeFrames(tAfDsdCarry* carry, unsigned char* out, const unsigned char* const* chans,
                       unsigned channels, unsigned samples) {
  if (channels == 0 || channels > kAfDsdMaxChannels) return kAfFail;
  if (channels == 1)
    std::memcpy(out, chans[0], samples / 8);
  else
    interleave(carry, out, chans, channels, samples);
  // Has to follow interleave, which still needs the old offset. The result is the new bit
  // position, 0 to 7, and not a status; a negative value alone means failure.
  carry->offset = (carry->offset + samples) % 8;
  return int(carry->offset);
}
