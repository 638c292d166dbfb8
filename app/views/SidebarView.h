#pragma once

// The main window's left column: one section of group rows per household, the browse
// destinations, and the groups of households the app cannot control. Rows are kept by their
// household and group id and updated in place, so an expanded row, a drag or an open menu
// survives the model's updates.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bindings/Records.h"
#include "model/Navigation.h"
#include "model/Scheduler.h"
#include "views/BrowseRow.h"
#include "views/GroupRow.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ombrix {
class AppModel;
class AppSettings;
struct HouseholdsChange;
}  // namespace ombrix

// What the sidebar selects: a group (its coordinator id) or a browse destination.
struct SidebarItem {
  struct GroupItem {
    std::string coordinatorId;
    bool operator==(const GroupItem&) const = default;
  };
  struct BrowseItem {
    ombrix::Route route;
    bool operator==(const BrowseItem&) const = default;
  };
  std::variant<GroupItem, BrowseItem> value;

  static SidebarItem group(std::string coordinatorId) {
    return {GroupItem{std::move(coordinatorId)}};
  }
  static SidebarItem browse(ombrix::Route route) { return {BrowseItem{route}}; }
  bool operator==(const SidebarItem&) const = default;
};

// The selection as the route and the selected group give it.
std::optional<SidebarItem> sidebarSelection(const ombrix::AppModel& model);
// Selecting an item: a group selects it and shows it playing; a destination only navigates.
void selectSidebarItem(ombrix::AppModel& model, const std::optional<SidebarItem>& item);
// A household's section title: "Rooms" while fewer than two households are listed, else its
// first room by name, then " & N more" for the others ("Household" without a visible room).
QString householdTitle(const ombrix::Household& household, size_t supportedCount);
// The line under a group's name: "Connecting…", what plays, "Playing", "Nothing playing" or
// "Offline". `connectingOver`: the household, listed from the cache, has had its time to answer;
// it no longer reads "Connecting…".
QString groupStatusLine(const ombrix::Household& household, const ombrix::Group& group,
                        bool connectingOver = false);

class SidebarView final : public QWidget {
  Q_OBJECT

 public:
  SidebarView(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent = nullptr);
  ~SidebarView() override;
  Q_DISABLE_COPY(SidebarView)

  // The row of the group with this id in this household; null when not listed.
  GroupRow* groupRow(const std::string& householdId, const std::string& groupId) const;
  GroupRow* groupRowForCoordinator(const std::string& coordinatorId) const;
  BrowseRow* browseRow(ombrix::Route route) const;
  // Section headers in order, as shown.
  QStringList sectionTitles() const;
  // The S1 groups' labels in order.
  QList<QWidget*> unsupportedRows() const;
  // Gives the keyboard to the list as a window opens: to the selected row, else the first one.
  // While there is no row yet (no speaker has answered) the list itself holds it, and hands it to
  // the first row that comes.
  void takeFirstFocus(Qt::FocusReason reason);
  // For a window about to open: until the list has been painted once (or `limit` has passed),
  // it makes only the rows a column of the window's height can show, the selected one and those
  // above it; the space of the others is kept, so the scroll bar is as it will be, and they are
  // made as soon as that first paint has returned. A row costs about half a millisecond to make,
  // and a window shows about 19 of 32.
  void makeRowsOutOfViewAfterFirstPaint(std::chrono::milliseconds limit);

 protected:
  // Up, Down, Home and End on a row move the focus through the selectable rows; on the list
  // itself they move it into the rows.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void moveFocus(QWidget* from, int key);
  // The row the keyboard goes to from the list itself: the selected one, else the first; null
  // while there is none.
  QWidget* keyboardEntry() const;
  // The list itself holds the keyboard, or will as its window is shown: it goes on to that row.
  void handFocusToRows();
  void householdsChanged();
  // Brings the rows one player's or one group's change shows up to date, and the section title a
  // player's change may rename; false when the change needs the whole list built again.
  bool updateChangedRows(const ombrix::HouseholdsChange& change);
  void rebuild();
  // The height of rows that may be shown now; unbounded once the list has been painted.
  int rowBudget() const;
  // Makes the rows that waited for the first paint.
  void makeWaitingRows();
  // Tab goes down the rows as drawn, each group row followed by its disclosure button and rooms.
  void orderTabs();
  QString cachedTitle(const ombrix::Household& household, size_t supportedCount);
  void syncSelection();
  // Whether households listed from the cache have had their time to answer; arranges a rebuild
  // for the moment they have.
  bool connectingOver();

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  QScrollArea* m_scroll;
  ombrix::TimerHandle m_connectingEnds;
  QWidget* m_content;
  QVBoxLayout* m_layout;
  // Keyed by household id, and by household id + "\n" + group id.
  QHash<QString, QLabel*> m_headers;
  QHash<QString, GroupRow*> m_rows;
  // Per household id: what its title was made from, and the title.
  QHash<QString, std::pair<std::string, QString>> m_titles;
  QLabel* m_browseHeader;
  QList<BrowseRow*> m_browseRows;
  QWidget* m_alarmsGap;
  QLabel* m_unsupportedHeader;
  QList<QWidget*> m_unsupportedRows;
  QList<QWidget*> m_order;
  // Until the first paint: the space of the rows not made yet, one per household that has some.
  bool m_rowsWait = false;
  ombrix::TimerHandle m_rowsWaitLimit;
  QList<QWidget*> m_waitingSpaces;
};
