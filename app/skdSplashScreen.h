#pragma once
// The splash screen shown while the main window is built: the picture with
// the version and copyright labels above it.
#include <QtWidgets/QSplashScreen>

class QLabel;

class skdSplashScreen : public QSplashScreen {
  Q_OBJECT
 public:
  explicit skdSplashScreen(const QPixmap& picture = QPixmap(),
                           Qt::WindowFlags flags = Qt::WindowFlags());
  ~skdSplashScreen() override;

  QLabel* versionLabel() const { return mLabelVersion; }
  QLabel* copyrightLabel() const { return mLabelCopyright; }

 private:
  void arrangeLabelVersion(QLabel* label);
  void arrangeLabelCopyright(QLabel* label);
  QLabel* mLabelVersion;
  QLabel* mLabelCopyright;
};
