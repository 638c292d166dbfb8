/*
 * Presents a paged list of queue tracks as a Qt list model and carries its local edits and drags.
 * The model keeps its own row count, m_rows, and changes it only between the begin and end calls
 * Qt requires. Signals from the list reach lengthChanged and itemsArrived, which grow, shrink or
 * repaint the rows; the edit methods raise m_editing so that those two stay quiet while the edit
 * announces itself. A drop is decoded into row numbers and an offset for the setOnDrop callback,
 * whose owner makes the change through moveRow.
 */
#include "content/QueueListModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include "model/Lookups.h"

using namespace Qt::StringLiterals;

namespace queuerows {

// Row 2 dropped at offset 5 gets target 4 and returns (3, 5); row 5 dropped at offset 2 returns
// (6, 3). Offsets 2 and 3 both leave row 2 where it is and return none. There is no upper bound
// here, so the caller compares the result with the row count.
std::optional<std::pair<uint32_t, uint32_t>> queueMovePositions(int source, int offset) {
  // Moving down, taking the row out first shifts the later rows up by one.
  const int target = source < offset ? offset - 1 : offset;
  if (target == source || source < 0 || target < 0) {
    return std::nullopt;
  }
  return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(source) + 1,
                                       static_cast<uint32_t>(target) + 1);
}

}  // namespace queuerows

namespace {

const QString kRowsMime = u"application/x-ombrix-queue-rows"_s;

}  // namespace

QueueListModel::QueueListModel(QObject* parent) : QAbstractListModel(parent) {}

QueueListModel::~QueueListModel() = default;

void QueueListModel::setList(List* list) {
  beginResetModel();
  // The list is not owned. The QPointer turns null if the list is destroyed elsewhere, which is
  // why the other methods test it before use.
  if (m_list) {
    m_list->disconnect(this);
  }
  m_list = list;
  // A list whose length is not known yet starts with no rows; lengthChanged adds them once the
  // total arrives.
  m_rows = list != nullptr ? list->total().value_or(0) : 0;
  if (list != nullptr) {
    connect(list, &ombrix::PagedListBase::totalChanged, this, &QueueListModel::lengthChanged);
    connect(list, &ombrix::PagedListBase::itemsChanged, this, &QueueListModel::itemsArrived);
  }
  endResetModel();
}

void QueueListModel::setCurrent(std::optional<int> row, bool playing) {
  if (row == m_current && playing == m_playing) {
    return;
  }
  const std::optional<int> old = m_current;
  m_current = row;
  m_playing = playing;
  // The old row has to lose its marker and the new one gain it. The range test matters because the
  // current position can lie beyond the rows known so far.
  for (const std::optional<int>& r : {old, row}) {
    if (r && *r >= 0 && *r < m_rows) {
      Q_EMIT dataChanged(index(*r), index(*r));
    }
  }
}

void QueueListModel::lengthChanged() {
  // During a local edit the begin call for the change is already open, and a second insert or
  // removal inside it would count the same change twice.
  if (m_editing || !m_list) {
    return;
  }
  const int rows = m_list->total().value_or(0);
  if (rows > m_rows) {
    // Qt takes inclusive ranges: growing from 100 to 103 rows inserts 100 to 102.
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
  } else if (rows < m_rows) {
    beginRemoveRows({}, rows, m_rows - 1);
    m_rows = rows;
    endRemoveRows();
  }
}

void QueueListModel::itemsArrived() {
  if (m_editing || m_rows == 0) {
    return;
  }
  // The view repaints only the rows on screen.
  Q_EMIT dataChanged(index(0), index(m_rows - 1));
}

void QueueListModel::moveRow(int from, int to) {
  if (!m_list || from == to || from < 0 || to < 0 || from >= m_rows || to >= m_rows) {
    return;
  }
  // Qt counts the destination before the move: one past the target when moving down.
  if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) {
    return;
  }
  m_editing = true;
  m_list->move(from, to);
  m_editing = false;
  endMoveRows();
}

void QueueListModel::removeRow(int row) {
  if (!m_list || row < 0 || row >= m_rows) {
    return;
  }
  beginRemoveRows({}, row, row);
  m_editing = true;
  m_list->remove(row);
  m_editing = false;
  // The count drops after the list has changed but before endRemoveRows, when views start reading
  // the new rows.
  --m_rows;
  endRemoveRows();
  // A list longer than it shows moves its next entry into the last row.
  lengthChanged();
}

void QueueListModel::removeAllRows() {
  if (!m_list) {
    return;
  }
  // The list is emptied even when no row is shown, but Qt must not be given the empty range 0 to
  // -1. m_rows cannot change between the two tests, because m_editing holds lengthChanged back.
  if (m_rows > 0) {
    beginRemoveRows({}, 0, m_rows - 1);
  }
  m_editing = true;
  m_list->removeAll();
  m_editing = false;
  if (m_rows > 0) {
    m_rows = 0;
    endRemoveRows();
  }
}

int QueueListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_rows;
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows || !m_list) {
    return {};
  }
  const int row = index.row();
  // Reading a missing row starts its page's fetch.
  const std::optional<ombrix::QueueItem> item = m_list->item(row);
  switch (role) {
    case queuerows::itemRole:
      return item.has_value();
    case Qt::DisplayRole:
      return item ? QString::fromStdString(item->title) : QString();
    case queuerows::artistAlbumRole: {
      if (!item) {
        return QString();
      }
      QStringList parts;
      if (item->artist) {
        parts << QString::fromStdString(*item->artist);
      }
      if (item->album) {
        parts << QString::fromStdString(*item->album);
      }
      return parts.join(u" \u2014 "_s);
    }
    case queuerows::durationRole:
      return item && item->durationMs ? ombrix::formatTime(*item->durationMs) : QString();
    case queuerows::currentRole:
      return m_current == row;
    case queuerows::playingRole:
      // The answer is the same for each row, so it means something only together with currentRole.
      return m_playing;
    case Qt::AccessibleTextRole: {
      if (!item) {
        return QString::number(row + 1);
      }
      QStringList parts{m_current == row ? u"Current track"_s : QString::number(row + 1),
                        QString::fromStdString(item->title)};
      const QString more = data(index, queuerows::artistAlbumRole).toString();
      if (!more.isEmpty()) {
        parts << more;
      }
      if (item->durationMs) {
        parts << ombrix::formatTime(*item->durationMs);
      }
      return parts.join(u", "_s);
    }
    default:
      return {};
  }
}

Qt::ItemFlags QueueListModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the list as a whole. Only it accepts drops, so the view offers
  // the gaps between rows and not the rows themselves.
  if (!index.isValid()) {
    return Qt::ItemIsDropEnabled;
  }
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions QueueListModel::supportedDropActions() const {
  return Qt::MoveAction;
}

Qt::DropActions QueueListModel::supportedDragActions() const {
  return Qt::MoveAction;
}

QStringList QueueListModel::mimeTypes() const {
  return {kRowsMime};
}

QMimeData* QueueListModel::mimeData(const QModelIndexList& indexes) const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  for (const QModelIndex& index : indexes) {
    // Rows are written in the order of the indexes; dropMimeData reads them into a set, which
    // sorts them.
    out << qint32(index.row());
  }
  auto* data = new QMimeData;
  data->setData(kRowsMime, bytes);
  return data;
}

bool QueueListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex& parent) const {
  return data->hasFormat(kRowsMime) && !parent.isValid();
}

bool QueueListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                  const QModelIndex& parent) {
  if (action != Qt::MoveAction || !data->hasFormat(kRowsMime)) {
    return false;
  }
  // A drop onto a row (not between rows) lands before it.
  int offset = row;
  // Qt passes -1 when the drop is not between two rows. With no parent row it counts as the end:
  // among 10 rows the offset is 10, which takes row 3 to position 10.
  if (offset < 0) {
    offset = parent.isValid() ? parent.row() : m_rows;
  }
  std::set<int> rows;
  QByteArray bytes = data->data(kRowsMime);
  QDataStream in(&bytes, QIODevice::ReadOnly);
  while (!in.atEnd()) {
    qint32 r = 0;
    in >> r;
    rows.insert(r);
  }
  if (m_onDrop) {
    m_onDrop(rows, offset);
  }
  // The owner moved (or declined to move) the rows; the view must not remove any.
  return false;
}
