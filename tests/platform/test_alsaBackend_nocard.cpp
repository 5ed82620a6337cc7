// A machine without a sound card still starts: only the virtual devices are
// listed, and the default output is one of them.
#include "audio/coreAudioWrap.h"
#include "platform/audioHal.h"
#include "platform/virtualBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool machineHasSoundCard() {
  std::ifstream f("/proc/asound/cards");
  std::string line;
  while (std::getline(f, line))
    if (line.find("no soundcards") == std::string::npos && !line.empty()) return true;
  return false;
}

TEST(AlsaNoCard, OnlyVirtualDevicesAreListed) {
  if (machineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  // An empty HOME: no user configuration that could define a PCM.
  char tmpl[] = "/tmp/sculpt-nocard-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("HOME", tmpl, 1);
  unsetenv("SCULPT_ALSA");
  unsetenv("SCULPT_VIRTUAL_DEVICES");
  virt_setConfig("");  // the built-in virtual devices

  tHalDeviceId ids[64];
  uint32_t n = 64;
  ASSERT_EQ(hal_getDevices(ids, &n), kHalOk);
  ASSERT_GE(n, 1u);
  for (uint32_t i = 0; i < n; ++i) {
    std::string uid;
    ASSERT_EQ(hal_getUID(ids[i], &uid), kHalOk);
    EXPECT_EQ(uid.rfind("virtual:", 0), 0u) << uid;
  }
  tHalDeviceId def = 0;
  ASSERT_EQ(hal_getDefaultOutput(&def), kHalOk);
  std::string name;
  ASSERT_EQ(hal_getName(def, &name), kHalOk);
  EXPECT_EQ(name, "Virtual Output");

  CCoreAudioIOThread dev;
  dev.getDevNames();
  ASSERT_EQ(dev.mDevCount, 2);
  EXPECT_EQ(dev.mDevNames[0], "Virtual Output");
  EXPECT_EQ(dev.mDevNames[1], "Virtual Multichannel");
  dev.getDevSystemInfo(int(dev.mDevIds[0]));
  EXPECT_EQ(dev.mRateCount, 8);
  EXPECT_EQ(dev.mRates[7], 384000);
  rmdir(tmpl);
}

}  // namespace
