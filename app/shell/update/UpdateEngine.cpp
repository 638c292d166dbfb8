/*
 * Runs one update check at a time as a chain of network callbacks: beginCheck fetches the feed,
 * onFeedFinished picks an entry and checks its signature, startDownload streams it into a .part
 * file, and onDownloadFinished checks and renames that file before stage reports the outcome.
 * State of a single check lives in m_session, while m_staged and m_stagedPath outlast it until the
 * quit handler installs them. A started check ends in finish, directly or through fail, which
 * drops the session and permits the next one. To cut a request short, code sets a flag and aborts
 * the reply, and the finished handler reads the flag.
 */
#include "shell/update/UpdateEngine.h"

#include "shell/update/BuildOptions.h"
#include "shell/update/UpdateCrypto.h"
#include "shell/update/UpdateInstaller.h"
#include "shell/update/UpdaterSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>

namespace ombrix::update {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "ombrix.update")

const QString kNoFeed =
    QStringLiteral("This build has no update feed; update Ombrix through your package manager.");

// The HTTP status of a finished reply; 0 when no answer arrived.
int httpStatus(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

// Exists from beginCheck until finish, the span in which network handlers may run, so they
// dereference m_session without a null test. The three flags record why a reply was aborted,
// because the reply itself only reports a cancelled operation.
struct UpdateEngine::Session {
  bool userInitiated = false;
  QByteArray publicKey;
  QPointer<QNetworkReply> reply;
  bool timedOut = false;
  bool tooLong = false;
  bool writeFailed = false;
  QByteArray body;
  std::optional<UpdateEntry> entry;
  std::unique_ptr<QFile> part;
  std::unique_ptr<Sha256> hash;
  qint64 received = 0;
};

UpdateEngineConfig defaultEngineConfig(const QString& cacheDirectory) {
  UpdateEngineConfig config;
  config.feedUrl = buildFeedUrl();
  config.publicKey = buildPublicKey();
  config.currentVersion = buildVersion();
  // An empty cache directory must stay empty here: QDir("").filePath("updates") would give a path
  // relative to the working directory. startDownload turns the empty value into a reported
  // failure.
  config.downloadDirectory = cacheDirectory.isEmpty()
                                 ? QString()
                                 : QDir(cacheDirectory).filePath(QStringLiteral("updates"));
  config.installPath = installPathFromEnvironment(QProcessEnvironment::systemEnvironment());
  return config;
}

UpdateEngine::UpdateEngine(UpdaterSettings& settings, UpdateEngineConfig config, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_config(std::move(config)),
      m_lastCheck(settings.lastCheck()) {
  m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  m_watchdog.setSingleShot(true);
  // The abort makes the reply emit finished, so the timeout is reported by the normal finished
  // handler and needs no cleanup of its own. timedOut has to be set first, since that handler may
  // run before abort() returns.
  connect(&m_watchdog, &QTimer::timeout, this, [this] {
    if (m_session && m_session->reply) {
      m_session->timedOut = true;
      m_session->reply->abort();
    }
  });
  // The timer starts with firstPoll and switches to pollInterval on its first tick; with the
  // defaults it fires after 30 seconds and then hourly. Each tick only asks whether a check is
  // due.
  connect(&m_schedule, &QTimer::timeout, this, [this] {
    m_schedule.setInterval(m_config.pollInterval);
    checkIfDue();
  });
}

UpdateEngine::~UpdateEngine() {
  if (m_session && m_session->reply) {
    // Disconnecting comes first because abort() emits finished, which would otherwise run the
    // handlers and emit signals from an engine that is being destroyed.
    m_session->reply->disconnect(this);
    m_session->reply->abort();
  }
}

void UpdateEngine::setAllowedChannels(std::function<QSet<QString>()> allowedChannels) {
  m_allowedChannels = std::move(allowedChannels);
}

void UpdateEngine::start() {
  if (m_config.pollInterval.count() > 0) {
    m_schedule.start(m_config.firstPoll);
  }
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &UpdateEngine::installStagedUpdate);
  }
}

bool UpdateEngine::automaticChecks() const {
  return m_settings.automaticUpdates().value_or(true);
}

void UpdateEngine::setAutomaticChecks(bool on) {
  m_settings.setAutomaticUpdates(on);
}

QString UpdateEngine::feedAddress() const {
  const auto configured = m_settings.feedUrlOverride();
  return configured.isEmpty() ? m_config.feedUrl : configured;
}

void UpdateEngine::checkForUpdates() {
  beginCheck(true);
}

void UpdateEngine::checkIfDue() {
  if (!m_canCheck || !automaticChecks()) {
    return;
  }
  if (feedAddress().isEmpty()) {
    return;  // nothing to check; a build without a feed never pretends to have checked
  }
  // With a last check at 10:00 on Monday, a poll at 09:59 on Tuesday returns here and one at 10:00
  // goes on. An invalid m_lastCheck, as before the first check, counts as due.
  const auto now = m_config.now();
  if (m_lastCheck.isValid() && now >= m_lastCheck &&
      now < m_lastCheck.addSecs(std::chrono::seconds(kCheckInterval).count())) {
    return;
  }
  beginCheck(false);
}

void UpdateEngine::beginCheck(bool userInitiated) {
  if (!m_canCheck) {
    return;
  }
  const auto feedText = feedAddress();
  // Not checking is said so, and only to a user who asked; the schedule stays quiet.
  const auto refuse = [this, userInitiated](const QString& text) {
    // A refusal happens before a session exists and leaves m_canCheck and m_lastCheck alone, so a
    // later attempt is not held back by it.
    setStatusText(text);
    if (userInitiated) {
      Q_EMIT notice(text);
    }
  };
  if (feedText.isEmpty()) {
    refuse(kNoFeed);
    return;
  }
  const QUrl feed(feedText, QUrl::StrictMode);
  if (!feed.isValid() || feed.scheme() != u"https" || feed.host().isEmpty()) {
    refuse(QStringLiteral("The update feed address must start with https://."));
    return;
  }
  const auto keyText = m_settings.publicKeyOverride().isEmpty() ? m_config.publicKey
                                                                : m_settings.publicKeyOverride();
  const auto key = decodePublicKey(keyText);
  if (!key) {
    refuse(
        QStringLiteral("This build has no valid key to verify updates with, so it cannot "
                       "update itself."));
    return;
  }

  m_session = std::make_unique<Session>();
  m_session->userInitiated = userInitiated;
  // The decoded key is kept for the whole check, so changing the override while the feed is
  // loading does not affect the entry being verified.
  m_session->publicKey = *key;
  setCanCheck(false);
  setStatusText(QStringLiteral("Checking for updates…"));

  auto* reply = get(feed);
  m_session->reply = reply;
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    auto& body = m_session->body;
    // The size is tested before the waiting bytes are read, so an oversized feed is never gathered
    // in memory. Exactly kMaxFeedBytes (1,048,576) still passes. Return straight after abort():
    // the finished handler may already have destroyed the session.
    if (body.size() + reply->bytesAvailable() > kMaxFeedBytes) {
      m_session->tooLong = true;
      reply->abort();
      return;
    }
    body += reply->readAll();
  });
  connect(reply, &QNetworkReply::finished, this, &UpdateEngine::onFeedFinished);
  // Armed once and not renewed by incoming data, so this limits the whole feed request, unlike the
  // download's watchdog.
  armWatchdog(m_config.feedTimeout);
}

QNetworkReply* UpdateEngine::get(const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("User-Agent", "Ombrix/" + m_config.currentVersion.toUtf8());
  request.setMaximumRedirectsAllowed(5);
  if (m_config.tls) {
    request.setSslConfiguration(*m_config.tls);
  }
  return m_network.get(request);
}

void UpdateEngine::armWatchdog(std::chrono::milliseconds timeout) {
  m_watchdog.start(timeout);
}

// Our own abort reasons are tested first, then the HTTP status, then the reply's error. An abort
// or a 404 also sets a reply error, so testing that earlier would hide the more precise message.
// Status 0 means no answer came and falls through to the error test.
void UpdateEngine::onFeedFinished() {
  m_watchdog.stop();
  auto* reply = m_session->reply.data();
  reply->deleteLater();
  m_session->reply = nullptr;
  if (m_session->timedOut) {
    fail(QStringLiteral("The update server did not answer in time. Try again later."));
    return;
  }
  if (m_session->tooLong) {
    fail(QStringLiteral("The update feed is too large to be an update feed."));
    return;
  }
  const int status = httpStatus(reply);
  if (status != 0 && status != 200) {
    fail(QStringLiteral("The update server answered with status %1.").arg(status));
    return;
  }
  // After redirects, url() is the address that finally answered, so the scheme is tested on that
  // and not on the configured feed.
  if (reply->error() != QNetworkReply::NoError || reply->url().scheme() != u"https") {
    fail(QStringLiteral("Could not reach the update server: %1").arg(reply->errorString()));
    return;
  }
  m_session->body += reply->readAll();
  const auto feed = parseUpdateFeed(m_session->body);
  if (!feed) {
    fail(QStringLiteral("The update feed could not be read."));
    return;
  }
  if (feed->skipped > 0) {
    qCWarning(lcUpdate) << "update feed: skipped" << feed->skipped << "unusable entries";
  }

  // Stamped once the feed has been read, whatever follows. An unreachable or unreadable feed
  // leaves the old time, so the next poll tries again, while a bad signature or failed download
  // waits out kCheckInterval.
  m_lastCheck = m_config.now();
  m_settings.setLastCheck(m_lastCheck);
  Q_EMIT lastCheckChanged(m_lastCheck);

  // Without a callback the set is empty, and selectUpdate then offers stable entries only.
  const auto allowed = m_allowedChannels ? m_allowedChannels() : QSet<QString>();
  const auto entry =
      selectUpdate(feed->entries, allowed, m_config.currentVersion, m_config.currentBuild);
  if (!entry) {
    finish(QStringLiteral("Ombrix %1 is the newest version.").arg(m_config.currentVersion),
           m_session->userInitiated);
    return;
  }
  if (!verifyEd25519(m_session->publicKey, signedMessage(*entry), entry->signature)) {
    fail(QStringLiteral("The update to Ombrix %1 is not signed with this app's key; it was not "
                        "downloaded.")
             .arg(entry->displayVersion()));
    return;
  }
  // The same update is already staged, so it is not fetched again. The existence test covers a
  // cache folder that was emptied in the meantime. stage() reads the version from the session,
  // hence the assignment before it.
  if (m_staged && m_staged->version == entry->version && m_staged->build == entry->build &&
      m_staged->sha256 == entry->sha256 && QFile::exists(m_stagedPath)) {
    m_session->entry = entry;
    stage();
    return;
  }
  startDownload(*entry);
}

void UpdateEngine::startDownload(const UpdateEntry& entry) {
  m_session->entry = entry;
  if (m_config.downloadDirectory.isEmpty() || !QDir().mkpath(m_config.downloadDirectory)) {
    fail(QStringLiteral("There is no cache folder to download the update into."));
    return;
  }
  const auto partPath =
      QDir(m_config.downloadDirectory).filePath(stagedFileName(entry) + QStringLiteral(".part"));
  // Truncating discards what an interrupted earlier attempt left under the same name; downloads
  // are not resumed, and the hash also starts from the first byte.
  m_session->part = std::make_unique<QFile>(partPath);
  if (!m_session->part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    fail(QStringLiteral("Could not save the update: %1").arg(m_session->part->errorString()));
    return;
  }
  m_session->hash = std::make_unique<Sha256>();
  setStatusText(QStringLiteral("Downloading Ombrix %1…").arg(entry.displayVersion()));

  auto* reply = get(entry.url);
  m_session->reply = reply;
  connect(reply, &QNetworkReply::readyRead, this, &UpdateEngine::onDownloadData);
  connect(reply, &QNetworkReply::finished, this, &UpdateEngine::onDownloadFinished);
  armWatchdog(m_config.downloadStallTimeout);
}

void UpdateEngine::onDownloadData() {
  // Each arrival restarts the countdown, so a slow download may take any length of time as long as
  // it is never silent for downloadStallTimeout.
  armWatchdog(m_config.downloadStallTimeout);
  // takeDownloadData has already set the flag that explains the abort. Nothing may touch m_session
  // after abort(), as the finished handler can end the session inside that call.
  if (!takeDownloadData(m_session->reply->readAll())) {
    m_session->reply->abort();
  }
}

bool UpdateEngine::takeDownloadData(const QByteArray& data) {
  auto& s = *m_session;
  // Bytes are counted before they are hashed or written, so the file never grows past the
  // announced length. With length 100 and 90 received, a chunk of 20 makes 110 and is dropped
  // whole.
  s.received += data.size();
  if (s.received > s.entry->length) {
    s.tooLong = true;
    return false;
  }
  s.hash->add(data);
  if (s.part->write(data) != data.size()) {
    s.writeFailed = true;
    return false;
  }
  return true;
}

void UpdateEngine::onDownloadFinished() {
  m_watchdog.stop();
  auto& s = *m_session;
  auto* reply = s.reply.data();
  reply->deleteLater();
  s.reply = nullptr;
  // This last read can itself set tooLong or writeFailed, so it has to come before both the flush
  // and the choice of message below.
  if (!s.tooLong && !s.writeFailed && reply->error() == QNetworkReply::NoError) {
    takeDownloadData(reply->readAll());  // whatever arrived with the end of the reply
  }
  // Buffered data may fail to reach the disk only now, for instance when it is full, so a failed
  // flush counts as a failed write.
  const bool written = !s.writeFailed && s.part->flush();
  s.part->close();

  const auto version = s.entry->displayVersion();
  // The first matching case wins, with our own abort reasons ahead of the reply's generic error.
  // The digest is taken last and only when the length matches, because result() can be called just
  // once.
  QString problem;
  if (s.timedOut) {
    problem = QStringLiteral("The download of Ombrix %1 stalled. Try again later.").arg(version);
  } else if (s.tooLong) {
    problem = QStringLiteral(
                  "The download of Ombrix %1 is larger than announced; it was "
                  "discarded.")
                  .arg(version);
  } else if (!written) {
    problem = QStringLiteral("Could not save the update: %1").arg(s.part->errorString());
  } else if (const int status = httpStatus(reply); status != 0 && status != 200) {
    problem =
        QStringLiteral("The download of Ombrix %1 failed with status %2.").arg(version).arg(status);
  } else if (reply->error() != QNetworkReply::NoError || reply->url().scheme() != u"https") {
    problem =
        QStringLiteral("The download of Ombrix %1 failed: %2").arg(version, reply->errorString());
  } else if (s.received != s.entry->length || s.hash->result() != s.entry->sha256) {
    problem = QStringLiteral(
                  "The download of Ombrix %1 does not match its checksum; it was "
                  "discarded.")
                  .arg(version);
  }
  if (!problem.isEmpty()) {
    s.part->remove();
    fail(problem);
    return;
  }

  // Verified: only now does the download get its staged name.
  const auto stagedPath = QDir(m_config.downloadDirectory).filePath(stagedFileName(*s.entry));
  // The record is dropped before its file is removed, so a failed rename below cannot leave
  // m_staged pointing at a file that is gone.
  if (stagedPath == m_stagedPath) {
    m_staged.reset();  // about to be replaced
    m_stagedPath.clear();
  }
  // QFile::rename does not overwrite an existing file, so the target must be cleared first.
  QFile::remove(stagedPath);
  // The staged file is a program, so it gets execute permission (0755) before it appears under its
  // final name.
  s.part->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther);
  if (!s.part->rename(stagedPath)) {
    const auto error = s.part->errorString();
    s.part->remove();
    fail(QStringLiteral("Could not save the update: %1").arg(error));
    return;
  }
  // Older downloads in our folder are of no use any more.
  QDir folder(m_config.downloadDirectory);
  // This also sweeps up .part files of other versions. The file of a previously staged update may
  // go too, since m_staged is replaced right after.
  for (const auto& name : folder.entryList(QDir::Files | QDir::Hidden)) {
    if (folder.filePath(name) != stagedPath) {
      folder.remove(name);
    }
  }
  m_staged = s.entry;
  m_stagedPath = stagedPath;
  stage();
}

void UpdateEngine::stage() {
  const auto version = m_session->entry->displayVersion();
  // When the install can be replaced, only a user who asked is told. Otherwise the user has to
  // act, so even a scheduled check sends the notice.
  if (canReplaceInstall(m_config.installPath)) {
    finish(QStringLiteral("Ombrix %1 will be installed when you quit Ombrix.").arg(version),
           m_session->userInitiated);
  } else {
    finish(QStringLiteral("Ombrix %1 has been downloaded to %2. This copy of Ombrix cannot "
                          "replace itself; install the new version from there.")
               .arg(version, QDir::toNativeSeparators(m_stagedPath)),
           true);
  }
}

void UpdateEngine::finish(const QString& text, bool tellUser) {
  // The session goes first, closing its file, and m_canCheck is true again before notice is sent,
  // so a slot on that signal may start a new check. References into the session are dead once this
  // returns, so callers must return at once.
  m_session.reset();
  setStatusText(text);
  setCanCheck(true);
  if (tellUser) {
    Q_EMIT notice(text);
  }
}

void UpdateEngine::fail(const QString& text) {
  qCWarning(lcUpdate).noquote() << "update check failed:" << text;
  finish(text, m_session && m_session->userInitiated);
}

bool UpdateEngine::installStagedUpdate() {
  // Nothing is installed while a check or download runs, as it may be replacing the staged file.
  // The version is compared again, so a staged file that is not newer than the running program is
  // left alone.
  if (!m_staged || !m_canCheck || !canReplaceInstall(m_config.installPath) ||
      !isNewer(*m_staged, m_config.currentVersion, m_config.currentBuild)) {
    return false;
  }
  const auto error =
      replaceInstall(m_stagedPath, m_staged->sha256, m_staged->length, m_config.installPath);
  if (!error.isEmpty()) {
    qCWarning(lcUpdate).noquote() << "update not installed:" << error;
    setStatusText(error);
    return false;
  }
  QFile::remove(m_stagedPath);
  setStatusText(QStringLiteral("Ombrix %1 is installed and starts the next time you open Ombrix.")
                    .arg(m_staged->displayVersion()));
  // Clearing the record makes a second call return false. After a failed install it is kept, so
  // another attempt remains possible.
  m_staged.reset();
  m_stagedPath.clear();
  return true;
}

void UpdateEngine::setCanCheck(bool canCheck) {
  if (m_canCheck != canCheck) {
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
  }
}

void UpdateEngine::setStatusText(const QString& text) {
  if (m_statusText != text) {
    m_statusText = text;
    Q_EMIT statusTextChanged(text);
  }
}

}  // namespace ombrix::update
