#pragma once

// The Appearance tab: the options of Retro Mode. Its skin (picked from the skins folder, added
// from files, removed), its size, whether it stays on top, opens at launch and replaces the main
// window, and a button that opens it. Skin, size and always-on-top apply at once to an open Retro
// window; the tab reaches the window through the shared Retro controller at each use, so changes
// made before the window exists are only stored.

#include <QWidget>

#include <vector>

#include "retro/RetroSkinStore.h"
#include "settings/SettingsEnvironment.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace ombrix {

class AppearanceSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit AppearanceSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~AppearanceSettings() override;
  Q_DISABLE_COPY(AppearanceSettings)

  // The skins the picker lists, the built-in one first.
  const std::vector<RetroSkin>& skins() const { return m_skins; }
  void reloadSkins();
  // Asks for skin files, installs each (a file that cannot be read or is no skin shows a toast
  // and the others still go in) and selects the last one installed. The files are read and
  // installed off the GUI thread; skinsAdded() tells when that is done and shown. "Add Skin…" is
  // off meanwhile.
  void addSkins();
  // Deletes the selected user skin and goes back to the built-in one.
  void removeSelectedSkin();
  // Applies the level, the size and the skin to the Retro window, when there is one.
  void refreshRetroWindow();

 Q_SIGNALS:
  void skinsAdded();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Added;

  RetroSkinStore skinStore() const;
  void showSkins(std::vector<RetroSkin> skins);
  void syncFromSettings();
  void finishAdding(const Added& added);
  static Added installSkins(const RetroSkinStore& store, const QStringList& paths);

  SettingsEnvironment m_env;
  std::vector<RetroSkin> m_skins;
  QComboBox* m_skin;
  QPushButton* m_add;
  QPushButton* m_remove;
  QComboBox* m_scale;
  QCheckBox* m_alwaysOnTop;
  QCheckBox* m_onLaunch;
  QCheckBox* m_replacesMain;
  QPushButton* m_open;
};

}  // namespace ombrix
