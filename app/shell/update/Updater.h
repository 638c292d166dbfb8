#pragma once

// The application's one updater, as the menus and the settings' Updates tab see it: observable
// properties over the update engine, the chosen channel in the user's settings, and the answer to
// the engine's question which channels it may offer.

#include "shell/update/UpdateEngine.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

namespace ombrix::update {

class UpdaterSettings;

class Updater : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool automaticUpdates READ automaticUpdates WRITE setAutomaticUpdates NOTIFY
                 automaticUpdatesChanged)
  Q_PROPERTY(Channel channel READ channel WRITE setChannel NOTIFY channelChanged)
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(QDateTime lastCheck READ lastCheck NOTIFY lastCheckChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

 public:
  // Stored by name in "updateChannel"; the names are frozen.
  enum class Channel { stable, beta };
  Q_ENUM(Channel)

  // Without `startEngine` (under a test runner) the updater has no engine for its whole life:
  // checks do nothing and `canCheckForUpdates` stays false.
  Updater(UpdaterSettings& settings, UpdateEngineConfig config, bool startEngine,
          QObject* parent = nullptr);
  ~Updater() override;
  Q_DISABLE_COPY(Updater)

  bool automaticUpdates() const { return m_automaticUpdates; }
  void setAutomaticUpdates(bool on);
  Channel channel() const { return m_channel; }
  void setChannel(Channel channel);
  bool canCheckForUpdates() const { return m_canCheckForUpdates; }
  // Invalid before the first check.
  QDateTime lastCheck() const { return m_lastCheck; }
  QString statusText() const { return m_statusText; }

  // The engine, or nullptr when it was not started.
  UpdateEngine* engine() const { return m_engine; }

  // The "Check for Updates…" action; does nothing without an engine.
  void checkForUpdates();

  // The channels besides "stable" whose updates may be offered: {"beta"} when "updateChannel"
  // holds exactly "beta", else none. Read from the settings each time, not from `channel`.
  QSet<QString> allowedChannels() const;

  static Channel channelFromStored(const QString& stored);
  static QString channelName(Channel channel);

 Q_SIGNALS:
  void automaticUpdatesChanged(bool on);
  void channelChanged(ombrix::update::Updater::Channel channel);
  void canCheckForUpdatesChanged(bool canCheck);
  void lastCheckChanged(const QDateTime& lastCheck);
  void statusTextChanged(const QString& text);
  // Something to tell the user now (see UpdateEngine::notice).
  void notice(const QString& text);

 private:
  void setCanCheckForUpdates(bool canCheck);
  void setLastCheck(const QDateTime& lastCheck);
  void setStatusText(const QString& text);

  UpdaterSettings& m_settings;
  bool m_automaticUpdates = false;
  Channel m_channel = Channel::stable;
  bool m_canCheckForUpdates = false;
  QDateTime m_lastCheck;
  QString m_statusText;
  UpdateEngine* m_engine = nullptr;
};

}  // namespace ombrix::update
