#pragma once

// Text from outside (room names, track titles, errors from a speaker) put where Qt would read
// markup or mnemonics into it. Labels showing such text use Qt::PlainText instead.

#include <QString>

namespace OutsideText {

// For menu items, buttons and check boxes: "&" is doubled so it shows and makes no shortcut.
QString forMenu(const QString& text);

// For tooltips: always rich text that shows `text` as written. (A tooltip is read as rich text
// only when Qt guesses it is, so escaping alone would show "&amp;" in a tooltip without tags.)
QString forTooltip(const QString& text);

}  // namespace OutsideText
