/*
 * Derives a content item's symbol, texts and play menu from its kind and its playable, queueable
 * and browsable flags, and paints rows from model roles. The texts and the menu ask the same
 * isClosedFavourite, so they agree on what cannot be played here. The delegate never sees an item:
 * sizeHint and paint read roles alone, and both test headerRole first, since a section header has
 * its own height and drawing.
 */
#include "content/ItemRows.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "model/AppModel.h"
#include "widgets/OutsideText.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace itemrows {

namespace {

// The tile's side in pixels; a row is 8 taller, so 42.
constexpr int kArt = 34;
constexpr int kSpacing = 10;

}  // namespace

bool isClosedFavourite(const ombrix::BrowseItem& item) {
  return item.kind == ombrix::ItemKind::favourite && !item.playable;
}

// For such an item fillPlayMenu offers Play Now alone, without the queue actions.
bool isStream(const ombrix::BrowseItem& item) {
  return item.playable && !item.queueable;
}

// The return after the switch serves a value that matches none of the named kinds.
QString symbolName(const ombrix::BrowseItem& item) {
  switch (item.kind) {
    case ombrix::ItemKind::favourite:
      return isStream(item) ? SymbolName::dotRadiowavesLeftAndRight : SymbolName::starFill;
    case ombrix::ItemKind::playlist:
      return SymbolName::musicNoteList;
    case ombrix::ItemKind::radio:
      return SymbolName::dotRadiowavesLeftAndRight;
    case ombrix::ItemKind::artist:
    case ombrix::ItemKind::composer:
      return SymbolName::musicMic;
    case ombrix::ItemKind::album:
      return SymbolName::squareStack;
    case ombrix::ItemKind::track:
      return SymbolName::musicNote;
    case ombrix::ItemKind::genre:
      return SymbolName::guitars;
    case ombrix::ItemKind::folder:
      return SymbolName::folder;
    case ombrix::ItemKind::other:
      return SymbolName::musicNoteList;
  }
  return SymbolName::musicNoteList;
}

QString detailText(const ombrix::BrowseItem& item) {
  if (isClosedFavourite(item)) {
    return u"Open in the Sonos app"_s;
  }
  return QString::fromStdString(item.subtitle.value_or(std::string()));
}

// Browsable wins: an item that can be both opened and played is announced as one to open.
QString hintText(const ombrix::BrowseItem& item) {
  if (isClosedFavourite(item)) {
    return u"Can only be played from the Sonos app"_s;
  }
  return item.browsable ? u"Double-click to open"_s : u"Double-click to play"_s;
}

ItemRowDelegate::ItemRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

ItemRowDelegate::~ItemRowDelegate() = default;

// A header grows with its headline font (18 high gives 30), while an item row stays at 42 whatever
// the font.
QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  if (index.data(headerRole).toBool()) {
    const QFontMetrics metrics(Typography::font(TextStyle::headline, option.font));
    return {option.rect.width(), metrics.height() + 12};
  }
  return {option.rect.width(), kArt + 8};
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  // The painter is shared with the other rows, so font, pen, opacity and render hint must be
  // restored on both ways out.
  painter->save();
  const QPalette& palette = option.palette;
  if (index.data(headerRole).toBool()) {
    painter->setFont(Typography::font(TextStyle::headline, option.font));
    painter->setPen(Typography::color(Tone::secondary, palette));
    painter->drawText(option.rect.adjusted(12, 0, -12, -2), Qt::AlignLeft | Qt::AlignBottom,
                      index.data(titleRole).toString());
    painter->restore();
    return;
  }
  // The style paints only the background and selection. initStyleOption fills in text and icon
  // from the model, so they are cleared after it; otherwise they would appear beneath those drawn
  // below.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  background.text.clear();
  background.icon = QIcon();
  option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  // Set after the background, so the selection keeps its full strength while tile, symbols and
  // text fade.
  if (index.data(dimmedRole).toBool()) {
    painter->setOpacity(0.55);
  }
  const QRect rect = option.rect.adjusted(12, 0, -12, 0);
  const QRect art(rect.left(), rect.center().y() - kArt / 2, kArt, kArt);
  QPainterPath tile;
  tile.addRoundedRect(art, 4, 4);
  QColor accent = Typography::color(Tone::accent, palette);
  QLinearGradient gradient(art.topLeft(), art.bottomRight());
  gradient.setColorAt(0, accent.lighter(130));
  gradient.setColorAt(1, accent.darker(130));
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(tile, gradient);
  // 34 * 35 / 100 is 11 in whole pixels.
  const int symbol = kArt * 35 / 100;
  Symbol::icon(index.data(symbolRole).toString(), QColor(Qt::white))
      .paint(painter,
             QRect(art.center().x() - symbol / 2, art.center().y() - symbol / 2, symbol, symbol));

  const QColor primary =
      selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
  const QColor secondary = selected ? palette.color(QPalette::HighlightedText)
                                    : Typography::color(Tone::secondary, palette);
  // The right edge of the text; a chevron moves it left by its own side plus a gap of 4, before
  // the width is computed.
  int right = rect.right();
  if (index.data(browsableRole).toBool()) {
    const int side = Typography::symbolExtent(Typography::font(TextStyle::caption, option.font));
    Symbol::icon(SymbolName::chevronRight,
                 selected ? secondary : Typography::color(Tone::tertiary, palette))
        .paint(painter, QRect(right - side, rect.center().y() - side / 2, side, side));
    right -= side + 4;
  }
  // QRect::right() is the tile's last pixel: a tile starting at 12 ends at 45, and the text starts
  // at 55.
  const int left = art.right() + kSpacing;
  const QString detail = index.data(detailRole).toString();
  const QFont titleFont = option.font;
  const QFont detailFont = Typography::font(TextStyle::caption, option.font);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics detailMetrics(detailFont);
  // Never negative, even in a row too narrow for tile and chevron.
  const int width = std::max(0, right - left);
  // Title and detail are centred as one block. With heights 16 and 13 it is 30 high, so in a row
  // from 0 to 41 the title starts at 5 and the detail at 22; a title alone starts at 12.
  const int height = titleMetrics.height() + (detail.isEmpty() ? 0 : detailMetrics.height() + 1);
  int y = rect.center().y() - height / 2;
  painter->setFont(titleFont);
  painter->setPen(primary);
  painter->drawText(
      QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
      titleMetrics.elidedText(index.data(titleRole).toString(), Qt::ElideRight, width));
  if (!detail.isEmpty()) {
    y += titleMetrics.height() + 1;
    painter->setFont(detailFont);
    painter->setPen(secondary);
    painter->drawText(QRect(left, y, width, detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(detail, Qt::ElideRight, width));
  }
  painter->restore();
}

// Adds entries to `menu` without showing it. An empty `onOpen` leaves out Open, and an item that
// is neither playable nor a closed favourite gets no play entry, so the menu can stay empty.
void fillPlayMenu(QMenu& menu, ombrix::AppModel& model, const ombrix::BrowseItem& item,
                  std::function<void()> onOpen) {
  if (onOpen && item.browsable) {
    menu.addAction(u"Open"_s, &menu, std::move(onOpen));
    menu.addSeparator();
  }
  // The handlers run when the user picks an entry, after this function has returned. They
  // therefore hold their own copy of the item, and a guarded pointer that makes the choice do
  // nothing once the model is gone.
  QPointer<ombrix::AppModel> guard(&model);
  const auto play = [guard, item](ombrix::PlayAction action) {
    return [guard, item, action] {
      if (guard) {
        guard->playItem(item, action);
      }
    };
  };
  // Tested before `playable`, because a closed favourite is not playable either and would
  // otherwise get no entry at all.
  if (isClosedFavourite(item)) {
    menu.addAction(u"Open this favourite in the Sonos app"_s)->setEnabled(false);
  } else if (!item.playable) {
    // nothing to play
  } else if (item.queueable) {
    menu.addAction(u"Play Now"_s, &menu, play(ombrix::PlayAction::playNow));
    menu.addAction(u"Play Next"_s, &menu, play(ombrix::PlayAction::playNext));
    menu.addAction(u"Add to End of Queue"_s, &menu, play(ombrix::PlayAction::addToEnd));
    menu.addAction(u"Replace Queue"_s, &menu, play(ombrix::PlayAction::replaceQueue));
  } else {
    menu.addAction(u"Play Now"_s, &menu, play(ombrix::PlayAction::playNow));
  }
}

}  // namespace itemrows
