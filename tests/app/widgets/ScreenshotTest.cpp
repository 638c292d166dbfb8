// Pictures of the shared views for people to look at: build/<preset>/screenshots/*.png.

#include "widgets/ContentMessage.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Renders `widget` at `dpr` and saves it; the picture must not be blank.
void save(QWidget& widget, const QString& name, qreal dpr) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the remaining
  // pictures are still attempted. The message carries the path of the picture that failed.
  ASSERT_TRUE(screenshots::save(widget, name, dpr)) << screenshots::path(name).toStdString();
}

using testpalettes::kBoth;

TEST(Screenshots, SymbolGrid) {
  screenshots::Look fusion;
  for (const auto& p : kBoth) {
    QWidget grid;
    grid.setPalette(p.palette());
    // Makes Qt fill the widget with the window colour of the palette set above, so each picture
    // has the background that its symbols are meant to be seen on.
    grid.setAutoFillBackground(true);
    auto* layout = new QGridLayout(&grid);
    layout->setSpacing(8);
    constexpr int kColumns = 6;
    int i = 0;
    for (const QLatin1StringView name : SymbolName::all) {
      auto* cell = new QWidget(&grid);
      auto* cellLayout = new QVBoxLayout(cell);
      cellLayout->setContentsMargins(0, 0, 0, 0);
      cellLayout->setSpacing(4);
      auto* row = new QWidget(cell);
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      // The same symbol in the tones the views use, at a body size and a large size.
      const int body = Typography::symbolExtent(Typography::font(TextStyle::body));
      rowLayout->addWidget(new SymbolImage(name, body, Tone::primary, row));
      rowLayout->addWidget(new SymbolImage(name, body, Tone::secondary, row));
      rowLayout->addWidget(new SymbolImage(name, body, Tone::accent, row));
      rowLayout->addWidget(new SymbolImage(name, 32, Tone::primary, row));
      // Takes up the spare width, so the four symbols stay together at the left when the caption
      // or the column is wider than they are.
      rowLayout->addStretch(1);
      cellLayout->addWidget(row);
      auto* label = new QLabel(name, cell);
      Typography::apply(label, TextStyle::caption, Tone::secondary);
      cellLayout->addWidget(label);
      // Fills the grid row by row: with six columns, symbol 7 lands in row 7 / 6 = 1 and column 7
      // % 6 = 1, counting from zero.
      layout->addWidget(cell, i / kColumns, i % kColumns);
      ++i;
    }
    // The grid is never shown by this test, so it is given its preferred size here, after the last
    // cell is added and before it is drawn.
    grid.adjustSize();
    save(grid, u"symbols-%1"_s.arg(QString::fromUtf16(p.name)), 1.0);
    // The same widget is drawn again at twice the pixel density, under its own name so that it
    // does not replace the first picture.
    save(grid, u"symbols-%1@2x"_s.arg(QString::fromUtf16(p.name)), 2.0);
  }
}

TEST(Screenshots, ContentMessage) {
  screenshots::Look fusion;
  for (const auto& p : kBoth) {
    QWidget page;
    page.setPalette(p.palette());
    page.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The empty braces stand for no message, so this view shows only symbol and title, next to one
    // whose message is long enough to wrap.
    layout->addWidget(new ContentMessage(u"music.note.list"_s, u"No room selected"_s, {}, &page));
    layout->addWidget(new ContentMessage(
        u"star"_s, u"No Sonos Favourites"_s,
        u"Add favourites in the Sonos phone app and they will show up here. A long message wraps "
        u"onto more lines, centred, and never grows wider than the column allows."_s,
        &page));
    // A fixed size keeps the pictures of both palettes comparable and leaves the long message too
    // little width for a single line.
    page.resize(900, 420);
    save(page, u"content-message-%1"_s.arg(QString::fromUtf16(p.name)), 1.0);
  }
}

}  // namespace
