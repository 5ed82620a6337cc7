/*
 * Converts the settings record to text and back. Loading starts from the defaults, then looks for
 * key lines and lets each recognised key consume a fixed number of value lines after it. Saving
 * builds the whole text in memory first and then replaces the file in one step. The two directions
 * share no table of keys, so a key, or the number and order of its values, has to be changed in
 * both the reader and the writer. The DoP slot helpers apply one rule for free slots to the table
 * held in the same record.
 */
#include "app/appSettings.h"

#include "app/deviceRates.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <cmath>

namespace {

const tAppInitParams sAppInitParams;

// One line as bytes up to the line feed, decoded as UTF-8 up to its first
// NUL; an empty string past the end of the file.
QString readLine(QFile& f) {
  // A file cut short yields empty strings here: numbers then take their fallback, flags read false
  // and texts are empty.
  if (f.atEnd()) return QString();
  QByteArray line = f.readLine();
  // A carriage return before the line feed stays in the line. The prefix tests on keys and flags
  // tolerate it, and the number and text readers strip it.
  if (line.endsWith('\n')) line.chop(1);
  const int nul = line.indexOf('\0');
  if (nul >= 0) line.truncate(nul);
  return QString::fromUtf8(line);
}

// Case-sensitive test of the first four characters; anything else, a missing line included, is
// false and not the field's default.
bool readBool(QFile& f) { return readLine(f).left(4) == QLatin1String("true"); }

// QString's number conversions use the C locale whatever the user's locale.
double readDouble(QFile& f, double fallback, double lo, double hi) {
  // Both bounds are inclusive, and a value outside them is replaced, not clamped: for a range of
  // 20 to 20000, "20" stays 20 while "19.9" gives the fallback.
  bool ok = false;
  const double v = readLine(f).trimmed().toDouble(&ok);
  return ok && std::isfinite(v) && v >= lo && v <= hi ? v : fallback;
}

// The hold time is read with nonNegative false because a negative value has a meaning there.
int readInt(QFile& f, int fallback, bool nonNegative) {
  bool ok = false;
  const int v = readLine(f).trimmed().toInt(&ok);
  return ok && (!nonNegative || v >= 0) ? v : fallback;
}

// Besides trimming the ends, this turns each inner run of whitespace into a single space.
QString readText(QFile& f) { return readLine(f).simplified(); }

// Six significant digits are kept, so 12345.678 is written as 12345.7.
QByteArray number(double v) { return QByteArray::number(v, 'g', 6); }
QByteArray flag(bool b) { return b ? "true" : "false"; }

}  // namespace

const tAppInitParams& sculpt::defaultSettings() { return sAppInitParams; }

QString sculpt::composeBackupFilePath(const QString& dataLocation, const QString& editionFolder) {
  // cleanPath drops a trailing slash, so the last slash found is the one before the final
  // component: "/data/Org/App/" becomes "/data/Org/App", and the result is
  // "/data/Org/QUOR/sculptEditor.txt".
  QString folder = QDir::cleanPath(dataLocation);
  const int slash = folder.lastIndexOf('/');
  folder = (slash >= 0 ? folder.left(slash + 1) : QString()) + editionFolder;
  QDir().mkpath(folder);
  return folder + QStringLiteral("/sculptEditor.txt");
}

QString sculpt::composeBackupFilePath() {
  return composeBackupFilePath(
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

bool sculpt::loadSettingsFile(const QString& path, tAppInitParams* out, int playFs) {
  const tAppInitParams& d = sAppInitParams;
  *out = d;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // An EQ frequency at or above half the play rate would give an unstable band.
  const double freqMax = std::min(kEqFreqMax, std::nextafter(playFs / 2.0, 0.0));
  // Lines that match no key are skipped one by one, so reading gets back in step at the next known
  // key. When a key occurs twice, the later values win.
  while (!f.atEnd()) {
    const QString line = readLine(f);
    if (line.startsWith(QLatin1String("//Monitor Volume"))) {
      out->monitorVolume = readDouble(f, d.monitorVolume, kMonitorMinDb, kMonitorMaxDb);
    } else if (line.startsWith(QLatin1String("//Audio Driver"))) {
      const QString v = readLine(f);
      // Any text other than these two prefixes, an empty line included, selects 0 and not the
      // default 2.
      out->driver = v.startsWith(QLatin1String("Core"))   ? 2
                    : v.startsWith(QLatin1String("WASA")) ? 1
                                                          : 0;
    } else if (line.startsWith(QLatin1String("//Audio Device"))) {
      out->device = readText(f);
    } else if (line.startsWith(QLatin1String("//Play Freq"))) {
      out->playFreq = readText(f);
    } else if (line.startsWith(QLatin1String("//EQ")) && line.size() >= 5 && line[4] >= '1' &&
               line[4] <= '4') {
      // The digit test above keeps "//EQALL" out of this branch; '1' to '4' become index 0 to 3.
      const int k = line[4].unicode() - '1';
      tEqBandSetting& b = out->eq[k];
      const tEqBandSetting& def = d.eq[k];
      // The five reads follow the order in which settingsFileText writes them. A rejected value
      // still uses up its line, so the fields after it stay aligned.
      b.on = readBool(f);
      // At a play rate of 44100 half the rate is 22050 and the fixed limit of 20000 applies; at
      // 32000 a stored 16000 is already too high and gives the default.
      b.freq = readDouble(f, def.freq, kEqFreqMin, freqMax);
      b.q = readDouble(f, def.q, kEqQMin, kEqQMax);
      b.gain = readDouble(f, def.gain, kEqGainMin, kEqGainMax);
      b.type = readInt(f, def.type, true);
    } else if (line.startsWith(QLatin1String("//EQALL"))) {
      // The line must be consumed even though its value is dropped, or the gain would be read from
      // it.
      readBool(f);  // the master EQ always starts off
      out->masterEqOn = false;
      out->masterGain = readDouble(f, d.masterGain, kEqGainMin, kEqGainMax);
    } else if (line.startsWith(QLatin1String("//Post Fader"))) {
      out->postFader = readBool(f);
    } else if (line.startsWith(QLatin1String("//NeverShowFirstInfo"))) {
      out->neverShowFirstInfo = readBool(f);
    } else if (line.startsWith(QLatin1String("//BounceFormat"))) {
      out->bounceFormat = readInt(f, d.bounceFormat, true);
    } else if (line.startsWith(QLatin1String("//BounceFreq"))) {
      out->bounceFreq = readInt(f, d.bounceFreq, true);
    } else if (line.startsWith(QLatin1String("//BounceBit"))) {
      out->bounceBit = readInt(f, d.bounceBit, true);
    } else if (line.startsWith(QLatin1String("//ApplyShortFade"))) {
      out->applyShortFade = readBool(f);
    } else if (line.startsWith(QLatin1String("//OverHoldTime"))) {
      out->overHoldTime = readInt(f, d.overHoldTime, false);
    } else if (line.startsWith(QLatin1String("//OscillatorMode"))) {
      out->oscillatorMode = readBool(f);
    } else if (line.startsWith(QLatin1String("//DopDevList"))) {
      // Takes two lines for each slot. If the file ends early, the remaining slots get empty
      // names, which count as free.
      for (tDopSlot& s : out->dop) {
        s.name = readText(f);
        s.dopAllowed = readBool(f);
      }
    }
  }
  return true;
}

QByteArray sculpt::settingsFileText(const tAppInitParams& v) {
  QByteArray t;
  // Ends each line with a line feed, the last one too.
  auto line = [&t](const QByteArray& s) { t += s + '\n'; };
  line("//Monitor Volume");
  line(number(v.monitorVolume));
  line("//Audio Driver");
  // Values other than 1 and 2 are written as "ASIO", which the reader turns into 0.
  line(v.driver == 1 ? "WASAPI" : v.driver == 2 ? "CoreAudio" : "ASIO");
  line("//Audio Device");
  line(v.device.toUtf8());
  line("//Play Freq");
  line(v.playFreq.toUtf8());
  for (int k = 0; k < 4; ++k) {
    const tEqBandSetting& b = v.eq[k];
    line("//EQ" + QByteArray::number(k + 1));
    line(flag(b.on));
    line(number(b.freq));
    line(number(b.q));
    line(number(b.gain));
    line(QByteArray::number(b.type));
  }
  line("//EQALL");
  line(flag(v.masterEqOn));
  line(number(v.masterGain));
  line("//Post Fader");
  line(flag(v.postFader));
  line("//NeverShowFirstInfo");
  line(flag(v.neverShowFirstInfo));
  line("//BounceFormat");
  line(QByteArray::number(v.bounceFormat));
  line("//BounceFreq");
  line(QByteArray::number(v.bounceFreq));
  line("//BounceBit");
  line(QByteArray::number(v.bounceBit));
  line("//ApplyShortFade");
  line(flag(v.applyShortFade));
  line("//OverHoldTime");
  // Just the sign of the hold time survives saving: 500 is written as 2000, and -7 as -1.
  line(v.overHoldTime < 0 ? "-1" : "2000");
  line("//OscillatorMode");
  line(flag(v.oscillatorMode));
  line("//DopDevList");
  for (const tDopSlot& s : v.dop) {
    line(s.name.toUtf8());
    line(flag(s.dopAllowed));
  }
  return t;
}

bool sculpt::saveSettingsFile(const QString& path, const tAppInitParams& values) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = settingsFileText(values);
  // write() returns the number of bytes accepted or -1, so a short write and a failed one both
  // stop before commit() could replace the old file.
  if (f.write(text) != text.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

bool sculpt::isFreeDopSlot(const QString& name) {
  return name.isEmpty() || name == QLatin1String("false") || name == QLatin1String("true") ||
         name == QLatin1String("NONE") || name == QLatin1String("None");
}

bool sculpt::dopSlotMatches(const tDopSlot& slot, const QString& deviceName) {
  // A slot named "ZOOM" matches "ZOOM UAC-2" but not "Zoom UAC-2".
  return !isFreeDopSlot(slot.name) && deviceName.startsWith(slot.name, Qt::CaseSensitive);
}

bool sculpt::registerDopSlot(tDopSlot (&table)[kDopSlotCount], const QString& name,
                             bool dopAllowed) {
  return deviceRates_registerDop(table, kDopSlotCount, name, dopAllowed) >= 0;
}
