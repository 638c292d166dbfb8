// The Appearance tab over a skins folder of the test's own and a stand-in Retro controller: the
// skin list and its reloads, adding skins from chosen files, removing one, and what reaches an
// open Retro window.

#include "settings/AppearanceSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>

#include "app/retro/FakeRetroControls.h"
#include "app/retro/FifoTrap.h"
#include "app/retro/SkinArchives.h"
#include "app/settings/SettingsFixture.h"
#include "retro/RetroSkinStore.h"
#include "settings/SettingsView.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using ombrix::AppearanceSettings;
using ombrix::RetroSkinStore;
using retrotest::FakeRetroControls;

// A small skin archive of its own bytes: the store installs only what its check passes.
QByteArray skinBytes(const QByteArray& tag) {
  return ombrix::testing::littleSkin(tag);
}

class AppearanceTab : public SettingsFixture {
 protected:
  AppearanceTab() { skinsDir = home.path(u"skins"_s); }

  ombrix::SettingsEnvironment appearanceEnvironment() {
    ombrix::SettingsEnvironment env = environment();
    env.skinsDirectory = skinsDir;
    env.chooseSkinFiles = [this](QWidget*) {
      ++choices;
      return chosen;
    };
    return env;
  }

  // A file beside the skins folder, as the user picks it.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = home.path(name);
    ombrix::writeFile(path, bytes);
    return path;
  }
  void putSkin(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(skinsDir);
    ombrix::writeFile(skinsDir + u'/' + name, bytes);
  }

  static QStringList listed(AppearanceSettings& tab) {
    auto* box = tab.findChild<QComboBox*>(u"skinComboBox"_s);
    QStringList names;
    for (int i = 0; i < box->count(); ++i) {
      names.append(box->itemText(i));
    }
    return names;
  }
  static QPushButton* removeButton(AppearanceSettings& tab) {
    return tab.findChild<QPushButton*>(u"removeSkinButton"_s);
  }
  // Runs `add` (a click, or addSkins()) and waits for the files to be installed and shown. The
  // work is off the GUI thread: when `add` returns nothing is shown yet, and "Add Skin…" is off
  // until it is.
  template <class Add>
  static bool addAndWait(AppearanceSettings& tab, Add add) {
    QSignalSpy added(&tab, &AppearanceSettings::skinsAdded);
    auto* button = tab.findChild<QPushButton*>(u"addSkinButton"_s);
    add();
    if (button->isEnabled() || !added.isEmpty()) {
      return false;
    }
    return added.wait(10000) && button->isEnabled();
  }

  QString skinsDir;
  QStringList chosen;
  int choices = 0;
};

TEST_F(AppearanceTab, TheBuiltInSkinAloneCannotBeRemoved) {
  AppearanceSettings tab(appearanceEnvironment());
  tab.show();
  EXPECT_EQ(listed(tab), QStringList{u"Ombrix Classic"_s});
  EXPECT_EQ(tab.findChild<QComboBox*>(u"skinComboBox"_s)->currentData().toString(),
            u"ombrix-classic.wsz"_s);
  EXPECT_FALSE(removeButton(tab)->isEnabled());
  EXPECT_EQ(tab.findChild<QComboBox*>(u"scaleComboBox"_s)->currentText(), u"Automatic"_s);
}

TEST_F(AppearanceTab, AddingInstallsEverySkinToastsOnceAndSelectsTheLastInstalled) {
  AppearanceSettings tab(appearanceEnvironment());
  tab.show();
  QSignalSpy toasts(model.get(), &ombrix::AppModel::toastChanged);
  chosen = {file(u"Neon Nights.wsz"_s, skinBytes("neon")), file(u"Amber.zip"_s, skinBytes("amber")),
            file(u"notes.txt"_s, "just some text")};
  ASSERT_TRUE(addAndWait(tab, [&] { tab.findChild<QPushButton*>(u"addSkinButton"_s)->click(); }));
  EXPECT_EQ(choices, 1);
  EXPECT_EQ(listed(tab), (QStringList{u"Ombrix Classic"_s, u"Amber"_s, u"Neon Nights"_s}));
  EXPECT_EQ(QDir(skinsDir).entryList(QDir::Files).size(), 2);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(model->toast()->message, u"\u201Cnotes.txt\u201D isn't a skin file (.wsz or .zip)."_s);
  EXPECT_EQ(settings->retroSkin(), u"Amber.wsz"_s);
  EXPECT_EQ(tab.findChild<QComboBox*>(u"skinComboBox"_s)->currentText(), u"Amber"_s);
  EXPECT_TRUE(removeButton(tab)->isEnabled());

  // The same bytes again select the skin that holds them; a file that cannot be read toasts.
  chosen = {file(u"Copy of neon.wsz"_s, skinBytes("neon")), home.path(u"gone.wsz"_s)};
  ASSERT_TRUE(addAndWait(tab, [&] { tab.addSkins(); }));
  EXPECT_EQ(settings->retroSkin(), u"Neon Nights.wsz"_s);
  EXPECT_EQ(listed(tab).size(), 3);
  ASSERT_EQ(toasts.size(), 2);
  EXPECT_TRUE(model->toast()->message.startsWith(u"Couldn't read \u201Cgone.wsz\u201D: "_s))
      << model->toast()->message.toStdString();
}

// A FIFO chosen in the dialog, or lying in the skins folder, is no skin and holds nothing up:
// opening one to read waits for a writer, here on the GUI thread.
TEST_F(AppearanceTab, AFifoChosenOrInTheSkinsFolderHoldsNothingUp) {
  QDir().mkpath(skinsDir);
  ombrix::testing::FifoTrap inFolder(skinsDir + u"/Stuck.wsz"_s);
  ombrix::testing::FifoTrap picked(home.path(u"Pipe.wsz"_s));
  ASSERT_TRUE(inFolder.made());
  ASSERT_TRUE(picked.made());
  AppearanceSettings tab(appearanceEnvironment());
  tab.show();
  EXPECT_EQ(listed(tab), QStringList{u"Ombrix Classic"_s});
  chosen = {home.path(u"Pipe.wsz"_s), file(u"Neon.wsz"_s, skinBytes("neon"))};
  EXPECT_TRUE(picked.runsWithoutWaiting([&] {
    EXPECT_TRUE(inFolder.runsWithoutWaiting(
        [&] { EXPECT_TRUE(addAndWait(tab, [&] { tab.addSkins(); })); }));
  }));
  EXPECT_EQ(listed(tab), (QStringList{u"Ombrix Classic"_s, u"Neon"_s}));
  EXPECT_EQ(settings->retroSkin(), u"Neon.wsz"_s);
  ASSERT_TRUE(model->toast());
  EXPECT_EQ(model->toast()->message, u"\u201CPipe.wsz\u201D isn't a skin file (.wsz or .zip)."_s);
}

TEST_F(AppearanceTab, CancellingChangesNothingAndReloadsNothing) {
  AppearanceSettings tab(appearanceEnvironment());
  tab.show();
  putSkin(u"Late.wsz"_s, skinBytes("late"));
  tab.addSkins();
  EXPECT_EQ(choices, 1);
  EXPECT_EQ(listed(tab), QStringList{u"Ombrix Classic"_s});
  EXPECT_EQ(settings->retroSkin(), u"ombrix-classic.wsz"_s);
  // Coming on screen again lists it.
  tab.hide();
  tab.show();
  EXPECT_EQ(listed(tab), (QStringList{u"Ombrix Classic"_s, u"Late"_s}));
}

TEST_F(AppearanceTab, RemoveDeletesTheSelectedSkinAndReturnsToTheBuiltInOne) {
  putSkin(u"Dusk.wsz"_s, skinBytes("dusk"));
  putSkin(u"Dawn.wsz"_s, skinBytes("dawn"));
  settings->setRetroSkin(u"Dusk.wsz"_s);
  AppearanceSettings tab(appearanceEnvironment());
  tab.show();
  EXPECT_EQ(tab.findChild<QComboBox*>(u"skinComboBox"_s)->currentText(), u"Dusk"_s);
  removeButton(tab)->click();
  EXPECT_FALSE(QFile::exists(skinsDir + u"/Dusk.wsz"_s));
  EXPECT_EQ(settings->retroSkin(), u"ombrix-classic.wsz"_s);
  EXPECT_EQ(listed(tab), (QStringList{u"Ombrix Classic"_s, u"Dawn"_s}));
  EXPECT_FALSE(removeButton(tab)->isEnabled());
  // Picking a skin selects it.
  auto* box = tab.findChild<QComboBox*>(u"skinComboBox"_s);
  Q_EMIT box->activated(1);
  EXPECT_EQ(settings->retroSkin(), u"Dawn.wsz"_s);
  EXPECT_TRUE(removeButton(tab)->isEnabled());
}

TEST_F(AppearanceTab, AnOpenRetroWindowFollowsAtOnceAndWithoutOneOnlyTheSettingChanges) {
  AppearanceSettings tab(appearanceEnvironment());
  tab.show();
  auto* scale = tab.findChild<QComboBox*>(u"scaleComboBox"_s);
  auto* onTop = tab.findChild<QCheckBox*>(u"alwaysOnTopCheckBox"_s);
  auto* open = tab.findChild<QPushButton*>(u"openRetroModeButton"_s);
  EXPECT_EQ(open->text(), u"Open Retro Mode (Ctrl+Shift+R)"_s);

  // No controller at all: stored, and the open button does nothing.
  Q_EMIT scale->activated(3);
  EXPECT_EQ(settings->retroScale(), 3);
  open->click();

  FakeRetroControls controls(*settings, true);
  // A controller whose window was never made: stored only.
  Q_EMIT scale->activated(1);
  EXPECT_EQ(settings->retroScale(), 1);
  EXPECT_TRUE(controls.calls.isEmpty());
  EXPECT_TRUE(controls.handled.isEmpty());

  controls.makeWindow();
  Q_EMIT scale->activated(2);
  EXPECT_EQ(settings->retroScale(), 2);
  EXPECT_EQ(controls.calls, (QStringList{u"applySize"_s, u"pushSkin"_s}));
  const QJsonObject stayBehind{{u"cmd"_s, u"setAlwaysOnTop"_s}, {u"value"_s, false}};
  EXPECT_EQ(controls.handled, QList<QJsonObject>{stayBehind});

  onTop->click();
  EXPECT_TRUE(settings->retroAlwaysOnTop());
  EXPECT_EQ(controls.handled.last(),
            (QJsonObject{{u"cmd"_s, u"setAlwaysOnTop"_s}, {u"value"_s, true}}));
  // A change made elsewhere while the tab is up shows here and reaches the window.
  controls.calls.clear();
  settings->setRetroAlwaysOnTop(false);
  EXPECT_FALSE(onTop->isChecked());
  EXPECT_EQ(controls.calls, (QStringList{u"applySize"_s, u"pushSkin"_s}));

  controls.calls.clear();
  tab.findChild<QCheckBox*>(u"retroReplacesMainCheckBox"_s)->click();
  EXPECT_TRUE(settings->retroReplacesMain());
  tab.findChild<QCheckBox*>(u"retroOnLaunchCheckBox"_s)->click();
  EXPECT_TRUE(settings->retroOnLaunch());
  open->click();
  EXPECT_EQ(controls.calls, (QStringList{u"applyReplacesMain"_s, u"show(true)"_s}));
}

TEST_F(AppearanceTab, TheSettingsWindowShowsItFourth) {
  ombrix::SettingsEnvironment env = appearanceEnvironment();
  env.appearanceTab = [env](QWidget* parent) { return new AppearanceSettings(env, parent); };
  putSkin(u"Dusk.wsz"_s, skinBytes("dusk"));
  ombrix::SettingsView view(env);
  EXPECT_EQ(view.tabTitles().value(3), u"Appearance"_s);
  view.show();
  ASSERT_TRUE(view.showTab(u"Appearance"_s));
  auto* tab = view.findChild<AppearanceSettings*>();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(listed(*tab), (QStringList{u"Ombrix Classic"_s, u"Dusk"_s}));
}

}  // namespace
}  // namespace settingstest
