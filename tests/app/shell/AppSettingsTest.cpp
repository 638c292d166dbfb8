// AppSettings over its JSON store: typed reads with their defaults, writes and change signals, the
// stored forms of hotkeys and presets, unreadable files and the one-time migration.

#include "shell/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <sys/resource.h>

#include <csignal>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/shell/TestHome.h"
#include "shell/AppIdentity.h"
#include "shell/AppVersion.h"
#include "shell/platform/DefaultsStore.h"

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

using Origin = std::optional<QPointF>;

class AppSettingsTest : public testing::Test {
 protected:
  AppSettingsTest() { QDir().mkpath(home.configDir()); }

  QString standardPath() const { return DefaultsStore::domainPath(ownAppId()); }
  QString otherPath() const { return home.path(QStringLiteral("other-%1.json").arg(m_files)); }

  // Settings over a file holding the given JSON members (the text inside the braces). Each call
  // writes a file of its own: QSettings keeps one parsed copy per file and reads it again only
  // when its size or time stamp moved, and two members of one length written within one tick of
  // the file system's clock leave both as they were.
  std::unique_ptr<AppSettings> settingsFrom(const QByteArray& members) {
    ++m_files;
    writeFile(otherPath(), "{" + members + "}");
    store = std::make_unique<DefaultsStore>(otherPath());
    return std::make_unique<AppSettings>(*store);
  }

  TestHome home;
  std::unique_ptr<DefaultsStore> store;
  int m_files = 0;
};

// A binary-data member holding the JSON text.
QByteArray data(const QByteArray& json) {
  return R"({"$data": ")" + json.toBase64() + R"("})";
}

HotkeyMap hotkeys(std::initializer_list<std::pair<HotkeyAction, Shortcut>> pairs) {
  HotkeyMap map;
  for (const auto& [action, shortcut] : pairs) {
    map.insert(action, shortcut);
  }
  return map;
}

const QUuid kPresetId = QUuid::fromString(u"6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8");

TEST_F(AppSettingsTest, AnEmptyStoreYieldsTheDefaults) {
  const auto settings = settingsFrom("");
  EXPECT_EQ(settings->manualIPs(), QStringList());
  EXPECT_EQ(settings->preferredInterface(), QString());
  EXPECT_FALSE(settings->forcePolling());
  EXPECT_FALSE(settings->enableS1Experimental());
  EXPECT_EQ(settings->volumeStep(), 3);
  EXPECT_TRUE(settings->confirmClearQueue());
  EXPECT_TRUE(settings->internetArt());
  EXPECT_TRUE(settings->menuBarExtra());
  EXPECT_FALSE(settings->menuBarOnly());
  EXPECT_TRUE(settings->mediaKeys());
  EXPECT_FALSE(settings->trackNotifications());
  EXPECT_TRUE(settings->hotkeys().isEmpty());
  EXPECT_EQ(settings->retroSkin(), u"ombrix-classic.wsz"_s);
  EXPECT_FALSE(settings->retroOnLaunch());
  EXPECT_FALSE(settings->retroReplacesMain());
  EXPECT_FALSE(settings->retroAlwaysOnTop());
  EXPECT_EQ(settings->retroScale(), 0);
  EXPECT_EQ(settings->retroOrigin(), std::nullopt);
  EXPECT_EQ(settings->defaultPlayAction(), u"replaceQueue"_s);
  EXPECT_TRUE(settings->presets().isEmpty());
}

struct TypedRead {
  const char* name;
  QByteArray stored;  // JSON members of the file
  const char* property;
  QVariant expected;
};

TEST_F(AppSettingsTest, StoredValuesReadBackTypedOrAsTheDefault) {
  const HotkeyMap ctrlAltSpace = hotkeys({{HotkeyAction::playPause, {49, 0xC0000}}});
  const TypedRead cases[] = {
      {"integer", R"("volumeStep": 5)", "volumeStep", 5},
      {"string where an integer is stored", R"("volumeStep": "5")", "volumeStep", 3},
      {"fraction where an integer is stored", R"("volumeStep": 2.5)", "volumeStep", 3},
      {"whole double as integer", R"("retroScale": 2.0)", "retroScale", 2},
      {"stored Boolean", R"("mediaKeys": false)", "mediaKeys", false},
      {"string mediaKeys", R"("mediaKeys": "false")", "mediaKeys", true},
      {"number where a Boolean lookup is made", R"("menuBarOnly": 1)", "menuBarOnly", false},
      {"string list", R"("manualIPs": ["10.0.0.2", "10.0.0.3 "])", "manualIPs",
       QStringList{u"10.0.0.2"_s, u"10.0.0.3 "_s}},
      {"list with a number", R"("manualIPs": ["10.0.0.2", 3])", "manualIPs", QStringList()},
      {"skin not a string", R"("retroSkin": 5)", "retroSkin", u"ombrix-classic.wsz"_s},
      {"origin", R"("retroOrigin": [10.5, -4])", "retroOrigin",
       QVariant::fromValue(Origin(QPointF(10.5, -4)))},
      {"origin of three numbers", R"("retroOrigin": [1, 2, 3])", "retroOrigin",
       QVariant::fromValue(Origin())},
      {"origin of one number", R"("retroOrigin": [1])", "retroOrigin",
       QVariant::fromValue(Origin())},
      {"origin with a string", R"("retroOrigin": [1, "2"])", "retroOrigin",
       QVariant::fromValue(Origin())},
      {"origin with a Boolean", R"("retroOrigin": [1, true])", "retroOrigin",
       QVariant::fromValue(Origin())},
      {"known play action", R"("defaultPlayAction": "addToEnd")", "defaultPlayAction",
       u"addToEnd"_s},
      {"unknown play action", R"("defaultPlayAction": "playNow")", "defaultPlayAction",
       u"replaceQueue"_s},
      {"hotkeys", R"("hotkeys": )" + data(R"(["playPause",{"keyCode":49,"modifierFlags":786432}])"),
       "hotkeys", QVariant::fromValue(ctrlAltSpace)},
      {"hotkeys of odd length",
       R"("hotkeys": )" + data(R"(["playPause",{"keyCode":49,"modifierFlags":786432},"next"])"),
       "hotkeys", QVariant::fromValue(HotkeyMap())},
      {"hotkeys with an unknown action",
       R"("hotkeys": )" + data(R"(["playPause",{"keyCode":49,"modifierFlags":786432},)"
                               R"("mute",{"keyCode":1,"modifierFlags":262144}])"),
       "hotkeys", QVariant::fromValue(HotkeyMap())},
      {"a repeated pair keeps the later shortcut",
       R"("hotkeys": )" + data(R"(["playPause",{"keyCode":1,"modifierFlags":262144},)"
                               R"("playPause",{"keyCode":49,"modifierFlags":786432}])"),
       "hotkeys", QVariant::fromValue(ctrlAltSpace)},
      {"hotkeys with a negative key code",
       R"("hotkeys": )" + data(R"(["playPause",{"keyCode":-1,"modifierFlags":786432}])"), "hotkeys",
       QVariant::fromValue(HotkeyMap())},
      {"hotkeys as a plain array, not data",
       R"("hotkeys": ["playPause",{"keyCode":49,"modifierFlags":786432}])", "hotkeys",
       QVariant::fromValue(HotkeyMap())},
      {"preset with a lower-case id",
       R"("groupPresets": )" +
           data(R"([{"id":"6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8","name":"Downstairs",)"
                R"("householdId":"H","coordinatorId":"P1","memberIds":["P1","P2"]}])"),
       "presets",
       QVariant::fromValue(
           QList<GroupPreset>{{kPresetId, u"Downstairs"_s, u"H"_s, u"P1"_s, {u"P1"_s, u"P2"_s}}})},
      {"preset without members",
       R"("groupPresets": )" +
           data(R"([{"id":"6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8","name":"Downstairs",)"
                R"("householdId":"H","coordinatorId":"P1"}])"),
       "presets", QVariant::fromValue(QList<GroupPreset>())},
  };
  for (const TypedRead& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = settingsFrom(c.stored);
    EXPECT_EQ(settings->property(c.property), c.expected);
  }
}

TEST_F(AppSettingsTest, EveryAssignmentIsWrittenButOnlyAChangeNotifies) {
  auto settings = settingsFrom("");
  QSignalSpy stepChanged(settings.get(), &AppSettings::volumeStepChanged);
  QSignalSpy originChanged(settings.get(), &AppSettings::retroOriginChanged);
  QSignalSpy presetsChanged(settings.get(), &AppSettings::presetsChanged);

  settings->setVolumeStep(3);  // the current value: stored, nobody told
  EXPECT_EQ(store->value(u"volumeStep"_s), QVariant(3));
  EXPECT_EQ(stepChanged.count(), 0);
  settings->setVolumeStep(5);
  EXPECT_EQ(stepChanged.count(), 1);

  settings->setRetroOrigin(QPointF(100, 40));
  settings->setRetroOrigin(QPointF(100, 40));
  EXPECT_EQ(originChanged.count(), 1);
  settings->setRetroOrigin(QPointF(100, 40.000000001));  // exact comparison, not fuzzy
  EXPECT_EQ(originChanged.count(), 2);
  settings->setRetroOrigin(std::nullopt);
  EXPECT_FALSE(store->contains(u"retroOrigin"_s));

  const GroupPreset preset{kPresetId, u"Up"_s, u"H"_s, u"P1"_s, {u"P1"_s}};
  settings->setPresets({preset});
  settings->setPresets({preset});
  EXPECT_EQ(presetsChanged.count(), 1);
  settings->modifyPresets([](QList<GroupPreset>&) {});  // in place: always told
  EXPECT_EQ(presetsChanged.count(), 2);

  settings->setDefaultPlayAction(u"playNow"_s);  // not a value of the setting
  EXPECT_EQ(settings->defaultPlayAction(), u"replaceQueue"_s);

  settings->setHotkeys(hotkeys({{HotkeyAction::volumeDown, {125, 0x140000}}}));
  settings->modifyManualIPs([](QStringList& ips) { ips.append(u"10.0.0.7"_s); });

  // A new start reads back what was written, through the file.
  store->sync();
  settings.reset();
  store = std::make_unique<DefaultsStore>(otherPath());
  const AppSettings reread(*store);
  EXPECT_EQ(reread.volumeStep(), 5);
  EXPECT_EQ(reread.retroOrigin(), std::nullopt);
  EXPECT_EQ(reread.presets(), QList<GroupPreset>{preset});
  EXPECT_EQ(reread.hotkeys(), hotkeys({{HotkeyAction::volumeDown, {125, 0x140000}}}));
  EXPECT_EQ(reread.manualIPs(), QStringList{u"10.0.0.7"_s});
  EXPECT_TRUE(readFile(otherPath()).contains(R"("$data")"));
  const auto presetJson = store->value(u"groupPresets"_s).toByteArray();
  EXPECT_TRUE(presetJson.contains("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8")) << presetJson.data();
}

TEST_F(AppSettingsTest, AnUnreadableFileGivesDefaultsAndIsKeptUntilTheUserChangesSomething) {
  const QByteArray contents[] = {
      R"({"volumeStep": 7, "mediaKeys": fal)",  // cut short
      R"(["volumeStep", 7])",                   // JSON, but not a dictionary
  };
  for (const QByteArray& content : contents) {
    SCOPED_TRACE(content.toStdString());
    QFile::remove(standardPath() + u".unreadable"_s);
    writeFile(standardPath(), content);
    // The previous release's settings are there to migrate: migrating would write the file.
    {
      DefaultsStore previous(DefaultsStore::domainPath(previousAppId()));
      previous.setValue(u"retroScale"_s, 2);
    }
    {
      const auto standard = DefaultsStore::openStandard();
      AppSettings settings(*standard);
      EXPECT_EQ(settings.volumeStep(), 3);
      EXPECT_EQ(settings.retroScale(), 0);
      standard->sync();
      EXPECT_EQ(readFile(standardPath()), content);
    }
    EXPECT_EQ(readFile(standardPath()), content);

    const auto standard = DefaultsStore::openStandard();
    AppSettings settings(*standard);
    settings.setVolumeStep(4);
    standard->sync();
    EXPECT_EQ(readFile(standardPath() + u".unreadable"_s), content);
    EXPECT_EQ(DefaultsStore(standardPath()).value(u"volumeStep"_s), QVariant(4));
  }
}

// A good file, as a user who has set a few things has one; the feed override is set by hand only.
const QByteArray kGoodMembers = R"("volumeStep": 7, "confirmClearQueue": false,
  "favouritesAsGrid": false, "manualIPs": ["10.0.0.9"], "retroSkin": "Dusk.wsz",
  "legacyDefaultsMigrated": true,
  "mainWindowState": {"x": 10, "y": 20, "width": 800, "height": 600},
  "updateFeedUrl": "https://updates.example/feed.json")";

// Every key of kGoodMembers, with the window where the test moved it.
void expectEveryValueKept(DefaultsStore& reread) {
  EXPECT_TRUE(reread.isReadable());
  AppSettings settings(reread);
  EXPECT_EQ(settings.volumeStep(), 7);
  EXPECT_FALSE(settings.confirmClearQueue());
  EXPECT_FALSE(settings.favouritesAsGrid());
  EXPECT_EQ(settings.manualIPs(), QStringList{u"10.0.0.9"_s});
  EXPECT_EQ(settings.retroSkin(), u"Dusk.wsz"_s);
  EXPECT_EQ(reread.value(u"legacyDefaultsMigrated"_s), QVariant(true));
  EXPECT_EQ(reread.value(u"updateFeedUrl"_s), QVariant(u"https://updates.example/feed.json"_s));
  ASSERT_TRUE(settings.mainWindowState());
  EXPECT_EQ(settings.mainWindowState()->frame, QRect(40, 50, 800, 600));
}

// The file stops parsing while the application runs (a person edits it): the store read it well
// at launch, so only a look at the moment of the write can tell. That write keeps the file whole
// beside and writes every value the store holds, not only the change that caused the write.
TEST_F(AppSettingsTest, AFileThatBreaksWhileTheAppRunsIsKeptAndEveryValueWritten) {
  const QByteArray broken[] = {
      R"({"volumeStep": 7,, "confirmClearQueue": false})",  // a typo
      "{" + kGoodMembers.left(kGoodMembers.size() / 2),     // cut short
      R"(["volumeStep", 7])",                               // JSON, but not a dictionary
  };
  for (const QByteArray& content : broken) {
    SCOPED_TRACE(content.toStdString());
    auto settings = settingsFrom(kGoodMembers);
    writeFile(otherPath(), content);
    settings->setMainWindowState({QRect(40, 50, 800, 600), false, false});
    EXPECT_TRUE(store->save());
    EXPECT_TRUE(store->isReadable());
    EXPECT_EQ(readFile(otherPath() + u".unreadable"_s), content);
    settings.reset();
    store.reset();
    DefaultsStore reread(otherPath());
    expectEveryValueKept(reread);
  }
}

// A nearly full disk: a file size limit lets the small settings file be written but not the copy
// of a large unreadable one. The file is then left exactly as it is, the write fails and the
// settings say so; once there is room the next write keeps the copy and every value.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Past the limit a write fails with EFBIG; the signal that comes with it would end the test.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_old), 0);
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  Q_DISABLE_COPY(FileSizeLimit)

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

TEST_F(AppSettingsTest, WhenNoCopyCanBeKeptTheFileIsLeftAndTheWriteFails) {
  // 200 KB of hand-written notes, then the file cut short: at launch or while the app runs.
  const QByteArray notes = R"("notes": ")" + QByteArray(200 * 1024, 'n') + R"(", )";
  const QByteArray good = "{" + notes + kGoodMembers + "}";
  const QByteArray cut = good.left(good.size() - 40);
  for (const bool atLaunch : {true, false}) {
    SCOPED_TRACE(atLaunch ? "unreadable at launch" : "broken while running");
    std::unique_ptr<AppSettings> settings;
    if (atLaunch) {
      ++m_files;
      writeFile(otherPath(), cut);
      store = std::make_unique<DefaultsStore>(otherPath());
      settings = std::make_unique<AppSettings>(*store);
    } else {
      settings = settingsFrom(notes + kGoodMembers);
      writeFile(otherPath(), cut);
    }
    QSignalSpy failed(settings.get(), &AppSettings::saveFailed);
    {
      const FileSizeLimit nearlyFull(64 * 1024);
      settings->setMainWindowState({QRect(40, 50, 800, 600), false, false});
      EXPECT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }));
      EXPECT_FALSE(settings->isSaving());
      EXPECT_FALSE(store->save());
      EXPECT_FALSE(store->isReadable());
    }
    EXPECT_EQ(readFile(otherPath()), cut);
    EXPECT_FALSE(QFile::exists(otherPath() + u".unreadable"_s));

    // Room again: the next write keeps it.
    EXPECT_TRUE(store->save());
    EXPECT_EQ(readFile(otherPath() + u".unreadable"_s), cut);
    settings.reset();
    store.reset();
    DefaultsStore reread(otherPath());
    EXPECT_EQ(AppSettings(reread).mainWindowState().value_or(MainWindowState()).frame,
              QRect(40, 50, 800, 600));
    if (!atLaunch) {
      expectEveryValueKept(reread);
      EXPECT_EQ(reread.value(u"notes"_s).toString().size(), 200 * 1024);
    }
  }
}

TEST_F(AppSettingsTest, TheMigrationRunsOnceSkipsUpdaterKeysAndKeepsCurrentValues) {
  {
    DefaultsStore previous(DefaultsStore::domainPath(previousAppId()));
    previous.setValue(u"volumeStep"_s, 7);
    previous.setValue(u"mediaKeys"_s, false);
    previous.setValue(u"SUEnableAutomaticChecks"_s, true);
    previous.setValue(u"retroOrigin"_s, QVariantList{12.5, 30});
  }
  {
    DefaultsStore current(standardPath());
    current.setValue(u"mediaKeys"_s, true);
  }

  // A store over the same file that was not opened as the standard store never migrates.
  {
    DefaultsStore sameFile(standardPath());
    const AppSettings settings(sameFile);
    EXPECT_EQ(settings.volumeStep(), 3);
    EXPECT_FALSE(sameFile.contains(u"legacyDefaultsMigrated"_s));
  }

  {
    const auto standard = DefaultsStore::openStandard();
    const AppSettings settings(*standard);
    EXPECT_EQ(settings.volumeStep(), 7);
    EXPECT_TRUE(settings.mediaKeys());  // the current value wins
    EXPECT_EQ(settings.retroOrigin(), Origin(QPointF(12.5, 30)));
    EXPECT_FALSE(standard->contains(u"SUEnableAutomaticChecks"_s));
    EXPECT_EQ(standard->value(u"legacyDefaultsMigrated"_s), QVariant(true));
  }

  // Keys the previous domain gains later are never copied.
  {
    DefaultsStore previous(DefaultsStore::domainPath(previousAppId()));
    previous.setValue(u"retroScale"_s, 2);
  }
  const auto standard = DefaultsStore::openStandard();
  const AppSettings settings(*standard);
  EXPECT_EQ(settings.retroScale(), 0);
  EXPECT_EQ(settings.volumeStep(), 7);
}

TEST_F(AppSettingsTest, UnderAnotherAppIdTheMigrationReadsTheOwnIdsDomain) {
  QGuiApplication::setDesktopFileName(u"io.example.Repackaged"_s);
  {
    DefaultsStore own(DefaultsStore::domainPath(ownAppId()));
    own.setValue(u"volumeStep"_s, 9);
    DefaultsStore previous(DefaultsStore::domainPath(previousAppId()));
    previous.setValue(u"retroScale"_s, 2);
  }
  {
    const auto standard = DefaultsStore::openStandard();
    const AppSettings settings(*standard);
    EXPECT_EQ(standard->filePath(), DefaultsStore::domainPath(u"io.example.Repackaged"_s));
    EXPECT_EQ(settings.volumeStep(), 9);
    EXPECT_EQ(settings.retroScale(), 0);
  }
  QGuiApplication::setDesktopFileName(QString());
}

TEST(AppVersionText, ShortVersionAndBuild) {
  EXPECT_EQ(appVersionText(u"1.4"_s, u"212"_s), u"1.4 (212)"_s);
  EXPECT_EQ(appVersionText(u"1.4"_s, QString()), u"1.4"_s);
  EXPECT_EQ(appVersionText(QString(), u"212"_s), u"\u2013 (212)"_s);
  EXPECT_EQ(appVersionText(QString(), QString()), u"\u2013"_s);
  EXPECT_TRUE(appVersionText().startsWith(QStringLiteral(OMBRIX_TEST_PROJECT_VERSION)));
}

}  // namespace
}  // namespace ombrix
