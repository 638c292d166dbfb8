#pragma once

// Where a window opens: never larger than the area its screen leaves to windows (panels and docks
// excluded), and, for a place kept from an earlier run, only where some screen still shows it.

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace ombrix::WindowPlacement {

// `wanted` made to fit `available`: no larger (but never below `minimum`) and moved inside it.
QRect fitted(const QRect& wanted, const QRect& available, const QSize& minimum = {});

// The screen area (of `screens`) that shows the most of `frame`, when one shows enough of it to
// grab and move the window: at least a corner of its top edge; none when the frame is off every
// screen (a monitor unplugged since, a smaller resolution).
std::optional<QRect> screenShowing(const QRect& frame, const QList<QRect>& screens);

// The available areas of the screens the application sees now.
QList<QRect> availableScreens();

// Bounds the window, before it is shown, to its screen's available area (the primary screen's
// when it has none yet) and moves it inside that area when it has been placed.
void fitToScreen(QWidget* window);

// Opens the window at `frame` from an earlier run when a screen still shows it (sized to fit that
// screen); otherwise at its current size, fitted to its screen, where the desktop places it.
// False when the frame was not used.
bool restoreFrame(QWidget* window, const QRect& frame);

}  // namespace ombrix::WindowPlacement
