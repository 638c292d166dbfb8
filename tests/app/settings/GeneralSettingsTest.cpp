// The settings window's tabs and the General tab: launch at login over the XDG autostart entry,
// the rows that act on the running model, and the tray rows' rule.

#include "settings/GeneralSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "app/settings/SettingsFixture.h"
#include "model/ArtImages.h"
#include "settings/LoginItem.h"
#include "settings/SettingsView.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using ombrix::GeneralSettings;
using ombrix::SettingsView;
using ombrix::XdgAutostartEntry;

using SettingsWindow = SettingsFixture;

// The Appearance tab exists only when the environment supplies a factory for it. Without one there
// are seven tabs and Keyboard is followed directly by Network; with one, Appearance takes index 3
// between those two and the rest move along by one.
TEST_F(SettingsWindow, TabsInOrderWithTheAppearanceTabWhereItsFactoryPutsIt) {
  {
    SettingsView view(environment());
    EXPECT_EQ(view.tabTitles(), (QStringList{u"General"_s, u"Rooms"_s, u"Keyboard"_s, u"Network"_s,
                                             u"Updates"_s, u"Advanced"_s, u"About"_s}));
    EXPECT_EQ(view.size(), SettingsView::kSize);
  }
  ombrix::SettingsEnvironment env = environment();
  env.appearanceTab = [](QWidget* parent) { return new QWidget(parent); };
  SettingsView view(env);
  EXPECT_EQ(view.tabTitles(), (QStringList{u"General"_s, u"Rooms"_s, u"Keyboard"_s, u"Appearance"_s,
                                           u"Network"_s, u"Updates"_s, u"Advanced"_s, u"About"_s}));
}

TEST_F(SettingsWindow, LaunchAtLoginShowsTheEntryAndItsFailures) {
  // This tab is built while the item is on and destroyed before the flag changes, so the second
  // tab below has to take its own starting state from the item.
  loginItem->enabled = true;
  {
    GeneralSettings tab(environment());
    EXPECT_TRUE(tab.findChild<QCheckBox*>(u"launchAtLoginCheckBox"_s)->isChecked());
  }
  loginItem->enabled = false;
  GeneralSettings tab(environment());
  auto* toggle = tab.findChild<QCheckBox*>(u"launchAtLoginCheckBox"_s);
  auto* error = tab.findChild<QLabel*>(u"loginErrorLabel"_s);
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(error->isHidden());

  // The toggle is off, so this click asks to turn the item on. The request fails, the reason
  // appears in the label and the toggle drops back to off.
  loginItem->failure = u"Permission denied"_s;
  toggle->click();
  EXPECT_EQ(error->text(), u"Couldn't change this: Permission denied"_s);
  EXPECT_FALSE(error->isHidden());
  EXPECT_FALSE(toggle->isChecked());  // what the entry reads
  EXPECT_EQ(loginItem->calls, 1);     // setting the toggle back asks nothing again

  // Accepted but still off: the toggle follows the entry; the success clears the error.
  loginItem->failure.reset();
  loginItem->staysOff = true;
  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(error->isHidden());
  EXPECT_EQ(loginItem->calls, 2);

  loginItem->staysOff = false;
  toggle->click();
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(loginItem->enabled);
  toggle->click();
  EXPECT_FALSE(loginItem->enabled);
  // Four requests for four clicks: one failed, one accepted without effect, one on, one off.
  EXPECT_EQ(loginItem->calls, 4);
}

TEST_F(SettingsWindow, RowsActOnTheRunningModelAtOnce) {
  GeneralSettings tab(environment());
  auto* action = tab.findChild<QComboBox*>(u"defaultPlayActionComboBox"_s);
  ASSERT_EQ(action->count(), 3);
  EXPECT_EQ(action->itemText(0), u"Play now & replace queue"_s);
  // QComboBox emits `activated` only when a user picks an item, not from setCurrentIndex, so the
  // test emits the signal itself. Index 1 must arrive twice: as the text "playNext" in the
  // settings and as the enum value in the model.
  action->setCurrentIndex(1);
  Q_EMIT action->activated(1);
  EXPECT_EQ(settings->defaultPlayAction(), u"playNext"_s);
  EXPECT_EQ(model->defaultPlayAction(), ombrix::PlayAction::playNext);
  action->setCurrentIndex(2);
  Q_EMIT action->activated(2);
  EXPECT_EQ(model->defaultPlayAction(), ombrix::PlayAction::addToEnd);

  auto* step = tab.findChild<QSpinBox*>(u"volumeStepSpinBox"_s);
  EXPECT_EQ(step->minimum(), 1);
  EXPECT_EQ(step->maximum(), 10);
  step->setValue(3);
  EXPECT_EQ(step->text(), u"Volume step: 3"_s);
  step->setValue(7);
  EXPECT_EQ(settings->volumeStep(), 7);
  EXPECT_EQ(model->volumeStep(), 7);
  // QSpinBox clamps to its maximum, so 12 becomes 10, and 10 is what gets stored.
  step->setValue(12);
  EXPECT_EQ(settings->volumeStep(), 10);

  // Internet art off drops the images fetched from the internet, at once; on restores nothing.
  const QImage image(4, 4, QImage::Format_RGB32);
  // One key is for an https address on a public host name, the other for a private network
  // address. Switching internet art off must take the count from 2 to 1, and switching it on again
  // must leave it at 1.
  model->setArtImages({{ombrix::artImageKey(64, u"https://art.example/a.jpg"_s), image},
                       {ombrix::artImageKey(64, u"http://192.168.1.20:1400/getaa?u=x"_s), image}});
  auto* art = tab.findChild<QCheckBox*>(u"internetArtCheckBox"_s);
  ASSERT_TRUE(art->isChecked());
  art->click();
  EXPECT_FALSE(settings->internetArt());
  EXPECT_EQ(model->artImages().size(), 1);
  art->click();
  EXPECT_TRUE(settings->internetArt());
  EXPECT_EQ(model->artImages().size(), 1);

  // Menu-bar-only: stored and applied; the tray item's own toggle is locked while it is on.
  auto* extra = tab.findChild<QCheckBox*>(u"menuBarExtraCheckBox"_s);
  auto* only = tab.findChild<QCheckBox*>(u"menuBarOnlyCheckBox"_s);
  // Taken as a baseline because only the increase matters. Menu-bar-only on, menu-bar-only off and
  // track notifications on each apply once, which gives the `before + 3` at the end.
  const int before = applied;
  only->click();
  EXPECT_TRUE(settings->menuBarOnly());
  EXPECT_FALSE(extra->isEnabled());
  EXPECT_EQ(applied, before + 1);
  only->click();
  EXPECT_TRUE(extra->isEnabled());

  auto* notify = tab.findChild<QCheckBox*>(u"trackNotificationsCheckBox"_s);
  notify->click();
  EXPECT_TRUE(settings->trackNotifications());
  EXPECT_EQ(applied, before + 3);
}

// The autostart entry on disk: written and removed, read back as a person left it.
TEST_F(SettingsWindow, AutostartEntryIsTheRecord) {
  const QString path = home.configDir() + u"/autostart/io.ombrix.Ombrix.desktop"_s;
  EXPECT_EQ(XdgAutostartEntry::standardPath(), path);
  // The space in the path forces quotes around it in the Exec line checked below.
  auto entry = std::make_shared<XdgAutostartEntry>(u"/opt/Ombrix Player/ombrix"_s);
  EXPECT_FALSE(entry->isEnabled());
  EXPECT_EQ(entry->enable(), std::nullopt);
  EXPECT_TRUE(entry->isEnabled());
  const QByteArray written = ombrix::readFile(path);
  EXPECT_TRUE(written.startsWith("[Desktop Entry]\n")) << written.toStdString();
  EXPECT_TRUE(written.contains("\nType=Application\n"));
  EXPECT_TRUE(written.contains("\nExec=\"/opt/Ombrix Player/ombrix\"\n")) << written.toStdString();

  // Switched off by hand (or by the desktop's startup settings): the tab shows it off.
  ombrix::writeFile(path, "[Desktop Entry]\nType=Application\nExec=ombrix\nHidden=true\n");
  EXPECT_FALSE(entry->isEnabled());
  // There is no Hidden key this time: the GNOME key set to false is enough to count as off.
  ombrix::writeFile(path, "[Desktop Entry]\nExec=ombrix\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(entry->isEnabled());
  // Hidden=true sits in another group here, so it must not count; only keys under [Desktop Entry]
  // decide.
  ombrix::writeFile(path, "[Other]\nHidden=true\n[Desktop Entry]\nExec=ombrix\n");
  EXPECT_TRUE(entry->isEnabled());
  // The file exists but has no [Desktop Entry] group, so existence alone does not mean enabled.
  ombrix::writeFile(path, "not an entry\n");
  EXPECT_FALSE(entry->isEnabled());

  ombrix::SettingsEnvironment env = environment();
  env.loginItem = entry;
  ombrix::writeFile(path, "[Desktop Entry]\nExec=ombrix\n");
  GeneralSettings tab(env);
  auto* toggle = tab.findChild<QCheckBox*>(u"launchAtLoginCheckBox"_s);
  EXPECT_TRUE(toggle->isChecked());
  toggle->click();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(toggle->isChecked());
  toggle->click();
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_TRUE(toggle->isChecked());

  // A folder in the entry's place can be neither removed nor written over: the reason shows.
  QFile::remove(path);
  // The file is swapped for a folder behind the tab's back, so the toggle is still checked and the
  // next click tries to disable, which fails on removal. The folder does not read as enabled, so
  // the toggle ends unchecked.
  ASSERT_TRUE(QDir().mkpath(path));
  auto* error = tab.findChild<QLabel*>(u"loginErrorLabel"_s);
  toggle->click();
  EXPECT_TRUE(error->text().startsWith(u"Couldn't change this: "_s)) << error->text().toStdString();
  EXPECT_FALSE(toggle->isChecked());
  // Emptied so that the next check cannot pass on the earlier message. The toggle is now off, so
  // this click tries to enable and fails on writing.
  error->clear();
  toggle->click();
  EXPECT_TRUE(error->text().startsWith(u"Couldn't change this: "_s)) << error->text().toStdString();
  EXPECT_FALSE(toggle->isChecked());
}

// Two layers of escaping apply. A space, dollar sign or double quote puts the argument in quotes;
// inside them the dollar sign and quote get a backslash, and the entry's own string escaping
// doubles it, so `a$b` is stored as `a\\$b`. A percent sign is doubled, since a single one starts
// a field code, and needs no quotes.
TEST(AutostartExec, ArgumentsAreQuotedAndEscapedAsDesktopEntriesWant) {
  const struct {
    QString argument;
    QString exec;
  } cases[] = {
      {u"/usr/bin/ombrix"_s, u"/usr/bin/ombrix"_s},
      {u"/opt/My Apps/ombrix"_s, u"\"/opt/My Apps/ombrix\""_s},
      {u"/opt/a$b/ombrix"_s, u"\"/opt/a\\\\$b/ombrix\""_s},
      {u"/opt/100%/ombrix"_s, u"/opt/100%%/ombrix"_s},
      {u"/opt/\"q\"/ombrix"_s, u"\"/opt/\\\\\"q\\\\\"/ombrix\""_s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XdgAutostartEntry::execArgument(c.argument), c.exec) << c.argument.toStdString();
  }
}

}  // namespace
}  // namespace settingstest
