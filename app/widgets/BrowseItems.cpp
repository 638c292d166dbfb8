/*
 * Derives what is shown and read out for a browse item from its kind, its playable, queueable and
 * browsable flags and its subtitle. The functions keep no state; isClosedFavourite and isStream
 * make the distinctions that the others build on. itemData and itemOf carry an optional item
 * through a QVariant and back, with an invalid variant standing for no item.
 */
#include "widgets/BrowseItems.h"

#include "widgets/SymbolNames.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;
using ombrix::ItemKind;

namespace BrowseItems {

bool isClosedFavourite(const BrowseItem& item) {
  return item.kind == ItemKind::favourite && !item.playable;
}

bool isStream(const BrowseItem& item) {
  return item.playable && !item.queueable;
}

QString symbolName(const BrowseItem& item) {
  switch (item.kind) {
    case ItemKind::favourite:
      // A favourite that is a stream looks like a radio station. A closed one is not playable, so
      // it cannot count as a stream and gets the star.
      return isStream(item) ? QString(SymbolName::dotRadiowavesLeftAndRight)
                            : QString(SymbolName::starFill);
    case ItemKind::playlist:
      return SymbolName::musicNoteList;
    case ItemKind::radio:
      return SymbolName::dotRadiowavesLeftAndRight;
    case ItemKind::artist:
      return SymbolName::musicMic;
    case ItemKind::album:
      return SymbolName::squareStack;
    case ItemKind::track:
      return SymbolName::musicNote;
    case ItemKind::genre:
      return SymbolName::guitars;
    case ItemKind::composer:
      return SymbolName::musicMic;
    case ItemKind::folder:
      return SymbolName::folder;
    case ItemKind::other:
      break;
  }
  // Reached by ItemKind::other. The switch has no default, so a compiler can warn when a new kind
  // is left out.
  return SymbolName::musicNoteList;
}

ombrix::SourceKind artSource(const BrowseItem& item) {
  return isStream(item) ? ombrix::SourceKind::radio : ombrix::SourceKind::queue;
}

// The notice of a closed favourite takes precedence over its subtitle. An empty subtitle counts as
// none, so the row centres its title alone.
std::optional<QString> rowSecondLine(const BrowseItem& item) {
  if (isClosedFavourite(item)) {
    return u"Open in the Sonos app"_s;
  }
  if (item.subtitle && !item.subtitle->empty()) {
    return QString::fromStdString(*item.subtitle);
  }
  return std::nullopt;
}

QString tileSecondLine(const BrowseItem& item) {
  if (isClosedFavourite(item)) {
    return u"Open in the Sonos app"_s;
  }
  if (item.subtitle) {
    return QString::fromStdString(*item.subtitle);
  }
  // The tile draws this line without checking for one, so a missing subtitle still yields a
  // string.
  return u" "_s;
}

QString accessibleName(const std::optional<BrowseItem>& item) {
  if (!item) {
    return u"Loading"_s;
  }
  QString name = QString::fromStdString(item->title);
  if (const std::optional<QString> second = rowSecondLine(*item)) {
    name += u", "_s + *second;
  }
  return name;
}

QString rowHint(const std::optional<BrowseItem>& item) {
  if (!item) {
    return {};
  }
  // Tested before browsable, so a closed favourite is not announced as something to open.
  if (isClosedFavourite(*item)) {
    return u"Can only be played from the Sonos app"_s;
  }
  return item->browsable ? u"Double-click to open"_s : u"Double-click to play"_s;
}

QString tileHint(const BrowseItem& item) {
  return isClosedFavourite(item) ? u"Can only be played from the Sonos app"_s
                                 : u"Double-click to play"_s;
}

QVariant itemData(const std::optional<BrowseItem>& item) {
  return item ? QVariant::fromValue(*item) : QVariant();
}

std::optional<BrowseItem> itemOf(const QVariant& data) {
  // Data of another type is treated like a loading row: the caller gets no item instead of a
  // default-constructed one.
  if (!data.isValid() || !data.canConvert<BrowseItem>()) {
    return std::nullopt;
  }
  return data.value<BrowseItem>();
}

}  // namespace BrowseItems
