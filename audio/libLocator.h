// Locates and loads libtonmorph.so.1 for every part of the application that
// calls into the library, always by absolute path: the executable's folder
// first, then ../lib beside it. The current folder is never searched. All
// callers load the same file, so the process holds one copy of the library
// and its state.
//
// Tests (and tools run from a build tree) point the locator at a built
// library with tonmorphLib_setOverride (for example with TONMORPH_LIB).
#ifndef SCULPT_AUDIO_LIBLOCATOR_H
#define SCULPT_AUDIO_LIBLOCATOR_H

#include <QLibrary>
#include <QString>
#include <QStringList>

// File names tried in each folder, in order.
extern const char* const kTonmorphLibNames[2];  // "libtonmorph.so.1", "libtonmorph.so"

// An absolute path used instead of the search (empty: search again).
void tonmorphLib_setOverride(const QString& absolutePath);
QString tonmorphLib_override();

// The folders searched, in order (absolute, without trailing slash).
QStringList tonmorphLib_searchFolders();

// The absolute path of the library to load, or an empty string when none of
// the candidates exists.
QString tonmorphLib_path();

// Points `lib` at the located file and loads it. False (and lib untouched
// apart from its file name) when no candidate exists or the load fails.
bool tonmorphLib_load(QLibrary* lib);

// Resolves one entry point of the located library (loading it on first use
// through a process-wide handle); null when the library or the symbol is
// missing.
QFunctionPointer tonmorphLib_resolve(const char* symbol);

#endif
