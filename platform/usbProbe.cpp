/*
 * Searches the USB entries in sysfs for one vendor and product pair. The ids and the root come
 * from a stored setting, the environment or a default, in that order, and sMutex guards the
 * settings. The probe copies both before it searches, so no lock is held during file access.
 */
#include "platform/usbProbe.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex sMutex;
bool sIdsSet = false;
tUsbProbeIds sIds;
std::string sRoot;

// Reads a sysfs hex id file ("1209\n"); false when missing or malformed.
bool readHexId(const std::string& path, uint32_t* v) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[32] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  char* end = nullptr;
  unsigned long x = std::strtoul(buf, &end, 16);
  // No digits at all leaves end at buf. USB ids are 16 bits wide, so larger values are malformed.
  if (end == buf || x > 0xFFFF) return false;
  while (*end == '\n' || *end == ' ' || *end == '\r') ++end;
  if (*end != 0) return false;
  *v = uint32_t(x);
  return true;
}

bool parseIds(const char* text, tUsbProbeIds* ids) {
  unsigned v = 0, p = 0;
  char tail = 0;
  // The %c catches trailing text: "1209:0001x" converts three items and is refused. On failure ids
  // stays untouched, so the caller keeps its defaults.
  if (std::sscanf(text, "%x:%x%c", &v, &p, &tail) != 2 || v > 0xFFFF || p > 0xFFFF) return false;
  ids->vendor = v;
  ids->product = p;
  return true;
}

}  // namespace

tUsbProbeIds usbProbe_ids() {
  std::lock_guard<std::mutex> g(sMutex);
  if (sIdsSet) return sIds;
  tUsbProbeIds ids;
  if (const char* env = std::getenv("SCULPT_USB_PROBE_ID")) parseIds(env, &ids);
  return ids;
}

void usbProbe_setIds(const tUsbProbeIds& ids) {
  std::lock_guard<std::mutex> g(sMutex);
  sIds = ids;
  sIdsSet = true;
}

void usbProbe_clearIds() {
  std::lock_guard<std::mutex> g(sMutex);
  // The old value stays in sIds but is no longer consulted.
  sIdsSet = false;
}

std::string usbProbe_root() {
  std::lock_guard<std::mutex> g(sMutex);
  if (!sRoot.empty()) return sRoot;
  const char* env = std::getenv("SCULPT_SYSFS_ROOT");
  return (env && *env) ? env : "/sys";
}

void usbProbe_setRoot(const std::string& root) {
  std::lock_guard<std::mutex> g(sMutex);
  sRoot = root;
}

int usbProbe_find(const std::string& root, uint32_t vendor, uint32_t product,
                  std::string* devicePath) {
  const std::string dir = root + "/bus/usb/devices";
  DIR* d = opendir(dir.c_str());
  if (!d) return kUsbProbeUnreadable;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order; sorting makes the choice repeatable among equal devices. The
  // order is by character, so "1-10" comes before "1-2".
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string p = dir + "/" + n;
    uint32_t v = 0, pr = 0;
    if (!readHexId(p + "/idVendor", &v) || !readHexId(p + "/idProduct", &pr))
      continue;  // interfaces and hubs without ids, unreadable entries
    if (v == vendor && pr == product) {
      if (devicePath) *devicePath = p;
      return kUsbProbeFound;
    }
  }
  return kUsbProbeNotFound;
}

bool serachQUORUSBAudio(tUsbDeviceHandle* keep) {
  tUsbProbeIds ids = usbProbe_ids();
  std::string path;
  // An unreadable device folder counts as not found here.
  bool found = usbProbe_find(usbProbe_root(), ids.vendor, ids.product, &path) == kUsbProbeFound;
  if (!found) {
    std::printf("Device not found\n");
  } else {
    std::printf("Device is present.\n");
  }
  std::fflush(stdout);
  if (keep) {
    keep->present = found;
    keep->path = found ? path : std::string();
  }
  return found;
}
