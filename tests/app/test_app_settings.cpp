// The settings file: path, format, keys, defaults, range checks, atomic
// writing and the user DoP slots.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>

#include <clocale>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/appSettings.h"
#include "tests/support/testEnv.h"

namespace {

// Checks how the settings record is turned into a text file of key lines followed by value lines,
// and back. The fixture's helpers share one path in the scratch directory, so write() or a save
// has to come before load() or readBack(). load() starts from a record with a wrong volume, which
// shows that defaults go in before any value is parsed. Round trips start from sample(), adjust it
// for what saving and loading change, and compare with expectSame(). The closing tests cover where
// the file lives and how the user DoP slots in a record are matched and filled.
class Settings : public tb::ScratchDir {
 protected:
  QString file() const { return QString::fromStdString(path("sculptEditor.txt")); }
  void write(const QByteArray& bytes) const {
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray readBack() const {
    QFile f(file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  tAppInitParams load(int playFs = 44100) const {
    tAppInitParams p;
    p.monitorVolume = 99;  // overwritten by the defaults first
    EXPECT_TRUE(sculpt::loadSettingsFile(file(), &p, playFs));
    return p;
  }
};

// The doubles are compared exactly, not within a tolerance. That works because an expected literal
// such as 123.457 and the same digits parsed from the file give the same double, so expectations
// must be written with the digits that reach the file. The streamed index names the band or slot
// that differs.
void expectSame(const tAppInitParams& a, const tAppInitParams& b) {
  EXPECT_EQ(a.monitorVolume, b.monitorVolume);
  EXPECT_EQ(a.driver, b.driver);
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.playFreq, b.playFreq);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a.eq[k].on, b.eq[k].on) << k;
    EXPECT_EQ(a.eq[k].freq, b.eq[k].freq) << k;
    EXPECT_EQ(a.eq[k].q, b.eq[k].q) << k;
    EXPECT_EQ(a.eq[k].gain, b.eq[k].gain) << k;
    EXPECT_EQ(a.eq[k].type, b.eq[k].type) << k;
  }
  EXPECT_EQ(a.masterEqOn, b.masterEqOn);
  EXPECT_EQ(a.masterGain, b.masterGain);
  EXPECT_EQ(a.postFader, b.postFader);
  EXPECT_EQ(a.neverShowFirstInfo, b.neverShowFirstInfo);
  EXPECT_EQ(a.bounceFormat, b.bounceFormat);
  EXPECT_EQ(a.bounceFreq, b.bounceFreq);
  EXPECT_EQ(a.bounceBit, b.bounceBit);
  EXPECT_EQ(a.applyShortFade, b.applyShortFade);
  EXPECT_EQ(a.overHoldTime, b.overHoldTime);
  EXPECT_EQ(a.oscillatorMode, b.oscillatorMode);
  for (int i = 0; i < kDopSlotCount; ++i) {
    EXPECT_EQ(a.dop[i].name, b.dop[i].name) << i;
    EXPECT_EQ(a.dop[i].dopAllowed, b.dop[i].dopAllowed) << i;
  }
}

// Each EQ key owns five value lines in the order on, frequency, Q, gain, type, while EQALL owns
// two, on and gain. An empty device or play rate still takes up its own line, because values are
// found by their place after the key. The DoP list is ten pairs of name and flag.
const char kDefaultFile[] =
    "//Monitor Volume\n0\n"
    "//Audio Driver\nCoreAudio\n"
    "//Audio Device\n\n"
    "//Play Freq\n\n"
    "//EQ1\nfalse\n100\n0.9\n0\n0\n"
    "//EQ2\nfalse\n1000\n0.9\n0\n0\n"
    "//EQ3\nfalse\n2000\n0.9\n0\n0\n"
    "//EQ4\nfalse\n5000\n0.9\n0\n0\n"
    "//EQALL\nfalse\n0\n"
    "//Post Fader\nfalse\n"
    "//NeverShowFirstInfo\nfalse\n"
    "//BounceFormat\n0\n"
    "//BounceFreq\n1\n"
    "//BounceBit\n1\n"
    "//ApplyShortFade\ntrue\n"
    "//OverHoldTime\n2000\n"
    "//OscillatorMode\nfalse\n"
    "//DopDevList\n"
    "None\nfalse\nNone\nfalse\nNone\nfalse\nNone\nfalse\nNone\nfalse\n"
    "None\nfalse\nNone\nfalse\nNone\nfalse\nNone\nfalse\nNone\nfalse\n";

// The first two frequencies and the volume carry more than six digits and two names carry repeated
// spaces, so that the round trip has something to shorten. Bands 2 and 3 sit on the accepted
// limits for Q, gain and the upper frequency, so a check that left out an end value would show up.
tAppInitParams sample() {
  tAppInitParams p;
  p.monitorVolume = -12.3456789;
  p.driver = 1;
  p.device = "USB  Audio   DAC";
  p.playFreq = "96kHz";
  p.eq[0] = {true, 123.456789, 2.5, -3.25, 1};
  p.eq[1] = {false, 987.654321, 0.7, 6.5, 0};
  p.eq[2] = {true, 3000, 16, -18, 0};
  // 20000 survives load() because half of its default rate of 44100 is 22050. At a play rate of
  // 32000 it would be refused.
  p.eq[3] = {true, 20000, 0.1, 18, 1};
  p.masterEqOn = true;
  p.masterGain = -1.5;
  p.postFader = true;
  p.neverShowFirstInfo = true;
  p.bounceFormat = 2;
  p.bounceFreq = 5;
  p.bounceBit = 0;
  p.applyShortFade = false;
  p.overHoldTime = -1;
  p.oscillatorMode = true;
  p.dop[0] = {"ZOOM", true};
  p.dop[3] = {"Sound  Blaster X", false};
  return p;
}

}  // namespace

TEST_F(Settings, DefaultFileByteForByte) {
  ASSERT_TRUE(sculpt::saveSettingsFile(file(), sculpt::defaultSettings()));
  EXPECT_EQ(readBack().toStdString(), kDefaultFile);
}

TEST_F(Settings, RoundTripKeepsSixDigitsAndSimplifiesNames) {
  ASSERT_TRUE(sculpt::saveSettingsFile(file(), sample()));
  tAppInitParams expected = sample();
  // Six significant digits are kept, not six decimals: -12.3456789 becomes -12.3457 and 987.654321
  // becomes 987.654.
  expected.monitorVolume = -12.3457;
  expected.eq[0].freq = 123.457;
  expected.eq[1].freq = 987.654;
  expected.masterEqOn = false;  // always starts off
  expected.device = "USB Audio DAC";
  expected.dop[3].name = "Sound Blaster X";
  expectSame(load(), expected);
  EXPECT_TRUE(readBack().contains("\n-12.3457\n"));
  // The file does say true for the master EQ, so it is loading, not saving, that switches it off.
  EXPECT_TRUE(readBack().contains("//EQALL\ntrue\n-1.5\n"));
}

TEST_F(Settings, MissingFileGivesDefaults) {
  tAppInitParams p;
  // The default driver is 2, so starting from 0 shows that a failed load still fills the whole
  // record with defaults.
  p.driver = 0;
  EXPECT_FALSE(sculpt::loadSettingsFile(file(), &p));
  expectSame(p, sculpt::defaultSettings());
}

// Lines that match no key are skipped one at a time, so the garbage and the empty line do not
// shift the pairs after them. The volume is first read as -6 and then replaced by -7.5, and the
// driver goes from 0 for ASIO to 1.
TEST_F(Settings, KeysMatchByPrefixInAnyOrderAndTheLastOneWins) {
  write(
      "garbage line\n"
      "//OverHoldTime\n-5\n"
      "//Monitor Volume   and more text\n-6\n"
      "\n"
      "//Audio Driver\nASIO\n"
      "//Monitor Volume\n-7.5\n"
      "//Audio Driver\nWASAPI please\n");
  const tAppInitParams p = load();
  EXPECT_EQ(p.monitorVolume, -7.5);
  EXPECT_EQ(p.driver, 1);
  EXPECT_EQ(p.overHoldTime, -5);
}

// The word is matched by its beginning and by case, so "Core" is enough for 2 but "core" is not.
// Anything unknown, even an empty line, gives 0 and not the default of 2, unlike the numeric
// fields.
TEST_F(Settings, DriverWords) {
  const struct {
    const char* word;
    int driver;
  } cases[] = {{"CoreAudio", 2}, {"Core", 2}, {"WASAPI", 1}, {"ASIO", 0}, {"core", 0}, {"", 0}};
  for (const auto& c : cases) {
    write(QByteArray("//Audio Driver\n") + c.word + "\n");
    EXPECT_EQ(load().driver, c.driver) << c.word;
  }
}

// If keys were still looked for inside the list, "//Monitor Volume" would take the following
// "trueish" as its value and the pairs would fall apart.
TEST_F(Settings, DopListTakesExactlyTheNextTwentyLines) {
  QByteArray text = "//DopDevList\n";
  for (int i = 0; i < 10; ++i)
    text += "//Monitor Volume\n" + QByteArray(i % 2 ? "true" : "trueish") + "\n";
  text += "//Monitor Volume\n-3\n";
  write(text);
  const tAppInitParams p = load();
  for (int i = 0; i < kDopSlotCount; ++i) {
    EXPECT_EQ(p.dop[i].name, "//Monitor Volume") << i;  // key-looking lines are values here
    EXPECT_TRUE(p.dop[i].dopAllowed) << i;              // "true" in the first four characters
  }
  EXPECT_EQ(p.monitorVolume, -3);  // the 21st line is a key again
}

TEST_F(Settings, TruncatedFileReadsMissingValuesAsEmpty) {
  write("//Audio Device\n  My   Device \n//EQ2\ntrue\n1500\n");
  const tAppInitParams p = load();
  EXPECT_EQ(p.device, "My Device");
  EXPECT_TRUE(p.eq[1].on);
  EXPECT_EQ(p.eq[1].freq, 1500);
  // the missing Q, gain and type lines fall back to the band's defaults
  EXPECT_EQ(p.eq[1].q, 0.9);
  EXPECT_EQ(p.eq[1].gain, 0.0);
  EXPECT_EQ(p.eq[1].type, 0);

  // Opening for writing truncates the file and load() builds a new record, so nothing from the
  // first half carries over.
  write("//DopDevList\nAlpha\ntrue\n");
  const tAppInitParams d = load();
  EXPECT_EQ(d.dop[0].name, "Alpha");
  EXPECT_TRUE(d.dop[0].dopAllowed);
  // A missing slot name becomes empty instead of going back to "None"; isFreeDopSlot treats both
  // as free.
  EXPECT_EQ(d.dop[1].name, "");  // past the end: empty lines
  EXPECT_FALSE(d.dop[1].dopAllowed);
}

// A carriage return left on a value would show in the play rate text, which would no longer equal
// "96kHz".
TEST_F(Settings, CrlfFileReadsLikeLf) {
  QByteArray text = sculpt::settingsFileText(sample());
  text.replace("\n", "\r\n");
  write(text);
  tAppInitParams expected = sample();
  expected.monitorVolume = -12.3457;
  expected.eq[0].freq = 123.457;
  expected.eq[1].freq = 987.654;
  expected.masterEqOn = false;
  expected.device = "USB Audio DAC";
  expected.dop[3].name = "Sound Blaster X";
  expectSame(load(), expected);
}

// The second copy is only seen from its first key if the DoP list of the first copy stops after
// exactly twenty lines.
TEST_F(Settings, DuplicatedFileReadsTheSame) {
  write(sculpt::settingsFileText(sample()) + sculpt::settingsFileText(sample()));
  EXPECT_EQ(load().eq[2].q, 16);
  EXPECT_EQ(load().dop[0].name, "ZOOM");
}

TEST_F(Settings, NumbersUseTheCLocaleWhateverTheUserLocale) {
  const QLocale old;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const char* oldC = std::setlocale(LC_NUMERIC, nullptr);
  // The text returned by setlocale may be overwritten by the next call, so it is copied before the
  // locale changes.
  const std::string keepC = oldC ? oldC : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be absent; Qt's default locale is what matters
  ASSERT_TRUE(sculpt::saveSettingsFile(file(), sample()));
  const QByteArray text = readBack();
  EXPECT_TRUE(text.contains("\n2.5\n")) << text.toStdString();
  EXPECT_FALSE(text.contains("2,5"));
  EXPECT_EQ(load().eq[0].q, 2.5);
  // a comma decimal is no number in the file: the default stays
  write("//EQ1\ntrue\n100\n2,5\n0\n0\n");
  EXPECT_EQ(load().eq[0].q, 0.9);
  // Both locales belong to the whole process, so later tests depend on this restore.
  QLocale::setDefault(old);
  std::setlocale(LC_NUMERIC, keepC.c_str());
}

// The rows pin the accepted ranges with their ends included: frequency 20 to 20000, Q 0.1 to 16,
// both gains -18 to 18, and a volume down to -300. The texts nan and inf are refused like any
// word.
TEST_F(Settings, OutOfRangeOrUnreadableValuesFallBackToDefaults) {
  const struct {
    const char* text;
    // Each field falls back alone: in the third row the volume -300.5 turns into 0 while the
    // values beside it are kept.
    double monitor, freq, q, gain, master;
  } cases[] = {
      {"//Monitor Volume\n50\n//EQ1\ntrue\n0\n0\n-19\n0\n//EQALL\ntrue\n18.5\n", 0, 100, 0.9, 0, 0},
      {"//Monitor Volume\n-300\n//EQ1\ntrue\n20\n0.1\n-18\n0\n//EQALL\ntrue\n-18\n", -300, 20, 0.1,
       -18, -18},
      {"//Monitor Volume\n-300.5\n//EQ1\ntrue\n20000\n16\n18\n0\n//EQALL\ntrue\n18\n", 0, 20000, 16,
       18, 18},
      {"//Monitor Volume\nnan\n//EQ1\ntrue\n19.9\n16.1\nabc\n0\n//EQALL\ntrue\ninf\n", 0, 100, 0.9,
       0, 0},
      {"//Monitor Volume\n\n//EQ1\ntrue\n25000\n-1\n\n0\n//EQALL\ntrue\nx\n", 0, 100, 0.9, 0, 0},
  };
  for (const auto& c : cases) {
    write(c.text);
    const tAppInitParams p = load();
    EXPECT_EQ(p.monitorVolume, c.monitor) << c.text;
    EXPECT_EQ(p.eq[0].freq, c.freq) << c.text;
    EXPECT_EQ(p.eq[0].q, c.q) << c.text;
    EXPECT_EQ(p.eq[0].gain, c.gain) << c.text;
    EXPECT_EQ(p.masterGain, c.master) << c.text;
    EXPECT_FALSE(p.masterEqOn);
  }
  // A frequency at or above half the play rate is refused too.
  write("//EQ3\ntrue\n16000\n1\n0\n0\n//EQ4\ntrue\n15999\n1\n0\n0\n");
  // Half of 32000 is 16000, so band 3 loses its 16000 and returns to 2000, while 15999 in band 4
  // is just low enough.
  const tAppInitParams low = load(32000);
  EXPECT_EQ(low.eq[2].freq, 2000);
  EXPECT_EQ(low.eq[3].freq, 15999);
  // Negative combo indexes and unreadable ints fall back; the hold time keeps its sign.
  write("//BounceFormat\n-2\n//BounceFreq\nfive\n//BounceBit\n3\n//OverHoldTime\n0\n");
  const tAppInitParams idx = load();
  EXPECT_EQ(idx.bounceFormat, 0);
  EXPECT_EQ(idx.bounceFreq, 1);
  EXPECT_EQ(idx.bounceBit, 3);
  // Zero is a value of its own here; a fallback would have given 2000.
  EXPECT_EQ(idx.overHoldTime, 0);
}

// Leading spaces are not removed before the comparison, so " true" is false, although names do
// lose their outer spaces.
TEST_F(Settings, BoolsAreTrueOnlyForTheFourLettersTrue) {
  const struct {
    const char* line;
    bool value;
  } cases[] = {{"true", true},   {"trueish", true}, {"True", false},
               {" true", false}, {"1", false},      {"", false}};
  for (const auto& c : cases) {
    write(QByteArray("//Post Fader\n") + c.line + "\n");
    EXPECT_EQ(load().postFader, c.value) << c.line;
  }
}

TEST_F(Settings, UnwritableFolderLeavesTheOldFile) {
  ASSERT_TRUE(sculpt::saveSettingsFile(file(), sculpt::defaultSettings()));
  const QByteArray before = readBack();
  // Without write permission on the folder no new file can be created or renamed in it, yet the
  // existing file may still be writable. A save that simply overwrote the file in place could
  // therefore succeed and fail this test.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  bool saved;
  if (::geteuid() == 0) {
    // Permissions do not stop root: try the write as an unprivileged user.
    ::chmod(file().toLocal8Bit().constData(), 0666);
    // Only the child gives up its rights, so the parent stays root and can restore the folder
    // afterwards.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group has to change first, since after setuid the process may no longer do it. Exit
      // code 3 marks a failed switch, apart from 1 for saved and 0 for refused.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::_exit(sculpt::saveSettingsFile(file(), sample()) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3);
    saved = WEXITSTATUS(status) == 1;
  } else {
    saved = sculpt::saveSettingsFile(file(), sample());
  }
  ::chmod(dir.c_str(), 0755);
  EXPECT_FALSE(saved);
  EXPECT_EQ(readBack(), before);
  // Hidden files are counted too, so a leftover whose name starts with a dot would raise the count
  // above the one settings file.
  EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "no temporary file is left behind";
}

TEST_F(Settings, PathReplacesOnlyTheLastComponentAndJoinsWithASlash) {
  const QString base = QString::fromStdString(dir);
  const struct {
    QString location, expected;
  } cases[] = {
      {base + "/share/SculptEditor", base + "/share/QUOR/sculptEditor.txt"},
      // an application name that differs from the executable's
      {base + "/share/Sculpt Editor Pro", base + "/share/QUOR/sculptEditor.txt"},
      // the executable's name elsewhere in the path is left alone
      {base + "/SculptEditor/share/SculptEditor",
       base + "/SculptEditor/share/QUOR/sculptEditor.txt"},
      {base + "/share/SculptEditor/", base + "/share/QUOR/sculptEditor.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sculpt::composeBackupFilePath(c.location), c.expected) << c.location.toStdString();
    // Composing the path also creates its folder; the test itself never makes it.
    EXPECT_TRUE(QDir(c.expected.left(c.expected.lastIndexOf('/'))).exists());
  }
  // From the standard data location: created below XDG_DATA_HOME.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", (base + "/xdg").toUtf8());
  QCoreApplication::setApplicationName("OtherName");
  const QString p = sculpt::composeBackupFilePath();
  EXPECT_EQ(p, base + "/xdg/QUOR/sculptEditor.txt");
  ASSERT_TRUE(sculpt::saveSettingsFile(p, sample()));
  tAppInitParams back;
  EXPECT_TRUE(sculpt::loadSettingsFile(p, &back));
  EXPECT_EQ(back.device, "USB Audio DAC");
  // A null array means the variable was not set, which differs from set but empty, so it is
  // removed again instead of being set to nothing.
  if (oldData.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", oldData);
}

// The device names built from a free word begin with that word, so only the free check keeps them
// from matching. A used slot matches by case when the device name starts with its text, and a slot
// text longer than the device name does not match.
TEST(DopSlots, FreeSlotsNeverMatchAndRegistrationFillsTheFirstFree) {
  for (const char* free : {"", "false", "true", "NONE", "None"}) {
    EXPECT_TRUE(sculpt::isFreeDopSlot(free)) << free;
    EXPECT_FALSE(sculpt::dopSlotMatches({free, true}, "ZOOM UAC-2")) << free;
    EXPECT_FALSE(sculpt::dopSlotMatches({free, true}, QString(free) + " device")) << free;
  }
  EXPECT_FALSE(sculpt::isFreeDopSlot("none"));
  EXPECT_TRUE(sculpt::dopSlotMatches({"ZOOM", true}, "ZOOM UAC-2"));
  EXPECT_FALSE(sculpt::dopSlotMatches({"zoom", true}, "ZOOM UAC-2"));
  EXPECT_FALSE(sculpt::dopSlotMatches({"ZOOM UAC-2 long", true}, "ZOOM UAC-2"));

  tAppInitParams p;
  p.dop[0] = {"Used", true};
  p.dop[1] = {"", false};
  ASSERT_TRUE(sculpt::registerDopSlot(p.dop, "New DAC", true));
  EXPECT_EQ(p.dop[1].name, "New DAC");
  EXPECT_TRUE(p.dop[1].dopAllowed);
  for (int i = 2; i < kDopSlotCount; ++i)
    ASSERT_TRUE(sculpt::registerDopSlot(p.dop, QString::number(i), false));
  EXPECT_FALSE(sculpt::registerDopSlot(p.dop, "one too many", true));
  // Slots 2 to 9 were filled with their own index, so "9" shows that the refused eleventh name
  // overwrote nothing in the last slot.
  EXPECT_EQ(p.dop[9].name, "9");
}
