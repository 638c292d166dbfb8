#pragma once

// The rows of a paged content list for a list view: one row for each entry up to the list's
// total, whether loaded or not. Asking for the item of a row that is not loaded starts the fetch
// of its page, so pages load as their rows are drawn. Each arriving page changes the rows' data in
// place and a changed total adds or removes rows at the end; the model never resets, so a reload
// keeps the view's scroll position and selection.

#include <QAbstractListModel>
#include <QPointer>

#include <optional>

#include "bindings/Records.h"
#include "model/PagedList.h"

class BrowseListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit BrowseListModel(QObject* parent = nullptr);
  ~BrowseListModel() override;
  Q_DISABLE_COPY(BrowseListModel)

  // The list shown; its rows follow its total and its pages.
  void setList(ombrix::PagedList<ombrix::BrowseItem>* list);
  // Rows show their 1-based position.
  void setNumbered(bool numbered);

  // The loaded item of `row` without starting a fetch.
  std::optional<ombrix::BrowseItem> loadedItem(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void syncRows();
  void itemsArrived();

  QPointer<ombrix::PagedListBase> m_guard;
  ombrix::PagedList<ombrix::BrowseItem>* m_list = nullptr;
  int m_rows = 0;
  bool m_numbered = false;
};
