// USB device presence probe: looks for a device by vendor and product id in
// sysfs (<root>/bus/usb/devices/*/idVendor, idProduct). The root is
// injectable for tests; the ids are a setting with neutral defaults.
#ifndef SCULPT_PLATFORM_USBPROBE_H
#define SCULPT_PLATFORM_USBPROBE_H

#include <cstdint>
#include <string>

struct tUsbProbeIds {
  uint32_t vendor = 0x1209;  // neutral defaults: a test id, no maker's product
  uint32_t product = 0x0001;
};

// The ids looked for: the setting, else SCULPT_USB_PROBE_ID ("vvvv:pppp",
// hexadecimal), else the defaults.
tUsbProbeIds usbProbe_ids();
void usbProbe_setIds(const tUsbProbeIds& ids);
void usbProbe_clearIds();

// The sysfs root: the setting, else SCULPT_SYSFS_ROOT, else "/sys".
std::string usbProbe_root();
void usbProbe_setRoot(const std::string& root);

enum { kUsbProbeFound = 1, kUsbProbeNotFound = 0, kUsbProbeUnreadable = -1 };

// Looks for the first device (in name order) with both ids. Returns
// kUsbProbeFound with *devicePath set to its sysfs folder, kUsbProbeNotFound,
// or kUsbProbeUnreadable when the device folder cannot be read.
int usbProbe_find(const std::string& root, uint32_t vendor, uint32_t product,
                  std::string* devicePath = nullptr);

// What the probe keeps of a found device (nothing reads it further).
struct tUsbDeviceHandle {
  bool present = false;
  std::string path;
};

// Probes once with the configured ids and root and prints "Device not found"
// or "Device is present." on standard output. Returns whether it was found.
bool serachQUORUSBAudio(tUsbDeviceHandle* keep = nullptr);

#endif
