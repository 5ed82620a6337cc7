// 16-bit string and path toolkit.
#include "formats/wstr.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <cctype>
#include <cstring>

namespace {

struct tDriveRow {
  const char* path;
  const char* name;
  const char* letter;
  int number;
};
// The row index must equal `number`: the getters index by drive, while getDrvNoFromPath returns
// `number`.
const tDriveRow sDrive[3] = {
    {"A:\\", "A:", "A", 0}, {"B:\\", "B:", "B", 1}, {"C:\\", "C:", "C", 2}};

// 16-bit forms of the drive texts, built once.
struct tDriveTexts {
  // Sized exactly, terminator included: "A:\" takes 4 units and "A:" takes 3.
  short path[3][4];
  short name[3][3];
  tDriveTexts() {
    for (int i = 0; i < 3; ++i) {
      convAscToUni(path[i], sDrive[i].path);
      convAscToUni(name[i], sDrive[i].name);
    }
  }
};
const tDriveTexts& driveTexts() {
  // Built on the first call and kept until exit, so the pointers handed out by getDrivePath and
  // getDriveName stay valid.
  static const tDriveTexts t;
  return t;
}

inline unsigned short U(short c) { return (unsigned short)c; }
inline short upperAscii(short c) { return (c >= 'a' && c <= 'z') ? short(c - 32) : c; }
// Maps to upper case by fixed offsets for ASCII, Greek and Cyrillic, for example 0x0430 to 0x0410.
// Other letters, such as accented Latin ones, compare by exact value.
inline short foldAll(short c) {
  unsigned short u = U(c);
  if (u >= 'a' && u <= 'z') return short(u - 32);
  if (u >= 0x03B1 && u <= 0x03C9) return short(u - 32);
  if (u >= 0x0430 && u <= 0x044F) return short(u - 32);
  // This letter lies 80 above its capital, not 32, so the range rule does not fit it.
  if (u == 0x0451) return short(0x0401);
  return c;
}

// Shared core of the compare functions. Units are folded before the test, and a zero in both
// strings ends the loop, so callers without a limit pass size_t(-1). The result is a difference of
// signed values: units from 0x8000 up sort before ASCII.
template <class Fold>
int compareN(const short* a, const short* b, size_t n, Fold fold) {
  for (size_t i = 0; i < n; ++i) {
    short x = fold(a[i]), y = fold(b[i]);
    if (x != y) return int(x) - int(y);
    if (x == 0) return 0;
  }
  return 0;
}

QTextCodec* sjisCodec() {
  // Looked up once. Qt returns null for a codec it does not have, so callers test the pointer.
  static QTextCodec* c = QTextCodec::codecForName("Shift-JIS");
  return c;
}

QString fromUnits(const short* in, int maxUnits = -1) {
  int n = 0;
  while (in[n] && (maxUnits < 0 || n < maxUnits)) ++n;
  return QString(reinterpret_cast<const QChar*>(in), n);
}

}  // namespace

short* convAscToUni(short* out, const char* in) {
  size_t i = 0;
  do {
    // Byte 0xE9 becomes 0xFFE9 here but 0x00E9 in convLatin1ToUni.
    out[i] = short((signed char)in[i]);
  } while (in[i++] != 0);
  return out;
}

short* convLatin1ToUni(short* out, const char* in) {
  size_t i = 0;
  do {
    out[i] = short((unsigned char)in[i]);
  } while (in[i++] != 0);
  return out;
}

// Lowers only the path's side, so `ext` must be given in lower case with its dot: "X.WAV" matches
// ".wav", while an `ext` of ".WAV" matches nothing.
int checkFileExtention(const short* path, const short* ext) {
  if (!path || !ext) return 0;
  const short* dot = w_strrchr_(path, '.');
  if (!dot) return 0;
  size_t n = w_strlen(dot);
  // Leaves room for the terminator, which the loop below copies along with the text.
  if (n >= 16) return 0;
  short low[16];
  for (size_t i = 0; i <= n; ++i) {
    unsigned short u = U(dot[i]);
    // tolower is defined only for unsigned char values and EOF, so larger units are copied
    // unchanged.
    low[i] = (u < 128) ? short(std::tolower(u)) : dot[i];
  }
  return w_strcmp(low, ext) == 0 ? 1 : 0;
}

short* w_strcpy(short* dst, const short* src) {
  size_t i = 0;
  while ((dst[i] = src[i]) != 0) ++i;
  return dst;
}

size_t w_strlen(const short* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Returns the full source length, so a result of `size` or more means the text was cut: "abcdef"
// with size 4 stores "abc" and returns 6. Size 0 writes nothing.
size_t strlcpy(char* dst, const char* src, size_t size) {
  size_t len = std::strlen(src);
  if (size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
  }
  return len;
}

// Writes one byte per input unit and stops after 256, so `out` needs up to 257 bytes with the
// terminator. Without the codec each unit becomes "?".
int convUnitoSjisWithUnknownGlyph(char* out, const short* in) {
  int count = 0;
  QTextCodec* codec = sjisCodec();
  while (count < 256 && in[count]) {
    QChar ch(U(in[count]));
    QByteArray b = codec ? codec->fromUnicode(QString(ch)) : QByteArray("?");
    out[count] = b.isEmpty() ? '?' : b[0];
    ++count;
  }
  out[count] = 0;
  return count;
}

int fs_utosj(char* out, const short* in) {
  QTextCodec* codec = sjisCodec();
  QByteArray b = codec ? codec->fromUnicode(fromUnits(in)) : QByteArray();
  std::memcpy(out, b.constData(), size_t(b.size()));
  return 1;
}

// Fills the rest of the `n` units with zeros, but writes no terminator when `src` has `n` units or
// more.
short* w_strncpy(short* dst, const short* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

short* w_strcat(short* dst, const short* src) {
  w_strcpy(dst + w_strlen(dst), src);
  return dst;
}

// `n` limits the units taken from `src`, not the size of `dst`, which needs room for both texts
// and the terminator.
short* w_strncat(short* dst, const short* src, size_t n) {
  short* d = dst + w_strlen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dst;
}

int w_strcmp(const short* a, const short* b) {
  return compareN(a, b, size_t(-1), [](short c) { return c; });
}
int w_strncmp(const short* a, const short* b, size_t n) {
  return compareN(a, b, n, [](short c) { return c; });
}
int w_strnicmp(const short* a, const short* b, size_t n) { return compareN(a, b, n, upperAscii); }
int w_stricmp(const short* a, const short* b) { return compareN(a, b, size_t(-1), upperAscii); }
int w_strnicmp_all(const short* a, const short* b, size_t n) { return compareN(a, b, n, foldAll); }
int w_stricmp_all(const short* a, const short* b) { return compareN(a, b, size_t(-1), foldAll); }

short* w_strchr(const short* s, short c) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 finds the terminator instead of returning
    // null.
    if (*s == c) return const_cast<short*>(s);
    if (*s == 0) return nullptr;
  }
}

short* w_strrchr_(const short* s, short c) {
  const short* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<short*>(found);
  }
}

char* convUniToAsc(char* out, const short* in) {
  size_t i = 0;
  // The low byte alone decides the end, so a unit such as 0x0100 stops the copy just as the
  // terminator does.
  for (; (in[i] & 0xFF) != 0; ++i) out[i] = char(in[i] & 0xFF);
  out[i] = 0;
  return out;
}

int chk2byteCode(const short* s) {
  // The unsigned view matters: units from 0x8000 up are negative as `short` and would pass as
  // small.
  for (; *s; ++s)
    if (U(*s) >= 256) return 1;
  return 0;
}

// With `n` of 0 or less the scan runs to the terminator. An empty string gives 1.
int chkAscFromUni(const short* s, int n) {
  for (int i = 0; s[i] && (n <= 0 || i < n); ++i)
    if (U(s[i]) < 32 || U(s[i]) > 127) return 0;
  return 1;
}

// Handles printable ASCII and single-byte katakana: 0xB1 becomes 0xFF61 + 0x10 = 0xFF71. Other
// bytes, line breaks included, end the conversion with -99.
int convSjistoUni(short* out, const char* in) {
  int n = 0;
  for (size_t i = 0; in[i]; ++i) {
    unsigned char c = (unsigned char)in[i];
    if (c >= 0x20 && c <= 0x7E) {
      out[n++] = short(c);
    } else if (c >= 0xA1 && c <= 0xDF) {
      out[n++] = short(0xFF61 + (c - 0xA1));
    } else {
      // A double-byte lead byte is skipped with its trail byte before the
      // conversion gives up.
      if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && in[i + 1]) ++i;
      // On this path 0xFFFF marks the stop and no zero follows, so check the result before
      // treating `out` as a string.
      out[n] = short(0xFFFF);
      return -99;
    }
  }
  out[n] = 0;
  return n;
}

const short* getDrivePath(int drive) {
  return (drive >= 0 && drive < 3) ? driveTexts().path[drive] : nullptr;
}
const short* getDriveName(int drive) {
  return (drive >= 0 && drive < 3) ? driveTexts().name[drive] : nullptr;
}
short getDriveLetter(int drive) {
  return (drive >= 0 && drive < 3) ? short(sDrive[drive].letter[0]) : short(0);
}
const char* getDriveNameAsc(int drive) {
  return (drive >= 0 && drive < 3) ? sDrive[drive].name : nullptr;
}

int getDrvNoFromPath(const short* path) {
  if (!path || !path[0] || path[1] != ':') return -1;
  short c = upperAscii(path[0]);
  for (int i = 0; i < 3; ++i)
    if (c == short(sDrive[i].letter[0])) return sDrive[i].number;
  return -1;
}

// Returns a pointer into `path`, not a copy. A path ending in a separator gives an empty name.
short* getFileNameFromPath(short* path) {
  short* s = w_strrchr_(path, '\\');
  return s ? s + 1 : path;
}

short* getPathNameFromPath(short* path) {
  short* s = w_strrchr_(path, '\\');
  if (!s) return path;
  // A root keeps its separator: "C:\a.wav" becomes "C:\", while "C:\dir\a.wav" becomes "C:\dir".
  bool root = (s == path) || (s == path + 2 && path[1] == ':');
  if (root)
    s[1] = 0;
  else
    *s = 0;
  return path;
}

short* delDrvNameFromath(short* path) {
  if (path[0] && path[1] == ':' && path[2] == '\\') return path + 2;
  return path;
}

char* convertSlashtoYen(char* path) {
  for (char* p = path; *p; ++p)
    if (*p == '/') *p = '\\';
  return path;
}
char* convertYentoSlash(char* path) {
  for (char* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
  return path;
}
short* convertSlashtoYenUni(short* path) {
  for (short* p = path; *p; ++p)
    if (*p == '/') *p = '\\';
  return path;
}
short* convertYentoSlashUni(short* path) {
  for (short* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
  return path;
}

// `capacity` counts units including the terminator. Adding "bc" to "A:" with capacity 5 leaves
// "A:\b" and returns -17, so a failed call still changes `path`.
int addPathName(short* path, const short* name, int capacity) {
  if (capacity <= 0) return -17;
  size_t cap = size_t(capacity);
  size_t len = w_strlen(path);
  bool ok = true;
  auto put = [&](short c) {
    if (len + 1 < cap)
      path[len++] = c;
    else
      ok = false;
  };
  if (len == 0 || path[len - 1] != '\\') put('\\');
  // Drops one leading separator so that the join does not double it.
  if (name[0] == '\\') ++name;
  for (; *name && ok; ++name) put(*name);
  path[len < cap ? len : cap - 1] = 0;
  return ok ? 0 : -17;
}

// `ext` brings its own dot, and `path` needs room for it. A path without a dot just gets it
// appended.
short* changeFileExtention(short* path, const short* ext) {
  delFileExtention(path);
  return w_strcat(path, ext);
}

short* delFileExtention(short* path) {
  short* dot = w_strrchr_(path, '.');
  if (dot) *dot = 0;
  return path;
}

// Gives 0 for equal paths, 1 when `a` lies inside `b`, 2 for the reverse and 3 otherwise, ignoring
// ASCII case. A trailing separator is cut from the caller's own strings.
int pathComp(short* a, short* b) {
  size_t la = w_strlen(a), lb = w_strlen(b);
  if (la && a[la - 1] == '\\') a[--la] = 0;
  if (lb && b[lb - 1] == '\\') b[--lb] = 0;
  if (la == lb && w_stricmp(a, b) == 0) return 0;
  // `b` contains `a`: a starts with b followed by a separator.
  if (la > lb && w_strnicmp(a, b, lb) == 0 && a[lb] == '\\') return 1;
  if (lb > la && w_strnicmp(b, a, la) == 0 && b[la] == '\\') return 2;
  return 3;
}
