#pragma once
// Input and signal helpers of the EQ window tests: mouse and key events sent
// straight to a widget, and a recorder of a signal's emissions.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QOpenGLWidget>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <vector>

namespace eqtest {

inline void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button,
                  Qt::MouseButtons held) {
  QMouseEvent e(type, p, w->mapToGlobal(p.toPoint()), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF p = QPointF(2, 2), Qt::MouseButton b = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, p, b, b);
}
inline void moveTo(QWidget* w, QPointF p, Qt::MouseButtons held = Qt::LeftButton) {
  mouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
inline void release(QWidget* w, QPointF p) {
  mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

inline void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QString text;
  if (k >= Qt::Key_Space && k <= Qt::Key_AsciiTilde && !(mods & Qt::ControlModifier))
    text = QChar(k).toLower();
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent rel(QEvent::KeyRelease, k, mods, text);
  QApplication::sendEvent(w, &rel);
}
inline void typeText(QWidget* w, const QString& s) {
  for (QChar c : s) key(w, c.toUpper().unicode());
}

// A picture of a window with each GL view's own frame pasted in (a widget
// grab leaves out the texts the views draw with a painter), written to the
// screenshot folder as <name>.png.
inline QImage windowPicture(QWidget* top) {
  QImage img = top->grab().toImage();
  QPainter p(&img);
  const auto views = top->findChildren<QOpenGLWidget*>();
  QList<QOpenGLWidget*> all = views;
  if (auto* self = qobject_cast<QOpenGLWidget*>(top)) all.prepend(self);
  for (QOpenGLWidget* v : all)
    if (v->isVisible()) p.drawImage(v->mapTo(top, QPoint(0, 0)), v->grabFramebuffer());
  return img;
}

// Counts a signal's emissions and keeps the first int argument of each.
template <class... A>
struct Spy {
  template <class Obj, class Sig>
  Spy(Obj* o, Sig sig) {
    QObject::connect(o, sig, o, [this](A... a) { record(a...); });
  }
  int count() const { return n; }
  int n = 0;
  std::vector<int> args;

 private:
  void record() { ++n; }
  void record(int v) {
    ++n;
    args.push_back(v);
  }
};

}  // namespace eqtest
