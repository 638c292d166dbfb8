#pragma once

// The radio stations ("R:0/0") followed by the favourites that are streams, as one list to play.
// Both containers load whole each time the screen is shown and whenever the household or either
// container changes; the old list stays until the new one is complete. Failures are silent: what
// loaded is shown.

#include <QWidget>

#include <optional>
#include <vector>

#include "bindings/Records.h"
#include "widgets/TaskSlot.h"

class BrowseItemsModel;
class ContentMessage;
class ContentReload;
class ItemListView;
class QStackedWidget;

namespace ombrix {
class AppModel;
}

class RadioView final : public QWidget {
  Q_OBJECT

 public:
  explicit RadioView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~RadioView() override;
  Q_DISABLE_COPY(RadioView)

  QWidget* currentContent() const;
  ItemListView* list() const { return m_list; }
  ContentMessage* message() const { return m_message; }
  BrowseItemsModel* items() const { return m_items; }
  // What a load is of: household id, "#", the favourites' revision, "#", the stations' revision.
  QString loadKey() const;

 Q_SIGNALS:
  void loadFinished();

 private:
  void runLoad();

  ombrix::AppModel& m_model;
  bool m_loaded = false;
  std::optional<QString> m_selected;
  TaskSlot m_load;

  QStackedWidget* m_stack;
  QWidget* m_loading;
  ContentMessage* m_message;
  BrowseItemsModel* m_items;
  ItemListView* m_list;
  ContentReload* m_reload;
};
