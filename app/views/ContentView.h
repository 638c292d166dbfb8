#pragma once

// The main window: the sidebar and the routed detail column side by side, the search field in
// the toolbar, the grouping sheet and the toast over the top. Everything it shows follows the
// model; it writes the model only where the user closes or types something (search text, queue
// inspector, grouping sheet, the toast's own timeout).

#include <QMainWindow>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <string>

#include "model/Navigation.h"
#include "model/Scheduler.h"

#include "views/GroupingSheet.h"
#include "views/RouteScreens.h"

class LocalNetworkDeniedView;
class NoSpeakersView;
class PollingBanner;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;
class SidebarView;
class ToastView;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

// The detail column: a status view while there is nothing to control, else the routed screen
// with the polling banner above it, the player bar below it and the queue inspector beside it.
class DetailView final : public QWidget {
  Q_OBJECT

 public:
  enum class Page { localNetworkDenied, discovering, noSpeakers, routed };
  Q_ENUM(Page)

  DetailView(ombrix::AppModel& model, ombrix::AppSettings& settings, RouteScreens screens = {},
             QWidget* parent = nullptr);
  ~DetailView() override;
  Q_DISABLE_COPY(DetailView)

  Page page() const { return m_page; }
  // What the column holds now; null where nothing is shown.
  QWidget* statusView() const { return m_statusView; }
  QWidget* routedScreen() const { return m_screen; }
  PollingBanner* pollingBanner() const { return m_banner; }
  QWidget* playerBar() const { return m_playerBar; }
  // The queue inspector's frame (shown while showQueue holds) and its content.
  QWidget* inspector() const { return m_inspector; }
  QWidget* inspectorContent() const { return m_inspectorContent; }

 Q_SIGNALS:
  void pageChanged(DetailView::Page page);

 private:
  void evaluate();
  void showPage(Page page);
  void refreshRouted();
  void refreshInspector();
  void updateTicker(bool needed);

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  RouteScreens m_screens;
  Page m_page = Page::discovering;
  bool m_pageShown = false;
  QStackedWidget* m_stack;
  QWidget* m_statusView = nullptr;

  QSplitter* m_routed;
  QWidget* m_column;
  QVBoxLayout* m_columnLayout;
  PollingBanner* m_banner = nullptr;
  QWidget* m_screen = nullptr;
  // What the routed screen was built for: the route, and its household when it has one.
  std::optional<std::pair<ombrix::Route, std::string>> m_screenKey;
  // A screen that held the keyboard's place was replaced: the screen shown next takes it.
  bool m_screenTakesFocus = false;
  QWidget* m_playerBar = nullptr;
  QWidget* m_inspector;
  QVBoxLayout* m_inspectorLayout;
  QWidget* m_inspectorContent = nullptr;
  std::optional<std::string> m_inspectorFor;
  bool m_inspectorBuilt = false;
  ombrix::TimerHandle m_ticker;
};

class ContentView final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr QSize kDefaultSize{1180, 760};
  static constexpr QSize kMinimumSize{760, 540};

  // `screens` makes the routed screens; what it leaves empty the window makes itself.
  ContentView(ombrix::AppModel& model, ombrix::AppSettings& settings, RouteScreens screens = {},
              QWidget* parent = nullptr);
  // A toast still waiting for its timeout is cleared when the window goes.
  ~ContentView() override;
  Q_DISABLE_COPY(ContentView)

  SidebarView* sidebar() const { return m_sidebar; }
  DetailView* detail() const { return m_detail; }
  QLineEdit* searchField() const { return m_search; }
  // The toast widget; shown while the model holds a toast.
  ToastView* toastView() const { return m_toast; }
  bool isToastShown() const;
  // The open grouping sheet, null while none is.
  GroupingSheet* groupingSheet() const { return m_sheet; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab goes through the window as it is drawn: the toolbar, the sidebar, the routed screen, the
  // player bar, then the queue beside them. Screens are made when first shown, so the order in
  // which their widgets were made says nothing about where they lie.
  bool focusNextPrevChild(bool next) override;

 private:
  void fitSidebar();
  // The window's minimum: the default one, or wider while the columns need more (the queue
  // inspector open beside the routed column).
  void updateMinimumSize();
  void toastChanged();
  void placeToast(qreal shown);
  void groupingSheetChanged();

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  QLineEdit* m_search;
  // The model's search text is being put into the field: the field's change is no new text.
  bool m_showingModelSearch = false;
  QSplitter* m_split;
  // The sidebar's width as the user last set it by dragging.
  int m_sidebarWidth = 270;
  SidebarView* m_sidebar;
  DetailView* m_detail;
  ToastView* m_toast;
  QVariantAnimation* m_toastMotion;
  QUuid m_toastTaskId;
  ombrix::TimerHandle m_toastTask;
  QPointer<GroupingSheet> m_sheet;
};
