// Playback, mode and volume commands: an optimistic change of the model's own group or player,
// then one queued core call whose failure puts the saved copy back before the toast. Transport,
// seek and track steps go through a lane per group and kind (CommandLane), which merges what
// comes faster than the speaker answers.

#include <algorithm>
#include <cmath>
#include <tuple>

#include "model/AppModel.h"
#include "model/Lookups.h"

namespace ombrix {

namespace {

// A slider value as a volume: nearest whole number (halves away from zero), clamped to 0...100.
// A value that is not a number moves nothing.
std::optional<uint8_t> sliderVolume(double value) {
  if (std::isnan(value)) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 100.0));
}

RepeatMode nextRepeat(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::off:
      return RepeatMode::all;
    case RepeatMode::all:
      return RepeatMode::one;
    case RepeatMode::one:
      return RepeatMode::off;
  }
  return RepeatMode::off;
}

// Rolls back each of `fields` (a function giving a tie of one field, or of fields that only make
// sense together) that the command changed from `before` to `after` and that still holds `after`.
template <class Record, class... Fields>
void rollBack(Record& current, const Record& before, const Record& after, const Fields&... fields) {
  const auto one = [&](const auto& field) {
    if (field(before) != field(after) && field(current) == field(after)) {
      field(current) = field(before);
    }
  };
  (one(fields), ...);
}

// Changes the first record of the households' `list` that `matches` (households and records in
// order) and returns it as it was, and the id of its household; none when no record matches.
template <class Record, class Match, class Change>
std::optional<Record> changeFirst(std::vector<Household>& households,
                                  std::vector<Record> Household::*list, const Match& matches,
                                  const Change& change, std::string& householdId) {
  for (Household& h : households) {
    for (Record& r : h.*list) {
      if (matches(r)) {
        householdId = h.id;
        std::optional<Record> saved = r;
        change(r);
        return saved;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- the optimistic change and its restore

std::optional<Group> AppModel::updateGroup(const std::string& coordinatorId,
                                           const GroupChange& change) {
  std::string householdId;
  auto saved = changeFirst(
      m_households, &Household::groups,
      [&](const Group& g) { return g.coordinatorId == coordinatorId; }, change, householdId);
  if (saved) {
    householdsChangedIn(HouseholdsChange::group(householdId, coordinatorId));
  }
  return saved;
}

std::optional<Player> AppModel::updatePlayer(const std::string& playerId,
                                             const PlayerChange& change) {
  std::string householdId;
  auto saved = changeFirst(
      m_households, &Household::players, [&](const Player& p) { return p.id == playerId; }, change,
      householdId);
  if (saved) {
    householdsChangedIn(HouseholdsChange::player(householdId, playerId));
  }
  return saved;
}

void AppModel::restoreGroup(const std::optional<Group>& saved,
                            const std::optional<Group>& optimistic) {
  if (saved && optimistic) {
    updateGroup(saved->coordinatorId, [&](Group& g) {
      rollBack(
          g, *saved, *optimistic, [](auto& r) { return std::tie(r.transport); },
          [](auto& r) { return std::tie(r.positionMs, r.positionSampledAtMs); },
          [](auto& r) { return std::tie(r.playMode); },
          [](auto& r) { return std::tie(r.crossfade); },
          [](auto& r) { return std::tie(r.groupVolume); },
          [](auto& r) { return std::tie(r.groupMuted); },
          [](auto& r) { return std::tie(r.sleepTimerRemainingS, r.sleepTimerSampledAtMs); },
          [](auto& r) { return std::tie(r.nowPlaying); },
          [](auto& r) { return std::tie(r.memberIds); },
          [](auto& r) { return std::tie(r.displayName); },
          [](auto& r) { return std::tie(r.source); });
    });
  }
}

void AppModel::restorePlayer(const std::optional<Player>& saved,
                             const std::optional<Player>& optimistic, const std::string& playerId) {
  if (saved && optimistic) {
    updatePlayer(playerId, [&](Player& p) {
      rollBack(
          p, *saved, *optimistic, [](auto& r) { return std::tie(r.volume); },
          [](auto& r) { return std::tie(r.muted); });
    });
  }
}

AppModel::OptionalId AppModel::targetGroupId(const OptionalId& groupId) const {
  return groupId ? groupId : m_selectedCoordinatorId;
}

// A failed job may finish after the model is gone; its rollback then has nothing to restore.
std::function<void()> AppModel::restoringGroup(std::optional<Group> saved) {
  std::optional<Group> optimistic = saved ? group(saved->coordinatorId) : std::nullopt;
  return [model = QPointer<AppModel>(this), saved = std::move(saved),
          optimistic = std::move(optimistic)] {
    if (model) {
      model->restoreGroup(saved, optimistic);
    }
  };
}

std::function<void()> AppModel::restoringPlayer(std::optional<Player> saved, std::string playerId) {
  std::optional<Player> optimistic = saved ? player(playerId) : std::nullopt;
  return [model = QPointer<AppModel>(this), saved = std::move(saved),
          optimistic = std::move(optimistic), playerId = std::move(playerId)] {
    if (model) {
      model->restorePlayer(saved, optimistic, playerId);
    }
  };
}

// ---- the lanes of transport, seek and track steps

void AppModel::submitInLane(const char* kind, const std::string& groupId,
                            std::function<void(WexoCoreProtocol&)> op, std::optional<Group> saved) {
  std::unique_ptr<CommandLane>& lane = m_lanes[std::string(kind) + ":" + groupId];
  if (lane == nullptr) {
    // The model owns its lanes: they never outlive it.
    lane = std::make_unique<CommandLane>(
        m_clock, m_scheduler, [this](CommandLane::Command command, std::function<void()> finished) {
          std::function<void()> onFailure;
          if (command.saved && command.optimistic) {
            onFailure = [model = QPointer<AppModel>(this), saved = std::move(command.saved),
                         optimistic = std::move(command.optimistic)] {
              if (model) {
                model->restoreGroup(saved, optimistic);
              }
            };
          }
          return submitTracked(std::move(command.op), std::move(onFailure), std::move(finished));
        });
  }
  std::optional<Group> optimistic = saved ? group(saved->coordinatorId) : std::nullopt;
  lane->run({std::move(op), std::move(saved), std::move(optimistic)});
}

// ---- transport and seek

void AppModel::togglePlayPause(const OptionalId& groupId) {
  const OptionalId id = targetGroupId(groupId);
  if (!id || !group(*id)) {
    return;
  }
  const WallTime now = m_clock->wallNow();
  auto saved = updateGroup(*id, [now](Group& g) {
    const bool running =
        g.transport == TransportState::playing || g.transport == TransportState::transitioning;
    // The position stops (or starts running) from where it stands at the press.
    g.positionMs = livePositionMs(g, now);
    g.positionSampledAtMs = epochMs(now);
    g.transport = running ? TransportState::pausedPlayback : TransportState::playing;
  });
  // The speaker is told what the press shows: a second press before the speaker has reported
  // the first would otherwise be read against its old state and repeat the first.
  const bool pausing = saved && (saved->transport == TransportState::playing ||
                                 saved->transport == TransportState::transitioning);
  submitInLane(
      "transport", *id,
      [id = *id, pausing](WexoCoreProtocol& c) {
        if (pausing) {
          c.pause(id);
        } else {
          c.play(id);
        }
      },
      std::move(saved));
}

void AppModel::play() {
  if (!m_selectedCoordinatorId) {
    return;
  }
  const std::string id = *m_selectedCoordinatorId;
  auto saved = updateGroup(id, [](Group& g) { g.transport = TransportState::playing; });
  submitInLane(
      "transport", id, [id](WexoCoreProtocol& c) { c.play(id); }, std::move(saved));
}

void AppModel::pause() {
  if (!m_selectedCoordinatorId) {
    return;
  }
  const std::string id = *m_selectedCoordinatorId;
  auto saved = updateGroup(id, [](Group& g) { g.transport = TransportState::pausedPlayback; });
  submitInLane(
      "transport", id, [id](WexoCoreProtocol& c) { c.pause(id); }, std::move(saved));
}

// Steps that come while one is with the speaker merge into one: a held media key moves on a
// track at a time, at the pace the speaker answers, not by every repeat of the key.
void AppModel::next() {
  if (m_selectedCoordinatorId) {
    const std::string id = *m_selectedCoordinatorId;
    submitInLane("next", id, [id](WexoCoreProtocol& c) { c.next(id); });
  }
}

void AppModel::previous() {
  if (m_selectedCoordinatorId) {
    const std::string id = *m_selectedCoordinatorId;
    submitInLane("previous", id, [id](WexoCoreProtocol& c) { c.previous(id); });
  }
}

void AppModel::seek(uint64_t positionMs) {
  if (!m_selectedCoordinatorId) {
    return;
  }
  const std::string id = *m_selectedCoordinatorId;
  const uint64_t nowMs = epochMs(m_clock->wallNow());
  auto saved = updateGroup(id, [&](Group& g) {
    g.positionMs = positionMs;
    g.positionSampledAtMs = nowMs;
  });
  submitInLane(
      "seek", id, [id, positionMs](WexoCoreProtocol& c) { c.seek(id, positionMs); },
      std::move(saved));
}

// ---- play mode and crossfade

void AppModel::setShuffle(bool on) {
  if (const std::optional<Group> g = selectedGroup()) {
    setPlayMode(on, g->playMode.repeat);
  }
}

void AppModel::cycleRepeat() {
  if (const std::optional<Group> g = selectedGroup()) {
    setPlayMode(g->playMode.shuffle, nextRepeat(g->playMode.repeat));
  }
}

void AppModel::setPlayMode(bool shuffle, RepeatMode repeat) {
  if (!selectedGroup()) {
    return;
  }
  const std::string id = *m_selectedCoordinatorId;
  const PlayMode mode{shuffle, repeat};
  auto saved = updateGroup(id, [&](Group& g) { g.playMode = mode; });
  submit([id, mode](WexoCoreProtocol& c) { c.setPlayMode(id, mode); },
         restoringGroup(std::move(saved)));
}

void AppModel::setCrossfade(bool on) {
  if (!m_selectedCoordinatorId) {
    return;
  }
  const std::string id = *m_selectedCoordinatorId;
  auto saved = updateGroup(id, [on](Group& g) { g.crossfade = on; });
  submit([id, on](WexoCoreProtocol& c) { c.setCrossfade(id, on); },
         restoringGroup(std::move(saved)));
}

// ---- mute and stepped volume

void AppModel::toggleGroupMute(const OptionalId& groupId) {
  const OptionalId id = targetGroupId(groupId);
  const std::optional<Group> current = id ? group(*id) : std::nullopt;
  if (!current) {
    return;
  }
  const bool muted = !current->groupMuted;
  auto saved = updateGroup(*id, [muted](Group& g) { g.groupMuted = muted; });
  submit([id = *id, muted](WexoCoreProtocol& c) { c.setGroupMute(id, muted); },
         restoringGroup(std::move(saved)));
}

void AppModel::adjustGroupVolume(bool up) {
  const std::optional<Group> current = selectedGroup();
  if (!current) {
    return;
  }
  const std::string id = current->coordinatorId;
  const int step = std::clamp(m_volumeStep, 1, 10);
  const auto delta = static_cast<int8_t>(up ? step : -step);
  const auto volume = static_cast<uint8_t>(std::clamp(current->groupVolume + delta, 0, 100));
  auto saved = updateGroup(id, [volume](Group& g) { g.groupVolume = volume; });
  // The speaker applies the step itself, so the step is sent, not the clamped difference.
  submit([id, delta](WexoCoreProtocol& c) { c.adjustGroupVolume(id, delta); },
         restoringGroup(std::move(saved)));
}

void AppModel::togglePlayerMute(const std::string& playerId) {
  const std::optional<Player> current = player(playerId);
  if (!current) {
    return;
  }
  const bool muted = !current->muted;
  auto saved = updatePlayer(playerId, [muted](Player& p) { p.muted = muted; });
  submit([playerId, muted](WexoCoreProtocol& c) { c.setPlayerMute(playerId, muted); },
         restoringPlayer(std::move(saved), playerId));
}

// ---- sliders

void AppModel::setGroupVolume(const OptionalId& groupId, double volume) {
  const OptionalId id = targetGroupId(groupId);
  const std::optional<Group> current = id ? group(*id) : std::nullopt;
  const std::optional<uint8_t> value = sliderVolume(volume);
  if (!current || !value || *value == current->groupVolume) {
    return;
  }
  const std::string key = "g:" + *id;
  setVolumeHold(key, m_clock->continuousNow() + kVolumeHold);
  updateGroup(*id, [v = *value](Group& g) { g.groupVolume = v; });
  throttleVolume(key, [id = *id, v = *value](WexoCoreProtocol& c) { c.setGroupVolume(id, v); });
}

void AppModel::setPlayerVolume(const std::string& playerId, double volume) {
  const std::optional<Player> current = player(playerId);
  const std::optional<uint8_t> value = sliderVolume(volume);
  if (!current || !value || *value == current->volume) {
    return;
  }
  const std::string key = "p:" + playerId;
  setVolumeHold(key, m_clock->continuousNow() + kVolumeHold);
  updatePlayer(playerId, [v = *value](Player& p) { p.volume = v; });
  throttleVolume(key,
                 [playerId, v = *value](WexoCoreProtocol& c) { c.setPlayerVolume(playerId, v); });
}

void AppModel::throttleVolume(const std::string& key, std::function<void(WexoCoreProtocol&)> op) {
  throttle(key).run([model = QPointer<AppModel>(this), key, op = std::move(op)] {
    if (!model) {
      return;
    }
    // The hold runs from when the volume is actually sent.
    model->setVolumeHold(key, model->clock().continuousNow() + kVolumeHold);
    model->submit(op);
  });
}

}  // namespace ombrix
