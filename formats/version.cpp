/*
 * Keeps one version record behind a mutex: the setters change it, and GetVersionMODRIK copies it
 * to a shared static record where version and build are replaced.
 */
#include "formats/version.h"

#include <mutex>

namespace {
tDeviceVersion DeviceVersion = {0, 0, 1, 0, __DATE__, __TIME__, "", "", "", "", {0, 0}};
tDeviceVersion sVersionCopy;
std::mutex sVersionLock;  // the tag writer may run on several threads
const unsigned char kVersionInRom[8] = {0x00, 0x64, 0x00, 0x01, 0, 0, 0, 0};
}  // namespace

const tDeviceVersion* GetVersionMODRIK() {
  std::lock_guard<std::mutex> lock(sVersionLock);
  sVersionCopy = DeviceVersion;
  sVersionCopy.version = 6101;
  sVersionCopy.build = 72;
  return &sVersionCopy;
}

void SetFpgaVersion(const char* text) {
  std::lock_guard<std::mutex> l(sVersionLock);
  // Only the pointer is stored, so the text must outlive every later use of the record or its
  // copies.
  DeviceVersion.fpgaVersion = text;
}
void SetPLDVersion(const char* text) {
  std::lock_guard<std::mutex> l(sVersionLock);
  DeviceVersion.pldVersion = text;
}
void SetRemoteVersion(unsigned short a, unsigned short b) {
  std::lock_guard<std::mutex> l(sVersionLock);
  DeviceVersion.remoteVersion[0] = a;
  DeviceVersion.remoteVersion[1] = b;
}
const unsigned char* GetVersionInRom() { return kVersionInRom; }
