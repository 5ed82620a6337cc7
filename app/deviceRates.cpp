/*
 * Decides which rates a device offers, whether it may receive DSD over PCM (DoP), and which play
 * rate suits a file. The DoP decision combines a built-in table of device names with the user's
 * own slots. The rate list is built from the rates the device reports plus the DSD rates that DoP
 * makes reachable. Its texts are later turned back into rates by exact comparison, so the
 * spellings in the list builder and in the lookup table must stay equal. The remaining functions
 * fit a file's rate to the list and word the choice between PCM and DSD.
 */
#include "app/deviceRates.h"

#include <algorithm>

// Rows 1 to 6 and 9 are our own interfaces and headphone amplifier.
const tDopDevEntry gDopDevList[kDopDevListRows] = {
    {QStringLiteral("QUOR STUDIO INTERFACE 8X"), false},
    {QStringLiteral("QUOR STUDIO INTERFACE 8X ASIO"), false},
    {QStringLiteral("QUOR STUDIO INTERFACE 2X"), false},
    {QStringLiteral("QUOR STUDIO INTERFACE 2X ASIO"), false},
    {QStringLiteral("QUOR FIELD RECORDER FR-4"), false},
    {QStringLiteral("QUOR LINE INTERFACE LI-2"), false},
    {QStringLiteral("QUOR USB HS ASYNC AUDIO DEVICE"), false},
    {QStringLiteral("QUOR USB AUDIO DEVICE"), true},
    {QStringLiteral("QUOR HEADPHONE AMPLIFIER HA-1"), true},
    {QStringLiteral("KESTRANE USB AUDIO DEVICE"), true},
    {QStringLiteral("ZOOM UAC-2"), false},
    {QStringLiteral("ZOOM UAC-8"), false},
    {QStringLiteral("ZOOM TAC-2"), false},
    {QStringLiteral("ZOOM TAC-8"), false},
    {QStringLiteral("Steinberg UR"), false},
    {QStringLiteral("AG-06/AG-03"), false},
    {QStringLiteral("FireWire 1814 Multichannel"), false},
    {QStringLiteral("KORG USB Audio Device Driver"), false},
    {QStringLiteral("OCTA-CAPTURE"), false},
    {QStringLiteral("STUDIO-CAPTURE"), false},
    {QStringLiteral("24Ai"), false},
    {QStringLiteral("1248"), false},
    {QStringLiteral("8M"), false},
    {QStringLiteral("896"), false},
    {QStringLiteral("828"), false},
    {QStringLiteral("iFi (by AMR) HD USB Audio"), true},
    {QStringLiteral("MADIface"), false},
    {QStringLiteral("babyface"), false},
    {QStringLiteral("Fireface"), false},
    {QStringLiteral("PHA-1"), false},
    {QStringLiteral("PHA-3"), true},
    {QStringLiteral("AT-PHA100"), true},
    {QStringLiteral("Pioneer XPA-700"), true},
    {QStringLiteral("DAC-HA300"), true},
    {QStringLiteral("SU-AX7"), false},
    {QStringLiteral("OPPO HA-1"), true},
    {QStringLiteral("OPPO HA-2"), true},
    {QStringLiteral("Digidesign HW"), false},
    {QStringLiteral("AVID MBOX"), false},
    {QStringLiteral("Digidesign MBOX"), false},
    {QStringLiteral("Digidesign ELEVEN"), false},
    {QStringLiteral("Scarlett"), false},
    {QStringLiteral("Clarett"), false},
};

QString deviceRates_nativeDsdDeviceName() { return QStringLiteral("QUOR USB AUDIO DEVICE"); }

bool deviceRates_isFreeSlot(const QString& name) { return sculpt::isFreeDopSlot(name); }

tDopDecision deviceRates_dopDecision(const QString& deviceText, const tDopDevEntry* user,
                                     int userCount) {
  tDopDecision d;
  for (const tDopDevEntry& row : gDopDevList) {
    // Names match as case-sensitive prefixes and the first hit ends the search, so a longer name
    // with a different permission must stand before a shorter one that begins it.
    if (!row.name.isEmpty() && deviceText.startsWith(row.name)) {
      d.dopAllowed = row.dopAllowed;
      d.listed = true;
      break;
    }
  }
  // Runs after the built-in table so that a user's slot overrides it: a device the table refuses
  // is allowed when a matching slot says so. A null table skips the loop.
  for (int i = 0; user && i < userCount; ++i) {
    // A free slot names no device (an empty name would match them all).
    if (sculpt::dopSlotMatches(user[i], deviceText)) {
      d.dopAllowed = user[i].dopAllowed;
      d.listed = true;
      break;
    }
  }
  return d;
}

// Existing entries are not searched for the name, so registering it twice uses two slots, and the
// earlier one decides in deviceRates_dopDecision. Returns the slot's index, or -1 when the table
// is null or full.
int deviceRates_registerDop(tDopDevEntry* user, int userCount, const QString& name, bool allowed) {
  for (int i = 0; user && i < userCount; ++i) {
    if (deviceRates_isFreeSlot(user[i].name)) {
      user[i].name = name;
      user[i].dopAllowed = allowed;
      return i;
    }
  }
  return -1;
}

namespace {

bool hasText(const QVector<tRateItem>& v, const char* text) {
  return std::any_of(v.begin(), v.end(),
                     [&](const tRateItem& i) { return i.text == QLatin1String(text); });
}

}  // namespace

QVector<tRateItem> deviceRates_buildList(const tRateListInput& in) {
  QVector<int> rates = in.reported;
  // Ascending order matters below: 352800 must have set dop56 before 384000 is handled.
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  const bool dopNoted = in.dopOffered || in.listed;
  bool dop28 = false, dop56 = false, dop112 = false;
  QVector<tRateItem> out;
  auto add = [&](const char* text, int rate) { out.push_back({QString::fromLatin1(text), rate}); };
  for (int r : rates) {
    switch (r) {
      case 44100:
        add("44.1kHz", r);
        break;
      case 48000:
        add("48kHz", r);
        break;
      case 88200:
        add("88.2kHz", r);
        break;
      case 96000:
        add("96kHz", r);
        break;
      case 176400:
        add("176.4kHz", r);
        // DoP packs 16 DSD bits into each PCM sample, so 2822400 Hz needs a PCM rate of 2822400 /
        // 16 = 176400. In the same way 352800 carries 5644800, and 705600 carries 11289600.
        if (dopNoted) dop28 = true;
        break;
      case 192000:
        add("192kHz", r);
        break;
      case 352800:
        if (dopNoted) dop56 = true;
        if (hasText(out, "384kHz") && !hasText(out, "352.8kHz")) add("352.8kHz", r);
        break;
      case 384000:
        // With DoP noted and both 352800 and 384000 reported, the 352.8kHz entry is added here,
        // just ahead of 384kHz.
        if (dop56 && !hasText(out, "352.8kHz")) add("352.8kHz", 352800);
        add("384kHz", r);
        break;
      case 705600:
        // This rate gets no PCM entry; it serves to offer 11.2MHz further down.
        dop112 = true;
        break;
      case 2822400:
        add("2.8MHz", r);
        break;
      case 5644800:
        add("5.6MHz", r);
        break;
      case 11289600:
        add("11.2MHz", r);
        break;
      // Reported rates without a case are left out of the list.
      default:
        break;
    }
  }
  // Added after the loop, so the DoP rates follow the reported ones whatever their size.
  if (dop28 && in.dopAllowed) add("2.8MHz", 2822400);
  if (dop56 && in.dopAllowed) add("5.6MHz", 5644800);
  if (dop112 && in.dopAllowed && !in.nativeDsd) add("11.2MHz", 11289600);
  // Surplus entries are cut from the end of the list.
  if (out.size() > kMaxDeviceRates) out.resize(kMaxDeviceRates);
  return out;
}

tRateChoice deviceRates_textToRate(const QString& text) {
  static const struct {
    const char* text;
    int rate;
    int index;
  } kRows[] = {
      {"44.1kHz", 44100, 0},   {"48kHz", 48000, 1},       {"88.2kHz", 88200, 2},
      {"96kHz", 96000, 3},     {"176.4kHz", 176400, 4},   {"192kHz", 192000, 5},
      {"352.8kHz", 352800, 6}, {"384kHz", 384000, 7},     {"2.8MHz", 2822400, 16},
      {"5.6MHz", 5644800, 17}, {"11.2MHz", 11289600, 18},
  };
  tRateChoice c;
  for (const auto& row : kRows) {
    if (text == QLatin1String(row.text)) {
      c.rate = row.rate;
      c.index = row.index;
      return c;
    }
  }
  if (text == QLatin1String("(offline)")) {
    c.offline = true;
    return c;
  }
  // Text that matches no row, an empty one included, is treated as automatic and not as an error.
  c.isAuto = true;
  return c;
}

// Keeps the order of the items, so an index is valid in both lists.
QVector<int> deviceRates_rates(const QVector<tRateItem>& items) {
  QVector<int> v;
  v.reserve(items.size());
  for (const tRateItem& i : items) v.push_back(i.rate);
  return v;
}

int deviceRates_fit(int rate, const QVector<int>& playRates) {
  // Unknown rates become 44100, and low ones are doubled without consulting the list: 22050 gives
  // 44100, and 32000 gives 64000.
  if (rate <= 0) return 44100;
  if (rate < 44100) return 2 * rate;
  // Halves until the device has the rate: with 192000 and 176400 as the highest play rates,
  // 2822400 goes through 1411200, 705600 and 352800 to 176400. Below 88200 halving stops, so the
  // result need not be in the list: 96000 on a device with just 44100 ends at 48000.
  int r = rate;
  while (!playRates.contains(r) && r >= 88200) r /= 2;
  if (playRates.contains(r)) return r;
  // Clears the lowest bit, which makes an odd rate even.
  return r & ~1;
}

bool deviceRates_needsDsdQuestion(int fittedRate, bool answered, bool listed) {
  // Judged on the fitted rate: a DSD file already brought down to 176400 raises no question.
  return !answered && fittedRate >= 2822400 && !listed;
}

namespace {

// Tenths of a unit, truncated: 11,289,600 Hz reads "11.2" MHz like the rate list.
QString tenths(long long v, long long unit) {
  // Integer division drops the rest: 5644800 * 10 / 1000000 is 56, shown as "5.6".
  const long long t = v * 10 / unit;
  return QString::number(t / 10) + QLatin1Char('.') + QString::number(t % 10);
}

}  // namespace

QString deviceRates_pcmButtonText(int dsdRate) {
  // The PCM rate offered is a sixteenth of the DSD rate: 2822400 gives 176400 and the text
  // "176.4kHz(PCM)".
  return tenths(dsdRate / 16, 1000) + QStringLiteral("kHz(PCM)");
}

QString deviceRates_dsdButtonText(int dsdRate) {
  return tenths(dsdRate, 1000000) + QStringLiteral("MHz(DSD)");
}
