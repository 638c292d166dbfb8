#include "views/WindowButtons.h"

#include <QAbstractButton>
#include <QApplication>

WindowButtons::WindowButtons(QWidget* window) : QObject(window), m_window(window) {
  setObjectName(QStringLiteral("windowButtons"));
  // Application-wide: a widget made later, anywhere in the window, is seen as it comes.
  qApp->installEventFilter(this);
}

WindowButtons::~WindowButtons() = default;

bool WindowButtons::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show || !watched->isWidgetType()) {
    return QObject::eventFilter(watched, event);
  }
  auto* button = qobject_cast<QAbstractButton*>(watched);
  // A button can be clicked only once it shows: by then it stands in its window and its policy
  // is settled.
  if (button != nullptr && button->window() == m_window &&
      (button->focusPolicy() & Qt::ClickFocus) != 0) {
    button->setFocusPolicy(static_cast<Qt::FocusPolicy>(button->focusPolicy() & ~Qt::ClickFocus));
  }
  return QObject::eventFilter(watched, event);
}
