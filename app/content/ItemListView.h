#pragma once

// A list or grid of content items that are played, never opened (favourites, stations): single
// selection, double-click or Return plays the item with the default play action, a right-click
// or the menu key offers the play menu of the item under the pointer or in focus (ItemViewKeys).
// Rows are painted by BrowseRowDelegate, tiles by BrowseTileDelegate on adaptive columns.

#include <QListView>

#include <optional>

#include "bindings/Records.h"

class BrowseItemsModel;
class QMenu;

namespace ombrix {
class AppModel;
}

class ItemListView final : public QListView {
  Q_OBJECT

 public:
  enum class Layout { list, grid };

  ItemListView(ombrix::AppModel& model, BrowseItemsModel* items, Layout layout,
               QWidget* parent = nullptr);
  ~ItemListView() override;
  Q_DISABLE_COPY(ItemListView)

  Layout layoutKind() const { return m_layout; }
  // The selected item; none without a selection.
  std::optional<ombrix::BrowseItem> selectedItem() const;
  // Selects the row of the item with `id`, or clears the selection when none has it.
  void selectId(const std::optional<QString>& id);
  // The play menu for a right-click at `pos` in the viewport, after selecting the row there;
  // null where there is no row.
  QMenu* contextMenuAt(const QPoint& pos);
  // Plays the item of `row`; false where there is none.
  bool playRow(int row);

  // The grid's columns for `width` pixels, padding included: how many, and each one's width.
  static std::pair<int, int> gridColumns(int width);

 Q_SIGNALS:
  // The selection moved to another item (none: cleared).
  void selectedIdChanged(const std::optional<QString>& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The grid's padding above its first row and below its last is part of what scrolls: the
  // tiles sit that far down, and the scroll range is that much longer at each end.
  int verticalOffset() const override;
  // The grid's row of columns stands centred: everything lies this much further right.
  int horizontalOffset() const override;
  void updateGeometries() override;

 private:
  void layoutGrid();
  void showMenu(const QPoint& pos);

  ombrix::AppModel& m_model;
  BrowseItemsModel* m_items;
  Layout m_layout;
  int m_gridInset = 0;
};
