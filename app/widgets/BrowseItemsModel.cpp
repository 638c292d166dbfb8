/*
 * Holds a flat list of browse items and serves them to views and delegates by role. setItems
 * replaces the content without a model reset: it reports rows added or removed at the end, then
 * marks the rows common to both lists as changed. NumberRole and SectionRole get an invalid
 * QVariant, so a row delegate draws neither numbers nor headers from this model.
 */
#include "widgets/BrowseItemsModel.h"

#include "widgets/BrowseItems.h"

using ombrix::BrowseItem;

BrowseItemsModel::BrowseItemsModel(QObject* parent) : QAbstractListModel(parent) {}

BrowseItemsModel::~BrowseItemsModel() = default;

// Going from 3 items to 5 inserts rows 3 and 4 and reports 0 to 2 as changed; going back removes 3
// and 4. Persistent indexes keep their row number even if another item now stands there, so a
// selection that follows an item needs its id.
void BrowseItemsModel::setItems(std::vector<BrowseItem> items) {
  const int before = static_cast<int>(m_items.size());
  const int after = static_cast<int>(items.size());
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    // Replaced between the begin and end calls, because views may ask for the new row count as
    // soon as the end call signals.
    m_items = std::move(items);
    endInsertRows();
  } else if (after < before) {
    beginRemoveRows({}, after, before - 1);
    m_items = std::move(items);
    endRemoveRows();
  } else {
    m_items = std::move(items);
  }
  const int common = std::min(before, after);
  if (common > 0) {
    Q_EMIT dataChanged(index(0), index(common - 1));
  }
}

std::optional<BrowseItem> BrowseItemsModel::item(int row) const {
  if (row < 0 || row >= static_cast<int>(m_items.size())) {
    return std::nullopt;
  }
  return m_items[static_cast<std::size_t>(row)];
}

// A linear search that returns the first match if an id occurs twice.
std::optional<int> BrowseItemsModel::rowOf(const QString& id) const {
  const std::string key = id.toStdString();
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].id == key) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

void BrowseItemsModel::setOpensContainers(bool opens) {
  m_opensContainers = opens;
}

int BrowseItemsModel::rowCount(const QModelIndex& parent) const {
  // Items have no children, so a valid parent must report 0 rows.
  return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant BrowseItemsModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, which item() answers with none, so the lookup may come before the
  // validity test.
  const std::optional<BrowseItem> entry = item(index.row());
  if (!index.isValid() || !entry) {
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(entry->title);
    case Qt::AccessibleTextRole:
      return BrowseItems::accessibleName(entry);
    case Qt::AccessibleDescriptionRole:
      return m_opensContainers ? BrowseItems::rowHint(entry) : BrowseItems::tileHint(*entry);
    case BrowseItems::ItemRole:
      return BrowseItems::itemData(entry);
    case BrowseItems::IdRole:
      return QString::fromStdString(entry->id);
    default:
      return {};
  }
}
