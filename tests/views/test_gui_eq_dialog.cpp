// ctest-labels: no_tsan
// The EQ window: its form, the entry fields, Q bars, knob and graph drags
// writing the track's EQ record, the opening sequence, the looks of on and
// off bands, the spectrum hand-over and the DSD-pure decision of each trigger.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QWindow>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/support/gui/guiHarness.h"
#include "tests/support/gui/eqInput.h"
#include "views/dialogPeq.h"
#include "views/eqBand.h"
#include "views/eqControls.h"
#include "views/eqResponseGraph.h"
#include "views/widgetEqParamText.h"

using namespace eqtest;

namespace {
// Tests compare these texts with styleSheet() character by character, so the line break and the
// spaces have to match exactly what the window sets.
const QString kFieldOn =
    "background-image: url(:/resources/parts/Area_on.png);\nborder-image: "
    "url(:/resources/parts/Area_on.png);";
const QString kFieldOff =
    "background-image: url(:/resources/parts/Area_off.png);\nborder-image: "
    "url(:/resources/parts/Area_off.png);";

// A label without a pixmap counts as different. QPixmap has no equality test of its own, so both
// sides become a QImage and are compared by content, which also matches pictures that were loaded
// separately.
bool samePicture(const QLabel* l, const char* path) {
  return l->pixmap() && l->pixmap()->toImage() == QPixmap(path).toImage();
}

// The coefficients a band must hold after a design with these values.
void expectDesigned(const peakEq& b, double gain, double freq, double q, int fs, tEqType type) {
  // The expected set comes from running peqDesign on the given values, so a band whose values were
  // stored without a new design shows up here. A failed ASSERT ends this helper alone; the calling
  // test goes on.
  double want[kPeqCoefPairs], got[kPeqCoefPairs];
  peqDesign(want, gain, freq, q, fs, type);
  ASSERT_TRUE(b.readCoefs(got));
  for (int k = 0; k < kPeqCoefPairs; ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << "c" << k;
}
}  // namespace

// Joins one window to one EQ record. A test presets the record if it needs to, calls open() to
// load it, works the widgets and reads the effect back from peq, graph and pure. The record is
// declared before the window, so it is destroyed after the window that works on its address.
class EqDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record reaches its master switch through a pointer. Aimed at the window's own flag, it
    // makes a press on the indicator and a read of *peq.masterEnable meet in the same bool.
    peq.masterEnable = &dlg.mMasterEqOn;
    dlg.dsdPureSink = [this](bool v) { pure.push_back(v); };
    graph = dlg.findChild<widgetEq*>("widgetEQ");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use graph
    // without a null check.
    ASSERT_NE(graph, nullptr);
  }
  // Values meant to be loaded must be in peq before this call. The record, the rate and the
  // address of volume go in first, because the two loading steps for graph and fields read from
  // them. The wait at the end lets tests count painted frames and move the focus on a window that
  // is really on screen.
  void open(int fs = 44100) {
    dlg.sendPeqParam(&peq, fs, &volume);
    dlg.setEqParamOfWidgetEq();
    dlg.setEqParamOfDialogEq();
    dlg.show();
    dlg.refresh();
    ASSERT_TRUE(
        gui::waitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
  }
  // A wrong name or type is recorded as a failure but still returns null, which is why the loops
  // over name tables add an ASSERT_NE before they use the result.
  template <class T>
  T* w(const QString& name) {
    T* x = dlg.findChild<T*>(name);
    EXPECT_NE(x, nullptr) << name.toStdString();
    return x;
  }
  // Builds the object name from its parts: kind "Freq" and n 2 give textEditFreq2. n counts from
  // 1, as on the form.
  widgetEqParamText* field(const char* kind, int n) {
    return w<widgetEqParamText>(QString("textEdit%1%2").arg(kind).arg(n));
  }
  // The record holds the bands in reverse order: band(1) is peq.band[3] and band(4) is
  // peq.band[0]. The graph's arrays run forward instead, so the same EQ n is found there at index
  // n - 1.
  peakEq& band(int n) { return peq.band[4 - n]; }

  tPEQ peq;
  DialogPeq dlg;
  // The window gets the address of this value, so a test changes it here and then calls
  // masterVolumeChanged() to have it looked at.
  double volume = 0.0;
  // Collects each answer handed to dsdPureSink in order; back() is the latest decision and size()
  // tells whether another one was made.
  std::vector<bool> pure;
  widgetEq* graph = nullptr;
};

TEST_F(EqDialog, FormHoldsItsWidgetsWithTheirTextsAndPlaces) {
  EXPECT_EQ(dlg.objectName(), "DialogPeq");
  EXPECT_EQ(dlg.windowTitle(), "Parametric Equalizer");
  EXPECT_EQ(dlg.size(), QSize(800, 600));
  struct Text {
    const char* name;
    const char* text;
    QRect geometry;
  } texts[] = {
      {"label_3", "Frequency", {128, 362, 71, 16}},  {"label_7", "Hz", {256, 363, 31, 16}},
      {"label_5", "Gain", {162, 397, 31, 16}},       {"label_6", "dB", {256, 398, 31, 16}},
      {"label_4", "Q", {136, 440, 21, 16}},          {"label_eq1Type", "Type", {116, 499, 41, 16}},
      {"label_11", "Frequency", {299, 362, 71, 16}}, {"label_12", "Q", {307, 440, 21, 16}},
      {"label_13", "Frequency", {469, 362, 71, 16}}, {"label_18", "dB", {597, 398, 31, 16}},
      {"label_14", "Frequency", {639, 362, 71, 16}}, {"label_22", "Hz", {767, 363, 31, 16}},
      {"label_20", "Q", {647, 440, 21, 16}},         {"label_43", "dB", {80, 309, 24, 20}},
  };
  for (const Text& t : texts) {
    QLabel* l = w<QLabel>(t.name);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), t.text) << t.name;
    EXPECT_EQ(l->geometry(), t.geometry) << t.name;
    // The Active and Disabled groups are checked apart because a palette keeps its own colour for
    // each.
    EXPECT_EQ(l->palette().color(QPalette::Active, QPalette::WindowText), QColor(100, 100, 100));
    EXPECT_EQ(l->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(120, 120, 120));
  }
  EXPECT_EQ(w<QLabel>("label_43")->textFormat(), Qt::PlainText);
  struct Place {
    const char* name;
    const char* className;
    QRect geometry;
  } places[] = {
      {"label", "QLabel", {0, 0, 800, 600}},
      {"widgetEQ", "widgetEq", {120, 10, 671, 261}},
      {"labelEQOnOff", "eqIndicator", {15, 430, 91, 41}},
      {"labelEQ1Type", "eqtypesw", {159, 491, 45, 35}},
      {"labelEqTypeShelf", "eqtypesw", {209, 491, 45, 35}},
      {"textEditFreq1", "widgetEqParamText", {196, 360, 56, 17}},
      {"textEditQ2", "widgetEqParamText", {357, 460, 56, 17}},
      {"textEditGain3", "widgetEqParamText", {537, 396, 56, 17}},
      {"textEditQ4", "widgetEqParamText", {707, 460, 56, 17}},
      {"textEditEqGain", "widgetEqParamText", {37, 308, 40, 17}},
      {"widget_Q1", "WidgetQbar", {152, 441, 100, 14}},
      {"widget_Q4", "WidgetQbar", {663, 441, 100, 14}},
      {"labelEq1OnOff", "eqOnOffButton", {160, 548, 85, 25}},
      {"labelEq4OnOff", "eqOnOffButton", {672, 548, 85, 25}},
      {"label_EqTotalGainBack", "QLabel", {26, 220, 64, 64}},
      {"widgetEqTotalGainBase", "widget_knob", {27, 221, 64, 64}},
      {"label_EqTotalGainTop", "QLabel", {27, 7, 11, 11}},
  };
  for (const Place& p : places) {
    QWidget* x = w<QWidget>(p.name);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->metaObject()->className(), p.className) << p.name;
    EXPECT_EQ(x->geometry(), p.geometry) << p.name;
  }
  // Being a child of the knob, the dot has its position in knob coordinates: (27, 7) here lies at
  // (54, 228) in the window. The dot positions in the later tests are meant the same way.
  EXPECT_EQ(w<QWidget>("label_EqTotalGainTop")->parentWidget(),
            w<QWidget>("widgetEqTotalGainBase"));
  // Every field starts with the off style; the knob lies on top and takes the mouse.
  for (widgetEqParamText* f : dlg.findChildren<widgetEqParamText*>())
    EXPECT_EQ(f->styleSheet(), kFieldOff);
  // Three fields for each of the four bands plus the total gain field.
  EXPECT_EQ(dlg.findChildren<widgetEqParamText*>().size(), 13);
  // The point lies inside both the dial picture and the knob but outside the small dot, so
  // childAt, which returns the topmost child, tells which of the two is in front.
  EXPECT_EQ(dlg.childAt(40, 260), w<QWidget>("widgetEqTotalGainBase"));
  EXPECT_TRUE(samePicture(w<QLabel>("label"), ":/resources/bg/EQ_back.png"));
  EXPECT_TRUE(samePicture(w<QLabel>("labelEq2OnOff"), ":/resources/parts/button-OFF_disable.png"));
  // Tab order through the thirteen fields.
  const char* order[] = {"textEditFreq1", "textEditGain1", "textEditQ1",    "textEditFreq2",
                         "textEditGain2", "textEditQ2",    "textEditFreq3", "textEditGain3",
                         "textEditQ3",    "textEditFreq4", "textEditGain4", "textEditQ4",
                         "textEditEqGain"};
  // The focus chain also holds widgets that Tab skips, so the inner loop walks on to the next one
  // that accepts it. The chain is a ring, so the walk ends at the latest on the field it started
  // from.
  for (int i = 0; i + 1 < 13; ++i) {
    QWidget* next = w<QWidget>(order[i])->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, w<QWidget>(order[i + 1])) << order[i];
  }
}

// Covers both limits of each kind (20 to 20000 Hz, -18 to 18 dB, Q 0.1 to 16) and texts that hold
// no number. An empty text and a lone "-" count as 0, which a frequency then lifts to 20 and a
// gain keeps.
TEST_F(EqDialog, EntriesAreClampedStoredDesignedAndRewritten) {
  open();
  struct Case {
    const char* kind;
    int band;
    const char* text;
    double stored;
    const char* shown;
  } cases[] = {
      {"Freq", 1, "25000", 20000, "20000"},
      {"Freq", 2, "10", 20, "20"},
      {"Freq", 3, "", 20, "20"},
      {"Freq", 4, "1000.66", 1000.6, "1001"},
      {"Gain", 1, "-30", -18, "-18.0"},
      {"Gain", 2, "3.25", 3.2, "3.2"},
      {"Gain", 3, "18.5", 18, "18.0"},
      {"Gain", 4, "-", 0, "0.0"},
      {"Q", 1, "0.75", 0.7, "0.7"},
      {"Q", 2, "20", 16, "16.0"},
      {"Q", 3, "0", 0.1, "0.1"},
      {"Q", 4, "2.3", 2.3, "2.3"},
      {"Q", 1, "-4", 0.1, "0.1"},
  };
  // Stored and shown values are checked apart because they can differ: "1000.66" is cut to 1000.6
  // for the record, while the field is rewritten in whole hertz as 1001. Gain "3.25" is cut to
  // 3.2, not rounded.
  for (const Case& c : cases) {
    widgetEqParamText* f = field(c.kind, c.band);
    f->setText(c.text);
    f->valueConfirmed();  // what Return and leaving the field end in
    const peakEq& b = band(c.band);
    const double stored = c.kind[0] == 'F' ? b.freq : c.kind[0] == 'G' ? b.gain : b.q;
    EXPECT_NEAR(stored, c.stored, 1e-9) << c.kind << c.band << " " << c.text;
    EXPECT_EQ(f->text(), c.shown) << c.kind << c.band << " " << c.text;
    expectDesigned(b, b.gain, b.freq, b.q, 44100, b.type);
    // The graph's point and the band's curve row follow.
    EXPECT_DOUBLE_EQ(graph->eqPoint[c.band - 1].freq, b.freq);
    EXPECT_DOUBLE_EQ(graph->eqPoint[c.band - 1].gain, b.gain);
    // Row 980 of a band's curve is the one at 1000 Hz. It has to follow although the bands and the
    // master switch are off here, so the curve values don't depend on either switch.
    EXPECT_DOUBLE_EQ(graph->eqCurveTable[c.band - 1][980].gain, b.calcDBatFreq(44100, 1000.0));
  }
  // A Q bar value is Q times ten, shown back in the band's field and bar.
  WidgetQbar* bar = w<WidgetQbar>("widget_Q3");
  emit bar->qValueChanged(5);
  EXPECT_DOUBLE_EQ(band(3).q, 0.5);
  EXPECT_EQ(field("Q", 3)->text(), "0.5");
  EXPECT_DOUBLE_EQ(bar->value(), 0.5);
}

TEST_F(EqDialog, LeavingAFieldAppliesItAndReturnAppliesTheShownText) {
  open();
  widgetEqParamText* f = field("Freq", 2);
  QApplication::setActiveWindow(&dlg);
  f->setFocus();
  ASSERT_TRUE(gui::waitUntil([&] { return f->hasFocus(); }));
  // Without the selection the typed digits would be added to the loaded frequency instead of
  // replacing it.
  f->selectAll();
  typeText(f, "1000.66");
  field("Gain", 2)->setFocus();  // focus moves on: editingFinished
  ASSERT_TRUE(gui::waitUntil([&] { return !f->hasFocus(); }));
  EXPECT_DOUBLE_EQ(band(2).freq, 1000.6);
  EXPECT_EQ(f->text(), "1001");
  f->setFocus();
  ASSERT_TRUE(gui::waitUntil([&] { return f->hasFocus(); }));
  // Backspace and 1 rebuild the same text, "1001", from the end. The stored value still moves from
  // 1000.6 to 1001.0, because Return takes what the field shows and not what was typed earlier.
  key(f, Qt::Key_End);  // ignored
  key(f, Qt::Key_Backspace);
  key(f, Qt::Key_1);
  key(f, Qt::Key_Return);  // gives up the focus, then confirms the shown text
  EXPECT_FALSE(f->hasFocus());
  EXPECT_DOUBLE_EQ(band(2).freq, 1001.0);
  EXPECT_EQ(f->text(), "1001");
  key(field("Q", 1), Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(EqDialog, TotalGainFromKnobAndFieldMovesTheDot) {
  open();
  widget_knob* knob = w<widget_knob>("widgetEqTotalGainBase");
  QLabel* dot = w<QLabel>("label_EqTotalGainTop");
  widgetEqParamText* f = w<widgetEqParamText>("textEditEqGain");
  // The knob stands on row 180 (0 dB) after opening. Sixty pixels up at one row per pixel give row
  // 240, and rows are 0.1 dB apart, hence +6.0 dB.
  press(knob, QPointF(30, 70));
  moveTo(knob, QPointF(30, 10));  // 60 rows up: +6.0 dB
  release(knob, QPointF(30, 10));
  EXPECT_DOUBLE_EQ(peq.totalGainDb, 6.0);
  EXPECT_DOUBLE_EQ(peq.totalGainLin, std::pow(10.0, 6.0 / 20.0));
  EXPECT_EQ(f->text(), "6.0");
  EXPECT_EQ(dot->pos(), QPoint(39, 13));
  EXPECT_EQ(dot->size(), QSize(11, 11));
  struct Case {
    const char* text;
    double db;
    const char* shown;
    QPoint dot;
    // A row is (dB + 18) * 10, so -6 gives 120. A value between two rows takes the upper one: 6.25
    // lies between row 242 (+6.2) and row 243 (+6.3). The first case expects 240 because the drag
    // above left the knob there, so the order of the cases matters.
    int knobRow;
  } cases[] = {
      {"18", 18.0, "18.0", {39, 39}, 240},  // the knob's last row is +17.9: it stays
      {"-6", -6.0, "-6.0", {13, 13}, 120},  {"-30", -18.0, "-18.0", {13, 39}, 0},
      {"0", 0.0, "0.0", {26, 8}, 180},      {"-", 0.0, "0.0", {26, 8}, 180},
      {"6.25", 6.25, "6.3", {39, 14}, 243},  // this field is not cut to one decimal first
  };
  for (const Case& c : cases) {
    f->setText(c.text);
    dlg.eqGainEditingFinished();
    EXPECT_DOUBLE_EQ(peq.totalGainDb, c.db) << c.text;
    EXPECT_DOUBLE_EQ(peq.totalGainLin, std::pow(10.0, c.db / 20.0));
    EXPECT_EQ(f->text(), c.shown);
    // The dot runs clockwise from the lower left at -18 dB over the top at 0 dB to the lower right
    // at +18 dB, so opposite gains mirror each other around x = 26.
    EXPECT_EQ(dot->pos(), c.dot) << c.text;
    EXPECT_EQ(knob->index(), c.knobRow) << c.text;
  }
}

// Each preset has to stand before open(), which loads it. The fractions are chosen so that the
// stored and the shown value differ, which tells a band that was only displayed from one that was
// written back.
TEST_F(EqDialog, OpeningLoadsEveryWidgetAndReappliesBand1Frequency) {
  band(1).freq = 1000.4;
  band(1).q = 2.0;
  band(2).freq = 800.6;
  band(2).gain = -3.25;
  band(3).on = true;
  peq.totalGainDb = 6.0;
  peq.totalGainLin = std::pow(10.0, 0.3);
  dlg.mMasterEqOn = true;
  open(96000);
  EXPECT_DOUBLE_EQ(band(1).freq, 1000.0);  // whole hertz after the opening
  EXPECT_EQ(field("Freq", 1)->text(), "1000");
  // The design is checked at 96000, so a window that kept its starting rate of 44.1 kHz would fail
  // here.
  expectDesigned(band(1), 0.0, 1000.0, 2.0, 96000, eqTypePeaking);
  EXPECT_DOUBLE_EQ(band(2).freq, 800.6);  // only band 1 is re-applied
  EXPECT_EQ(field("Freq", 2)->text(), "801");
  // Loading rounds -3.25 to -3.3, whereas confirming a typed entry cuts its extra decimals.
  EXPECT_EQ(field("Gain", 2)->text(), "-3.3");
  EXPECT_EQ(field("Q", 1)->text(), "2.0");
  EXPECT_DOUBLE_EQ(w<WidgetQbar>("widget_Q1")->value(), 2.0);
  EXPECT_EQ(w<widgetEqParamText>("textEditEqGain")->text(), "6.0");
  EXPECT_EQ(w<widget_knob>("widgetEqTotalGainBase")->index(), 240);
  // The dial's dot shows the stored +6 dB like the knob and the field.
  EXPECT_EQ(w<QLabel>("label_EqTotalGainTop")->pos(), QPoint(39, 13));
  EXPECT_EQ(w<QLabel>("label_EqTotalGainTop")->size(), QSize(11, 11));
  EXPECT_TRUE(w<eqIndicator>("labelEQOnOff")->indicatorOn);
  for (widgetEqParamText* f : dlg.findChildren<widgetEqParamText*>())
    EXPECT_TRUE(f->alignment() & Qt::AlignRight) << f->objectName().toStdString();
  EXPECT_EQ(field("Freq", 3)->styleSheet(), kFieldOn);
  EXPECT_EQ(field("Freq", 4)->styleSheet(), kFieldOff);
  EXPECT_EQ(w<widgetEqParamText>("textEditEqGain")->styleSheet(), kFieldOn);
  EXPECT_TRUE(graph->eqCurveOn[2] && graph->eqPointOn[2] && graph->eqAllOn);
  EXPECT_FALSE(graph->eqCurveOn[0]);
  EXPECT_DOUBLE_EQ(graph->eqPoint[0].freq, 1000.0);
  // Row set 4 is the total curve. Band 3 is the one band switched on, so the total equals its
  // curve; the +6 dB total gain isn't drawn into it.
  EXPECT_DOUBLE_EQ(graph->eqCurveTable[4][100].gain, graph->eqCurveTable[2][100].gain);
  gui::settle();
  windowPicture(&dlg).save(gui::env().screenshots + "/eq_dialog_opened.png");
}

TEST_F(EqDialog, GraphDragsSetTheBandUpToTheWideModesLimit) {
  open();
  // Turns log10 of a frequency and a gain into a widget position; y grows downwards, so the gain
  // is subtracted from the top. The right end of the axis is read at each call, so the helper
  // still fits after the switch to the wide mode.
  auto pixelOf = [&](double logF, double gain) {
    return QPointF(
        (logF - kEqViewMinLog) / (graph->viewMaxLogFreq - kEqViewMinLog) * graph->width(),
        (kEqViewTop - gain) / (kEqViewTop - kEqViewBottom) * graph->height());
  };
  // EQ2 at 100 Hz, 0 dB (the record's default).
  press(graph, pixelOf(2.0, 0.0));
  ASSERT_EQ(graph->selPoint, 1);  // EQ1 is also at 100 Hz: the lower band wins
  const long long frames = graph->framesPainted();
  moveTo(graph, pixelOf(3.5, 7.0));
  // Exactly one frame is expected, so a move that painted twice would fail as well.
  EXPECT_EQ(graph->framesPainted() - frames, 1);  // the window's redraw shows the move
  release(graph, pixelOf(3.5, 7.0));
  // The tolerances allow for the mouse position being turned back into values; the record and the
  // graph's own point must still agree exactly, as checked below.
  EXPECT_NEAR(band(1).freq, std::pow(10.0, 3.5), 20.0);
  EXPECT_NEAR(band(1).gain, 7.0, 0.2);
  EXPECT_DOUBLE_EQ(band(1).freq, graph->eqPoint[0].freq);
  EXPECT_FALSE(band(1).on);  // a drag leaves the on flag alone
  EXPECT_EQ(field("Freq", 1)->text(), QString::number(band(1).freq, 'f', 0));
  EXPECT_EQ(field("Gain", 1)->text(), QString::number(band(1).gain, 'f', 1));
  expectDesigned(band(1), band(1).gain, band(1).freq, band(1).q, 44100, eqTypePeaking);
  EXPECT_DOUBLE_EQ(band(2).freq, 100.0);
  // The wide mode lets a drag reach 100 kHz; typing it gives 20 kHz.
  dlg.selectEqHfMode(true);
  // EQ1 was dragged away from 100 Hz, so the same spot now picks EQ2.
  press(graph, pixelOf(2.0, 0.0));
  ASSERT_EQ(graph->selPoint, 2);
  // The target lies beyond the right and the top edge, so both values must stop at their limits,
  // 100 kHz and +18 dB.
  moveTo(graph, QPointF(graph->width() + 40, -30));
  release(graph, QPointF(graph->width() + 40, -30));
  EXPECT_DOUBLE_EQ(band(2).freq, 100000.0);
  EXPECT_DOUBLE_EQ(band(2).gain, 18.0);
  EXPECT_EQ(field("Freq", 2)->text(), "100000");
  double c[kPeqCoefPairs];
  ASSERT_TRUE(band(2).readCoefs(c));
  // 100 kHz is far above half the 44.1 kHz rate, and the design must still give finite
  // coefficients there.
  for (double v : c) EXPECT_TRUE(std::isfinite(v));
  field("Freq", 2)->setText("100000");
  field("Freq", 2)->valueConfirmed();
  EXPECT_DOUBLE_EQ(band(2).freq, 20000.0);
  dlg.eqParamChangedByGraph(4);  // no such point: ignored
  dlg.eqParamChangedByGraph(-1);
}

TEST_F(EqDialog, BandAndMasterSwitchesSetFlagsAndLooks) {
  open();
  std::vector<int> emitted;
  QObject::connect(&dlg, &DialogPeq::selectAllEqOnOff, [&](int s) { emitted.push_back(s); });
  eqOnOffButton* b2 = w<eqOnOffButton>("labelEq2OnOff");
  press(b2);
  EXPECT_TRUE(band(2).on);
  // A band's area is lit when both its own switch and the master are on. The press is kept in the
  // record and takes effect on the graph once the master follows.
  EXPECT_FALSE(graph->eqCurveOn[1]);  // master still off
  EXPECT_TRUE(samePicture(b2, ":/resources/parts/button-ON_disable.png"));
  EXPECT_EQ(field("Gain", 2)->styleSheet(), kFieldOff);
  press(w<eqIndicator>("labelEQOnOff"));  // master on
  EXPECT_TRUE(dlg.mMasterEqOn);
  // A single entry after two presses shows that the band switch doesn't send this signal; the
  // master does.
  EXPECT_EQ(emitted, std::vector<int>{1});
  EXPECT_TRUE(graph->eqCurveOn[1] && graph->eqPointOn[1] && graph->eqAllOn);
  EXPECT_TRUE(samePicture(b2, ":/resources/parts/button-ON.png"));
  EXPECT_EQ(field("Gain", 2)->styleSheet(), kFieldOn);
  EXPECT_TRUE(w<WidgetQbar>("widget_Q2")->bandOn);
  EXPECT_TRUE(samePicture(w<QLabel>("label_EqTotalGainBack"), ":/resources/parts/Dial_on.png"));
  // Band 1 is still off, so its type picture stays in the disabled look although the master is on.
  EXPECT_TRUE(samePicture(w<QLabel>("labelEQ1Type"), ":/resources/parts/TYPE-Peak_on_disable.png"));
  // Band 1 on, then its type selectors.
  press(w<eqOnOffButton>("labelEq1OnOff"));
  press(w<eqtypesw>("labelEqTypeShelf"));
  EXPECT_EQ(band(1).type, eqTypeShelf);
  expectDesigned(band(1), band(1).gain, band(1).freq, band(1).q, 44100, eqTypeShelf);
  EXPECT_TRUE(samePicture(w<QLabel>("labelEQ1Type"), ":/resources/parts/TYPE-Peak_off.png"));
  EXPECT_TRUE(samePicture(w<QLabel>("labelEqTypeShelf"), ":/resources/parts/TYPE-Shelf_on.png"));
  gui::settle();
  windowPicture(&dlg).save(gui::env().screenshots + "/eq_dialog_bands_on.png");
  press(w<eqtypesw>("labelEQ1Type"));
  EXPECT_EQ(band(1).type, eqTypePeaking);
  // Master off: areas off, points keep their flags, bands keep their on flags.
  press(w<eqIndicator>("labelEQOnOff"));
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(emitted, (std::vector<int>{1, 0}));
  EXPECT_FALSE(graph->eqCurveOn[1] || graph->eqAllOn);
  EXPECT_TRUE(graph->eqPointOn[1]);
  EXPECT_TRUE(band(1).on && band(2).on);
  EXPECT_FALSE(*peq.masterEnable);
  EXPECT_TRUE(samePicture(b2, ":/resources/parts/button-ON_disable.png"));
  EXPECT_FALSE(w<WidgetQbar>("widget_Q2")->bandOn);
  // With the master off the total curve is exactly flat. Every 97th row is sampled instead of all
  // of them.
  for (int i = 0; i < kEqCurveRows; i += 97) ASSERT_EQ(graph->eqCurveTable[4][i].gain, 0.0);
}

// The answer is true while a DSD file plays at its DSD rate, the master volume is 0 and no band is
// in effect, meaning master and band both on. Each step breaks or restores one of these
// conditions, so the order of the presses matters.
TEST_F(EqDialog, EachTriggerAsksTheOneDsdPureRule) {
  open(2822400);
  dlg.setSourceFormat(true, 2822400);  // a DSD64 file opened
  ASSERT_EQ(pure.back(), true);
  press(w<eqOnOffButton>("labelEq3OnOff"));  // band on, master off: still pure
  EXPECT_EQ(pure.back(), true);
  press(w<eqIndicator>("labelEQOnOff"));  // master on with a band on
  EXPECT_EQ(pure.back(), false);
  press(w<eqOnOffButton>("labelEq3OnOff"));  // the last band off
  EXPECT_EQ(pure.back(), true);
  press(w<eqOnOffButton>("labelEq1OnOff"));
  EXPECT_EQ(pure.back(), false);
  press(w<eqIndicator>("labelEQOnOff"));  // master off
  EXPECT_EQ(pure.back(), true);
  volume = -1.0;
  dlg.masterVolumeChanged();
  EXPECT_EQ(pure.back(), false);
  volume = 0.0;
  dlg.masterVolumeChanged();
  EXPECT_EQ(pure.back(), true);
  // 176400 is a sixteenth of 2822400. The source is still the DSD file; the play rate alone turns
  // the answer.
  dlg.changeFs(176400);  // played as PCM now
  EXPECT_EQ(pure.back(), false);
  dlg.changeFs(2822400);
  EXPECT_EQ(pure.back(), true);
  // The total gain is not part of the rule and asks nothing.
  const size_t asked = pure.size();
  w<widgetEqParamText>("textEditEqGain")->setText("6");
  dlg.eqGainEditingFinished();
  EXPECT_EQ(pure.size(), asked);
  dlg.setSourceFormat(false, 44100);  // a PCM file
  EXPECT_EQ(pure.back(), false);
}

TEST_F(EqDialog, SpectrumHandOverUsesThePlayRateFromTheStart) {
  static double amp[2][kEqSpectrumBins];
  int asked[2] = {0, 0};
  // The callback hands out a bare pointer, so the arrays are static and outlive each call. Any
  // channel number other than 1 lands in the first array and the first counter.
  dlg.spectrumSource = [&](int ch, int* len) {
    ++asked[ch == 1];
    *len = 8192;
    return amp[ch == 1];
  };
  dlg.dialogEqCycle();  // before any opening: the rate is 44.1 kHz, not garbage
  EXPECT_EQ(graph->fftRate, 44100);
  EXPECT_EQ(graph->fftLength, 8192);
  EXPECT_EQ(asked[0], 1);
  EXPECT_EQ(asked[1], 1);
  dlg.changeFs(2822400);
  // One request per channel came from the direct call above, so a count of three needs further
  // cycles. The window isn't opened in this test, so they can't depend on it being shown.
  ASSERT_TRUE(gui::waitUntil([&] { return asked[0] >= 3; }, 2000));  // the 55 ms timer
  EXPECT_EQ(graph->fftRate, 2822400);
  // Slots that need the record do nothing before it is attached.
  DialogPeq bare;
  // No expectation follows these calls: the test passes when each of them returns without touching
  // the record that was never attached.
  bare.findChild<widgetEqParamText*>("textEditFreq1")->valueConfirmed();
  bare.Eq1OnOff_clicked(0);
  bare.eqGainChanged();
  bare.eq2QConfirmed(30);
  bare.selectEQ1Shelving(0);
  bare.eqParamChangedByGraph(0);
}

// The graph follows each change with a frame drawn before the slot returns,
// not at some later turn of the event loop.
TEST_F(EqDialog, EveryChangeDrawsTheGraphBeforeReturning) {
  static double amp[2][kEqSpectrumBins];
  int length = 8192;
  dlg.spectrumSource = [&](int ch, int* len) {
    *len = length;
    return amp[ch == 1];
  };
  open();
  // Settling first gets the paints left over from opening out of the way, so that they aren't
  // counted for the first step.
  gui::settle();
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"gain entry",
       [&] {
         field("Gain", 2)->setText("4");
         field("Gain", 2)->valueConfirmed();
       }},
      {"Q bar", [&] { emit w<WidgetQbar>("widget_Q1")->qValueChanged(20); }},
      {"band switch", [&] { press(w<eqOnOffButton>("labelEq3OnOff")); }},
      {"master switch", [&] { press(w<eqIndicator>("labelEQOnOff")); }},
      {"spectrum tick", [&] { dlg.dialogEqCycle(); }},
      {"wide mode", [&] { dlg.selectEqHfMode(true); }},
  };
  for (const Step& st : steps) {
    // The count is read again right after the step, with no wait between, so a repaint that was
    // merely scheduled would come too late.
    const long long before = graph->framesPainted();
    st.run();
    EXPECT_GT(graph->framesPainted(), before) << st.what;
  }
  // A tick without a spectrum after one with it draws the empty spectrum;
  // further ticks without one would draw the same frame and draw nothing.
  length = 0;
  long long before = graph->framesPainted();
  dlg.dialogEqCycle();
  EXPECT_GT(graph->framesPainted(), before);
  before = graph->framesPainted();
  dlg.dialogEqCycle();
  dlg.dialogEqCycle();
  EXPECT_EQ(graph->framesPainted(), before);
  EXPECT_EQ(graph->fftLength, 0);
}

TEST_F(EqDialog, FourBandsOnLookFinished) {
  const struct {
    double freq, gain, q;
    tEqType type;
  } set[4] = {{80, 6, 0.7, eqTypeShelf},
              {400, -4.5, 1.4, eqTypePeaking},
              {2500, 5, 2.0, eqTypePeaking},
              {9000, -7, 0.9, eqTypePeaking}};
  for (int n = 1; n <= 4; ++n) {
    band(n).freq = set[n - 1].freq;
    band(n).gain = set[n - 1].gain;
    band(n).q = set[n - 1].q;
    band(n).type = set[n - 1].type;
    band(n).on = true;
  }
  dlg.mMasterEqOn = true;
  peq.totalGainDb = -3.0;
  open();
  // Band 4 was loaded as on, so this one press turns it off and leaves three bands for the sum
  // below.
  press(w<eqOnOffButton>("labelEq4OnOff"));  // EQ4 switched off again: unlit, no area
  EXPECT_FALSE(graph->eqCurveOn[3]);
  EXPECT_TRUE(graph->eqPointOn[0] && graph->eqAllOn);
  // The total is the sum of the three bands that are on.
  for (int i = 0; i < kEqCurveRows; i += 37)
    ASSERT_NEAR(graph->eqCurveTable[4][i].gain,
                graph->eqCurveTable[0][i].gain + graph->eqCurveTable[1][i].gain +
                    graph->eqCurveTable[2][i].gain,
                1e-12);
  gui::settle();
  windowPicture(&dlg).save(gui::env().screenshots + "/eq_dialog_four_bands.png");
  // With music playing: a spectrum falling about 4.5 dB per octave, the right
  // channel 3 dB below the left, drawn under the band areas.
  static double amp[2][kEqSpectrumBins];
  // A fixed seed makes the noise, and so the saved picture, the same on each run. The unsigned
  // product wraps around by definition, which this generator relies on.
  unsigned seed = 7;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEqSpectrumBins; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The noise term stays within 3 dB either way. Without it the left channel starts at -18 in
      // bin 0 and reaches about -63.2 in bin 1023, as 15 * log10(1024) is about 45.2; the right
      // one lies 3 lower throughout.
      amp[c][i] =
          -18.0 - 3.0 * c - 15.0 * std::log10(1.0 + i) + 6.0 * ((seed >> 16) / 65536.0 - 0.5);
    }
  dlg.spectrumSource = [](int ch, int* len) {
    *len = 8192;
    return amp[ch == 1];
  };
  // Calling the cycle directly puts the new spectrum into the graph without waiting for the timer.
  dlg.dialogEqCycle();
  gui::settle();
  windowPicture(&dlg).save(gui::env().screenshots + "/eq_dialog_spectrum.png");
}
