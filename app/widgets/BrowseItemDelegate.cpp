/*
 * Paints browse items as list rows and grid tiles, and fetches their artwork without holding up a
 * paint. A paint that finds no image draws the placeholder, notes the row and queues the art key;
 * a zero-delay timer then hands the queue to the model. When the model's images change or a
 * rounded tile becomes ready, the noted rows are repainted and take the same path again. The const
 * paint methods update this bookkeeping, so it is mutable. Sizes go through designPixels and
 * follow the application font.
 */
#include "widgets/BrowseItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include "model/AppModel.h"
#include "model/ArtImages.h"
#include "widgets/BrowseItems.h"
#include "widgets/ClampedText.h"
#include "widgets/FocusRing.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

// Each call rounds to a whole pixel: with a 16-pixel font, 34 points give 34 * 16 / 13 = 41.8, so
// 42. A sum of calls can differ from one call on the sum, so measuring and painting must add up
// the same pieces.
int designPixels(double points) {
  // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() would
  // return -1.
  return qRound(points * QFontInfo(QApplication::font()).pixelSize() / 13.0);
}

namespace {

constexpr double kSpacing = 10;
constexpr double kClosedOpacity = 0.55;
// Room above and below a section header's title.
constexpr double kSectionTop = 10;
constexpr double kSectionBottom = 2;

// The fill of a loading row's shapes: the text colour, faint.
QColor quaternary(const QPalette& palette) {
  QColor colour = palette.color(QPalette::WindowText);
  colour.setAlphaF(0.12F);
  return colour;
}

// A selected row lies on the highlight colour, so the palette's highlighted text replaces the
// tone's own colour; secondary and tertiary tones then differ from the primary one by their 80
// percent opacity alone.
QColor textColour(const QStyleOptionViewItem& option, Tone tone) {
  if (option.state.testFlag(QStyle::State_Selected)) {
    QColor colour = option.palette.color(QPalette::HighlightedText);
    if (tone != Tone::primary) {
      colour.setAlphaF(0.8F);
    }
    return colour;
  }
  return Typography::color(tone, option.palette);
}

// The option for the style's panel (selection, hover) alone: the text and icon are painted here.
QStyleOptionViewItem panelOption(const QStyleOptionViewItem& option) {
  // A copy, because the caller still needs the original option's rectangle, state and palette for
  // its own painting.
  QStyleOptionViewItem opt = option;
  opt.text.clear();
  opt.icon = QIcon();
  opt.features &= ~QStyleOptionViewItem::HasDisplay;
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  return opt;
}

}  // namespace

// ---- BrowseItemDelegateBase

namespace {

// Past this many keys waiting, the oldest are forgotten (art that never comes, say): they no
// longer repaint the view on arrival, and a later paint asks for them again.
constexpr qsizetype kAwaitedLimit = 400;

}  // namespace

BrowseItemDelegateBase::BrowseItemDelegateBase(ombrix::AppModel& model, QAbstractItemView* view)
    : QStyledItemDelegate(view), m_model(model), m_view(view) {
  // Single shot at interval 0: the timer fires when control is back in the event loop, so the
  // requests of all rows painted in one pass leave as one batch.
  m_sendRequests.setSingleShot(true);
  m_sendRequests.setInterval(0);
  connect(&m_sendRequests, &QTimer::timeout, this, &BrowseItemDelegateBase::sendArtRequests);
  connect(&m_model, &ombrix::AppModel::artImagesChanged, this, &BrowseItemDelegateBase::artArrived);
  connect(&m_images, &RowImages::artTileReady, this, &BrowseItemDelegateBase::repaintWaitingRows);
}

BrowseItemDelegateBase::~BrowseItemDelegateBase() = default;

// Queues the art instead of loading it, since it runs inside a paint. A key already in m_requested
// is dropped, so repaints cost one set lookup until artArrived or the limit in sendArtRequests
// forgets the key.
void BrowseItemDelegateBase::requestArt(const std::string& artKey, double points) const {
  // The pixel bucket is part of the key, so two sizes in one bucket share a request and a larger
  // bucket gets its own. sendArtRequests builds the same text to remove a key: change both
  // together.
  const QString key =
      QString::number(ombrix::artBucket(points)) + u'|' + QString::fromStdString(artKey);
  if (m_requested.contains(key)) {
    return;
  }
  m_requested.insert(key);
  m_toRequest.append({artKey, points});
  if (!m_sendRequests.isActive()) {
    m_sendRequests.start();
  }
}

void BrowseItemDelegateBase::sendArtRequests() {
  // The queue is emptied before the loop, so a request added while loadArt runs goes into the next
  // batch and does not alter the list being iterated.
  const auto batch = std::exchange(m_toRequest, {});
  bool arrived = false;
  for (const auto& [artKey, points] : batch) {
    m_model.loadArt(artKey, points);
    // Loaded for another view between the paint and now: its arrival found nothing awaited here.
    if (m_model.artImage(artKey, points)) {
      arrived = true;
    } else {
      m_awaited.append({artKey, points});
    }
  }
  if (arrived) {
    repaintWaitingRows();
  }
  // New entries are appended, so the oldest come first: with 405 waiting, the first 5 lose their
  // key in m_requested and then their place here. The keys go first because they are built from
  // the entries about to be removed.
  if (m_awaited.size() > kAwaitedLimit) {
    for (qsizetype i = 0; i < m_awaited.size() - kAwaitedLimit; ++i) {
      const auto& [artKey, points] = m_awaited.at(i);
      m_requested.remove(QString::number(ombrix::artBucket(points)) + u'|' +
                         QString::fromStdString(artKey));
    }
    m_awaited.remove(0, m_awaited.size() - kAwaitedLimit);
  }
}

void BrowseItemDelegateBase::artArrived() {
  // The model starts its cache over when it is full: what was shown may have to be asked for again.
  const qsizetype images = m_model.artImages().size();
  // A smaller count than last time is the sign of a restarted cache. The old keys would block new
  // requests for images that are gone, so they are dropped and the whole viewport is painted
  // again, which asks for what it lacks.
  if (images < m_knownImages) {
    m_requested.clear();
    m_awaited.clear();
    if (m_view != nullptr) {
      m_view->viewport()->update();
    }
  }
  m_knownImages = images;
  // Counted after the possible clear above, so the comparison below sees only entries removed
  // because their image is now there.
  const qsizetype before = m_awaited.size();
  m_awaited.removeIf([this](const std::pair<std::string, double>& awaited) {
    return m_model.artImage(awaited.first, awaited.second).has_value();
  });
  // Art for other views repaints nothing here.
  if (m_awaited.size() != before) {
    repaintWaitingRows();
  }
}

void BrowseItemDelegateBase::waitForArt(const QModelIndex& index) const {
  // Rows whose art never comes would pile up: a screenful or two is all that can be waiting.
  if (m_waitingRows.size() >= kAwaitedLimit) {
    m_waitingRows.removeFirst();
  }
  // Stored as a persistent index, which follows its row when rows above it are inserted or removed
  // and turns invalid when the row itself goes.
  m_waitingRows.append(index);
}

void BrowseItemDelegateBase::repaintWaitingRows() {
  // The list is taken over whole before the updates. A row that still lacks its art when it is
  // painted again puts itself back through paintArt, so nothing is lost by emptying it.
  const auto rows = std::exchange(m_waitingRows, {});
  if (m_view == nullptr) {
    return;
  }
  for (const QPersistentModelIndex& row : rows) {
    if (row.isValid()) {
      m_view->update(row);
    }
  }
}

// Three cases end in the placeholder. The image is cached but its rounded tile is not ready: the
// row waits for artTileReady and requests nothing. The image is missing: it is requested and the
// row waits. There is no art key: the placeholder is final and the row does not wait.
void BrowseItemDelegateBase::paintArt(QPainter& painter, const QModelIndex& index,
                                      const QRectF& frame, double points, double cornerRadius,
                                      const std::optional<std::string>& artKey,
                                      const QString& symbol, const QPalette& palette) const {
  // Tiles and symbols are made for the device's pixel ratio, so they stay sharp on a scaled
  // screen; without a device the ratio is 1.
  const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  if (const std::optional<QImage> image = m_model.artImage(artKey, points)) {
    if (const std::optional<QImage> tile =
            m_images.artTile(*image, frame.width(), cornerRadius, ratio)) {
      painter.drawImage(frame.topLeft(), *tile);
      return;
    }
    waitForArt(index);
  } else if (artKey) {
    requestArt(*artKey, points);
    waitForArt(index);
  }
  painter.drawImage(frame.topLeft(),
                    m_images.placeholder(symbol, frame.width(), cornerRadius, ratio, palette));
}

void BrowseItemDelegateBase::paintSymbol(QPainter& painter, const QRect& rect,
                                         const QString& symbol, const QColor& tint) const {
  const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  painter.drawImage(rect.topLeft(), m_images.symbol(symbol, tint, rect.width(), ratio));
}

// ---- BrowseRowDelegate

BrowseRowDelegate::BrowseRowDelegate(ombrix::AppModel& model, QAbstractItemView* view)
    : BrowseItemDelegateBase(model, view) {
  setObjectName(u"browseRowDelegate"_s);
}

BrowseRowDelegate::~BrowseRowDelegate() = default;

// The taller of the artwork and the two text lines, plus 1 point and half of 8 points above and
// below. With a 13-pixel font and text no taller than the art this is 34 + 2 + 8 = 44. Room for
// the second line is counted even for items that have none, which keeps rows uniform.
int BrowseRowDelegate::rowHeight() {
  const QFont body = Typography::font(TextStyle::body);
  const QFont caption = Typography::font(TextStyle::caption);
  const int text = QFontMetrics(body).height() + designPixels(1) + QFontMetrics(caption).height();
  return std::max(designPixels(kArtPoints), text) + designPixels(1) * 2 + designPixels(8);
}

int BrowseRowDelegate::sectionHeight() {
  return designPixels(kSectionTop) + QFontMetrics(Typography::font(TextStyle::headline)).height() +
         designPixels(kSectionBottom);
}

// Tests SectionRole just as paint() does, so that a header is measured and drawn as the same kind
// of row.
QSize BrowseRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  if (index.data(BrowseItems::SectionRole).isValid()) {
    return {designPixels(200), sectionHeight()};
  }
  return {designPixels(200), rowHeight()};
}

void BrowseRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (const QVariant section = index.data(BrowseItems::SectionRole); section.isValid()) {
    paintSection(*painter, option, section.toString());
    return;
  }
  const QStyleOptionViewItem panel = panelOption(option);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // The panel and the focus ring are drawn before the opacity is lowered, so a dimmed favourite
  // still shows its selection and focus at full strength.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
  FocusRing::paintRowFocus(*painter, option);

  const std::optional<BrowseItem> item = BrowseItems::itemOf(index.data(BrowseItems::ItemRole));
  const QVariant number = index.data(BrowseItems::NumberRole);
  const QRect rect = option.rect;
  const int spacing = designPixels(kSpacing);
  const int centre = rect.center().y();
  int x = rect.left() + designPixels(8);
  const int right = rect.right() - designPixels(8);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (item && BrowseItems::isClosedFavourite(*item)) {
    painter->setOpacity(kClosedOpacity);
  }

  if (number.isValid()) {
    const QFont font = Typography::font(TextStyle::body);
    const QString text = QString::number(number.toLongLong());
    // Measured with zeros in place of the digits, so numbers of equal length get equal columns:
    // 111 and 888 both measure as 000. The 28-point minimum keeps shorter numbers aligned with
    // each other too.
    QString pattern(text.size(), u'0');
    const int width = std::max(designPixels(28), Typography::digitsWidth(font, pattern));
    painter->setPen(textColour(option, Tone::secondary));
    m_texts.drawRight(*painter, QRect(x, rect.top(), width, rect.height()), text, font);
    x += width + spacing;
  }

  const int art = designPixels(kArtPoints);
  // A row still loading keeps its number, drawn above, and gets a square and a bar where the art
  // and title will be. This early exit needs its own restore() to match the save().
  if (!item) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(quaternary(option.palette));
    painter->drawRoundedRect(QRectF(x, centre - art / 2.0, art, art), designPixels(4),
                             designPixels(4));
    x += art + spacing;
    const int bar = designPixels(10);
    painter->drawRoundedRect(QRectF(x, centre - bar / 2.0, designPixels(160), bar), designPixels(3),
                             designPixels(3));
    painter->restore();
    return;
  }

  paintArt(*painter, index, QRectF(x, centre - art / 2.0, art, art), art, designPixels(4),
           item->artKey, BrowseItems::symbolName(*item), option.palette);
  x += art + spacing;

  int textRight = right;
  if (item->browsable) {
    const QFont caption = Typography::font(TextStyle::caption);
    const int side = Typography::symbolExtent(caption);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: with right at 299 and
    // a side of 10, the chevron covers 290 to 299.
    const QRect chevron(right - side + 1, centre - side / 2, side, side);
    const QColor tint = textColour(option, Tone::tertiary);
    paintSymbol(*painter, chevron, SymbolName::chevronRight, tint);
    textRight = chevron.left() - designPixels(4);
  } else {
    textRight -= designPixels(4);
  }
  // In a very narrow view the chevron can lie left of the text start; the width then stops at 0
  // instead of going negative.
  const int width = std::max(0, textRight - x);

  const QFont body = Typography::font(TextStyle::body);
  const QFont caption = Typography::font(TextStyle::caption);
  const std::optional<QString> second = BrowseItems::rowSecondLine(*item);
  const int titleHeight = QFontMetrics(body).height();
  // The second line brings its 1-point gap with it. With a 16-pixel title and a 13-pixel caption
  // the block is 16 + 14 = 30 high and starts 15 above the centre; a lone title starts 8 above it.
  const int secondHeight = second ? designPixels(1) + QFontMetrics(caption).height() : 0;
  int y = centre - (titleHeight + secondHeight) / 2;
  painter->setPen(textColour(option, Tone::primary));
  m_texts.draw(*painter, QRect(x, y, width, titleHeight), QString::fromStdString(item->title),
               body);
  if (second) {
    y += titleHeight + designPixels(1);
    painter->setPen(textColour(option, Tone::secondary));
    m_texts.draw(*painter, QRect(x, y, width, QFontMetrics(caption).height()), *second, caption);
  }
  painter->restore();
}

void BrowseRowDelegate::paintSection(QPainter& painter, const QStyleOptionViewItem& option,
                                     const QString& title) const {
  const QFont headline = Typography::font(TextStyle::headline);
  const QRect text = option.rect.adjusted(designPixels(8), designPixels(kSectionTop),
                                          -designPixels(8), -designPixels(kSectionBottom));
  // A header is no item (it cannot be selected or activated), and the view hands it the disabled
  // colours for that: the header is drawn in the colours of the list around it.
  QPalette palette = option.palette;
  // Colours are looked up in the palette's current group, so changing the group on this copy is
  // enough to replace the disabled ones.
  palette.setCurrentColorGroup(option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                           : QPalette::Inactive);
  painter.save();
  painter.setPen(Typography::color(Tone::secondary, palette));
  m_texts.draw(painter, text, title, headline);
  painter.restore();
}

// ---- BrowseTileDelegate

BrowseTileDelegate::BrowseTileDelegate(ombrix::AppModel& model, QAbstractItemView* view)
    : BrowseItemDelegateBase(model, view) {
  setObjectName(u"browseTileDelegate"_s);
}

BrowseTileDelegate::~BrowseTileDelegate() = default;

// Allows for two title lines whatever the title's length, so tiles share one size. The font weight
// must match the one set in paint(), or the measured height would belong to another font.
QSize BrowseTileDelegate::tileSize() {
  QFont title = Typography::font(TextStyle::callout);
  title.setWeight(QFont::Medium);
  const QFont caption = Typography::font(TextStyle::caption);
  const int spacing = designPixels(6);
  const int side = designPixels(kTilePoints);
  return {side, side + spacing + 2 * QFontMetrics(title).height() + spacing +
                    QFontMetrics(caption).height()};
}

QSize BrowseTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // In a grid the item is its whole cell, and the tile is painted centred in it.
  if (const auto* list = qobject_cast<const QListView*>(option.widget);
      list != nullptr && list->gridSize().isValid()) {
    return list->gridSize();
  }
  return tileSize();
}

void BrowseTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const std::optional<BrowseItem> item = BrowseItems::itemOf(index.data(BrowseItems::ItemRole));
  // Unlike a row, a tile without an item draws nothing at all.
  if (!item) {
    return;
  }
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  // A cell 160 pixels wide with a tile of 132 leaves 14 on each side; a cell narrower than the
  // tile starts it at the cell's left edge.
  const QSize size = tileSize();
  // The tile sits at the top of its cell, centred across it.
  const int left = option.rect.left() + std::max(0, (option.rect.width() - size.width()) / 2);
  const int top = option.rect.top();
  const int side = size.width();
  const double radius = designPixels(10);
  const QRectF art(left, top, side, side);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (BrowseItems::isClosedFavourite(*item)) {
    painter->setOpacity(kClosedOpacity);
  }

  // The shadow: black at a third, one point down, softened over a few rings.
  {
    // The rings go from the widest to the narrowest and overlap, so the shadow darkens towards the
    // art. Selected, with a 13-pixel font, 4 rings of 0.33 / 5 = 0.066 opacity each reach out 4,
    // 3, 2 and 1 pixels; unselected, a single ring of 0.165 reaches out 1.
    const double blur = designPixels(selected ? 4 : 1);
    const int rings = std::max(1, qRound(blur));
    painter->setPen(Qt::NoPen);
    for (int ring = rings; ring >= 1; --ring) {
      const double grow = blur * ring / rings;
      QColor shadow(Qt::black);
      shadow.setAlphaF(static_cast<float>(0.33 / (rings + 1)));
      painter->setBrush(shadow);
      painter->drawRoundedRect(
          art.adjusted(-grow, -grow + designPixels(1), grow, grow + designPixels(1)), radius + grow,
          radius + grow);
    }
  }
  paintArt(*painter, index, art, side, radius, item->artKey, BrowseItems::symbolName(*item),
           option.palette);
  if (selected) {
    // A pen is centred on its path, so the path is moved in by half the border's width and its
    // radius reduced by the same amount: the stroke then stays within the art's edge.
    const double border = designPixels(3);
    QPen pen(Typography::color(Tone::accent, option.palette), border);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(art.adjusted(border / 2, border / 2, -border / 2, -border / 2),
                             radius - border / 2, radius - border / 2);
  }
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    // The keyboard's place, selected or not: a ring on the art's edge (the cell ends at its top).
    FocusRing::paint(*painter, option.palette, art, radius);
  }
  QFont titleFont = Typography::font(TextStyle::callout);
  titleFont.setWeight(QFont::Medium);
  const QFont caption = Typography::font(TextStyle::caption);
  const int spacing = designPixels(6);
  int y = top + side + spacing;
  painter->setPen(Typography::color(Tone::primary, option.palette));
  // Line breaks in the title are the tile's to make: one in the text reads as a space. The
  // title is one paragraph on up to two lines, so a right-to-left title starts at the tile's
  // right edge and a left-to-right run in it keeps its place across the break.
  const QString title = QString::fromStdString(item->title).simplified();
  // Font, width and title together decide the layout. The title goes last, and simplified() has
  // left no line break in it that could be taken for a separator.
  const QString linesKey = titleFont.key() + u'\n' + QString::number(side) + u'\n' + title;
  auto laid = m_titleLines.constFind(linesKey);
  if (laid == m_titleLines.cend()) {
    // The cache is emptied whole at 2000 entries. That invalidates the iterator found above, which
    // the insert below replaces before it is used.
    if (m_titleLines.size() >= 2000) {
      m_titleLines.clear();
    }
    // The same paragraph option goes to the fitting and to the static text, so both break the
    // lines under the same rules.
    const QTextOption paragraph = ClampedText::option(title, Qt::AlignLeading);
    QStaticText text(ClampedText::fit(title, titleFont, side, 2, paragraph).text);
    // Keeps a title containing something like markup as literal text; the default format would
    // guess and might render it as rich text.
    text.setTextFormat(Qt::PlainText);
    text.setTextOption(paragraph);
    text.setTextWidth(side);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out now in the font the painter uses below, so that size() is measured in that
    // font and drawing need not lay it out again.
    text.prepare(QTransform(), titleFont);
    laid = m_titleLines.insert(linesKey, text);
  }
  painter->setFont(titleFont);
  painter->drawStaticText(QPointF(left, y), *laid);
  // Advances by the height really laid out, so the second line follows directly under a one-line
  // title and the spare room stays at the bottom of the tile.
  y += qRound(laid->size().height());
  y += spacing;
  painter->setPen(Typography::color(Tone::secondary, option.palette));
  m_texts.draw(*painter, QRect(left, y, side, QFontMetrics(caption).height()),
               BrowseItems::tileSecondLine(*item), caption);
  painter->restore();
}
