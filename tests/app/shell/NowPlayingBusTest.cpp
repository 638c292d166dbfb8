#include "shell/NowPlayingPublisher.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/ModelFixture.h"
#include "app/model/QtPrinters.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;
using testing::ModelFixture;
using testing::settle;
using testing::waitUntil;

const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;

// Another program on the bus: its own connection, calls that keep the GUI thread's event loop
// running (the publisher answers on that thread).
class BusClient {
 public:
  explicit BusClient(const QString& name)
      : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
  ~BusClient() { QDBusConnection::disconnectFromBus(m_bus.name()); }

  QDBusConnection& bus() { return m_bus; }

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {},
                    const QString& service = MprisService::serviceName(),
                    const QString& path = MprisService::objectPath()) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = m_bus.asyncCall(message, 5000);
    waitUntil([&] { return pending.isFinished(); }, std::chrono::seconds(6));
    return pending.reply();
  }

  // A player property as the desktop reads it; a{sv} comes back as a map.
  QVariant property(const QString& name, const QString& interface = kPlayerInterface) {
    const QDBusMessage reply =
        call(u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) {
      ADD_FAILURE() << "Get " << name.toStdString() << ": " << reply.errorMessage().toStdString();
      return {};
    }
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (value.canConvert<QDBusArgument>()) {
      return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value;
  }

  bool nameHasOwner(const QString& name) {
    const QDBusMessage reply = call(u"org.freedesktop.DBus"_s, u"NameHasOwner"_s, {name},
                                    u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s);
    return reply.arguments().value(0).toBool();
  }

 private:
  QDBusConnection m_bus;
};

// Records the player's PropertiesChanged signals, as a desktop applet listens for them.
class ChangeListener : public QObject {
  Q_OBJECT

 public:
  bool listen(QDBusConnection& bus) {
    return bus.connect(QString(), MprisService::objectPath(), u"org.freedesktop.DBus.Properties"_s,
                       u"PropertiesChanged"_s, this,
                       SLOT(changed(QString, QVariantMap, QStringList)));
  }
  std::vector<QVariantMap> changes;

 public Q_SLOTS:
  void changed(const QString& interface, const QVariantMap& properties,
               const QStringList& /*invalidated*/) {
    if (interface == kPlayerInterface) {
      changes.push_back(properties);
    }
  }
};

// A notification server stand-in: records what it is asked to show, hands out ids as a real
// server does (a fresh one, or the one to replace).
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    uint replacesId;
    QString summary;
    QString body;
    uint id;
  };

  bool start(QDBusConnection bus) {
    return bus.registerObject(u"/org/freedesktop/Notifications"_s, this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(u"org.freedesktop.Notifications"_s);
  }

  std::vector<Shown> shown;

 public Q_SLOTS:
  uint Notify(const QString& /*appName*/, uint replacesId, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    const uint id = replacesId != 0 ? replacesId : ++m_lastId;
    shown.push_back({replacesId, summary, body, id});
    return id;
  }
  QStringList GetCapabilities() { return {u"body"_s, u"body-markup"_s}; }

 private:
  uint m_lastId = 40;
};

NowPlaying track(const std::string& title, std::optional<std::string> artist,
                 std::optional<uint64_t> durationMs = 200'000) {
  NowPlaying np;
  np.title = title;
  np.artist = std::move(artist);
  np.durationMs = durationMs;
  np.uri = "x-file:" + title;
  return np;
}

class NowPlayingBusTest : public ModelFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(artDir.isValid());
    makeModel();
    startAndWait();
    NowPlayingPlatform platform;
    platform.artDirectory = artDir.path();
    platform.isApplicationActive = [this] { return appActive; };
    platform.raise = [this] { ++raised; };
    publisher = std::make_unique<NowPlayingPublisher>(*model_, platform);
  }

  void TearDown() override {
    publisher.reset();
    model_.reset();
  }

  // One household holding `groups`; `selected` is the coordinator selected (none: no selection).
  void show(std::vector<Group> groups, std::optional<std::string> selected) {
    model_->applySnapshot({testing::household("H", std::move(groups))});
    model_->setSelectedCoordinatorId(std::move(selected));
    settle(std::chrono::milliseconds(20));
  }

  Group kitchen(SourceKind source, TransportState transport, std::optional<NowPlaying> np) {
    Group g = testing::group("K", {"K"});
    g.displayName = "Kitchen";
    g.source = source;
    g.transport = transport;
    g.nowPlaying = std::move(np);
    return g;
  }

  // Calls that play, pause, skip or seek (selection changes also tell the core the focus).
  size_t playbackCalls() const {
    size_t n = 0;
    for (const char* method : {"togglePlayPause", "play", "pause", "next", "previous", "seek"}) {
      n += core->callCount(method);
    }
    return n;
  }

  QTemporaryDir artDir;
  bool appActive = false;
  int raised = 0;
  std::unique_ptr<NowPlayingPublisher> publisher;
  BusClient client{u"desktop"_s};
};

// What the desktop reads for each kind of source.
TEST_F(NowPlayingBusTest, TheDesktopReadsStatusMetadataAndSeekabilityPerSource) {
  struct Case {
    const char* name;
    Group group;
    QString status;
    QString title;
    QStringList artist;
    QVariant album;   // invalid: absent
    QVariant length;  // invalid: absent (a live stream)
    bool canSeek;
    bool canGoNext;
    qlonglong positionUs;
  };
  const uint64_t now = epochMs(time->wallNow());

  Group queue = kitchen(SourceKind::queue, TransportState::playing, track("Song", "Band"));
  queue.nowPlaying->album = "Album";
  queue.positionMs = 10'000;
  queue.positionSampledAtMs = now - 2'000;

  NowPlaying stream = track("Morning Show", std::nullopt, std::nullopt);
  stream.station = "Radio <One>";
  Group radio = kitchen(SourceKind::radio, TransportState::transitioning, stream);

  Group lineIn = kitchen(SourceKind::lineIn, TransportState::stopped, std::nullopt);

  Group other = kitchen(SourceKind::other, TransportState::pausedPlayback, track("Tune", "Act"));
  other.positionMs = 500'000;  // beyond its length: a paused group reports the stored position

  Group tv = kitchen(SourceKind::tv, TransportState::stopped, track("TV", std::nullopt, 0));

  const std::vector<Case> cases = {
      {"queue",
       queue,
       u"Playing"_s,
       u"Song"_s,
       {u"Band — Kitchen"_s},
       u"Album"_s,
       qlonglong(200'000'000),
       true,
       true,
       12'000'000},
      {"radio",
       radio,
       u"Playing"_s,
       u"Morning Show"_s,
       {u"Radio <One> — Kitchen"_s},
       {},
       {},
       false,
       false,
       0},
      {"line-in", lineIn, u"Stopped"_s, u"Kitchen"_s, {u"Kitchen"_s}, {}, {}, false, false, 0},
      {"other",
       other,
       u"Paused"_s,
       u"Tune"_s,
       {u"Act — Kitchen"_s},
       {},
       qlonglong(200'000'000),
       true,
       false,
       500'000'000},
      {"tv, no length", tv, u"Paused"_s, u"TV"_s, {u"Kitchen"_s}, {}, {}, false, false, 0},
  };

  publisher->setMediaKeys(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({c.group}, "K");
    EXPECT_EQ(client.property(u"PlaybackStatus"_s).toString(), c.status);
    const QVariantMap metadata = client.property(u"Metadata"_s).toMap();
    EXPECT_EQ(metadata.value(u"xesam:title"_s).toString(), c.title);
    EXPECT_EQ(metadata.value(u"xesam:artist"_s).toStringList(), c.artist);
    EXPECT_EQ(metadata.value(u"xesam:album"_s), c.album);
    EXPECT_EQ(metadata.value(u"mpris:length"_s), c.length);
    EXPECT_TRUE(metadata.value(u"mpris:trackid"_s)
                    .value<QDBusObjectPath>()
                    .path()
                    .startsWith(u"/io/ombrix/Ombrix/track/"_s));
    EXPECT_FALSE(metadata.contains(u"mpris:artUrl"_s));
    EXPECT_EQ(client.property(u"CanSeek"_s).toBool(), c.canSeek);
    EXPECT_EQ(client.property(u"CanGoNext"_s).toBool(), c.canGoNext);
    EXPECT_EQ(client.property(u"CanGoPrevious"_s).toBool(), c.canGoNext);
    EXPECT_EQ(client.property(u"Position"_s).toLongLong(), c.positionUs);
  }

  // Position is read when asked, not when published.
  show({queue}, "K");
  time->advance(std::chrono::seconds(3));
  EXPECT_EQ(client.property(u"Position"_s).toLongLong(), 15'000'000);

  // No selection, or a coordinator no household has: an empty entry.
  for (const std::optional<std::string>& selected :
       {std::optional<std::string>(), std::optional<std::string>("gone")}) {
    show({queue}, selected);
    EXPECT_EQ(client.property(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    EXPECT_TRUE(client.property(u"Metadata"_s).toMap().isEmpty());
    EXPECT_FALSE(client.property(u"CanSeek"_s).toBool());
    EXPECT_FALSE(client.property(u"CanGoNext"_s).toBool());
  }
}

// The desktop's media controls act on the selected group through the model.
TEST_F(NowPlayingBusTest, RemoteCommandsReachTheCoreForTheSelectedGroup) {
  Group queue = kitchen(SourceKind::queue, TransportState::pausedPlayback, track("Song", "Band"));
  queue.positionMs = 60'000;
  publisher->setMediaKeys(true);
  show({queue}, "K");
  const QVariant trackId = client.property(u"Metadata"_s).toMap().value(u"mpris:trackid"_s);

  struct Case {
    const char* method;
    QVariantList args;
    std::optional<FakeCall> expected;  // none: the command has no effect
  };
  const auto stale = QVariant::fromValue(QDBusObjectPath(u"/io/ombrix/Ombrix/track/other"_s));
  const std::vector<Case> cases = {
      {"PlayPause", {}, FakeCall{"play", {std::string("K")}}},
      {"Play", {}, FakeCall{"play", {std::string("K")}}},
      {"Pause", {}, FakeCall{"pause", {std::string("K")}}},
      {"Next", {}, FakeCall{"next", {std::string("K")}}},
      {"Previous", {}, FakeCall{"previous", {std::string("K")}}},
      {"SetPosition",
       {trackId, qlonglong(-3'000'000)},
       FakeCall{"seek", {std::string("K"), uint64_t(0)}}},
      {"SetPosition",
       {trackId, qlonglong(42'999'999)},
       FakeCall{"seek", {std::string("K"), uint64_t(42'999)}}},
      {"SetPosition", {stale, qlonglong(42'000'000)}, std::nullopt},
      // Relative to where the seek before left it.
      {"Seek", {qlonglong(5'000'000)}, FakeCall{"seek", {std::string("K"), uint64_t(47'999)}}},
      {"Seek", {qlonglong(-90'000'000)}, FakeCall{"seek", {std::string("K"), uint64_t(0)}}},
      // The track is 200 s long: its very end can be asked for, a position past it is ignored,
      // and a seek past it acts like Next.
      {"SetPosition",
       {trackId, qlonglong(200'000'000)},
       FakeCall{"seek", {std::string("K"), uint64_t(200'000)}}},
      {"SetPosition", {trackId, qlonglong(200'000'001)}, std::nullopt},
      {"SetPosition", {trackId, std::numeric_limits<qlonglong>::max()}, std::nullopt},
      {"Seek", {std::numeric_limits<qlonglong>::max()}, FakeCall{"next", {std::string("K")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    core->clearCalls();
    // One press after another, not a flood: the model's lane of each kind of command is free.
    time->advance(CommandLane::kDefaultInterval);
    const QDBusMessage reply = client.call(kPlayerInterface, QString::fromLatin1(c.method), c.args);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    if (c.expected) {
      // With the event loop running: the previous press's completion frees its lane, and a
      // loaded machine may deliver it only now.
      ASSERT_TRUE(waitUntil([&] { return core->callCount(c.expected->method) >= 1; }));
      EXPECT_EQ(core->callsTo(c.expected->method).front(), *c.expected);
    } else {
      settle();
      EXPECT_EQ(playbackCalls(), 0u);
    }
  }

  // A radio stream offers neither skipping nor seeking: those calls have no effect.
  NowPlaying stream = track("Live", std::nullopt, std::nullopt);
  show({kitchen(SourceKind::radio, TransportState::playing, stream)}, "K");
  core->clearCalls();
  for (const char* method : {"Next", "Previous", "Seek"}) {
    const QVariantList args =
        QByteArray(method) == "Seek" ? QVariantList{qlonglong(1'000'000)} : QVariantList{};
    EXPECT_EQ(client.call(kPlayerInterface, QString::fromLatin1(method), args).type(),
              QDBusMessage::ReplyMessage);
  }
  settle();
  EXPECT_EQ(playbackCalls(), 0u);
}

// A client that calls PlayPause in a loop (or a media key that repeats): while the speaker
// holds the first command nothing else goes out; then one more, the state the last call shows.
TEST_F(NowPlayingBusTest, AFloodOfPlayPauseCallsReachesTheCoreAsTwoCommands) {
  publisher->setMediaKeys(true);
  show({kitchen(SourceKind::queue, TransportState::pausedPlayback, track("Song", "Band"))}, "K");
  core->clearCalls();
  const auto gate = core->holdCalls("play");
  // An even count from paused: the last call shows paused.
  for (int i = 0; i < 1'000; ++i) {
    ASSERT_EQ(client.call(kPlayerInterface, u"PlayPause"_s).type(), QDBusMessage::ReplyMessage);
  }
  ASSERT_TRUE(gate->waitForArrivals(1));
  time->advance(CommandLane::kDefaultInterval);
  settle();
  EXPECT_EQ(playbackCalls(), 1u);
  EXPECT_EQ(client.property(u"PlaybackStatus"_s).toString(), u"Paused"_s);

  core->releaseAll();
  ASSERT_TRUE(waitUntil([&] { return core->callCount("pause") >= 1; }));
  time->advance(CommandLane::kDefaultInterval);
  settle();
  EXPECT_EQ(playbackCalls(), 2u);
  EXPECT_EQ(core->callsTo("pause").front(), (FakeCall{"pause", {std::string("K")}}));
  EXPECT_EQ(client.property(u"PlaybackStatus"_s).toString(), u"Paused"_s);
}

TEST_F(NowPlayingBusTest, RaiseBringsAMainWindowForward) {
  publisher->setMediaKeys(true);
  const QString root = u"org.mpris.MediaPlayer2"_s;
  EXPECT_TRUE(client.property(u"CanRaise"_s, root).toBool());
  const QDBusMessage reply = client.call(root, u"Raise"_s);
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(raised, 1);
}

TEST_F(NowPlayingBusTest, WithoutASelectionEveryCommandFailsWithADBusError) {
  publisher->setMediaKeys(true);
  const Group queue = kitchen(SourceKind::queue, TransportState::playing, track("Song", "Band"));
  for (const std::optional<std::string>& selected :
       {std::optional<std::string>(), std::optional<std::string>("gone")}) {
    show({queue}, selected);
    core->clearCalls();
    for (const char* method : {"PlayPause", "Play", "Pause", "Next", "Previous"}) {
      SCOPED_TRACE(method);
      const QDBusMessage reply = client.call(kPlayerInterface, QString::fromLatin1(method));
      EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
      EXPECT_EQ(reply.errorName(), u"org.mpris.MediaPlayer2.ombrix.Error.NoActionableItem"_s);
    }
    settle();
    EXPECT_EQ(playbackCalls(), 0u);
  }
}

TEST_F(NowPlayingBusTest, MediaKeysOffGivesTheBusNameBack) {
  const QString name = MprisService::serviceName();
  EXPECT_FALSE(client.nameHasOwner(name)) << "published before media keys were switched on";
  show({kitchen(SourceKind::queue, TransportState::playing, track("Song", "Band"))}, "K");

  publisher->setMediaKeys(true);
  EXPECT_TRUE(client.nameHasOwner(name));
  EXPECT_EQ(client.property(u"PlaybackStatus"_s).toString(), u"Playing"_s);

  publisher->setMediaKeys(false);
  EXPECT_FALSE(client.nameHasOwner(name));
  EXPECT_EQ(client.call(kPlayerInterface, u"PlayPause"_s).type(), QDBusMessage::ErrorMessage);
  settle();
  EXPECT_EQ(playbackCalls(), 0u);

  // Back on: the name and the current entry return.
  publisher->setMediaKeys(true);
  EXPECT_TRUE(client.nameHasOwner(name));
  EXPECT_EQ(client.property(u"Metadata"_s).toMap().value(u"xesam:title"_s), u"Song"_s);

  // Listeners hear of what changed, and only of that.
  ChangeListener listener;
  ASSERT_TRUE(listener.listen(client.bus()));
  show({kitchen(SourceKind::radio, TransportState::pausedPlayback, track("Song", "Band"))}, "K");
  ASSERT_TRUE(waitUntil([&] { return !listener.changes.empty(); }));
  settle();
  ASSERT_EQ(listener.changes.size(), 1u);
  const QVariantMap changed = listener.changes.front();
  EXPECT_EQ(changed.value(u"PlaybackStatus"_s).toString(), u"Paused"_s);
  EXPECT_EQ(changed.value(u"CanGoNext"_s), QVariant(false));
  EXPECT_EQ(changed.value(u"CanSeek"_s), QVariant(false));
  EXPECT_FALSE(changed.contains(u"Metadata"_s)) << "the track did not change";
}

// Album art reaches the desktop as a private file: published without it until the image is
// loaded, then with it; one file at a time, none once media keys are off.
TEST_F(NowPlayingBusTest, ArtIsPublishedAsAPrivateFileOnceLoaded) {
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  core->setResult("fetchArt", std::vector<uint8_t>(png.begin(), png.end()));

  NowPlaying np = track("Song", "Band");
  np.artKey = "http://192.168.1.20:1400/getaa?s=1&u=x";
  publisher->setMediaKeys(true);
  show({kitchen(SourceKind::queue, TransportState::playing, np)}, "K");

  // Not cached yet: the entry goes out without art, and the 640-pixel image is fetched.
  ASSERT_TRUE(core->waitForCallCount("fetchArt", 1));
  EXPECT_EQ(core->callsTo("fetchArt").front(), (FakeCall{"fetchArt", {*np.artKey, uint32_t(640)}}));
  QString artUrl;
  ASSERT_TRUE(waitUntil([&] {
    artUrl = client.property(u"Metadata"_s).toMap().value(u"mpris:artUrl"_s).toString();
    return !artUrl.isEmpty();
  }));
  const QString file = QUrl(artUrl).toLocalFile();
  EXPECT_TRUE(file.startsWith(artDir.path() + u'/')) << artUrl.toStdString();
  EXPECT_EQ(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(QImage(file, "PNG").size(), QSize(30, 20));

  // Another track's art replaces the file; a track without art removes it.
  np.title = "Other";
  np.artKey = "http://192.168.1.20:1400/getaa?s=1&u=y";
  show({kitchen(SourceKind::queue, TransportState::playing, np)}, "K");
  ASSERT_TRUE(waitUntil([&] {
    const QString url = client.property(u"Metadata"_s).toMap().value(u"mpris:artUrl"_s).toString();
    return !url.isEmpty() && url != artUrl;
  }));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(QDir(artDir.path()).entryList(QDir::Files).size(), 1);

  publisher->setMediaKeys(false);
  EXPECT_TRUE(QDir(artDir.path()).entryList(QDir::Files).isEmpty());
}

// Track notifications: one per group and track change in the background, replacing the group's
// previous one, with the body escaped.
TEST_F(NowPlayingBusTest, TrackChangesInTheBackgroundNotifyOncePerGroup) {
  NotificationServer server;
  BusClient serverBus(u"notifications"_s);
  ASSERT_TRUE(server.start(serverBus.bus()));
  publisher->setTrackNotifications(true);  // media keys stay off: notifications do not need them

  Group living = testing::group("L", {"L"});
  living.displayName = "Living & Dining";
  living.source = SourceKind::queue;
  living.transport = TransportState::playing;
  auto play = [&](Group g, NowPlaying np, TransportState transport = TransportState::playing) {
    g.nowPlaying = std::move(np);
    g.transport = transport;
    return g;
  };
  const Group k = kitchen(SourceKind::queue, TransportState::playing, std::nullopt);

  struct Step {
    const char* name;
    Group group;
    bool active;
    std::optional<NotificationServer::Shown> expected;  // id 0: any fresh id
  };
  const std::vector<Step> steps = {
      {"first track seen", play(k, track("One", "Band")), false, std::nullopt},
      {"next track", play(k, track("Two", "<b>Tom</b> & Co")), false,
       NotificationServer::Shown{0, u"Two"_s, u"&lt;b&gt;Tom&lt;/b&gt; &amp; Co — Kitchen"_s, 0}},
      {"same title, another artist", play(k, track("Two", "Band")), false,
       NotificationServer::Shown{41, u"Two"_s, u"Band — Kitchen"_s, 41}},
      {"in front", play(k, track("Three", "Band")), true, std::nullopt},
      {"while paused", play(k, track("Four", "Band"), TransportState::pausedPlayback), false,
       std::nullopt},
      {"another group", play(living, track("Five", std::nullopt)), false, std::nullopt},
      {"its next track", play(living, track("Six", std::nullopt)), false,
       NotificationServer::Shown{0, u"Six"_s, u"Living &amp; Dining"_s, 0}},
      {"back to the kitchen", play(k, track("Seven", "Band")), false, std::nullopt},
      {"the kitchen moves on", play(k, track("Eight", "Band")), false,
       NotificationServer::Shown{41, u"Eight"_s, u"Band — Kitchen"_s, 41}},
  };
  size_t seen = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    appActive = step.active;
    show({step.group}, step.group.coordinatorId);
    if (step.expected) {
      ASSERT_TRUE(waitUntil([&] { return server.shown.size() > seen; }));
      const NotificationServer::Shown& got = server.shown.at(seen);
      EXPECT_EQ(got.replacesId, step.expected->replacesId);
      EXPECT_EQ(got.summary, step.expected->summary);
      EXPECT_EQ(got.body, step.expected->body);
      ++seen;
    }
    settle();
    EXPECT_EQ(server.shown.size(), seen);
  }
  // Each group has its own notification: the living room's did not replace the kitchen's.
  ASSERT_EQ(server.shown.size(), 4u);
  EXPECT_NE(server.shown[2].id, server.shown[0].id);
}

}  // namespace
}  // namespace ombrix

#include "NowPlayingBusTest.moc"
