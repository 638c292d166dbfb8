#pragma once

// Text styles and the colours of secondary text, accents and warnings, derived from the
// application font and the palette so that they follow the desktop's settings and a dark palette.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringView>

class QWidget;

// The text styles the views use. `body` is the application font; the others keep the
// proportions of a 13-point body: title 22, title2 17, title3 15, headline 13 semibold, callout
// 12, subheadline 11, caption and caption2 10.
enum class TextStyle {
  title,
  title2,
  title3,
  headline,
  body,
  callout,
  subheadline,
  caption,
  caption2
};

// Colours of text and symbols.
enum class Tone { primary, secondary, tertiary, accent, orange, yellow };

namespace Typography {

// The font of `style`, scaled from `base` (the application font by default). Point sizes stay
// fractional; a font given in pixels is scaled in pixels.
QFont font(TextStyle style);
QFont font(TextStyle style, const QFont& base);

// A font of the size that a design in points gives for `points` next to a 13-point body, e.g.
// the 44-point symbol of an empty state.
QFont scaledFont(qreal points, const QFont& base = QFont());

// The side in pixels of a symbol drawn next to text in `font`: the font's line height, which
// makes the drawing (inset in its square) about as tall as the text's capitals and descenders.
int symbolExtent(const QFont& font);

// The width `pattern` takes when every digit in it is as wide as the widest digit of `font`,
// so a label of changing numbers ("0:00", "00:00:00") keeps its width. Other characters count
// as they are.
int digitsWidth(const QFont& font, QStringView pattern);

// Whether the palette is a dark one (light text on a dark window).
bool isDark(const QPalette& palette);

// The colour of `tone` in `palette` (its active group). Secondary and tertiary text are the
// window text mixed into the window colour; the accent is the highlight; orange and yellow are
// the warning colours of a light or a dark palette.
QColor color(Tone tone, const QPalette& palette);

// Sets `widget`'s font to `style` (with `weight`), scaled from the application font, and its
// text colour to `tone` of the palette around it; both follow later changes of the application
// font and of the palette. Applying again replaces the style.
void apply(QWidget* widget, TextStyle style, Tone tone = Tone::primary);
void apply(QWidget* widget, TextStyle style, QFont::Weight weight, Tone tone = Tone::primary);

}  // namespace Typography
