#pragma once

// A stand-in for the Retro window's controller: it records what it is asked to do, keeps the
// settings as the controller does for the two messages the app's menus send it, computes the
// scale in use from the setting and a device pixel ratio the test sets, and has a plain widget
// for its window once `makeWindow` was called. It registers itself as the shared controller while
// it lives (only when `share` is set).

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "shell/AppSettings.h"
#include "shell/RetroWindowControls.h"

namespace retrotest {

class FakeRetroControls final : public QObject, public ombrix::RetroWindowControls {
 public:
  explicit FakeRetroControls(ombrix::AppSettings& settings, bool share = false)
      : m_settings(settings), m_shared(share) {
    if (m_shared) {
      setShared(this);
    }
  }
  ~FakeRetroControls() override {
    if (m_shared && shared() == this) {
      setShared(nullptr);
    }
  }

  QWidget* makeWindow() {
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("fakeRetroWindow"));
    m_window->resize(275, 232);
    return m_window.get();
  }

  bool isVisible() const override { return visible; }
  void show(bool closeMainWindows) override {
    calls.append(closeMainWindows ? QStringLiteral("show(true)") : QStringLiteral("show(false)"));
    visible = true;
  }
  void prepare() override { calls.append(QStringLiteral("prepare")); }
  void close() override {
    calls.append(QStringLiteral("close"));
    visible = false;
  }
  void applySize() override { calls.append(QStringLiteral("applySize")); }
  void pushSkin() override { calls.append(QStringLiteral("pushSkin")); }
  void pushWindowState() override { calls.append(QStringLiteral("pushWindowState")); }
  void applyReplacesMain() override { calls.append(QStringLiteral("applyReplacesMain")); }
  void handle(const QJsonObject& message) override {
    handled.append(message);
    const QString cmd = message.value(QStringLiteral("cmd")).toString();
    if (cmd == QStringLiteral("setAlwaysOnTop")) {
      m_settings.setRetroAlwaysOnTop(message.value(QStringLiteral("value")).toBool());
    } else if (cmd == QStringLiteral("setScale")) {
      m_settings.setRetroScale(message.value(QStringLiteral("value")).toInt());
    }
  }
  void sendToggleWindow(const QString& id) override { toggled.append(id); }
  void resyncQueue() override { ++resyncs; }
  int effectiveScale() const override {
    const int scale = m_settings.retroScale();
    if (scale > 0) {
      return scale;
    }
    return devicePixelRatio >= 2.0 ? 2 : 1;
  }
  QWidget* window() const override { return m_window.get(); }

  bool visible = false;
  double devicePixelRatio = 1.0;
  QStringList calls;
  QList<QJsonObject> handled;
  QStringList toggled;
  int resyncs = 0;

 private:
  ombrix::AppSettings& m_settings;
  bool m_shared;
  std::unique_ptr<QWidget> m_window;
};

}  // namespace retrotest
