#pragma once

// The Network tab: the preferred interface, speakers by address, forced polling, and the two
// actions on the core: start it again with these settings, or search for speakers now. The edits
// are stored at once and reach the core at its next start.

#include <QWidget>

#include "settings/SettingsEnvironment.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ombrix {

class NetworkSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit NetworkSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~NetworkSettings() override;
  Q_DISABLE_COPY(NetworkSettings)

  // The add step: the field's text without surrounding blanks joins the list unless it is empty
  // or listed already; the field is emptied in every case.
  void addAddress();
  void removeAddress(const QString& address);
  // Starts the core again with the settings as they are now.
  void applyAndReconnect();
  // Asks a running core for a discovery pass; nothing without one.
  void rescanNow();

 private:
  void syncAddresses();

  SettingsEnvironment m_env;
  QLineEdit* m_interface;
  QWidget* m_addresses;
  QVBoxLayout* m_addressesLayout;
  QLineEdit* m_newAddress;
  QPushButton* m_add;
  QCheckBox* m_forcePolling;
};

}  // namespace ombrix
