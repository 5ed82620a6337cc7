// The main window's device decisions as pure functions: whether a device may
// receive DSD over PCM (built-in table, then the user's list), which rates
// its rate list offers, which listed rate a file plays at, and the texts of
// the PCM-or-DSD question.
#ifndef SCULPT_APP_DEVICERATES_H
#define SCULPT_APP_DEVICERATES_H

#include <QString>
#include <QVector>

#include "app/appSettings.h"

// One row of a DoP table: the settings' user slot record.
typedef tDopSlot tDopDevEntry;

constexpr int kDopDevListRows = 43;
constexpr int kUserDopSlots = kDopSlotCount;
constexpr int kMaxDeviceRates = 20;  // rate list entries after "AUTO"

// The built-in table, in match order. Rows 1 to 6 and 9 name our own products.
extern const tDopDevEntry gDopDevList[kDopDevListRows];

// The name of the device that takes native DSD.
QString deviceRates_nativeDsdDeviceName();

struct tDopDecision {
  bool dopAllowed = true;  // no row matching: DoP allowed
  bool listed = false;     // a row of either list matched
};

// A row matches when its name equals the first (name length) characters of the
// device text (case-sensitive). Free user slots never match.
tDopDecision deviceRates_dopDecision(const QString& deviceText, const tDopDevEntry* user,
                                     int userCount);

// A user slot is free when its name is empty or exactly "false", "true",
// "NONE" or "None".
bool deviceRates_isFreeSlot(const QString& name);

// Stores name and permission in the first free slot; returns the slot or -1
// when every slot is taken.
int deviceRates_registerDop(tDopDevEntry* user, int userCount, const QString& name, bool allowed);

struct tRateItem {
  QString text;
  int rate;
};

struct tRateListInput {
  QVector<int> reported;   // the device's nominal rates, in any order
  bool dopOffered = true;  // false after the answer "PCM"
  bool listed = false;
  bool dopAllowed = true;
  bool nativeDsd = false;  // the device takes native DSD
};

// The rate combo's items after "AUTO", at most kMaxDeviceRates. The reported
// rates are walked in ascending order.
QVector<tRateItem> deviceRates_buildList(const tRateListInput& in);

struct tRateChoice {
  int rate = 0;
  int index = 0;         // sample-rate index (0..7, 16..18)
  bool isAuto = false;   // the text was not a rate: follow the file
  bool offline = false;  // "(offline)": nothing changes but the AUTO flag
};

// Maps a rate combo text ("44.1kHz" .. "11.2MHz", "(offline)", anything else
// = AUTO) to a rate and its index.
tRateChoice deviceRates_textToRate(const QString& text);

// The rate a file of `rate` plays at on a device listing `playRates`: below
// 44.1 kHz the double; otherwise halved while unlisted and at least 88.2 kHz;
// an unlisted rate below 88.2 kHz is used rounded down to an even number.
int deviceRates_fit(int rate, const QVector<int>& playRates);
QVector<int> deviceRates_rates(const QVector<tRateItem>& items);

// Whether opening a file of `fittedRate` asks PCM or DSD first: a DSD rate on a
// device in neither list while the question is unanswered.
bool deviceRates_needsDsdQuestion(int fittedRate, bool answered, bool listed);
QString deviceRates_pcmButtonText(int dsdRate);  // 2822400 -> "176.4kHz(PCM)"
QString deviceRates_dsdButtonText(int dsdRate);  // 2822400 -> "2.8MHz(DSD)"

#endif
