#pragma once

// The household's favourites as a grid of tiles or as a list, at the user's choice (kept in the
// settings and shared by every window). The favourites load whole (up to 1000) each time the
// screen is shown and whenever the household or the favourites change; the old ones stay on
// screen until the new load ends. Favourites are played, never opened.

#include <QWidget>

#include <memory>
#include <optional>

#include "bindings/Records.h"
#include "model/PagedList.h"
#include "widgets/TaskSlot.h"

class BrowseItemsModel;
class ContentMessage;
class ContentReload;
class ItemListView;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

class FavouritesView final : public QWidget {
  Q_OBJECT

 public:
  FavouritesView(ombrix::AppModel& model, ombrix::AppSettings& settings,
                 QWidget* parent = nullptr);
  ~FavouritesView() override;
  Q_DISABLE_COPY(FavouritesView)

  // What the screen shows now: the progress indicator, the message, the grid or the list.
  QWidget* currentContent() const;
  ItemListView* grid() const { return m_grid; }
  ItemListView* list() const { return m_list; }
  ContentMessage* message() const { return m_message; }
  QToolButton* gridButton() const { return m_gridButton; }
  QToolButton* listButton() const { return m_listButton; }
  BrowseItemsModel* items() const { return m_items; }
  // The id of the selected favourite, in grid and list alike.
  std::optional<QString> selectedId() const { return m_selected; }
  // What a load is of: household id, "#", revision of the favourites.
  QString loadKey() const;

 Q_SIGNALS:
  void loadFinished();

 private:
  void runLoad();
  void refreshContent();
  void select(const std::optional<QString>& id);

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  std::shared_ptr<ombrix::PagedList<ombrix::BrowseItem>> m_favourites;
  std::optional<QString> m_selected;
  bool m_applying = false;
  TaskSlot m_load;

  QToolButton* m_gridButton;
  QToolButton* m_listButton;
  QStackedWidget* m_stack;
  QWidget* m_loading;
  ContentMessage* m_message;
  BrowseItemsModel* m_items;
  ItemListView* m_grid;
  ItemListView* m_list;
  ContentReload* m_reload;
};
