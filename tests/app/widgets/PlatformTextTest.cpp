/*
 * Checks the wording and the keys that the app shows on Linux. Texts are searched for words that
 * belong to another desktop, and shortcuts are compared in their native text form, the way a
 * reader sees them. Room shortcuts are checked at both ends of their range.
 */
#include "widgets/PlatformText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using PlatformText::Command;
using PlatformText::Text;

namespace {

// Nothing a Linux user reads names another desktop's things.
TEST(PlatformText, TextsNameNoOtherDesktop) {
  for (const Text t : {Text::sameNetworkTip, Text::localNetworkTip, Text::openLocalNetworkSettings,
                       Text::openSystemSettings, Text::localNetworkDenied, Text::pollingHelp}) {
    const QString text = PlatformText::text(t);
    // The search is case-sensitive and matches inside words, so a text with "Machine" in it would
    // fail on "Mac".
    for (const QString& foreign : {u"Mac"_s, u"System Settings"_s, u"Privacy & Security"_s,
                                   u"Finder"_s, u"Dock"_s, u"\u2318"_s, u"\u25b8"_s}) {
      EXPECT_FALSE(text.contains(foreign)) << text.toStdString();
    }
  }
  // Linux has no local network pane: the buttons that would open it are left out.
  EXPECT_TRUE(PlatformText::text(Text::openLocalNetworkSettings).isEmpty());
  EXPECT_TRUE(PlatformText::text(Text::openSystemSettings).isEmpty());
  EXPECT_TRUE(PlatformText::text(Text::pollingHelp).contains(u"this computer"_s));
}

// The menu commands' keys, as the menus and tooltips show them here.
TEST(PlatformText, ShortcutsReadInNativeText) {
  const struct {
    Command command;
    const char16_t* native;
  } cases[] = {
      {Command::searchLibrary, u"Ctrl+F"},   {Command::openMainWindow, u"Ctrl+0"},
      {Command::retroMode, u"Ctrl+Shift+R"}, {Command::next, u"Ctrl+Right"},
      {Command::previous, u"Ctrl+Left"},     {Command::volumeUp, u"Ctrl+Up"},
      {Command::volumeDown, u"Ctrl+Down"},   {Command::mute, u"Ctrl+Shift+M"},
      {Command::groupRooms, u"Ctrl+G"},      {Command::toggleQueue, u"Ctrl+U"},
  };
  for (const auto& c : cases) {
    // NativeText is the form that depends on the platform, so these expected strings hold for
    // desktops that write Ctrl and join keys with a plus sign.
    EXPECT_EQ(PlatformText::shortcut(c.command).toString(QKeySequence::NativeText),
              QString::fromUtf16(c.native));
  }
  // The shortcut follows the label after a space, in parentheses.
  EXPECT_EQ(PlatformText::withShortcut(u"Queue"_s, Command::toggleQueue), u"Queue (Ctrl+U)"_s);
  EXPECT_EQ(PlatformText::withShortcut(u"Rooms"_s, Command::groupRooms), u"Rooms (Ctrl+G)"_s);
}

// The index counts from zero while the key counts from one: 0 gives Ctrl+1 and 8 gives Ctrl+9. An
// index outside 0 to 8 gives an empty sequence, not an error. Ctrl+0 is already the key for
// opening the main window.
TEST(PlatformText, RoomShortcutsCoverTheFirstNine) {
  EXPECT_TRUE(PlatformText::roomShortcut(-1).isEmpty());
  EXPECT_EQ(PlatformText::roomShortcut(0).toString(QKeySequence::NativeText), u"Ctrl+1"_s);
  EXPECT_EQ(PlatformText::roomShortcut(8).toString(QKeySequence::NativeText), u"Ctrl+9"_s);
  EXPECT_TRUE(PlatformText::roomShortcut(9).isEmpty());
}

}  // namespace
