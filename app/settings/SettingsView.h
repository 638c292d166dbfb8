#pragma once

// The settings window: a fixed-size window of tabs (a row of symbol-and-title buttons over the
// pages, as desktop preference windows show them), General, Rooms, Keyboard, Appearance,
// Network, Updates, Advanced and About, in that order. The Appearance tab comes from the
// environment's factory; without one the window has the other seven. A tab's page is built the
// first time it is shown, so the window opens with only the first one built.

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
  // The window's content size.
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

 private:
  using PageFactory = std::function<QWidget*(QWidget* parent)>;
  void addTab(PageFactory factory, QLatin1StringView symbol, const QString& title);
  void showPage(int index);

  QWidget* m_bar;
  QButtonGroup* m_buttons;
  QStackedWidget* m_pages;
  QList<QToolButton*> m_tabButtons;
  QList<PageFactory> m_factories;  // emptied once a page is built
};

}  // namespace ombrix
