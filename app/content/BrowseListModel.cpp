/*
 * Keeps a row count, m_rows, in step with the total of a paged list, and answers views from
 * whatever entries are loaded. The list's signals arrive in syncRows and itemsArrived, which
 * announce row changes and new data; the view then comes back through rowCount and data. The list
 * is not owned: m_guard turns null when it is destroyed, and the raw m_list is followed only after
 * that check.
 */
#include "content/BrowseListModel.h"

#include "widgets/BrowseItems.h"

using ombrix::BrowseItem;

BrowseListModel::BrowseListModel(QObject* parent) : QAbstractListModel(parent) {}

BrowseListModel::~BrowseListModel() = default;

void BrowseListModel::setList(ombrix::PagedList<BrowseItem>* list) {
  if (m_guard) {
    m_guard->disconnect(this);
  }
  m_list = list;
  m_guard = list;
  if (list != nullptr) {
    connect(list, &ombrix::PagedListBase::totalChanged, this, &BrowseListModel::syncRows);
    connect(list, &ombrix::PagedListBase::itemsChanged, this, &BrowseListModel::itemsArrived);
  }
  // A new list with the same total changes no row count, so itemsArrived must still announce that
  // the entries are different.
  syncRows();
  itemsArrived();
}

void BrowseListModel::setNumbered(bool numbered) {
  m_numbered = numbered;
  if (m_rows > 0) {
    Q_EMIT dataChanged(index(0), index(m_rows - 1), {BrowseItems::NumberRole});
  }
}

// The begin calls take the rows as they were numbered before the change, so m_rows moves between
// begin and end. With 100 rows, a total of 130 inserts rows 100 to 129; a total of 90 removes 90
// to 99. An unknown total counts as no rows.
void BrowseListModel::syncRows() {
  const int rows = m_guard && m_list != nullptr ? std::max(0, m_list->total().value_or(0)) : 0;
  if (rows > m_rows) {
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
  } else if (rows < m_rows) {
    beginRemoveRows({}, rows, m_rows - 1);
    m_rows = rows;
    endRemoveRows();
  }
}

void BrowseListModel::itemsArrived() {
  // The list says that its entries changed, not which: a page, a reload's first page, a local
  // edit. The rows' data changes in place; a view repaints only the rows it shows.
  syncRows();
  if (m_rows > 0) {
    Q_EMIT dataChanged(index(0), index(m_rows - 1));
  }
}

std::optional<BrowseItem> BrowseListModel::loadedItem(int row) const {
  if (!m_guard || m_list == nullptr) {
    return std::nullopt;
  }
  const auto& items = m_list->items();
  const auto it = items.find(row);
  return it == items.end() ? std::nullopt : std::optional<BrowseItem>(it->second);
}

int BrowseListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_rows;
}

QVariant BrowseListModel::data(const QModelIndex& index, int role) const {
  // Rows can outlive a destroyed list until the next syncRows; they then answer with nothing.
  if (!index.isValid() || index.row() >= m_rows || !m_guard || m_list == nullptr) {
    return {};
  }
  const int row = index.row();
  switch (role) {
    case BrowseItems::ItemRole:
      // Drawing a row whose page is missing fetches that page.
      return BrowseItems::itemData(m_list->item(row));
    case BrowseItems::NumberRole:
      return m_numbered ? QVariant(row + 1) : QVariant();
    case Qt::DisplayRole: {
      const std::optional<BrowseItem> item = loadedItem(row);
      return item ? QString::fromStdString(item->title) : QString();
    }
    case Qt::AccessibleTextRole: {
      const QString name = BrowseItems::accessibleName(loadedItem(row));
      return m_numbered ? QString::number(row + 1) + u' ' + name : name;
    }
    case Qt::AccessibleDescriptionRole:
      return BrowseItems::rowHint(loadedItem(row));
    case BrowseItems::IdRole: {
      const std::optional<BrowseItem> item = loadedItem(row);
      return item ? QVariant(QString::fromStdString(item->id)) : QVariant();
    }
    default:
      return {};
  }
}
