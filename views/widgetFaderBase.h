// Faders: a base widget that paints its background picture, takes presses
// and drags along its length and holds the position-to-level table, and a cap
// label (a child of the base) that can itself be dragged. Both report the
// cap's new position in pixels; the owner turns it into a level.
//
//   monitor volume: WidgetFaderBase + faderTop     (horizontal, 64-entry int dB table)
//   strip volume:   WidgetMixvolBase + faderTopVol (vertical, 80-entry float dB table)
//   strip pan:      WidgetPanBase + faderTopPan    (horizontal, pan by formula)
#pragma once

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

// Position of the cap (pixels) and the level it stands for.
struct tFaderVolItem {
  int position;
  int dB;
};
struct tMixvolItem {
  int position;
  float dB;
};

// What the three bases share: background, cap, press-and-drag.
class faderBaseCommon : public QWidget {
  Q_OBJECT
 public:
  explicit faderBaseCommon(QWidget* parent, const char* background);
  ~faderBaseCommon() override;

  QImage* mBackground;
  QPainter mPainter;
  QWidget* mCap = nullptr;  // set by the owner; a press before that does nothing
  bool mDragging = false;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // Places the cap for the pointer at (x, y) in the base, rounded, and
  // reports its position.
  virtual void moveCap(int x, int y) = 0;
  virtual void pressEnded() {}
};

class WidgetFaderBase : public faderBaseCommon {
  Q_OBJECT
 public:
  explicit WidgetFaderBase(QWidget* parent = nullptr);
  // 0 dB at the right (width - 10) to -58 dB, then -120 (off); entries 49..63
  // stay {-1, -120}.
  void makeVolTable();
  // Cap to the first entry whose dB is at or below dB; none: stays.
  void setVolumePosition(double dB);

  tFaderVolItem mVolTable[64];

 signals:
  void faderMoved(int iPosi);

 protected:
  void moveCap(int x, int y) override;
};

class WidgetMixvolBase : public faderBaseCommon {
  Q_OBJECT
 public:
  explicit WidgetMixvolBase(QWidget* parent = nullptr);
  // +6 dB at the top to -60 dB, then -120 (off), one step apart; entries
  // 74..79 keep the largest int as position.
  void makeVolTable();
  void setVolumePosition(double dB);

  tMixvolItem mVolTable[80];

 signals:
  void faderMoved(int iPosi);
  void mouseReleased();

 protected:
  void moveCap(int x, int y) override;
  void pressEnded() override { emit mouseReleased(); }
};

class WidgetPanBase : public faderBaseCommon {
  Q_OBJECT
 public:
  explicit WidgetPanBase(QWidget* parent = nullptr);
  void makeVolTable() {}
  // Cap to x = ((pan + 100) x (width - 16)) / 200.
  void setPanPosition(int pan);

 signals:
  void panMoved(int iPosi);
  void mouseReleased();

 protected:
  void moveCap(int x, int y) override;
  void pressEnded() override { emit mouseReleased(); }
};

// What the three caps share: dragging along x (or y for the vertical cap).
class faderCapCommon : public QLabel {
  Q_OBJECT
 public:
  faderCapCommon(QWidget* parent, bool vertical, int range);

  bool mDragging = false;
  int mRange;
  int mPressPos = 0;
  int mPressScreenPos = 0;

 signals:
  void faderMoved(int iPosi);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool mVertical;
};

class faderTop : public faderCapCommon {
  Q_OBJECT
 public:
  explicit faderTop(QWidget* parent = nullptr) : faderCapCommon(parent, false, 60) {}
};

class faderTopPan : public faderCapCommon {
  Q_OBJECT
 public:
  explicit faderTopPan(QWidget* parent = nullptr) : faderCapCommon(parent, false, 60) {}
};

class faderTopVol : public faderCapCommon {
  Q_OBJECT
 public:
  explicit faderTopVol(QWidget* parent = nullptr) : faderCapCommon(parent, true, 140) {}
};

// Cap pictures while pressed and after release.
extern const char* const kFaderCapOn;
extern const char* const kFaderCapOff;
