/*
 * Puts a media player on the session bus and turns its D-Bus calls into MprisCommands calls. State
 * flows out through setState(), which stores it and announces only the differences. Commands flow
 * in through run(), which checks for a target and for the command being enabled, and answer(),
 * which turns a failure into an error reply. The position is not stored: it is asked of the
 * commands object at each read, so that object must live as long as calls can arrive.
 */
#include "shell/platform/MprisService.h"

#include <QDBusMessage>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <utility>

#include "mpris_player_adaptor.h"
#include "mpris_root_adaptor.h"
#include "shell/AppIdentity.h"

namespace ombrix {

namespace {

Q_LOGGING_CATEGORY(mprisLog, "ombrix.mpris")

using namespace Qt::StringLiterals;

const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;

}  // namespace

QString remoteCommandErrorName(RemoteCommandStatus status) {
  switch (status) {
    case RemoteCommandStatus::success:
      return {};
    case RemoteCommandStatus::noActionableItem:
      return u"org.mpris.MediaPlayer2.ombrix.Error.NoActionableItem"_s;
    case RemoteCommandStatus::commandFailed:
      return u"org.mpris.MediaPlayer2.ombrix.Error.CommandFailed"_s;
  }
  // Reached only by a value outside the enumerators, which counts as a failed command.
  return u"org.mpris.MediaPlayer2.ombrix.Error.CommandFailed"_s;
}

qlonglong mprisMicroseconds(uint64_t ms) {
  constexpr uint64_t kMaxMs = static_cast<uint64_t>(std::numeric_limits<qlonglong>::max()) / 1000;
  // Capped before multiplying: the largest product is 9223372036854775000, which still fits a
  // qlonglong. 5 ms gives 5000.
  return static_cast<qlonglong>(std::min(ms, kMaxMs) * 1000);
}

QString MprisService::serviceName() {
  return u"org.mpris.MediaPlayer2.ombrix"_s;
}

QString MprisService::objectPath() {
  return u"/org/mpris/MediaPlayer2"_s;
}

MprisService::MprisService(MprisCommands& commands, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_commands(commands), m_bus(std::move(bus)) {
  // Owned by this object; they forward every property read and method call to it.
  new MediaPlayer2Adaptor(this);
  new PlayerAdaptor(this);
}

MprisService::~MprisService() {
  withdraw();
}

bool MprisService::publish() {
  if (m_published) {
    return true;
  }
  if (!m_bus.isConnected()) {
    qCWarning(mprisLog) << "no session bus; media keys are unavailable";
    return false;
  }
  // Exported before the name is taken, so a client that sees the name appear already finds the
  // player behind it.
  if (!m_bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) {
    qCWarning(mprisLog) << "cannot export the media player object:" << m_bus.lastError().message();
    return false;
  }
  if (!m_bus.registerService(serviceName())) {
    qCWarning(mprisLog) << "cannot take the bus name" << serviceName() << ':'
                        << m_bus.lastError().message();
    // Undoes the export, so a failed publish() leaves nothing on the bus and can be tried again.
    m_bus.unregisterObject(objectPath());
    return false;
  }
  m_published = true;
  return true;
}

void MprisService::withdraw() {
  if (!m_published) {
    return;
  }
  m_published = false;
  m_bus.unregisterService(serviceName());
  m_bus.unregisterObject(objectPath());
}

void MprisService::setState(MprisState state) {
  QVariantMap changed;
  if (state.playbackStatus != m_state.playbackStatus) {
    changed.insert(u"PlaybackStatus"_s, state.playbackStatus);
  }
  if (state.metadata != m_state.metadata) {
    changed.insert(u"Metadata"_s, state.metadata);
  }
  if (state.canGoNext != m_state.canGoNext) {
    changed.insert(u"CanGoNext"_s, state.canGoNext);
  }
  if (state.canGoPrevious != m_state.canGoPrevious) {
    changed.insert(u"CanGoPrevious"_s, state.canGoPrevious);
  }
  if (state.canSeek != m_state.canSeek) {
    changed.insert(u"CanSeek"_s, state.canSeek);
  }
  // Stored even while unpublished, so a later publish() serves the current values.
  m_state = std::move(state);
  if (changed.isEmpty() || !m_published) {
    return;
  }
  QDBusMessage signal = QDBusMessage::createSignal(
      objectPath(), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
  // The empty list names invalidated properties; there are none, since each change carries its new
  // value.
  signal << kPlayerInterface << changed << QStringList();
  m_bus.send(signal);
}

QString MprisService::identity() const {
  return u"Ombrix"_s;
}

QString MprisService::desktopEntry() const {
  return runningAppId();
}

qlonglong MprisService::position() const {
  // Clamped before the cast to unsigned, where -1 would become a huge number and saturate.
  return mprisMicroseconds(static_cast<uint64_t>(std::max<int64_t>(m_commands.positionMs(), 0)));
}

void MprisService::Next() {
  run(m_state.canGoNext, [this] { return m_commands.next(); });
}

void MprisService::Previous() {
  run(m_state.canGoPrevious, [this] { return m_commands.previous(); });
}

void MprisService::Pause() {
  run(true, [this] { return m_commands.pause(); });
}

void MprisService::PlayPause() {
  run(true, [this] { return m_commands.togglePlayPause(); });
}

void MprisService::Play() {
  run(true, [this] { return m_commands.play(); });
}

void MprisService::Stop() {
  // Speakers are paused, never stopped, from here.
  sendErrorReply(QDBusError::NotSupported, u"Stop is not supported; use Pause."_s);
}

void MprisService::OpenUri(const QString& /*uri*/) {
  sendErrorReply(QDBusError::NotSupported, u"Opening addresses is not supported."_s);
}

void MprisService::Seek(qlonglong offsetUs) {
  const qlonglong now = position();  // never negative
  constexpr qlonglong kLast = std::numeric_limits<qlonglong>::max();
  // Compares before adding, so the sum can't overflow. At 10 s, an offset of -15 s gives -5000000,
  // passed on as -5000 ms, which the commands object takes as the start.
  const qlonglong target = offsetUs > kLast - now ? kLast : now + offsetUs;
  const std::optional<qlonglong> length = lengthUs();
  if (m_state.canSeek && length && target > *length) {
    // Past the end of the track acts like Next, as MPRIS2 asks (nothing without a next track).
    Next();
    return;
  }
  seekTo([target] { return static_cast<int64_t>(target / 1000); });
}

void MprisService::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
  // A position meant for another track is stale and ignored; so is one past the track's end.
  if (trackId != m_state.metadata.value(u"mpris:trackid"_s).value<QDBusObjectPath>()) {
    return;
  }
  const std::optional<qlonglong> length = lengthUs();
  if (length && positionUs > *length) {
    return;
  }
  seekTo([positionUs] { return static_cast<int64_t>(positionUs / 1000); });
}

std::optional<qlonglong> MprisService::lengthUs() const {
  const QVariant length = m_state.metadata.value(u"mpris:length"_s);
  if (!length.isValid()) {
    return std::nullopt;
  }
  return length.toLongLong();
}

// The lambda captures by reference, which works because run() calls it before returning or not at
// all. If it is skipped or fails, sought stays false and no Seeked goes out. The signal carries
// the position read back afterwards, not the one requested.
void MprisService::seekTo(const std::function<int64_t()>& target) {
  bool sought = false;
  run(m_state.canSeek, [&] {
    const RemoteCommandStatus status = m_commands.seekTo(target());
    sought = status == RemoteCommandStatus::success;
    return status;
  });
  if (sought) {
    Q_EMIT Seeked(position());
  }
}

void MprisService::run(bool enabled, const std::function<RemoteCommandStatus()>& command) {
  // Without a selection the caller learns that nothing can act; a command the player does not
  // offer now has no effect, as MPRIS2 asks.
  if (!m_commands.hasTarget()) {
    answer(RemoteCommandStatus::noActionableItem);
  } else if (enabled) {
    answer(command());
  }
}

void MprisService::answer(RemoteCommandStatus status) {
  // Success needs nothing here, as Qt sends the normal reply itself. A direct call from within the
  // app has no D-Bus message to answer.
  if (status == RemoteCommandStatus::success || !calledFromDBus()) {
    return;
  }
  sendErrorReply(remoteCommandErrorName(status), status == RemoteCommandStatus::noActionableItem
                                                     ? u"No group is selected."_s
                                                     : u"The command could not be carried out."_s);
}

}  // namespace ombrix
