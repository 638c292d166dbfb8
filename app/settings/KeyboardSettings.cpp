/*
 * Lays out the media-key switch and one shortcut recorder per action, and carries edits from them
 * into AppSettings. Each hotkey edit changes the stored map and then calls applySettings, which
 * runs the callback and refreshes the rows, so that conflicts from a new registration show up.
 * Changes to the stored map or the conflict list from elsewhere also end in refreshRows. Recorders
 * are found by position, so kRows must list the actions in the order of allHotkeyActions.
 */
#include "settings/KeyboardSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/SettingsForm.h"
#include "settings/SettingsText.h"
#include "settings/ShortcutRecorder.h"
#include "shell/AppSettings.h"
#include "shell/GlobalHotkeys.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

struct Row {
  HotkeyAction action;
  const char* label;
  quint32 suggestedKeyCode;
};

// In action order.
constexpr Row kRows[] = {
    {HotkeyAction::playPause, "Play / Pause", 49},   // Space
    {HotkeyAction::next, "Next", 124},               // Right Arrow
    {HotkeyAction::previous, "Previous", 123},       // Left Arrow
    {HotkeyAction::volumeUp, "Volume Up", 126},      // Up Arrow
    {HotkeyAction::volumeDown, "Volume Down", 125},  // Down Arrow
};

}  // namespace

// m_hotkeys is bound by dereferencing m_env.hotkeys, so withDefaults has to supply one and m_env
// has to stay declared ahead of m_hotkeys.
KeyboardSettings::KeyboardSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(environment)), m_hotkeys(*m_env.hotkeys) {
  setObjectName(u"keyboardSettings"_s);
  QVBoxLayout* column = settingsform::page(this);

  QGroupBox* first = settingsform::section(column);
  QVBoxLayout* rows = settingsform::rows(first);
  m_mediaKeys = new QCheckBox(u"Media keys control Sonos"_s, first);
  m_mediaKeys->setObjectName(u"mediaKeysCheckBox"_s);
  rows->addWidget(m_mediaKeys);
  rows->addWidget(
      settingsform::caption(SettingsText::text(SettingsText::Text::mediaKeysHelp), first));

  QGroupBox* second = settingsform::section(column, u"Global hotkeys"_s);
  rows = settingsform::rows(second);
  for (const Row& row : kRows) {
    const HotkeyAction action = row.action;
    // The closures outlive this pass of the loop, so they copy action. Reading and writing go
    // through hotkey and setHotkey, which work on the settings directly.
    ShortcutRecorder::Binding binding{
        [this, action] { return hotkey(action); },
        [this, action](std::optional<Shortcut> shortcut) { setHotkey(action, shortcut); }};
    auto* recorder = new ShortcutRecorder(
        std::move(binding), m_hotkeys, [this] { applySettings(); }, m_env.beep, second);
    recorder->setObjectName(u"recorder-"_s + hotkeyActionRawValue(action));
    recorder->setActionName(QString::fromUtf8(row.label));
    m_recorders.append(recorder);
    rows->addWidget(settingsform::labelledRow(QString::fromUtf8(row.label), recorder, second));
  }
  auto* buttons = new QWidget(second);
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 4, 0, 0);
  m_useSuggested = new QPushButton(u"Use Suggested"_s, buttons);
  m_useSuggested->setObjectName(u"useSuggestedButton"_s);
  m_clearAll = new QPushButton(u"Clear All"_s, buttons);
  m_clearAll->setObjectName(u"clearAllButton"_s);
  buttonsLayout->addWidget(m_useSuggested);
  buttonsLayout->addWidget(m_clearAll);
  buttonsLayout->addStretch(1);
  rows->addWidget(buttons);
  // Where the desktop lets no application take a global shortcut, the rows say it and so does the
  // text under them; what was set is kept for a desktop that does.
  auto* help = settingsform::caption(
      SettingsText::text(m_hotkeys.desktopGrabsKeys() ? SettingsText::Text::hotkeysHelp
                                                      : SettingsText::Text::noKeyGrabsHelp),
      second);
  help->setObjectName(u"hotkeysHelpLabel"_s);
  rows->addWidget(help);
  column->addStretch(1);

  // Set before the connection below, so showing the stored value neither writes it nor calls
  // applySettings.
  m_mediaKeys->setChecked(m_env.settings.mediaKeys());
  connect(m_mediaKeys, &QCheckBox::toggled, this, [this](bool on) {
    m_env.settings.setMediaKeys(on);
    applySettings();
  });
  connect(&m_env.settings, &AppSettings::mediaKeysChanged, this, [this] {
    // Without the blocker, a change made elsewhere would run the toggle handler, which writes the
    // setting and applies it again.
    const QSignalBlocker blocker(m_mediaKeys);
    m_mediaKeys->setChecked(m_env.settings.mediaKeys());
  });
  connect(m_useSuggested, &QPushButton::clicked, this, &KeyboardSettings::useSuggested);
  connect(m_clearAll, &QPushButton::clicked, this, &KeyboardSettings::clearAll);
  connect(&m_env.settings, &AppSettings::hotkeysChanged, this, &KeyboardSettings::refreshRows);
  connect(&m_hotkeys, &GlobalHotkeys::conflictsChanged, this, &KeyboardSettings::refreshRows);
  refreshRows();
}

KeyboardSettings::~KeyboardSettings() = default;

HotkeyMap KeyboardSettings::suggestedHotkeys() {
  HotkeyMap map;
  for (const Row& row : kRows) {
    map.insert(row.action, Shortcut{row.suggestedKeyCode, Shortcut::kControl | Shortcut::kOption});
  }
  return map;
}

// nullopt means the action has no entry. The map is held in a local so that the iterator stays
// valid until it is read.
std::optional<Shortcut> KeyboardSettings::hotkey(HotkeyAction action) const {
  const HotkeyMap map = m_env.settings.hotkeys();
  const auto found = map.constFind(action);
  if (found == map.cend()) {
    return std::nullopt;
  }
  return *found;
}

// Edits the map in place, so the other actions keep their entries. The lambda captures by
// reference and relies on modifyHotkeys running it before it returns.
void KeyboardSettings::setHotkey(HotkeyAction action, std::optional<Shortcut> shortcut) {
  m_env.settings.modifyHotkeys([&](HotkeyMap& map) {
    if (shortcut) {
      map.insert(action, *shortcut);
    } else {
      map.remove(action);
    }
  });
  applySettings();
}

// Replaces the whole map, so combinations the user recorded are dropped, not merged.
void KeyboardSettings::useSuggested() {
  m_env.settings.setHotkeys(suggestedHotkeys());
  applySettings();
}

void KeyboardSettings::clearAll() {
  m_env.settings.setHotkeys({});
  applySettings();
}

// indexOf gives -1 for an action not in the list, which ends as nullptr, as does an index past the
// last recorder. With the order of kRows, volumeUp is index 3 and gives the fourth recorder.
ShortcutRecorder* KeyboardSettings::recorder(HotkeyAction action) const {
  const qsizetype index = allHotkeyActions().indexOf(action);
  return index >= 0 && index < m_recorders.size() ? m_recorders.at(index) : nullptr;
}

// Indexes allHotkeyActions() by recorder position, so that list must be at least as long as
// m_recorders. Clear All is enabled only while some hotkey is stored.
void KeyboardSettings::refreshRows() {
  const QList<HotkeyAction> conflicts = m_hotkeys.conflicts();
  for (qsizetype i = 0; i < m_recorders.size(); ++i) {
    const HotkeyAction action = allHotkeyActions().at(i);
    m_recorders.at(i)->setConflict(conflicts.contains(action), m_hotkeys.conflictReason(action));
    m_recorders.at(i)->refresh();
  }
  m_clearAll->setEnabled(!m_env.settings.hotkeys().isEmpty());
}

void KeyboardSettings::applySettings() {
  if (m_env.applySettings) {
    m_env.applySettings();
  }
  // The registration may give a conflict another reason without changing the list.
  refreshRows();
}

}  // namespace ombrix
