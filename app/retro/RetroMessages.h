#pragma once

// What the app tells the Retro page: the six message types as JSON objects, built from the app
// model's records, and the one script call that hands a message to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "bindings/Records.h"
#include "model/AppClock.h"

namespace ombrix {

// The page is never sent more of a queue than this.
inline constexpr size_t kRetroQueueLimit = 500;

// "state": the selected group (null when none) as it stands at `now`; its track has the queue
// "position" it plays while the group plays from its queue.
QJsonObject stateMessage(const Group* group, WallTime now);
// "queue": the entries in the order given (at most kRetroQueueLimit) and the position now
// playing, null when there is none.
QJsonObject queueMessage(const std::vector<QueueItem>& items, std::optional<uint32_t> current);
// "groups": every group the page can choose from and the focused coordinator id.
QJsonObject groupsMessage(const std::vector<Group>& groups,
                          const std::optional<std::string>& focused);
// "skin": the skin to load, by display name and URL (skinUrl).
QJsonObject skinMessage(const QString& name, const QString& url);
// "window": the always-on-top flag and the effective scale.
QJsonObject windowMessage(bool alwaysOnTop, int scale);
// "toggleWindow": show or hide a sub-window ("equalizer", "playlist" or "rooms").
QJsonObject toggleWindowMessage(const QString& id);

// "ombrix://skins/" and the skin's file name, percent-encoded as a URL path.
QString skinUrl(const QString& skinId);

// The script that delivers `message`: compact JSON inside a guarded call of the page's receiver,
// so a page that has not set it up yet ignores it.
QString deliveryScript(const QJsonObject& message);

// The wire text of a transport state and a repeat mode.
QString transportText(TransportState state);
QString repeatText(RepeatMode mode);

}  // namespace ombrix
