#pragma once

// A list or grid of content items that are played, never opened (favourites, stations): single
// selection, double-click or Return plays the selected item with the default play action, a
// right-click offers the play menu of the item under the pointer. Rows are painted by
// BrowseRowDelegate, tiles by BrowseTileDelegate on adaptive columns.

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
  // Plays the selected item; false when nothing is selected.
  bool playSelected();

  // The grid's columns for `width` pixels, padding included: how many, and each one's width.
  static std::pair<int, int> gridColumns(int width);

 Q_SIGNALS:
  // The selection moved to another item (none: cleared).
  void selectedIdChanged(const std::optional<QString>& id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Tab into the view makes its first item the current one, so the focus shows on it.
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The grid's padding above its first row and below its last is part of what scrolls: the
  // tiles sit that far down, and the scroll range is that much longer at each end.
  int verticalOffset() const override;
  // The grid's row of columns stands centred: everything lies this much further right.
  int horizontalOffset() const override;
  void updateGeometries() override;

 private:
  void layoutGrid();

  ombrix::AppModel& m_model;
  BrowseItemsModel* m_items;
  Layout m_layout;
  int m_gridInset = 0;
};
