#pragma once

// What the updater keeps in the user's settings. The application's settings store implements it;
// `QSettingsUpdaterSettings` does so over a QSettings object.

#include <QDateTime>
#include <QString>

#include <optional>

class QSettings;

namespace ombrix::update {

class UpdaterSettings {
 public:
  virtual ~UpdaterSettings() = default;

  // "updateChannel": the stored string exactly as stored; empty when absent or not a string.
  virtual QString channelValue() const = 0;
  virtual void setChannelValue(const QString& value) = 0;

  // "updateAutomatically": std::nullopt when absent or not a Boolean (the updater's default,
  // on, applies).
  virtual std::optional<bool> automaticUpdates() const = 0;
  virtual void setAutomaticUpdates(bool on) = 0;

  // "updateLastCheck": when the feed was last fetched and read; invalid when absent or unreadable.
  virtual QDateTime lastCheck() const = 0;
  virtual void setLastCheck(const QDateTime& when) = 0;

  // "updateFeedURL" and "updatePublicKey": replace the build's feed address and signing key
  // (base64 of the 32 raw bytes) when not empty. Read at every check.
  virtual QString feedUrlOverride() const = 0;
  virtual QString publicKeyOverride() const = 0;
};

// Settings keys; stored by users' settings files, so frozen.
inline constexpr auto kChannelKey = "updateChannel";
inline constexpr auto kAutomaticKey = "updateAutomatically";
inline constexpr auto kLastCheckKey = "updateLastCheck";
inline constexpr auto kFeedUrlKey = "updateFeedURL";
inline constexpr auto kPublicKeyKey = "updatePublicKey";

// Over a QSettings (the app's JSON format keeps a Boolean a Boolean; INI's "true"/"false" text is
// read too). The last check is stored as ISO 8601 text in UTC with milliseconds. Every write goes
// to the store at once.
class QSettingsUpdaterSettings final : public UpdaterSettings {
 public:
  explicit QSettingsUpdaterSettings(QSettings& store) : m_store(store) {}

  QString channelValue() const override;
  void setChannelValue(const QString& value) override;
  std::optional<bool> automaticUpdates() const override;
  void setAutomaticUpdates(bool on) override;
  QDateTime lastCheck() const override;
  void setLastCheck(const QDateTime& when) override;
  QString feedUrlOverride() const override;
  QString publicKeyOverride() const override;

 private:
  QString stringValue(const char* key) const;

  QSettings& m_store;
};

}  // namespace ombrix::update
