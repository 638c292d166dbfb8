#pragma once

// The Advanced tab: the size of the album-art cache, clearing it, resetting the whole cache with a
// restart of the core, showing the cache folder, and the collapsed Developer section with the
// experimental S1 switch.

#include <QWidget>

#include <cstdint>
#include <optional>

#include "settings/SettingsEnvironment.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace ombrix {

class AdvancedSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit AdvancedSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~AdvancedSettings() override;
  Q_DISABLE_COPY(AdvancedSettings)

  // The size as the row shows it: "…" while unknown, else decimal units as file sizes read.
  static QString sizeText(std::optional<uint64_t> bytes);
  std::optional<uint64_t> artBytes() const { return m_artBytes; }

  // Asks the core for the cache's size (0 when there is no core).
  void loadSize();
  void clearAlbumArt();
  // Stops the core, removes the app's own cache folder (nothing else) and starts the core again.
  void resetCache();
  void revealCache();

 Q_SIGNALS:
  // The size row changed; for tests and the benchmark.
  void artBytesChanged();
  // The reset's removal has finished and the core was started again.
  void resetFinished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setArtBytes(std::optional<uint64_t> bytes);
  QString cacheDirectory() const;

  SettingsEnvironment m_env;
  std::optional<uint64_t> m_artBytes;
  QLabel* m_size;
  QToolButton* m_developer;
  QWidget* m_developerContent;
  QCheckBox* m_enableS1;
};

}  // namespace ombrix
