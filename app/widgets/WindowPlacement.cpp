#include "widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ombrix::WindowPlacement {
namespace {

// How much of a window's top edge must be on a screen for the user to reach and drag it.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 40;

QRect screenAreaOf(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

QRect fitted(const QRect& wanted, const QRect& available, const QSize& minimum) {
  if (!available.isValid()) {
    return wanted;
  }
  const QSize size = wanted.size().boundedTo(available.size()).expandedTo(minimum);
  QRect result(wanted.topLeft(), size);
  // Right and bottom first, so a window larger than the area keeps its top-left corner on it.
  result.moveRight(std::min(result.right(), available.right()));
  result.moveBottom(std::min(result.bottom(), available.bottom()));
  result.moveLeft(std::max(result.left(), available.left()));
  result.moveTop(std::max(result.top(), available.top()));
  return result;
}

std::optional<QRect> screenShowing(const QRect& frame, const QList<QRect>& screens) {
  const int grabWidth = std::min(kGrabWidth, frame.width());
  const int grabHeight = std::min(kGrabHeight, frame.height());
  const QRect leftGrab(frame.topLeft(), QSize(grabWidth, grabHeight));
  const QRect rightGrab(QPoint(frame.right() - grabWidth + 1, frame.top()),
                        QSize(grabWidth, grabHeight));
  std::optional<QRect> best;
  qint64 bestArea = 0;
  for (const QRect& screen : screens) {
    if (!screen.contains(leftGrab) && !screen.contains(rightGrab)) {
      continue;
    }
    const QRect shown = screen.intersected(frame);
    const qint64 area = qint64(shown.width()) * shown.height();
    if (!best || area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best;
}

QList<QRect> availableScreens() {
  QList<QRect> areas;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* screen : screens) {
    areas.append(screen->availableGeometry());
  }
  return areas;
}

void fitToScreen(QWidget* window) {
  const QRect available = screenAreaOf(window);
  // The desktop's frame around the window counts (known once the window has been shown).
  const QRect frame = window->frameGeometry();
  const QSize extra = frame.size() - window->size();
  const QRect fit = fitted(frame, available, window->minimumSize() + extra);
  if (fit.size() != frame.size()) {
    window->resize(fit.size() - extra);
  }
  // Only a window placed already is moved; an unplaced one is left to the desktop.
  if (window->testAttribute(Qt::WA_Moved) && fit.topLeft() != frame.topLeft()) {
    window->move(fit.topLeft());
  }
}

bool restoreFrame(QWidget* window, const QRect& frame) {
  const std::optional<QRect> screen = screenShowing(frame, availableScreens());
  if (!screen) {
    fitToScreen(window);
    return false;
  }
  window->setGeometry(fitted(frame, *screen, window->minimumSize()));
  return true;
}

}  // namespace ombrix::WindowPlacement
