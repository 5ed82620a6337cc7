#pragma once
// The settings file: "//"-key lines each followed by value lines, UTF-8,
// line feeds, in the application's data folder. The main window reads it
// once at the end of its construction and writes it once at shutdown; this
// module owns the path, the format, the keys, the defaults and the checks
// of the values read.
#include <QtCore/QString>

struct tEqBandSetting {
  bool on;
  double freq;  // Hz
  double q;
  double gain;  // dB
  int type;     // tEqType
};

struct tDopSlot {
  QString name;
  bool dopAllowed;
};

enum { kDopSlotCount = 10 };

// The default record; the reader starts from it.
struct tAppInitParams {
  double monitorVolume = 0.0;  // dB
  int driver = 2;              // 0 ASIO, 1 WASAPI, 2 CoreAudio
  QString device;              // the device combo's text to resume
  QString playFreq;            // the rate combo's text to resume
  // EQ1..EQ4 (EQ1 is band index 3 of the track's EQ record, EQ4 index 0)
  tEqBandSetting eq[4] = {{false, 100, 0.9, 0.0, 0},
                          {false, 1000, 0.9, 0.0, 0},
                          {false, 2000, 0.9, 0.0, 0},
                          {false, 5000, 0.9, 0.0, 0}};
  bool masterEqOn = false;  // written; always read back as off
  double masterGain = 0.0;  // dB
  bool postFader = false;
  bool neverShowFirstInfo = false;
  int bounceFormat = 0;
  int bounceFreq = 1;
  int bounceBit = 1;
  bool applyShortFade = true;
  int overHoldTime = 2000;  // negative: hold until clicked
  bool oscillatorMode = false;
  tDopSlot dop[kDopSlotCount] = {{"None", false}, {"None", false}, {"None", false}, {"None", false},
                                 {"None", false}, {"None", false}, {"None", false}, {"None", false},
                                 {"None", false}, {"None", false}};
};

namespace sculpt {

// Value ranges the reader accepts (those of the EQ window and the monitor
// fader); a value outside them, or a line that is no number, falls back to
// the default.
constexpr double kEqFreqMin = 20.0, kEqFreqMax = 20000.0;
constexpr double kEqQMin = 0.1, kEqQMax = 16.0;
constexpr double kEqGainMin = -18.0, kEqGainMax = 18.0;
constexpr double kMonitorMinDb = -300.0, kMonitorMaxDb = 0.0;

const tAppInitParams& defaultSettings();

// `dataLocation` with its last component replaced by `editionFolder`, the
// folder created, then "/sculptEditor.txt".
QString composeBackupFilePath(const QString& dataLocation,
                              const QString& editionFolder = QStringLiteral("QUOR"));
// The same from the application's writable data location.
QString composeBackupFilePath();

// Fills `out` with the defaults, then with the values of the file at `path`
// (checked against the ranges; EQ frequencies also below half `playFs`).
// Returns false when the file cannot be opened (the defaults stay).
bool loadSettingsFile(const QString& path, tAppInitParams* out, int playFs = 44100);
// Writes the whole file anew, atomically: a temporary file beside it is
// renamed over it, so a failed write leaves the previous file. Returns false
// when nothing could be written.
bool saveSettingsFile(const QString& path, const tAppInitParams& values);
// The file's text for `values` (what saveSettingsFile writes).
QByteArray settingsFileText(const tAppInitParams& values);

// A user DoP slot is free when its name is empty or exactly "false", "true",
// "NONE" or "None". A free slot never matches a device; a used one matches
// a device whose name begins with the slot's name (case-sensitive).
bool isFreeDopSlot(const QString& name);
bool dopSlotMatches(const tDopSlot& slot, const QString& deviceName);
// Stores the name and permission in the first free slot; false when none is free.
bool registerDopSlot(tDopSlot (&table)[kDopSlotCount], const QString& name, bool dopAllowed);

}  // namespace sculpt
