#include "widgets/Typography.h"

#include "app/views/Palettes.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Styles keep the design's proportions to a 13-point body, whatever the desktop's font size and
// whether it is given in points or pixels.
TEST(Typography, StylesScaleFromTheBaseFont) {
  const struct {
    TextStyle style;
    qreal points;  // the design's size next to a 13-point body
    bool bolder;
  } cases[] = {
      {TextStyle::title, 22, false},       {TextStyle::title2, 17, false},
      {TextStyle::title3, 15, false},      {TextStyle::headline, 13, true},
      {TextStyle::body, 13, false},        {TextStyle::callout, 12, false},
      {TextStyle::subheadline, 11, false}, {TextStyle::caption, 10, false},
      {TextStyle::caption2, 10, false},
  };
  QFont points(u"DejaVu Sans"_s);
  points.setPointSizeF(9.0);
  QFont pixels(u"DejaVu Sans"_s);
  pixels.setPixelSize(26);
  for (const auto& c : cases) {
    const QFont byPoints = Typography::font(c.style, points);
    EXPECT_DOUBLE_EQ(byPoints.pointSizeF(), 9.0 * c.points / 13.0) << int(c.style);
    EXPECT_EQ(byPoints.family(), points.family());
    EXPECT_EQ(byPoints.weight() > QFont::Normal, c.bolder) << int(c.style);
    EXPECT_EQ(Typography::font(c.style, pixels).pixelSize(), qRound(26 * c.points / 13.0))
        << int(c.style);
  }
}

TEST(Typography, TonesComeFromThePalette) {
  for (const QPalette& palette : {testpalettes::light(), testpalettes::dark()}) {
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    EXPECT_EQ(Typography::isDark(palette), dark);
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const int primary = Typography::color(Tone::primary, palette).lightness();
    const int secondary = Typography::color(Tone::secondary, palette).lightness();
    const int tertiary = Typography::color(Tone::tertiary, palette).lightness();
    EXPECT_EQ(primary, text.lightness());
    // Each step is further from the text and closer to the window, never reaching it.
    const auto between = [&](int a, int b, int c) { return (a < b && b < c) || (a > b && b > c); };
    EXPECT_TRUE(between(primary, secondary, tertiary))
        << primary << ' ' << secondary << ' ' << tertiary;
    EXPECT_TRUE(between(secondary, tertiary, window.lightness()));
    EXPECT_EQ(Typography::color(Tone::accent, palette), palette.color(QPalette::Highlight));
  }
  EXPECT_NE(Typography::color(Tone::orange, testpalettes::light()),
            Typography::color(Tone::orange, testpalettes::dark()));
}

// A secondary label keeps being secondary when the window switches to a dark palette.
TEST(Typography, AppliedToneFollowsPaletteChanges) {
  QWidget window;
  window.setPalette(testpalettes::light());
  auto* label = new QLabel(u"Nothing playing"_s, &window);
  Typography::apply(label, TextStyle::caption, Tone::secondary);
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            Typography::color(Tone::secondary, testpalettes::light()));
  EXPECT_EQ(label->font().pointSizeF(),
            Typography::font(TextStyle::caption, window.font()).pointSizeF());

  window.setPalette(testpalettes::dark());
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            Typography::color(Tone::secondary, testpalettes::dark()));
  // Roles the tone does not own still come from the window.
  EXPECT_EQ(label->palette().color(QPalette::Window), testpalettes::dark().color(QPalette::Window));

  Typography::apply(label, TextStyle::caption, Tone::accent);
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            testpalettes::dark().color(QPalette::Highlight));
}

// The desktop's font grows while the window is open: styled text grows with it, keeping its
// proportion and weight.
TEST(Typography, AppliedStyleFollowsTheApplicationFont) {
  const QFont before = QApplication::font();
  QWidget window;
  auto* title = new QLabel(u"Group Rooms"_s, &window);
  Typography::apply(title, TextStyle::title2, QFont::Bold);
  window.show();
  QFont larger = before;
  larger.setPointSizeF(13.0);
  QApplication::setFont(larger);
  EXPECT_DOUBLE_EQ(title->font().pointSizeF(), 17.0);
  EXPECT_EQ(title->font().weight(), QFont::Bold);

  // Also while the window is hidden.
  window.hide();
  QApplication::setFont(before);
  EXPECT_DOUBLE_EQ(title->font().pointSizeF(), before.pointSizeF() * 17.0 / 13.0);
}

// Changing numbers in a label sized by the pattern never need more room.
TEST(Typography, DigitsWidthHoldsEveryNumberOfThePattern) {
  const QFont font = Typography::font(TextStyle::caption);
  const QFontMetricsF metrics(font);
  const int reserved = Typography::digitsWidth(font, u"-00:00");
  for (const QString& text : {u"-00:00"_s, u"-11:11"_s, u"-44:44"_s, u"-88:88"_s, u"-59:07"_s}) {
    EXPECT_LE(metrics.horizontalAdvance(text), reserved) << text.toStdString();
  }
  EXPECT_LT(Typography::digitsWidth(font, u"0:00"), reserved);
}

}  // namespace
