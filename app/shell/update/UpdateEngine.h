#pragma once

// The update engine: checks the feed once a day (or when asked), downloads a newer version in the
// background into the cache folder, verifies it and only then stages it, and installs it when the
// application quits if this is a self-contained install it may replace.
//
// Nothing unverified is kept: a download is hashed as it arrives and renamed to its staged name
// only after its length, its SHA-256 checksum and the Ed25519 signature of its feed entry have
// matched. The feed and every download are HTTPS only, verified against the system's CAs; a
// redirect never leaves HTTPS.

#include "shell/update/UpdateFeed.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkReply;

namespace ombrix::update {

class Sha256;
class UpdaterSettings;

struct UpdateEngineConfig {
  // The build's feed and key; the settings' overrides win when set.
  QString feedUrl;
  QString publicKey;
  // The running version: nothing at or below it is offered.
  QString currentVersion;
  QString currentBuild;
  // Where downloads are kept (a folder of the app's own inside its cache folder).
  QString downloadDirectory;
  // The self-contained executable that an update replaces on quit; empty when this install is
  // not one (see UpdateInstaller.h).
  QString installPath;
  // The clock of the schedule and of `lastCheck`.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  // How often the schedule looks whether a check is due, and when it first looks; 0 turns the
  // schedule's timer off (checkIfDue() still works).
  std::chrono::milliseconds pollInterval = std::chrono::hours(1);
  std::chrono::milliseconds firstPoll = std::chrono::seconds(30);
  // The whole feed request, and the longest silence while downloading.
  std::chrono::milliseconds feedTimeout = std::chrono::seconds(30);
  std::chrono::milliseconds downloadStallTimeout = std::chrono::seconds(60);
  // TLS settings of every request; the system's defaults unless a test supplies its own.
  std::optional<QSslConfiguration> tls;
};

// The build's options, the running version, `<cacheDirectory>/updates` and $APPIMAGE.
UpdateEngineConfig defaultEngineConfig(const QString& cacheDirectory);

// How long after the last check the next scheduled one is due.
inline constexpr auto kCheckInterval = std::chrono::hours(24);

class UpdateEngine : public QObject {
  Q_OBJECT

 public:
  UpdateEngine(UpdaterSettings& settings, UpdateEngineConfig config, QObject* parent = nullptr);
  ~UpdateEngine() override;
  Q_DISABLE_COPY(UpdateEngine)

  // Who answers which channels besides "stable" may be offered; asked at every check.
  void setAllowedChannels(std::function<QSet<QString>()> allowedChannels);

  // Starts the daily schedule and installs a staged update when the application quits.
  void start();

  // Whether scheduled checks run and download on their own (stored; on unless set off).
  bool automaticChecks() const;
  void setAutomaticChecks(bool on);

  // False while a check or its download runs.
  bool canCheckForUpdates() const { return m_canCheck; }
  // When the feed was last fetched and read; invalid before the first check.
  QDateTime lastCheck() const { return m_lastCheck; }
  // What the last check came to, for the settings' Updates tab.
  QString statusText() const { return m_statusText; }
  // The settings' feed address when set, else the build's; empty: this build has no updates.
  QString feedAddress() const;
  // The verified update waiting to be installed, or empty.
  QString stagedPath() const { return m_stagedPath; }

  // A check the user asked for: its outcome is always reported through `notice`.
  void checkForUpdates();
  // The schedule's check: runs when automatic checks are on, a feed is configured and the last
  // check is a day old (or in the future: the clock was set back).
  void checkIfDue();

  // Replaces the self-contained install with the staged update. Runs at quit; returns whether it
  // installed.
  bool installStagedUpdate();

 Q_SIGNALS:
  void canCheckForUpdatesChanged(bool canCheck);
  void lastCheckChanged(const QDateTime& lastCheck);
  void statusTextChanged(const QString& text);
  // Something the user should be told now (the outcome of a check they asked for, or where a
  // new version is when it cannot be installed here).
  void notice(const QString& text);

 private:
  struct Session;

  void beginCheck(bool userInitiated);
  QNetworkReply* get(const QUrl& url);
  void onFeedFinished();
  void startDownload(const UpdateEntry& entry);
  void onDownloadData();
  bool takeDownloadData(const QByteArray& data);
  void onDownloadFinished();
  void stage();
  void finish(const QString& text, bool tellUser);
  void fail(const QString& text);
  void setCanCheck(bool canCheck);
  void setStatusText(const QString& text);
  void armWatchdog(std::chrono::milliseconds timeout);

  UpdaterSettings& m_settings;
  UpdateEngineConfig m_config;
  std::function<QSet<QString>()> m_allowedChannels;
  QNetworkAccessManager m_network;
  QTimer m_schedule;
  QTimer m_watchdog;

  bool m_canCheck = true;
  QDateTime m_lastCheck;
  QString m_statusText;
  std::unique_ptr<Session> m_session;
  std::optional<UpdateEntry> m_staged;
  QString m_stagedPath;
};

}  // namespace ombrix::update
