#pragma once

// Lookups over one household or group record, and the text form of a time. The model's own
// lookups (AppModel::player, group, ...) walk its households with these.

#include <cstdint>
#include <string>
#include <vector>

#include <QCollator>
#include <QString>

#include "bindings/Records.h"
#include "model/AppClock.h"

namespace ombrix {

// Its visible players by room name as a file browser orders names (case-insensitive, numbers by
// value, the user's locale); equal names keep the core's order.
std::vector<Player> visiblePlayers(const Household& household);
// The order of visiblePlayers: <0, 0 or >0. Digit runs compare by value, the rest with `collator`.
int compareRoomNames(const QString& a, const QString& b, const QCollator& collator);
// The first group led by `coordinatorId`, the first player with `playerId`, the first group
// whose members hold `playerId`; null when there is none.
const Group* findGroup(const Household& household, const std::string& coordinatorId);
const Player* findPlayer(const Household& household, const std::string& playerId);
const Group* findGroupOfPlayer(const Household& household, const std::string& playerId);

// Where playback stands at `t`: the stored position unless the group plays; while it plays,
// the position runs on from its sample time, capped at the track's duration.
uint64_t livePositionMs(const Group& group, WallTime t);

// "m:ss" below an hour, "h:mm:ss" from an hour on; fractions of a second dropped.
QString formatTime(uint64_t ms);

}  // namespace ombrix
