/*
 * Decides which entries an item's menu has, then makes them into a QMenu. The decision is plain
 * data from entries(), which needs no widgets or model; fill() walks that list in order and
 * connects each entry to the model or to the caller's callbacks, and build() does the same for a
 * new menu.
 */
#include "widgets/PlayMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "model/AppModel.h"
#include "widgets/BrowseItems.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;
using ombrix::PlayAction;

namespace PlayMenu {

QString actionText(PlayAction action) {
  switch (action) {
    case PlayAction::playNow:
      return u"Play Now"_s;
    case PlayAction::playNext:
      return u"Play Next"_s;
    case PlayAction::addToEnd:
      return u"Add to End of Queue"_s;
    case PlayAction::replaceQueue:
      return u"Replace Queue"_s;
  }
  return {};
}

// The order here is the order on screen. A browsable, playable, queueable item that is no closed
// favourite, with both flags set, gives eight entries: Open, a divider, the four play actions, a
// divider and the delete entry.
std::vector<PlayMenuEntry> entries(const BrowseItem& item, bool canOpen, bool canDelete) {
  using Kind = PlayMenuEntry::Kind;
  std::vector<PlayMenuEntry> result;
  if (canOpen && item.browsable) {
    result.push_back({Kind::open, u"Open"_s, std::nullopt});
    result.push_back({Kind::divider, {}, std::nullopt});
  }
  // Tested before playable and queueable, so a closed favourite gets the inert line and no play
  // action, whatever those two say.
  if (BrowseItems::isClosedFavourite(item)) {
    result.push_back({Kind::inert, u"Open this favourite in the Sonos app"_s, std::nullopt});
  } else if (!item.playable) {
    // Nothing the speakers could start.
  } else if (item.queueable) {
    for (const PlayAction action : {PlayAction::playNow, PlayAction::playNext,
                                    PlayAction::addToEnd, PlayAction::replaceQueue}) {
      result.push_back({Kind::play, actionText(action), action});
    }
  } else {
    // An item that cannot be queued can only be started at once.
    result.push_back({Kind::play, actionText(PlayAction::playNow), PlayAction::playNow});
  }
  if (canDelete) {
    result.push_back({Kind::divider, {}, std::nullopt});
    result.push_back({Kind::remove, u"Delete Playlist\u2026"_s, std::nullopt});
  }
  return result;
}

void fill(QMenu& menu, ombrix::AppModel& model, const BrowseItem& item,
          std::function<void()> onOpen, std::function<void()> onDelete) {
  using Kind = PlayMenuEntry::Kind;
  menu.clear();
  // The menu may outlive the model; the guard then turns null and a play entry does nothing.
  QPointer<ombrix::AppModel> guard(&model);
  // An empty callback drops its entry, so the handlers below never call an empty function.
  for (const PlayMenuEntry& entry : entries(item, bool(onOpen), bool(onDelete))) {
    switch (entry.kind) {
      case Kind::divider:
        menu.addSeparator();
        break;
      case Kind::open:
        QObject::connect(menu.addAction(entry.text), &QAction::triggered, &menu,
                         [onOpen] { onOpen(); });
        break;
      case Kind::inert:
        menu.addAction(entry.text)->setEnabled(false);
        break;
      case Kind::play: {
        QAction* play = menu.addAction(entry.text);
        // The item is captured by copy, since the caller's may be gone when the entry is chosen.
        // Dereferencing the action relies on entries() setting one for each play entry.
        QObject::connect(play, &QAction::triggered, &menu,
                         [guard, item, action = *entry.action] {
                           if (guard) {
                             guard->playItem(item, action);
                           }
                         });
        break;
      }
      case Kind::remove: {
        QAction* remove = menu.addAction(entry.text);
        remove->setObjectName(u"deleteAction"_s);
        // Qt has no destructive role for menu entries; the entry stands last, after a divider.
        QObject::connect(remove, &QAction::triggered, &menu, [onDelete] { onDelete(); });
        break;
      }
    }
  }
}

// The parent owns the menu; with a null parent, deleting it falls to the caller.
QMenu* build(ombrix::AppModel& model, const BrowseItem& item, std::function<void()> onOpen,
             std::function<void()> onDelete, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(u"playMenu"_s);
  fill(*menu, model, item, std::move(onOpen), std::move(onDelete));
  return menu;
}

}  // namespace PlayMenu
