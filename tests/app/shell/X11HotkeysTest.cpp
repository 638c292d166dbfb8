// Global hotkeys on a real X server (Xvfb): grabs another client already holds, presses sent
// through XTest, and the Lock variants.

#include "shell/GlobalHotkeys.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "shell/platform/HotkeyBackend.h"

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr quint64 kCtrlAlt = Shortcut::kControl | Shortcut::kOption;
constexpr quint16 kXCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// X keycodes of the evdev keymap Xvfb starts with.
constexpr xcb_keycode_t kControlL = 37;
constexpr xcb_keycode_t kAltL = 64;
constexpr xcb_keycode_t kSpace = 65;
constexpr xcb_keycode_t kNumLock = 77;
constexpr xcb_keycode_t kUp = 111;
constexpr xcb_keycode_t kRight = 114;

// A second X client: it competes for grabs and types through XTest.
class OtherClient {
 public:
  OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
  }
  ~OtherClient() { xcb_disconnect(m_connection); }
  Q_DISABLE_COPY(OtherClient)

  bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

  // True when the server grants the grab (nobody else holds it).
  bool grab(xcb_keycode_t key, quint16 modifiers) {
    xcb_generic_error_t* error = xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, key,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
  }
  void ungrab(xcb_keycode_t key, quint16 modifiers) {
    xcb_ungrab_key(m_connection, key, m_root, modifiers);
    xcb_flush(m_connection);
  }

  void type(const std::vector<xcb_keycode_t>& chord) {
    press(chord);
    release(chord);
  }
  void press(const std::vector<xcb_keycode_t>& chord) {
    for (const xcb_keycode_t key : chord) {
      fake(XCB_KEY_PRESS, key);
    }
    roundTrip();
  }
  // Types the chord a few milliseconds after what was typed before, as a person does: a release
  // and a press within one millisecond are the keyboard's auto-repeat.
  void typeApart(const std::vector<xcb_keycode_t>& chord) {
    fake(XCB_KEY_PRESS, chord.front(), 3);
    press({chord.begin() + 1, chord.end()});
    release(chord);
  }
  void release(const std::vector<xcb_keycode_t>& chord) {
    for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
      fake(XCB_KEY_RELEASE, *it);
    }
    roundTrip();
  }

 private:
  void roundTrip() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
  }
  // `delayMs`: the server handles the event that much later.
  void fake(uint8_t type, xcb_keycode_t key, uint32_t delayMs = XCB_CURRENT_TIME) {
    xcb_test_fake_input(m_connection, type, key, delayMs, m_root, 0, 0, 0);
  }

  xcb_connection_t* m_connection;
  xcb_window_t m_root = 0;
};

TEST(X11Hotkeys, ATakenCombinationIsAConflictAndTheOthersWork) {
  ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);
  OtherClient other;
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.grab(kSpace, kXCtrlAlt));

  std::vector<HotkeyAction> performed;
  GlobalHotkeys hotkeys(&createHotkeyBackend);
  hotkeys.registerHotkeys({{HotkeyAction::playPause, {49, kCtrlAlt}},
                           {HotkeyAction::next, {124, kCtrlAlt}},
                           {HotkeyAction::volumeUp, {126, kCtrlAlt}}},
                          [&performed](HotkeyAction action) { performed.push_back(action); });
  EXPECT_EQ(hotkeys.conflicts(), QList<HotkeyAction>{HotkeyAction::playPause});
  // Ours now: nobody else gets them, with or without Caps Lock.
  EXPECT_FALSE(other.grab(kRight, kXCtrlAlt));
  EXPECT_FALSE(other.grab(kUp, kXCtrlAlt | XCB_MOD_MASK_LOCK));

  other.type({kControlL, kAltL, kRight});
  ASSERT_TRUE(QTest::qWaitFor([&] { return performed.size() == 1; }, 5000));
  EXPECT_EQ(performed.back(), HotkeyAction::next);

  // With Num Lock on the same combination still arrives.
  other.type({kNumLock});
  other.type({kControlL, kAltL, kUp});
  other.type({kNumLock});
  ASSERT_TRUE(QTest::qWaitFor([&] { return performed.size() == 2; }, 5000));
  EXPECT_EQ(performed.back(), HotkeyAction::volumeUp);

  // Held down past the keyboard's auto-repeat delay, a combination still acts once.
  other.press({kControlL, kAltL, kRight});
  QTest::qWait(1500);
  other.release({kControlL, kAltL, kRight});
  ASSERT_TRUE(QTest::qWaitFor([&] { return performed.size() == 3; }, 5000)) << performed.size();
  QTest::qWait(200);
  EXPECT_EQ(performed.size(), 3U);

  // Unregistered: the combination is free again and pressing it does nothing here.
  hotkeys.unregisterAll();
  EXPECT_TRUE(other.grab(kRight, kXCtrlAlt));
  other.ungrab(kRight, kXCtrlAlt);
  other.type({kControlL, kAltL, kRight});
  QTest::qWait(200);
  EXPECT_EQ(performed.size(), 3U);
}

// With a window of the application focused, X would report the release of a grabbed key to that
// window; every press must still act once.
TEST(X11Hotkeys, EveryPressActsWhileAWindowOfOursHasTheFocus) {
  OtherClient other;
  ASSERT_TRUE(other.connected());
  QWindow window;
  window.resize(240, 160);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  std::vector<HotkeyAction> performed;
  GlobalHotkeys hotkeys(&createHotkeyBackend);
  hotkeys.registerHotkeys({{HotkeyAction::next, {124, kCtrlAlt}}},
                          [&performed](HotkeyAction action) { performed.push_back(action); });
  ASSERT_TRUE(hotkeys.conflicts().isEmpty());
  for (size_t presses = 1; presses <= 3; ++presses) {
    other.typeApart({kControlL, kAltL, kRight});
    ASSERT_TRUE(QTest::qWaitFor([&] { return performed.size() == presses; }, 5000))
        << "press " << presses << " acted " << performed.size() << " times in all";
  }
  EXPECT_TRUE(window.isActive());
}

TEST(X11Hotkeys, TheCurrentLayoutNamesKeys) {
  EXPECT_EQ(Shortcut({0x00, kCtrlAlt}).displayText(), u"Ctrl+Alt+A"_s);
}

}  // namespace
}  // namespace ombrix
