#pragma once

// The app's entry in the desktop's media controls: an MPRIS2 player on the session bus
// ("org.mpris.MediaPlayer2.ombrix" at /org/mpris/MediaPlayer2). Desktops route the keyboard's
// media keys to it and show what it publishes in their media controls.
//
// The service only speaks the protocol. What it shows comes from setState; what its methods do is
// asked of an MprisCommands object, whose answers become D-Bus replies or errors. The D-Bus
// adaptors are generated from the interface XML beside this file and forward to this object.

#include <cstdint>
#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ombrix {

// How a remote command ended. The values are the media-player command statuses the rest of the
// app reasons in; each failure is sent back to the caller as a D-Bus error.
enum class RemoteCommandStatus : int {
  success = 0,
  noActionableItem = 110,  // nothing selected to act on
  commandFailed = 200,
};

// The D-Bus error names of the failing statuses.
QString remoteCommandErrorName(RemoteCommandStatus status);

// Milliseconds as MPRIS2's microseconds, saturating instead of wrapping.
qlonglong mprisMicroseconds(uint64_t ms);

// What the remote commands act on. Called on the GUI thread while a D-Bus call is delivered.
class MprisCommands {
 public:
  virtual ~MprisCommands() = default;
  // Whether there is a group to act on at all.
  virtual bool hasTarget() const = 0;
  virtual RemoteCommandStatus togglePlayPause() = 0;
  virtual RemoteCommandStatus play() = 0;
  virtual RemoteCommandStatus pause() = 0;
  virtual RemoteCommandStatus next() = 0;
  virtual RemoteCommandStatus previous() = 0;
  // Seeks the current track to `positionMs`; a negative position means its start.
  virtual RemoteCommandStatus seekTo(int64_t positionMs) = 0;
  // Where playback stands now, in milliseconds (0 while nothing with a length plays).
  virtual int64_t positionMs() const = 0;
  // Brings a main window to the front, opening one when none is open.
  virtual void raise() = 0;
};

// What the player shows.
struct MprisState {
  QString playbackStatus = QStringLiteral("Stopped");  // "Playing", "Paused" or "Stopped"
  // mpris:trackid (an object path), xesam:title, xesam:artist (a list), xesam:album,
  // mpris:length (microseconds), mpris:artUrl; empty when nothing is published.
  QVariantMap metadata;
  bool canGoNext = false;
  bool canGoPrevious = false;
  bool canSeek = false;
  bool operator==(const MprisState&) const = default;
};

class MprisService : public QObject, protected QDBusContext {
  Q_OBJECT
  // clang-format off
  // org.mpris.MediaPlayer2
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
  // org.mpris.MediaPlayer2.Player
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canControl)
  Q_PROPERTY(bool CanPause READ canControl)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)
  // clang-format on

 public:
  static QString serviceName();
  static QString objectPath();

  MprisService(MprisCommands& commands, QDBusConnection bus, QObject* parent = nullptr);
  ~MprisService() override;
  Q_DISABLE_COPY(MprisService)

  // Exports the player and takes the bus name; false (and a log line) when the bus refuses.
  bool publish();
  // Gives the bus name back and withdraws the player.
  void withdraw();
  bool isPublished() const { return m_published; }

  const MprisState& state() const { return m_state; }
  // Shows `state`; listeners hear of the properties that changed (PropertiesChanged).
  void setState(MprisState state);

  bool canQuit() const { return false; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return false; }
  QString identity() const;
  QString desktopEntry() const;
  QStringList supportedUriSchemes() const { return {}; }
  QStringList supportedMimeTypes() const { return {}; }
  QString playbackStatus() const { return m_state.playbackStatus; }
  double rate() const { return 1.0; }
  QVariantMap metadata() const { return m_state.metadata; }
  // The speakers' volume is not the desktop's to change here.
  double volume() const { return 1.0; }
  qlonglong position() const;
  bool canGoNext() const { return m_state.canGoNext; }
  bool canGoPrevious() const { return m_state.canGoPrevious; }
  bool canSeek() const { return m_state.canSeek; }
  bool canControl() const { return true; }

  // The D-Bus methods (called by the adaptors).
  void Raise() { m_commands.raise(); }
  void Quit() {}
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offsetUs);
  void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
  void OpenUri(const QString& uri);

 Q_SIGNALS:
  void Seeked(qlonglong positionUs);

 private:
  // Runs `command` when there is something to act on and it is `enabled`; answers the caller.
  void run(bool enabled, const std::function<RemoteCommandStatus()>& command);
  void seekTo(const std::function<int64_t()>& target);
  // The published track's length in microseconds; none without one.
  std::optional<qlonglong> lengthUs() const;
  // Sends a failure back to the D-Bus caller.
  void answer(RemoteCommandStatus status);

  MprisCommands& m_commands;
  QDBusConnection m_bus;
  MprisState m_state;
  bool m_published = false;
};

}  // namespace ombrix
