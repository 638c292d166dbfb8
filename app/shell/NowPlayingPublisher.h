#pragma once

// Connects the selected group to the desktop:
//
//   - media keys: while on, the desktop's media-controls entry (MPRIS2) shows what the selected
//     group plays, and the media keys and the desktop's controls act on it through the model;
//     off, the entry is withdrawn and its bus name given back;
//   - track notifications: while on, a notification is shown when the selected group moves on
//     to another track while another application is in front.
//
// The publisher follows the model by itself: each burst of changes of the selection, the
// households or the album art leads to one republication on the next turn of the event loop;
// nothing runs on a timer. GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "bindings/Records.h"
#include "model/AppClock.h"
#include "shell/platform/MprisService.h"

namespace ombrix {

class AppModel;
class DesktopNotifications;
class NowPlayingArtFile;

// The track last seen in a group: a notification is due when it changes within one group.
struct TrackKey {
  std::string coordinator;
  std::string title;
  std::optional<std::string> artist;
  bool operator==(const TrackKey&) const = default;
};

enum class NowPlayingState { stopped, playing, paused };

// What the entry shows for a group at a time.
struct NowPlayingInfo {
  bool empty = true;  // no group: nothing is shown
  QString title;
  // The artist (else the station) and the group's name, " — " between them.
  QString artist;
  std::optional<QString> album;
  // Both present only for a track with a known, non-zero length; otherwise it is a live stream.
  std::optional<uint64_t> durationMs;
  std::optional<uint64_t> elapsedMs;
  bool isLiveStream = false;
  NowPlayingState state = NowPlayingState::stopped;
  bool operator==(const NowPlayingInfo&) const = default;
};

NowPlayingInfo nowPlayingInfo(const std::optional<Group>& group, WallTime now);

// The MPRIS2 form of `info` for `group`, without art.
MprisState mprisState(const NowPlayingInfo& info, const std::optional<Group>& group);

// The desktop services the publisher uses. Members left empty get the product's: the session
// bus, the art folder under $XDG_RUNTIME_DIR, the application's own active state, and the
// delegate's way to bring a main window forward.
struct NowPlayingPlatform {
  std::optional<QDBusConnection> bus;
  std::optional<QString> artDirectory;
  std::function<bool()> isApplicationActive;
  std::function<void()> raise;
};

class NowPlayingPublisher : public QObject, private MprisCommands {
  Q_OBJECT

 public:
  // Publishes `model`, which must outlive the publisher. Both switches start off; the current
  // track is recorded at once, so the first change after creation can be told apart.
  explicit NowPlayingPublisher(AppModel& model, NowPlayingPlatform platform = {},
                               QObject* parent = nullptr);
  ~NowPlayingPublisher() override;
  Q_DISABLE_COPY(NowPlayingPublisher)

  bool mediaKeys() const { return m_mediaKeys; }
  // On: takes the bus name and publishes the entry. Off: gives the name back and clears the
  // entry. The same value again does nothing.
  void setMediaKeys(bool on);

  // Written directly; writing it publishes nothing.
  bool trackNotifications() const { return m_trackNotifications; }
  void setTrackNotifications(bool on) { m_trackNotifications = on; }

  const std::optional<TrackKey>& lastTrack() const { return m_lastTrack; }
  MprisService& mpris() const { return *m_mpris; }

 private:
  // Runs updateNowPlaying once on the next turn of the event loop.
  void scheduleUpdate();
  void updateNowPlaying();
  void publishEntry(const std::optional<Group>& group);
  void notifyTrackChange(const std::optional<Group>& group);
  bool isApplicationActive() const;
  // The status of a command: nothing selected, else the action's own.
  RemoteCommandStatus handleCommand(const std::function<bool()>& action);
  // A model command on the selected group that always counts as carried out (its failure later
  // is the model's toast).
  RemoteCommandStatus perform(const std::function<void(AppModel&)>& command);

  // MprisCommands.
  bool hasTarget() const override;
  RemoteCommandStatus togglePlayPause() override;
  RemoteCommandStatus play() override;
  RemoteCommandStatus pause() override;
  RemoteCommandStatus next() override;
  RemoteCommandStatus previous() override;
  RemoteCommandStatus seekTo(int64_t positionMs) override;
  int64_t positionMs() const override;
  void raise() override;

  AppModel& m_model;
  NowPlayingPlatform m_platform;
  MprisService* m_mpris = nullptr;
  DesktopNotifications* m_notifications = nullptr;
  NowPlayingArtFile* m_artFile = nullptr;
  bool m_mediaKeys = false;
  bool m_trackNotifications = false;
  std::optional<TrackKey> m_lastTrack;
  bool m_updateQueued = false;
};

}  // namespace ombrix
