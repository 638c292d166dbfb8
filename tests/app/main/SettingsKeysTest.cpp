// The shortcut recorder on a real X server: keys typed through XTest reach it as the desktop
// delivers them, and are stored by their physical key (Shift+1 is the 1 key, whatever it types).

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "app/views/MainWindowFixture.h"
#include "settings/KeyboardSettings.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorder.h"
#include "shell/GlobalHotkeys.h"
#include "shell/update/Updater.h"
#include "shell/update/UpdaterSettings.h"

namespace {

using namespace Qt::StringLiterals;
using ombrix::HotkeyAction;
using ombrix::Shortcut;

// X keycodes of the evdev keymap Xvfb starts with.
constexpr xcb_keycode_t kControlL = 37;
constexpr xcb_keycode_t kShiftL = 50;
constexpr xcb_keycode_t kAltL = 64;
constexpr xcb_keycode_t k1 = 10;
constexpr xcb_keycode_t kK = 45;

// Types chords through XTest on a connection of its own, as a keyboard would.
class Keyboard {
 public:
  Keyboard() : m_connection(xcb_connect(nullptr, nullptr)) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
  }
  ~Keyboard() { xcb_disconnect(m_connection); }
  Q_DISABLE_COPY(Keyboard)

  void type(const std::vector<xcb_keycode_t>& chord) {
    // Keys go down in the order given, so modifiers must come first in a chord to be held when its
    // last key arrives. Releases run backwards: {37, 50, 10} is pressed 37, 50, 10 and released
    // 10, 50, 37.
    for (const xcb_keycode_t key : chord) {
      xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    }
    for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
      xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    }
    // xcb buffers requests, so the presses could sit unsent. Waiting for the reply to this query
    // flushes them and returns once the server has processed them; the reply itself is not used,
    // but the caller must free it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
  }

 private:
  xcb_connection_t* m_connection;
  xcb_window_t m_root = 0;
};

using SettingsKeys = viewtest::ViewsFixture;

TEST_F(SettingsKeys, TypedCombinationsAreStoredByPhysicalKey) {
  // XTest input passes through the X server, so under another platform plugin the view would never
  // receive the keys.
  ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);
  QSettings updaterStore(dir.filePath(u"updater.json"_s), ombrix::DefaultsStore::format());
  ombrix::update::QSettingsUpdaterSettings updaterSettings(updaterStore);
  ombrix::update::Updater updater(updaterSettings, {}, false);
  ombrix::SettingsEnvironment env(*model, *settings, updater);
  // The handler is empty, so a registered shortcut that fires during the test does nothing.
  env.applySettings = [this] {
    ombrix::GlobalHotkeys::shared().registerHotkeys(settings->hotkeys(), [](HotkeyAction) {});
  };
  env.beep = [] {};
  ombrix::SettingsView view(env);
  view.show();
  view.activateWindow();
  // The server sends fake key events to whichever window has the focus, so typing has to wait
  // until this one is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  ASSERT_TRUE(view.showTab(u"Keyboard"_s));
  auto* keyboard = view.findChild<ombrix::KeyboardSettings*>();
  ASSERT_NE(keyboard, nullptr);
  Keyboard keys;

  const struct {
    HotkeyAction action;
    std::vector<xcb_keycode_t> chord;
    Shortcut stored;
  } cases[] = {
      {HotkeyAction::next, {kAltL, kShiftL, kK}, {0x28, Shortcut::kOption | Shortcut::kShift}},
      {HotkeyAction::previous,
       {kControlL, kShiftL, k1},
       {0x12, Shortcut::kControl | Shortcut::kShift}},
  };
  for (const auto& c : cases) {
    ombrix::ShortcutRecorder* recorder = keyboard->recorder(c.action);
    recorder->recordButton()->click();
    ASSERT_TRUE(recorder->isRecording());
    keys.type(c.chord);
    // The typed keys arrive through Qt's event loop, which this wait keeps running. A recorder
    // still recording after 5 seconds ends the test before the next chord is typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->isRecording(); }, 5000));
    // Read back from the settings rather than from the recorder, so this also covers the storing.
    EXPECT_EQ(settings->hotkeys().value(c.action), c.stored);
  }
}

}  // namespace
