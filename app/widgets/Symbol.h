#pragma once

// Icons by symbol name ("play.fill", "moon.zzz" ...), drawn from the vendored SVGs in one colour.

#include "widgets/Typography.h"

#include <QColor>
#include <QIcon>
#include <QString>

namespace Symbol {

// Whether `name` has a drawing.
bool exists(const QString& name);

// The symbol `name` painted in `tint` (its alpha included), sharp at any device pixel ratio: the
// SVG is rendered at the pixel size asked for. Disabled mode draws the tint faded; Selected mode
// draws in the application palette's highlighted-text colour so the icon stays readable on a
// selected row. A name without a drawing gives a null icon (and a warning).
QIcon icon(const QString& name, const QColor& tint);

// The symbol in `tone` of the application palette, taken each time it is painted, so the icon
// follows a switch to a dark palette.
QIcon icon(const QString& name, Tone tone);

}  // namespace Symbol
