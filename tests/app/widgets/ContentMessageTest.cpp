/*
 * Checks the message view and the placeholder screen through their child labels and symbol, which
 * are looked up by object name, so renaming those children breaks the tests. The checks cover
 * literal text, a message that comes and goes, the width of a long message, and the symbol's tone
 * and size. Visibility and geometry are read only after the view has been shown.
 */
#include "widgets/ContentMessage.h"

#include "widgets/PlaceholderScreen.h"
#include "widgets/SymbolImage.h"
#include "widgets/Typography.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Titles and messages carry outside text (a search term, an error from a speaker): shown as
// written, never as markup.
TEST(ContentMessage, ShowsOutsideTextLiterally) {
  const QString term = u"No results for \u201c<b>Den & Hall</b>\u201d"_s;
  ContentMessage view(u"magnifyingglass"_s, term, u"<i>error</i>"_s);
  auto* title = view.findChild<QLabel*>(u"titleLabel"_s);
  auto* message = view.findChild<QLabel*>(u"messageLabel"_s);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(message, nullptr);
  // A label's text() returns the string it was given whatever the format, so the format checks are
  // what prove that the tags are not rendered.
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(title->text(), term);
  EXPECT_EQ(message->text(), u"<i>error</i>"_s);
}

TEST(ContentMessage, MessageIsOptional) {
  ContentMessage view(u"tray"_s, u"Nothing here"_s);
  view.resize(500, 400);
  view.show();
  // isVisible() is false for any child of a hidden window, so the view is shown first; otherwise
  // this check would pass without proving anything.
  auto* message = view.findChild<QLabel*>(u"messageLabel"_s);
  EXPECT_FALSE(message->isVisible());
  view.setMessage(u"Add music"_s);
  EXPECT_TRUE(message->isVisible());
  // An empty message hides the label again instead of leaving an empty line.
  view.setMessage({});
  EXPECT_FALSE(message->isVisible());
}

// A long message uses the column up to 380 wide, centred, and every line of it shows.
TEST(ContentMessage, LongMessageWrapsWithinItsWidth) {
  const QString text =
      u"Add favourites in the Sonos phone app and they will show up here. A long "
      u"message wraps onto more lines and is never cut off at the bottom."_s;
  // The message takes the view's width less 60, capped at 380: 300 gives 240, 440 gives exactly
  // 380, and 900 stays at 380.
  const struct {
    int viewWidth;
    int messageWidth;
  } cases[] = {{900, 380}, {440, 380}, {300, 240}};
  for (const auto& c : cases) {
    ContentMessage view(u"star"_s, u"No Sonos Favourites"_s, text);
    view.resize(c.viewWidth, 500);
    view.show();
    // Lets pending layout work finish before the geometry is read.
    QApplication::processEvents();
    auto* message = view.findChild<QLabel*>(u"messageLabel"_s);
    EXPECT_EQ(message->width(), c.messageWidth) << c.viewWidth;
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << c.viewWidth;
    // QRect::center() rounds to whole pixels, so the two centres may differ by one.
    EXPECT_NEAR(message->geometry().center().x(), view.rect().center().x(), 1) << c.viewWidth;
  }
}

TEST(ContentMessage, SymbolIsSecondaryAndSizedFromTheFont) {
  ContentMessage view(u"music.note.list"_s, u"No room selected"_s);
  auto* symbol = view.findChild<SymbolImage*>(u"symbolImage"_s);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->symbol(), u"music.note.list"_s);
  EXPECT_EQ(symbol->paintColor(), Typography::color(Tone::secondary, view.palette()));
  // Larger than the title's text, as a picture above it should be.
  const int titleHeight = view.findChild<QLabel*>(u"titleLabel"_s)->fontMetrics().height();
  EXPECT_GT(symbol->extent(), titleHeight);
}

TEST(PlaceholderScreen, ShowsTheScreenName) {
  PlaceholderScreen screen(u"Favourites & <Radio>"_s);
  auto* label = screen.findChild<QLabel*>(u"screenNameLabel"_s);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), u"Favourites & <Radio>"_s);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

}  // namespace
