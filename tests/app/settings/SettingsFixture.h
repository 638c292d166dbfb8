#pragma once

// The settings tabs over the model (FakeCore), settings in a file of the test's own, an updater
// without an engine, a hotkey registrar over a scripted key-grab backend, a login item in memory
// and a private configuration and cache home.

#include <QSet>
#include <QSettings>

#include <memory>
#include <optional>

#include "app/model/EventLoopWait.h"
#include "app/shell/TestHome.h"
#include "app/views/MainWindowFixture.h"
#include "settings/LoginItem.h"
#include "settings/SettingsEnvironment.h"
#include "shell/GlobalHotkeys.h"
#include "shell/platform/DefaultsStore.h"
#include "shell/platform/HotkeyBackend.h"
#include "shell/update/Updater.h"
#include "shell/update/UpdaterSettings.h"

namespace settingstest {

using ombrix::testing::waitUntil;

// Key grabs in memory; combinations in `taken` are refused as another application's.
class ScriptedBackend final : public ombrix::HotkeyBackend {
 public:
  bool grab(quint32 id, const ombrix::Shortcut& shortcut) override {
    if (taken.contains(shortcut)) {
      return false;
    }
    held.insert(id, shortcut);
    return true;
  }
  void ungrab(quint32 id) override { held.remove(id); }

  QHash<quint32, ombrix::Shortcut> held;
  QSet<ombrix::Shortcut> taken;
};

class MemoryLoginItem final : public ombrix::LoginItem {
 public:
  bool isEnabled() const override { return enabled; }
  std::optional<QString> enable() override { return change(true); }
  std::optional<QString> disable() override { return change(false); }

  bool enabled = false;
  // The next calls fail with this text (and change nothing) while it is set.
  std::optional<QString> failure;
  // A registration that succeeds but leaves the entry switched off (awaiting approval, say).
  bool staysOff = false;
  int calls = 0;

 private:
  std::optional<QString> change(bool on) {
    ++calls;
    if (failure) {
      return failure;
    }
    enabled = on && !staysOff;
    return std::nullopt;
  }
};

class SettingsFixture : public viewtest::ViewsFixture {
 protected:
  SettingsFixture() {
    updaterStore = std::make_unique<QSettings>(dir.filePath(QStringLiteral("updater.json")),
                                               ombrix::DefaultsStore::format());
    updaterSettings = std::make_unique<ombrix::update::QSettingsUpdaterSettings>(*updaterStore);
    updater = std::make_unique<ombrix::update::Updater>(
        *updaterSettings, ombrix::update::UpdateEngineConfig{}, false);
    hotkeys = std::make_unique<ombrix::GlobalHotkeys>([this] {
      auto made = std::make_unique<ScriptedBackend>();
      backend = made.get();
      return made;
    });
  }

  // What the delegate's applySettings does with the hotkeys: registers the stored map.
  void applySettings() {
    ++applied;
    hotkeys->registerHotkeys(settings->hotkeys(), [](ombrix::HotkeyAction) {});
  }

  ombrix::SettingsEnvironment environment() {
    ombrix::SettingsEnvironment env{*model, *settings, *updater};
    env.hotkeys = hotkeys.get();
    env.applySettings = [this] { applySettings(); };
    env.beep = [this] { ++beeps; };
    env.loginItem = loginItem;
    env.cacheDirectory = [this] { return cacheDirectory; };
    env.reveal = [this](const QString& folder) { revealed.append(folder); };
    env.systemTray = [] { return true; };
    return env;
  }

  ombrix::TestHome home;
  std::unique_ptr<QSettings> updaterStore;
  std::unique_ptr<ombrix::update::QSettingsUpdaterSettings> updaterSettings;
  std::unique_ptr<ombrix::update::Updater> updater;
  ScriptedBackend* backend = nullptr;
  std::unique_ptr<ombrix::GlobalHotkeys> hotkeys;
  std::shared_ptr<MemoryLoginItem> loginItem = std::make_shared<MemoryLoginItem>();
  QString cacheDirectory;
  QStringList revealed;
  int applied = 0;
  int beeps = 0;
};

}  // namespace settingstest
