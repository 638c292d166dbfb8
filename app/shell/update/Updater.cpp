/*
 * Mirrors the update engine's state in observable properties and passes the user's choices back to
 * the engine and the settings. Engine signals arrive in the private setters, which emit only when
 * a value really changes. The channel takes another way: it is written to the settings, and the
 * engine asks for it through a callback.
 */
#include "shell/update/Updater.h"

#include "shell/update/UpdaterSettings.h"

namespace ombrix::update {

Updater::Updater(UpdaterSettings& settings, UpdateEngineConfig config, bool startEngine,
                 QObject* parent)
    : QObject(parent), m_settings(settings) {
  m_channel = channelFromStored(settings.channelValue());
  if (!startEngine) {
    return;
  }
  m_engine = new UpdateEngine(settings, std::move(config), this);
  // The callback reads the settings when the engine asks, so a new channel counts without
  // rebuilding the engine.
  m_engine->setAllowedChannels([this] { return allowedChannels(); });
  // The engine's present values are copied by hand, since signals report only later changes.
  // m_engine is already set, which the setters rely on.
  setAutomaticUpdates(m_engine->automaticChecks());
  setLastCheck(m_engine->lastCheck());
  setCanCheckForUpdates(m_engine->canCheckForUpdates());
  setStatusText(m_engine->statusText());
  connect(m_engine, &UpdateEngine::canCheckForUpdatesChanged, this,
          &Updater::setCanCheckForUpdates);
  connect(m_engine, &UpdateEngine::lastCheckChanged, this, &Updater::setLastCheck);
  connect(m_engine, &UpdateEngine::statusTextChanged, this, &Updater::setStatusText);
  connect(m_engine, &UpdateEngine::notice, this, &Updater::notice);
  // Started last, so that whatever it emits while starting reaches the connections above.
  m_engine->start();
}

Updater::~Updater() = default;

void Updater::setAutomaticUpdates(bool on) {
  if (m_automaticUpdates != on) {
    m_automaticUpdates = on;
    Q_EMIT automaticUpdatesChanged(on);
  }
  // Compared apart from the property, because the two can differ. The comparison also keeps the
  // constructor's initial copy from being written back to the engine.
  if (m_engine && m_engine->automaticChecks() != on) {
    m_engine->setAutomaticChecks(on);
  }
}

void Updater::setChannel(Channel channel) {
  const bool changed = m_channel != channel;
  m_channel = channel;
  // Stored even when unchanged: an unknown name such as "nightly" reads as stable, and choosing
  // stable then overwrites it. Writing comes before the signal, so listeners calling
  // allowedChannels see the new choice.
  m_settings.setChannelValue(channelName(channel));
  if (changed) {
    Q_EMIT channelChanged(channel);
  }
}

void Updater::checkForUpdates() {
  if (m_engine) {
    m_engine->checkForUpdates();
  }
}

QSet<QString> Updater::allowedChannels() const {
  if (m_settings.channelValue() == u"beta") {
    return {QStringLiteral("beta")};
  }
  return {};
}

Updater::Channel Updater::channelFromStored(const QString& stored) {
  // The match is exact, so "Beta", an empty string or an unknown name all give stable.
  return stored == u"beta" ? Channel::beta : Channel::stable;
}

QString Updater::channelName(Channel channel) {
  return channel == Channel::beta ? QStringLiteral("beta") : QStringLiteral("stable");
}

void Updater::setCanCheckForUpdates(bool canCheck) {
  // A build without a feed has nothing to check: the menu item and the Updates tab agree on it.
  canCheck = canCheck && m_engine != nullptr && !m_engine->feedAddress().isEmpty();
  if (m_canCheckForUpdates != canCheck) {
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
  }
}

void Updater::setLastCheck(const QDateTime& lastCheck) {
  if (m_lastCheck != lastCheck || m_lastCheck.isValid() != lastCheck.isValid()) {
    m_lastCheck = lastCheck;
    Q_EMIT lastCheckChanged(lastCheck);
  }
}

void Updater::setStatusText(const QString& text) {
  if (m_statusText != text) {
    m_statusText = text;
    Q_EMIT statusTextChanged(text);
  }
}

}  // namespace ombrix::update
