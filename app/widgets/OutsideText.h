#pragma once

// Text from outside (room names, track titles, errors from a speaker) put where Qt would read
// markup or mnemonics into it. Labels showing such text use Qt::PlainText instead.

#include <QString>

class QWidget;

namespace OutsideText {

// For menu items, buttons and check boxes: "&" is doubled so it shows and makes no shortcut.
QString forMenu(const QString& text);

// For tooltips: always rich text that shows `text` as written. (A tooltip is read as rich text
// only when Qt guesses it is, so escaping alone would show "&amp;" in a tooltip without tags.)
// It wraps within the screen, also where `text` has a long run without spaces.
QString forTooltip(const QString& text);

// Gives `widget` the tooltip forTooltip(text), and the same words plain as its accessible
// description: without one, assistive tools read the tooltip's markup as the description. An empty
// `text` clears both.
void setToolTip(QWidget* widget, const QString& text);

}  // namespace OutsideText
