#pragma once

// What the detail column shows while there is nothing to control, and the notices over it: the
// search in progress, no speakers found, the local network denied, the polling banner and the
// toast.

#include <chrono>

#include <QFrame>
#include <QPointer>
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

// How long speakers listed from the cache may go unanswered after the search started before the
// app stops saying "Connecting…" and shows them as offline.
inline constexpr std::chrono::seconds kConnectingGivesUpAfter{30};

// Whether the speakers shown have all stopped answering: the household of the selected group
// (every controllable household without a selection) has players and none is online. Players
// listed from the cache start offline, so a household still unconfirmed counts only once
// kConnectingGivesUpAfter has passed since the search started.
bool shownSpeakersUnreachable(const ombrix::AppModel& model);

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

// A text hanging from a button in a small frameless window. It closes on Escape, on a click
// outside it and when the application loses the focus; until then it holds the mouse, as every
// popup does, so it must never be a widget that ignores those events (a QLabel popup does).
class HelpPopover final : public QFrame {
  Q_OBJECT

 public:
  HelpPopover(const QString& text, int width, QWidget* parent);
  ~HelpPopover() override;
  Q_DISABLE_COPY(HelpPopover)

  QLabel* label() const { return m_label; }
  // Shows the popover below `anchor`, its trailing edge at the anchor's.
  void popUp(QWidget* anchor);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* m_label;
};

// Live updates cannot reach the app, which polls instead; "Help" says why.
class PollingBanner final : public QWidget {
  Q_OBJECT

 public:
  explicit PollingBanner(QWidget* parent = nullptr);
  ~PollingBanner() override;
  Q_DISABLE_COPY(PollingBanner)

  void showHelp();
  // The open help popover, null while none is.
  HelpPopover* helpPopover() const { return m_popover; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* m_help;
  QPointer<HelpPopover> m_popover;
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
