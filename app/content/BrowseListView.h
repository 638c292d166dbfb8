#pragma once

// The children of one content container as one long list that loads page by page as it scrolls:
// saved playlists, a playlist's tracks, a library segment, an artist's albums, a folder. Rows are
// painted by BrowseRowDelegate; a right-click opens the play menu; double-click or Return opens a
// container (through the host's action) or plays an item. Alphabetical lists of more than 100
// entries get the jump bar beside their trailing edge.
//
// A view is bound to one container for its life: the host makes a new one for another container.
// It reloads whenever the content revision of its container changes while it is shown, in place:
// the old rows stay until the new first page arrives, and the scroll position and selection stay.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bindings/Records.h"
#include "model/PagedList.h"
#include "widgets/TaskSlot.h"

class BrowseListModel;
class BrowseRowDelegate;
class ContentMessage;
class JumpBar;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QStackedWidget;

namespace ombrix {
class AppModel;
}

class BrowseListView final : public QWidget {
  Q_OBJECT

 public:
  using ItemAction = std::function<void(const ombrix::BrowseItem&)>;

  // `onOpen` opens a container; `onDelete`, when given, offers deleting an item in its menu.
  BrowseListView(ombrix::AppModel& model, std::string objectId, bool alphabetical, bool numbered,
                 ItemAction onOpen, ItemAction onDelete = {}, QWidget* parent = nullptr);
  ~BrowseListView() override;
  Q_DISABLE_COPY(BrowseListView)

  // The key whose content revision reloads a list of `objectId`: every saved playlist shares
  // "SQ:", every library list and folder shares "A:", anything else is its own key.
  static std::string revisionKey(const std::string& objectId);

  const std::string& objectId() const { return m_objectId; }
  bool isNumbered() const { return m_numbered; }
  bool isAlphabetical() const { return m_alphabetical; }
  // The list, from the first time the view is shown; null before.
  ombrix::PagedList<ombrix::BrowseItem>* list() const { return m_list.get(); }
  QListView* listView() const { return m_view; }
  JumpBar* jumpBar() const { return m_jumpBar; }
  // What the view shows: the progress indicator, the message or the list.
  QWidget* currentContent() const;
  ContentMessage* message() const { return m_message; }
  QProgressBar* progress() const { return m_progress; }
  bool isJumping() const { return m_jumping; }
  // Loads started by this view (the first page and reloads), for tests and the benchmark.
  int loadCount() const { return m_loads; }

  // The row the menu and the primary action act on: the current row when it is selected or
  // nothing is, else one of the selected rows; none in an empty list.
  std::optional<int> actionRow() const;
  // The menu for a right-click at `pos` in the list's viewport (selecting the clicked row unless
  // it is already selected); null where no menu is due (no row, or its item not loaded).
  QMenu* contextMenuAt(const QPoint& pos);
  // Double-click or Return: opens or plays the item of `row`; nothing while it is loading.
  void activate(int row);
  // Scrolls to and selects the first entry under `label` ("#" or a capital letter).
  void jumpToLetter(const QString& label);

 Q_SIGNALS:
  void loadFinished();
  void jumpFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void runLoad();
  void revisionMaybeChanged();
  void refreshContent();
  void placeJumpBar();
  void showMenu(const QPoint& at);
  int64_t revision() const;

  ombrix::AppModel& m_model;
  const std::string m_objectId;
  const bool m_alphabetical;
  const bool m_numbered;
  ItemAction m_onOpen;
  ItemAction m_onDelete;
  std::unique_ptr<ombrix::PagedList<ombrix::BrowseItem>> m_list;
  int64_t m_revision = 0;
  TaskSlot m_load;
  TaskSlot m_jump;
  int m_loads = 0;
  bool m_jumping = false;

  QStackedWidget* m_stack;
  QProgressBar* m_progress;
  ContentMessage* m_message;
  QWidget* m_listPage;
  QListView* m_view;
  BrowseListModel* m_rows;
  BrowseRowDelegate* m_rowDelegate = nullptr;
  JumpBar* m_jumpBar;
  QLabel* m_truncationNote = nullptr;
};
