/*
 * Builds a page of checkboxes, a combo box and a spin box, and keeps it in step with AppSettings
 * in both directions. A change by the user goes to a setter of the settings and, for some rows, on
 * to the model or the applySettings callback. Change signals from the settings come back through
 * syncFromSettings, which reloads the rows with their signals blocked, so the round ends there.
 * Launch at login stands apart: its state is read from the login item, not from the settings.
 */
#include "settings/GeneralSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "model/AppModel.h"
#include "settings/LoginItem.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsText.h"
#include "shell/AppSettings.h"
#include "shell/platform/SystemTray.h"
#include "widgets/Typography.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;
using SettingsText::Text;

// Turns the stored text into the model's enum. Text that matches neither name, an empty one
// included, gives replaceQueue.
PlayAction playAction(const QString& defaultPlayAction) {
  if (defaultPlayAction == u"playNext") {
    return PlayAction::playNext;
  }
  if (defaultPlayAction == u"addToEnd") {
    return PlayAction::addToEnd;
  }
  return PlayAction::replaceQueue;
}

QCheckBox* toggle(const QString& title, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(title, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

}  // namespace

// The rows are built, then filled and only then connected, so that loading the stored values
// writes nothing back. loginItem and systemTray are used with no null check, so withDefaults has
// to leave both set.
GeneralSettings::GeneralSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(environment)) {
  setObjectName(u"generalSettings"_s);
  AppSettings& settings = m_env.settings;
  QVBoxLayout* column = settingsform::page(this);

  QGroupBox* first = settingsform::section(column);
  QVBoxLayout* rows = settingsform::rows(first);
  m_launchAtLogin = toggle(u"Launch at login"_s, "launchAtLoginCheckBox", first);
  m_launchAtLogin->setChecked(m_env.loginItem->isEnabled());
  rows->addWidget(m_launchAtLogin);
  m_loginError = new QLabel(first);
  m_loginError->setObjectName(u"loginErrorLabel"_s);
  // The failure can carry a path or a system message; plain text keeps a '<' in it from being read
  // as markup.
  m_loginError->setTextFormat(Qt::PlainText);
  m_loginError->setWordWrap(true);
  m_loginError->setVisible(false);
  Typography::apply(m_loginError, TextStyle::caption);
  // Red on light and dark palettes alike.
  m_loginError->setStyleSheet(u"color: #e0352b;"_s);
  rows->addWidget(m_loginError);
  m_menuBarExtra = toggle(SettingsText::text(Text::showInMenuBar), "menuBarExtraCheckBox", first);
  rows->addWidget(m_menuBarExtra);
  m_menuBarOnly = toggle(SettingsText::text(Text::menuBarOnly), "menuBarOnlyCheckBox", first);
  m_menuBarOnly->setToolTip(SettingsText::text(Text::menuBarOnlyHelp));
  rows->addWidget(m_menuBarOnly);
  // Without a tray neither row can do anything; their settings are kept for a desktop that has
  // one (menu-bar-only mode then behaves as if it were off). A tray may come later, when the
  // desktop's panel starts after the application.
  m_noTray = settingsform::caption(u"This desktop shows no system tray."_s, first);
  m_noTray->setObjectName(u"noTrayLabel"_s);
  rows->addWidget(m_noTray);
  // Needs the two tray boxes and the label above, and sets m_trayAvailable for the
  // syncFromSettings call further down.
  showTray();
  m_trackNotifications =
      toggle(u"Notify when the track changes"_s, "trackNotificationsCheckBox", first);
  m_trackNotifications->setToolTip(
      u"For the selected room, while Ombrix isn't the frontmost app."_s);
  rows->addWidget(m_trackNotifications);

  QGroupBox* second = settingsform::section(column);
  rows = settingsform::rows(second);
  m_defaultPlayAction = new QComboBox(second);
  m_defaultPlayAction->setObjectName(u"defaultPlayActionComboBox"_s);
  const QStringList labels{u"Play now & replace queue"_s, u"Play next"_s, u"Add to end of queue"_s};
  const QStringList& values = AppSettings::defaultPlayActionValues();
  // Labels and values are paired by index, so both lists must keep the same order. The value goes
  // in as item data, which the activated handler and findData work with.
  for (qsizetype i = 0; i < values.size() && i < labels.size(); ++i) {
    m_defaultPlayAction->addItem(labels.at(i), values.at(i));
  }
  m_defaultPlayAction->setToolTip(
      u"Double-click or Return in Favourites, Playlists and Library. Stations always play "
      u"directly."_s);
  rows->addWidget(settingsform::labelledRow(u"Default play action"_s, m_defaultPlayAction, second));
  m_volumeStep = new QSpinBox(second);
  m_volumeStep->setObjectName(u"volumeStepSpinBox"_s);
  m_volumeStep->setRange(1, 10);
  m_volumeStep->setSingleStep(1);
  m_volumeStep->setPrefix(u"Volume step: "_s);
  m_volumeStep->setAccessibleName(u"Volume step"_s);
  auto* stepRow = new QWidget(second);
  auto* stepLayout = new QHBoxLayout(stepRow);
  stepLayout->setContentsMargins(0, 0, 0, 0);
  stepLayout->addWidget(m_volumeStep);
  stepLayout->addStretch(1);
  rows->addWidget(stepRow);
  m_confirmClearQueue =
      toggle(u"Confirm before clearing the queue"_s, "confirmClearQueueCheckBox", second);
  rows->addWidget(m_confirmClearQueue);
  m_internetArt = toggle(u"Download album art from the internet"_s, "internetArtCheckBox", second);
  m_internetArt->setToolTip(
      u"Streaming services such as Spotify only provide art from their own servers. Only the "
      u"image is requested; no account or listening data is sent."_s);
  rows->addWidget(m_internetArt);
  column->addStretch(1);

  syncFromSettings();

  connect(m_launchAtLogin, &QCheckBox::toggled, this, &GeneralSettings::setLaunchAtLogin);
  connect(m_menuBarExtra, &QCheckBox::toggled, &settings, &AppSettings::setMenuBarExtra);
  connect(m_menuBarOnly, &QCheckBox::toggled, this, [this](bool on) {
    m_env.settings.setMenuBarOnly(on);
    applySettings();
  });
  connect(m_trackNotifications, &QCheckBox::toggled, this, [this](bool on) {
    m_env.settings.setTrackNotifications(on);
    // The delegate hands the flag to the Now Playing publisher. Desktop notifications ask for no
    // permission, so turning them on has nothing further to request.
    applySettings();
  });
  // activated comes only from a choice by the user, not from setCurrentIndex. The model takes the
  // enum while the settings keep the text, hence the conversion.
  connect(m_defaultPlayAction, &QComboBox::activated, this, [this](int index) {
    const QString value = m_defaultPlayAction->itemData(index).toString();
    m_env.settings.setDefaultPlayAction(value);
    m_env.model.setDefaultPlayAction(playAction(value));
  });
  // valueChanged also fires for setValue calls, which is why syncFromSettings blocks it.
  connect(m_volumeStep, &QSpinBox::valueChanged, this, [this](int step) {
    m_env.settings.setVolumeStep(step);
    m_env.model.setVolumeStep(step);
  });
  connect(m_confirmClearQueue, &QCheckBox::toggled, &settings, &AppSettings::setConfirmClearQueue);
  connect(m_internetArt, &QCheckBox::toggled, this, [this](bool on) {
    m_env.settings.setInternetArt(on);
    m_env.model.setInternetArt(on);
  });

  connect(&SystemTray::shared(), &SystemTray::availableChanged, this, [this] {
    showTray();
    syncFromSettings();
  });
  // Whichever of these settings changes, one handler reloads the rows. The signals must share one
  // signature, since auto needs a single type.
  for (auto signal : {&AppSettings::menuBarExtraChanged, &AppSettings::menuBarOnlyChanged,
                      &AppSettings::trackNotificationsChanged,
                      &AppSettings::defaultPlayActionChanged, &AppSettings::volumeStepChanged,
                      &AppSettings::confirmClearQueueChanged, &AppSettings::internetArtChanged}) {
    connect(&settings, signal, this, &GeneralSettings::syncFromSettings);
  }
}

GeneralSettings::~GeneralSettings() = default;

// Caches the answer and updates the label and the accessible descriptions, so a screen reader can
// give the reason with each tray row. Enabling the rows is left to syncFromSettings, which has to
// run afterwards because it reads m_trayAvailable.
void GeneralSettings::showTray() {
  m_trayAvailable = m_env.systemTray();
  m_noTray->setVisible(!m_trayAvailable);
  const QString why = m_trayAvailable ? QString() : m_noTray->text();
  m_menuBarExtra->setAccessibleDescription(why);
  m_menuBarOnly->setAccessibleDescription(why);
}

QString GeneralSettings::loginError() const {
  return m_loginError->text();
}

void GeneralSettings::setLaunchAtLogin(bool on) {
  const std::optional<QString> failure =
      on ? m_env.loginItem->enable() : m_env.loginItem->disable();
  if (failure) {
    m_loginError->setText(u"Couldn't change this: "_s + *failure);
    m_loginError->setVisible(true);
  } else {
    m_loginError->clear();
    m_loginError->setVisible(false);
  }
  // The toggle shows what the entry reads now; setting it from there asks for nothing again.
  const QSignalBlocker blocker(m_launchAtLogin);
  // Example: the user ticks the box and enable() fails with no entry in place, so the tick is
  // taken back here. Without the blocker that would emit toggled(false) and run disable(), whose
  // success would wipe the message just shown.
  m_launchAtLogin->setChecked(m_env.loginItem->isEnabled());
}

// Reloads the rows from the settings, except launch at login, which has no setting. With
// menuBarOnly on, the menu bar box is greyed out but still shows its own stored value.
void GeneralSettings::syncFromSettings() {
  const AppSettings& settings = m_env.settings;
  const auto set = [](QCheckBox* box, bool on) {
    const QSignalBlocker blocker(box);
    box->setChecked(on);
  };
  set(m_menuBarExtra, settings.menuBarExtra());
  // While the tray is all there is, its item shows anyway.
  m_menuBarExtra->setEnabled(m_trayAvailable && !settings.menuBarOnly());
  set(m_menuBarOnly, settings.menuBarOnly());
  m_menuBarOnly->setEnabled(m_trayAvailable);
  set(m_trackNotifications, settings.trackNotifications());
  set(m_confirmClearQueue, settings.confirmClearQueue());
  set(m_internetArt, settings.internetArt());
  {
    const QSignalBlocker blocker(m_defaultPlayAction);
    // findData gives -1 for a stored value that is not in the list; max turns that into 0, the
    // replace-queue row, in line with the fallback of playAction.
    m_defaultPlayAction->setCurrentIndex(
        std::max(0, m_defaultPlayAction->findData(settings.defaultPlayAction())));
  }
  {
    const QSignalBlocker blocker(m_volumeStep);
    // The spin box clamps to 1..10, so a stored 12 would show as 10; with signals blocked the
    // setting itself is not rewritten.
    m_volumeStep->setValue(settings.volumeStep());
  }
}

// The callback is optional; without one the new value still stands in the settings.
void GeneralSettings::applySettings() {
  if (m_env.applySettings) {
    m_env.applySettings();
  }
}

}  // namespace ombrix
