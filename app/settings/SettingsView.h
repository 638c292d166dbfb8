#pragma once

// The settings window: a window of tabs (a row of symbol-and-title buttons over the pages, as
// desktop preference windows show them), General, Rooms, Keyboard, Appearance, Network, Updates,
// Advanced and About, in that order. The Appearance tab comes from the environment's factory;
// without one the window has the other seven. A tab's page is built the first time it is shown,
// so the window opens with only the first one built.
//
// The window opens at its usual size, or larger where the desktop's font needs it (whole tab
// titles, pages never cut sideways), but never larger than its screen. The buttons are tabs to
// assistive technology; with the keyboard the row is one Tab stop whose arrows switch pages, and
// Ctrl+Page Up/Down switch them from anywhere. Escape and Ctrl+W close the window.

#include <QList>
#include <QSize>
#include <QWidget>

#include <functional>

#include "settings/SettingsEnvironment.h"

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace ombrix {

class SettingsView final : public QWidget {
  Q_OBJECT

 public:
  // The window's usual content size; a larger desktop font makes it larger.
  static constexpr QSize kSize{540, 460};

  explicit SettingsView(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~SettingsView() override;
  Q_DISABLE_COPY(SettingsView)

  // The tab titles in order.
  QStringList tabTitles() const;
  // Shows the tab with `title`; false when there is none.
  bool showTab(const QString& title);
  QString currentTab() const;
  QStackedWidget* pages() const { return m_pages; }
  QToolButton* tabButton(const QString& title) const;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  using PageFactory = std::function<QWidget*(QWidget* parent)>;
  void addTab(PageFactory factory, QLatin1StringView symbol, const QString& title);
  void showPage(int index);
  // Shows the tab `step` places from the current one (wrapping), with the focus on its button
  // when `focusTab`.
  void stepTab(int step, bool focusTab);
  void showSaveFailure();
  // The minimum size the content needs (whole tab titles, pages never cut sideways), but no more
  // than the screen's available area.
  void fitMinimumToScreen();
  void growToPage();

  QWidget* m_bar;
  QButtonGroup* m_buttons;
  QStackedWidget* m_pages;
  QList<QToolButton*> m_tabButtons;
  QList<PageFactory> m_factories;  // emptied once a page is built
  QWidget* m_saveFailure = nullptr;
};

}  // namespace ombrix
