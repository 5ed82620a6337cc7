#pragma once
// The tag record that the format modules exchange with their callers, and the
// ID3v2 tag of DSF files: the ID3v2.3 writer (texts, album art and the marks
// of a mark list in a synchronised-text frame), the reader of ID3v2.2, 2.3
// and 2.4 tags, and the tag slots of the DSF operation table.
#include <cstddef>
#include <cstdio>

// Texts are caller-owned, NUL-terminated 16-bit buffers the record points to.
struct tID3tagInfoAFile {
  int track;       // 0 = none
  int trackTotal;  // 0 = none
  short* title;
  short* artist;
  short* album;
  int year;    // -1 or 0 = none
  int month;   // 1..12, 0 = none
  int day;     // 1..31, 0 = none
  int hour;    // 0..23, -1 = none
  int minute;  // 0..59, -1 = none
  short* comment;
  short* genre;
  short* albumArtPath;  // picture to embed (write) / file holding the extracted picture (read)
  bool albumArtValid;
  int tcSecond;  // kept for the application's tag editor; never read here
  int tcFrame;
};
static_assert(sizeof(tID3tagInfoAFile) == 96, "tID3tagInfoAFile size");
static_assert(offsetof(tID3tagInfoAFile, title) == 8, "layout");
static_assert(offsetof(tID3tagInfoAFile, year) == 32, "layout");
static_assert(offsetof(tID3tagInfoAFile, comment) == 56, "layout");
static_assert(offsetof(tID3tagInfoAFile, albumArtPath) == 72, "layout");
static_assert(offsetof(tID3tagInfoAFile, albumArtValid) == 80, "layout");
static_assert(offsetof(tID3tagInfoAFile, tcSecond) == 84, "layout");
static_assert(offsetof(tID3tagInfoAFile, tcFrame) == 88, "layout");

// Capacities (in 16-bit units, NUL included) of the caller's text buffers.
enum {
  kID3TextUnits = 256,
  kID3CommentUnits = 512,
  kID3PathUnits = 256,
  kID3StorePathUnits = 1024,  // a registered picture path may be longer
};

// A registered tag: the record plus its own bounded copies of the texts.
struct tID3tagStore {
  tID3tagInfoAFile rec;  // its text pointers point into the arrays below
  short title[kID3TextUnits];
  short artist[kID3TextUnits];
  short album[kID3TextUnits];
  short comment[kID3CommentUnits];
  short genre[kID3TextUnits];
  short path[kID3StorePathUnits];
  bool saved;
};
// Copies src (and the texts it points to, cut to the capacities) into store
// and arms it; a null src disarms it.
void id3_storeTag(tID3tagStore* store, const tID3tagInfoAFile* src);

// ---- the tag of a DSF file (the DSF module hands over the facts needed) ----
// Writes or rewrites the tag behind the sample data from mark list `list`
// (only when its modify flag is set) and the registered record; `rate` is
// the file's sample rate (null: its "fmt " is unreadable). 1 with
// *tagOffset where the tag now starts (the caller records it and the file
// size in its header), 0 when nothing was to be written; -1 no rate or the
// rewrite failed; -17 file size unknown.
int id3_saveCueData(FILE* file, const unsigned* rate, int list, unsigned long long* tagOffset);
// Refills mark list `list` from the tag's mark frame (positions stored as
// milliseconds are scaled by `rate`); 0.
int id3_loadCueData(FILE* file, unsigned rate, int list);
// ---- tag slots of gDSF ----
// Fills the record from the tag (and disarms the registered text frames); 0.
int id3_loadTagData(FILE* file, tID3tagInfoAFile* tag);
// Keeps a copy of the record for the next tag write; 0.
int id3_registerTagData(tID3tagInfoAFile* tag);

// The reader: with a record, fills its texts, numbers and picture; always
// collects the mark frame. 0 (also when the file has no tag).
int readID3v2Tag(FILE* file, tID3tagInfoAFile* tag);

// ---- helpers shared by the DSD format modules ----
// Offset and version (2, 3 or 4) of a DSF file's ID3v2 tag. 0 or -1.
int id3_findTag(FILE* file, unsigned long long* offset, int* version);
