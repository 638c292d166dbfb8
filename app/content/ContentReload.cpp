#include "content/ContentReload.h"

#include <QEvent>
#include <QWidget>

ContentReload::ContentReload(QWidget* screen, Policy policy, Erased key, std::function<void()> load)
    : QObject(screen),
      m_screen(screen),
      m_policy(policy),
      m_take(std::move(key.take)),
      m_load(std::move(load)) {
  if (m_policy != Policy::keyChanges) {
    m_screen->installEventFilter(this);
  }
}

ContentReload::~ContentReload() = default;

void ContentReload::keyMaybeChanged() {
  if (m_policy != Policy::keyChanges && !m_screen->isVisible()) {
    return;
  }
  if (m_take()) {
    m_load();
  }
}

void ContentReload::reload() {
  m_take();
  m_load();
}

bool ContentReload::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_screen && event->type() == QEvent::Show) {
    // A spontaneous show is the window coming back (restored from minimised, another desktop):
    // the user did not open the screen again, so only a moved key loads.
    if (m_policy == Policy::everyShow && !event->spontaneous()) {
      reload();
    } else {
      keyMaybeChanged();
    }
  }
  return QObject::eventFilter(watched, event);
}
