// Device decisions: DoP permission, the rate list, the rate fit and the
// PCM-or-DSD question.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "app/deviceRates.h"

namespace {

// Checks by table how the rates a device reports become the list of rate texts, how a chosen text
// turns back into a rate, how a rate is fitted to a device, and whether DoP is permitted. That
// permission combines a built-in device table with an array of user slots, which
// deviceRates_registerDop fills and deviceRates_dopDecision reads. Lists are compared by their
// texts, so order and duplicates count too.
QStringList texts(const QVector<tRateItem>& items) {
  QStringList t;
  for (const auto& i : items) t << i.text;
  return t;
}

const QVector<int> kAllPcm = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

TEST(DeviceRates, RateListTable) {
  struct Row {
    const char* name;
    tRateListInput in;
    QStringList expected;
  };
  tRateListInput unlisted;
  unlisted.reported = kAllPcm;
  tRateListInput afterPcm = unlisted;
  // With DoP not offered, "2.8MHz" and "5.6MHz" leave the list and so does "352.8kHz", while
  // "384kHz" stays.
  afterPcm.dopOffered = false;
  tRateListInput afterPcm705 = afterPcm;
  // DoP carries 16 DSD bits per channel in each PCM frame, so 705600 * 16 = 11289600. The reported
  // 705.6 kHz therefore appears as "11.2MHz" and not under its own value, even with dopOffered
  // cleared.
  afterPcm705.reported << 705600;
  tRateListInput native = unlisted;
  // Native DSD rates are listed in their own right and the DoP items follow them, which is why
  // "2.8MHz" and "5.6MHz" are expected twice.
  native.reported << 705600 << 2822400 << 5644800 << 11289600;
  native.nativeDsd = true;
  native.listed = true;
  tRateListInput refused = unlisted;
  refused.listed = true;
  refused.dopAllowed = false;
  tRateListInput reversed = unlisted;
  // The list order comes from deviceRates_buildList and must not depend on the order in which a
  // driver reports its rates.
  std::reverse(reversed.reported.begin(), reversed.reported.end());
  tRateListInput no384 = unlisted;
  // Here 352.8 kHz shows up only as its DoP rate, 352800 * 16 = 5644800. Without 176.4 kHz there
  // is no carrier for "2.8MHz".
  no384.reported = {44100, 48000, 352800};
  const Row rows[] = {
      {"unlisted device",
       unlisted,
       {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz",
        "2.8MHz", "5.6MHz"}},
      {"after the answer PCM",
       afterPcm,
       {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "384kHz"}},
      {"after PCM, 705.6 kHz reported",
       afterPcm705,
       {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "384kHz", "11.2MHz"}},
      {"native DSD device",
       native,
       {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz",
        "2.8MHz", "5.6MHz", "11.2MHz", "2.8MHz", "5.6MHz"}},
      {"DoP refused",
       refused,
       {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz"}},
      {"rates reported in reverse",
       reversed,
       {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz",
        "2.8MHz", "5.6MHz"}},
      {"352.8 kHz without 384 kHz", no384, {"44.1kHz", "48kHz", "5.6MHz"}},
  };
  for (const Row& r : rows) EXPECT_EQ(texts(deviceRates_buildList(r.in)), r.expected) << r.name;
  // The native device's list holds no 11.2 MHz DoP item: its one "11.2MHz" is the native rate.
  const auto nat = deviceRates_buildList(native);
  EXPECT_EQ(
      std::count_if(nat.begin(), nat.end(), [](const tRateItem& i) { return i.rate == 11289600; }),
      1);
}

TEST(DeviceRates, RateListIsCapped) {
  tRateListInput in;
  // Reports 480 rates, 12 in each of 40 rounds, to press against the cap with repeated entries.
  for (int i = 0; i < 40; ++i) in.reported << kAllPcm << 2822400 << 5644800 << 11289600 << 705600;
  EXPECT_LE(deviceRates_buildList(in).size(), kMaxDeviceRates);
}

TEST(DeviceRates, DopDecisionTable) {
  tDopDevEntry user[kUserDopSlots];
  for (auto& u : user) u = {QStringLiteral("None"), false};
  struct Row {
    const char* device;
    bool allowed;
    bool listed;
  };
  // Entries match as part of the device name. A device that matches nothing is allowed but has
  // listed false, which keeps the default apart from a real entry that allows DoP.
  const Row builtIn[] = {
      {"ZOOM UAC-2 Driver", false, true}, {"QUOR USB AUDIO DEVICE", true, true},
      {"OPPO HA-2 USB", true, true},      {"Scarlett 2i2 USB", false, true},
      {"Some Unknown DAC", true, false},  {"zoom uac-2", true, false},  // case-sensitive
  };
  for (const Row& r : builtIn) {
    const tDopDecision d =
        deviceRates_dopDecision(QString::fromLatin1(r.device), user, kUserDopSlots);
    EXPECT_EQ(d.dopAllowed, r.allowed) << r.device;
    EXPECT_EQ(d.listed, r.listed) << r.device;
  }
  // A user slot is searched after the table and wins.
  user[3] = {QStringLiteral("ZOOM"), true};
  EXPECT_TRUE(
      deviceRates_dopDecision(QStringLiteral("ZOOM UAC-2"), user, kUserDopSlots).dopAllowed);
  // Free slots (empty names included) never match a device.
  user[3] = {QString(), false};
  user[4] = {QStringLiteral("true"), false};
  const tDopDecision d =
      deviceRates_dopDecision(QStringLiteral("Some Unknown DAC"), user, kUserDopSlots);
  // Both slots above carry dopAllowed false, so a match with either would show here as a refusal.
  EXPECT_TRUE(d.dopAllowed);
  EXPECT_FALSE(d.listed);
}

TEST(DeviceRates, RegisterIntoTheFirstFreeSlot) {
  tDopDevEntry user[kUserDopSlots];
  for (auto& u : user) u = {QStringLiteral("Taken"), true};
  user[2] = {QStringLiteral("NONE"), true};
  user[5] = {QString(), true};
  // Returns the index of the slot it filled. Slot 2 is free despite its dopAllowed of true,
  // because the name alone decides; once it is taken, the next call moves on to slot 5.
  EXPECT_EQ(deviceRates_registerDop(user, kUserDopSlots, QStringLiteral("My DAC"), false), 2);
  EXPECT_EQ(user[2].name, "My DAC");
  EXPECT_FALSE(user[2].dopAllowed);
  EXPECT_EQ(deviceRates_registerDop(user, kUserDopSlots, QStringLiteral("Other"), true), 5);
  // With no free slot left the result is -1, so a caller has to check it before using it as an
  // index.
  EXPECT_EQ(deviceRates_registerDop(user, kUserDopSlots, QStringLiteral("Third"), true), -1);
  for (const char* free : {"", "false", "true", "NONE", "None"})
    EXPECT_TRUE(deviceRates_isFreeSlot(free)) << free;
  // The free markers are compared whole and by case, so "none" or a trailing space makes an
  // ordinary device name.
  for (const char* used : {"none", "None ", "X"})
    EXPECT_FALSE(deviceRates_isFreeSlot(used)) << used;
}

TEST(DeviceRates, TextToRate) {
  // The index is not a list position: it jumps from 7 at "384kHz" to 16 at "2.8MHz". "AUTO" and
  // "(offline)" give rate 0 and index 0, the index of "44.1kHz", so only the flags tell them
  // apart.
  const struct {
    const char* text;
    int rate, index;
    bool isAuto, offline;
  } rows[] = {
      {"44.1kHz", 44100, 0, false, false},     {"48kHz", 48000, 1, false, false},
      {"88.2kHz", 88200, 2, false, false},     {"96kHz", 96000, 3, false, false},
      {"176.4kHz", 176400, 4, false, false},   {"192kHz", 192000, 5, false, false},
      {"352.8kHz", 352800, 6, false, false},   {"384kHz", 384000, 7, false, false},
      {"2.8MHz", 2822400, 16, false, false},   {"5.6MHz", 5644800, 17, false, false},
      {"11.2MHz", 11289600, 18, false, false}, {"AUTO", 0, 0, true, false},
      {"(offline)", 0, 0, false, true},
  };
  for (const auto& r : rows) {
    const tRateChoice c = deviceRates_textToRate(QString::fromLatin1(r.text));
    EXPECT_EQ(c.rate, r.rate) << r.text;
    EXPECT_EQ(c.index, r.index) << r.text;
    EXPECT_EQ(c.isAuto, r.isAuto) << r.text;
    EXPECT_EQ(c.offline, r.offline) << r.text;
  }
}

TEST(DeviceRates, FitTable) {
  // A listed rate is kept. Otherwise the rows fall back within the rate's own family: 192000
  // becomes 48000, and 2822400 becomes 176400. The result need not be listed: 176400 on a device
  // with only 48000 gives 44100, as does rate 0.
  const struct {
    int rate;
    QVector<int> listed;
    int expected;
  } rows[] = {
      {22050, {44100, 48000}, 44100},
      {192000, {44100, 48000}, 48000},
      {176400, {48000}, 44100},
      {96000, kAllPcm, 96000},
      {2822400, {44100, 176400}, 176400},
      {2822400, {44100, 176400, 2822400}, 2822400},
      {11289600, {44100, 48000}, 44100},
      {88200, {48000}, 44100},
      {0, {48000}, 44100},
  };
  for (const auto& r : rows) EXPECT_EQ(deviceRates_fit(r.rate, r.listed), r.expected) << r.rate;
}

TEST(DeviceRates, DsdQuestion) {
  // The question comes up only for a DSD rate with both flags false; either flag alone suppresses
  // it.
  EXPECT_TRUE(deviceRates_needsDsdQuestion(2822400, false, false));
  EXPECT_FALSE(deviceRates_needsDsdQuestion(2822400, true, false));
  EXPECT_FALSE(deviceRates_needsDsdQuestion(2822400, false, true));
  EXPECT_FALSE(deviceRates_needsDsdQuestion(176400, false, false));
  // The PCM button offers a sixteenth of the DSD rate: 2822400 / 16 = 176400 and 5644800 / 16 =
  // 352800.
  EXPECT_EQ(deviceRates_pcmButtonText(2822400), "176.4kHz(PCM)");
  EXPECT_EQ(deviceRates_dsdButtonText(2822400), "2.8MHz(DSD)");
  EXPECT_EQ(deviceRates_pcmButtonText(5644800), "352.8kHz(PCM)");
  EXPECT_EQ(deviceRates_dsdButtonText(5644800), "5.6MHz(DSD)");
  EXPECT_EQ(deviceRates_dsdButtonText(11289600), "11.2MHz(DSD)");
}

}  // namespace
