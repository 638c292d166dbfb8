// The Advanced tab: the art cache's size, Clear Album Art, Reset Cache (only the app's own cache
// folder goes, and the core starts again), the file manager and the Developer section.

#include "settings/AdvancedSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "app/settings/SettingsFixture.h"
#include "settings/CacheFolder.h"
#include "shell/AppIdentity.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using ombrix::AdvancedSettings;

class AdvancedTab : public SettingsFixture {
 protected:
  QString sizeText(const AdvancedSettings& tab) const {
    return tab.findChild<QLabel*>(u"artCacheSizeLabel"_s)->text();
  }
  // A folder holding one file, so that whether it survived shows.
  static QString filledFolder(const QString& path) {
    EXPECT_TRUE(QDir().mkpath(path + u"/art"_s));
    ombrix::writeFile(path + u"/topology.json"_s, "{}");
    ombrix::writeFile(path + u"/art/1.art"_s, "x");
    return path;
  }
};

TEST_F(AdvancedTab, SizeIsUnknownUntilItArrivesAndZeroWithoutACore) {
  EXPECT_EQ(AdvancedSettings::sizeText(std::nullopt), u"…"_s);
  EXPECT_EQ(AdvancedSettings::sizeText(0), u"0 bytes"_s);
  EXPECT_EQ(AdvancedSettings::sizeText(1500), u"1.5 kB"_s);
  EXPECT_EQ(AdvancedSettings::sizeText(23'400'000), u"23.4 MB"_s);

  AdvancedSettings tab(environment());
  EXPECT_EQ(sizeText(tab), u"…"_s);
  tab.show();
  ASSERT_TRUE(waitUntil([&] { return tab.artBytes() == std::optional<uint64_t>(0); }));
  EXPECT_EQ(sizeText(tab), u"0 bytes"_s);

  startCore();
  core->setResult<uint64_t>("artCacheBytes", 2'500'000);
  const auto gate = core->holdCalls("artCacheBytes");
  tab.hide();
  tab.show();
  ASSERT_TRUE(gate->waitForArrivals(1));
  EXPECT_EQ(sizeText(tab), u"0 bytes"_s);  // the last value, until the new one arrives
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return sizeText(tab) == (u"2.5 MB"_s); }));
}

TEST_F(AdvancedTab, ClearAlbumArtShowsZeroAtOnceAndEmptiesTheImagesWithOrWithoutACore) {
  const QImage image(4, 4, QImage::Format_RGB32);
  model->setArtImages({{u"64|a"_s, image}});
  AdvancedSettings tab(environment());
  tab.findChild<QPushButton*>(u"clearAlbumArtButton"_s)->click();
  EXPECT_EQ(tab.artBytes(), std::optional<uint64_t>(0));
  EXPECT_TRUE(model->artImages().isEmpty());

  startCore();
  model->setArtImages({{u"64|a"_s, image}});
  tab.findChild<QPushButton*>(u"clearAlbumArtButton"_s)->click();
  EXPECT_TRUE(model->artImages().isEmpty());
  EXPECT_TRUE(core->waitForCallCount("clearArtCache", 1));
}

TEST_F(AdvancedTab, ResetCacheStopsTheCoreRemovesOnlyTheOwnFolderAndStartsTheCore) {
  const QString own = filledFolder(home.cacheDir() + u'/' + ombrix::runningAppId());
  const QString beside = filledFolder(home.cacheDir() + u"/another-app"_s);
  cacheDirectory = own;
  startCore();
  AdvancedSettings tab(environment());
  QSignalSpy finished(&tab, &AdvancedSettings::resetFinished);
  tab.findChild<QPushButton*>(u"resetCacheButton"_s)->click();
  EXPECT_FALSE(model->hasCore());  // stopped before anything is removed
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(QFileInfo::exists(own));
  EXPECT_TRUE(QFileInfo::exists(beside + u"/topology.json"_s));
  ASSERT_TRUE(core->waitForCallCount("coreStart", 2));
  ASSERT_TRUE(waitUntil([&] { return model->hasCore(); }));

  // A folder that no longer exists: the core still starts again.
  ASSERT_TRUE(tab.findChild<QPushButton*>(u"resetCacheButton"_s) != nullptr);
  tab.resetCache();
  ASSERT_TRUE(finished.wait(5000));
  ASSERT_TRUE(core->waitForCallCount("coreStart", 3));
}

// A cache path that points at anything but the app's own folder leaves it standing, whatever
// it holds; the core is restarted all the same.
TEST_F(AdvancedTab, ResetCacheLeavesEveryOtherFolderStanding) {
  const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  ASSERT_EQ(QDir::cleanPath(cacheRoot), QDir::cleanPath(home.cacheDir()));
  const QString guarded[] = {
      filledFolder(home.cacheDir()),           // the cache root
      filledFolder(home.path(u"precious"_s)),  // another name
  };
  AdvancedSettings tab(environment());
  QSignalSpy finished(&tab, &AdvancedSettings::resetFinished);
  int starts = 0;
  for (const QString& folder : guarded) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_FALSE(ombrix::cachefolder::isOwnCacheFolder(folder));
    cacheDirectory = folder;
    tab.resetCache();
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(core->waitForCallCount("coreStart", size_t(++starts)));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/topology.json"_s));
  }
  for (const QString& refused :
       {u"/"_s, QDir::homePath(), QString(), u"relative/io.ombrix.Ombrix"_s, QDir::tempPath()}) {
    EXPECT_FALSE(ombrix::cachefolder::isOwnCacheFolder(refused)) << refused.toStdString();
  }

  // The own folder as a link: the link goes, what it points at stays.
  const QString target = filledFolder(home.path(u"elsewhere"_s));
  const QString link = home.cacheDir() + u'/' + ombrix::runningAppId();
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_TRUE(ombrix::cachefolder::remove(link));
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target + u"/art/1.art"_s));
}

TEST_F(AdvancedTab, RevealAndTheDeveloperSection) {
  cacheDirectory = home.cacheDir() + u"/io.ombrix.Ombrix"_s;
  AdvancedSettings tab(environment());
  tab.show();
  auto* reveal = tab.findChild<QPushButton*>(u"revealCacheButton"_s);
  EXPECT_EQ(reveal->text(), u"Show Cache in File Manager"_s);
  reveal->click();
  EXPECT_EQ(revealed, QStringList{cacheDirectory});

  auto* disclosure = tab.findChild<QToolButton*>(u"developerDisclosure"_s);
  auto* s1 = tab.findChild<QCheckBox*>(u"enableS1CheckBox"_s);
  EXPECT_FALSE(s1->isVisible());
  disclosure->click();
  EXPECT_TRUE(s1->isVisible());
  s1->click();
  EXPECT_TRUE(settings->enableS1Experimental());
  EXPECT_EQ(core->callCount("coreStart"), 0u);  // nothing reaches a core until it starts again
  EXPECT_TRUE(settings->coreConfig({}).enableS1Experimental);

  AdvancedSettings again(environment());
  again.show();
  EXPECT_FALSE(again.findChild<QCheckBox*>(u"enableS1CheckBox"_s)->isVisible());
}

}  // namespace
}  // namespace settingstest
