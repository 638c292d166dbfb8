// The favourites grid's geometry and its tiles' titles: how many columns, where the row stands,
// and a title laid out as one paragraph.

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>

#include "ContentViewsFixture.h"
#include "content/FavouritesView.h"
#include "content/ItemListView.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::BrowseItem;
using ombrix::ItemKind;

class FavouritesGrid : public ContentViewsTest {};

// Columns of 132 to 170 points, 18 between them, 20 of padding at each side: as many as fit,
// the row centred, whatever the width and whether the scroll bar shows.
TEST_F(FavouritesGrid, TheGridTakesAsManyColumnsAsFitAndStandsCentred) {
  startWithHousehold();
  const auto shown = showFavourites(40);
  ItemListView* grid = shown->grid();
  const int tile = designPixels(132);
  const int widest = designPixels(170);
  const int spacing = designPixels(18);
  const int padding = designPixels(20);
  bool withBar = false;
  bool withoutBar = false;
  for (const int height : {500, 1100}) {
    for (int width = 220; width <= 1400; width += 3) {
      shown->resize(width, height);
      // The layouts and the scroll bar's coming or going, without painting every width.
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
      const int room = grid->viewport()->width();
      (grid->verticalScrollBar()->isVisible() ? withBar : withoutBar) = true;
      SCOPED_TRACE(testing::Message()
                   << "viewport " << room << " x " << grid->viewport()->height());
      const auto tiles = firstRowTiles(grid);
      ASSERT_FALSE(tiles.empty());
      const int n = static_cast<int>(tiles.size());
      const int left = tiles.front().first;
      const int right = room - tiles.back().second;
      // One more column would not fit; these do (a single one always shows).
      EXPECT_GT((n + 1) * tile + n * spacing + 2 * padding, room) << n << " columns";
      if (n > 1) {
        EXPECT_LE(n * tile + (n - 1) * spacing + 2 * padding, room) << n << " columns";
        EXPECT_GE(left, padding);
      }
      EXPECT_LE(std::abs(left - right), 1) << "left " << left << " right " << right;
      EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
      for (int i = 1; i < n; ++i) {
        const int gap = tiles[i].first - tiles[i - 1].second;
        EXPECT_GE(gap, spacing);
        EXPECT_LE(gap, widest - tile + spacing + 1);
      }
      if (HasFailure()) {
        return;
      }
    }
  }
  EXPECT_TRUE(withBar && withoutBar) << "widths with and without the scroll bar";
}

// A right-to-left title with a left-to-right run in brackets wraps as one paragraph: its tile
// shows the lines a paragraph of it has, the second line ordered as part of it (not as a
// paragraph of its own that would read "music) 2024").
TEST_F(FavouritesGrid, ARightToLeftTileTitleIsOneParagraph) {
  startWithHousehold();
  const QString title =
      u"\u0645\u0648\u0633\u064a\u0642\u0649 \u0639\u0631\u0628\u064a\u0629 (Arabic music) 2024"_s;
  containers->setContainer("FV:2", {item("FV:2/0", title.toStdString(), ItemKind::favourite)});
  FavouritesView view(*model, *settings);
  view.resize(400, 400);
  QSignalSpy loaded(&view, &FavouritesView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  ItemListView* grid = view.grid();
  // No selection and no focus: the tile as it is drawn at rest.
  grid->clearFocus();
  grid->selectionModel()->clear();
  const auto tiles = firstRowTiles(grid);
  ASSERT_EQ(tiles.size(), 1U);
  QFont font = Typography::font(TextStyle::callout);
  font.setWeight(QFont::Medium);
  const int side = BrowseTileDelegate::tileSize().width();
  const int lineHeight = QFontMetrics(font).height();
  const QRect titleArea(tiles[0].first,
                        grid->visualRect(grid->model()->index(0, 0)).top() + side + designPixels(6),
                        side, 2 * lineHeight);
  const QImage drawn =
      grid->viewport()->grab(titleArea).toImage().convertToFormat(QImage::Format_RGB32);

  // The paragraph as the text engine lays it out in the tile's width, from its right edge.
  QImage expected(titleArea.size() * drawn.devicePixelRatio(), QImage::Format_RGB32);
  expected.setDevicePixelRatio(drawn.devicePixelRatio());
  expected.fill(grid->viewport()->palette().color(grid->viewport()->backgroundRole()));
  {
    QTextLayout layout(title, font);
    QTextOption option(Qt::AlignRight);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(side);
      line.setPosition(QPointF(0, lines++ * lineHeight));
    }
    layout.endLayout();
    ASSERT_EQ(lines, 2) << "the title takes two lines in a tile";
    QPainter painter(&expected);
    painter.setPen(Typography::color(Tone::primary, grid->palette()));
    layout.draw(&painter, QPointF(0, 0));
  }
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor a = drawn.pixelColor(x, y);
      const QColor b = expected.pixelColor(x, y);
      if (std::abs(a.lightness() - b.lightness()) > 40) {
        ++differing;
      }
    }
  }
  EXPECT_LT(differing, drawn.width() * drawn.height() / 100)
      << "pixels unlike the paragraph: " << differing;
}

}  // namespace
}  // namespace contenttest
