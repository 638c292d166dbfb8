/*
 * Drives the updater from feed to installed file against a loopback HTTPS server. A test publishes
 * releases with serveFeed(), which signs them and sets the routes, then calls start() to build the
 * updater and check() to run one check and get the message shown to the user. It then compares
 * that message with the files on disk, the stored settings and the paths the server was asked for.
 * The clock is a field of the harness, so times are exact. The last two tests need no server and
 * cover the wrapper and its stored settings.
 */
#include "shell/update/Updater.h"

#include "FeedServer.h"
#include "shell/update/UpdaterSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

// Readable failure output; found by argument-dependent lookup in QString's (global) namespace.
void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
// QStringList is a QList of QString, so the lookup finds this one through the element type.
void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace ombrix::update {
namespace {

using test::FeedServer;
using test::TestCertificate;
using test::TestSigner;

// Settings held in plain fields, so a test can preset a value or read back what was stored.
// Setting a field directly does not count as a write; going through the setters for the channel
// and the automatic flag does, which shows needless writes.
class MemorySettings final : public UpdaterSettings {
 public:
  QString channel;
  // Empty means the user never chose, which differs from a stored false.
  std::optional<bool> automatic;
  QDateTime last;
  QString feed;
  QString key;
  int channelWrites = 0;
  int automaticWrites = 0;

  QString channelValue() const override { return channel; }
  void setChannelValue(const QString& value) override {
    channel = value;
    ++channelWrites;
  }
  std::optional<bool> automaticUpdates() const override { return automatic; }
  void setAutomaticUpdates(bool on) override {
    automatic = on;
    ++automaticWrites;
  }
  QDateTime lastCheck() const override { return last; }
  void setLastCheck(const QDateTime& when) override { last = when; }
  QString feedUrlOverride() const override { return feed; }
  QString publicKeyOverride() const override { return key; }
};

// Made once per run and shared: the server presents this certificate and config() makes it the
// client's only authority, so both sides need the same one.
const TestCertificate& certificate() {
  static const TestCertificate made = test::makeLoopbackCertificate();
  return made;
}

// Stands for the app's own key. config() hands out its public half and entryFor() signs with it,
// so both have to use the one key pair.
TestSigner& signer() {
  static TestSigner key;
  return key;
}

// How a release in the feed differs from a good one.
enum class Fault {
  none,
  otherKey,
  relabelled,
  wrongChecksum,
  longerThanAnnounced,
  shorterThanAnnounced
};

// The defaults make {"0.2.0"} a good stable release, so a case spells out only what differs.
struct Release {
  const char* version;
  const char* channel = "stable";
  Fault fault = Fault::none;
};

// The version is part of the bytes, so an installed or staged file shows which release it came
// from. For 0.2.0 the text is 24 bytes long, and 8000 copies make 192000 bytes.
QByteArray payloadOf(const QString& version) {
  return QByteArray("Ombrix " + version.toUtf8() + " executable ").repeated(8000);
}

// Fixed, so a recorded check time can be compared for equality.
const QDateTime kNow(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());

const QString kNoFeed =
    QStringLiteral("This build has no update feed; update Ombrix through your package manager.");

// One updater over its own folder, settings and loopback feed server.
struct Harness {
  // Members are destroyed in reverse order, so the updater goes first, while the settings, the
  // server and the folder it works with still exist.
  QTemporaryDir dir;
  FeedServer server{certificate()};
  MemorySettings settings;
  QDateTime now = kNow;
  QString installPath;
  std::unique_ptr<Updater> updater;

  // Writes known bytes as the current install, so a test can tell an untouched install from a
  // replaced one.
  Harness() {
    installPath = dir.filePath(QStringLiteral("Ombrix.AppImage"));
    QFile install(installPath);
    EXPECT_TRUE(install.open(QIODevice::WriteOnly));
    install.write("the running version");
  }

  // A complete working setup; tests change single fields of the returned copy before passing it to
  // start().
  UpdateEngineConfig config() {
    UpdateEngineConfig c;
    c.feedUrl = server.url(QStringLiteral("/feed.json")).toString();
    c.publicKey = signer().publicKeyBase64();
    c.currentVersion = QStringLiteral("0.1.0");
    c.currentBuild = QStringLiteral("5");
    c.downloadDirectory = downloadDirectory();
    c.installPath = installPath;
    // Reads the field at each call, so a test can move the updater's clock by assigning now after
    // start().
    c.now = [this] { return now; };
    // The tests run the schedule themselves by calling checkIfDue().
    c.pollInterval = 0ms;
    // Both timeouts are longer than the 15 seconds check() waits, so an unplanned hang shows up as
    // "<nothing told>" and not as a timeout message.
    c.feedTimeout = 20s;
    c.downloadStallTimeout = 20s;
    auto tls = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities, so the server's certificate is still verified, but against
    // the test certificate alone.
    tls.setCaCertificates({certificate().certificate});
    c.tls = tls;
    return c;
  }

  // Must be called before check(), which uses the updater without testing for null. The settings
  // are passed by reference, so what the updater stores can be read from the harness.
  Updater& start(UpdateEngineConfig c) {
    updater = std::make_unique<Updater>(settings, std::move(c), true);
    return *updater;
  }
  Updater& start() { return start(config()); }

  // Lies below the folder of the install, so downloads do not show up among the files beside it.
  QString downloadDirectory() const { return dir.filePath(QStringLiteral("cache/updates")); }

  // Hidden files are listed too, so a partial download under a dotted name would be noticed. A
  // folder that was never created gives an empty list.
  QStringList downloads() const {
    return QDir(downloadDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  QByteArray installed() const {
    QFile file(installPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Publishes the release's payload on the server and returns its feed entry. The server holds the
  // real payload in full whatever the fault is; a fault changes only what the entry claims or who
  // signed it.
  QJsonObject entryFor(const Release& release) {
    const auto version = QString::fromLatin1(release.version);
    const auto payload = payloadOf(version);
    const auto path = QStringLiteral("/download/Ombrix-%1.AppImage").arg(version);
    server.setRoute(path, {payload});

    UpdateEntry entry;
    entry.version = version;
    entry.channel = QString::fromLatin1(release.channel);
    entry.length = payload.size();
    entry.sha256 = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    // These faults are put in before signing, so the signature over the wrong values is genuine
    // and only the check of the downloaded bytes can catch them. With 192000 bytes served for
    // 0.2.0, the announced length becomes 191999 or 192001.
    switch (release.fault) {
      case Fault::wrongChecksum:
        entry.sha256 = QCryptographicHash::hash("something else", QCryptographicHash::Sha256);
        break;
      case Fault::longerThanAnnounced:
        entry.length = payload.size() - 1;
        break;
      case Fault::shorterThanAnnounced:
        entry.length = payload.size() + 1;
        break;
      default:
        break;
    }
    QByteArray signature;
    if (release.fault == Fault::otherKey) {
      // A temporary signer has a fresh key, so the signature is well formed but does not match the
      // configured public key.
      signature = TestSigner().sign(signedMessage(entry));
    } else if (release.fault == Fault::relabelled) {
      // A genuinely signed old release presented as a new version.
      auto old = entry;
      // Only the version differs from what the feed claims. Length and checksum fit the payload,
      // so the refusal has to come from the version being covered by the signature.
      old.version = QStringLiteral("0.0.5");
      signature = signer().sign(signedMessage(old));
    } else {
      signature = signer().sign(signedMessage(entry));
    }
    return QJsonObject{
        {QStringLiteral("version"), entry.version},
        {QStringLiteral("channel"), entry.channel},
        {QStringLiteral("url"), server.url(path).toString()},
        {QStringLiteral("length"), entry.length},
        {QStringLiteral("sha256"), QString::fromLatin1(entry.sha256.toHex())},
        {QStringLiteral("ed25519"), QString::fromLatin1(signature.toBase64())},
    };
  }

  // Can be called again to change the feed while the updater runs: the new feed replaces the old
  // one, while download routes set earlier stay.
  void serveFeed(const QList<Release>& releases) {
    QJsonArray entries;
    for (const auto& release : releases) {
      entries.append(entryFor(release));
    }
    server.setRoute(QStringLiteral("/feed.json"),
                    {QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson()});
  }

  // Runs a check the user asked for and returns what the user is told.
  QString check() {
    // The spy has to exist before the check starts, because some refusals are announced during the
    // call itself. In that case waiting would be for a second notice, so the wait is skipped when
    // one is already there.
    QSignalSpy notices(updater.get(), &Updater::notice);
    updater->checkForUpdates();
    if (notices.isEmpty() && !notices.wait(15000)) {
      return QStringLiteral("<nothing told>");
    }
    // One check tells the user one thing, also when it fails.
    EXPECT_EQ(notices.size(), 1);
    return notices.constFirst().constFirst().toString();
  }

  // Counts a request even if the download was cut off or never answered, so it shows whether the
  // updater went past the signature check.
  bool downloadRequested() const {
    for (const auto& path : server.requests()) {
      if (path.startsWith(QStringLiteral("/download/"))) {
        return true;
      }
    }
    return false;
  }
};

QString installedOnQuit(const char* version) {
  return QStringLiteral("Ombrix %1 will be installed when you quit Ombrix.")
      .arg(QString::fromLatin1(version));
}

// Runs one check per case from feed to staged file. The signature covers the entry, so a bad one
// is refused before anything is fetched; a wrong checksum or length can be seen only in the
// downloaded bytes. That is why the two signature cases expect no download and the other faulty
// ones do.
TEST(UpdaterNetTest, StagesOnlyAVerifiedNewerReleaseOfAnAllowedChannel) {
  const QString notSigned = QStringLiteral(
      "The update to Ombrix 0.2.0 is not signed with this app's key; it was not downloaded.");
  const QString badChecksum =
      QStringLiteral("The download of Ombrix 0.2.0 does not match its checksum; it was discarded.");
  struct Case {
    const char* name;
    const char* storedChannel;
    QList<Release> releases;
    const char* staged;  // nullptr: nothing
    QString told;
    bool downloads;
  };
  // Shared by three cases, so only the stored channel decides which release is chosen. The match
  // is exact: "Beta" gets the stable release.
  const QList<Release> stableAndBeta{{"0.2.0", "stable"}, {"0.3.0", "beta"}};
  const Case cases[] = {
      {"stable channel", "", stableAndBeta, "0.2.0", installedOnQuit("0.2.0"), true},
      {"beta channel", "beta", stableAndBeta, "0.3.0", installedOnQuit("0.3.0"), true},
      {"\"Beta\" is not the beta channel", "Beta", stableAndBeta, "0.2.0", installedOnQuit("0.2.0"),
       true},
      {"older, equal and a pre-release of the running version",
       "beta",
       {{"0.0.9"}, {"0.1.0"}, {"0.1.0-beta.2", "beta"}},
       nullptr,
       QStringLiteral("Ombrix 0.1.0 is the newest version."),
       false},
      {"signed by another key",
       "",
       {{"0.2.0", "stable", Fault::otherKey}},
       nullptr,
       notSigned,
       false},
      {"an old release relabelled",
       "",
       {{"0.2.0", "stable", Fault::relabelled}},
       nullptr,
       notSigned,
       false},
      {"wrong checksum",
       "",
       {{"0.2.0", "stable", Fault::wrongChecksum}},
       nullptr,
       badChecksum,
       true},
      {"shorter than announced",
       "",
       {{"0.2.0", "stable", Fault::shorterThanAnnounced}},
       nullptr,
       badChecksum,
       true},
      {"longer than announced",
       "",
       {{"0.2.0", "stable", Fault::longerThanAnnounced}},
       nullptr,
       QStringLiteral("The download of Ombrix 0.2.0 is larger than announced; it was discarded."),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.settings.channel = QString::fromLatin1(c.storedChannel);
    h.serveFeed(c.releases);
    auto& updater = h.start();

    EXPECT_EQ(h.check(), c.told);
    EXPECT_TRUE(updater.canCheckForUpdates());
    // The feed was read in each case, so the time is recorded even when the release was refused.
    EXPECT_EQ(updater.lastCheck(), kNow);
    EXPECT_EQ(h.settings.last, kNow);
    EXPECT_EQ(h.downloadRequested(), c.downloads);
    if (c.staged == nullptr) {
      // A discarded download leaves no file behind, not even a partial one.
      EXPECT_EQ(h.downloads(), QStringList());
      EXPECT_EQ(updater.engine()->stagedPath(), QString());
      // With nothing staged the install step reports false and leaves the current file as it was.
      EXPECT_FALSE(updater.engine()->installStagedUpdate());
      EXPECT_EQ(h.installed(), QByteArray("the running version"));
    } else {
      const auto version = QString::fromLatin1(c.staged);
      const auto name = QStringLiteral("Ombrix-%1.AppImage").arg(version);
      // Exactly one file, under its final name: no partial download remains next to it.
      EXPECT_EQ(h.downloads(), QStringList{name});
      QFile staged(QDir(h.downloadDirectory()).filePath(name));
      ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
      EXPECT_EQ(staged.readAll(), payloadOf(version));
    }
  }
}

// Checks three times with one updater: 0.2.0 is staged, then 0.3.0 replaces it, then the unchanged
// feed is read again.
TEST(UpdaterNetTest, ANewerReleaseReplacesTheStagedOneAndTheSameOneIsNotFetchedAgain) {
  Harness h;
  h.serveFeed({{"0.2.0"}});
  auto& updater = h.start();
  EXPECT_EQ(h.check(), installedOnQuit("0.2.0"));

  h.serveFeed({{"0.2.0"}, {"0.3.0"}});
  EXPECT_EQ(h.check(), installedOnQuit("0.3.0"));
  // The file of 0.2.0 is gone, so superseded downloads do not pile up.
  EXPECT_EQ(h.downloads(), QStringList{QStringLiteral("Ombrix-0.3.0.AppImage")});

  // The user gets the same message again, now for the file already staged. The request list below
  // covers all three checks and shows one download per version.
  EXPECT_EQ(h.check(), installedOnQuit("0.3.0"));
  EXPECT_EQ(h.server.requests().filter(QStringLiteral("/download/")),
            (QStringList{QStringLiteral("/download/Ombrix-0.2.0.AppImage"),
                         QStringLiteral("/download/Ombrix-0.3.0.AppImage")}));

  // Installs the release staged last, not the first one downloaded.
  EXPECT_TRUE(updater.engine()->installStagedUpdate());
  EXPECT_EQ(h.installed(), payloadOf(QStringLiteral("0.3.0")));
}

TEST(UpdaterNetTest, AFailedCheckEndsInAClearErrorAndCheckingComesBack) {
  struct Case {
    const char* name;
    FeedServer::Route feed;
    // Empty means the feed itself is at fault; otherwise the feed is good and its download gets
    // this mode.
    std::optional<FeedServer::Route::Mode> download;
    QString told;
    // Whether a check time is recorded: reading the feed counts as a check even if the download
    // then fails.
    bool feedRead;
  };
  using Mode = FeedServer::Route::Mode;
  const Case cases[] = {
      {"feed hangs",
       {{}, 200, Mode::hang},
       std::nullopt,
       QStringLiteral("The update server did not answer in time. Try again later."),
       false},
      {"feed is not JSON",
       {"<html>maintenance</html>"},
       std::nullopt,
       QStringLiteral("The update feed could not be read."),
       false},
      {"feed missing",
       {"gone", 404},
       std::nullopt,
       QStringLiteral("The update server answered with status 404."),
       false},
      {"download stalls",
       {},
       Mode::stall,
       QStringLiteral("The download of Ombrix 0.2.0 stalled. Try again later."),
       true},
      {"download hangs",
       {},
       Mode::hang,
       QStringLiteral("The download of Ombrix 0.2.0 stalled. Try again later."),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Has to come first, because it sets both routes with good answers; the lines below then
    // overwrite only the one under test.
    h.serveFeed({{"0.2.0"}});
    if (c.download) {
      const auto path = QStringLiteral("/download/Ombrix-0.2.0.AppImage");
      // In stall mode 96000 of the 192000 bytes arrive before the silence, in hang mode none; both
      // must end at the same stall deadline.
      h.server.setRoute(path, {payloadOf(QStringLiteral("0.2.0")), 200, *c.download});
    } else {
      h.server.setRoute(QStringLiteral("/feed.json"), c.feed);
    }
    // Only what is meant to hang gets a short deadline.
    auto config = h.config();
    if (c.download) {
      config.downloadStallTimeout = 1s;
    } else if (c.feed.mode == FeedServer::Route::Mode::hang) {
      config.feedTimeout = 1s;
    }
    auto& updater = h.start(config);
    // Attached after the start, so it records only what the check itself changes.
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);

    EXPECT_EQ(h.check(), c.told);
    // Checking is switched off when the check begins and on again when it ends. A missing second
    // signal would leave the menu item disabled after an error.
    ASSERT_EQ(canCheck.size(), 2);
    EXPECT_FALSE(canCheck[0][0].toBool());
    EXPECT_TRUE(canCheck[1][0].toBool());
    EXPECT_EQ(updater.statusText(), c.told);
    EXPECT_EQ(updater.lastCheck().isValid(), c.feedRead);
    // The half that arrived before a stall is removed as well.
    EXPECT_EQ(h.downloads(), QStringList());

    // Checking works again afterwards.
    h.serveFeed({});
    EXPECT_EQ(h.check(), QStringLiteral("Ombrix 0.1.0 is the newest version."));
  }
}

// A feed or key in the settings stands in for a missing one and wins over the build's. Each case
// starts from a complete configuration, takes away what the build lacks and then adds the
// overrides.
TEST(UpdaterNetTest, ChecksOnlyWithAnHttpsFeedAndAKeyFromTheBuildOrTheSettings) {
  struct Case {
    const char* name;
    bool buildFeed;
    bool buildKey;
    const char* feedOverride;  // "server", "http" or ""
    const char* keyOverride;   // "ours", "other" or ""
    QString told;
  };
  const Case cases[] = {
      {"a build without a feed", false, false, "", "", kNoFeed},
      {"a build with a key but no feed", false, true, "", "", kNoFeed},
      {"feed and key from the settings", false, false, "server", "ours", installedOnQuit("0.2.0")},
      {"an http feed", true, true, "http", "",
       QStringLiteral("The update feed address must start with https://.")},
      {"a feed without a key", true, false, "", "",
       QStringLiteral(
           "This build has no valid key to verify updates with, so it cannot update itself.")},
      {"the settings' key wins", true, true, "", "other",
       QStringLiteral("The update to Ombrix 0.2.0 is not signed with this app's key; it was not "
                      "downloaded.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.serveFeed({{"0.2.0"}});
    auto config = h.config();
    // Kept before the build's address is cleared, since the overrides are made from it.
    const auto feed = config.feedUrl;
    if (!c.buildFeed) {
      config.feedUrl.clear();
    }
    if (!c.buildKey) {
      config.publicKey.clear();
    }
    if (QByteArray(c.feedOverride) == "server") {
      h.settings.feed = feed;
    } else if (QByteArray(c.feedOverride) == "http") {
      // Only the scheme changes, so host, port and path still lead to the running server and the
      // refusal is due to the scheme alone.
      h.settings.feed = QString(feed).replace(QStringLiteral("https:"), QStringLiteral("http:"));
    }
    if (QByteArray(c.keyOverride) == "ours") {
      h.settings.key = signer().publicKeyBase64();
    } else if (QByteArray(c.keyOverride) == "other") {
      // A valid key that signed nothing here. The release is signed with the build's key, so the
      // refusal shows that the settings' key was used.
      h.settings.key = TestSigner().publicKeyBase64();
    }
    // Switched on so that the scheduled check further down is held back by the configuration and
    // not by this setting.
    h.settings.automatic = true;
    auto& updater = h.start(config);
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    // Without a feed there is nothing to check: the menu item is off, as the Updates tab is.
    const bool hasFeed = c.buildFeed || QByteArray(c.feedOverride) != "";
    // A feed is enough to enable checking. With an http address or without a key the check can be
    // asked for and ends in an explanation.
    EXPECT_EQ(updater.canCheckForUpdates(), hasFeed);

    EXPECT_EQ(h.check(), c.told);
    // The feed is fetched only in the cases that end in a staged update or a signature refusal;
    // the others are turned down before any request.
    const bool checked = c.told == installedOnQuit("0.2.0") || c.told.contains(u"not signed");
    EXPECT_EQ(!h.server.requests().isEmpty(), checked);
    EXPECT_EQ(updater.lastCheck().isValid(), checked);
    EXPECT_EQ(h.settings.last.isValid(), checked);
    if (!checked) {
      // Never pretends to have checked: nothing ran, nothing changed, the schedule stays quiet.
      EXPECT_TRUE(canCheck.isEmpty());
      // Three days on, a schedule with a usable configuration would be due.
      h.now = kNow.addDays(3);
      QSignalSpy notices(&updater, &Updater::notice);
      updater.engine()->checkIfDue();
      EXPECT_TRUE(notices.isEmpty());
      EXPECT_TRUE(h.server.requests().isEmpty());
    }
  }
}

// Without the test's TLS settings the updater falls back to its normal trust, which does not know
// the loopback certificate. The handshake fails before a path is sent, so the server records no
// request and no check time is stored.
TEST(UpdaterNetTest, TheProductsOwnTrustDoesNotIncludeTheTestCertificate) {
  Harness h;
  h.serveFeed({{"0.2.0"}});
  auto config = h.config();
  config.tls.reset();
  auto& updater = h.start(config);

  // Only the start is compared; what follows the colon is the reason for the failure.
  EXPECT_TRUE(h.check().startsWith(u"Could not reach the update server: "));
  EXPECT_TRUE(h.server.requests().isEmpty());
  EXPECT_FALSE(updater.lastCheck().isValid());
  EXPECT_EQ(h.downloads(), QStringList());
}

// The staged file is verified a second time when it is installed, since it may lie on disk for
// long after the download.
TEST(UpdaterNetTest, InstallsOnQuitOnlyASelfContainedInstallAndOnlyVerifiedBytes) {
  struct Case {
    const char* name;
    bool selfContained;
    bool stagedFileChanged;
    bool installed;
  };
  const Case cases[] = {
      {"self-contained", true, false, true},
      {"staged file changed after verification", true, true, false},
      {"packaged install", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.serveFeed({{"0.2.0"}});
    auto config = h.config();
    if (!c.selfContained) {
      // An empty path tells the updater that it cannot replace itself. The release is still
      // downloaded, and the user is told where to find it.
      config.installPath.clear();
    }
    auto& updater = h.start(config);
    const auto stagedPath =
        QDir(h.downloadDirectory()).filePath(QStringLiteral("Ombrix-0.2.0.AppImage"));
    EXPECT_EQ(h.check(), c.selfContained
                             ? installedOnQuit("0.2.0")
                             : QStringLiteral("Ombrix 0.2.0 has been downloaded to %1. This copy "
                                              "of Ombrix cannot replace itself; install the new "
                                              "version from there.")
                                   .arg(stagedPath));
    if (c.stagedFileChanged) {
      QFile staged(stagedPath);
      // ReadWrite keeps the contents. Byte 100 is the fifth letter of a copy of the 24-byte text,
      // so one "i" becomes "X" while the size stays 192000, and only the checksum can reveal it.
      // The file is closed at the end of this block, before the install reads it.
      ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
      staged.seek(100);
      staged.write("X");
    }

    EXPECT_EQ(updater.engine()->installStagedUpdate(), c.installed);
    EXPECT_EQ(h.installed(),
              c.installed ? payloadOf(QStringLiteral("0.2.0")) : QByteArray("the running version"));
    // Installing uses the staged file up, while a refused install leaves it where it is.
    EXPECT_EQ(QFile::exists(stagedPath), !c.installed);
    if (c.installed) {
      // The old install was written as a plain file, so the permission to execute has to come from
      // the install step.
      EXPECT_TRUE(QFileInfo(h.installPath).isExecutable());
    }
    // No half-written copy is left beside the install.
    EXPECT_EQ(QDir(h.dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Ombrix.AppImage")});
  }
}

// The limit is 24 hours, with exactly 24 already due. A last check in the future counts as due;
// otherwise a clock set back would stop the checks until that time came round again.
TEST(UpdaterNetTest, TheScheduleChecksOnceADayWhenAutomaticChecksAreOn) {
  struct Case {
    const char* name;
    std::optional<bool> automatic;
    // Hours before kNow; a negative number lies after it, and empty means no check was recorded.
    std::optional<int> lastCheckHoursAgo;
    bool checks;
  };
  const Case cases[] = {
      {"never checked, automatic by default", std::nullopt, std::nullopt, true},
      {"checked 23 hours ago", true, 23, false},
      {"checked a day ago", true, 24, true},
      {"checked 25 hours ago", true, 25, true},
      {"automatic checks off", false, 48, false},
      {"last check in the future (clock set back)", true, -2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.serveFeed({});
    h.settings.automatic = c.automatic;
    if (c.lastCheckHoursAgo) {
      // 23 hours ago is 82800 seconds before kNow, and -2 gives 7200 seconds after it.
      h.settings.last = kNow.addSecs(-3600 * *c.lastCheckHoursAgo);
    }
    auto& updater = h.start();
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    QSignalSpy notices(&updater, &Updater::notice);

    updater.engine()->checkIfDue();
    if (c.checks) {
      // The first signal marks the start of the check and the second its end. Both may have
      // arrived by the time the first wait returns, so the count is tested before waiting again.
      ASSERT_TRUE(canCheck.wait(15000));
      ASSERT_TRUE(canCheck.size() == 2 || canCheck.wait(15000));
      EXPECT_EQ(updater.lastCheck(), kNow);
    } else {
      EXPECT_TRUE(canCheck.isEmpty());
    }
    // One request for the feed and nothing else: the feed is empty, so there is nothing to
    // download.
    EXPECT_EQ(h.server.requests(),
              c.checks ? QStringList{QStringLiteral("/feed.json")} : QStringList());
    // A background check that finds nothing tells the user nothing.
    EXPECT_TRUE(notices.isEmpty());
  }
}

// Looks first at an updater built without an engine and then at one with it, over the same
// settings.
TEST(UpdaterTest, WrapsTheEngineAndKeepsTheChannel) {
  MemorySettings settings;
  settings.channel = QStringLiteral("Beta");
  {
    // The last argument is false, so no engine is made: checking is off and asking for it stays
    // silent. The stored "Beta" is not a known channel and reads as stable.
    Updater idle(settings, {}, false);
    QSignalSpy notices(&idle, &Updater::notice);
    EXPECT_EQ(idle.engine(), nullptr);
    EXPECT_FALSE(idle.canCheckForUpdates());
    EXPECT_FALSE(idle.automaticUpdates());
    EXPECT_EQ(idle.channel(), Updater::Channel::stable);
    EXPECT_EQ(idle.allowedChannels(), QSet<QString>());
    idle.checkForUpdates();
    EXPECT_TRUE(notices.isEmpty());
  }

  // A stored choice the engine starts with, so setting false again further down is no change.
  settings.automatic = false;
  UpdateEngineConfig config;
  config.pollInterval = 0ms;
  Updater updater(settings, config, true);
  QSignalSpy channelChanges(&updater, &Updater::channelChanged);
  QSignalSpy automaticChanges(&updater, &Updater::automaticUpdatesChanged);
  EXPECT_FALSE(updater.automaticUpdates());

  updater.setChannel(Updater::Channel::beta);
  // The stored text is the lower-case name that the feed's entries use.
  EXPECT_EQ(settings.channel, QStringLiteral("beta"));
  EXPECT_EQ(updater.allowedChannels(), QSet<QString>{QStringLiteral("beta")});
  updater.setChannel(Updater::Channel::beta);
  // The count covers the whole test so far, so neither updater rewrote the unknown "Beta" when it
  // was built.
  EXPECT_EQ(settings.channelWrites, 2);  // written again, announced once
  EXPECT_EQ(channelChanges.size(), 1);

  updater.setAutomaticUpdates(false);  // what the engine already has: nothing written
  EXPECT_EQ(settings.automaticWrites, 0);
  updater.setAutomaticUpdates(true);
  EXPECT_EQ(settings.automaticWrites, 1);
  EXPECT_EQ(settings.automatic, true);
  // The signal follows a real change only: setting false over false announced nothing.
  EXPECT_EQ(automaticChanges.size(), 1);
}

// Writes through one store, then reads through a second one on the same file, so the values have
// to survive being saved as text.
TEST(UpdaterTest, QSettingsKeepWhatTheUpdaterStores) {
  QTemporaryDir dir;
  const auto path = dir.filePath(QStringLiteral("settings.ini"));
  // The 250 milliseconds show that the time is kept in full and not cut to seconds.
  const QDateTime when(QDate(2026, 12, 1), QTime(9, 30, 15, 250), QTimeZone::utc());
  {
    // Leaving this block destroys the store, which writes its values to the file before the second
    // one opens it.
    QSettings store(path, QSettings::IniFormat);
    QSettingsUpdaterSettings settings(store);
    // Nothing is stored yet, so the answer is empty and not false; the caller can then apply its
    // default.
    EXPECT_EQ(settings.automaticUpdates(), std::nullopt);
    EXPECT_FALSE(settings.lastCheck().isValid());
    settings.setAutomaticUpdates(false);
    settings.setLastCheck(when);
    settings.setChannelValue(QStringLiteral("beta"));
    // The settings interface has no setter for the overrides, so the value goes in under its key
    // by hand.
    store.setValue(QStringLiteral("updateFeedURL"), QStringLiteral("https://feed.example/f.json"));
  }
  QSettings store(path, QSettings::IniFormat);
  const QSettingsUpdaterSettings settings(store);
  EXPECT_EQ(settings.automaticUpdates(), false);  // not lost as "absent" to a typeless store
  EXPECT_EQ(settings.lastCheck(), when);
  EXPECT_EQ(settings.channelValue(), QStringLiteral("beta"));
  EXPECT_EQ(settings.feedUrlOverride(), QStringLiteral("https://feed.example/f.json"));
  // An override that was never stored reads as an empty text.
  EXPECT_EQ(settings.publicKeyOverride(), QString());
}

}  // namespace
}  // namespace ombrix::update
