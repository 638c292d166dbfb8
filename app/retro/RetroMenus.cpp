/*
 * Builds the Retro context and favourites menus as plain entry trees, renders such trees into Qt
 * menus, and asks before a queue is cleared. Titles, ticks and enabled states are read when a tree
 * is built, while the actions reach the controller, model and settings through guards when chosen,
 * because these may be gone by then. Size and always-on-top choices go back through the controller
 * as command messages. Favourites are loaded first, and their menu opens from the load's callback.
 */
#include "retro/RetroMenus.h"

#include <QCursor>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/AppModel.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"
#include "shell/RetroWindowControls.h"
#include "widgets/ConfirmAlert.h"
#include "widgets/OutsideText.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

// One limit serves both the request for favourites and the menu built from the answer, so a longer
// list handed to the builder is cut as well.
constexpr uint32_t kFavouritesShown = 200;
const auto kFavouritesObjectId = "FV:2";

// The controller for as long as it lives. A controller that is a QObject is watched; any other
// is taken to live as long as the application, as the application's own one does.
std::function<RetroWindowControls*()> weakly(RetroWindowControls& controls) {
  // The cast gives null for a controller that is not a QObject. That is remembered in a separate
  // flag, because a null guard alone could not tell "was not a QObject" from "has been destroyed".
  QPointer<QObject> object = dynamic_cast<QObject*>(&controls);
  const bool watched = object != nullptr;
  return [object, watched, controls = &controls]() -> RetroWindowControls* {
    return !watched || object != nullptr ? controls : nullptr;
  };
}

RetroMenuEntry item(const QString& title, std::function<void()> run, bool enabled = true) {
  RetroMenuEntry entry;
  entry.title = title;
  entry.run = std::move(run);
  entry.enabled = enabled;
  return entry;
}

RetroMenuEntry checkItem(const QString& title, bool checked, std::function<void()> run) {
  RetroMenuEntry entry = item(title, std::move(run));
  entry.checkable = true;
  entry.checked = checked;
  return entry;
}

RetroMenuEntry submenu(const QString& title, std::vector<RetroMenuEntry> children) {
  RetroMenuEntry entry;
  entry.kind = RetroMenuEntry::Kind::submenu;
  entry.title = title;
  entry.children = std::move(children);
  return entry;
}

// Ticks the group whose id equals the selected one; with nothing selected no room is ticked. Each
// action keeps its own copy of the id, so it does not depend on the group list staying as it was
// when the menu was built.
std::vector<RetroMenuEntry> roomItems(AppModel& model) {
  QPointer<AppModel> weakModel = &model;
  const std::optional<std::string>& selected = model.selectedCoordinatorId();
  std::vector<RetroMenuEntry> items;
  for (const Group& group : model.allGroups()) {
    items.push_back(checkItem(OutsideText::forMenu(QString::fromStdString(group.displayName)),
                              selected == group.coordinatorId,
                              [weakModel, id = group.coordinatorId] {
                                if (weakModel != nullptr) {
                                  weakModel->setSelectedCoordinatorId(id);
                                }
                              }));
  }
  // An empty list still gives the submenu one line, disabled so that it cannot be chosen.
  if (items.empty()) {
    RetroMenuEntry none = item(
        u"No rooms found"_s, [] {}, false);
    none.checkable = true;
    items.push_back(std::move(none));
  }
  return items;
}

// The tick marks the scale in effect when the menu is built. Factors 1 to 3 are the values the
// setScale reader accepts, so a factor added here must be accepted there too.
std::vector<RetroMenuEntry> sizeItems(RetroWindowControls& controls) {
  const auto live = weakly(controls);
  const int scale = controls.effectiveScale();
  std::vector<RetroMenuEntry> items;
  for (int factor = 1; factor <= 3; ++factor) {
    items.push_back(
        checkItem(QString::number(factor) + QChar(0x00D7), scale == factor, [live, factor] {
          if (RetroWindowControls* c = live()) {
            c->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, factor}});
          }
        }));
  }
  return items;
}

std::vector<RetroMenuEntry> playbackItems(AppModel& model) {
  QPointer<AppModel> weakModel = &model;
  const std::optional<std::string>& selected = model.selectedCoordinatorId();
  // A selected id may no longer have a group. Both that and no selection leave this empty, which
  // disables all three items.
  const std::optional<Group> group = selected ? model.group(*selected) : std::nullopt;
  // A group in transition counts as running, so the item reads "Pause" while playback is starting.
  const bool running = group && (group->transport == TransportState::playing ||
                                 group->transport == TransportState::transitioning);
  // Next and Previous are offered only while the group plays from its queue; for another source
  // they stay visible but disabled.
  const bool fromQueue = group && group->source == SourceKind::queue;
  // Each acts on the group selected when it is chosen.
  return {
      item(
          running ? u"Pause"_s : u"Play"_s,
          [weakModel] {
            if (weakModel != nullptr) {
              weakModel->togglePlayPause();
            }
          },
          group.has_value()),
      item(
          u"Next"_s,
          [weakModel] {
            if (weakModel != nullptr) {
              weakModel->next();
            }
          },
          fromQueue),
      item(
          u"Previous"_s,
          [weakModel] {
            if (weakModel != nullptr) {
              weakModel->previous();
            }
          },
          fromQueue),
  };
}

// Adds the entries in order and calls itself for each submenu. Submenus and actions are children
// of the menu they are added to, so deleting the top menu frees the whole tree.
void fill(QMenu* menu, const std::vector<RetroMenuEntry>& entries) {
  for (const RetroMenuEntry& entry : entries) {
    switch (entry.kind) {
      case RetroMenuEntry::Kind::separator:
        menu->addSeparator();
        break;
      case RetroMenuEntry::Kind::submenu: {
        QMenu* sub = menu->addMenu(entry.title);
        sub->setEnabled(entry.enabled);
        fill(sub, entry.children);
        break;
      }
      case RetroMenuEntry::Kind::item: {
        // The action takes its own copy of the callback, so the entry tree may be discarded once
        // the menu is rendered.
        auto* action = new RetroMenuItem(entry.title, entry.run, menu);
        action->setCheckable(entry.checkable);
        // Setting the tick emits toggled, not triggered, so rendering a ticked entry does not run
        // its action.
        action->setChecked(entry.checked);
        action->setEnabled(entry.enabled);
        menu->addAction(action);
        break;
      }
    }
  }
}

}  // namespace

RetroMenuItem::RetroMenuItem(const QString& title, std::function<void()> run, QObject* parent)
    : QAction(title, parent), m_run(std::move(run)) {
  // The checked state that triggered carries is dropped: a callback that needs the current state
  // has to read it itself.
  connect(this, &QAction::triggered, this, &RetroMenuItem::fire);
}

RetroMenuItem::~RetroMenuItem() = default;

void RetroMenuItem::fire() {
  // An entry may have no callback, as the line for an empty favourites list does, and calling an
  // empty std::function would throw.
  if (m_run) {
    m_run();
  }
}

// The three flags only set the ticks of the sub-window items. Choosing one sends a toggle for that
// window's id, not the state wanted, so the result depends on the window's state at that moment.
RetroMenu retroContextMenu(RetroWindowControls& controls, AppModel& model, AppSettings& settings,
                           bool equalizer, bool playlist, bool rooms) {
  const auto live = weakly(controls);
  // Makes one callback per window id; each holds its own copy of the guard and the id.
  const auto toggleWindow = [live](const QString& id) {
    return [live, id] {
      if (RetroWindowControls* c = live()) {
        c->sendToggleWindow(id);
      }
    };
  };
  QPointer<AppSettings> weakSettings = &settings;
  RetroMenu menu{u"Retro Mode"_s, {}};
  std::vector<RetroMenuEntry>& entries = menu.entries;
  entries.push_back(submenu(u"Rooms"_s, roomItems(model)));
  entries.push_back(RetroMenuEntry::separator());
  entries.push_back(checkItem(u"Equalizer"_s, equalizer, toggleWindow(u"equalizer"_s)));
  entries.push_back(checkItem(u"Playlist"_s, playlist, toggleWindow(u"playlist"_s)));
  entries.push_back(checkItem(u"Room List"_s, rooms, toggleWindow(u"rooms"_s)));
  entries.push_back(RetroMenuEntry::separator());
  // The setting is read when the item is chosen; the message takes the page's road, so the
  // window and the page follow as they do for the page's own request.
  entries.push_back(
      checkItem(u"Always on Top"_s, settings.retroAlwaysOnTop(), [live, weakSettings] {
        RetroWindowControls* c = live();
        // Both are needed: the settings supply the current value, the controller receives its
        // opposite.
        if (c == nullptr || weakSettings == nullptr) {
          return;
        }
        // The value sent is the opposite of the setting now, not of the tick shown. If the setting
        // was on when the menu was built and has since been turned off, this sends true.
        c->handle(QJsonObject{{u"cmd"_s, u"setAlwaysOnTop"_s},
                              {u"value"_s, !weakSettings->retroAlwaysOnTop()}});
      }));
  entries.push_back(submenu(u"Size"_s, sizeItems(controls)));
  entries.push_back(submenu(u"Playback"_s, playbackItems(model)));
  entries.push_back(RetroMenuEntry::separator());
  // Brings the main window forward, or opens one when none is on screen.
  entries.push_back(item(u"Open Ombrix"_s, [] { AppDelegate::showMainWindow(); }));
  entries.push_back(item(u"Close Retro Mode"_s, [live] {
    if (RetroWindowControls* c = live()) {
      c->close();
    }
  }));
  return menu;
}

// Keeps the order of the list passed in. A favourite that cannot be played is still shown, but
// disabled.
RetroMenu retroFavouritesMenu(AppModel& model, const std::vector<BrowseItem>& favourites) {
  QPointer<AppModel> weakModel = &model;
  RetroMenu menu{u"Favourites"_s, {}};
  const size_t count = std::min<size_t>(favourites.size(), kFavouritesShown);
  for (size_t i = 0; i < count; ++i) {
    // The action captures a copy of the whole item, since the list passed in may be gone by the
    // time the entry is chosen.
    const BrowseItem& favourite = favourites[i];
    // The default play action applies.
    menu.entries.push_back(item(
        OutsideText::forMenu(QString::fromStdString(favourite.title)),
        [weakModel, favourite] {
          if (weakModel != nullptr) {
            weakModel->playItem(favourite);
          }
        },
        favourite.playable));
  }
  // An empty list gives one disabled line with no callback, so the menu still has something to
  // show.
  if (menu.entries.empty()) {
    menu.entries.push_back(item(u"No Sonos Favourites"_s, {}, false));
  }
  return menu;
}

// The menu deletes itself when closed, or goes with its parent if that is destroyed first, so a
// caller must not keep the pointer beyond that.
QMenu* renderRetroMenu(const RetroMenu& menu, QWidget* parent) {
  auto* rendered = new QMenu(menu.title, parent);
  rendered->setAttribute(Qt::WA_DeleteOnClose);
  fill(rendered, menu.entries);
  return rendered;
}

// Returns the menu without showing it; the caller opens it.
QMenu* makeRetroContextMenu(RetroWindowControls& controls, AppModel& model, AppSettings& settings,
                            bool equalizer, bool playlist, bool rooms, QWidget* parent) {
  QMenu* menu = renderRetroMenu(
      retroContextMenu(controls, model, settings, equalizer, playlist, rooms), parent);
  menu->setObjectName(u"retroContextMenu"_s);
  return menu;
}

void showRetroFavouritesMenu(RetroWindowControls& controls, AppModel& model) {
  // The selected household wins, then the first supported one. With neither, or without a window,
  // no menu opens and nothing is loaded.
  std::optional<std::string> householdId;
  if (const std::optional<Household> selected = model.selectedHousehold()) {
    householdId = selected->id;
  } else if (const std::vector<Household> supported = model.supportedHouseholds();
             !supported.empty()) {
    householdId = supported.front().id;
  }
  QWidget* window = controls.window();
  if (!householdId || window == nullptr) {
    return;
  }
  // The point is kept in the window's coordinates, so the menu opens beside the spot that was
  // clicked even when the window moves while the list loads.
  const QPoint at = window->mapFromGlobal(QCursor::pos());
  QPointer<AppModel> weakModel = &model;
  model.callCore(
      window,
      [householdId = *householdId](WexoCoreProtocol& core) {
        // The household id was copied into this callback, so the request does not rely on locals
        // of the function that started it.
        return core.browse(householdId, kFavouritesObjectId, 0, kFavouritesShown).items;
      },
      [window, at, weakModel, live = weakly(controls)](CoreResult<std::vector<BrowseItem>> result) {
        // The controller or the model may have gone while the list was loading, so both are
        // checked before the model is dereferenced below.
        if (live() == nullptr || weakModel == nullptr) {
          return;
        }
        // A failed load reads as an empty list.
        const std::vector<BrowseItem> favourites =
            result.ok() ? std::move(result).value() : std::vector<BrowseItem>{};
        QMenu* menu = renderRetroMenu(retroFavouritesMenu(*weakModel, favourites), window);
        menu->setObjectName(u"retroFavouritesMenu"_s);
        // For a window at (100, 100) clicked at (140, 130), the stored point is (40, 30). If the
        // window has moved to (300, 100) by now, the menu opens at (340, 130).
        menu->popup(window->mapToGlobal(at));
      });
}

// Clears at once when the setting asks for no confirmation; otherwise opens an alert and returns,
// and the clearing waits for its answer.
void confirmAndClearRetroQueue(RetroWindowControls& controls, AppModel& model,
                               AppSettings& settings) {
  const auto live = weakly(controls);
  // Used in two places: handed to queueClear along with the request, and called directly when the
  // user declines.
  const auto resync = [live] {
    if (RetroWindowControls* c = live()) {
      c->resyncQueue();
    }
  };
  QPointer<AppModel> weakModel = &model;
  // Clears the queue of the group selected when it runs.
  const auto clear = [weakModel, resync] {
    if (weakModel == nullptr) {
      return;
    }
    if (const std::optional<std::string>& id = weakModel->selectedCoordinatorId()) {
      weakModel->queueClear(*id, resync);
    }
  };
  // This comes before the window is looked up, because clearing without a question needs no
  // window.
  if (!settings.confirmClearQueue()) {
    clear();
    return;
  }
  QWidget* window = controls.window();
  // With nowhere to show the question, the queue is left as it is.
  if (window == nullptr) {
    return;
  }
  const QString objectName = u"retroClearQueueMessageBox"_s;
  // A second request while the alert is up brings it forward instead of stacking another.
  if (auto* open = window->findChild<QMessageBox*>(objectName, Qt::FindDirectChildrenOnly)) {
    open->raise();
    open->activateWindow();
    return;
  }
  const std::optional<std::string>& selected = model.selectedCoordinatorId();
  const std::optional<Group> group = selected ? model.group(*selected) : std::nullopt;
  // The group may be missing even with an id selected; the alert then uses a general wording
  // instead of a name.
  const QString room = group ? QString::fromStdString(group->displayName) : u"this room"_s;
  auto* alert = ConfirmAlert::clearQueue(room, window);
  alert->setObjectName(objectName);
  // Connected before the alert opens. With the alert itself as context, the connection ends when
  // the alert is destroyed.
  QObject::connect(alert, &QMessageBox::finished, alert, [alert, clear, resync] {
    // Any answer but "Clear Queue" sends the page the unchanged queue again.
    if (alert->confirmed()) {
      clear();
    } else {
      resync();
    }
    // deleteLater leaves the alert a child of the window until the event loop runs. Without its
    // name, a request arriving in between does not find it and opens a new alert instead of
    // raising the finished one.
    alert->setObjectName(QString());
    alert->deleteLater();
  });
  // Unlike exec, open returns immediately, so the answer arrives only through the finished
  // handler.
  alert->open();
}

}  // namespace ombrix
