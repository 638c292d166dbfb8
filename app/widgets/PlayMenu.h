#pragma once

// The menu of play actions for one content item: "Open" when the host can open it, the play
// actions its flags allow, "Delete Playlist…" when the host can delete it. The entries are a pure
// function of the item and of which host actions exist; the QMenu is built from them.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "bindings/Records.h"

class QMenu;
class QWidget;

namespace ombrix {
class AppModel;
}

struct PlayMenuEntry {
  enum class Kind { open, divider, inert, play, remove };
  Kind kind;
  QString text;
  // The action of a play entry.
  std::optional<ombrix::PlayAction> action;
  bool operator==(const PlayMenuEntry&) const = default;
};

namespace PlayMenu {

// The entries for `item`, top to bottom. `canOpen` and `canDelete` say whether the host gives an
// open and a delete action.
std::vector<PlayMenuEntry> entries(const ombrix::BrowseItem& item, bool canOpen, bool canDelete);

// The text of a play action's entry ("Play Now", "Play Next" ...).
QString actionText(ombrix::PlayAction action);

// A menu of those entries; its play entries call AppModel::playItem with the item and their
// action. `onOpen` and `onDelete` left empty give no open or delete entry. The menu holds a copy
// of the item, so it stays valid when the list under it changes.
QMenu* build(ombrix::AppModel& model, const ombrix::BrowseItem& item,
             std::function<void()> onOpen, std::function<void()> onDelete, QWidget* parent);

// Fills an existing menu (a "More" button's) the same way, after clearing it.
void fill(QMenu& menu, ombrix::AppModel& model, const ombrix::BrowseItem& item,
          std::function<void()> onOpen, std::function<void()> onDelete);

}  // namespace PlayMenu
