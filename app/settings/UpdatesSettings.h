#pragma once

// The Updates tab: automatic updates, the release channel, when the last check ran and a check on
// demand. A build without an update feed has nothing to check against: the whole form is then
// switched off and says so.

#include <QDateTime>
#include <QWidget>

#include "settings/SettingsEnvironment.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace ombrix {

class UpdatesSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit UpdatesSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~UpdatesSettings() override;
  Q_DISABLE_COPY(UpdatesSettings)

  // Whether this build can update itself: it runs an update engine with a feed.
  static bool hasController(const update::Updater& updater);
  // "Never" for an invalid time, else the abbreviated date and the short time, in local time.
  static QString lastCheckText(const QDateTime& lastCheck);

  void checkNow();

 private:
  void sync();

  SettingsEnvironment m_env;
  bool m_controller;
  QGroupBox* m_form;
  QCheckBox* m_automatic;
  QComboBox* m_channel;
  QLabel* m_lastCheck;
  QPushButton* m_checkNow;
};

}  // namespace ombrix
