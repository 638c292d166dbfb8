/*
 * Edits the preferred interface, the list of speaker addresses and the polling switch, and offers
 * buttons to start the core anew or rescan. Edits go to AppSettings alone; this page hands them to
 * the model only when applyAndReconnect builds a core configuration from them. The address rows
 * are not edited in place: adding and removing change the stored list, and its change signal makes
 * syncAddresses rebuild them.
 */
#include "settings/NetworkSettings.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/AppModel.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsText.h"
#include "shell/AppSettings.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/TextPrompt.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

// Spaces and tabs only: a line break is not trimmed.
QString trimmedOfBlanks(const QString& text) {
  return textprompt::trimmed(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

}  // namespace

NetworkSettings::NetworkSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(environment)) {
  setObjectName(u"networkSettings"_s);
  AppSettings& settings = m_env.settings;
  QVBoxLayout* column = settingsform::page(this);

  QGroupBox* first = settingsform::section(column);
  m_interface = new QLineEdit(first);
  m_interface->setObjectName(u"preferredInterfaceField"_s);
  m_interface->setPlaceholderText(SettingsText::text(SettingsText::Text::interfacePrompt));
  m_interface->setMinimumWidth(200);
  m_interface->setText(settings.preferredInterface());
  settingsform::rows(first)->addWidget(
      settingsform::labelledRow(u"Preferred interface"_s, m_interface, first));

  QGroupBox* speakers = settingsform::section(column, u"Speakers by IP"_s);
  QVBoxLayout* rows = settingsform::rows(speakers);
  m_addresses = new QWidget(speakers);
  m_addressesLayout = new QVBoxLayout(m_addresses);
  m_addressesLayout->setContentsMargins(0, 0, 0, 0);
  m_addressesLayout->setSpacing(2);
  rows->addWidget(m_addresses);
  auto* addRow = new QWidget(speakers);
  auto* addLayout = new QHBoxLayout(addRow);
  addLayout->setContentsMargins(0, 0, 0, 0);
  m_newAddress = new QLineEdit(addRow);
  m_newAddress->setObjectName(u"newAddressField"_s);
  m_newAddress->setPlaceholderText(u"Add IP address"_s);
  m_newAddress->setAccessibleName(u"Add IP address"_s);
  m_add = new QPushButton(u"Add"_s, addRow);
  m_add->setObjectName(u"addAddressButton"_s);
  m_add->setEnabled(false);
  addLayout->addWidget(m_newAddress, 1);
  addLayout->addWidget(m_add);
  rows->addWidget(addRow);

  QGroupBox* last = settingsform::section(column);
  rows = settingsform::rows(last);
  m_forcePolling = new QCheckBox(u"Force polling mode"_s, last);
  m_forcePolling->setObjectName(u"forcePollingCheckBox"_s);
  m_forcePolling->setChecked(settings.forcePolling());
  rows->addWidget(m_forcePolling);
  auto* actions = new QWidget(last);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  // A single '&' would mark a keyboard mnemonic; doubled, it shows as one ampersand.
  auto* apply = new QPushButton(u"Apply && Reconnect"_s, actions);
  apply->setObjectName(u"applyReconnectButton"_s);
  auto* rescan = new QPushButton(u"Rescan Now"_s, actions);
  rescan->setObjectName(u"rescanButton"_s);
  actionsLayout->addWidget(apply);
  actionsLayout->addWidget(rescan);
  actionsLayout->addStretch(1);
  rows->addWidget(actions);
  column->addStretch(1);

  // textEdited fires for typing but not for setText, so filling the field from the settings does
  // not write back.
  connect(m_interface, &QLineEdit::textEdited, &settings, &AppSettings::setPreferredInterface);
  connect(&settings, &AppSettings::preferredInterfaceChanged, this, [this] {
    // While the user types, the setting already equals the text. Skipping setText then keeps the
    // cursor where it is instead of sending it to the end.
    if (m_interface->text() != m_env.settings.preferredInterface()) {
      m_interface->setText(m_env.settings.preferredInterface());
    }
  });
  // Blanks alone enable it: the add step then only empties the field.
  connect(m_newAddress, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_add->setEnabled(!text.isEmpty()); });
  connect(m_add, &QPushButton::clicked, this, &NetworkSettings::addAddress);
  // Return works even while the button is disabled, so addAddress has to cope with an empty field
  // itself.
  connect(m_newAddress, &QLineEdit::returnPressed, this, &NetworkSettings::addAddress);
  connect(m_forcePolling, &QCheckBox::toggled, &settings, &AppSettings::setForcePolling);
  connect(&settings, &AppSettings::forcePollingChanged, this, [this] {
    const QSignalBlocker blocker(m_forcePolling);
    m_forcePolling->setChecked(m_env.settings.forcePolling());
  });
  connect(apply, &QPushButton::clicked, this, &NetworkSettings::applyAndReconnect);
  connect(rescan, &QPushButton::clicked, this, &NetworkSettings::rescanNow);
  connect(&settings, &AppSettings::manualIPsChanged, this, &NetworkSettings::syncAddresses);
  syncAddresses();
}

NetworkSettings::~NetworkSettings() = default;

// Blanks at the ends are dropped first, so an address typed with a trailing space counts as a
// duplicate of the same one without it. The field is emptied in each case, also when nothing was
// added.
void NetworkSettings::addAddress() {
  const QString address = trimmedOfBlanks(m_newAddress->text());
  if (!address.isEmpty() && !m_env.settings.manualIPs().contains(address)) {
    m_env.settings.modifyManualIPs([&](QStringList& list) { list.append(address); });
  }
  m_newAddress->clear();
}

// Goes by text, not by row position, so a call that arrives after the list has changed cannot take
// out a neighbour; text no longer in the list removes nothing.
void NetworkSettings::removeAddress(const QString& address) {
  m_env.settings.modifyManualIPs([&](QStringList& list) { list.removeAll(address); });
}

// The configuration is built afresh from the settings and the process environment at each click,
// so it takes in edits made since the core last started.
void NetworkSettings::applyAndReconnect() {
  m_env.model.startCore(m_env.settings.coreConfig(QProcessEnvironment::systemEnvironment()));
}

void NetworkSettings::rescanNow() {
  if (m_env.model.hasCore()) {
    m_env.model.rescan();
  }
}

void NetworkSettings::syncAddresses() {
  // takeAt hands over the layout item, whose deletion leaves its widget alive, so the widget is
  // disposed of separately. deleteLater waits for the event loop; hiding first keeps the old row
  // from showing beside the new ones. The loop ends when takeAt gives null for an empty layout.
  while (QLayoutItem* item = m_addressesLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const QStringList addresses = m_env.settings.manualIPs();
  // Hidden when empty, so the section leaves no gap above the add row.
  m_addresses->setVisible(!addresses.isEmpty());
  for (const QString& address : addresses) {
    auto* row = new QWidget(m_addresses);
    row->setObjectName(u"addressRow"_s);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(address, row);
    text->setObjectName(u"addressLabel"_s);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text);
    layout->addStretch(1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(u"removeAddressButton"_s);
    remove->setAutoRaise(true);
    remove->setIcon(Symbol::icon(QString(SymbolName::minusCircle), Tone::secondary));
    remove->setAccessibleName(u"Remove "_s + address);
    layout->addWidget(remove);
    // Removing rebuilds the rows, this button's among them: after the click has returned.
    connect(remove, &QToolButton::clicked, this, [this, address] {
      // Both lambdas copy address, since the loop variable refers into a local list that is gone
      // by the time of a click. The queued call is dropped if the page is destroyed first.
      QMetaObject::invokeMethod(
          this, [this, address] { removeAddress(address); }, Qt::QueuedConnection);
    });
    m_addressesLayout->addWidget(row);
  }
}

}  // namespace ombrix
