// USB presence probe on fake sysfs trees.
#include "platform/usbProbe.h"
#include "tests/support/testEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The root and ids handed to the probe outlive a single test, so TearDown clears both before the
// scratch folder is removed; otherwise the next test would search a tree that is gone.
class UsbProbe : public tb::ScratchDir {
 protected:
  // One device folder with the given id file contents (nullptr: no file).
  void device(const std::string& name, const char* vendor, const char* product) {
    // The folder is made even when both ids are nullptr, which is how an interface entry looks:
    // present, but without id files.
    fs::path p = fs::path(dir) / "bus/usb/devices" / name;
    fs::create_directories(p);
    if (vendor) std::ofstream(p / "idVendor") << vendor;
    if (product) std::ofstream(p / "idProduct") << product;
  }
  void TearDown() override {
    usbProbe_setRoot("");
    usbProbe_clearIds();
    tb::ScratchDir::TearDown();
  }
};

TEST_F(UsbProbe, FindsTheFirstDeviceWithBothIds) {
  device("usb1", "1d6b\n", "0002\n");   // root hub
  device("1-1", "abcd\n", "0001\n");    // same product id, other vendor
  device("1-1:1.0", nullptr, nullptr);  // an interface: no ids
  device("1-2", "ABCD\n", "1234\n");    // upper-case hex
  device("1-3", "abcd\n", "1234\n");
  device("1-4", "zz\n", "1234\n");  // malformed
  std::string path;
  // 1-2 and 1-3 both carry abcd:1234, so the returned path shows which one wins: the lower name,
  // whose ids are upper-case.
  EXPECT_EQ(usbProbe_find(dir, 0xabcd, 0x1234, &path), kUsbProbeFound);
  EXPECT_EQ(path, dir + "/bus/usb/devices/1-2");
  EXPECT_EQ(usbProbe_find(dir, 0xabcd, 0x9999), kUsbProbeNotFound);
  EXPECT_EQ(usbProbe_find(dir, 0x1d6b, 0x0002), kUsbProbeFound);
}

TEST_F(UsbProbe, PrintsPresentAbsentAndSurvivesAnUnreadableTree) {
  device("2-1", "1209\n", "0001\n");
  device("2-2", "0abc\n", "0def\n");
  // The third case asks for the vendor of 2-2 with the product of 2-1: both ids must match within
  // one folder, not somewhere in the tree.
  struct Case {
    std::string root;
    tUsbProbeIds ids;
    bool found;
    const char* text;
  } cases[] = {
      {dir, tUsbProbeIds{0x1209, 0x0001}, true, "Device is present.\n"},
      {dir, tUsbProbeIds{0x0abc, 0x0def}, true, "Device is present.\n"},
      {dir, tUsbProbeIds{0x0abc, 0x0001}, false, "Device not found\n"},
      {dir + "/missing", tUsbProbeIds{0x1209, 0x0001}, false, "Device not found\n"},
  };
  for (const Case& c : cases) {
    usbProbe_setRoot(c.root);
    usbProbe_setIds(c.ids);
    tUsbDeviceHandle h;
    // Only the call itself is captured, and the text is fetched before the checks so that their
    // own output cannot mix with it.
    testing::internal::CaptureStdout();
    bool found = serachQUORUSBAudio(&h);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, c.found) << c.root;
    EXPECT_EQ(h.present, c.found);
    EXPECT_EQ(out, c.text);
  }
  // usbProbe_find tells an unreadable tree from an absent device, while the printing call above
  // reports both as not found.
  EXPECT_EQ(usbProbe_find(dir + "/missing", 1, 1), kUsbProbeUnreadable);
  // The device folder is a file: unreadable, not a crash.
  fs::create_directories(path("file/bus/usb"));
  std::ofstream(path("file/bus/usb/devices")) << "x";
  EXPECT_EQ(usbProbe_find(path("file"), 1, 1), kUsbProbeUnreadable);
}

TEST_F(UsbProbe, IdsComeFromTheEnvironmentWhenNotSet) {
  setenv("SCULPT_USB_PROBE_ID", "beef:cafe", 1);
  tUsbProbeIds ids = usbProbe_ids();
  EXPECT_EQ(ids.vendor, 0xbeefu);
  EXPECT_EQ(ids.product, 0xcafeu);
  setenv("SCULPT_USB_PROBE_ID", "nonsense", 1);
  ids = usbProbe_ids();
  // A value that does not parse falls back to the defaults; beef from the earlier value must not
  // linger.
  EXPECT_EQ(ids.vendor, tUsbProbeIds().vendor);  // the defaults
  unsetenv("SCULPT_USB_PROBE_ID");
  setenv("SCULPT_SYSFS_ROOT", dir.c_str(), 1);
  EXPECT_EQ(usbProbe_root(), dir);
  unsetenv("SCULPT_SYSFS_ROOT");
  EXPECT_EQ(usbProbe_root(), "/sys");
}

}  // namespace
