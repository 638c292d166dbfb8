// The Keyboard tab and the shortcut recorder: combinations taken by physical key into the stored
// form, the keys that beep, cancel and clear, the hotkeys released while recording and registered
// again however recording ends, and the conflict marks of the registrar.

#include "settings/KeyboardSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/settings/SettingsFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorder.h"
#include "widgets/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using ombrix::HotkeyAction;
using ombrix::KeyboardSettings;
using ombrix::Shortcut;
using ombrix::ShortcutRecorder;

constexpr quint64 kCtrlAlt = Shortcut::kControl | Shortcut::kOption;
// X keycodes (the kernel's code plus 8) of a few keys.
constexpr quint32 kXEscape = 1 + 8;
constexpr quint32 kX1 = 2 + 8;
constexpr quint32 kXBackspace = 14 + 8;
constexpr quint32 kXK = 37 + 8;
constexpr quint32 kXDelete = 111 + 8;
// Stored key codes.
constexpr quint32 kK = 0x28;
constexpr quint32 k1 = 0x12;

// Presses a key the way the X platform delivers it, with its keycode, to `target` (any widget of
// the application: the recorder takes keys application-wide).
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
           const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
  QApplication::sendEvent(target, &event);
}

class KeyboardTab : public SettingsFixture {
 protected:
  KeyboardTab() {
    settings->setHotkeys(KeyboardSettings::suggestedHotkeys());
    applySettings();
    tab = std::make_unique<KeyboardSettings>(environment());
    tab->show();
    other->show();
  }

  ShortcutRecorder* recorder(HotkeyAction action) const { return tab->recorder(action); }
  QString title(HotkeyAction action) const { return recorder(action)->recordButton()->text(); }

  std::unique_ptr<KeyboardSettings> tab;
  // Another window of the application, where the keys are typed.
  std::unique_ptr<QWidget> other = std::make_unique<QWidget>();
};

TEST_F(KeyboardTab, UseSuggestedAndClearAll) {
  tab->clearAll();
  EXPECT_TRUE(settings->hotkeys().isEmpty());
  for (const HotkeyAction action : ombrix::allHotkeyActions()) {
    EXPECT_EQ(title(action), u"Record Shortcut"_s);
    EXPECT_TRUE(recorder(action)->clearButton()->isHidden());
  }
  EXPECT_FALSE(tab->findChild<QPushButton*>(u"clearAllButton"_s)->isEnabled());
  EXPECT_TRUE(backend->held.isEmpty());

  tab->findChild<QPushButton*>(u"useSuggestedButton"_s)->click();
  const ombrix::HotkeyMap expected{{HotkeyAction::playPause, {49, kCtrlAlt}},
                                   {HotkeyAction::next, {124, kCtrlAlt}},
                                   {HotkeyAction::previous, {123, kCtrlAlt}},
                                   {HotkeyAction::volumeUp, {126, kCtrlAlt}},
                                   {HotkeyAction::volumeDown, {125, kCtrlAlt}}};
  EXPECT_EQ(settings->hotkeys(), expected);
  EXPECT_EQ(title(HotkeyAction::playPause), u"Ctrl+Alt+Space"_s);
  EXPECT_TRUE(title(HotkeyAction::next).startsWith(u"Ctrl+Alt+"_s));
  EXPECT_EQ(backend->held.size(), 5);
  EXPECT_TRUE(tab->findChild<QPushButton*>(u"clearAllButton"_s)->isEnabled());
  EXPECT_FALSE(recorder(HotkeyAction::next)->clearButton()->isHidden());
}

TEST_F(KeyboardTab, RecordingTakesThePhysicalKeyWithItsModifiersAndReleasesEveryHotkeyMeanwhile) {
  ShortcutRecorder* next = recorder(HotkeyAction::next);
  next->recordButton()->click();
  EXPECT_TRUE(next->isRecording());
  EXPECT_EQ(title(HotkeyAction::next), u"Type shortcut…"_s);
  EXPECT_TRUE(next->clearButton()->isHidden());
  EXPECT_TRUE(backend->held.isEmpty());

  // Refused with the alert, still recording: no Ctrl, Alt or Super; a modifier alone is silent.
  press(other.get(), Qt::Key_K, Qt::NoModifier, kXK, u"k"_s);
  press(other.get(), Qt::Key_K, Qt::ShiftModifier, kXK, u"K"_s);
  press(other.get(), Qt::Key_Alt, Qt::AltModifier, 64 + 0);
  EXPECT_EQ(beeps, 2);
  EXPECT_TRUE(next->isRecording());
  EXPECT_TRUE(backend->held.isEmpty());

  const int appliedBefore = applied;
  press(other.get(), Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, kXK, u"K"_s);
  EXPECT_FALSE(next->isRecording());
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::next),
            (Shortcut{kK, Shortcut::kOption | Shortcut::kShift}));
  EXPECT_GT(applied, appliedBefore);
  EXPECT_EQ(backend->held.size(), 5);
  EXPECT_EQ(backend->held.value(ombrix::hotkeyId(HotkeyAction::next)),
            (Shortcut{kK, Shortcut::kOption | Shortcut::kShift}));

  // Shift+1 types "!" but is the 1 key; the keypad and lock bits are not stored.
  next->recordButton()->click();
  press(other.get(), Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier,
        kX1, u"!"_s);
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::next),
            (Shortcut{k1, Shortcut::kControl | Shortcut::kShift}));
  next->recordButton()->click();
  press(other.get(), Qt::Key_K, Qt::MetaModifier | Qt::GroupSwitchModifier, kXK);
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::next), (Shortcut{kK, Shortcut::kCommand}));
}

TEST_F(KeyboardTab, EscapeKeepsTheOldValueBackspaceAndDeleteClear) {
  const ombrix::HotkeyMap before = settings->hotkeys();
  ShortcutRecorder* play = recorder(HotkeyAction::playPause);
  play->recordButton()->click();
  press(other.get(), Qt::Key_Escape, Qt::ControlModifier, kXEscape);
  EXPECT_FALSE(play->isRecording());
  EXPECT_EQ(settings->hotkeys(), before);
  EXPECT_EQ(title(HotkeyAction::playPause), u"Ctrl+Alt+Space"_s);
  EXPECT_EQ(backend->held.size(), 5);

  for (const quint32 scanCode : {kXBackspace, kXDelete}) {
    settings->setHotkeys(before);
    play->recordButton()->click();
    press(other.get(), scanCode == kXDelete ? Qt::Key_Delete : Qt::Key_Backspace, Qt::NoModifier,
          scanCode);
    EXPECT_FALSE(play->isRecording());
    EXPECT_FALSE(settings->hotkeys().contains(HotkeyAction::playPause));
    EXPECT_EQ(title(HotkeyAction::playPause), u"Record Shortcut"_s);
    EXPECT_TRUE(play->clearButton()->isHidden());
    EXPECT_EQ(backend->held.size(), 4);
  }

  // Pressing the button again stops too, keeping the value; the clear button clears.
  ShortcutRecorder* up = recorder(HotkeyAction::volumeUp);
  up->recordButton()->click();
  up->recordButton()->click();
  EXPECT_FALSE(up->isRecording());
  EXPECT_TRUE(settings->hotkeys().contains(HotkeyAction::volumeUp));
  up->clearButton()->click();
  EXPECT_FALSE(settings->hotkeys().contains(HotkeyAction::volumeUp));
}

TEST_F(KeyboardTab, LeavingTheTabOrClosingTheWindowEndsRecordingAndRegistersAgain) {
  tab.reset();
  ombrix::SettingsView view(environment());
  view.show();
  ASSERT_TRUE(view.showTab(u"Keyboard"_s));
  auto* keyboard = view.findChild<KeyboardSettings*>();
  ShortcutRecorder* prev = keyboard->recorder(HotkeyAction::previous);
  prev->recordButton()->click();
  EXPECT_TRUE(backend->held.isEmpty());
  ASSERT_TRUE(view.showTab(u"Network"_s));
  EXPECT_FALSE(prev->isRecording());
  EXPECT_EQ(backend->held.size(), 5);
  // The recorder no longer takes keys.
  press(other.get(), Qt::Key_K, Qt::ControlModifier, kXK);
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::previous), (Shortcut{123, kCtrlAlt}));

  ASSERT_TRUE(view.showTab(u"Keyboard"_s));
  prev->recordButton()->click();
  EXPECT_TRUE(backend->held.isEmpty());
  view.close();
  EXPECT_FALSE(prev->isRecording());
  EXPECT_EQ(backend->held.size(), 5);
}

TEST_F(KeyboardTab, ACombinationTheDesktopRefusesIsStoredAndMarked) {
  backend->taken.insert(Shortcut{kK, kCtrlAlt});
  ShortcutRecorder* down = recorder(HotkeyAction::volumeDown);
  EXPECT_TRUE(down->conflictMark()->isHidden());
  down->recordButton()->click();
  press(other.get(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, kXK);
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::volumeDown), (Shortcut{kK, kCtrlAlt}));
  EXPECT_FALSE(down->conflictMark()->isHidden());
  EXPECT_EQ(down->conflictMark()->toolTip(), hotkeys->conflictReason(HotkeyAction::volumeDown));
  EXPECT_EQ(down->conflictMark()->toolTip(), u"Another app already uses this shortcut"_s);
  EXPECT_TRUE(recorder(HotkeyAction::volumeUp)->conflictMark()->isHidden());

  // The same combination for two actions: both are marked, with the registrar's reason.
  ShortcutRecorder* up = recorder(HotkeyAction::volumeUp);
  up->recordButton()->click();
  press(other.get(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, 65);
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::volumeUp), (Shortcut{49, kCtrlAlt}));
  EXPECT_FALSE(up->conflictMark()->isHidden());
  EXPECT_FALSE(recorder(HotkeyAction::playPause)->conflictMark()->isHidden());
  EXPECT_EQ(up->conflictMark()->toolTip(), hotkeys->conflictReason(HotkeyAction::volumeUp));
  EXPECT_FALSE(up->conflictMark()->toolTip().isEmpty());
  // Registered later without the clash: the mark goes.
  tab->useSuggested();
  EXPECT_TRUE(down->conflictMark()->isHidden());
}

// Where no application may take a global shortcut (Wayland without a shortcuts portal; this
// platform has no key grabs either), nothing holds the combinations: the rows and the text under
// them say what is true, and what was set is kept.
TEST_F(KeyboardTab, ADesktopWithoutKeyGrabsIsNamedInsteadOfAnotherApp) {
  ASSERT_NE(QGuiApplication::platformName(), u"xcb"_s);
  tab.reset();
  ombrix::GlobalHotkeys desktop(&ombrix::createHotkeyBackend);
  ombrix::SettingsEnvironment env = environment();
  env.hotkeys = &desktop;
  env.applySettings = [this, &desktop] {
    desktop.registerHotkeys(settings->hotkeys(), [](HotkeyAction) {});
  };
  env.applySettings();
  EXPECT_FALSE(desktop.desktopGrabsKeys());
  const QPalette palette = testpalettes::kBoth[0].palette();
  const screenshots::Look look(&palette);
  KeyboardSettings keyboard(env);
  keyboard.resize(ombrix::SettingsView::kSize);
  keyboard.show();
  const QString reason = u"This desktop does not let apps take global shortcuts"_s;
  for (const HotkeyAction action : ombrix::allHotkeyActions()) {
    SCOPED_TRACE(ombrix::hotkeyActionRawValue(action).toStdString());
    EXPECT_FALSE(keyboard.recorder(action)->conflictMark()->isHidden());
    EXPECT_EQ(keyboard.recorder(action)->conflictMark()->toolTip(), reason);
  }
  const QString help = keyboard.findChild<QLabel*>(u"hotkeysHelpLabel"_s)->text();
  EXPECT_TRUE(help.startsWith(reason)) << help.toStdString();
  EXPECT_TRUE(help.contains(u"MPRIS"_s)) << help.toStdString();
  EXPECT_FALSE(help.contains(u"They work while another app is in front"_s));
  EXPECT_TRUE(screenshots::save(keyboard, u"settings-keyboard-without-key-grabs"_s));

  // A newly recorded combination is stored, and marked the same way.
  keyboard.recorder(HotkeyAction::next)->recordButton()->click();
  press(other.get(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, kXK);
  EXPECT_EQ(settings->hotkeys().value(HotkeyAction::next), (Shortcut{kK, kCtrlAlt}));
  EXPECT_EQ(keyboard.recorder(HotkeyAction::next)->conflictMark()->toolTip(), reason);
  // Where the desktop does grab keys, the text says they work with another app in front.
  EXPECT_TRUE(hotkeys->desktopGrabsKeys());
  KeyboardSettings onX(environment());
  EXPECT_TRUE(onX.findChild<QLabel*>(u"hotkeysHelpLabel"_s)
                  ->text()
                  .startsWith(u"They work while another app is in front"_s));
}

TEST_F(KeyboardTab, MediaKeysToggleIsStoredAndApplied) {
  auto* media = tab->findChild<QCheckBox*>(u"mediaKeysCheckBox"_s);
  ASSERT_TRUE(media->isChecked());
  const int before = applied;
  media->click();
  EXPECT_FALSE(settings->mediaKeys());
  EXPECT_EQ(applied, before + 1);
}

}  // namespace
}  // namespace settingstest
