#pragma once

// The buttons and switches of one main window, whichever screen made them and whenever (screens
// are made on routing, rows with every load):
//
//  - A click never gives one the keyboard focus. Qt's buttons take it on a click, and Space would
//    then press the clicked button again instead of playing or pausing; the focus stays where it
//    was (or goes to the list the button stands in). A button reached with Tab keeps its Space.
//  - Return or Enter presses the one that has the focus, as Space does, whatever kind of button
//    it is. Outside a dialog Qt's buttons take Space only, and the key would go on to whatever
//    holds the button: a row, a list, a screen.

#include <QObject>

class QWidget;

class WindowButtons final : public QObject {
  Q_OBJECT

 public:
  // Watches the widgets of `window` for as long as it lives.
  explicit WindowButtons(QWidget* window);
  ~WindowButtons() override;
  Q_DISABLE_COPY(WindowButtons)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_window;
};
