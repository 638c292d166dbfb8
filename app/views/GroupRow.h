#pragma once

// One group of a household in the sidebar, kept by its household and group id and updated in
// place, so an expanded row, a drag or an open menu survives the model's updates.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "bindings/Records.h"

class ArtworkView;
class BusySpinner;
class ElidedLabel;
class PlayerVolumeRow;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class SymbolImage;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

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
  // The row, its disclosure button, then its rooms' controls while shown, in the order drawn.
  QList<QWidget*> tabStops() const;

  // The context menu as it would open now (the caller owns it).
  QMenu* buildContextMenu(QWidget* parent);
  // What a drop of these texts does: each that names a player of this household joins the group.
  void dropTexts(const QStringList& texts);

 Q_SIGNALS:
  void activated(const std::string& coordinatorId);
  // The rooms were shown or hidden: tabStops() changed.
  void tabStopsChanged();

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
