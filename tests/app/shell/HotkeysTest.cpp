// Shortcut texts, the key-code table, and GlobalHotkeys' registration rules over a scripted
// key-grab backend.

#include "shell/GlobalHotkeys.h"

#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/TestHome.h"
#include "shell/platform/HotkeyBackend.h"
#include "shell/platform/KeyCodes.h"
#include "shell/platform/KeyboardLayout.h"

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

// The modifiers most cases here use. Control or Option is enough to make a combination that can be
// registered, whereas Shift alone is not.
constexpr quint64 kCtrlAlt = Shortcut::kControl | Shortcut::kOption;

struct DisplayCase {
  quint32 keyCode;
  quint64 flags;
  const char* layout;
  QString expected;
};

// Modifiers are written in a fixed order whatever the flags, with Option shown as Alt and Command
// as Meta. Then comes a name such as Space or Return, or else the character the layout gives, in
// upper case. Where there is no printable character the code itself is shown in decimal, so 0x35
// becomes "Key 53".
TEST(ShortcutText, ModifiersThenTheKeysNameOrCharacter) {
  const DisplayCase cases[] = {
      {49, kCtrlAlt, "us", u"Ctrl+Alt+Space"_s},
      {36, Shortcut::kCommand | Shortcut::kShift, "us", u"Shift+Meta+Return"_s},
      {0x00, Shortcut::kControl, "us", u"Ctrl+A"_s},  // a lower-case letter, shown upper case
      {0x29, Shortcut::kOption, "us", u"Alt+;"_s},
      {0x10, 0, "de", u"Z"_s},        // the layout decides: Y on us, Z on de
      {0x1B, 0, "de", u"SS"_s},       // sharp s, with the full case mapping
      {0x35, 0, "us", u"Key 53"_s},   // Escape types a control character
      {0x66, 0, "us", u"Key 102"_s},  // a key the layout gives no character
      {0x7F, 0, "us", u"Key 127"_s},  // no such key
      {70000, 0, "us", u"Key 70000"_s},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // The layout is built from names, not taken from the session, so the texts do not depend on
    // the keyboard of the machine running the test.
    const auto layout =
        KeyboardLayout::fromNames(u"evdev"_s, u"pc105"_s, QString::fromLatin1(c.layout));
    ASSERT_TRUE(layout.isValid());
    EXPECT_EQ(Shortcut({c.keyCode, c.flags}).displayText(layout), c.expected);
  }
}

// Walks the virtual key codes from 0 to 0xFF and skips those without an evdev code. If two of them
// shared an evdev code, the way back could return only one, and a press of the other would be
// taken for the wrong key.
TEST(KeyCodes, TheTableMapsBothWaysWithoutClashes) {
  QSet<quint32> evdevCodes;
  for (quint32 virtualKey = 0; virtualKey < 0x100; ++virtualKey) {
    const auto evdev = evdevFromVirtualKey(virtualKey);
    if (!evdev) {
      continue;
    }
    EXPECT_FALSE(evdevCodes.contains(*evdev)) << "evdev " << *evdev << " twice";
    evdevCodes.insert(*evdev);
    EXPECT_EQ(virtualKeyFromEvdev(*evdev), virtualKey);
  }
  // The loop would also pass over an empty table or one that is wrong in both directions alike.
  // This fixed pair, 49 to 57, rules that out.
  EXPECT_EQ(evdevFromVirtualKey(49), 57U);  // Space
}

// Grabs everything except the combinations it is told are taken; records what is held.
class ScriptedBackend final : public HotkeyBackend {
 public:
  // Refusal goes by key code alone: a taken key is refused with whatever modifiers it comes.
  explicit ScriptedBackend(QSet<quint32> takenKeys) : m_taken(std::move(takenKeys)) {}
  // Returning false is how a backend reports that a combination is already in use. The id is then
  // not added to held, so held lists successful grabs only.
  bool grab(quint32 id, const Shortcut& shortcut) override {
    if (m_taken.contains(shortcut.keyCode)) {
      return false;
    }
    held.insert(id);
    return true;
  }
  void ungrab(quint32 id) override { held.remove(id); }

  QSet<quint32> held;

 private:
  QSet<quint32> m_taken;
};

class GlobalHotkeysTest : public testing::Test {
 protected:
  // GlobalHotkeys is given a factory rather than a backend, and calls it when there is first
  // something to grab. Counting the calls shows whether and how often that happened. Key 49 is the
  // one these backends refuse.
  GlobalHotkeysTest()
      : hotkeys([this] {
          ++backendsMade;
          auto made = std::make_unique<ScriptedBackend>(QSet<quint32>{49});
          // Only a borrowed pointer: ownership goes to the caller with the return. It is null
          // until the first grab, so a test must register something that can be grabbed before
          // using it.
          backend = made.get();
          return made;
        }) {}

  // The closure keeps a reference to the vector, so the vector has to exist for as long as a press
  // can still be delivered to that closure.
  GlobalHotkeys::Perform recordInto(std::vector<HotkeyAction>& performed) {
    return [&performed](HotkeyAction action) { performed.push_back(action); };
  }

  // These two stand before hotkeys because the factory writes to them. They are initialised before
  // it is constructed and outlive it.
  int backendsMade = 0;
  ScriptedBackend* backend = nullptr;
  GlobalHotkeys hotkeys;
};

TEST_F(GlobalHotkeysTest, ARefusedCombinationIsAConflictAndTheOthersAreRegistered) {
  QSignalSpy conflictsChanged(&hotkeys, &GlobalHotkeys::conflictsChanged);
  std::vector<HotkeyAction> performed;
  hotkeys.registerHotkeys({{HotkeyAction::playPause, {49, kCtrlAlt}},
                           {HotkeyAction::next, {124, kCtrlAlt}},
                           {HotkeyAction::previous, {123, Shortcut::kShift}},  // shift only
                           {HotkeyAction::volumeUp, {126, 0}},                 // no modifier
                           {HotkeyAction::volumeDown, {125, Shortcut::kCommand}}},
                          recordInto(performed));
  EXPECT_EQ(hotkeys.conflicts(), QList<HotkeyAction>{HotkeyAction::playPause});
  EXPECT_EQ(conflictsChanged.count(), 1);
  // The ids belong to the actions and not to places in the map: next is 2 and volumeDown 5, even
  // when an action is registered alone. playPause (1) was refused; previous (3) and volumeUp (4)
  // were never tried, so they are not conflicts either.
  EXPECT_EQ(backend->held, (QSet<quint32>{2, 5}));

  backend->pressed(5);
  backend->pressed(1);  // refused, so never ours
  backend->pressed(3);
  EXPECT_EQ(performed, std::vector<HotkeyAction>{HotkeyAction::volumeDown});
}

// Warnings logged while it exists.
class LogCapture {
 public:
  // Qt's message handler is a plain function for the whole process and cannot capture anything,
  // which is why the lines are static. They are cleared here so that one test does not see
  // another's. Messages below a warning are dropped while this exists, not passed on.
  LogCapture() {
    s_lines.clear();
    m_previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
          if (type == QtWarningMsg) {
            s_lines.append(text);
          }
        });
  }
  ~LogCapture() { qInstallMessageHandler(m_previous); }
  Q_DISABLE_COPY(LogCapture)

  static QStringList s_lines;

 private:
  QtMessageHandler m_previous;
};

QStringList LogCapture::s_lines;

// When two actions ask for the same combination neither gets it, so the outcome does not depend on
// which came first. Modifiers that play no part, such as Caps Lock, are left out before the
// comparison.
TEST_F(GlobalHotkeysTest, OneCombinationForTwoActionsIsRefusedForBothAndLogged) {
  std::vector<HotkeyAction> performed;
  const LogCapture log;
  // Caps Lock's bit (0x10000) does not make another combination.
  hotkeys.registerHotkeys(
      {{HotkeyAction::playPause, {124, kCtrlAlt}},
       {HotkeyAction::next, {124, kCtrlAlt | 0x10000}},
       {HotkeyAction::previous, {123, kCtrlAlt}},
       {HotkeyAction::volumeUp, {125, Shortcut::kShift}},  // not registered at all
       {HotkeyAction::volumeDown, {125, Shortcut::kShift}}},
      recordInto(performed));
  EXPECT_EQ(hotkeys.conflicts(),
            (QList<HotkeyAction>{HotkeyAction::playPause, HotkeyAction::next}));
  // Only previous is held. The two that clash were not grabbed even once, although the backend
  // would have accepted key 124.
  EXPECT_EQ(backend->held, QSet<quint32>{3});
  EXPECT_FALSE(hotkeys.conflictReason(HotkeyAction::playPause).isEmpty());
  EXPECT_EQ(hotkeys.conflictReason(HotkeyAction::next),
            hotkeys.conflictReason(HotkeyAction::playPause));
  EXPECT_TRUE(hotkeys.conflictReason(HotkeyAction::previous).isEmpty());
  // volumeUp and volumeDown share a combination as well, but with Shift alone it is not
  // registered, so there is nothing to clash over and no reason to show.
  EXPECT_TRUE(hotkeys.conflictReason(HotkeyAction::volumeUp).isEmpty());
  EXPECT_EQ(log.s_lines.filter(u"playPause"_s).size(), 1) << log.s_lines.join(u'\n').toStdString();
  EXPECT_EQ(log.s_lines.filter(u"next"_s).size(), 1);

  // Given a combination of its own, each works again and the conflict is gone.
  hotkeys.registerHotkeys({{HotkeyAction::playPause, {124, kCtrlAlt}},
                           {HotkeyAction::next, {124, kCtrlAlt | Shortcut::kShift}}},
                          recordInto(performed));
  EXPECT_TRUE(hotkeys.conflicts().isEmpty());
  EXPECT_TRUE(hotkeys.conflictReason(HotkeyAction::next).isEmpty());
  // Id 2 was refused in the first registration, so this press also shows that the second one
  // really grabbed it.
  backend->pressed(2);
  EXPECT_EQ(performed, std::vector<HotkeyAction>{HotkeyAction::next});
}

// With nothing to grab (the default), the desktop's key grabs are not set up at all: on X11 that
// costs a launch round trips to the server before its first frame.
TEST_F(GlobalHotkeysTest, NothingToGrabSetsUpNoKeyGrabs) {
  std::vector<HotkeyAction> performed;
  hotkeys.registerHotkeys({}, recordInto(performed));
  // A map that is not empty can still hold nothing to grab: Shift alone is not enough, so the
  // factory must not be called here either.
  hotkeys.registerHotkeys({{HotkeyAction::next, {124, Shortcut::kShift}}}, recordInto(performed));
  EXPECT_EQ(backendsMade, 0);
  EXPECT_TRUE(hotkeys.conflicts().isEmpty());
  hotkeys.registerHotkeys({{HotkeyAction::next, {124, kCtrlAlt}}}, recordInto(performed));
  EXPECT_EQ(backendsMade, 1);
  EXPECT_EQ(backend->held, QSet<quint32>{2});
}

TEST_F(GlobalHotkeysTest, RegisteringAgainReplacesMapAndClosureAndUnregisteringSilences) {
  std::vector<HotkeyAction> first;
  std::vector<HotkeyAction> second;
  hotkeys.registerHotkeys({{HotkeyAction::next, {124, kCtrlAlt}}}, recordInto(first));
  hotkeys.registerHotkeys({{HotkeyAction::previous, {123, kCtrlAlt}}}, recordInto(second));
  EXPECT_EQ(backendsMade, 1);
  // The backend is kept and reused, so the old id 2 has to be released one by one. Were it left
  // held, the desktop would go on withholding that key from other applications.
  EXPECT_EQ(backend->held, QSet<quint32>{3});
  // A late press of an id that is no longer registered must reach neither the old closure nor the
  // new one.
  backend->pressed(2);
  backend->pressed(3);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, std::vector<HotkeyAction>{HotkeyAction::previous});

  hotkeys.unregisterAll();
  EXPECT_TRUE(backend->held.isEmpty());
  backend->pressed(3);  // an event already on its way
  // Still the one entry from before: after unregisterAll a press that arrives late is ignored,
  // although the backend still exists.
  EXPECT_EQ(second.size(), 1U);

  hotkeys.registerHotkeys({}, recordInto(second));
  EXPECT_TRUE(hotkeys.conflicts().isEmpty());
  EXPECT_TRUE(backend->held.isEmpty());
}

TEST(GlobalHotkeysWithoutKeyGrabs, EveryRequestedActionIsAConflict) {
  // On xcb createHotkeyBackend could take real keys from the running desktop, and the conflicts
  // expected below would not hold, so the test stops here.
  ASSERT_NE(QGuiApplication::platformName(), u"xcb"_s);
  GlobalHotkeys hotkeys(&createHotkeyBackend);
  hotkeys.registerHotkeys({{HotkeyAction::playPause, {49, kCtrlAlt}},
                           {HotkeyAction::next, {124, Shortcut::kShift}},
                           {HotkeyAction::volumeUp, {126, Shortcut::kCommand}}},
                          [](HotkeyAction) {});
  // next is absent because Shift alone is never requested from the desktop. The other two are
  // conflicts although no other application holds their keys, which is why the reason checked
  // below speaks of the desktop.
  EXPECT_EQ(hotkeys.conflicts(),
            (QList<HotkeyAction>{HotkeyAction::playPause, HotkeyAction::volumeUp}));
  // Nobody holds them: the desktop takes none from any application.
  EXPECT_FALSE(hotkeys.desktopGrabsKeys());
  for (const HotkeyAction action : hotkeys.conflicts()) {
    EXPECT_EQ(hotkeys.conflictReason(action),
              u"This desktop does not let apps take global shortcuts"_s);
  }
}

}  // namespace
}  // namespace ombrix
