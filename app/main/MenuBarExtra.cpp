#include "main/MenuBarExtra.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "main/MenuBarPanel.h"
#include "model/AppModel.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"
#include "shell/platform/SystemTray.h"

using namespace Qt::StringLiterals;

// The resource lives in this static library; nothing else references its initialiser, so it is
// registered by hand before the icon is drawn.
static void initMenuBarResources() {
  Q_INIT_RESOURCE(menubar);
}

namespace ombrix {

namespace {

// A click on the tray icon while the panel is open first takes the focus from the panel (which
// closes it) and then arrives as an activation; within this time it is that same click.
constexpr auto kReopenGuard = std::chrono::milliseconds(400);

}  // namespace

MenuBarExtra::MenuBarExtra(AppModel& model, AppSettings& settings, std::function<bool()> trayProbe,
                           QObject* parent)
    : QObject(parent),
      m_model(model),
      m_settings(settings),
      m_trayProbe(std::move(trayProbe)),
      m_menu(new QMenu()) {
  m_menu->setObjectName(u"menuBarExtraMenu"_s);
  connect(m_menu->addAction(u"Open Ombrix"_s), &QAction::triggered, this, [this] {
    hidePanel();
    AppDelegate::showMainWindow();
  });
  connect(m_menu->addAction(u"Quit"_s), &QAction::triggered, this, [] { QApplication::quit(); });
  connect(&m_settings, &AppSettings::menuBarExtraChanged, this, &MenuBarExtra::updateShown);
  connect(&m_settings, &AppSettings::menuBarOnlyChanged, this, &MenuBarExtra::updateShown);
  // A tray that comes after launch (the panel starts after the application) is used; one that
  // goes takes the item with it.
  connect(&SystemTray::shared(), &SystemTray::availableChanged, this, &MenuBarExtra::updateShown);
  updateShown();
}

MenuBarExtra::~MenuBarExtra() {
  delete m_panel.data();
  delete m_tray;
  delete m_menu;
}

MenuBarPanel* MenuBarExtra::panel() const {
  return m_panel.data();
}

bool MenuBarExtra::isInserted() const {
  return m_settings.menuBarExtra() || m_settings.menuBarOnly();
}

bool MenuBarExtra::isShown() const {
  return m_tray != nullptr && m_tray->isVisible();
}

QIcon MenuBarExtra::menuBarIcon() {
  // Rendered at the sizes panels ask for, so that the item looks sharp and every tray (also one
  // that takes pixels over D-Bus) gets pixels rather than a file it may not read.
  static const bool registered = [] {
    initMenuBarResources();
    return true;
  }();
  Q_UNUSED(registered);
  QSvgRenderer renderer(u":/ombrix/MenuBarIcon.svg"_s);
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void MenuBarExtra::updateShown() {
  const bool was = isShown();
  // Qt is asked (the tray icon made) only once a tray is known to be there: see SystemTray.
  const bool wanted =
      isInserted() && (m_trayProbe ? m_trayProbe() : SystemTray::shared().isAvailable());
  if (wanted && m_tray == nullptr) {
    SystemTray::shared().iconAboutToBeMade();
    m_tray = new QSystemTrayIcon(menuBarIcon(), this);
    m_tray->setObjectName(u"menuBarExtraTrayIcon"_s);
    m_tray->setToolTip(u"Ombrix"_s);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              // The context menu is the tray's own; a middle click or a double click adds nothing.
              if (reason == QSystemTrayIcon::Trigger) {
                togglePanel();
              }
            });
  }
  if (m_tray != nullptr) {
    m_tray->setVisible(wanted);
  }
  if (!wanted) {
    hidePanel();
  }
  if (isShown() != was) {
    Q_EMIT shownChanged();
  }
}

void MenuBarExtra::togglePanel() {
  if (m_panel != nullptr) {
    hidePanel();
    return;
  }
  if (m_closedByFocusAt.has_value()) {
    const bool sameClick = m_model.clock().continuousNow() - *m_closedByFocusAt < kReopenGuard;
    m_closedByFocusAt.reset();
    if (sameClick) {
      return;
    }
  }
  showPanel();
}

void MenuBarExtra::showPanel() {
  if (m_panel != nullptr) {
    m_panel->raise();
    m_panel->activateWindow();
    return;
  }
  auto* panel = new MenuBarPanel(m_model);
  panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowTitle(u"Ombrix"_s);
  panel->installEventFilter(this);
  connect(panel, &MenuBarPanel::dismissRequested, this, &MenuBarExtra::hidePanel);
  m_panel = panel;
  m_closedByFocusAt.reset();
  panel->adjustSize();

  QRect anchor = m_tray != nullptr ? m_tray->geometry() : QRect();
  if (!anchor.isValid() || anchor.isEmpty()) {
    // A StatusNotifierItem host does not say where the icon is: the pointer that clicked it is.
    anchor = QRect(QCursor::pos(), QSize(1, 1));
  }
  const QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  m_anchor = anchor;
  m_screenArea = screen != nullptr ? screen->availableGeometry() : QRect();
  panel->move(placePanel(panel->size(), m_anchor, m_screenArea));
  panel->show();
  panel->raise();
  panel->activateWindow();
  Q_EMIT panelChanged();
}

void MenuBarExtra::hidePanel() {
  if (m_panel == nullptr) {
    return;
  }
  MenuBarPanel* panel = m_panel;
  m_panel = nullptr;
  panel->removeEventFilter(this);
  panel->close();
  Q_EMIT panelChanged();
}

QPoint MenuBarExtra::placePanel(QSize size, QRect anchor, QRect screen) {
  const bool below = screen.isEmpty() || anchor.center().y() < screen.center().y();
  QPoint at(anchor.center().x() - size.width() / 2,
            below ? anchor.bottom() + 1 : anchor.top() - size.height());
  if (screen.isEmpty()) {
    return at;
  }
  at.setX(std::clamp(at.x(), screen.left(),
                     std::max(screen.left(), screen.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), screen.top(),
                     std::max(screen.top(), screen.bottom() + 1 - size.height())));
  return at;
}

bool MenuBarExtra::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_panel) {
    switch (event->type()) {
      case QEvent::KeyPress:
        // Escape closes the panel, as it closes any popup.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          hidePanel();
          return true;
        }
        break;
      case QEvent::WindowDeactivate:
        // Decided once the focus has landed: a list or menu of the panel's own keeps it open.
        QTimer::singleShot(0, this, &MenuBarExtra::hideIfFocusLeft);
        break;
      case QEvent::LayoutRequest:
        // The panel grew or shrank (the rooms opened): it keeps its place beside the icon.
        QTimer::singleShot(0, this, [this] {
          if (m_panel == nullptr) {
            return;
          }
          m_panel->adjustSize();
          m_panel->move(placePanel(m_panel->size(), m_anchor, m_screenArea));
        });
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void MenuBarExtra::hideIfFocusLeft() {
  if (m_panel == nullptr || !m_panel->isVisible() || m_panel->isActiveWindow()) {
    return;
  }
  if (QApplication::activePopupWidget() != nullptr ||
      QApplication::activeModalWidget() != nullptr) {
    return;
  }
  for (QWidget* w = QApplication::activeWindow(); w != nullptr; w = w->parentWidget()) {
    if (w == m_panel) {
      return;  // a window of the panel's own (the sleep timer's prompt)
    }
  }
  m_closedByFocusAt = m_model.clock().continuousNow();
  hidePanel();
}

}  // namespace ombrix
