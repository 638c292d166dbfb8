#pragma once

// A list model over a plain list of content items (favourites, stations, search results), with
// the roles the row and tile delegates read (BrowseItems.h). A new list is taken in place: rows
// are added or removed at the end and the rest change their data, so a view keeps its scroll
// position; a screen whose selection follows an item id selects it again by `rowOf`.

#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "bindings/Records.h"

class BrowseItemsModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit BrowseItemsModel(QObject* parent = nullptr);
  ~BrowseItemsModel() override;
  Q_DISABLE_COPY(BrowseItemsModel)

  void setItems(std::vector<ombrix::BrowseItem> items);
  const std::vector<ombrix::BrowseItem>& items() const { return m_items; }
  std::optional<ombrix::BrowseItem> item(int row) const;
  // The first row whose item has `id`; none when no item has it.
  std::optional<int> rowOf(const QString& id) const;
  // Whether a double-click opens a container here (true by default); a screen that plays every
  // item, containers included, sets false, and the accessible hints say so.
  void setOpensContainers(bool opens);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ombrix::BrowseItem> m_items;
  bool m_opensContainers = true;
};
