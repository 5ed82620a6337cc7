// Text conversion helpers.
#include "formats/fontConv.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <cstring>

namespace {

// Rows indexed by code point - U+FF60: full-width form, with the voiced mark,
// with the semi-voiced mark (0 where none exists).
const unsigned short kHWTranslations[64][3] = {
    {0x0000, 0x0000, 0x0000},  // U+FF60
    {0x3002, 0x0000, 0x0000},  // U+FF61
    {0x300C, 0x0000, 0x0000},  // U+FF62
    {0x300D, 0x0000, 0x0000},  // U+FF63
    {0x3001, 0x0000, 0x0000},  // U+FF64
    {0x30FB, 0x0000, 0x0000},  // U+FF65
    {0x30F2, 0x0000, 0x0000},  // U+FF66
    {0x30A1, 0x0000, 0x0000},  // U+FF67
    {0x30A3, 0x0000, 0x0000},  // U+FF68
    {0x30A5, 0x0000, 0x0000},  // U+FF69
    {0x30A7, 0x0000, 0x0000},  // U+FF6A
    {0x30A9, 0x0000, 0x0000},  // U+FF6B
    {0x30E3, 0x0000, 0x0000},  // U+FF6C
    {0x30E5, 0x0000, 0x0000},  // U+FF6D
    {0x30E7, 0x0000, 0x0000},  // U+FF6E
    {0x30C3, 0x0000, 0x0000},  // U+FF6F
    {0x30FC, 0x0000, 0x0000},  // U+FF70
    {0x30A2, 0x0000, 0x0000},  // U+FF71
    {0x30A4, 0x0000, 0x0000},  // U+FF72
    {0x30A6, 0x0000, 0x0000},  // U+FF73
    {0x30A8, 0x0000, 0x0000},  // U+FF74
    {0x30AA, 0x0000, 0x0000},  // U+FF75
    {0x30AB, 0x30AC, 0x0000},  // U+FF76
    {0x30AD, 0x30AE, 0x0000},  // U+FF77
    {0x30AF, 0x30B0, 0x0000},  // U+FF78
    {0x30B1, 0x30B2, 0x0000},  // U+FF79
    {0x30B3, 0x30B4, 0x0000},  // U+FF7A
    {0x30B5, 0x30B6, 0x0000},  // U+FF7B
    {0x30B7, 0x30B8, 0x0000},  // U+FF7C
    {0x30B9, 0x30BA, 0x0000},  // U+FF7D
    {0x30BB, 0x30BC, 0x0000},  // U+FF7E
    {0x30BD, 0x30BE, 0x0000},  // U+FF7F
    {0x30BF, 0x30C0, 0x0000},  // U+FF80
    {0x30C1, 0x30C2, 0x0000},  // U+FF81
    {0x30C4, 0x30C5, 0x0000},  // U+FF82
    {0x30C6, 0x30C7, 0x0000},  // U+FF83
    {0x30C8, 0x30C9, 0x0000},  // U+FF84
    {0x30CA, 0x0000, 0x0000},  // U+FF85
    {0x30CB, 0x0000, 0x0000},  // U+FF86
    {0x30CC, 0x0000, 0x0000},  // U+FF87
    {0x30CD, 0x0000, 0x0000},  // U+FF88
    {0x30CE, 0x0000, 0x0000},  // U+FF89
    {0x30CF, 0x30D0, 0x30D1},  // U+FF8A
    {0x30D2, 0x30D3, 0x30D4},  // U+FF8B
    {0x30D5, 0x30D6, 0x30D7},  // U+FF8C
    {0x30D8, 0x30D9, 0x30DA},  // U+FF8D
    {0x30DB, 0x30DC, 0x30DD},  // U+FF8E
    {0x30DE, 0x0000, 0x0000},  // U+FF8F
    {0x30DF, 0x0000, 0x0000},  // U+FF90
    {0x30E0, 0x0000, 0x0000},  // U+FF91
    {0x30E1, 0x0000, 0x0000},  // U+FF92
    {0x30E2, 0x0000, 0x0000},  // U+FF93
    {0x30E4, 0x0000, 0x0000},  // U+FF94
    {0x30E6, 0x0000, 0x0000},  // U+FF95
    {0x30E8, 0x0000, 0x0000},  // U+FF96
    {0x30E9, 0x0000, 0x0000},  // U+FF97
    {0x30EA, 0x0000, 0x0000},  // U+FF98
    {0x30EB, 0x0000, 0x0000},  // U+FF99
    {0x30EC, 0x0000, 0x0000},  // U+FF9A
    {0x30ED, 0x0000, 0x0000},  // U+FF9B
    {0x30EF, 0x0000, 0x0000},  // U+FF9C
    {0x30F3, 0x0000, 0x0000},  // U+FF9D
    {0x3099, 0x0000, 0x0000},  // U+FF9E
    {0x309A, 0x0000, 0x0000},  // U+FF9F
};

// Code-point boundaries at which membership in the general categories Nd and
// Mn toggles (Basic Multilingual Plane).
const unsigned int kUnicodeInversionListNd[74] = {
    48,    58,    1632,  1642,  1776,  1786,  1984,  1994,  2406,  2416,  2534,  2544,  2662,
    2672,  2790,  2800,  2918,  2928,  3046,  3056,  3174,  3184,  3302,  3312,  3430,  3440,
    3558,  3568,  3664,  3674,  3792,  3802,  3872,  3882,  4160,  4170,  4240,  4250,  6112,
    6122,  6160,  6170,  6470,  6480,  6608,  6618,  6784,  6794,  6800,  6810,  6992,  7002,
    7088,  7098,  7232,  7242,  7248,  7258,  42528, 42538, 43216, 43226, 43264, 43274, 43472,
    43482, 43504, 43514, 43600, 43610, 44016, 44026, 65296, 65306,
};
// Even positions open a run and odd positions close it exclusively: 768 and 880 mean that 768 to
// 879 are members and 880 is not. The values must stay ascending and even in number, because
// inList relies on both the order and the parity of the index.
const unsigned int kUnicodeInversionListMn[424] = {
    768,   880,   1155,  1160,  1425,  1470,  1471,  1472,  1473,  1475,  1476,  1478,  1479,
    1480,  1552,  1563,  1611,  1632,  1648,  1649,  1750,  1757,  1759,  1765,  1767,  1769,
    1770,  1774,  1809,  1810,  1840,  1867,  1958,  1969,  2027,  2036,  2045,  2046,  2070,
    2074,  2075,  2084,  2085,  2088,  2089,  2094,  2137,  2140,  2200,  2208,  2250,  2274,
    2275,  2307,  2362,  2363,  2364,  2365,  2369,  2377,  2381,  2382,  2385,  2392,  2402,
    2404,  2433,  2434,  2492,  2493,  2497,  2501,  2509,  2510,  2530,  2532,  2558,  2559,
    2561,  2563,  2620,  2621,  2625,  2627,  2631,  2633,  2635,  2638,  2641,  2642,  2672,
    2674,  2677,  2678,  2689,  2691,  2748,  2749,  2753,  2758,  2759,  2761,  2765,  2766,
    2786,  2788,  2810,  2816,  2817,  2818,  2876,  2877,  2879,  2880,  2881,  2885,  2893,
    2894,  2901,  2903,  2914,  2916,  2946,  2947,  3008,  3009,  3021,  3022,  3072,  3073,
    3076,  3077,  3132,  3133,  3134,  3137,  3142,  3145,  3146,  3150,  3157,  3159,  3170,
    3172,  3201,  3202,  3260,  3261,  3263,  3264,  3270,  3271,  3276,  3278,  3298,  3300,
    3328,  3330,  3387,  3389,  3393,  3397,  3405,  3406,  3426,  3428,  3457,  3458,  3530,
    3531,  3538,  3541,  3542,  3543,  3633,  3634,  3636,  3643,  3655,  3663,  3761,  3762,
    3764,  3773,  3784,  3790,  3864,  3866,  3893,  3894,  3895,  3896,  3897,  3898,  3953,
    3967,  3968,  3973,  3974,  3976,  3981,  3992,  3993,  4029,  4038,  4039,  4141,  4145,
    4146,  4152,  4153,  4155,  4157,  4159,  4184,  4186,  4190,  4193,  4209,  4213,  4226,
    4227,  4229,  4231,  4237,  4238,  4253,  4254,  4957,  4960,  5906,  5909,  5938,  5940,
    5970,  5972,  6002,  6004,  6068,  6070,  6071,  6078,  6086,  6087,  6089,  6100,  6109,
    6110,  6155,  6158,  6159,  6160,  6277,  6279,  6313,  6314,  6432,  6435,  6439,  6441,
    6450,  6451,  6457,  6460,  6679,  6681,  6683,  6684,  6742,  6743,  6744,  6751,  6752,
    6753,  6754,  6755,  6757,  6765,  6771,  6781,  6783,  6784,  6832,  6846,  6847,  6863,
    6912,  6916,  6964,  6965,  6966,  6971,  6972,  6973,  6978,  6979,  7019,  7028,  7040,
    7042,  7074,  7078,  7080,  7082,  7083,  7086,  7142,  7143,  7144,  7146,  7149,  7150,
    7151,  7154,  7212,  7220,  7222,  7224,  7376,  7379,  7380,  7393,  7394,  7401,  7405,
    7406,  7412,  7413,  7416,  7418,  7616,  7680,  8400,  8413,  8417,  8418,  8421,  8433,
    11503, 11506, 11647, 11648, 11744, 11776, 12330, 12334, 12441, 12443, 42607, 42608, 42612,
    42622, 42654, 42656, 42736, 42738, 43010, 43011, 43014, 43015, 43019, 43020, 43045, 43047,
    43052, 43053, 43204, 43206, 43232, 43250, 43263, 43264, 43302, 43310, 43335, 43346, 43392,
    43395, 43443, 43444, 43446, 43450, 43452, 43454, 43493, 43494, 43561, 43567, 43569, 43571,
    43573, 43575, 43587, 43588, 43596, 43597, 43644, 43645, 43696, 43697, 43698, 43701, 43703,
    43705, 43710, 43712, 43713, 43714, 43756, 43758, 43766, 43767, 44005, 44006, 44008, 44009,
    44013, 44014, 64286, 64287, 65024, 65040, 65056, 65072,
};

// Decodes one UTF-8 character at p. A malformed or truncated sequence counts
// as one byte and yields U+FFFD; the terminator is never passed.
unsigned int decode(const unsigned char* p, int* len) {
  // The lead byte fixes how many continuation bytes must follow and which of its low bits belong
  // to the code point. No range check is made on the result; callers that can't take some values,
  // such as surrogates, filter them themselves.
  unsigned char c = p[0];
  int need;
  unsigned int cp;
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  // Bytes 0x80 to 0xBF are continuation bytes, so one met in lead position falls through to the
  // one-byte error case, as do 0xF8 and above.
  if (c >= 0xC0 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF7) {
    need = 3;
    cp = c & 0x07;
  } else {
    *len = 1;
    return 0xFFFD;
  }
  for (int i = 1; i <= need; ++i) {
    // The terminator fails this test as well, so a sequence cut off by the end of the string stops
    // here before a byte behind the NUL is read.
    if ((p[i] & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFD;
    }
    // Six payload bits are shifted in per byte: E3 82 A2 starts with 3, becomes 0xC2, then 0x30A2.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  *len = need + 1;
  return cp;
}

// Tells a malformed byte from a real character. The code point can't decide it, since a properly
// encoded U+FFFD is valid input; a length of 1 on a byte of 0x80 or above can, because decode
// returns that pair just for errors.
bool wellFormedAt(const unsigned char* p, unsigned int* cp, int* len) {
  *cp = decode(p, len);
  return !(*len == 1 && p[0] >= 0x80);
}

// Writes 1 to 4 bytes without a terminator and returns how many; out must have room for four.
// U+30A2 takes the three-byte branch and becomes E3 82 A2.
int encode(unsigned int cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// Appends a code point when it fits with the terminator; false when full.
struct Utf8Out {
  // The buffer belongs to the caller. While size is above 0, n stays at most size - 1, which keeps
  // one byte free for the NUL that finish writes.
  char* out;
  int size;
  int n = 0;
  // Encodes into a scratch array first, so a character that doesn't fit is left out whole and the
  // output never ends in half a sequence. With size 4, a three-byte character fits (0 + 3 + 1 = 4)
  // and nothing more does after it.
  bool put(unsigned int cp) {
    char tmp[4];
    int k = encode(cp, tmp);
    if (n + k + 1 > size) return false;
    std::memcpy(out + n, tmp, size_t(k));
    n += k;
    return true;
  }
  // Must be called once the last character is put, since put itself writes no terminator. A size
  // of 0 leaves the buffer untouched.
  void finish() {
    if (size > 0) out[n] = 0;
  }
};

// Half-width katakana to full width, folding a following voiced or
// semi-voiced mark into the composed form. `next` is the following code
// point; *used is set when the mark was consumed.
unsigned int fullWidth(unsigned int cp, unsigned int next, bool* used) {
  *used = false;
  // The caller must pass a code point from U+FF60 to U+FF9F, or the index leaves the 64 rows.
  // U+FF76 gives row 22; followed by U+FF9E it yields 0x30AC and consumes the mark, otherwise
  // 0x30AB.
  const unsigned short* row = kHWTranslations[cp - 0xFF60];
  // A zero cell means that no composed form exists. The mark is then left unconsumed and the
  // caller converts it on its next round as a character of its own.
  if (next == 0xFF9E && row[1]) {
    *used = true;
    return row[1];
  }
  if (next == 0xFF9F && row[2]) {
    *used = true;
    return row[2];
  }
  return row[0];
}
// U+FF60 has a row in the table, as filler that keeps the index simple, but is excluded here
// because its row is all zeros.
bool isHalfWidthKana(unsigned int cp) { return cp >= 0xFF61 && cp <= 0xFF9F; }

// Binary search for the number of boundaries not above cp; an odd count means that cp lies inside
// a run. In the Nd list, 50 has one boundary below it (48) and is a member, while 58 has two (48,
// 58) and is not.
int inList(const unsigned int* list, int n, unsigned int cp) {
  int lo = 0, hi = n;  // count of boundaries <= cp
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (list[mid] <= cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo & 1;
}

// These two stubs do nothing; GetFont returns null for every id, so its callers must cope with a
// null font, as ConvUTF32_Glyph does.
void FontInit() {}
tFont* GetFont(tFONT_ID) { return nullptr; }

// Counts characters, not bytes. A malformed byte counts as one character, in step with
// utf8_glyphpos and NextUnicode, which advance by the same decode lengths.
int utf8_strlen(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  int n = 0, len;
  while (*p) {
    decode(p, &len);
    p += len;
    ++n;
  }
  return n;
}

// Byte offset of character n. It stops at the terminator, so an n beyond the text gives the length
// in bytes, and an n of 0 or less gives 0.
int utf8_glyphpos(const char* s, int n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  int len;
  for (int i = 0; i < n && *p; ++i) {
    decode(p, &len);
    p += len;
  }
  return int(p - reinterpret_cast<const unsigned char*>(s));
}

// Converts byte by byte: ASCII as it is, single-byte katakana through fullWidth, and two-byte
// characters through Qt's codec. Output stops at the first character that no longer fits, and the
// result is terminated if size is above 0.
char* ConvSJIStoUTF8(const char* in, char* out, int size) {
  Utf8Out o{out, size};
  // Looked up on the first call and kept for later ones. If Qt offers no such codec, every
  // two-byte character turns into U+FFFD instead of failing the call.
  static QTextCodec* codec = QTextCodec::codecForName("Shift-JIS");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  while (*p) {
    unsigned char c = *p;
    unsigned int cp;
    if (c < 0x80) {
      cp = c;
      ++p;
    } else if (c >= 0xA1 && c <= 0xDF) {
      // Single bytes 0xA1 to 0xDF map in order to U+FF61 to U+FF9F, so the marks 0xDE and 0xDF
      // become U+FF9E and U+FF9F. The bytes B6 DE thus become U+FF76 plus a mark, and together
      // U+30AC. Any other following byte is passed as 0, which never composes.
      unsigned int next = (p[1] == 0xDE || p[1] == 0xDF) ? 0xFF61u + (p[1] - 0xA1u) : 0u;
      bool used;
      cp = fullWidth(0xFF61u + (c - 0xA1u), next, &used);
      p += used ? 2 : 1;
    } else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      if (!p[1]) break;  // lead byte without its trail byte
      QString q = codec ? codec->toUnicode(reinterpret_cast<const char*>(p), 2) : QString();
      // Just a result of exactly one UTF-16 unit is taken; an empty or longer one is replaced, but
      // both input bytes are consumed either way.
      cp = q.size() == 1 ? q.at(0).unicode() : 0xFFFDu;
      p += 2;
    } else {
      cp = 0xFFFD;
      ++p;
    }
    if (!o.put(cp)) break;
  }
  o.finish();
  return out;
}

// Input must be NUL-terminated. Looking at in[i + 1] stays inside the text because in[i] is known
// to be nonzero, so the next unit is at worst the terminator.
char* ConvUTF16toUTF8(const unsigned short* in, char* out, int size) {
  Utf8Out o{out, size};
  for (size_t i = 0; in[i];) {
    unsigned int u = in[i];
    unsigned int cp;
    if (u >= 0xD800 && u <= 0xDBFF && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits above the 0x10000 offset: D83D DE00 gives 0x10000 + 0xF400
      // + 0x200 = U+1F600.
      cp = 0x10000u + ((u - 0xD800u) << 10) + (in[i + 1] - 0xDC00u);
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      cp = 0xFFFD;
      ++i;  // unpaired surrogate
    } else if (isHalfWidthKana(u)) {
      bool used;
      cp = fullWidth(u, in[i + 1], &used);
      i += used ? 2 : 1;
    } else {
      cp = u;
      ++i;
    }
    if (!o.put(cp)) break;
  }
  o.finish();
  return out;
}

// Code points up to 255 equal their ISO 8859-1 byte. Higher characters and malformed bytes are
// dropped without a substitute, so the result can be shorter than the character count. count is in
// bytes and includes the terminator.
char* ConvUTF8toISO8859(const char* in, char* out, int count) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  int n = 0, len;
  while (*p && n < count - 1) {
    unsigned int cp;
    bool ok = wellFormedAt(p, &cp, &len);
    p += len;
    if (ok && cp <= 255) out[n++] = char(cp);
  }
  if (count > 0) out[n] = 0;
  return out;
}

// Characters outside the Basic Multilingual Plane are dropped rather than written as surrogate
// pairs, so one output unit always stands for one character. count is in 16-bit units and includes
// the terminator.
unsigned short* ConvUTF8toUTF16(const char* in, unsigned short* out, int count) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  int n = 0, len;
  while (*p && n < count - 1) {
    unsigned int cp;
    bool ok = wellFormedAt(p, &cp, &len);
    p += len;
    if (ok && cp <= 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) out[n++] = (unsigned short)cp;
  }
  if (count > 0) out[n] = 0;
  return out;
}

int IsUnicodeCombining(unsigned int cp) {
  return inList(kUnicodeInversionListMn, int(sizeof kUnicodeInversionListMn / sizeof(unsigned int)),
                cp);
}
int IsUnicodeNumeric(unsigned int cp) {
  return inList(kUnicodeInversionListNd, int(sizeof kUnicodeInversionListNd / sizeof(unsigned int)),
                cp);
}

// Returns 1 at the first well-formed character above U+00FF. Text that stays within U+00FF gives 0
// even when it is valid UTF-8, so 0 does not mean malformed.
int IsUTF8String(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  int len;
  while (*p) {
    unsigned int cp;
    bool ok = wellFormedAt(p, &cp, &len);
    if (ok && len > 1 && cp > 255) return 1;
    p += len;
  }
  return 0;
}

// Steps one past the terminator when called on it, so a loop has to test *p before advancing, as
// LastUnicodeIn does.
const char* NextUnicode(const char* p) {
  if (!*p) return p + 1;
  int len;
  decode(reinterpret_cast<const unsigned char*>(p), &len);
  return p + len;
}

// Start of the last character, found by walking from the front; an empty string returns s itself,
// which then points at the terminator.
const char* LastUnicodeIn(const char* s) {
  const char* last = s;
  for (const char* p = s; *p; p = NextUnicode(p)) last = p;
  return last;
}

// Yields 0 at the terminator and U+FFFD for a malformed byte.
unsigned int UnicodeAt(const char* p) {
  int len;
  return decode(reinterpret_cast<const unsigned char*>(p), &len);
}

// Steps back over at most three continuation bytes to a possible lead byte and never goes before
// start.
const char* PrevUnicode(const char* start, const char* p) {
  if (p <= start) return start;
  const char* q = p - 1;
  int back = 1;
  while (q > start && back < 4 && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) {
    --q;
    ++back;
  }
  // Accept the lead byte only when its sequence really ends at p.
  int len;
  decode(reinterpret_cast<const unsigned char*>(q), &len);
  // With p behind E3 82 A2, q reaches E3 and its length of 3 ends at p, so q is returned. If the
  // lengths disagree, as with a stray continuation byte, the step is one byte, matching how decode
  // counts malformed input.
  return (q + len == p) ? q : p - 1;
}

}  // namespace

// Initialised by position, so the order must follow tFontTable. Several neighbours share a
// signature, such as IsUnicodeCombining and IsUnicodeNumeric, and swapping them would still
// compile.
const tFontTable gFont = {FontInit,           GetFont,          utf8_strlen,       utf8_glyphpos,
                          ConvSJIStoUTF8,     ConvUTF16toUTF8,  ConvUTF8toISO8859, ConvUTF8toUTF16,
                          IsUnicodeCombining, IsUnicodeNumeric, IsUTF8String,      LastUnicodeIn,
                          UnicodeAt,          PrevUnicode,      NextUnicode,       nullptr};

// A null font behaves like mode 0 and returns cp unchanged, as does mode 4. Mode 2 keeps code
// points below 256 and sends all higher ones to the single glyph fallbackGlyph + base; mode 6 maps
// everything to glyph 0.
unsigned int ConvUTF32_Glyph(const tFont* font, unsigned int cp) {
  switch (font ? (font->mode & 6) : 0) {
    case 2:
      return cp >= 256 ? font->fallbackGlyph + font->base : cp;
    case 6:
      return 0;
    default:
      return cp;
  }
}
