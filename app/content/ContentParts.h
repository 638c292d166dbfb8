#pragma once

// Small parts the content screens share: the screen's column and header row, the centred
// progress indicator of a screen that is loading, the screen's title, a borderless symbol button.

#include <QString>

#include "widgets/ElidedLabel.h"

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace ContentParts {

// The screen's layout: one column, edge to edge, without spacing.
QVBoxLayout* screenColumn(QWidget* screen);
// The header row at the top of `column`, inset as every screen's header is; the title and the
// toolbar items go into it.
QHBoxLayout* headerRow(QVBoxLayout* column);
// A page holding an indeterminate progress indicator in its centre.
QWidget* loadingPage(QWidget* parent);
// The screen's title (a route's name, or outside text such as a playlist's title), plain text,
// on one line: a long title is cut with an ellipsis (the whole of it in the tooltip) and never
// widens the window.
ElidedLabel* titleLabel(const QString& text, QWidget* parent);
// The "More" button of a header: its menu opens on a click, and its arrow has a place of its own
// beside the text (the style would draw it over the text's last letter).
QToolButton* moreButton(QWidget* parent);
// A borderless checkable tool button showing `symbol`, with an accessible name and tooltip.
QToolButton* symbolButton(const QString& symbol, const QString& accessibleName, QWidget* parent);

}  // namespace ContentParts
