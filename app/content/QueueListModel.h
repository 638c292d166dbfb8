#pragma once

// The rows of a group's queue for a list view: one row per track of the queue's known length,
// whose data comes from a PagedList that fetches pages of 100 as rows are asked for. Arriving
// pages change rows in place and a new length adds or drops rows at the end, so a reload never
// resets the view (scroll position and selection stay). Local edits (move, remove, clear) go
// through here so that the view sees them as row moves and removals.
//
// Also the drag-and-drop of rows: a drop hands the dragged rows and the destination offset to the
// owner instead of moving anything itself.

#include <QAbstractListModel>
#include <QPointer>

#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "bindings/Records.h"
#include "model/PagedList.h"

namespace queuerows {

// Row data roles.
enum Role {
  itemRole = Qt::UserRole + 1,  // bool: the row's track has loaded
  artistAlbumRole,              // "artist — album", those present
  durationRole,                 // the formatted duration, or empty
  currentRole,                  // bool: the group's current track
  playingRole,                  // bool: the group plays or is transitioning
};

// Where a drag of row `source` dropped before row `offset` (counted before the move) leaves the
// track, as the 1-based (from, to) of the speakers' move; none when the track stays put.
std::optional<std::pair<uint32_t, uint32_t>> queueMovePositions(int source, int offset);

}  // namespace queuerows

class QueueListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using List = ombrix::PagedList<ombrix::QueueItem>;
  using Drop = std::function<void(const std::set<int>& rows, int offset)>;

  explicit QueueListModel(QObject* parent = nullptr);
  ~QueueListModel() override;
  Q_DISABLE_COPY(QueueListModel)

  // The list shown; none shows no rows. Resets the model.
  void setList(List* list);
  List* list() const { return m_list; }
  void setCurrent(std::optional<int> row, bool playing);
  void setOnDrop(Drop drop) { m_onDrop = std::move(drop); }

  // Local edits (see PagedList): the view sees a move, a removal, an empty queue.
  void moveRow(int from, int to);
  void removeRow(int row);
  void removeAllRows();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  void lengthChanged();
  void itemsArrived();

  QPointer<List> m_list;
  int m_rows = 0;
  bool m_editing = false;
  std::optional<int> m_current;
  bool m_playing = false;
  Drop m_onDrop;
};
