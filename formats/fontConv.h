#pragma once
// Text conversion helpers (UTF-8, UTF-16, Shift-JIS, ISO 8859-1) offered as
// the table `gFont`, with two font stubs of a display toolkit.
#include "formats/tmExport.h"

typedef int tFONT_ID;
struct tFont {
  int mode;  // bits 1 and 2 select the glyph mapping
  unsigned int fallbackGlyph;
  unsigned int base;
};

struct tFontTable {
  void (*FontInit)();
  tFont* (*GetFont)(tFONT_ID id);
  int (*utf8_strlen)(const char* s);
  int (*utf8_glyphpos)(const char* s, int n);
  char* (*ConvSJIStoUTF8)(const char* in, char* out, int size);
  char* (*ConvUTF16toUTF8)(const unsigned short* in, char* out, int size);
  char* (*ConvUTF8toISO8859)(const char* in, char* out, int count);
  unsigned short* (*ConvUTF8toUTF16)(const char* in, unsigned short* out, int count);
  int (*IsUnicodeCombining)(unsigned int cp);
  int (*IsUnicodeNumeric)(unsigned int cp);
  int (*IsUTF8String)(const char* s);
  const char* (*LastUnicodeIn)(const char* s);
  unsigned int (*UnicodeAt)(const char* p);
  const char* (*PrevUnicode)(const char* start, const char* p);
  const char* (*NextUnicode)(const char* p);
  void* reserved;  // empty slot
};

TM_EXPORT const tFontTable gFont;

unsigned int ConvUTF32_Glyph(const tFont* font, unsigned int cp);
