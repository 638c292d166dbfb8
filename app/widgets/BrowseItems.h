#pragma once

// What every content screen says about one content item: its symbol, the second line of its row
// and tile, its accessible texts, and the roles a list model hands a browse item to the row and
// tile delegates with.

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "bindings/Records.h"

namespace BrowseItems {

// The item roles of a list of browse items, beside Qt::DisplayRole (the title) and the
// accessible texts (Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole).
enum Role {
  // The ombrix::BrowseItem of the row; an invalid QVariant while the row's page is loading.
  ItemRole = Qt::UserRole + 1,
  // The 1-based number shown in front of the row; an invalid QVariant for none.
  NumberRole,
  // The item's id as a QString, for selections that follow an item rather than a row.
  IdRole,
  // A section header's title: the row heads the rows under it and holds no item.
  SectionRole,
};

// A favourite the speakers cannot start (it only plays from the phone app).
bool isClosedFavourite(const ombrix::BrowseItem& item);
// A station: playable but not something a queue can hold.
bool isStream(const ombrix::BrowseItem& item);

// The symbol drawn for the item's kind.
QString symbolName(const ombrix::BrowseItem& item);
// The source whose look the item's artwork takes: radio for a stream, else the queue.
ombrix::SourceKind artSource(const ombrix::BrowseItem& item);

// The line under the title in a row: none when there is nothing to say.
std::optional<QString> rowSecondLine(const ombrix::BrowseItem& item);
// The line under the title in a tile, which always has one (a single space when empty).
QString tileSecondLine(const ombrix::BrowseItem& item);

// The accessible name of a row or tile: the title and its second line.
QString accessibleName(const std::optional<ombrix::BrowseItem>& item);
// The accessible hint of a row (none for a loading row) and of a tile.
QString rowHint(const std::optional<ombrix::BrowseItem>& item);
QString tileHint(const ombrix::BrowseItem& item);

// The QVariant of ItemRole for a row: invalid for none.
QVariant itemData(const std::optional<ombrix::BrowseItem>& item);
std::optional<ombrix::BrowseItem> itemOf(const QVariant& data);

}  // namespace BrowseItems
