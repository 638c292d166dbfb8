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

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bindings/Records.h"
#include "model/Navigation.h"
#include "model/Scheduler.h"

class ArtworkView;
class ElidedLabel;
class QLabel;
class QMenu;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SymbolImage;
class BusySpinner;
class SidebarRowFrame;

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

class PlayerVolumeRow;

// One group of a household: a disclosure button, the artwork, name, status line and markers, the
// rooms with their volumes while expanded, a context menu of group commands, and a drop target
// for rooms dragged onto it.
class GroupRow final : public QWidget {
  Q_OBJECT

 public:
  GroupRow(ombrix::AppModel& model, ombrix::AppSettings& settings,
           const ombrix::Household& household, const ombrix::Group& group, bool focused,
           QWidget* parent = nullptr);
  ~GroupRow() override;
  Q_DISABLE_COPY(GroupRow)

  // Takes the latest copies; changes only what differs. `connectingOver` as for groupStatusLine.
  void update(const ombrix::Household& household, const ombrix::Group& group, bool focused,
              bool connectingOver = false);
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }

  const ombrix::Group& group() const { return m_group; }
  const std::string& householdId() const { return m_slice.householdId; }
  bool isExpanded() const { return m_expanded; }
  void setExpanded(bool expanded);
  bool isLive() const;
  QString statusLine() const;

  // The context menu as it would open now (the caller owns it).
  QMenu* buildContextMenu(QWidget* parent);
  // What a drop of these texts does: each that names a player of this household joins the group.
  void dropTexts(const QStringList& texts);

 Q_SIGNALS:
  void activated(const std::string& coordinatorId);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void refreshMembers();
  void startDrag();

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  // What the row shows of its household: kept instead of the whole household, so that a change
  // elsewhere in the household leaves the row alone.
  struct Slice {
    std::string householdId;
    // Listed from the cache and still within its time to answer.
    bool connecting = false;
    std::optional<ombrix::Player> coordinator;
    std::vector<ombrix::Player> members;
    bool operator==(const Slice&) const = default;
  };
  static Slice sliceOf(const ombrix::Household& household, const ombrix::Group& group,
                       bool connectingOver);
  // Whether sliceOf would give the slice the row shows, read in place without copying players:
  // every delta of the household asks this of every row.
  bool showsSliceOf(const ombrix::Household& household, const ombrix::Group& group,
                    bool connectingOver) const;
  void refreshPending();

  Slice m_slice;
  ombrix::Group m_group;
  bool m_focused = false;
  bool m_expanded = false;
  bool m_selected = false;

  QToolButton* m_chevron;
  QWidget* m_body;
  ArtworkView* m_artwork;
  ElidedLabel* m_name;
  ElidedLabel* m_status;
  SymbolImage* m_focusMarker;
  BusySpinner* m_spinner;
  SymbolImage* m_transport;
  QLabel* m_volume;
  QWidget* m_members;
  QVBoxLayout* m_membersLayout;
  std::vector<PlayerVolumeRow*> m_memberRows;
  QPoint m_pressAt;
  bool m_pressed = false;
  std::optional<bool> m_chevronExpanded;
};

// A browse destination's row ("Favourites", "Alarms" …).
class BrowseRow final : public QWidget {
  Q_OBJECT

 public:
  BrowseRow(const QString& text, QLatin1StringView symbol, ombrix::Route route,
            QWidget* parent = nullptr);
  ~BrowseRow() override;
  Q_DISABLE_COPY(BrowseRow)

  ombrix::Route route() const { return m_route; }
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  // The secondary style for a destination that is not available.
  void setDimmed(bool dimmed);
  bool isDimmed() const { return m_dimmed; }

 Q_SIGNALS:
  void activated(ombrix::Route route);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ombrix::Route m_route;
  SymbolImage* m_symbol;
  QLabel* m_label;
  bool m_selected = false;
  bool m_dimmed = false;
};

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

 protected:
  // Up, Down, Home and End on a row move the focus through the selectable rows; on the list
  // itself they move it into the rows.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void moveFocus(QWidget* from, int key);
  void householdsChanged();
  // Brings the rows one player's or one group's change shows up to date, and the section title a
  // player's change may rename; false when the change needs the whole list built again.
  bool updateChangedRows(const ombrix::HouseholdsChange& change);
  void rebuild();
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
};
