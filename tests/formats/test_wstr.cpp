// 16-bit strings and paths, and the text conversion table: Shift-JIS, UTF-8,
// UTF-16 and Latin-1 conversions, characters outside the BMP, invalid input.
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <string>

#include "formats/fontConv.h"
#include "formats/version.h"
#include "formats/wstr.h"
#include "tests/support/testEnv.h"

namespace {

std::u16string W(const char* ascii) { return tb::u16(ascii); }
// Returns a pointer into the caller's string, which must outlive its use. The non-const reference
// keeps temporaries such as P(W("x")) from compiling.
short* P(std::u16string& s) { return tb::wp(s); }
// True when a 16-bit string equals the given ASCII text.
bool weq(const short* a, const char* ascii) {
  auto w = tb::u16(ascii);
  return w_strcmp(a, tb::wp(w)) == 0;
}
// Reading bytes as unsigned char keeps 0xE3 from being sign-extended to FFFFFFE3. The four-byte
// buffer holds two digits, a space and the terminator.
std::string hex(const std::string& s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    r += b;
  }
  return r;
}

// ---------------------------------------------------------------- wstr

TEST(Wstr, FileExtension) {
  // Matching ignores case and starts at the last dot. The length limit counts the dot: a to n
  // makes 14 + 1 = 15 units and matches, while a to q makes 18 and fails even though the texts are
  // equal.
  struct {
    const char* path;
    const char* ext;
    int want;
  } cases[] = {
      {"C:/x/Song.WAV", ".wav", 1},
      {"Song.wave", ".wav", 0},
      {"Song", ".wav", 0},
      {"a.b/song.DsF", ".dsf", 1},
      {"track.dff", ".dsf", 0},
      {".wav", ".wav", 1},
      {"x.abcdefghijklmnopq", ".abcdefghijklmnopq", 0},  // 16 units or longer
      {"x.abcdefghijklmn", ".abcdefghijklmn", 1},        // 15 units
  };
  for (auto& c : cases) {
    auto p = W(c.path), e = W(c.ext);
    EXPECT_EQ(checkFileExtention(P(p), P(e)), c.want) << c.path;
  }
}

TEST(Wstr, WideningSignOrZero) {
  const char in[] = {'A', char(0xE9), char(0x80), 0};
  short out[4];
  convAscToUni(out, in);  // literals: the byte as a signed value
  // The cast matters: 0xE9 widens to -23, which equals 0xFFE9 only when viewed as unsigned.
  EXPECT_EQ((unsigned short)out[1], 0xFFE9);
  EXPECT_EQ((unsigned short)out[2], 0xFF80);
  EXPECT_EQ(out[3], 0);
  convLatin1ToUni(out, in);  // text read from files: Latin-1 code points
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ((unsigned short)out[1], 0x00E9);
  EXPECT_EQ((unsigned short)out[2], 0x0080);
  EXPECT_EQ(out[3], 0);
}

TEST(Wstr, SingleByteShiftJis) {
  short out[8];
  // Half-width katakana are single bytes in Shift-JIS, so 0xB1 becomes one unit, U+FF71. The
  // result 2 counts units without the terminator.
  EXPECT_EQ(convSjistoUni(out, "A\xB1"), 2);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ((unsigned short)out[1], 0xFF71);
  EXPECT_EQ(out[2], 0);
  // A double-byte lead stops the conversion with -99 and leaves 0xFFFF at its position. In the
  // second input that is index 2, after "ab" has been converted.
  EXPECT_EQ(convSjistoUni(out, "\x81"), -99);
  EXPECT_EQ((unsigned short)out[0], 0xFFFF);
  EXPECT_EQ(convSjistoUni(out, "ab\x82\xA0"), -99);  // a double-byte character
  EXPECT_EQ((unsigned short)out[2], 0xFFFF);
}

TEST(Wstr, ShiftJisNarrowing) {
  // U+3042 (hiragana a) is 82 A0 in Shift-JIS.
  std::u16string s = u"A\u3042B";
  char out[300];
  EXPECT_EQ(convUnitoSjisWithUnknownGlyph(out, P(s)), 3);  // one byte per unit
  // The literal is split because \x82B would be read as one hex escape. Only the lead byte 82 of
  // the hiragana is kept; its trail byte A0 is lost.
  EXPECT_EQ(std::string(out), std::string("A\x82"
                                          "B"));
  // The 0x7F fill makes a missing terminator visible: four bytes are written and out[4] keeps its
  // value. The result 1 is not a length, so the caller has to know where the output ends.
  std::memset(out, 0x7F, sizeof out);
  EXPECT_EQ(fs_utosj(out, P(s)), 1);  // the whole encoding, no terminator
  EXPECT_EQ(std::string(out, 4), std::string("A\x82\xA0"
                                             "B"));
  EXPECT_EQ(out[4], 0x7F);
  // Output stops at 256 bytes and the terminator goes into out[256], so a full-length result needs
  // a buffer of 257.
  std::u16string longText(400, u'x');
  EXPECT_EQ(convUnitoSjisWithUnknownGlyph(out, P(longText)), 256);
  EXPECT_EQ(out[256], 0);
}

TEST(Wstr, Strlcpy) {
  char buf[4];
  // The result is the source length, 6, not the 3 characters copied, so a result not below the
  // buffer size means the text was cut. With size 0 nothing is written, not even a terminator.
  EXPECT_EQ(strlcpy(buf, "abcdef", 4), 6u);
  EXPECT_STREQ(buf, "abc");
  buf[0] = 'z';
  EXPECT_EQ(strlcpy(buf, "abc", 0), 3u);
  EXPECT_EQ(buf[0], 'z');
}

TEST(Wstr, CopiesAndComparisons) {
  auto a = W("Hello"), b = W("Help");
  short buf[16];
  EXPECT_EQ(w_strlen(P(a)), 5u);
  EXPECT_EQ(w_strcmp(w_strcpy(buf, P(a)), P(a)), 0);
  EXPECT_EQ(w_strcmp(P(a), P(b)), 'l' - 'p');
  EXPECT_EQ(w_strncmp(P(a), P(b), 3), 0);
  // As a signed short U+8000 is -32768, so it sorts before 'a' (97), the reverse of code point
  // order.
  std::u16string hi = u"\u8000", lo = u"a";  // signed 16-bit difference
  EXPECT_LT(w_strcmp(P(hi), P(lo)), 0);
  auto up = W("HELLO");
  EXPECT_EQ(w_stricmp(P(a), P(up)), 0);
  EXPECT_EQ(w_strnicmp(P(b), P(up), 3), 0);
  // The last pair differs by 0x50 (0x451 to 0x401) while the first two differ by 0x20, so folding
  // with a single offset would fail here.
  std::u16string greek = u"\u03b1\u0436\u0451", GREEK = u"\u0391\u0416\u0401";
  EXPECT_NE(w_stricmp(P(greek), P(GREEK)), 0);
  EXPECT_EQ(w_stricmp_all(P(greek), P(GREEK)), 0);
  EXPECT_EQ(w_strnicmp_all(P(greek), P(GREEK), 2), 0);

  short pad[6];
  std::memset(pad, 0x55, sizeof pad);
  auto ab = W("ab");
  // Short input is padded with zeros up to the count of 5, and the sixth unit stays untouched.
  w_strncpy(pad, P(ab), 5);
  EXPECT_EQ(pad[2], 0);
  EXPECT_EQ(pad[4], 0);
  EXPECT_EQ(pad[5], 0x5555);
  w_strcpy(buf, P(ab));
  auto cde = W("cde");
  w_strncat(buf, P(cde), 2);
  EXPECT_TRUE(weq(buf, "abcd"));
  w_strcat(buf, P(cde));
  auto want = W("abcdcde");
  EXPECT_EQ(w_strcmp(buf, P(want)), 0);

  auto s = W("a.b.c");
  EXPECT_EQ(w_strchr(P(s), '.'), P(s) + 1);
  EXPECT_EQ(w_strrchr_(P(s), '.'), P(s) + 3);
  // Searching for 0 finds the terminator, at index 5, rather than returning null as a miss does.
  EXPECT_EQ(w_strchr(P(s), 0), P(s) + 5);
  EXPECT_EQ(w_strchr(P(s), 'z'), nullptr);
}

TEST(Wstr, UnitChecks) {
  std::u16string wide = u"ab\u0100", narrow = u"ab\u00ff", ctl = u"ab\u001f";
  EXPECT_EQ(chk2byteCode(P(wide)), 1);
  EXPECT_EQ(chk2byteCode(P(narrow)), 0);
  // A second argument of 0 checks up to the terminator and meets U+00FF; 2 stops before it.
  // Control characters such as U+001F are refused as well.
  EXPECT_EQ(chkAscFromUni(P(narrow), 0), 0);
  EXPECT_EQ(chkAscFromUni(P(narrow), 2), 1);
  EXPECT_EQ(chkAscFromUni(P(ctl), 0), 0);
  std::u16string mixed = u"ab\u0141c";  // low byte 0x41
  char out[8];
  EXPECT_STREQ(convUniToAsc(out, P(mixed)), "abAc");
  std::u16string stop = u"ab\u0100c";  // low byte 0 ends it
  EXPECT_STREQ(convUniToAsc(out, P(stop)), "ab");
}

TEST(Wstr, AddPathName) {
  short buf[32];
  auto dir = W("dir"), name = W("\\file");
  w_strcpy(buf, P(dir));
  // Exactly one backslash ends up between the parts, whether the name brings it, as here, or the
  // directory does, as below.
  EXPECT_EQ(addPathName(buf, P(name), 32), 0);
  auto want = W("dir\\file");
  EXPECT_EQ(w_strcmp(buf, P(want)), 0);

  auto slash = W("dir\\"), plain = W("x");
  w_strcpy(buf, P(slash));
  EXPECT_EQ(addPathName(buf, P(plain), 32), 0);
  auto want2 = W("dir\\x");
  EXPECT_EQ(w_strcmp(buf, P(want2)), 0);

  short small[8];
  std::memset(small, 0x55, sizeof small);
  w_strcpy(small, P(dir));
  auto longName = W("abcdefgh");
  // The capacity of 6 includes the terminator, so 5 units fit. On -17 the buffer has still been
  // changed and holds the shortened path.
  EXPECT_EQ(addPathName(small, P(longName), 6), -17);
  EXPECT_EQ(w_strlen(small), 5u);  // what fits, terminated inside the capacity
  EXPECT_EQ(small[5], 0);
  EXPECT_EQ(small[6], 0x5555);
}

TEST(Wstr, PathHelpers) {
  // A root keeps its backslash, so "C:\b.wav" gives "C:\" and not "C:". A path without a separator
  // comes back whole.
  struct {
    const char* in;
    const char* dir;
  } dirs[] = {
      {"C:\\a\\b.wav", "C:\\a"}, {"C:\\b.wav", "C:\\"}, {"\\b.wav", "\\"}, {"b.wav", "b.wav"}};
  for (auto& c : dirs) {
    auto p = W(c.in), want = W(c.dir);
    EXPECT_EQ(w_strcmp(getPathNameFromPath(P(p)), P(want)), 0) << c.in;
  }
  auto p = W("C:\\music\\song.wav");
  EXPECT_TRUE(weq(getFileNameFromPath(P(p)), "song.wav"));
  // Drive numbers count from 0 for A, so C is 2; letter case is ignored and a path without a drive
  // gives -1.
  EXPECT_EQ(getDrvNoFromPath(P(p)), 2);
  auto lower = W("b:\\x"), none = W("music");
  EXPECT_EQ(getDrvNoFromPath(P(lower)), 1);
  EXPECT_EQ(getDrvNoFromPath(P(none)), -1);
  // The result points into the same string, past "C:", so it is valid only as long as that string.
  EXPECT_EQ(delDrvNameFromath(P(p)), P(p) + 2);
  EXPECT_EQ(getDriveLetter(0), 'A');
  EXPECT_STREQ(getDriveNameAsc(2), "C:");
  EXPECT_TRUE(weq(getDrivePath(1), "B:\\"));

  auto e = W("a.b.wav");
  auto dsf = W(".dsf");
  // Only the text after the last dot changes. The string is edited in place, which works here
  // because both extensions are 4 units long.
  changeFileExtention(P(e), P(dsf));
  EXPECT_TRUE(weq(P(e), "a.b.dsf"));
  char slashes[] = "a/b\\c";
  EXPECT_STREQ(convertSlashtoYen(slashes), "a\\b\\c");
  EXPECT_STREQ(convertYentoSlash(slashes), "a/b/c");

  // 0 means the same path, ignoring case and a trailing backslash; 1 means the first lies inside
  // the second, 2 the reverse, 3 unrelated. A shared prefix must end at a separator, so "C:\ab" is
  // not inside "C:\a".
  struct {
    const char* a;
    const char* b;
    int want;
  } comps[] = {{"C:\\a", "c:\\A\\", 0},
               {"C:\\a\\b", "C:\\a", 1},
               {"C:\\a", "C:\\a\\b", 2},
               {"C:\\ab", "C:\\a", 3},
               {"C:\\x", "D:\\x", 3}};
  for (auto& c : comps) {
    auto a = W(c.a), b = W(c.b);
    EXPECT_EQ(pathComp(P(a), P(b)), c.want) << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------- gFont

TEST(TextConv, CharacterCounting) {
  const char an[] = "a\xC3\xB1";
  EXPECT_EQ(gFont.utf8_strlen(an), 2);
  // Turns a character index into a byte offset: 'a' takes one byte and the next character two, so
  // index 2 is byte 3.
  EXPECT_EQ(gFont.utf8_glyphpos(an, 2), 3);
  EXPECT_EQ(gFont.utf8_glyphpos(an, 9), 3);               // stops at the terminator
  const char mixed[] = "x\xE3\x81\x82\xF0\x9F\x8E\xB5y";  // x, U+3042, U+1F3B5, y
  EXPECT_EQ(gFont.utf8_strlen(mixed), 4);
  EXPECT_EQ(gFont.UnicodeAt(mixed + 4), 0x1F3B5u);
  EXPECT_EQ(gFont.NextUnicode(mixed + 1), mixed + 4);
  // The first argument is the start of the text, and stepping back stops there. Byte 8 is 'y', and
  // the character before it starts at byte 4.
  EXPECT_EQ(gFont.PrevUnicode(mixed, mixed + 8), mixed + 4);
  EXPECT_EQ(gFont.PrevUnicode(mixed, mixed), mixed);
  EXPECT_EQ(gFont.LastUnicodeIn(mixed), mixed + 8);
  const char empty[] = "";
  // Even at the terminator it moves on one byte, so a loop must test for the end before stepping.
  EXPECT_EQ(gFont.NextUnicode(empty), empty + 1);
  // Truncated sequences count byte by byte and never pass the terminator.
  const char cut[] = "a\xE3\x81";
  EXPECT_EQ(gFont.utf8_strlen(cut), 3);
  EXPECT_EQ(gFont.NextUnicode(cut + 1), cut + 2);
}

TEST(TextConv, ToLatin1) {
  char out[16];
  // The euro sign, U+20AC, has no Latin-1 code and is dropped without a substitute.
  gFont.ConvUTF8toISO8859("a\xC3\xB1\xE2\x82\xAC", out, sizeof out);
  EXPECT_EQ(std::string(out), std::string("a\xF1"));
  gFont.ConvUTF8toISO8859("abcdef", out, 4);
  EXPECT_STREQ(out, "abc");
  // The lead byte C3 is dropped alone; the 'z' after it is not swallowed as its trail byte.
  gFont.ConvUTF8toISO8859("a\x80\xC3z", out, sizeof out);  // invalid bytes dropped
  EXPECT_STREQ(out, "az");
}

TEST(TextConv, Utf8AndUtf16RoundTrips) {
  // BMP text survives both directions; a character outside the BMP is
  // encoded from its surrogate pair and dropped on the way back.
  std::u16string text = u"Gr\u00fc\u00dfe \u65e5\u672c \u00e9";
  char u8[64];
  gFont.ConvUTF16toUTF8(reinterpret_cast<const unsigned short*>(text.c_str()), u8, sizeof u8);
  EXPECT_EQ(std::string(u8), QString::fromUtf16(text.c_str()).toStdString());
  unsigned short back[64];
  // The last argument counts 16-bit units, not bytes; passing sizeof back would claim 128 units
  // for an array of 64.
  gFont.ConvUTF8toUTF16(u8, back, 64);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back)), text);

  std::u16string astral = u"a\U0001F3B5b";
  // The pair D83C DFB5 combines to U+1F3B5 and takes four UTF-8 bytes. Encoding the two halves
  // separately would give six.
  gFont.ConvUTF16toUTF8(reinterpret_cast<const unsigned short*>(astral.c_str()), u8, sizeof u8);
  EXPECT_EQ(hex(u8), hex("a\xF0\x9F\x8E\xB5"
                         "b"));
  gFont.ConvUTF8toUTF16(u8, back, 64);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back)), u"ab");

  // Unpaired surrogates become U+FFFD; malformed UTF-8 is dropped.
  const unsigned short lone[] = {'x', 0xD800, 'y', 0xDC00, 0};
  gFont.ConvUTF16toUTF8(lone, u8, sizeof u8);
  EXPECT_EQ(hex(u8), hex("x\xEF\xBF\xBDy\xEF\xBF\xBD"));
  gFont.ConvUTF8toUTF16("a\xBF\xC3(\xE3\x81", back, 64);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back)), u"a(");
  // These three bytes decode to U+D800, a surrogate, and are dropped as a whole.
  gFont.ConvUTF8toUTF16("\xED\xA0\x80z", back, 64);  // an encoded surrogate
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back)), u"z");
}

TEST(TextConv, OutputIsCutOnWholeCharacters) {
  std::u16string two = u"\u3042\u3044";  // 3 bytes each
  char out[8];
  std::memset(out, 0x7F, sizeof out);
  // Two characters need 6 bytes plus a terminator, 7 in all. With room for 6 only the first is
  // written, ending at out[3], so out[4] keeps its fill.
  gFont.ConvUTF16toUTF8(reinterpret_cast<const unsigned short*>(two.c_str()), out, 6);
  EXPECT_EQ(std::string(out), std::string("\xE3\x81\x82"));
  EXPECT_EQ(out[4], 0x7F);
  gFont.ConvSJIStoUTF8("\x82\xA0\x82\xA2", out, 6);
  EXPECT_EQ(std::string(out), std::string("\xE3\x81\x82"));
  unsigned short u16out[3];
  gFont.ConvUTF8toUTF16("abcd", u16out, 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(u16out)), u"ab");
}

TEST(TextConv, HalfWidthKatakana) {
  // A base kana and a following mark merge into one character when a combined form exists.
  // Otherwise the mark becomes the combining U+3099 or U+309A, so the converter has to look one
  // unit ahead.
  struct {
    std::u16string in;
    std::u16string want;
  } cases[] = {
      {u"\uFF76\uFF9E", u"\u30AC"},        // ka + voiced mark = ga
      {u"\uFF8A\uFF9F", u"\u30D1"},        // ha + semi-voiced = pa
      {u"\uFF8A\uFF9E", u"\u30D0"},        // ha + voiced = ba
      {u"\uFF71\uFF9E", u"\u30A2\u3099"},  // a has no voiced form: the mark maps alone
      {u"\uFF76", u"\u30AB"},              // ka alone
      {u"\uFF61\uFF9F", u"\u3002\u309A"},  // full stop, mark alone
  };
  for (auto& c : cases) {
    char out[32];
    gFont.ConvUTF16toUTF8(reinterpret_cast<const unsigned short*>(c.in.c_str()), out, sizeof out);
    EXPECT_EQ(std::string(out), QString::fromUtf16(c.want.c_str()).toStdString());
  }
}

TEST(TextConv, ShiftJisToUtf8) {
  // Half-width pairs merge here as they do from UTF-16: B6 DE is ka plus voiced mark and gives ga.
  // A lead byte at the end is dropped.
  struct {
    const char* sjis;
    std::u16string want;
  } cases[] = {
      {"\x93\xFA\x96\x7B\x8C\xEA", u"\u65E5\u672C\u8A9E"},  // 日本語
      {"abc \x82\xA0!", u"abc \u3042!"},
      {"\xB6\xDE\xCA\xDF", u"\u30AC\u30D1"},  // half-width ga, pa
      {"\xB1", u"\u30A2"},
      {"ab\x82", u"ab"},  // lead byte without trail
  };
  for (auto& c : cases) {
    char out[64];
    gFont.ConvSJIStoUTF8(c.sjis, out, sizeof out);
    EXPECT_EQ(std::string(out), QString::fromUtf16(c.want.c_str()).toStdString()) << c.sjis;
  }
}

TEST(TextConv, CategoriesAndScripts) {
  // 0x39/0x3A and 0x036F/0x0370 sit on either side of range ends. Digits outside ASCII, such as
  // U+0665 and U+FF10, count as numeric too.
  struct {
    unsigned cp;
    int numeric;
    int combining;
  } cases[] = {
      {0x30, 1, 0},   {0x39, 1, 0},   {0x3A, 0, 0},   {0x41, 0, 0},   {0x0665, 1, 0},
      {0x0300, 0, 1}, {0x036F, 0, 1}, {0x0370, 0, 0}, {0xFF10, 1, 0}, {0x3099, 0, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(gFont.IsUnicodeNumeric(c.cp), c.numeric) << std::hex << c.cp;
    EXPECT_EQ(gFont.IsUnicodeCombining(c.cp), c.combining) << std::hex << c.cp;
  }
  // A result of 0 does not mean malformed: this text is valid UTF-8 but has no character from 256
  // up.
  EXPECT_EQ(gFont.IsUTF8String("a\xC3\xB1"), 0);  // ñ lies below 256
  EXPECT_EQ(gFont.IsUTF8String("a\xE3\x81\x82"), 1);
  EXPECT_EQ(gFont.IsUTF8String("\xE3\x81"), 0);  // truncated
  EXPECT_EQ(gFont.reserved, nullptr);
  EXPECT_EQ(gFont.GetFont(3), nullptr);
}

TEST(TextConv, GlyphMapping) {
  // With these values U+3042 maps to 107, which is 7 + 100, while 0x41 stays as it is. Modes 0 and
  // 4 pass the code point through, and mode 6 gives 0.
  tFont f{2, 7, 100};
  EXPECT_EQ(ConvUTF32_Glyph(&f, 0x41), 0x41u);
  EXPECT_EQ(ConvUTF32_Glyph(&f, 0x3042), 107u);
  f.mode = 0;
  EXPECT_EQ(ConvUTF32_Glyph(&f, 0x3042), 0x3042u);
  f.mode = 4;
  EXPECT_EQ(ConvUTF32_Glyph(&f, 0x3042), 0x3042u);
  f.mode = 6;
  EXPECT_EQ(ConvUTF32_Glyph(&f, 0x3042), 0u);
}

TEST(VersionRecord, FixedVersionAndBuild) {
  const tDeviceVersion* a = GetVersionMODRIK();
  SetRemoteVersion(3, 4);
  SetFpgaVersion("fpga 2");
  const tDeviceVersion* b = GetVersionMODRIK();
  // Both calls return the same shared record, so a pointer fetched before the setters ran also
  // sees the new values.
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->version, 6101);
  EXPECT_EQ(b->build, 72);
  EXPECT_EQ(b->word2, 1);
  EXPECT_EQ(b->remoteVersion[0], 3);
  EXPECT_STREQ(b->fpgaVersion, "fpga 2");
  const unsigned char* rom = GetVersionInRom();
  EXPECT_EQ(rom[0], 0x00);
  EXPECT_EQ(rom[1], 0x64);
  EXPECT_EQ(rom[2], 0x00);
  EXPECT_EQ(rom[3], 0x01);
}

}  // namespace
