#pragma once

// What the updater keeps, written through the application's one settings store, so that its
// writes get the same protection as every other setting (an unreadable settings file is kept
// beside as ".unreadable" before anything replaces it).

#include "shell/update/UpdaterSettings.h"

namespace ombrix {

class DefaultsStore;

class UpdaterStore final : public update::UpdaterSettings {
 public:
  explicit UpdaterStore(DefaultsStore& store) : m_store(store) {}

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
  void write(const char* key, const QVariant& value);

  DefaultsStore& m_store;
};

}  // namespace ombrix
