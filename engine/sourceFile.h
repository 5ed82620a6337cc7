#pragma once
// The one way into a source file for every entry point: open (regular files
// only), the type from the extension, the sample format and data position;
// the lock of the format modules' shared state; the exception guard of the
// C entry points.
#include <cstdio>
#include <mutex>

#include "engine/tonmorphTypes.h"
#include "formats/audioFile.h"

// The sample format and data position of an open file: the file's handle
// (audiofile_open) with the console texts and codes of its steps (-7, -8,
// -9). Zero rate, bits or channels are refused (-8). dataBytes is the
// signal's byte count. It reads the file only (no shared state of the format
// modules): no lock is needed. `quiet` keeps the console texts back.
using tTmSourceFormat = tAfFile;
// `pcmTags`: a 32- or 64-bit sample format other than integer (1) or float
// (3) is refused as well (-35), right after the format is read.
int tonmorph_readSourceFormat(int type, FILE* file, tTmSourceFormat* out, bool quiet = false,
                              bool pcmTags = false);
// Opens a file an entry point reads, the one way for every entry point: a
// regular file only (nothing waits on a FIFO or device), of type `type`, or
// for kTmFileFromExtension of the type its extension names (".wav", ".dsf",
// ".dff", ".wsd"; any other is refused). 0 with *file open and *typeOut set;
// kTmErrReadOpen when it cannot be opened; kTmErrCheckHeader for an
// extension outside the table (*file stays null).
int tonmorph_openSource(const short* path, const char* mode, int type, FILE** file, int* typeOut);
// Bits of one frame of the format, in 64 bits (header fields never wrap).
inline unsigned long long tonmorph_frameBits(const tTmSourceFormat& f) {
  return (unsigned long long)f.channels * f.bits;
}

// Runs the body of an exported entry point: no exception crosses the C
// boundary; one that escapes the body gives `failCode`.
template <typename F>
int tonmorph_guard(int failCode, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failCode;
  }
}
template <typename F>
void tonmorph_guardVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {}
}

// File type index from the path's extension (".wav" 0, ".dsf" 2, ".dff" 3,
// ".wsd" 4, compared case-insensitively), or -1.
int getFileTypeFromExtention(const short* path);

// Guards the format modules' shared state for the short phases that touch
// it: the shared mark lists (file information reads marks through one), the
// registered tag (registered, cleared by a tag load, taken by a target's tag
// write: a conversion's end), and a combine. Reading a header needs no lock,
// nor do a conversion's marks (its own list). Hold it only around such
// phases, never across the sample loop of a conversion or an overview.
std::mutex& tonmorph_formatLock();
