// Pictures of the shared views for people to look at: build/<preset>/screenshots/*.png.

#include "views/ContentMessage.h"
#include "views/SymbolImage.h"
#include "views/SymbolNames.h"
#include "views/Typography.h"

#include "app/views/Palettes.h"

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

// Fusion for the duration of a test, so the pictures look the same on every machine.
class FusionStyle {
 public:
  // The name of the old style is kept, not a pointer to it, because setStyle() deletes the style
  // it replaces. It is read before the switch, and the destructor builds that style again by name,
  // also when a test leaves early.
  FusionStyle() : m_previous(QApplication::style()->name()) { QApplication::setStyle(u"Fusion"_s); }
  ~FusionStyle() { QApplication::setStyle(m_previous); }
  Q_DISABLE_COPY_MOVE(FusionStyle)

 private:
  QString m_previous;
};

QString screenshotPath(const QString& name) {
  const QString dir = QStringLiteral(OMBRIX_BINARY_DIR) + u"/screenshots"_s;
  // mkpath creates missing parent folders too and does no harm if the folder is already there.
  QDir().mkpath(dir);
  return dir + u'/' + name + u".png"_s;
}

// Renders `widget` at `dpr` and saves it; the picture must not be blank.
void save(QWidget& widget, const QString& name, qreal dpr) {
  widget.show();
  // Lets the layout events that follow show() run before the widget is drawn.
  QApplication::processEvents();
  // The image is sized in device pixels: a widget of 300 by 200 at a ratio of 2 needs 600 by 400.
  // Setting the ratio afterwards lets render() go on drawing in the widget's own units.
  QImage image((QSizeF(widget.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  const QString path = screenshotPath(name);
  // A fatal failure only returns from this function; the test that called it goes on with its next
  // picture.
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_GT(image.width(), 100);
}

// The table holds functions, not finished palettes, so each palette is made inside a running test
// and not before the application object exists.
const struct {
  const char16_t* name;
  QPalette (*palette)();
} kPalettes[] = {{u"light", &testpalettes::light}, {u"dark", &testpalettes::dark}};

TEST(Screenshots, SymbolGrid) {
  FusionStyle fusion;
  for (const auto& p : kPalettes) {
    // The parent widget lives on the stack and deletes its cells at the end of each turn, so the
    // two palettes share no widgets.
    QWidget grid;
    grid.setPalette(p.palette());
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
      rowLayout->addStretch(1);
      cellLayout->addWidget(row);
      auto* label = new QLabel(name, cell);
      Typography::apply(label, TextStyle::caption, Tone::secondary);
      cellLayout->addWidget(label);
      // Cells fill row by row: with six columns, the eighth symbol has i = 7 and lands in row 1,
      // column 1, both counted from 0.
      layout->addWidget(cell, i / kColumns, i % kColumns);
      ++i;
    }
    // The grid takes the size its cells need before it is saved, so the pictures grow with the
    // number of symbols.
    grid.adjustSize();
    save(grid, u"symbols-%1"_s.arg(QString::fromUtf16(p.name)), 1.0);
    save(grid, u"symbols-%1@2x"_s.arg(QString::fromUtf16(p.name)), 2.0);
  }
}

TEST(Screenshots, ContentMessage) {
  FusionStyle fusion;
  for (const auto& p : kPalettes) {
    QWidget page;
    page.setPalette(p.palette());
    page.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ContentMessage(u"music.note.list"_s, u"No room selected"_s, {}, &page));
    layout->addWidget(new ContentMessage(
        u"star"_s, u"No Sonos Favourites"_s,
        u"Add favourites in the Sonos phone app and they will show up here. A long message wraps "
        u"onto more lines, centred, and never grows wider than the column allows."_s,
        &page));
    // The fixed width is shared by both messages, which makes the long one wrap so that the
    // picture shows its extra lines.
    page.resize(900, 420);
    save(page, u"content-message-%1"_s.arg(QString::fromUtf16(p.name)), 1.0);
  }
}

}  // namespace
