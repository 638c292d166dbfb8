#pragma once

// What the detail column shows while there is nothing to control, and the notices over it: the
// search in progress, no speakers found, the local network denied, the polling banner and the
// toast.

#include <QString>
#include <QWidget>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

// A spinner and "Looking for Sonos speakers…".
class DiscoveringView final : public QWidget {
  Q_OBJECT

 public:
  explicit DiscoveringView(QWidget* parent = nullptr);
  ~DiscoveringView() override;
  Q_DISABLE_COPY(DiscoveringView)
};

// No speakers answered: tips, adding a speaker by its address, and scanning again.
class NoSpeakersView final : public QWidget {
  Q_OBJECT

 public:
  NoSpeakersView(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent = nullptr);
  ~NoSpeakersView() override;
  Q_DISABLE_COPY(NoSpeakersView)

  // The "Add Speaker by IP" prompt: built on first use, kept (with its text) while this view is.
  void showAddSpeaker();
  QDialog* addSpeakerDialog() const { return m_addDialog; }
  QString ip() const;
  // The prompt's "Add": a text other than blank and not listed yet is stored and the core
  // restarts with it; the field is emptied either way.
  void addIP();

 private:
  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  QDialog* m_addDialog = nullptr;
  QLineEdit* m_ipField = nullptr;
};

// The system refused the app the local network.
class LocalNetworkDeniedView final : public QWidget {
  Q_OBJECT

 public:
  explicit LocalNetworkDeniedView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~LocalNetworkDeniedView() override;
  Q_DISABLE_COPY(LocalNetworkDeniedView)

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ombrix::AppModel& m_model;
  QPushButton* m_defaultButton = nullptr;
};

// Live updates cannot reach the app, which polls instead; "Help" says why.
class PollingBanner final : public QWidget {
  Q_OBJECT

 public:
  explicit PollingBanner(QWidget* parent = nullptr);
  ~PollingBanner() override;
  Q_DISABLE_COPY(PollingBanner)

  void showHelp();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* m_help;
};

// One error message in a capsule, over the top of the window.
class ToastView final : public QWidget {
  Q_OBJECT

 public:
  explicit ToastView(const QString& message = {}, QWidget* parent = nullptr);
  ~ToastView() override;
  Q_DISABLE_COPY(ToastView)

  QString message() const;
  void setMessage(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* m_label;
};
