#pragma once

// What the playback controls' files share.

#include <QString>

#include "views/PlaybackControls.h"

class QToolButton;
class QWidget;

namespace controlparts {

inline int px(double points) {
  return pointsToPixels(points);
}

// An icon-only button without a frame that the Tab key reaches.
QToolButton* borderlessButton(const QString& objectName, QWidget* parent);

}  // namespace controlparts
