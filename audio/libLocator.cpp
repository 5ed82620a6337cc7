/*
 * Finds the library file and loads it, either into a QLibrary the caller owns or into one shared
 * handle used for resolving symbols. Both ways go through locate, which takes the override as an
 * argument; the override and the shared handle are guarded by one mutex.
 */
#include "audio/libLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>
#include <mutex>

const char* const kTonmorphLibNames[2] = {"libtonmorph.so.1", "libtonmorph.so"};

namespace {

std::mutex gLocatorMutex;
QString gOverride;                  // guarded by gLocatorMutex
std::unique_ptr<QLibrary> gShared;  // guarded by gLocatorMutex

// The folder of the running executable, from the application object when
// there is one, else from /proc/self/exe.
QString executableFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  QFileInfo exe(QStringLiteral("/proc/self/exe"));
  const QString target = exe.symLinkTarget();
  return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

}  // namespace

void tonmorphLib_setOverride(const QString& absolutePath) {
  std::lock_guard<std::mutex> g(gLocatorMutex);
  gOverride = absolutePath;
}

QString tonmorphLib_override() {
  std::lock_guard<std::mutex> g(gLocatorMutex);
  return gOverride;
}

QStringList tonmorphLib_searchFolders() {
  QStringList folders;
  const QString exe = executableFolder();
  // An unknown or relative folder ends the search here, so no candidate can depend on the current
  // folder.
  if (exe.isEmpty() || !QDir::isAbsolutePath(exe)) return folders;
  // /opt/app/bin yields /opt/app/bin and /opt/app/lib.
  folders << QDir::cleanPath(exe) << QDir::cleanPath(exe + QStringLiteral("/../lib"));
  return folders;
}

// The located file for an override (empty: search the folders).
static QString locate(const QString& forced) {
  // An override that names no file gives an empty result; it does not fall back to the search.
  if (!forced.isEmpty())
    return QDir::isAbsolutePath(forced) && QFileInfo(forced).isFile() ? forced : QString();
  for (const QString& folder : tonmorphLib_searchFolders())
    for (const char* name : kTonmorphLibNames) {
      const QString p = folder + QLatin1Char('/') + QLatin1String(name);
      if (QFileInfo(p).isFile()) return p;
    }
  return QString();
}

QString tonmorphLib_path() { return locate(tonmorphLib_override()); }

bool tonmorphLib_load(QLibrary* lib) {
  if (!lib) return false;
  const QString p = tonmorphLib_path();
  if (p.isEmpty()) return false;
  lib->setFileName(p);
  return lib->load();
}

QFunctionPointer tonmorphLib_resolve(const char* symbol) {
  std::lock_guard<std::mutex> g(gLocatorMutex);
  // Once loaded, the handle stays, whatever override is set later. A failed load is tried again on
  // the next call.
  if (!gShared || !gShared->isLoaded()) {
    // tonmorphLib_path would lock the mutex already held here and deadlock.
    const QString p = locate(gOverride);
    if (p.isEmpty()) return nullptr;
    gShared.reset(new QLibrary(p));
    if (!gShared->load()) return nullptr;
  }
  return gShared->resolve(symbol);
}
