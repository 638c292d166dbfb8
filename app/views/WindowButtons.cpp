#include "views/WindowButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include "widgets/FocusRing.h"

WindowButtons::WindowButtons(QWidget* window) : QObject(window), m_window(window) {
  setObjectName(QStringLiteral("windowButtons"));
  // Application-wide: a widget made later, anywhere in the window, is seen as it comes.
  qApp->installEventFilter(this);
}

WindowButtons::~WindowButtons() = default;

bool WindowButtons::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::Show && type != QEvent::KeyPress) || !watched->isWidgetType()) {
    return QObject::eventFilter(watched, event);
  }
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button == nullptr || button->window() != m_window) {
    return QObject::eventFilter(watched, event);
  }
  if (type == QEvent::KeyPress) {
    return button->hasFocus() && FocusRing::pressOnReturn(*button, static_cast<QKeyEvent*>(event));
  }
  // A button can be clicked only once it shows: by then it stands in its window and its policy
  // is settled.
  if ((button->focusPolicy() & Qt::ClickFocus) != 0) {
    button->setFocusPolicy(static_cast<Qt::FocusPolicy>(button->focusPolicy() & ~Qt::ClickFocus));
  }
  return QObject::eventFilter(watched, event);
}
