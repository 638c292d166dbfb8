/*
 * Draws a queue row by hand on top of the style's own item background, and computes a row height
 * to match. What is painted depends on the model's roles: the current and playing roles choose the
 * content of the number cell, and the item role chooses between a placeholder and the texts. Space
 * is taken from both edges, the number on the left and the duration on the right, and the title
 * and the caption below it share what remains.
 */
#include "content/QueueRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "content/QueueListModel.h"
#include "widgets/FocusRing.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

namespace {

constexpr int kNumberWidth = 30;
constexpr int kSpacing = 8;

}  // namespace

QueueRowDelegate::QueueRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QueueRowDelegate::~QueueRowDelegate() = default;

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const QFontMetrics title(option.font);
  const QFontMetrics caption(Typography::font(TextStyle::caption, option.font));
  // This must keep step with paint: 1 is the gap between the two text lines and 2 the inset above
  // and below, with 6 more to spare. Font heights of 17 and 14 give a row of 40.
  return {200, title.height() + caption.height() + 1 + 2 + 6};
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  painter->save();
  // The selection, hover and focus alone: the row's texts are painted below.
  QStyleOptionViewItem background = option;
  // The copy does not go through initStyleOption, so it picks up no text from the model for the
  // style to draw.
  background.index = index;
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
  // The keys act on a row though it is not selected (a removal left nothing selected).
  FocusRing::paintRowFocus(*painter, option);

  const QPalette& palette = option.palette;
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  // On a selected row both text colours become the highlight's own, since the secondary tone is
  // meant for the normal background.
  const QColor primary =
      selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
  const QColor secondary = selected ? palette.color(QPalette::HighlightedText)
                                    : Typography::color(Tone::secondary, palette);
  const QFont caption = Typography::font(TextStyle::caption, option.font);
  const QFontMetrics captionMetrics(caption);
  const QRect rect = option.rect.adjusted(6, 1, -10, -1);

  // Number cell, right-aligned.
  const QRect number(rect.left(), rect.top(), kNumberWidth, rect.height());
  if (index.data(queuerows::currentRole).toBool()) {
    const int side = Typography::symbolExtent(caption);
    const QString symbol = index.data(queuerows::playingRole).toBool()
                               ? QString(SymbolName::speakerWave2Fill)
                               : QString(SymbolName::speakerFill);
    const double ratio =
        painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawImage(
        QPoint(number.right() - side, number.center().y() - side / 2),
        m_images.symbol(symbol, selected ? primary : Typography::color(Tone::accent, palette), side,
                        ratio));
  } else {
    painter->setPen(secondary);
    m_texts.drawRight(*painter, number, QString::number(index.row() + 1), caption);
  }
  // QRect::right() is left + width - 1. For a row starting at x = 0 the number cell spans 6 to 35,
  // and the texts start at 43.
  const int left = number.right() + kSpacing;

  if (!index.data(queuerows::itemRole).toBool()) {
    // Placeholder bar while the page loads.
    QColor fill = Typography::color(Tone::tertiary, palette);
    fill.setAlphaF(fill.alphaF() * 0.45);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(left, rect.center().y() - 5, 140, 10), 3, 3);
    painter->fillPath(bar, fill);
    // This early return needs its own restore to balance the save at the top.
    painter->restore();
    return;
  }

  int right = rect.right();
  const QString duration = index.data(queuerows::durationRole).toString();
  if (!duration.isEmpty()) {
    const int width = Typography::digitsWidth(caption, duration);
    painter->setPen(secondary);
    m_texts.drawRight(*painter, QRect(right - width, rect.top(), width, rect.height()), duration,
                      caption);
    // With a right edge of 389 and a duration 30 wide, the duration starts at 359 and the title
    // has to end by 355.
    right -= width + 4;
  }
  // In a very narrow view the duration can reach past the left edge, which would make the width
  // negative.
  const int width = std::max(0, right - left);
  QFont titleFont = option.font;
  if (index.data(queuerows::currentRole).toBool()) {
    titleFont.setWeight(QFont::DemiBold);
  }
  // Measured with the font really used, because the current row's title is heavier than
  // option.font.
  const QFontMetrics titleMetrics(titleFont);
  const int height = titleMetrics.height() + 1 + captionMetrics.height();
  const int top = rect.center().y() - height / 2;
  painter->setPen(primary);
  m_texts.draw(*painter, QRect(left, top, width, titleMetrics.height()),
               index.data(Qt::DisplayRole).toString(), titleFont);
  painter->setPen(secondary);
  m_texts.draw(*painter,
               QRect(left, top + titleMetrics.height() + 1, width, captionMetrics.height()),
               index.data(queuerows::artistAlbumRole).toString(), caption);
  painter->restore();
}
