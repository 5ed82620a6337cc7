// ctest-labels: no_tsan
// (Qt on xcb starts its X11 and D-Bus threads whose futex locks ThreadSanitizer cannot see.)
// The oscillator window: field limits and parsing, the pattern word, the
// channel-pair selector, the monitor switch and the indicator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>

#include <cstdlib>

#include "tests/support/gui/guiHarness.h"
#include <string>
#include <vector>

#include "app/dialogOscillator.h"
#include "app/oscIndicator.h"
#include "views/widgetEqParamText.h"

namespace {

// Sends made-up mouse and key events to a DialogOscillator and checks what its fields, public
// values and signals say afterwards. The fixture connects the window's signals to lambdas that
// each append one string to a shared list, so a single vector comparison covers which signals
// came, with what value and in what order. Events go through sendEvent, which returns only after
// the handlers have run, so results can be read on the next line. Tests with several steps clear
// the list between them, so that each comparison sees its own step alone.
void click(QWidget* w, QPoint at = QPoint(4, 4)) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

void pressReturn(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Googletest builds a new fixture object for each test, so every test starts from a window with
// its default values and an empty event list.
class OscWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&w, &DialogOscillator::freqChanged,
                     [this](int hz) { events.push_back("freq " + std::to_string(hz)); });
    QObject::connect(&w, &DialogOscillator::levelChanged, [this](double dB) {
      // Three fixed decimals make the text comparable as a string. That is one more than the field
      // shows, so -3.25 must arrive as "level -3.250".
      events.push_back("level " + QString::number(dB, 'f', 3).toStdString());
    });
    QObject::connect(&w, &DialogOscillator::digitFrameChanged,
                     [this](int d) { events.push_back("digits " + std::to_string(d)); });
    QObject::connect(&w, &DialogOscillator::oscParamChanged, [this] { events.push_back("param"); });
    QObject::connect(&w, &DialogOscillator::selOscOnOff,
                     [this](int on) { events.push_back("osc " + std::to_string(on)); });
    QObject::connect(&w, &DialogOscillator::selectInMonitorEnToMain, [this](bool on) {
      events.push_back(std::string("monitor ") + (on ? "on" : "off"));
    });
    QObject::connect(&w, &DialogOscillator::changeInputMoniCh,
                     [this](int i) { events.push_back("pair " + std::to_string(i)); });
    w.show();
  }

  template <class T>
  T* child(const char* name) {
    T* c = w.findChild<T*>(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
    // functions. The streamed name tells which lookup failed.
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  DialogOscillator w;
  std::vector<std::string> events;
  gui::ModalWatcher boxes;
};

TEST_F(OscWindow, FormAsBuilt) {
  EXPECT_EQ(w.windowTitle(), "Special Menu");
  EXPECT_EQ(w.size(), QSize(400, 400));
  // Equal limits mean the window cannot be resized.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_TRUE(child<QRadioButton>("radioButtonSine")->isChecked());
  EXPECT_FALSE(child<QRadioButton>("radioButtonFixed")->isChecked());
  EXPECT_EQ(child<widgetEqParamText>("lineEditFreq")->text(), "1000");
  // The start text is "-16" and not "-16.00": the two decimals are written when the field is
  // confirmed, as the field cases below show.
  EXPECT_EQ(child<widgetEqParamText>("lineEditLevel")->text(), "-16");
  EXPECT_EQ(child<widgetEqParamText>("lineEditLevel")->decimals, 2);
  EXPECT_EQ(child<widgetEqParamText>("lineEditDigitFrame")->text(), "2");
  EXPECT_EQ(child<QLineEdit>("lineEditFixedPat")->text(), "A53CA53C");
  EXPECT_EQ(child<QLabel>("label_inMoni")->text(), "Input Monitor\n(ASIO)");
  EXPECT_EQ(child<QComboBox>("comboBoxInputCh")->count(), 0);
  EXPECT_EQ(w.waveType, 0);
  EXPECT_EQ(w.fixedPattern, 0xA53CA53Cu);
  EXPECT_EQ(w.inputChannels, 0);

  gui::settle();
  gui::screenshot(&w, "oscillator_window");
}

// One entry: which field is edited, the text put in, the text the field holds after Return, and
// the event that field must cause.
struct FieldCase {
  const char* field;
  const char* text;
  const char* shown;
  const char* event;
};

TEST_F(OscWindow, FieldsAreParsedClampedAndWrittenBack) {
  // The limits are 20 to 20000 for the frequency, -100 to 18 for the level and 2 to 4 for the
  // digits. A fraction in the frequency is cut, not rounded: 440.7 gives 440. Text without a
  // number ends as if it were 0. That is below the range of the frequency and the digits, so they
  // show 20 and 2, but it is a valid level, so "x" gives 0.00.
  const FieldCase cases[] = {
      {"freq", "15", "20", "freq 20"},
      {"freq", "30000", "20000", "freq 20000"},
      {"freq", "440", "440", "freq 440"},
      {"freq", "440.7", "440", "freq 440"},
      {"freq", "abc", "20", "freq 20"},
      {"freq", "-", "20", "freq 20"},
      {"level", "25", "18.00", "level 18.000"},
      {"level", "-120", "-100.00", "level -100.000"},
      {"level", "-3.25", "-3.25", "level -3.250"},
      {"level", "1.2.3", "1.20", "level 1.200"},  // cut to 1.2 by the field first
      {"level", "x", "0.00", "level 0.000"},
      {"digits", "9", "4", "digits 4"},
      {"digits", "1", "2", "digits 2"},
      {"digits", "3", "3", "digits 3"},
      {"digits", "", "2", "digits 2"},
  };
  for (const FieldCase& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " '" + k.text + "'");
    // The name is wrapped in std::string because == on two const char pointers would compare
    // addresses, not letters.
    widgetEqParamText* f = std::string(k.field) == "freq" ? child<widgetEqParamText>("lineEditFreq")
                           : std::string(k.field) == "level"
                               ? child<widgetEqParamText>("lineEditLevel")
                               : child<widgetEqParamText>("lineEditDigitFrame");
    // Keep the other field valid so only this one shows in the events.
    if (f != child<widgetEqParamText>("lineEditFreq"))
      child<widgetEqParamText>("lineEditFreq")->setText("1000");
    if (f != child<widgetEqParamText>("lineEditLevel"))
      child<widgetEqParamText>("lineEditLevel")->setText("-16");
    f->setText(k.text);
    // Cleared after the text is set, so the list holds only what the focus change and Return
    // cause.
    events.clear();
    f->setFocus();
    pressReturn(f);
    EXPECT_EQ(f->text().toStdString(), k.shown);
    // Return in the frequency or the level field reports both values, frequency first, whichever
    // was edited. With "25" in the level field the list is "freq 1000", then "level 18.000". The
    // digit field reports alone.
    std::vector<std::string> expected;
    if (f == child<widgetEqParamText>("lineEditDigitFrame"))
      expected = {k.event};
    else if (f == child<widgetEqParamText>("lineEditFreq"))
      expected = {k.event, "level -16.000"};
    else
      expected = {"freq 1000", k.event};
    EXPECT_EQ(events, expected);
  }
  // A click on the window's background confirms both, frequency first.
  child<widgetEqParamText>("lineEditFreq")->setText("50000");
  child<widgetEqParamText>("lineEditLevel")->setText("-200");
  events.clear();
  // The window is 400 by 400, so this point lies near its lower right corner. sendEvent hands the
  // press to the window itself, without looking for a child under the point.
  click(&w, QPoint(390, 390));
  EXPECT_EQ(events, (std::vector<std::string>{"freq 20000", "level -100.000"}));
}

struct PatternCase {
  const char* text;
  uint32_t word;
};

TEST_F(OscWindow, PatternTextGivesTheWordMostSignificantByteFirst) {
  // Hex digits fill the word from the top and the rest stays zero: "A53" gives A5 in the first
  // byte and 3 in the upper half of the second, so 0xA5300000. Characters that are no hex digits
  // are skipped, as the space in "12 34", and digits after the eighth are dropped.
  const PatternCase cases[] = {
      {"A53CA53C", 0xA53CA53Cu},
      {"A5", 0xA5000000u},
      {"3C", 0x3C000000u},
      {"A53", 0xA5300000u},
      {"a53ca53cff", 0xA53CA53Cu},
      {"A53CA53C1", 0xA53CA53Cu},
      {"", 0u},
      {"xyz", 0u},
      {"0", 0u},
      {"F", 0xF0000000u},
      {"12 34", 0x12340000u},
  };
  for (const PatternCase& k : cases) {
    events.clear();
    // QLineEdit reports a text change only if the text differs. The first case equals the window's
    // start text and would cause no event without this step.
    child<QLineEdit>("lineEditFixedPat")->setText("-");  // a change every time
    // Drops the "param" caused by the "-" itself.
    events.clear();
    child<QLineEdit>("lineEditFixedPat")->setText(k.text);
    EXPECT_EQ(w.fixedPattern, k.word) << k.text;
    // Exactly one event is expected even where the word stays 0, as for "xyz" after "-": the
    // signal follows the text, not the value.
    EXPECT_EQ(events, std::vector<std::string>{"param"}) << k.text;
  }
}

TEST_F(OscWindow, SineOrPatternChoice) {
  // A radio button is switched by the release, not the press, so both halves of the click are
  // needed here.
  click(child<QRadioButton>("radioButtonFixed"));
  EXPECT_EQ(w.waveType, 1);
  EXPECT_TRUE(child<QRadioButton>("radioButtonFixed")->isChecked());
  EXPECT_FALSE(child<QRadioButton>("radioButtonSine")->isChecked());
  click(child<QRadioButton>("radioButtonSine"));
  EXPECT_EQ(w.waveType, 0);
  EXPECT_FALSE(child<QRadioButton>("radioButtonFixed")->isChecked());
  // Each click changes two buttons, one on and one off, but must report only once.
  EXPECT_EQ(events, (std::vector<std::string>{"param", "param"}));
}

TEST_F(OscWindow, ChannelPairsAndTheMonitorSwitch) {
  // Without input channels the switch warns and nothing reaches the main window.
  click(child<labelInMonitor>("labelInMoni"));
  EXPECT_TRUE(child<labelInMonitor>("labelInMoni")->isOn);  // the picture has toggled already
  // ASSERT, because the lines below read entry 0.
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Could not monitor.");
  EXPECT_EQ(boxes[0].text,
            "No Recordable inputs in this device.\nPlease select recordable audio device.");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(events.empty());

  w.setAsioInputCh(3);
  // An odd count is rounded up to whole pairs: 3 channels give 2 entries, the second named 3-4
  // although channel 4 was not counted.
  ASSERT_EQ(child<QComboBox>("comboBoxInputCh")->count(), 2);
  EXPECT_EQ(child<QComboBox>("comboBoxInputCh")->itemText(0), "Channel 1-2");
  EXPECT_EQ(child<QComboBox>("comboBoxInputCh")->itemText(1), "Channel 3-4");
  // Drops whatever filling the list may have reported, so only the choice of the second pair is
  // compared.
  events.clear();
  child<QComboBox>("comboBoxInputCh")->setCurrentIndex(1);
  EXPECT_EQ(events, std::vector<std::string>{"pair 1"});
  events.clear();
  click(child<labelInMonitor>("labelInMoni"));
  click(child<labelInMonitor>("labelInMoni"));
  // "off" comes first because the refused click above left the switch on.
  EXPECT_EQ(events, (std::vector<std::string>{"monitor off", "monitor on"}));
  // The count runs over the whole test, so 1 means that no further warning came.
  EXPECT_EQ(boxes.count(), 1);

  w.setAsioInputCh(8);
  EXPECT_EQ(child<QComboBox>("comboBoxInputCh")->count(), 4);
  EXPECT_EQ(child<QComboBox>("comboBoxInputCh")->itemText(3), "Channel 7-8");
  // Going back to 0 empties the list and brings the refusal back: the next click opens a second
  // warning and sends no monitor event.
  w.setAsioInputCh(0);
  EXPECT_EQ(child<QComboBox>("comboBoxInputCh")->count(), 0);
  events.clear();
  click(child<labelInMonitor>("labelInMoni"));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(boxes.count(), 2);

  w.setCurrentSampleRate(96000);
  EXPECT_EQ(w.sampleRate, 96000);
}

TEST_F(OscWindow, IndicatorTogglesAndReports) {
  oscIndicator* ind = child<oscIndicator>("labelOscIndicator");
  click(ind);
  EXPECT_TRUE(ind->isOn);
  click(ind);
  EXPECT_FALSE(ind->isOn);
  EXPECT_EQ(events, (std::vector<std::string>{"osc 1", "osc 0"}));

  // Control 2 only reports the click; other values ignore it.
  int clicked = 0;
  QObject::connect(ind, &oscIndicator::oscIndicatorClicked, [&] { ++clicked; });
  // Removes "osc 1" and "osc 0", so the empty list below proves that selOscOnOff stays silent.
  events.clear();
  ind->selectClickControl(2);
  click(ind);
  EXPECT_EQ(clicked, 1);
  EXPECT_FALSE(ind->isOn);
  ind->selectClickControl(0);
  click(ind);
  EXPECT_EQ(clicked, 1);
  EXPECT_TRUE(events.empty());
  // Setting the state from code changes isOn without emitting selOscOnOff, so a caller can update
  // the picture without switching the oscillator through this signal.
  ind->changeoscIndicator(true);
  EXPECT_TRUE(ind->isOn);
  EXPECT_TRUE(events.empty());
}

}  // namespace
