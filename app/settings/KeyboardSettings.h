#pragma once

// The Keyboard tab: the media-key switch and one global hotkey per action, each with its recorder
// and, when the desktop refused its combination at the last registration, a warning mark with the
// reason; on a desktop that lets no application take global shortcuts, the text under the rows
// says so.

#include <QList>
#include <QWidget>

#include <optional>

#include "settings/SettingsEnvironment.h"
#include "shell/Hotkeys.h"

class QCheckBox;
class QPushButton;

namespace ombrix {

class ShortcutRecorder;

class KeyboardSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit KeyboardSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~KeyboardSettings() override;
  Q_DISABLE_COPY(KeyboardSettings)

  // The suggested combination of each action: Ctrl+Alt with Space, Right, Left, Up, Down.
  static HotkeyMap suggestedHotkeys();

  std::optional<Shortcut> hotkey(HotkeyAction action) const;
  // Writes one action's entry (none removes it), always notifying, then applies the settings.
  void setHotkey(HotkeyAction action, std::optional<Shortcut> shortcut);
  void useSuggested();
  void clearAll();

  ShortcutRecorder* recorder(HotkeyAction action) const;

 private:
  void refreshRows();
  void applySettings();

  SettingsEnvironment m_env;
  GlobalHotkeys& m_hotkeys;
  QCheckBox* m_mediaKeys;
  QList<ShortcutRecorder*> m_recorders;  // in action order
  QPushButton* m_useSuggested;
  QPushButton* m_clearAll;
};

}  // namespace ombrix
