#include "widgets/BrowseItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "model/AppModel.h"
#include "widgets/ArtworkView.h"
#include "widgets/BrowseItems.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

int designPixels(double points) {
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

// `text` on at most `lines` lines of `width`, the last one cut with an ellipsis when the text goes
// on.
QStringList wrapped(const QString& text, const QFont& font, int width, int lines) {
  QStringList result;
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (int n = 0; n < lines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      break;
    }
    line.setLineWidth(width);
    if (n == lines - 1) {
      const QFontMetrics metrics(font);
      result << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                   width);
    } else {
      result << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return result;
}

// The option for the style's panel (selection, hover) alone: the text and icon are painted here.
QStyleOptionViewItem panelOption(const QStyleOptionViewItem& option) {
  QStyleOptionViewItem opt = option;
  opt.text.clear();
  opt.icon = QIcon();
  opt.features &= ~QStyleOptionViewItem::HasDisplay;
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  return opt;
}

}  // namespace

// ---- BrowseItemDelegateBase

BrowseItemDelegateBase::BrowseItemDelegateBase(ombrix::AppModel& model, QAbstractItemView* view)
    : QStyledItemDelegate(view), m_model(model), m_view(view) {
  connect(&m_model, &ombrix::AppModel::artImagesChanged, this, [this] {
    if (m_view != nullptr) {
      m_view->viewport()->update();
    }
  });
}

BrowseItemDelegateBase::~BrowseItemDelegateBase() = default;

void BrowseItemDelegateBase::paintArt(QPainter& painter, const QRectF& frame, double points,
                                      double cornerRadius,
                                      const std::optional<std::string>& artKey,
                                      const QString& symbol, const QPalette& palette) const {
  std::optional<QImage> image = m_model.artImage(artKey, points);
  if (!image && artKey) {
    const QString key = QString::number(points) + u'|' + QString::fromStdString(*artKey);
    if (!m_requested.contains(key)) {
      m_requested.insert(key);
      m_model.loadArt(artKey, points);
    }
  }
  ArtworkView::paintArt(painter, frame, cornerRadius, image, symbol, palette);
}

// ---- BrowseRowDelegate

BrowseRowDelegate::BrowseRowDelegate(ombrix::AppModel& model, QAbstractItemView* view)
    : BrowseItemDelegateBase(model, view) {
  setObjectName(u"browseRowDelegate"_s);
}

BrowseRowDelegate::~BrowseRowDelegate() = default;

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
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

  const std::optional<BrowseItem> item = BrowseItems::itemOf(index.data(BrowseItems::ItemRole));
  const QVariant number = index.data(BrowseItems::NumberRole);
  const QRect rect = option.rect;
  const int spacing = designPixels(kSpacing);
  const int centre = rect.center().y();
  int x = rect.left() + designPixels(8);
  const int right = rect.right() - designPixels(8) - m_trailingInset;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (item && BrowseItems::isClosedFavourite(*item)) {
    painter->setOpacity(kClosedOpacity);
  }

  if (number.isValid()) {
    const QFont font = Typography::font(TextStyle::body);
    const QString text = QString::number(number.toLongLong());
    QString pattern(text.size(), u'0');
    const int width = std::max(designPixels(28), Typography::digitsWidth(font, pattern));
    painter->setFont(font);
    painter->setPen(textColour(option, Tone::secondary));
    painter->drawText(QRect(x, rect.top(), width, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                      text);
    x += width + spacing;
  }

  const int art = designPixels(kArtPoints);
  if (!item) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(quaternary(option.palette));
    painter->drawRoundedRect(QRectF(x, centre - art / 2.0, art, art), designPixels(4),
                             designPixels(4));
    x += art + spacing;
    const int bar = designPixels(10);
    painter->drawRoundedRect(QRectF(x, centre - bar / 2.0, designPixels(160), bar),
                             designPixels(3), designPixels(3));
    painter->restore();
    return;
  }

  paintArt(*painter, QRectF(x, centre - art / 2.0, art, art), art, designPixels(4), item->artKey,
           BrowseItems::symbolName(*item), option.palette);
  x += art + spacing;

  int textRight = right;
  if (item->browsable) {
    const QFont caption = Typography::font(TextStyle::caption);
    const int side = Typography::symbolExtent(caption);
    const QRect chevron(right - side + 1, centre - side / 2, side, side);
    const QColor tint = textColour(option, Tone::tertiary);
    Symbol::icon(SymbolName::chevronRight, tint).paint(painter, chevron);
    textRight = chevron.left() - designPixels(4);
  } else {
    textRight -= designPixels(4);
  }
  const int width = std::max(0, textRight - x);

  const QFont body = Typography::font(TextStyle::body);
  const QFont caption = Typography::font(TextStyle::caption);
  const std::optional<QString> second = BrowseItems::rowSecondLine(*item);
  const int titleHeight = QFontMetrics(body).height();
  const int secondHeight = second ? designPixels(1) + QFontMetrics(caption).height() : 0;
  int y = centre - (titleHeight + secondHeight) / 2;
  painter->setFont(body);
  painter->setPen(textColour(option, Tone::primary));
  painter->drawText(QRect(x, y, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(body).elidedText(QString::fromStdString(item->title),
                                                  Qt::ElideRight, width));
  if (second) {
    y += titleHeight + designPixels(1);
    painter->setFont(caption);
    painter->setPen(textColour(option, Tone::secondary));
    painter->drawText(QRect(x, y, width, QFontMetrics(caption).height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(caption).elidedText(*second, Qt::ElideRight, width));
  }
  painter->restore();
}

void BrowseRowDelegate::paintSection(QPainter& painter, const QStyleOptionViewItem& option,
                                     const QString& title) const {
  const QFont headline = Typography::font(TextStyle::headline);
  const QRect text = option.rect.adjusted(designPixels(8), designPixels(kSectionTop),
                                          -designPixels(8) - m_trailingInset,
                                          -designPixels(kSectionBottom));
  painter.save();
  painter.setFont(headline);
  painter.setPen(Typography::color(Tone::secondary, option.palette));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(headline).elidedText(title, Qt::ElideRight, text.width()));
  painter.restore();
}

// ---- BrowseTileDelegate

BrowseTileDelegate::BrowseTileDelegate(ombrix::AppModel& model, QAbstractItemView* view)
    : BrowseItemDelegateBase(model, view) {
  setObjectName(u"browseTileDelegate"_s);
}

BrowseTileDelegate::~BrowseTileDelegate() = default;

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
  if (!item) {
    return;
  }
  const bool selected = option.state.testFlag(QStyle::State_Selected);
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
    const double blur = designPixels(selected ? 4 : 1);
    const int rings = std::max(1, qRound(blur));
    painter->setPen(Qt::NoPen);
    for (int ring = rings; ring >= 1; --ring) {
      const double grow = blur * ring / rings;
      QColor shadow(Qt::black);
      shadow.setAlphaF(static_cast<float>(0.33 / (rings + 1)));
      painter->setBrush(shadow);
      painter->drawRoundedRect(art.adjusted(-grow, -grow + designPixels(1), grow,
                                            grow + designPixels(1)),
                               radius + grow, radius + grow);
    }
  }
  paintArt(*painter, art, side, radius, item->artKey, BrowseItems::symbolName(*item),
           option.palette);
  if (selected) {
    const double border = designPixels(3);
    QPen pen(Typography::color(Tone::accent, option.palette), border);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(art.adjusted(border / 2, border / 2, -border / 2, -border / 2),
                             radius - border / 2, radius - border / 2);
  }
  QFont titleFont = Typography::font(TextStyle::callout);
  titleFont.setWeight(QFont::Medium);
  const QFont caption = Typography::font(TextStyle::caption);
  const int spacing = designPixels(6);
  int y = top + side + spacing;
  painter->setFont(titleFont);
  painter->setPen(Typography::color(Tone::primary, option.palette));
  const int line = QFontMetrics(titleFont).height();
  for (const QString& text : wrapped(QString::fromStdString(item->title), titleFont, side, 2)) {
    painter->drawText(QRect(left, y, side, line), Qt::AlignLeft | Qt::AlignVCenter, text);
    y += line;
  }
  y += spacing;
  painter->setFont(caption);
  painter->setPen(Typography::color(Tone::secondary, option.palette));
  painter->drawText(QRect(left, y, side, QFontMetrics(caption).height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(caption).elidedText(BrowseItems::tileSecondLine(*item),
                                                     Qt::ElideRight, side));
  painter->restore();
}
