// ID3v2 tag of DSF files: reader (2.2, 2.3, 2.4), ID3v2.3 writer, and the
// tag slots of the DSF table.
#include "formats/id3v2.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/chunk.h"
#include "formats/markList.h"
#include "formats/version.h"
#include "formats/vfs.h"
#include "formats/wstr.h"

namespace {

constexpr size_t kFrameBuf = 16384;  // frame bodies are read up to this size
constexpr int kMaxMarkEntries = 100;
// One slot holds 35 bytes of text, a NUL at byte 35 and the four-byte time stamp at byte 36, the
// same layout that buildMarkFrame writes per mark.
constexpr int kMarkEntrySize = 40;
constexpr int kMarkTextMax = 35;
constexpr unsigned long long kMaxTagSize = 0x0FFFFFFF;  // 28-bit synchsafe
// Compared and written with its NUL, 16 bytes in all. Changing the text would make marks in
// existing files unrecognisable and shift the fixed 27-byte head of the mark frame.
const char kMarkSignature[] = "MODRIK DSF MARK";
const char kTempStem[] = "_id3v2tagTemp";
const char kPictureStem[] = "_id3v2tagPicture";

// Bits of the frames seen in an old tag.
enum { kSeenTYER = 1, kSeenTDAT = 2, kSeenTIME = 4, kSeenTSSE = 8 };

// The record waiting for the next id3_saveCueData. Hold sStoreLock for any access; its pointers
// lead into its own buffers, so copy it with id3_storeTag and not by assignment.
tID3tagStore sTagDataToSave;
std::mutex sStoreLock;

struct tMarkEntries {
  int count = 0;
  unsigned char slot[kMaxMarkEntries][kMarkEntrySize];
};

unsigned be32(const unsigned char* p) {
  return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | unsigned(p[3]);
}
// Seven bits per byte with the top bit ignored: 00 00 02 01 is 2 * 128 + 1 = 257, where be32 would
// give 513.
unsigned synchsafe(const unsigned char* p) {
  return unsigned(p[0] & 0x7F) << 21 | unsigned(p[1] & 0x7F) << 14 | unsigned(p[2] & 0x7F) << 7 |
         unsigned(p[3] & 0x7F);
}
void putBe32(std::vector<unsigned char>& v, unsigned x) {
  v.push_back((unsigned char)(x >> 24));
  v.push_back((unsigned char)(x >> 16));
  v.push_back((unsigned char)(x >> 8));
  v.push_back((unsigned char)x);
}
// Inverse of synchsafe. Bits above the 28th are lost, which is why the tag size is checked against
// kMaxTagSize before this is called.
void putSynchsafe(unsigned char* p, unsigned x) {
  p[0] = (unsigned char)((x >> 21) & 0x7F);
  p[1] = (unsigned char)((x >> 14) & 0x7F);
  p[2] = (unsigned char)((x >> 7) & 0x7F);
  p[3] = (unsigned char)(x & 0x7F);
}

// Null counts as empty. A result equal to cap means that no terminator was found within cap units.
size_t boundedLen(const short* s, size_t cap) {
  size_t n = 0;
  if (!s) return 0;
  while (n < cap && s[n]) ++n;
  return n;
}

// Decodes an ID3 text (encoding byte first) into out (cap units, NUL
// included). Byte-order marks are consumed; only the first of several
// NUL-separated values is kept.
void decodeText(const unsigned char* body, size_t n, short* out, size_t cap) {
  // A null destination is accepted, so a caller's record may leave out the text fields it doesn't
  // want.
  if (!out || cap == 0) return;
  out[0] = 0;
  if (n < 1) return;
  const unsigned enc = body[0];
  const unsigned char* p = body + 1;
  size_t len = n - 1;
  size_t k = 0;
  // Encoding 1 is UTF-16 with a byte-order mark and encoding 2 is big-endian without one. If the
  // mark is absent under encoding 1, the units are read as little-endian.
  if (enc == 1 || enc == 2) {
    bool bigEndian = enc == 2;
    if (enc == 1 && len >= 2) {
      if (p[0] == 0xFF && p[1] == 0xFE) {
        p += 2;
        len -= 2;
      } else if (p[0] == 0xFE && p[1] == 0xFF) {
        p += 2;
        len -= 2;
        bigEndian = true;
      }
    }
    // An odd last byte is ignored, and k + 1 < cap keeps the last unit free for the terminator.
    for (size_t i = 0; i + 1 < len && k + 1 < cap; i += 2) {
      unsigned u = bigEndian ? unsigned(p[i]) << 8 | p[i + 1] : unsigned(p[i + 1]) << 8 | p[i];
      if (u == 0) break;
      out[k++] = short(u);
    }
  } else if (enc == 3) {
    size_t m = 0;
    while (m < len && p[m]) ++m;
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), int(m));
    for (int i = 0; i < s.size() && k + 1 < cap; ++i) out[k++] = short(s.at(i).unicode());
  } else {
    // ISO 8859-1 bytes equal their code points, so widening them is the whole conversion.
    for (size_t i = 0; i < len && p[i] && k + 1 < cap; ++i) out[k++] = short(p[i]);
  }
  out[k] = 0;
}

// Leading decimal digits of a 16-bit text from `from`, at most `count` of them; -1 if none.
int digitsAt(const short* s, size_t from, size_t count) {
  int v = 0;
  size_t got = 0;
  for (size_t i = from; s[i] && got < count; ++i, ++got) {
    if (s[i] < '0' || s[i] > '9') break;
    v = v * 10 + (s[i] - '0');
  }
  return got ? v : -1;
}
// Brings out-of-range numbers to the nearest limit instead of rejecting them; a month of 13
// becomes 12.
int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The path of the file behind a stream, as UTF-16 (empty when unknown).

// The extracted picture goes to a fresh unique file: beside the path the
// caller named, or in the system's temporary folder.
FILE* makePictureFile(const tID3tagInfoAFile* rec, short* outPath, int cap) {
  // The caller owns the returned stream and the file named in outPath, and has to close the one
  // and remove the other on failure.
  std::u16string near;
  size_t n = boundedLen(rec->albumArtPath, kID3PathUnits);
  // A length of kID3PathUnits means an unterminated path, which is treated like an empty one. The
  // "/x" below merely supplies a file name, so that the new file lands beside it in the temporary
  // folder.
  if (n > 0 && n < kID3PathUnits)
    near.assign(reinterpret_cast<const char16_t*>(rec->albumArtPath), n);
  else
    near = (QDir::tempPath() + "/x").toStdU16String();
  FILE* f = nullptr;
  if (vfs_makeTempFile(&f, reinterpret_cast<const short*>(near.c_str()), kPictureStem, outPath,
                       cap) != 0)
    return nullptr;
  return f;
}

// ---------------------------------------------------------------------------
// Reader

struct tReadCtx {
  FILE* f;
  // Null when just the marks are wanted; text and picture frames are then passed over without
  // being read.
  tID3tagInfoAFile* rec;
  tMarkEntries* marks;
  unsigned seen;
  // Set at the first APIC frame that is tried, whether or not it succeeds, so later pictures in
  // the tag are ignored.
  bool pictureDone;
};

// Takes marks from SYLT frames that carry this program's signature. The fixed head is 7 bytes of
// frame fields, 16 of signature and 4 more, 27 in total, and the entries start right behind it.
void collectMarks(tReadCtx& c, const unsigned char* b, size_t n) {
  if (!c.marks || n < 27) return;
  if (std::memcmp(b + 7, kMarkSignature, sizeof kMarkSignature) != 0) return;
  size_t pos = 27;
  while (pos < n && c.marks->count < kMaxMarkEntries) {
    size_t end = pos;
    while (end < n && b[end]) ++end;
    if (end >= n || end + 1 + 4 > n) break;  // no terminator or no time stamp
    unsigned char* slot = c.marks->slot[c.marks->count];
    std::memset(slot, 0, kMarkEntrySize);
    size_t len = end - pos;
    // Longer text is cut to 35 bytes; the memset above leaves byte 35 as the terminator that
    // id3_loadCueData needs for its string search.
    std::memcpy(slot, b + pos, len > size_t(kMarkTextMax) ? size_t(kMarkTextMax) : len);
    std::memcpy(slot + 36, b + end + 1, 4);
    ++c.marks->count;
    pos = end + 1 + 4;
  }
}

// Streams an APIC body: `have` bytes are in buf, `rest` more follow in the file.
void extractPicture(tReadCtx& c, const unsigned char* b, size_t have, unsigned long long rest) {
  tID3tagInfoAFile* rec = c.rec;
  // A null albumArtPath means that the caller wants no picture.
  if (c.pictureDone || !rec->albumArtPath) return;
  c.pictureDone = true;
  if (have < 1) return;
  unsigned enc = b[0];
  size_t p = 1;
  while (p < have && b[p]) ++p;  // MIME type
  p += 1 + 1;                    // its NUL and the picture type
  // The MIME type has to end inside the bytes already read, because the header is parsed from the
  // buffer alone and the rest is just copied.
  if (p > have) return;
  if (enc == 1 || enc == 2) {  // 16-bit description, two-byte terminator
    while (p + 1 < have && (b[p] || b[p + 1])) p += 2;
    p += 2;
  } else {
    while (p < have && b[p]) ++p;
    p += 1;
  }
  if (p > have) return;  // the header runs past what we read: not a picture we take
  short path[kID3PathUnits];
  FILE* out = makePictureFile(rec, path, kID3PathUnits);
  if (!out) return;
  // The buffer still holds the start of the image behind the header; the loop below then streams
  // the remainder from the current file position, which must not have moved since the frame was
  // read.
  bool ok = vfs_writeAll(out, b + p, have - p);
  std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kFrameBuf]);
  if (!piece) ok = false;
  while (ok && rest > 0) {
    size_t step = rest > kFrameBuf ? kFrameBuf : size_t(rest);
    if (!vfs_readAll(c.f, piece.get(), step) || !vfs_writeAll(out, piece.get(), step)) ok = false;
    rest -= step;
  }
  // Buffered data may be written as late as the close, so a failing close counts as a failed
  // extraction and the partial file is removed.
  if (v_close(out) != 0) ok = false;
  if (!ok) {
    v_rm(path);
    rec->albumArtValid = false;
    return;
  }
  // The field serves as input and output: it named the place to extract to and now receives the
  // path of the new file, so the caller's buffer must hold kID3PathUnits units.
  w_strcpy(rec->albumArtPath, path);
  rec->albumArtValid = true;
}

// Sorts a frame into the record by its id. Fields whose frame is missing or has no digits keep the
// value they had before the call.
void takeTextFrame(tReadCtx& c, const char* id, const unsigned char* b, size_t n) {
  tID3tagInfoAFile* r = c.rec;
  if (!std::memcmp(id, "TIT2", 4))
    decodeText(b, n, r->title, kID3TextUnits);
  else if (!std::memcmp(id, "TPE1", 4))
    decodeText(b, n, r->artist, kID3TextUnits);
  else if (!std::memcmp(id, "TALB", 4))
    decodeText(b, n, r->album, kID3TextUnits);
  else if (!std::memcmp(id, "TCON", 4))
    decodeText(b, n, r->genre, kID3TextUnits);
  else {
    short t[64];
    decodeText(b, n, t, 64);
    if (!std::memcmp(id, "TYER", 4)) {
      int y = digitsAt(t, 0, 4);
      if (y >= 0) r->year = clampInt(y, 0, 9999);
    } else if (!std::memcmp(id, "TDAT", 4)) {
      // Day first, then month: "2503" is 25 March. TIME below is hour then minute in the same
      // four-digit form.
      int d = digitsAt(t, 0, 2), m = digitsAt(t, 2, 2);
      if (d >= 0) r->day = clampInt(d, 1, 31);
      if (m >= 0) r->month = clampInt(m, 1, 12);
    } else if (!std::memcmp(id, "TIME", 4)) {
      int h = digitsAt(t, 0, 2), m = digitsAt(t, 2, 2);
      if (h >= 0) r->hour = clampInt(h, 0, 23);
      if (m >= 0) r->minute = clampInt(m, 0, 59);
    } else if (!std::memcmp(id, "TDRC", 4)) {  // ID3v2.4: yyyy-MM-ddTHH:mm
      int y = digitsAt(t, 0, 4);
      if (y >= 0) r->year = clampInt(y, 0, 9999);
      // A 2.4 time stamp may stop after any part. Each level is entered only if the text before it
      // is complete and the separator follows, so "2021-07" sets year and month and leaves day,
      // hour and minute alone.
      if (t[0] && t[1] && t[2] && t[3] && t[4] == '-') {
        int m = digitsAt(t, 5, 2);
        if (m >= 0) r->month = clampInt(m, 1, 12);
        if (t[5] && t[6] && t[7] == '-') {
          int d = digitsAt(t, 8, 2);
          if (d >= 0) r->day = clampInt(d, 1, 31);
          if (t[8] && t[9] && t[10] == 'T') {
            int h = digitsAt(t, 11, 2);
            if (h >= 0) r->hour = clampInt(h, 0, 23);
            if (t[11] && t[12] && t[13] == ':') {
              int mi = digitsAt(t, 14, 2);
              if (mi >= 0) r->minute = clampInt(mi, 0, 59);
            }
          }
        }
      }
    }
  }
}

// Walks the frames of a 2.3/2.4 tag whose header lies at `off`.
void readFrames(tReadCtx& c, unsigned long long off, int version) {
  FILE* f = c.f;
  unsigned long long fileSize = 0;
  if (v_getFileSize(f, &fileSize) != 0 || off + 10 > fileSize) return;
  unsigned char h[10];
  if (v_lseek(f, (long long)off, 0) != 0 || v_read(f, h, 10) != 10) return;
  unsigned long long remain = synchsafe(h + 6);
  unsigned long long pos = off + 10;
  // A tag that claims more than the file holds is cut to what is there, so the frame walk can't
  // run past the end of the file.
  if (remain > fileSize - pos) remain = fileSize - pos;
  if (h[5] & 0x40) {  // extended header
    unsigned char e[10];
    if (v_read(f, e, 4) != 4) return;
    unsigned long long skip;
    // The 2.3 extended header size leaves out its own four bytes, hence the 4 added to skip: a
    // size of 6 takes 10 bytes. Its padding length at byte 6 is subtracted too, so that the walk
    // ends before the padding.
    if (version == 3) {
      unsigned ext = be32(e);
      if (ext > kFrameBuf) {
        std::printf("\n expHeadSize size over!\n");
        return;
      }
      if (ext < 6 || ext > remain || v_read(f, e + 4, 6) != 6) return;
      unsigned padding = be32(e + 6);
      skip = 4ull + ext;
      if (skip > remain) return;
      remain -= skip;
      remain = padding < remain ? remain - padding : 0;
    } else {
      unsigned ext = synchsafe(e);  // counts itself
      if (ext > kFrameBuf) {
        std::printf("\n expHeadSize size over!\n");
        return;
      }
      if (ext < 6 || ext > remain) return;
      skip = ext;
      remain -= skip;
    }
    pos += skip;
  }
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kFrameBuf]);
  if (!buf) return;
  while (remain >= 10) {
    unsigned char fh[10];
    // Seeks to the frame's absolute position, since the previous body may have been read fully, in
    // part or not at all.
    if (v_lseek(f, (long long)pos, 0) != 0 || v_read(f, fh, 10) != 10) return;
    if (fh[0] == 0) return;  // padding
    // Version 2.4 stores frame sizes synchsafe and 2.3 as plain 32-bit numbers; mixing them up
    // would go unnoticed below 128 bytes and lose the frame chain above.
    unsigned long long size = version == 4 ? synchsafe(fh + 4) : be32(fh + 4);
    if (size > remain - 10) return;  // frame runs past the tag
    // These flags mark bodies that are compressed, encrypted or, in 2.4, unsynchronised or
    // prefixed with a length. Their bytes can't be used directly, so such frames are stepped over.
    bool formatFlags = version == 4 ? (fh[9] & 0x0F) != 0 : (fh[9] & 0xC0) != 0;
    const char* id = reinterpret_cast<const char*>(fh);
    if (!formatFlags && size > 0) {
      // At most one buffer is read here. A picture streams its remainder, a mark frame is
      // evaluated as far as it was read, and a text frame larger than the buffer is skipped.
      size_t have = size > kFrameBuf ? kFrameBuf : size_t(size);
      bool isPic = !std::memcmp(id, "APIC", 4);
      bool isSylt = !std::memcmp(id, "SYLT", 4);
      bool isText = id[0] == 'T' && c.rec;
      if ((isPic && c.rec) || isSylt || isText) {
        if (!vfs_readAll(f, buf.get(), have)) return;
        if (isSylt)
          collectMarks(c, buf.get(), have);
        else if (isPic)
          extractPicture(c, buf.get(), have, size - have);
        else if (size <= kFrameBuf)
          takeTextFrame(c, id, buf.get(), have);
      }
    }
    if (!std::memcmp(id, "TYER", 4)) c.seen |= kSeenTYER;
    if (!std::memcmp(id, "TDAT", 4)) c.seen |= kSeenTDAT;
    if (!std::memcmp(id, "TIME", 4)) c.seen |= kSeenTIME;
    pos += 10 + size;
    remain -= 10 + size;
  }
}

// Either target may be null. It returns 0 even without a tag, so a caller can't tell a missing tag
// from an empty one; the mark count is reset first and stays 0 in that case.
int readTag(FILE* f, tID3tagInfoAFile* rec, tMarkEntries* marks) {
  tReadCtx c{f, rec, marks, 0, false};
  if (marks) marks->count = 0;
  unsigned long long off = 0;
  int version = 0;
  if (id3_findTag(f, &off, &version) != 0) return 0;
  // Version 2.2 tags (3-character frames) carry nothing we take.
  if (version == 3 || version == 4) readFrames(c, off, version);
  return 0;
}

// ---------------------------------------------------------------------------
// Writer

void frameHeader(std::vector<unsigned char>& v, const char* id, size_t bodySize) {
  // The size goes out as a plain 32-bit number, as ID3v2.3 demands, and excludes this ten-byte
  // header. It must equal the bytes the caller then appends, or later frames can't be found.
  v.insert(v.end(), id, id + 4);
  putBe32(v, unsigned(bodySize));
  v.push_back(0);
  v.push_back(0);
}
void latinFrame(std::vector<unsigned char>& v, const char* id, const std::string& text) {
  // The 2 covers the encoding byte in front and the NUL behind the text.
  frameHeader(v, id, text.size() + 2);
  v.push_back(0);
  v.insert(v.end(), text.begin(), text.end());
  v.push_back(0);
}
// Appends 2 * n + 4 bytes: a little-endian byte-order mark, the units and a two-byte NUL. With n
// of 0 the pointer isn't touched, so null is allowed, as for the empty comment description.
void putUtf16(std::vector<unsigned char>& v, const short* s, size_t n) {
  v.push_back(0xFF);
  v.push_back(0xFE);
  for (size_t i = 0; i < n; ++i) {
    v.push_back((unsigned char)(unsigned short)s[i]);
    v.push_back((unsigned char)((unsigned short)s[i] >> 8));
  }
  v.push_back(0);
  v.push_back(0);
}
void utf16Frame(std::vector<unsigned char>& v, const char* id, const short* s, size_t n) {
  frameHeader(v, id, 1 + 2 * n + 4);
  v.push_back(1);
  putUtf16(v, s, n);
}

// The mark frame of mark list `list`.
void buildMarkFrame(std::vector<unsigned char>& v, int list, unsigned rate) {
  int n = 0;
  // If the count can't be had, the frame is still written with no entries, just its 27-byte head.
  if (gMarkList.getMarkCnt(list, &n) != 0 || n < 0) n = 0;
  if (n > kMarkListMaxMarks) n = kMarkListMaxMarks;
  frameHeader(v, "SYLT", 27 + 40 * size_t(n));
  v.push_back(0);
  v.insert(v.end(), {'e', 'n', 'g'});
  // Time stamp format 2 means milliseconds, and content type 4 means events. The zero that follows
  // ends an empty content description.
  v.push_back(2);
  v.push_back(4);
  v.push_back(0);
  v.insert(v.end(), kMarkSignature, kMarkSignature + sizeof kMarkSignature);
  v.insert(v.end(), {0x00, 0x00, 0x01, 0x0C});
  for (int i = 0; i < n; ++i) {
    char name[kQueueNameMax + 1] = {0};
    unsigned long long pos = 0;
    markList_getMarkNameN(list, i, name, sizeof name);
    gMarkList.getMarkFs(list, i, &pos);
    char text[36];
    // Names are cut or padded to six characters, so that the text part has a constant length; the
    // reader strips the trailing blanks again.
    char six[7] = "      ";
    for (int k = 0; k < 6 && name[k]; ++k) six[k] = name[k];
    // Always 35 characters: 6 for the name, 6 blanks, 4 for "@fs=", 16 hex digits and 3 blanks.
    // The sample position travels in this text because the millisecond stamp is too coarse to
    // restore it exactly.
    std::snprintf(text, sizeof text, "%s      @fs=%016llX   ", six, pos);
    v.insert(v.end(), text, text + 35);
    v.push_back(0);
    float ms = rate ? float(pos) * 1000.0f / float(rate) : 0.0f;
    // Converting a float outside the range of unsigned is undefined in C++, so the ends are
    // handled first. 4294967040 is the largest float below 2 to the power of 32, and the negated
    // test also catches a NaN.
    unsigned stamp = !(ms >= 0.0f) ? 0u : ms >= 4294967040.0f ? 0xFFFFFFFFu : unsigned(ms);
    putBe32(v, stamp);
  }
}

// The new frames from the registered record (TRCK .. TCON).
void buildTextFrames(std::vector<unsigned char>& v, const tID3tagInfoAFile& r) {
  char t[64];
  // Needs both numbers; track 3 of 12 is written as "3/12".
  if (r.track > 0 && r.trackTotal > 0) {
    std::snprintf(t, sizeof t, "%d/%d", r.track, r.trackTotal);
    frameHeader(v, "TRCK", std::strlen(t) + 2);
    v.push_back(0);
    v.insert(v.end(), t, t + std::strlen(t));
    v.push_back(0);
  }
  size_t n;
  // An empty text adds no frame, and carryOldFrames then keeps the old frame with that id.
  // Clearing a field in the record therefore does not remove it from the file. The limit of one
  // unit less than the field leaves room for the terminator on reading.
  if ((n = boundedLen(r.title, kID3TextUnits - 1))) utf16Frame(v, "TIT2", r.title, n);
  if ((n = boundedLen(r.artist, kID3TextUnits - 1))) utf16Frame(v, "TPE1", r.artist, n);
  if ((n = boundedLen(r.album, kID3TextUnits - 1))) utf16Frame(v, "TALB", r.album, n);
  if (r.year > 0) {
    std::snprintf(t, sizeof t, "%04d", r.year > 9999 ? 9999 : r.year);
    latinFrame(v, "TYER", t);
  }
  if (r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31) {
    std::snprintf(t, sizeof t, "%02d%02d", r.day, r.month);
    latinFrame(v, "TDAT", t);
  }
  // Midnight is a valid time, so a record with hour and minute 0 writes "0000".
  if (r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59) {
    std::snprintf(t, sizeof t, "%02d%02d", r.hour, r.minute);
    latinFrame(v, "TIME", t);
  }
  if ((n = boundedLen(r.comment, kID3CommentUnits - 1))) {
    // Language "eng" and an empty description, so standard readers show it.
    frameHeader(v, "COMM", 1 + 3 + 4 + 2 * n + 4);
    v.push_back(1);
    v.insert(v.end(), {'e', 'n', 'g'});
    putUtf16(v, nullptr, 0);
    putUtf16(v, r.comment, n);
  }
  if ((n = boundedLen(r.genre, kID3TextUnits - 1))) utf16Frame(v, "TCON", r.genre, n);
}

// Which old frames the new ones replace.
bool replacedBy(const unsigned char* fh, const unsigned char* body, size_t have,
                const std::vector<unsigned char>& fresh) {
  // Walks the frames in fresh by their own sizes, which works because frameHeader wrote them as
  // plain 32-bit numbers whatever version the old tag has.
  for (size_t p = 0; p + 10 <= fresh.size();) {
    if (!std::memcmp(fresh.data() + p, fh, 4)) {
      if (std::memcmp(fh, "COMM", 4) != 0) return true;
      // Only the comment with an empty description is ours to replace.
      if (have >= 4) {
        size_t q = 4;
        bool wide = body[0] == 1 || body[0] == 2;
        // Skips a little-endian byte-order mark, so that an empty 16-bit description is recognised
        // by the two zero bytes behind it. The description starts at byte 4, after the encoding
        // and the language.
        if (wide && q + 1 < have && body[q] == 0xFF && body[q + 1] == 0xFE) q += 2;
        if (wide ? (q + 1 < have && !body[q] && !body[q + 1]) : (q < have && !body[q])) return true;
      }
      return false;
    }
    p += 10 + be32(fresh.data() + p + 4);
  }
  return false;
}

// Copies the old frames worth keeping (ID3v2.3 form) to `out`.
// -1 on a read or write failure.
int carryOldFrames(FILE* f, unsigned long long off, int version, FILE* out,
                   const std::vector<unsigned char>& fresh, bool newPicture, unsigned* seen,
                   unsigned long long* carried) {
  unsigned long long fileSize = 0;
  if (v_getFileSize(f, &fileSize) != 0) return -1;
  unsigned char h[10];
  if (v_lseek(f, (long long)off, 0) != 0 || v_read(f, h, 10) != 10) return -1;
  if (h[5] & 0x80) return 0;  // unsynchronised: frame bytes are not ours to copy
  unsigned long long remain = synchsafe(h + 6);
  unsigned long long pos = off + 10;
  if (pos > fileSize) return 0;
  if (remain > fileSize - pos) remain = fileSize - pos;
  if (h[5] & 0x40) {
    unsigned char e[4];
    if (v_read(f, e, 4) != 4) return 0;
    unsigned long long skip = version == 3 ? 4ull + be32(e) : synchsafe(e);
    // An extended header that doesn't fit makes the frame positions unknown, so nothing is carried
    // over and the new tag holds just the fresh frames.
    if (skip > remain || skip > kFrameBuf) return 0;
    pos += skip;
    remain -= skip;
  }
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kFrameBuf]);
  if (!buf) return -1;
  while (remain >= 10) {
    unsigned char fh[10];
    if (v_lseek(f, (long long)pos, 0) != 0 || v_read(f, fh, 10) != 10) return -1;
    if (fh[0] == 0) break;  // padding: nothing follows
    unsigned long long size = version == 4 ? synchsafe(fh + 4) : be32(fh + 4);
    if (size > remain - 10) break;
    const bool v4format = version == 4 && (fh[9] & 0x0F) != 0;
    if (!std::memcmp(fh, "TYER", 4)) *seen |= kSeenTYER;
    if (!std::memcmp(fh, "TDAT", 4)) *seen |= kSeenTDAT;
    if (!std::memcmp(fh, "TIME", 4)) *seen |= kSeenTIME;
    size_t have = size > kFrameBuf ? kFrameBuf : size_t(size);
    if (!vfs_readAll(f, buf.get(), have)) return -1;
    // Every SYLT frame is dropped because buildMarkFrame writes the mark list anew. Old pictures
    // go if a new one is embedded, and other frames go if a fresh one takes their place. In 2.4,
    // frames with format flags are left out, as their bodies would be misread in a 2.3 tag.
    bool keep = std::memcmp(fh, "SYLT", 4) != 0 && !v4format &&
                !(newPicture && !std::memcmp(fh, "APIC", 4)) &&
                !replacedBy(fh, buf.get(), have, fresh);
    if (keep) {
      // Noted just for a frame that is kept, since id3_saveCueData adds its own TSSE when this bit
      // is missing.
      if (!std::memcmp(fh, "TSSE", 4)) *seen |= kSeenTSSE;
      unsigned char oh[10];
      std::memcpy(oh, fh, 10);
      // The size is rewritten as a plain number, which turns a 2.4 size of 00 00 02 01 into 00 00
      // 01 01 for 257 bytes; for 2.3 the bytes come out as they were.
      oh[4] = (unsigned char)(size >> 24);
      oh[5] = (unsigned char)(size >> 16);
      oh[6] = (unsigned char)(size >> 8);
      oh[7] = (unsigned char)size;
      // The flag bits have other meanings in 2.4 than in 2.3, so they are cleared instead of
      // copied.
      if (version == 4) oh[8] = oh[9] = 0;
      if (!vfs_writeAll(out, oh, 10) || !vfs_writeAll(out, buf.get(), have)) return -1;
      unsigned long long rest = size - have;
      while (rest > 0) {
        size_t step = rest > kFrameBuf ? kFrameBuf : size_t(rest);
        if (!vfs_readAll(f, buf.get(), step) || !vfs_writeAll(out, buf.get(), step)) return -1;
        rest -= step;
      }
      *carried += 10 + size;
    }
    pos += 10 + size;
    remain -= 10 + size;
  }
  return 0;
}

enum tPicType { kPicNone, kPicPng, kPicJpeg };
tPicType pictureType(const unsigned char* h, size_t n) {
  static const unsigned char png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // The length tests come first, so a file shorter than its signature is classed as no picture.
  if (n >= 8 && !std::memcmp(h, png, 8)) return kPicPng;
  if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return kPicJpeg;
  return kPicNone;
}

}  // namespace

// ---------------------------------------------------------------------------

void id3_storeTag(tID3tagStore* s, const tID3tagInfoAFile* src) {
  // Null withdraws the record by clearing the flag; the old contents stay in place.
  if (!src) {
    s->saved = false;
    return;
  }
  // Takes over the plain values first. The pointers copied with them still lead to the caller's
  // strings, and the assignments below redirect each of them to the store's own buffers, so the
  // caller's strings needn't outlive the call.
  s->rec = *src;
  // Cuts the text to cap - 1 units and always terminates it; a null source becomes an empty
  // string.
  auto copy = [](short* dst, const short* from, size_t cap) {
    size_t n = boundedLen(from, cap - 1);
    if (n) std::memcpy(dst, from, n * sizeof(short));
    dst[n] = 0;
    return dst;
  };
  s->rec.title = copy(s->title, src->title, kID3TextUnits);
  s->rec.artist = copy(s->artist, src->artist, kID3TextUnits);
  s->rec.album = copy(s->album, src->album, kID3TextUnits);
  s->rec.comment = copy(s->comment, src->comment, kID3CommentUnits);
  s->rec.genre = copy(s->genre, src->genre, kID3TextUnits);
  s->rec.albumArtPath = copy(s->path, src->albumArtPath, kID3StorePathUnits);
  s->saved = true;
}

int id3_findTag(FILE* file, unsigned long long* offset, int* version) {
  static const char kIds[3][5] = {
      {'I', 'D', '3', 3, 0}, {'I', 'D', '3', 2, 0}, {'I', 'D', '3', 4, 0}};
  static const int kVersions[3] = {3, 2, 4};
  // The version byte is part of the search key, so each version needs its own search. 2.3, the one
  // written here, is tried first, and the first hit wins.
  for (int i = 0; i < 3; ++i) {
    if (gChunk_searchSpecifiedChunk(file, kIds[i], offset, kChunkModeDsf) == 0) {
      *version = kVersions[i];
      return 0;
    }
  }
  *offset = 0;
  *version = 0;
  return -1;
}

int readID3v2Tag(FILE* file, tID3tagInfoAFile* tag) {
  tMarkEntries marks;
  return readTag(file, tag, &marks);
}

// Keeps a deep copy for the next save and replaces any record registered before; null withdraws
// it.
int id3_registerTagData(tID3tagInfoAFile* tag) {
  std::lock_guard<std::mutex> lock(sStoreLock);
  id3_storeTag(&sTagDataToSave, tag);
  return 0;
}

int id3_loadTagData(FILE* file, tID3tagInfoAFile* tag) {
  {
    std::lock_guard<std::mutex> lock(sStoreLock);
    // Drops a record still waiting from earlier, which would otherwise be written by the next
    // id3_saveCueData. This happens even if tag is null and nothing is read.
    sTagDataToSave.saved = false;
  }
  if (!tag) return 0;
  return readTag(file, tag, nullptr);
}

int id3_loadCueData(FILE* file, unsigned rate, int list) {
  std::unique_ptr<tMarkEntries> marks(new tMarkEntries);
  readTag(file, nullptr, marks.get());
  gMarkList.create(list);
  for (int i = 0; i < marks->count; ++i) {
    const char* text = reinterpret_cast<const char*>(marks->slot[i]);
    unsigned long long pos = 0;
    const char* at = std::strstr(text, "@fs=");
    bool exact = false;
    if (at) {
      char hex[17] = {0};
      std::memcpy(hex, at + 4, 16);
      // The position in the text is used just when all 16 hex digits are present; otherwise it is
      // worked out from the millisecond stamp.
      exact = std::strlen(hex) == 16 && std::strspn(hex, "0123456789ABCDEFabcdef") == 16;
      if (exact) pos = std::strtoull(hex, nullptr, 16);
    }
    if (!exact) {
      unsigned stamp = be32(marks->slot[i] + 36);
      // A stamp of 1500 at a rate of 2822400 gives 1.5 * 2822400 = 4233600. The next line limits
      // the value to the 64-bit range before the conversion.
      float p = float(stamp) / 1000.0f * float(rate);
      pos = !(p >= 0.0f) ? 0 : p >= 1.8446743e19f ? ~0ull : (unsigned long long)p;
    }
    char name[8] = {0};
    std::memcpy(name, text, 6);
    for (int k = 5; k >= 0 && name[k] == ' '; --k) name[k] = 0;  // writer's padding
    gMarkList.addMark(list, 1, 1, name, pos, pos, kMarkAddCountSerial | kMarkAddKeepName);
  }
  gMarkList.renumber(list);
  // Marks a freshly loaded list as unchanged, because id3_saveCueData rewrites the tag if this
  // flag is set.
  gMarkList.clrModifyFlag(list);
  return 0;
}

// Returns 1 when a new tag was written, 0 when the mark list is unmodified, -17 when the file size
// is unknown and -1 for other failures. *tagOffset is set just together with 1. A registered
// record does not trigger a write by itself; it goes out with a modified mark list.
int id3_saveCueData(FILE* file, const unsigned* rate, int list, unsigned long long* tagOffset) {
  unsigned flag = 0;
  if (gMarkList.getModifyFlag(list, &flag) != 0 || !flag) return 0;
  if (!rate) return -1;
  unsigned long long fileSize = 0;
  if (v_getFileSize(file, &fileSize) != 0) return -17;

  // The frames of this pass.
  std::vector<unsigned char> fresh;
  tID3tagStore* reg = nullptr;
  // The record is copied under the lock, so the frames can be built after it is released. Clearing
  // the flag uses the record up: one registration serves one save.
  std::unique_ptr<tID3tagStore> regCopy(new tID3tagStore);
  {
    std::lock_guard<std::mutex> lock(sStoreLock);
    if (sTagDataToSave.saved) {
      id3_storeTag(regCopy.get(), &sTagDataToSave.rec);
      reg = regCopy.get();
      sTagDataToSave.saved = false;
    }
  }
  if (reg) buildTextFrames(fresh, reg->rec);

  // The picture to embed.
  FILE* pic = nullptr;
  unsigned long long picSize = 0;
  tPicType picType = kPicNone;
  {
    std::lock_guard<std::mutex> lock(sStoreLock);
    const tID3tagInfoAFile& r = sTagDataToSave.rec;
    if (r.albumArtValid && r.albumArtPath && r.albumArtPath[0]) {
      if (v_openRegular(&pic, r.albumArtPath, "rb") == 0 && pic) {
        unsigned char head[8] = {0};
        long got = v_read(pic, head, 8);
        picType = pictureType(head, got > 0 ? size_t(got) : 0);
        // Just PNG and JPEG are embedded, up to half the largest tag size, which leaves room for
        // the other frames. A picture that is refused is left out and the save goes on without it.
        if (picType == kPicNone || v_getFileSize(pic, &picSize) != 0 || picSize > kMaxTagSize / 2) {
          v_close(pic);
          pic = nullptr;
        }
      } else {
        pic = nullptr;
      }
    }
    sTagDataToSave.rec.albumArtValid = false;
  }

  unsigned long long oldOff = 0;
  int oldVersion = 0;
  bool haveOld = id3_findTag(file, &oldOff, &oldVersion) == 0;

  short tmpPath[4096];
  FILE* tmp = nullptr;
  // The new tag is put together in a temporary file beside the target, so that failures up to that
  // point leave the audio file as it was.
  if (vfs_makeTempBeside(file, kTempStem, &tmp, tmpPath, 4096) != 0) {
    if (pic) v_close(pic);
    return -1;
  }
  bool ok = true;
  unsigned seen = 0;
  unsigned long long carried = 0;
  // The size bytes are zero for now, because the length is known only when all frames are written;
  // the header is overwritten at the end.
  unsigned char hdr[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  ok = vfs_writeAll(tmp, hdr, 10);
  if (ok && haveOld && (oldVersion == 3 || oldVersion == 4))
    ok = carryOldFrames(file, oldOff, oldVersion, tmp, fresh, pic != nullptr, &seen, &carried) == 0;
  // Decided after the old frames are carried over, since an existing TSSE frame is kept in
  // preference to this one. A version of 123 prints as v01.23.
  if (ok && !(seen & kSeenTSSE)) {
    const tDeviceVersion* ver = GetVersionMODRIK();
    char t[96];
    std::snprintf(t, sizeof t, "MODRIK Sculpt Editor    v%02d.%02d b%04d", ver->version / 100,
                  ver->version % 100, ver->build);
    latinFrame(fresh, "TSSE", t);
  }
  buildMarkFrame(fresh, list, *rate);
  if (ok) ok = vfs_writeAll(tmp, fresh.data(), fresh.size());
  unsigned long long picFrame = 0;
  if (ok && pic) {
    const char* mime = picType == kPicPng ? "image/png" : "image/jpeg";
    std::vector<unsigned char> ph;
    // Encoding byte, MIME type with its NUL, picture type, the NUL of an empty description, then
    // the image. A PNG of 100 bytes gives 1 + 9 + 1 + 1 + 1 + 100 = 113, and picFrame becomes 123
    // with the frame header.
    size_t body = 1 + std::strlen(mime) + 1 + 1 + 1 + size_t(picSize);
    frameHeader(ph, "APIC", body);
    ph.push_back(0);
    ph.insert(ph.end(), mime, mime + std::strlen(mime) + 1);
    ph.push_back(0);
    ph.push_back(0);
    ok = vfs_writeAll(tmp, ph.data(), ph.size());
    if (ok) {
      // Append the picture bytes; vfs_appendCopy seeks tmp to its end.
      ok = vfs_appendCopy(tmp, pic, 0, picSize) == 0;
      picFrame = 10 + body;
    }
  }
  if (pic) v_close(pic);
  // The size in a tag header leaves out the header's own ten bytes, which is why the copy below
  // takes 10 + tagBody.
  unsigned long long tagBody = carried + fresh.size() + picFrame;
  if (ok && tagBody > kMaxTagSize) ok = false;
  if (ok) {
    putSynchsafe(hdr + 6, unsigned(tagBody));
    // Flushed so that the whole tag is in the temporary file before it is copied behind the
    // samples.
    ok = v_lseek(tmp, 0, 0) == 0 && vfs_writeAll(tmp, hdr, 10) && v_flush(tmp) == 0;
  }
  // Only now is the file changed: cut the old tag and append the new one.
  unsigned long long tagOff = haveOld ? oldOff : fileSize;
  if (ok) ok = v_ftruncate(file, (long long)tagOff) == 0;
  if (ok) ok = vfs_appendCopy(file, tmp, 0, 10 + tagBody) == 0;
  if (v_close(tmp) != 0) ok = false;
  // Reached on success and failure alike, so the temporary file doesn't stay behind.
  v_rm(tmpPath);
  if (!ok) return -1;
  *tagOffset = tagOff;
  return 1;
}
