/*
 * Shows the updater's state and passes the user's choices back to it. The controls write to the
 * updater, its change signals run sync(), and sync() reads everything again, so the updater stays
 * the one source of what is shown. Whether the build has a feed is decided once, in the
 * constructor, and governs the form, the footer and the check itself.
 */
#include "settings/UpdatesSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/SettingsForm.h"
#include "shell/update/Updater.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;
using update::Updater;

// The fallback covers a missing engine as well as an address from which no host can be parsed.
QString updateHost(const Updater& updater) {
  const QString host =
      updater.engine() != nullptr ? QUrl(updater.engine()->feedAddress()).host() : QString();
  return host.isEmpty() ? u"the update server"_s : host;
}

}  // namespace

UpdatesSettings::UpdatesSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      m_env(withDefaults(environment)),
      m_controller(hasController(environment.updater)) {
  setObjectName(u"updatesSettings"_s);
  Updater& updater = m_env.updater;
  QVBoxLayout* column = settingsform::page(this);

  m_form = settingsform::section(column);
  m_form->setObjectName(u"updatesForm"_s);
  QVBoxLayout* rows = settingsform::rows(m_form);
  m_automatic = new QCheckBox(u"Check for and install updates automatically"_s, m_form);
  m_automatic->setObjectName(u"automaticUpdatesCheckBox"_s);
  m_automatic->setToolTip(u"Checks "_s + updateHost(updater) +
                          u" once a day. Updates download in the background and install when "
                          u"you quit."_s);
  rows->addWidget(m_automatic);
  m_channel = new QComboBox(m_form);
  m_channel->setObjectName(u"channelComboBox"_s);
  m_channel->addItem(u"Stable"_s, QVariant::fromValue(Updater::Channel::stable));
  m_channel->addItem(u"Beta"_s, QVariant::fromValue(Updater::Channel::beta));
  m_channel->setToolTip(u"Beta gets new versions before Stable."_s);
  rows->addWidget(settingsform::labelledRow(u"Channel"_s, m_channel, m_form));
  m_lastCheck = new QLabel(m_form);
  m_lastCheck->setObjectName(u"lastCheckLabel"_s);
  m_lastCheck->setTextFormat(Qt::PlainText);
  rows->addWidget(settingsform::labelledRow(u"Last checked"_s, m_lastCheck, m_form));
  m_checkNow = new QPushButton(u"Check Now"_s, m_form);
  m_checkNow->setObjectName(u"checkNowButton"_s);
  auto* checkRow = new QWidget(m_form);
  auto* checkLayout = new QHBoxLayout(checkRow);
  checkLayout->setContentsMargins(0, 0, 0, 0);
  checkLayout->addStretch(1);
  checkLayout->addWidget(m_checkNow);
  rows->addWidget(checkRow);
  // Disabling the group box disables every control in it, whatever sync() sets on them one by one.
  // The footer belongs to the page instead, so its explanation is not greyed out.
  m_form->setEnabled(m_controller);
  auto* footer = settingsform::caption(
      m_controller ? u"Only the version check and the update itself are downloaded. Nothing "
                     u"about you or your speakers is sent."_s
                   : u"Updates are off in development builds."_s,
      this);
  footer->setObjectName(u"updatesFooterLabel"_s);
  column->addWidget(footer);
  column->addStretch(1);

  // toggled also fires when code changes the box, which is why sync() has to block it.
  connect(m_automatic, &QCheckBox::toggled, &updater, &Updater::setAutomaticUpdates);
  // activated fires only when the user picks an entry, so setting the index from code never writes
  // a channel.
  connect(m_channel, &QComboBox::activated, this, [this](int index) {
    m_env.updater.setChannel(m_channel->itemData(index).value<Updater::Channel>());
  });
  connect(m_checkNow, &QPushButton::clicked, this, &UpdatesSettings::checkNow);
  connect(&updater, &Updater::automaticUpdatesChanged, this, &UpdatesSettings::sync);
  connect(&updater, &Updater::channelChanged, this, &UpdatesSettings::sync);
  connect(&updater, &Updater::canCheckForUpdatesChanged, this, &UpdatesSettings::sync);
  connect(&updater, &Updater::lastCheckChanged, this, &UpdatesSettings::sync);
  sync();
}

UpdatesSettings::~UpdatesSettings() = default;

// An engine with an empty feed address counts as no controller, the same as no engine at all.
bool UpdatesSettings::hasController(const Updater& updater) {
  return updater.engine() != nullptr && !updater.engine()->feedAddress().isEmpty();
}

QString UpdatesSettings::lastCheckText(const QDateTime& lastCheck) {
  if (!lastCheck.isValid()) {
    return u"Never"_s;
  }
  const QLocale locale;
  const QDateTime local = lastCheck.toLocalTime();
  // The locale's long date without the weekday, its month name abbreviated ("Dec 16, 2026").
  QString format = locale.dateFormat(QLocale::LongFormat);
  // In US English "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" on the next
  // line. Where a locale puts the weekday last, the space before it is left over, hence the
  // trimmed() below.
  format.remove(QRegularExpression(u"dddd[,.]?\\s*"_s));
  format.replace(u"MMMM"_s, u"MMM"_s);
  return locale.toString(local.date(), format.trimmed()) + u", "_s +
         locale.toString(local.time(), QLocale::ShortFormat);
}

// The guard is repeated here because the method is public and can be called without the button,
// which is disabled when there is no controller.
void UpdatesSettings::checkNow() {
  if (m_controller) {
    m_env.updater.checkForUpdates();
  }
}

// Runs for any of the four updater signals and once at the end of the constructor, when all the
// controls it touches exist.
void UpdatesSettings::sync() {
  const Updater& updater = m_env.updater;
  {
    // Without the blocker, unticking the box in a build that has no feed would reach
    // setAutomaticUpdates(false) and overwrite the stored choice.
    const QSignalBlocker blocker(m_automatic);
    // Off where nothing is checked, whatever is stored for a build that has a feed.
    m_automatic->setChecked(m_controller && updater.automaticUpdates());
  }
  {
    const QSignalBlocker blocker(m_channel);
    // The indexes follow the order in which the constructor adds the entries, Stable at 0 and Beta
    // at 1; reordering them there means changing this line.
    m_channel->setCurrentIndex(updater.channel() == Updater::Channel::beta ? 1 : 0);
  }
  m_lastCheck->setText(lastCheckText(updater.lastCheck()));
  m_checkNow->setEnabled(m_controller && updater.canCheckForUpdates());
}

}  // namespace ombrix
