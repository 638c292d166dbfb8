#include "widgets/ClampedText.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What a tooltip built from `html` shows, read the way QToolTip reads it.
QString shownTooltip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) {
    return tip;
  }
  QTextDocument doc;
  doc.setHtml(tip);
  return doc.toPlainText();
}

// A room may be named anything; menus and tooltips show the name as written.
TEST(OutsideText, MenusAndTooltipsShowNamesAsWritten) {
  for (const QString& name :
       {u"<b>Den & Hall</b>"_s, u"Den & Hall"_s, u"Tom's &Radio"_s, u"a < b > c"_s, u"&amp;"_s}) {
    QAction action(OutsideText::forMenu(name));
    // The mnemonic-free text of the action is the name: nothing became a shortcut key.
    EXPECT_EQ(action.iconText(), name) << name.toStdString();
    EXPECT_EQ(shownTooltip(OutsideText::forTooltip(name)), name) << name.toStdString();
  }
  EXPECT_TRUE(OutsideText::forTooltip({}).isEmpty());
}

// Wherever outside text is a tooltip, a screen reader reads the same words as the description,
// never the tooltip's markup; a text that is no longer cut leaves no description behind.
TEST(OutsideText, ATooltipIsDescribedInPlainWords) {
  const QString name = u"<b>Den & Hall</b> and the Kitchen upstairs by the window"_s;
  const auto description = [](QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
  };
  QPushButton button;
  OutsideText::setToolTip(&button, name);
  EXPECT_EQ(shownTooltip(button.toolTip()), name);
  EXPECT_EQ(description(&button), name);
  OutsideText::setToolTip(&button, {});
  EXPECT_TRUE(button.toolTip().isEmpty());
  EXPECT_TRUE(description(&button).isEmpty());

  ElidedLabel elided(name);
  ClampedLabel clamped(2);
  clamped.setText(name);
  for (QWidget* label : {static_cast<QWidget*>(&elided), static_cast<QWidget*>(&clamped)}) {
    SCOPED_TRACE(label->metaObject()->className());
    label->show();
    label->resize(QFontMetrics(label->font()).horizontalAdvance(name) / 4, 60);
    EXPECT_EQ(shownTooltip(label->toolTip()), name);
    EXPECT_EQ(description(label), name);
    label->resize(QFontMetrics(label->font()).horizontalAdvance(name) + 40, 60);
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_TRUE(description(label).isEmpty());
  }
}

// Too long for its width: cut with an ellipsis and the whole name in the tooltip; wide enough:
// shown whole, no tooltip.
TEST(ElidedLabel, CutsLongTextAndOffersItWhole) {
  const QString name = u"<b>Den & Hall</b> and the Kitchen upstairs by the window"_s;
  ElidedLabel label(name);
  label.show();
  const int full = label.sizeHint().width();
  EXPECT_GE(full, QFontMetrics(label.font()).horizontalAdvance(name));

  const struct {
    int width;
    bool elided;
  } cases[] = {{full / 3, true}, {full, false}, {full + 50, false}, {full / 3, true}};
  for (const auto& c : cases) {
    label.resize(c.width, label.sizeHint().height());
    EXPECT_EQ(label.isElided(), c.elided) << c.width;
    EXPECT_EQ(shownTooltip(label.toolTip()), c.elided ? name : QString()) << c.width;
  }
  EXPECT_EQ(label.accessibleName(), name);

  // A new text is judged at once at the current width.
  label.setText(u"Den"_s);
  EXPECT_FALSE(label.isElided());
  EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(ElidedLabel, LineBreaksReadAsSpaces) {
  ElidedLabel label(u"Morning\nNews"_s);
  label.show();
  label.resize(label.sizeHint());
  EXPECT_FALSE(label.isElided());
  EXPECT_TRUE(label.toolTip().isEmpty());
  ElidedLabel oneLine(u"Morning News"_s);
  EXPECT_EQ(label.sizeHint(), oneLine.sizeHint());
}

// The lines a fitted text really takes, laid out as the painters lay it out.
int laidLines(const QString& text, const QFont& font, int width, const QTextOption& option) {
  QTextLayout layout(text, font);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  return lines;
}

// A paragraph on at most so many lines: whole when it fits, else its beginning cut with an
// ellipsis that still fits the last line, however long its words and however narrow the width.
TEST(ClampedText, KeepsAParagraphToItsLinesAndCutsTheRest) {
  const QFont font = QApplication::font();
  const int width = QFontMetrics(font).averageCharWidth() * 24;
  const struct {
    const char* name;
    QString text;
    int maxLines;
    int width;
    int lines;
    bool elided;
  } cases[] = {
      {"empty", QString(), 2, width, 1, false},
      {"short", u"Harvest Moon"_s, 2, width, 1, false},
      {"two lines", u"Harvest Moon over the long water"_s, 2, width, 2, false},
      {"one line only", u"Harvest Moon over the long water"_s, 1, width, 1, true},
      {"past two lines",
       u"Harvest Moon over the long water, the quiet fields and the lanterns of home"_s, 2, width,
       2, true},
      {"one unbroken word", QString(400, u'x'), 2, width, 2, true},
      {"a file name", u"Golden_Engine_-_Live_at_the_Harbour_Hall_2019_(Remastered)_Track_7.flac"_s,
       2, width, 2, true},
      {"narrower than a letter", u"Harvest Moon"_s, 2, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QTextOption option = ClampedText::option(c.text, Qt::AlignLeading);
    const ClampedText::Fitted fitted = ClampedText::fit(c.text, font, c.width, c.maxLines, option);
    EXPECT_EQ(fitted.lines, c.lines);
    EXPECT_EQ(fitted.elided, c.elided);
    EXPECT_LE(laidLines(fitted.text, font, c.width, option), c.maxLines);
    if (c.elided) {
      EXPECT_TRUE(fitted.text.endsWith(u"\u2026"_s)) << fitted.text.toStdString();
      EXPECT_TRUE(c.text.startsWith(fitted.text.left(1))) << fitted.text.toStdString();
    } else {
      EXPECT_EQ(fitted.text, c.text);
    }
  }
}

}  // namespace
