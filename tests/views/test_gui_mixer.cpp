// ctest-labels: no_tsan
// (ThreadSanitizer: Qt's X11 and D-Bus threads lock with futexes it cannot see.)
// Channel and master strips and the mixer: the gain law, the pan and volume
// texts, fader to text, track icons, layout, the strip bound, and the mix
// record values after each edit.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <cmath>

#include <QApplication>

#include "audio/renderState.h"
#include "tests/support/viewTestUtil.h"
#include "views/chStripMeter.h"
#include "views/chstrip.h"
#include "views/mixer.h"
#include "views/widgetFaderBase.h"

namespace {

// The record as the main window sets it up: all zero, track 0 unity.
void initRecord(tMixParam& r) {
  r.trackCount = 1;
  // The fields run gainLL, gainLR, gainRL, gainRR, volume, pan, channels. This pass clears the
  // unused tracks too; the line after it must stay last, or track 0 would be silenced again.
  for (tMixTrackParam& t : r.track) t = tMixTrackParam{0, 0, 0, 0, 0, 0, 0};
  // Unity gains at 0 dB and pan 0. They are written directly: with channels at 0, mixRecalcGains
  // would apply the mono law and give 0.7071 for gainLL and gainLR, so the first edit of this
  // track replaces them.
  r.track[0] = tMixTrackParam{1.0, 0, 0, 1.0, 0.0, 0.0, 0};
}

// Finds a descendant by its object name. A wrong name records a failure but still returns the null
// pointer, so names passed here must match the widget tree.
template <class T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// setText alone does not emit editingFinished, so the signal is emitted by hand; it stands in for
// Enter or a loss of focus and runs the strip's handler without needing keyboard focus.
void typeInto(QLineEdit* e, const QString& text) {
  e->setText(text);
  emit e->editingFinished();
}

// The volume cap position setVolumePosition gives for dB.
int capYFor(WidgetMixvolBase* f, double dB) {
  // The first entry at or below dB wins, which relies on the table running from loud to quiet. A
  // value between two entries, such as -3.27, thus takes the position of the next quieter one; -1
  // means dB lies below the whole table.
  for (const tMixvolItem& it : f->mVolTable)
    if (it.dB <= dB) return it.position;
  return -1;
}

// Compared as images, because QPixmap has no comparison of content.
bool sameImage(const QPixmap& a, const QString& path) {
  return a.toImage() == QPixmap(path).toImage();
}

// Records the track number carried by each report, in order of arrival, so tests can check both
// the sender and the count.
struct reports {
  std::vector<int> vol, pan;
  void watch(chstrip* s) {
    // The lambdas hold a bare pointer to this object and have no context object to disconnect
    // them, so the object must stay in place and outlive the strip.
    QObject::connect(s, &chstrip::reportVolumeChanged, [this](int t) { vol.push_back(t); });
    QObject::connect(s, &chstrip::reportPanChanged, [this](int t) { pan.push_back(t); });
  }
};

}  // namespace

// The rows fix the law. With 2 channels, volume gives g = 10^(dB/20); a pan to the right scales
// the left gain by cos(pan * pi/200), a pan to the left does the same to the right gain. With 0, 1
// or 6 channels the mono law spreads the left input by cos and sin of (pan + 100) * pi/400, so pan
// 0 gives 0.7071 on both outputs and the right input is dropped.
TEST(mixGainLaw, StereoAndMonoTable) {
  const double c50 = std::cos(50 * M_PI / 200);  // 0.7071
  const double c100 = std::cos(M_PI / 2);        // 6.12e-17, not 0
  struct row {
    double volume, pan;
    int channels;
    double LL, LR, RL, RR;
  } rows[] = {
      {0, 0, 2, 1, 0, 0, 1},
      {0, -50, 2, 1, 0, 0, c50},
      {0, 50, 2, c50, 0, 0, 1},
      {0, 100, 2, c100, 0, 0, 1},
      {0, -100, 2, 1, 0, 0, c100},
      {6, 0, 2, std::pow(10, 0.3), 0, 0, std::pow(10, 0.3)},
      {0, 0, 0, std::cos(M_PI / 4), std::sin(M_PI / 4), 0, 0},  // channels 0: mono
      {0, 0, 1, std::cos(M_PI / 4), std::sin(M_PI / 4), 0, 0},
      {0, -100, 1, 1, 0, 0, 0},
      {0, 100, 1, c100, 1, 0, 0},
      {-120, 0, 6, 1e-6 * std::cos(M_PI / 4), 1e-6 * std::sin(M_PI / 4), 0, 0},
  };
  for (const row& r : rows) {
    // The gains start at 9 so that one left unwritten by mixRecalcGains fails the comparison.
    tMixTrackParam e{9, 9, 9, 9, r.volume, r.pan, r.channels};
    mixRecalcGains(e);
    EXPECT_NEAR(e.gainLL, r.LL, 1e-15) << r.volume << " " << r.pan << " " << r.channels;
    EXPECT_NEAR(e.gainLR, r.LR, 1e-15) << r.volume << " " << r.pan << " " << r.channels;
    // Compared exactly, since right-to-left is a plain 0 in both laws and involves no rounding.
    EXPECT_EQ(e.gainRL, r.RL);
    EXPECT_NEAR(e.gainRR, r.RR, 1e-15) << r.volume << " " << r.pan << " " << r.channels;
  }
  tMixTrackParam e{0, 0, 0, 0, 0, 100, 2};
  mixRecalcGains(e);
  EXPECT_GT(e.gainLL, 0.0);  // the double value of cos(pi/2)
  EXPECT_NEAR(e.gainLL, 6.123233995736766e-17, 1e-30);
  tMixTrackParam typed{0, 0, 0, 0, -3.25, 0, 2};
  mixRecalcGains(typed);
  // 10^(-3.25/20) = 0.68786; the tolerance covers the four digits written here.
  EXPECT_NEAR(typed.gainLL, 0.6879, 5e-5);
}

// A leading L or minus means left; R, plus or a bare number means right, and case does not matter.
// Whole numbers are limited to 100 either way, and text that is not a whole number, such as 3.5 or
// a lone R, falls back to centre.
TEST(stripTexts, PanTextsBothWays) {
  struct row {
    const char* typed;
    int pan;
    const char* shown;
  } rows[] = {{"l20", -20, "L20"}, {"L20", -20, "L20"},  {"-20", -20, "L20"},
              {"+35", 35, "R35"},  {"r35", 35, "R35"},   {"R35", 35, "R35"},
              {"35", 35, "R35"},   {"150", 100, "R100"}, {"L150", -100, "L100"},
              {"C", 0, "C"},       {"3.5", 0, "C"},      {"", 0, "C"},
              {"x12", 0, "C"},     {"R", 0, "C"},        {"0", 0, "C"}};
  for (const row& r : rows) {
    EXPECT_EQ(stripPanFromText(r.typed), r.pan) << r.typed;
    EXPECT_EQ(stripPanText(r.pan), r.shown) << r.typed;
  }
  // The formatter limits its argument itself, independently of the parser.
  EXPECT_EQ(stripPanText(-300), "L100");
  EXPECT_EQ(stripPanText(300), "R100");
}

// Text that does not parse, including nan and a decimal comma, gives -16 dB. Numbers are limited
// to -120..6, and the infinities land on those ends.
TEST(stripTexts, VolumeTexts) {
  struct row {
    const char* typed;
    double dB;
  } rows[] = {{"abc", -16.0},   {"", -16.0}, {"nan", -16.0}, {"10", 6.0},      {"-200", -120.0},
              {"-3.27", -3.27}, {"6", 6.0},  {"inf", 6.0},   {"-inf", -120.0}, {"-3,5", -16.0}};
  for (const row& r : rows) EXPECT_EQ(stripVolumeFromText(r.typed), r.dB) << r.typed;
}

// The cap travels from 0 to 45, and pan is position * 200/45 - 100 rounded down: 22 gives -2.2 and
// so -3, 23 gives 2.2 and so 2. The centre would be at 22.5, so no whole position yields C; typing
// does.
TEST(stripTexts, PanFaderPositions) {
  struct row {
    int position;
    int pan;
    const char* shown;
  } rows[] = {{22, -3, "L3"}, {23, 2, "R2"}, {0, -100, "L100"}, {45, 100, "R100"}};
  for (const row& r : rows) {
    EXPECT_EQ(stripPanAtPosition(r.position, 61), r.pan);
    EXPECT_EQ(stripPanText(r.pan), r.shown);
  }
}

// Builds a strip on its own, without a mixer or mix record. The strip has no parent, so TearDown
// deletes it; the child pointers belong to the strip and end with it, while the report log is
// still alive.
class stripFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    strip = new chstrip();
    vol = child<WidgetMixvolBase>(strip, "widgetVolBase");
    pan = child<WidgetPanBase>(strip, "widgetPanBase");
    volCap = child<QLabel>(strip, "label_FaderTopVol");
    panCap = child<QLabel>(strip, "label_FaderTopPan");
    volEntry = child<QLineEdit>(strip, "lineEditVol");
    panEntry = child<QLineEdit>(strip, "lineEditPan");
    seen.watch(strip);
  }
  void TearDown() override { delete strip; }
  chstrip* strip;
  WidgetMixvolBase* vol;
  WidgetPanBase* pan;
  QLabel* volCap;
  QLabel* panCap;
  QLineEdit* volEntry;
  QLineEdit* panEntry;
  reports seen;
};

TEST_F(stripFixture, ConstructionState) {
  EXPECT_EQ(strip->mTrackNumber, -1);
  EXPECT_EQ(strip->size(), QSize(90, 450));
  EXPECT_EQ(strip->mMeter, child<chStripMeter>(strip, "openGLWidgetMeter"));
  EXPECT_EQ(volEntry->text(), "0.0");
  EXPECT_EQ(panEntry->text(), "C");
  EXPECT_EQ(child<QLineEdit>(strip, "lineEditDelay")->text(), "0");
  EXPECT_EQ(volCap->pos(), QPoint(7, 20));  // 0 dB
  EXPECT_EQ(vol->mVolTable[12].position, 20);
  EXPECT_EQ(vol->mCap, volCap);
  EXPECT_EQ(pan->mCap, panCap);
  // The casts rely on the two labels being created as these cap classes. Each range is 16 above
  // the largest cap position used in these tests: 141 against 125, and 61 against 45.
  EXPECT_EQ(static_cast<faderTopVol*>(volCap)->mRange, 141);
  EXPECT_EQ(static_cast<faderTopPan*>(panCap)->mRange, 61);
  EXPECT_EQ(child<QLabel>(strip, "labelCh")->text(), "");
}

TEST_F(stripFixture, UnnumberedStripUpdatesItselfButReportsNothing) {
  typeInto(volEntry, "-6");
  typeInto(panEntry, "L40");
  // Both are signals, so a plain call emits them as the emit lines elsewhere do. Position 60 reads
  // -12 dB, and pan position 10 gives 44.4 - 100, rounded down to -56. These replace the typed
  // values, while the track number is still -1 and so nothing is reported.
  vol->faderMoved(60);
  pan->panMoved(10);
  EXPECT_EQ(volEntry->text(), "-12.0");
  EXPECT_EQ(panEntry->text(), "L56");
  EXPECT_TRUE(seen.vol.empty());
  EXPECT_TRUE(seen.pan.empty());
}

TEST_F(stripFixture, VolumeEntryMovesTheCapAndReports) {
  strip->setTrackNumber(3);
  struct row {
    const char* typed;
    const char* shown;
    float reported;
  } rows[] = {{"abc", "-16.0", -16.0f},
              {"", "-16.0", -16.0f},
              {"10", "6.0", 6.0f},
              {"-200", "-120.0", -120.0f},
              {"-3.27", "-3.3", -3.27f}};
  for (const row& r : rows) {
    // Cleared for each row, so that the last check proves exactly one report per entry: moving the
    // cap from the entry must not count as a second edit.
    seen.vol.clear();
    typeInto(volEntry, r.typed);
    EXPECT_EQ(volEntry->text(), r.shown) << r.typed;
    // The entry shows one decimal but the strip keeps the typed precision: -3.27 is shown as -3.3
    // and stored as -3.27f.
    EXPECT_EQ(strip->mVolume, r.reported) << r.typed;
    EXPECT_EQ(volCap->y(), capYFor(vol, double(r.reported))) << r.typed;
    EXPECT_EQ(seen.vol, std::vector<int>{3}) << r.typed;
  }
}

TEST_F(stripFixture, PanEntryMovesTheCapAndReports) {
  strip->setTrackNumber(2);
  typeInto(panEntry, "l20");
  EXPECT_EQ(panEntry->text(), "L20");
  EXPECT_EQ(strip->mPan, -20);
  // The inverse of the fader law: (-20 + 100) * 45 / 200 = 18, and position 18 reads back as 80 -
  // 100 = -20.
  EXPECT_EQ(panCap->x(), (80 * 45) / 200);
  typeInto(panEntry, "150");
  EXPECT_EQ(panEntry->text(), "R100");
  EXPECT_EQ(panCap->x(), 45);
  EXPECT_EQ(seen.pan, (std::vector<int>{2, 2}));
}

TEST_F(stripFixture, FadersSetTextsAndCapPictures) {
  strip->setTrackNumber(1);
  emit vol->faderMoved(125);  // the bottom of the drag range: -120 dB
  EXPECT_EQ(strip->mVolume, -120.0f);
  EXPECT_EQ(volEntry->text(), "-120.0");
  emit vol->faderMoved(21);  // between the 0 dB and -0.5 dB entries: the upper
  EXPECT_EQ(strip->mVolume, -0.5f);
  EXPECT_EQ(volEntry->text(), "-0.5");
  EXPECT_TRUE(sameImage(volCap->pixmap(Qt::ReturnByValue), kFaderCapOn));
  emit vol->mouseReleased();
  EXPECT_TRUE(sameImage(volCap->pixmap(Qt::ReturnByValue), kFaderCapOff));
  emit pan->panMoved(22);
  EXPECT_EQ(panEntry->text(), "L3");
  emit pan->panMoved(23);
  EXPECT_EQ(panEntry->text(), "R2");
  EXPECT_EQ(strip->mPan, 2);
  // Two moves give two reports; releasing the volume fader in between added none.
  EXPECT_EQ(seen.vol, (std::vector<int>{1, 1}));
  EXPECT_EQ(seen.pan, (std::vector<int>{1, 1}));
  // Typed values do not change the cap pictures.
  emit pan->mouseReleased();
  // The release just before has put the pan cap back to its off picture, so an entry that switched
  // it on would show up here.
  typeInto(panEntry, "R10");
  EXPECT_TRUE(sameImage(panCap->pixmap(Qt::ReturnByValue), kFaderCapOff));
}

// Tracks 0 to 3 have their own icons. Higher numbers share the flat blue one, as does -1, the
// number of a strip not yet assigned. Renumbering the same strip must replace its icon.
TEST_F(stripFixture, TrackIcons) {
  const char* icons[] = {
      ":/resources/parts/point_eq_1-on.png",     ":/resources/parts/point_eq_2-on.png",
      ":/resources/parts/point_eq_3-on.png",     ":/resources/parts/point_eq_4-on.png",
      ":/resources/parts/point_BlueFlat_on.png", ":/resources/parts/point_BlueFlat_on.png"};
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(stripTrackIcon(n), icons[n]);
    strip->setTrackNumber(n);
    EXPECT_EQ(strip->mTrackNumber, n);
    EXPECT_TRUE(sameImage(child<QLabel>(strip, "labelCh")->pixmap(Qt::ReturnByValue), icons[n]));
  }
  EXPECT_EQ(stripTrackIcon(-1), ":/resources/parts/point_BlueFlat_on.png");
}

// Checks both directions: an entry moves the cap, and a fader move rewrites the entry and switches
// the cap picture until the release. No track number or mix record is involved.
TEST(masterStrip, FaderAndEntryMoveTogether) {
  masterstrip m;
  auto* vol = child<WidgetMixvolBase>(&m, "widgetVolBase");
  auto* cap = child<QLabel>(&m, "label_FaderTopVol");
  auto* entry = child<QLineEdit>(&m, "lineEditVol");
  EXPECT_EQ(cap->pos(), QPoint(7, 20));
  EXPECT_EQ(entry->text(), "0.0");
  typeInto(entry, "-24");
  EXPECT_EQ(entry->text(), "-24.0");
  EXPECT_EQ(cap->y(), 79);
  emit vol->faderMoved(40);
  EXPECT_EQ(entry->text(), "-6.0");
  EXPECT_TRUE(sameImage(cap->pixmap(Qt::ReturnByValue), kFaderCapOn));
  emit vol->mouseReleased();
  EXPECT_TRUE(sameImage(cap->pixmap(Qt::ReturnByValue), kFaderCapOff));
}

// --- mixer ------------------------------------------------------------------------

class mixerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    initRecord(rec);
    mix = new mixer();
    // The render side keeps the pointer and reads the record through it, and the mixer writes
    // edits through its own copy of the pointer, so both must refer to the same record.
    gAudioThread_setMixParam(&rec);
    mix->mMixParam = &rec;
  }
  void TearDown() override {
    // Withdrawn first, because the record is a member of this fixture and is destroyed soon after.
    gAudioThread_setMixParam(nullptr);
    delete mix;
  }
  // What the main window does when it adds a track.
  bool addTrack() {
    // The count goes up before the mixer is told, because addDelTrack takes the new track's index
    // from the record. The release store pairs with acquire loads of the count, so a reader that
    // sees the new count also sees the track data written before it.
    __atomic_store_n(&rec.trackCount, rec.trackCount + 1, __ATOMIC_RELEASE);
    return mix->addDelTrack(1);
  }
  // The strip must already exist: slots at or above mStripCount are null.
  QLineEdit* entry(int strip, const char* name) {
    return child<QLineEdit>(mix->mStrips[strip], name);
  }
  tMixParam rec;
  mixer* mix;
};

TEST_F(mixerFixture, ConstructionLayout) {
  EXPECT_EQ(mix->windowTitle(), "Mixer");
  EXPECT_EQ(mix->size(), QSize(550, 450));
  EXPECT_EQ(mix->objectName(), "mixer");
  EXPECT_EQ(mix->mStripCount, 1);
  EXPECT_EQ(mix->mStrips[0]->mTrackNumber, 0);
  EXPECT_EQ(mix->mStrips[0]->pos(), QPoint(0, 0));
  EXPECT_EQ(mix->mMasterStrip->pos(), QPoint(90, 0));
  EXPECT_EQ(mix->mStrips[0]->mMeter->mUpdatePeriod, 45);
  EXPECT_EQ(mix->mStrips[0]->parent(), mix);
  EXPECT_EQ(rec.trackCount, 1u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(mix->mStrips[i], nullptr);
}

TEST_F(mixerFixture, AppendPlacesStripsAndTheMaster) {
  // Shown before the append on purpose: Qt leaves a child added to a visible parent hidden until
  // it is shown explicitly, which the visibility checks below would reveal.
  mix->show();
  ASSERT_TRUE(addTrack());
  EXPECT_EQ(mix->mStripCount, 2);
  EXPECT_EQ(mix->mStrips[1]->pos(), QPoint(90, 0));
  EXPECT_EQ(mix->mMasterStrip->pos(), QPoint(180, 0));
  EXPECT_EQ(mix->mStrips[1]->mTrackNumber, 1);
  EXPECT_EQ(mix->mStrips[1]->mMeter->mUpdatePeriod, 45);
  EXPECT_TRUE(mix->mStrips[0]->isVisible());
  EXPECT_TRUE(mix->mStrips[1]->isVisible());
  for (int n = 3; n <= 8; ++n) ASSERT_TRUE(addTrack()) << n;
  EXPECT_EQ(mix->mStripCount, 8);
  // Strips are 90 pixels wide, so strip i stands at 90 * i and the master follows the last one: 7
  // * 90 = 630, then 720. That is beyond the 550-pixel dialog.
  EXPECT_EQ(mix->mStrips[7]->pos(), QPoint(630, 0));
  EXPECT_EQ(mix->mMasterStrip->pos(), QPoint(720, 0));
  EXPECT_EQ(mix->size(), QSize(550, 450));  // the dialog keeps its size
}

TEST_F(mixerFixture, NinthAppendIsRefused) {
  for (int n = 2; n <= 8; ++n) ASSERT_TRUE(addTrack());
  EXPECT_FALSE(addTrack());  // the record holds eight tracks
  EXPECT_EQ(mix->mStripCount, 8);
  mixer bare;  // no record: counted by strips
  for (int n = 2; n <= 8; ++n) ASSERT_TRUE(bare.addDelTrack(1));
  EXPECT_FALSE(bare.addDelTrack(1));
  EXPECT_EQ(bare.mStripCount, 8);
  EXPECT_FALSE(bare.addDelTrack(0));
}

TEST_F(mixerFixture, StripsFollowTrackIndicesWhenTracksAreReplaced) {
  ASSERT_TRUE(addTrack());
  ASSERT_TRUE(addTrack());  // strips 0, 1, 2
  typeInto(entry(1, "lineEditVol"), "-6");
  // Now the record counts fewer tracks than there are strips. The next append raises the count to
  // 2, so track 1 goes to the existing strip 1 and no fourth strip is made.
  rec.trackCount = 1;  // a file replaces the tracks; the strips stay
  rec.track[1] = tMixTrackParam{0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(addTrack());  // the new track is track 1: strip 1 serves it again
  EXPECT_EQ(mix->mStripCount, 3);
  // Strip 1 still shows -6 while the record was zeroed, so the append has to write the strip's
  // value back and recompute the gains: 10^(-6/20) * 0.7071 = 0.354.
  EXPECT_NEAR(rec.track[1].volume, -6.0, 1e-12);  // the strip's value is back in the record
  EXPECT_NEAR(rec.track[1].gainLL, std::pow(10, -0.3) * std::cos(M_PI / 4),
              1e-12);  // channels 0: mono law
  typeInto(entry(1, "lineEditPan"), "R50");
  EXPECT_EQ(rec.track[1].pan, 50.0);
  EXPECT_EQ(rec.track[2].pan, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mix->mStrips[i]->mTrackNumber, i);
}

TEST_F(mixerFixture, RecordAfterEachEdit) {
  // initRecord leaves channels at 0, which would take the mono law; the stereo gains expected
  // below need 2.
  rec.track[0].channels = 2;
  typeInto(entry(0, "lineEditPan"), "L50");  // before any volume edit: 0 dB
  EXPECT_EQ(rec.track[0].pan, -50.0);
  EXPECT_DOUBLE_EQ(rec.track[0].gainLL, 1.0);
  EXPECT_NEAR(rec.track[0].gainRR, 0.70710678118654757, 1e-15);
  EXPECT_EQ(rec.track[0].gainLR, 0.0);
  EXPECT_EQ(rec.track[0].gainRL, 0.0);
  typeInto(entry(0, "lineEditVol"), "-3.25");  // keeps the pan
  // An exact comparison works because -3.25 has an exact float value, so the strip's float storage
  // loses nothing.
  EXPECT_DOUBLE_EQ(rec.track[0].volume, double(-3.25f));
  EXPECT_NEAR(rec.track[0].gainLL, 0.6879, 5e-5);
  EXPECT_NEAR(rec.track[0].gainRR, 0.6879 * 0.70710678, 5e-5);
  auto* volBase = child<WidgetMixvolBase>(mix->mStrips[0], "widgetVolBase");
  emit volBase->faderMoved(125);
  EXPECT_EQ(rec.track[0].volume, -120.0);
  EXPECT_NEAR(rec.track[0].gainLL, 1e-6, 1e-18);
  auto* panBase = child<WidgetPanBase>(mix->mStrips[0], "widgetPanBase");
  // The far right end replaces pan -50 by 100. The right gain returns to the full 1e-6 of -120 dB,
  // and the left one drops to the tiny cosine remainder.
  emit panBase->panMoved(45);
  EXPECT_EQ(rec.track[0].pan, 100.0);
  EXPECT_NEAR(rec.track[0].gainLL, 1e-6 * 6.123233995736766e-17, 1e-30);
  EXPECT_NEAR(rec.track[0].gainRR, 1e-6, 1e-18);
  EXPECT_EQ(rec.trackCount, 1u);  // the mixer never writes the count or the channels
  EXPECT_EQ(rec.track[0].channels, 2);
  EXPECT_EQ(eng::mixTrackCount(), 1u);  // what the render reads of the record
  // Mono track 1 at pan 0.
  ASSERT_TRUE(addTrack());
  EXPECT_EQ(eng::mixTrackCount(), 2u);
  typeInto(entry(1, "lineEditPan"), "C");
  EXPECT_NEAR(rec.track[1].gainLL, 0.70710678118654757, 1e-15);
  EXPECT_NEAR(rec.track[1].gainLR, 0.70710678118654757, 1e-15);
  EXPECT_EQ(rec.track[1].gainRR, 0.0);
  // The master strip changes no track's gains.
  const tMixParam before = rec;
  typeInto(child<QLineEdit>(mix->mMasterStrip, "lineEditVol"), "-30");
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(rec.track[t].gainLL, before.track[t].gainLL);
    EXPECT_EQ(rec.track[t].volume, before.track[t].volume);
  }
}

TEST_F(mixerFixture, ReportsOutsideTheStripsAreIgnored) {
  const tMixParam before = rec;
  // Only strip 0 exists here. Index 5 would fit the record but has no strip, while -1 and 99 lie
  // outside the record as well.
  mix->volumeChanged(5);
  mix->panChanged(-1);
  mix->volumeChanged(99);
  EXPECT_EQ(rec.track[5].gainLL, before.track[5].gainLL);
  mixer bare;  // no record yet
  bare.volumeChanged(0);
  // Takes the whole path from entry through report to mixer while no record is set; the check is
  // that it returns without touching one.
  typeInto(child<QLineEdit>(bare.mStrips[0], "lineEditVol"), "-3");
}

TEST_F(mixerFixture, MasterGlAreaIsClearedToAFixedColour) {
  mix->show();
  ASSERT_TRUE(viewtest::waitExposed(mix));
  // The master's area shares its object name with the channel strips' meters, so the search starts
  // at the master strip.
  auto* area = child<QOpenGLWidget>(mix->mMasterStrip, "openGLWidgetMeter");
  const QImage a = area->grabFramebuffer();
  ASSERT_FALSE(a.isNull());
  const QColor c0 = a.pixelColor(0, 0);
  // Compares every seventh row in full against the corner pixel; the first difference ends the
  // test.
  for (int y = 0; y < a.height(); y += 7)
    for (int x = 0; x < a.width(); ++x) ASSERT_EQ(a.pixelColor(x, y), c0) << x << "," << y;
  // The exact shade is left open: the three components together must stay below 30, close to
  // black.
  EXPECT_LT(c0.red() + c0.green() + c0.blue(), 30);
}

TEST_F(mixerFixture, Screenshot) {
  ASSERT_TRUE(addTrack());
  rec.track[1].channels = 2;
  typeInto(entry(1, "lineEditPan"), "R35");
  typeInto(entry(1, "lineEditVol"), "-8.5");
  mix->show();
  ASSERT_TRUE(viewtest::waitExposed(mix));
  // Relative to a full scale of 2^31, 0.5 is about -6 dB on the left and 0.1 is -20 dB on the
  // right.
  const double2 peak{2147483648.0 * 0.5, 2147483648.0 * 0.1};
  for (int i = 0; i < 2; ++i) {
    mix->mStrips[i]->mMeter->setMeterData(peak, 0, 45);
    mix->mStrips[i]->mMeter->repaintNow();
  }
  QApplication::processEvents();
  const QString d = QString(BINARY_DIR) + "/screenshots";
  QDir().mkpath(d);
  // The test checks that the picture could be saved; its content is not compared with a reference.
  EXPECT_TRUE(mix->grab().save(d + "/mixer.png"));
}
