/*
 * Carries the selected group out to the desktop and the desktop's commands back to the model.
 * Model signals pass through scheduleUpdate to updateNowPlaying, which takes one copy of the
 * group, compares its track with m_lastTrack for a notification and, while m_mediaKeys is on,
 * turns it into a NowPlayingInfo, then an MprisState, and hands that to the MPRIS service with the
 * art's URL. Commands come the other way through handleCommand, which turns them down when no
 * group is selected.
 */
#include "shell/NowPlayingPublisher.h"

#include <QCryptographicHash>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "shell/AppDelegate.h"
#include "shell/platform/DesktopNotifications.h"
#include "shell/platform/NowPlayingArtFile.h"

namespace ombrix {

namespace {

using namespace Qt::StringLiterals;

// The art is asked for at the size of the largest bucket.
constexpr double kArtPoints = 640;

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// The present parts joined with " — ".
QString joined(const std::optional<std::string>& first, const std::string& second) {
  // Without a first part the separator goes too: "Ann" and "Kitchen" give "Ann — Kitchen", no
  // artist gives just "Kitchen".
  return first ? text(*first) + u" — "_s + text(second) : text(second);
}

// The artist, else the station.
std::optional<std::string> artistOrStation(const NowPlaying& nowPlaying) {
  return nowPlaying.artist ? nowPlaying.artist : nowPlaying.station;
}

// A length of 0 counts as unknown. Callers dereference nowPlaying and durationMs once this returns
// true, so both checks must stay.
bool hasLength(const Group& group) {
  return group.nowPlaying && group.nowPlaying->durationMs && *group.nowPlaying->durationMs != 0;
}

// A stable id per track and group, for MPRIS2's stale-position check.
QDBusObjectPath trackId(const Group& group) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  auto add = [&hash](const std::string& part) {
    hash.addData(QByteArray::fromStdString(part));
    // The zero byte after each part keeps the boundaries in the hash: "ab" then "c" must not give
    // the same id as "a" then "bc".
    hash.addData(QByteArrayView("\0", 1));
  };
  add(group.coordinatorId);
  if (const auto& np = group.nowPlaying) {
    add(np->uri);
    add(np->title);
    add(np->artist.value_or(std::string()));
    add(np->album.value_or(std::string()));
    add(np->queuePosition ? std::to_string(*np->queuePosition) : std::string());
  } else {
    add(group.displayName);
  }
  // Hex digits are valid in a D-Bus object path, which the raw uri or title might not be; 24 of
  // them keep 96 bits of the hash.
  return QDBusObjectPath(u"/io/ombrix/Ombrix/track/"_s +
                         QString::fromLatin1(hash.result().toHex().left(24)));
}

}  // namespace

NowPlayingInfo nowPlayingInfo(const std::optional<Group>& group, WallTime now) {
  NowPlayingInfo info;
  if (!group) {
    return info;
  }
  info.empty = false;
  const std::optional<NowPlaying>& np = group->nowPlaying;
  // With no track, the title and the artist line both show the group's name.
  info.title = np ? text(np->title) : text(group->displayName);
  info.artist = joined(np ? artistOrStation(*np) : std::nullopt, group->displayName);
  if (np && np->album) {
    info.album = text(*np->album);
  }
  if (hasLength(*group)) {
    info.durationMs = *np->durationMs;
    info.elapsedMs = livePositionMs(*group, now);
  } else {
    // A group without any track ends up here too, not only one whose track has no length.
    info.isLiveStream = true;
  }
  switch (group->transport) {
    case TransportState::playing:
    case TransportState::transitioning:
      info.state = NowPlayingState::playing;
      break;
    case TransportState::pausedPlayback:
      info.state = NowPlayingState::paused;
      break;
    case TransportState::stopped:
      // A stopped group that still has a track is shown as paused; only one without a track
      // reports stopped.
      info.state = np ? NowPlayingState::paused : NowPlayingState::stopped;
      break;
  }
  return info;
}

MprisState mprisState(const NowPlayingInfo& info, const std::optional<Group>& group) {
  MprisState state;
  switch (info.state) {
    case NowPlayingState::stopped:
      state.playbackStatus = u"Stopped"_s;
      break;
    case NowPlayingState::playing:
      state.playbackStatus = u"Playing"_s;
      break;
    case NowPlayingState::paused:
      state.playbackStatus = u"Paused"_s;
      break;
  }
  // With no group only the status is filled in: metadata stays empty and the can-flags keep their
  // defaults.
  if (!group || info.empty) {
    return state;
  }
  state.metadata.insert(u"mpris:trackid"_s, QVariant::fromValue(trackId(*group)));
  state.metadata.insert(u"xesam:title"_s, info.title);
  // MPRIS2 defines the artist as a list of strings, so the single line is wrapped in one.
  state.metadata.insert(u"xesam:artist"_s, QStringList{info.artist});
  if (info.album) {
    state.metadata.insert(u"xesam:album"_s, *info.album);
  }
  if (info.durationMs) {
    state.metadata.insert(u"mpris:length"_s, mprisMicroseconds(*info.durationMs));
  }
  // Skipping needs a queue. Seeking is also offered for the source `other`, but in both cases only
  // when the track has a length.
  state.canGoNext = group->source == SourceKind::queue;
  state.canGoPrevious = state.canGoNext;
  state.canSeek = (group->source == SourceKind::queue || group->source == SourceKind::other) &&
                  hasLength(*group);
  return state;
}

NowPlayingPublisher::NowPlayingPublisher(AppModel& model, NowPlayingPlatform platform,
                                         QObject* parent)
    : QObject(parent), m_model(model), m_platform(std::move(platform)) {
  const QDBusConnection bus = m_platform.bus.value_or(QDBusConnection::sessionBus());
  m_mpris = new MprisService(*this, bus, this);
  m_notifications = new DesktopNotifications(bus, u"Ombrix"_s, this);
  m_artFile = new NowPlayingArtFile(
      m_platform.artDirectory.value_or(NowPlayingArtFile::defaultDirectory()), this);

  connect(&m_model, &AppModel::selectedCoordinatorIdChanged, this,
          &NowPlayingPublisher::scheduleUpdate);
  connect(&m_model, &AppModel::householdsChanged, this, &NowPlayingPublisher::scheduleUpdate);
  connect(&m_model, &AppModel::artImagesChanged, this, &NowPlayingPublisher::scheduleUpdate);
  connect(m_artFile, &NowPlayingArtFile::urlChanged, this, &NowPlayingPublisher::scheduleUpdate);
  // Run directly, not queued, so that m_lastTrack is set before the constructor returns. Both
  // switches are still off, so nothing is published or posted.
  updateNowPlaying();
}

NowPlayingPublisher::~NowPlayingPublisher() {
  // Before this object's command half is gone, not when its children are deleted after it.
  delete m_mpris;
}

void NowPlayingPublisher::setMediaKeys(bool on) {
  if (on == m_mediaKeys) {
    return;
  }
  m_mediaKeys = on;
  if (on) {
    m_mpris->publish();
  } else {
    m_mpris->withdraw();
    m_mpris->setState({});
    m_artFile->clear();
  }
  // When switched on, this fills the entry at once instead of waiting for the next model change;
  // it reads m_mediaKeys, which is therefore set first.
  updateNowPlaying();
}

void NowPlayingPublisher::scheduleUpdate() {
  if (m_updateQueued) {
    return;
  }
  m_updateQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the update runs, so that a change signalled during it queues another turn
        // instead of being lost.
        m_updateQueued = false;
        updateNowPlaying();
      },
      Qt::QueuedConnection);
}

void NowPlayingPublisher::updateNowPlaying() {
  const std::optional<Group> group = m_model.selectedGroup();
  // Runs whatever the switches say, which keeps m_lastTrack current for the moment notifications
  // are turned on.
  notifyTrackChange(group);
  if (m_mediaKeys) {
    publishEntry(group);
  }
}

void NowPlayingPublisher::publishEntry(const std::optional<Group>& group) {
  MprisState state = mprisState(nowPlayingInfo(group, m_model.clock().wallNow()), group);
  const std::optional<std::string> artKey =
      group && group->nowPlaying ? group->nowPlaying->artKey : std::nullopt;
  const std::optional<QImage> image = m_model.artImage(artKey, kArtPoints);
  // The key is dereferenced below, so this branch relies on artImage giving no image for an absent
  // key.
  if (image) {
    // Known by its art key and size: the same picture is written once.
    m_artFile->setImage(text(*artKey) + u'|' + QString::number(image->width()) + u'x' +
                            QString::number(image->height()),
                        *image);
    // While the URL is empty the entry goes out without art; urlChanged then queues the update
    // that can add it.
    if (!m_artFile->url().isEmpty()) {
      state.metadata.insert(u"mpris:artUrl"_s, m_artFile->url().toString());
    }
  } else {
    // Drops the previous track's picture while the new one is not there.
    m_artFile->clear();
    // Its arrival changes the model's art images, which republishes the entry with it.
    m_model.loadArt(artKey, kArtPoints);
  }
  m_mpris->setState(std::move(state));
}

// Moving from song A to song B within a playing group posts B. A group without a track leaves the
// key empty, so the track after it counts as a first one and posts nothing.
void NowPlayingPublisher::notifyTrackChange(const std::optional<Group>& group) {
  std::optional<TrackKey> key;
  if (group && group->nowPlaying) {
    key = TrackKey{group->coordinatorId, group->nowPlaying->title, group->nowPlaying->artist};
  }
  const bool moving = group && (group->transport == TransportState::playing ||
                                group->transport == TransportState::transitioning);
  // The first track seen, another group and a change while paused or stopped post nothing.
  if (m_trackNotifications && key && moving && m_lastTrack &&
      m_lastTrack->coordinator == key->coordinator && *m_lastTrack != *key &&
      !isApplicationActive()) {
    const NowPlaying& np = *group->nowPlaying;
    m_notifications->post(u"track-"_s + text(group->coordinatorId), text(np.title),
                          joined(artistOrStation(np), group->displayName));
  }
  // Stored even when nothing was posted: a track changed while paused is not announced later when
  // playback resumes.
  m_lastTrack = std::move(key);
}

bool NowPlayingPublisher::isApplicationActive() const {
  if (m_platform.isApplicationActive) {
    return m_platform.isApplicationActive();
  }
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

RemoteCommandStatus NowPlayingPublisher::handleCommand(const std::function<bool()>& action) {
  if (!hasTarget()) {
    return RemoteCommandStatus::noActionableItem;
  }
  return action() ? RemoteCommandStatus::success : RemoteCommandStatus::commandFailed;
}

bool NowPlayingPublisher::hasTarget() const {
  return m_model.selectedGroup().has_value();
}

RemoteCommandStatus NowPlayingPublisher::togglePlayPause() {
  return handleCommand([this] {
    m_model.togglePlayPause();
    return true;
  });
}

RemoteCommandStatus NowPlayingPublisher::play() {
  return perform(&AppModel::play);
}

RemoteCommandStatus NowPlayingPublisher::pause() {
  return perform(&AppModel::pause);
}

RemoteCommandStatus NowPlayingPublisher::next() {
  return perform(&AppModel::next);
}

RemoteCommandStatus NowPlayingPublisher::previous() {
  return perform(&AppModel::previous);
}

RemoteCommandStatus NowPlayingPublisher::perform(const std::function<void(AppModel&)>& command) {
  // Capturing `command` by reference is sound because handleCommand runs the action before it
  // returns.
  return handleCommand([this, &command] {
    command(m_model);
    return true;
  });
}

RemoteCommandStatus NowPlayingPublisher::seekTo(int64_t positionMs) {
  return handleCommand([this, positionMs] {
    // Clamped before the cast, since -1 as unsigned would become a position of
    // 18446744073709551615 ms; it seeks to 0 instead.
    m_model.seek(static_cast<uint64_t>(std::max<int64_t>(positionMs, 0)));
    return true;
  });
}

int64_t NowPlayingPublisher::positionMs() const {
  const std::optional<Group> group = m_model.selectedGroup();
  if (!group || !hasLength(*group)) {
    return 0;
  }
  // Worked out from the clock on each call, so the position advances without a republication. The
  // cap keeps the cast from turning a huge value negative.
  return static_cast<int64_t>(std::min<uint64_t>(livePositionMs(*group, m_model.clock().wallNow()),
                                                 std::numeric_limits<int64_t>::max()));
}

void NowPlayingPublisher::raise() {
  if (m_platform.raise) {
    m_platform.raise();
  } else {
    AppDelegate::showMainWindow();
  }
}

}  // namespace ombrix
