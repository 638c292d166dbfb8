#pragma once

// An on/off switch: a rounded track with a knob that sits right while on. It shows a state held
// elsewhere: a click or Space asks for the other state (clicked) and leaves the switch as it is,
// and the owner sets it once the state has changed, so one press is one change. It has no text
// of its own (give it an accessible name).

#include <QAbstractButton>

class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  ~ToggleSwitch() override;
  Q_DISABLE_COPY(ToggleSwitch)

  QSize sizeHint() const override;

  // On a selected row the track's accent would vanish into the selection: it is drawn in the
  // selection's text colour instead, the knob in the accent.
  void setOnSelection(bool onSelection);
  bool isOnSelection() const { return m_onSelection; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;

 private:
  bool m_onSelection = false;
};
