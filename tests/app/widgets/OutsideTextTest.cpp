#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QTextDocument>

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

}  // namespace
