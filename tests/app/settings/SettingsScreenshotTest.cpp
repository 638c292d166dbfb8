// Every tab of the settings window, light and dark, and the notices sheet:
// build/<preset>/screenshots/settings-*.png, for people to look at.

#include "settings/SettingsView.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>

#include "app/settings/SettingsFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "settings/AboutSettings.h"
#include "settings/AppearanceSettings.h"
#include "settings/KeyboardSettings.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using testpalettes::kBoth;

using SettingsScreenshots = SettingsFixture;

TEST_F(SettingsScreenshots, EveryTab) {
  // The second name holds an ampersand, which Qt can take as a mnemonic mark in button and menu
  // texts, so the picture shows whether it is drawn whole.
  settings->setPresets({ombrix::GroupPreset{QUuid::createUuid(),
                                            u"Evening"_s,
                                            u"hh"_s,
                                            u"p-den"_s,
                                            {u"p-den"_s, u"p-hall"_s, u"p-kitchen"_s}},
                        ombrix::GroupPreset{QUuid::createUuid(),
                                            u"Kitchen & Den"_s,
                                            u"hh"_s,
                                            u"p-den"_s,
                                            {u"p-den"_s, u"p-kitchen"_s}}});
  settings->setManualIPs({u"192.168.1.20"_s, u"192.168.1.31"_s});
  ombrix::HotkeyMap keys = ombrix::KeyboardSettings::suggestedHotkeys();
  // Leaves one action without a shortcut, next to the rows that have one.
  keys.remove(ombrix::HotkeyAction::volumeDown);
  settings->setHotkeys(keys);
  applySettings();
  // The backend pointer is null until the registrar has run the fixture's factory, so a
  // registration comes before this use. A grab looks at the taken set only while it runs: the
  // second registration is what can turn volume up into a refused row.
  backend->taken.insert(keys.value(ombrix::HotkeyAction::volumeUp));
  applySettings();
  // Stays set for the whole test, so each click on the login checkbox fails and leaves the item
  // off, and both palettes start from the same state.
  loginItem->failure = u"Permission denied"_s;
  // A user's skin, selected, and the window at twice its size.
  ombrix::SettingsEnvironment env = environment();
  env.skinsDirectory = home.path(u"skins"_s);
  QDir().mkpath(env.skinsDirectory);
  ombrix::writeFile(env.skinsDirectory + u"/Neon Nights.wsz"_s, QByteArray("PK\x03\x04", 4));
  settings->setRetroSkin(u"Neon Nights.wsz"_s);
  settings->setRetroScale(2);
  settings->setRetroAlwaysOnTop(true);
  // The lambda copies the environment here, so the skins folder has to be set before this line; a
  // later change to env would not reach the tab.
  env.appearanceTab = [env](QWidget* parent) {
    return new ombrix::AppearanceSettings(env, parent);
  };

  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    // Look is given a pointer to the palette, so the palette is declared first and outlives it;
    // the view comes last and is destroyed before both.
    screenshots::Look look(&palette);
    ombrix::SettingsView view(env);
    for (const QString& title : view.tabTitles()) {
      view.showTab(title);
      if (title == u"General"_s) {
        // The failure row, as a refused change shows it.
        view.findChild<QCheckBox*>(u"launchAtLoginCheckBox"_s)->click();
      }
      const QString name = u"settings-%1-%2"_s.arg(title.toLower(), QString::fromUtf16(p.name));
      EXPECT_TRUE(screenshots::save(view, name)) << name.toStdString();
    }
    QByteArray notices = "Ombrix third-party notices\n\n";
    // With the heading and its blank line this makes 43 lines: 1 + 1 + 40, and the empty one after
    // the last line feed.
    for (int i = 0; i < 40; ++i) {
      notices +=
          "Component " + QByteArray::number(i) + " - MIT License, Copyright (c) its authors\n";
    }
    ombrix::writeFile(home.path(u"ThirdPartyNotices.txt"_s), notices);
    ombrix::NoticesView sheet(home.path(QString()));
    EXPECT_TRUE(screenshots::save(sheet, u"settings-notices-"_s + QString::fromUtf16(p.name)));
    // Nothing creates this folder, so the sheet shows its text for a missing file.
    ombrix::NoticesView missing(home.path(u"none"_s));
    EXPECT_TRUE(
        screenshots::save(missing, u"settings-notices-missing-"_s + QString::fromUtf16(p.name)));
  }
}

// The notices this build ships, at the entry of libzip (as the system's copyright file gives its
// authors, copyright and licence).
TEST_F(SettingsScreenshots, TheNoticesThisBuildShipsAtLibzip) {
  const QPalette palette = kBoth[0].palette();
  screenshots::Look look(&palette);
  ombrix::NoticesView sheet(QStringLiteral(OMBRIX_BINARY_DIR) + u"/app"_s);
  sheet.show();
  auto* text = sheet.findChild<QPlainTextEdit*>(u"noticesText"_s);
  ASSERT_NE(text, nullptr);
  // Without a match the cursor is null and its block invalid, which the next check catches.
  const QTextBlock entry = text->document()->find(u"  libzip "_s).block();
  ASSERT_TRUE(entry.isValid()) << "no libzip entry in the notices";
  EXPECT_TRUE(entry.next().next().text().contains(u"Licence: BSD-3-clause"_s));
  // The entry near the top of the sheet, with the one before it for context.
  QTextCursor at(entry.previous().previous());
  // Going to the end first makes the view scroll back up to the entry, which leaves it near the
  // top edge instead of the bottom.
  text->moveCursor(QTextCursor::End);
  text->setTextCursor(at);
  text->ensureCursorVisible();
  EXPECT_TRUE(screenshots::save(sheet, u"settings-notices-libzip"_s));
}

}  // namespace
}  // namespace settingstest
