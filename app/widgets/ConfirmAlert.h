#pragma once

// The alert that asks before something is destroyed (a queue cleared, an alarm or a playlist
// deleted): a window-modal warning whose title is the question, a message under it, one button
// in the destructive role and Cancel, which is both the default and the Escape button, so that
// Return or Escape never destroys anything. Both texts are plain text: they may hold a room's or
// a playlist's name, which come from the speakers.

#include <QMessageBox>
#include <QString>

class QPushButton;
class QWidget;

class ConfirmAlert final : public QMessageBox {
  Q_OBJECT

 public:
  ConfirmAlert(const QString& question, const QString& message, const QString& action,
               QWidget* parent);
  ~ConfirmAlert() override;
  Q_DISABLE_COPY(ConfirmAlert)

  // The destructive button.
  QPushButton* actionButton() const { return m_action; }
  // Whether the destructive button closed the alert.
  bool confirmed() const;

  // The question before a group's queue is cleared, for the room `room`; its destructive button
  // is "clearQueueButton".
  static ConfirmAlert* clearQueue(const QString& room, QWidget* parent);

 Q_SIGNALS:
  // The destructive button was pressed; the alert is still open. The window under it can move
  // its keyboard focus now, while that window is not active: it then comes back with the focus
  // there, and nothing on the way is told of as focused.
  void confirming();

 private:
  QPushButton* m_action;
};
