/*
 * Turns the app model's records into the JSON objects the Retro page receives, and wraps such an
 * object in the script text that hands it over. The message builders are pure functions with no
 * shared state: each stamps its own "type", and deliveryScript takes the result of any of them.
 * Two conventions for missing values run through them. Optional details of a track or queue entry
 * are left out as keys, while the group, its track, the current position and the focused id are
 * sent as explicit nulls.
 */
#include "retro/RetroMessages.h"

#include <algorithm>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include "model/Lookups.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

QJsonValue text(const std::string& s) {
  return QString::fromStdString(s);
}

// Millisecond counts go out as 64-bit integers; one beyond that range (an outside number run
// to its limit) is sent as the largest one rather than wrapping to a negative number.
QJsonValue integer(uint64_t n) {
  // Clamped while still unsigned, before the cast: 2^63 goes out as 9223372036854775807, where a
  // plain cast would give a negative number.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<qint64>::max());
  return static_cast<qint64>(std::min(n, kMax));
}

QJsonObject trackObject(const NowPlaying& np) {
  QJsonObject track{{u"title"_s, text(np.title)}};
  if (np.artist) {
    track.insert(u"artist"_s, text(*np.artist));
  }
  if (np.album) {
    track.insert(u"album"_s, text(*np.album));
  }
  if (np.station) {
    track.insert(u"station"_s, text(*np.station));
  }
  if (np.durationMs) {
    track.insert(u"durationMs"_s, integer(*np.durationMs));
  }
  return track;
}

// True only for a queue or "other" source whose track has a known duration above zero; a duration
// of 0 counts as unknown. The order of the tests matters, as each guards the dereference after it.
bool seekable(const Group& g) {
  const bool source = g.source == SourceKind::queue || g.source == SourceKind::other;
  return source && g.nowPlaying && g.nowPlaying->durationMs && *g.nowPlaying->durationMs > 0;
}

// A group that is still transitioning counts as playing in the groups list, though stateMessage
// reports the two apart.
bool playingOrTransitioning(TransportState s) {
  return s == TransportState::playing || s == TransportState::transitioning;
}

}  // namespace

QString transportText(TransportState state) {
  switch (state) {
    case TransportState::playing: return u"Playing"_s;
    case TransportState::pausedPlayback: return u"PausedPlayback"_s;
    case TransportState::stopped: return u"Stopped"_s;
    case TransportState::transitioning: return u"Transitioning"_s;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so the compiler
  // can warn when a new state is left without its text.
  return u"Stopped"_s;
}

QString repeatText(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::off: return u"Off"_s;
    case RepeatMode::all: return u"All"_s;
    case RepeatMode::one: return u"One"_s;
  }
  return u"Off"_s;
}

QJsonObject stateMessage(const Group* group, WallTime now) {
  if (group == nullptr) {
    return {{u"type"_s, u"state"_s}, {u"group"_s, QJsonValue::Null}};
  }
  const Group& g = *group;
  // The position and "sampledAt" are both worked out from the one `now`, so the pair describes a
  // single instant. Reading the clock again for either would make them disagree.
  QJsonObject body{
      {u"id"_s, text(g.coordinatorId)},
      {u"name"_s, text(g.displayName)},
      {u"transport"_s, transportText(g.transport)},
      {u"shuffle"_s, g.playMode.shuffle},
      {u"repeat"_s, repeatText(g.playMode.repeat)},
      {u"volume"_s, static_cast<int>(g.groupVolume)},
      {u"muted"_s, g.groupMuted},
      {u"positionMs"_s, integer(livePositionMs(g, now))},
      {u"sampledAt"_s, integer(epochMs(now))},
      {u"seekable"_s, seekable(g)},
      {u"usesQueue"_s, g.source == SourceKind::queue},
      {u"track"_s, g.nowPlaying ? QJsonValue(trackObject(*g.nowPlaying)) : QJsonValue()},
  };
  // Which queue entry the track is: "state" and "queue" reach the page one after the other, and
  // the page puts the track's details on an entry only when its queue agrees.
  if (g.source == SourceKind::queue && g.nowPlaying && g.nowPlaying->queuePosition) {
    // value() returns a copy, so the changed track has to be inserted again below. The condition
    // above guarantees it is an object here, not null.
    QJsonObject track = body.value(u"track"_s).toObject();
    // The cast picks one QJsonValue constructor; a bare uint32_t would be ambiguous between them.
    // Every uint32_t fits.
    track.insert(u"position"_s, static_cast<qint64>(*g.nowPlaying->queuePosition));
    body.insert(u"track"_s, track);
  }
  return {{u"type"_s, u"state"_s}, {u"group"_s, body}};
}

// Positions come from the items, not from the loop index, and `current` is passed on unchecked:
// with 600 items and current 550, the page gets 500 entries and still "current": 550.
QJsonObject queueMessage(const std::vector<QueueItem>& items, std::optional<uint32_t> current) {
  QJsonArray list;
  const size_t n = std::min(items.size(), kRetroQueueLimit);
  for (size_t i = 0; i < n; ++i) {
    const QueueItem& item = items[i];
    QJsonObject entry{{u"position"_s, static_cast<qint64>(item.position)},
                      {u"title"_s, text(item.title)}};
    if (item.artist) {
      entry.insert(u"artist"_s, text(*item.artist));
    }
    if (item.durationMs) {
      entry.insert(u"durationMs"_s, integer(*item.durationMs));
    }
    list.append(entry);
  }
  return {{u"type"_s, u"queue"_s},
          {u"items"_s, list},
          {u"current"_s, current ? QJsonValue(static_cast<qint64>(*current)) : QJsonValue()}};
}

QJsonObject groupsMessage(const std::vector<Group>& groups,
                          const std::optional<std::string>& focused) {
  QJsonArray list;
  for (const Group& g : groups) {
    list.append(QJsonObject{{u"id"_s, text(g.coordinatorId)},
                            {u"name"_s, text(g.displayName)},
                            {u"playing"_s, playingOrTransitioning(g.transport)}});
  }
  return {{u"type"_s, u"groups"_s},
          {u"items"_s, list},
          {u"focused"_s, focused ? text(*focused) : QJsonValue()}};
}

QJsonObject skinMessage(const QString& name, const QString& url) {
  return {{u"type"_s, u"skin"_s}, {u"name"_s, name}, {u"url"_s, url}};
}

QJsonObject windowMessage(bool alwaysOnTop, int scale) {
  return {{u"type"_s, u"window"_s}, {u"alwaysOnTop"_s, alwaysOnTop}, {u"scale"_s, scale}};
}

QJsonObject toggleWindowMessage(const QString& id) {
  return {{u"type"_s, u"toggleWindow"_s}, {u"id"_s, id}};
}

QString skinUrl(const QString& skinId) {
  // The characters a URL path may hold as they are; everything else, space and "%" included,
  // is percent-encoded (UTF-8 for the rest of Unicode).
  const QByteArray encoded = QUrl::toPercentEncoding(skinId, "!$&'()*+,-./:;=@_~");
  return u"ombrix://skins/"_s + QString::fromLatin1(encoded);
}

QString deliveryScript(const QJsonObject& message) {
  const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
  // JSON is itself a JavaScript expression, so it goes in without quoting.
  // toggleWindowMessage("rooms") gives window.ombrix &&
  // window.ombrix.receive({"id":"rooms","type":"toggleWindow"}); with the keys sorted by
  // QJsonObject.
  return u"window.ombrix && window.ombrix.receive("_s + QString::fromUtf8(json) + u");"_s;
}

}  // namespace ombrix
