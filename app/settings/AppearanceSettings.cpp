#include "settings/AppearanceSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#include "model/AppModel.h"
#include "model/Continuations.h"
#include "settings/SettingsForm.h"
#include "shell/AppSettings.h"
#include "shell/RetroWindowControls.h"
#include "widgets/PlatformText.h"
#include "widgets/Typography.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

QCheckBox* toggle(const QString& title, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(title, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
  auto* pushButton = new QPushButton(title, parent);
  pushButton->setObjectName(QString::fromLatin1(name));
  return pushButton;
}

QStringList chooseWithDialog(QWidget* parent) {
  // Name filters are matched case by case on this platform.
  return QFileDialog::getOpenFileNames(parent, u"Add Skin"_s, QString(),
                                       u"Skins (*.wsz *.zip *.WSZ *.ZIP)"_s);
}

void selectData(QComboBox* box, const QVariant& value) {
  const QSignalBlocker blocker(box);
  box->setCurrentIndex(box->findData(value));
}

}  // namespace

AppearanceSettings::AppearanceSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(environment)) {
  setObjectName(u"appearanceSettings"_s);
  AppSettings& settings = m_env.settings;
  QVBoxLayout* column = settingsform::page(this);

  QGroupBox* retro = settingsform::section(column, u"Retro Mode"_s);
  QVBoxLayout* rows = settingsform::rows(retro);
  m_skin = new QComboBox(retro);
  m_skin->setObjectName(u"skinComboBox"_s);
  m_skin->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_skin->setMinimumContentsLength(16);
  rows->addWidget(settingsform::labelledRow(u"Skin"_s, m_skin, retro));

  auto* skinButtons = new QWidget(retro);
  auto* skinLayout = new QHBoxLayout(skinButtons);
  skinLayout->setContentsMargins(0, 0, 0, 0);
  m_add = button(u"Add Skin…"_s, "addSkinButton", skinButtons);
  m_remove = button(u"Remove"_s, "removeSkinButton", skinButtons);
  skinLayout->addWidget(m_add);
  skinLayout->addWidget(m_remove);
  skinLayout->addStretch(1);
  auto* dropHint = new QLabel(u"Or drop a .wsz file on the Retro Mode window."_s, skinButtons);
  dropHint->setTextFormat(Qt::PlainText);
  Typography::apply(dropHint, TextStyle::callout, Tone::secondary);
  skinLayout->addWidget(dropHint, 0, Qt::AlignVCenter);
  rows->addWidget(skinButtons);

  m_scale = new QComboBox(retro);
  m_scale->setObjectName(u"scaleComboBox"_s);
  m_scale->addItem(u"Automatic"_s, 0);
  for (int factor = 1; factor <= 3; ++factor) {
    m_scale->addItem(QString::number(factor) + QChar(0x00D7), factor);
  }
  rows->addWidget(settingsform::labelledRow(u"Size"_s, m_scale, retro));

  m_alwaysOnTop = toggle(u"Always on top"_s, "alwaysOnTopCheckBox", retro);
  rows->addWidget(m_alwaysOnTop);
  m_onLaunch = toggle(u"Open Retro Mode on launch"_s, "retroOnLaunchCheckBox", retro);
  rows->addWidget(m_onLaunch);
  m_replacesMain =
      toggle(u"Retro Mode replaces the main window"_s, "retroReplacesMainCheckBox", retro);
  rows->addWidget(m_replacesMain);

  auto* openRow = new QWidget(retro);
  auto* openLayout = new QHBoxLayout(openRow);
  openLayout->setContentsMargins(0, 0, 0, 0);
  using PlatformText::Command;
  m_open = button(PlatformText::withShortcut(u"Open Retro Mode"_s, Command::retroMode),
                  "openRetroModeButton", openRow);
  m_open->setToolTip(PlatformText::shortcut(Command::retroMode).toString(QKeySequence::NativeText));
  openLayout->addWidget(m_open);
  openLayout->addStretch(1);
  rows->addWidget(openRow);
  column->addStretch(1);

  syncFromSettings();

  connect(m_skin, &QComboBox::activated, this,
          [this](int index) { m_env.settings.setRetroSkin(m_skin->itemData(index).toString()); });
  connect(m_add, &QPushButton::clicked, this, &AppearanceSettings::addSkins);
  connect(m_remove, &QPushButton::clicked, this, &AppearanceSettings::removeSelectedSkin);
  connect(m_scale, &QComboBox::activated, this,
          [this](int index) { m_env.settings.setRetroScale(m_scale->itemData(index).toInt()); });
  connect(m_alwaysOnTop, &QCheckBox::toggled, &settings, &AppSettings::setRetroAlwaysOnTop);
  connect(m_onLaunch, &QCheckBox::toggled, &settings, &AppSettings::setRetroOnLaunch);
  connect(m_replacesMain, &QCheckBox::toggled, &settings, &AppSettings::setRetroReplacesMain);
  connect(m_open, &QPushButton::clicked, this, [] {
    if (RetroWindowControls* controls = RetroWindowControls::shared()) {
      // Opening it from here also closes the main windows.
      controls->show(true);
    }
  });

  // Changes made here or anywhere else while the tab is up.
  for (auto signal : {&AppSettings::retroSkinChanged, &AppSettings::retroScaleChanged,
                      &AppSettings::retroAlwaysOnTopChanged}) {
    connect(&settings, signal, this, [this] {
      syncFromSettings();
      refreshRetroWindow();
    });
  }
  connect(&settings, &AppSettings::retroOnLaunchChanged, this,
          &AppearanceSettings::syncFromSettings);
  connect(&settings, &AppSettings::retroReplacesMainChanged, this, [this] {
    syncFromSettings();
    // The controller acts on it only while its window is on screen.
    if (RetroWindowControls* controls = RetroWindowControls::shared()) {
      controls->applyReplacesMain();
    }
  });
}

AppearanceSettings::~AppearanceSettings() = default;

void AppearanceSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) {
    reloadSkins();
  }
}

RetroSkinStore AppearanceSettings::skinStore() const {
  return RetroSkinStore(m_env.skinsDirectory.isEmpty() ? RetroSkinStore::defaultDirectory()
                                                       : m_env.skinsDirectory);
}

// What one "Add Skin…" did, worked out off the GUI thread.
struct AppearanceSettings::Added {
  QStringList messages;                // one toast each, in order
  std::optional<RetroSkin> installed;  // the last skin installed
  std::vector<RetroSkin> skins;        // the list after the last one
};

void AppearanceSettings::reloadSkins() {
  showSkins(skinStore().skins());
}

void AppearanceSettings::showSkins(std::vector<RetroSkin> skins) {
  m_skins = std::move(skins);
  {
    const QSignalBlocker blocker(m_skin);
    m_skin->clear();
    for (const RetroSkin& skin : m_skins) {
      m_skin->addItem(skin.name, skin.id);
    }
  }
  syncFromSettings();
}

void AppearanceSettings::syncFromSettings() {
  const AppSettings& settings = m_env.settings;
  // A selected skin that is not listed (its file is gone) leaves the picker blank.
  selectData(m_skin, settings.retroSkin());
  m_remove->setEnabled(settings.retroSkin() != QLatin1StringView(RetroSkinStore::kBuiltInId));
  selectData(m_scale, settings.retroScale());
  for (const auto& [box, on] : {std::pair{m_alwaysOnTop, settings.retroAlwaysOnTop()},
                                std::pair{m_onLaunch, settings.retroOnLaunch()},
                                std::pair{m_replacesMain, settings.retroReplacesMain()}}) {
    const QSignalBlocker blocker(box);
    box->setChecked(on);
  }
}

void AppearanceSettings::refreshRetroWindow() {
  RetroWindowControls* controls = RetroWindowControls::shared();
  if (!isVisible() || controls == nullptr || controls->window() == nullptr) {
    return;
  }
  // The controller's own road for the level: it sets the window's level from the value and
  // tells the page the window state.
  controls->handle(QJsonObject{{u"cmd"_s, u"setAlwaysOnTop"_s},
                               {u"value"_s, m_env.settings.retroAlwaysOnTop()}});
  controls->applySize();
  controls->pushSkin();
}

void AppearanceSettings::addSkins() {
  const QStringList files =
      m_env.chooseSkinFiles ? m_env.chooseSkinFiles(this) : chooseWithDialog(this);
  if (files.isEmpty()) {
    return;
  }
  // Reading the files and comparing each with the installed skins is file work: off the GUI
  // thread, whatever the files and the folder hold.
  m_add->setEnabled(false);
  whenReady(QtConcurrent::run([store = skinStore(), files] { return installSkins(store, files); }),
            this, [this](const Added& added) { finishAdding(added); });
}

AppearanceSettings::Added AppearanceSettings::installSkins(const RetroSkinStore& store,
                                                           const QStringList& paths) {
  Added added;
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    // One byte past the cap is enough for the store to refuse a file as too large. A FIFO or a
    // device chosen in the dialog is no skin, and is never waited on.
    const RetroSkinRead read = readSkinFile(path, RetroSkinLimits::fileBytes + 1);
    if (!read.bytes) {
      added.messages.append(
          read.error.isEmpty()
              ? RetroSkinError{RetroSkinError::Kind::notASkin, name, {}}.description()
              : u"Couldn't read \u201C%1\u201D: %2"_s.arg(name, read.error));
      continue;
    }
    const RetroSkinInstall result = store.installSkin(name, *read.bytes);
    if (result) {
      added.installed = result.skin;
    } else if (result.error) {
      added.messages.append(result.error->description());
    }
  }
  added.skins = store.skins();
  return added;
}

void AppearanceSettings::finishAdding(const Added& added) {
  for (const QString& message : added.messages) {
    m_env.model.showMessage(message);
  }
  showSkins(added.skins);
  if (added.installed) {
    m_env.settings.setRetroSkin(added.installed->id);
  }
  m_add->setEnabled(true);
  Q_EMIT skinsAdded();
}

void AppearanceSettings::removeSelectedSkin() {
  const QString selected = m_env.settings.retroSkin();
  const auto found = std::find_if(m_skins.begin(), m_skins.end(),
                                  [&](const RetroSkin& skin) { return skin.id == selected; });
  if (found == m_skins.end()) {
    return;
  }
  // The store never removes the built-in skin and reports no failure: a file it could not
  // delete stays listed after the reload.
  skinStore().removeSkin(found->id);
  m_env.settings.setRetroSkin(QString::fromLatin1(RetroSkinStore::kBuiltInId));
  reloadSkins();
}

}  // namespace ombrix
