// The Updates tab with and without an update feed, the About tab and the notices sheet (read
// strictly as UTF-8, line by line).

#include "settings/AboutSettings.h"
#include "settings/UpdatesSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "app/settings/SettingsFixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace settingstest {
namespace {

using ombrix::AboutSettings;
using ombrix::NoticesView;
using ombrix::UpdatesSettings;
using ombrix::update::Updater;

class UpdatesTab : public SettingsFixture {
 protected:
  // An updater whose engine has a feed (it never checks on its own).
  void useUpdaterWithFeed() {
    ombrix::update::UpdateEngineConfig config;
    config.feedUrl = u"https://updates.ombrix.example/feed.json"_s;
    config.pollInterval = 0ms;
    updater = std::make_unique<Updater>(*updaterSettings, config, true);
  }
};

TEST_F(UpdatesTab, WithoutAFeedTheFormIsOffAndSaysSo) {
  UpdatesSettings tab(environment());
  EXPECT_FALSE(tab.findChild<QGroupBox*>(u"updatesForm"_s)->isEnabled());
  EXPECT_EQ(tab.findChild<QLabel*>(u"updatesFooterLabel"_s)->text(),
            u"Updates are off in development builds."_s);
  EXPECT_EQ(tab.findChild<QLabel*>(u"lastCheckLabel"_s)->text(), u"Never"_s);
  EXPECT_FALSE(tab.findChild<QPushButton*>(u"checkNowButton"_s)->isEnabled());

  // An engine without a feed counts as none.
  ombrix::update::UpdateEngineConfig noFeed;
  noFeed.pollInterval = 0ms;
  updater = std::make_unique<Updater>(*updaterSettings, noFeed, true);
  EXPECT_FALSE(UpdatesSettings::hasController(*updater));
}

TEST_F(UpdatesTab, AnEngineWithoutAFeedShowsOneStateInTheTabAndTheMenu) {
  // Automatic updates stored on (the engine's default), and an engine that could run checks but
  // has no feed to check.
  ombrix::update::UpdateEngineConfig noFeed;
  noFeed.pollInterval = 0ms;
  updater = std::make_unique<Updater>(*updaterSettings, noFeed, true);
  ASSERT_TRUE(updater->automaticUpdates());
  UpdatesSettings tab(environment());
  // Nothing is checked, automatically or on demand: the tab's toggle is off like its button, and
  // the updater (whose flag the menu item follows) says so too.
  EXPECT_FALSE(tab.findChild<QCheckBox*>(u"automaticUpdatesCheckBox"_s)->isChecked());
  EXPECT_FALSE(tab.findChild<QPushButton*>(u"checkNowButton"_s)->isEnabled());
  EXPECT_FALSE(updater->canCheckForUpdates());
  // The stored choice is kept for a build that has a feed.
  EXPECT_TRUE(updater->automaticUpdates());

  useUpdaterWithFeed();
  EXPECT_TRUE(updater->canCheckForUpdates());
  UpdatesSettings withFeed(environment());
  EXPECT_TRUE(withFeed.findChild<QCheckBox*>(u"automaticUpdatesCheckBox"_s)->isChecked());
  EXPECT_TRUE(withFeed.findChild<QPushButton*>(u"checkNowButton"_s)->isEnabled());
}

TEST_F(UpdatesTab, ChannelCheckNowAndLastCheckFollowTheUpdaterLive) {
  useUpdaterWithFeed();
  UpdatesSettings tab(environment());
  EXPECT_TRUE(tab.findChild<QGroupBox*>(u"updatesForm"_s)->isEnabled());
  EXPECT_EQ(tab.findChild<QLabel*>(u"updatesFooterLabel"_s)->text(),
            u"Only the version check and the update itself are downloaded. Nothing about you or "
            u"your speakers is sent."_s);
  EXPECT_TRUE(tab.findChild<QCheckBox*>(u"automaticUpdatesCheckBox"_s)
                  ->toolTip()
                  .startsWith(u"Checks updates.ombrix.example once a day."_s));

  auto* channel = tab.findChild<QComboBox*>(u"channelComboBox"_s);
  EXPECT_EQ(channel->itemText(0), u"Stable"_s);
  EXPECT_EQ(channel->itemText(1), u"Beta"_s);
  channel->setCurrentIndex(1);
  Q_EMIT channel->activated(1);
  EXPECT_EQ(updaterSettings->channelValue(), u"beta"_s);
  channel->setCurrentIndex(0);
  Q_EMIT channel->activated(0);
  EXPECT_EQ(updaterSettings->channelValue(), u"stable"_s);

  auto* automatic = tab.findChild<QCheckBox*>(u"automaticUpdatesCheckBox"_s);
  const bool was = automatic->isChecked();
  automatic->click();
  EXPECT_EQ(updater->automaticUpdates(), !was);

  EXPECT_EQ(tab.findChild<QLabel*>(u"lastCheckLabel"_s)->text(), u"Never"_s);
  EXPECT_NE(UpdatesSettings::lastCheckText(QDateTime(QDate(2026, 12, 16), QTime(8, 30))),
            u"Never"_s);
  EXPECT_TRUE(UpdatesSettings::lastCheckText(QDateTime(QDate(2026, 12, 16), QTime(8, 30)))
                  .contains(u"2026"_s));
}

class NoticesSheet : public SettingsFixture {
 protected:
  QString folderWith(const QByteArray& bytes) {
    ombrix::writeFile(home.path(u"ThirdPartyNotices.txt"_s), bytes);
    return home.path(QString());
  }
};

TEST_F(NoticesSheet, LinesAreSplitAtEveryLineFeedEmptyOnesKept) {
  const struct {
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {"", {QString()}},
      {"a\n\nb", {u"a"_s, QString(), u"b"_s}},
      {"a\r\nb\n", {u"a\r"_s, u"b"_s, QString()}},
      {"Caf\xc3\xa9 \xe2\x80\x94 MIT", {u"Café — MIT"_s}},
      // Not UTF-8: treated as missing, never shown garbled.
      {"Caf\xe9", {u"The licence file is missing from this build."_s}},
  };
  for (const auto& c : cases) {
    NoticesView view(folderWith(c.bytes));
    EXPECT_EQ(view.lines(), c.lines) << c.bytes.toStdString();
    EXPECT_EQ(view.size(), QSize(640, 520));
  }
  NoticesView missing(home.path(u"nowhere"_s));
  EXPECT_EQ(missing.lines(), QStringList{u"The licence file is missing from this build."_s});
}

// The notices the build ships decode and show.
TEST_F(NoticesSheet, OpensFromAboutAndReturnCloses) {
  QByteArray longText;
  for (int i = 0; i < 400; ++i) {
    longText += "line " + QByteArray::number(i) + "\n";
  }
  QWidget window;
  auto* about = new AboutSettings(&window);
  about->setNoticesFolder(folderWith(longText));
  window.show();
  EXPECT_TRUE(about->findChild<QLabel*>(u"versionLabel"_s)->text().startsWith(u"Version "_s));
  about->findChild<QPushButton*>(u"licencesButton"_s)->click();
  QPointer<NoticesView> sheet = about->noticesView();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
  EXPECT_EQ(sheet->size(), QSize(640, 520));
  EXPECT_EQ(sheet->lines().size(), 401);
  auto* text = sheet->findChild<QPlainTextEdit*>(u"noticesText"_s);
  EXPECT_TRUE(text->verticalScrollBar()->maximum() > 0);
  QTest::keyClick(text, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return sheet == nullptr || !sheet->isVisible(); }));
}

}  // namespace
}  // namespace settingstest
