/*
 * Builds the settings window: a row of tab buttons over a stack of pages, each page made when it
 * is first shown. One index ties a tab together across the button list, the button group's ids,
 * the page stack and the factories, so addTab() extends all four in step. Clicks, arrow keys,
 * shortcuts and showTab() all end in showPage(), which builds the page if needed, checks its
 * button and lets the window grow to it. The window's minimum size follows its layout but is
 * bounded by the screen, and is worked out again when the layout changes or the window is shown.
 * Accessibility wrappers present the buttons as page tabs.
 */
#include "settings/SettingsView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "settings/AboutSettings.h"
#include "settings/AdvancedSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/KeyboardSettings.h"
#include "settings/LoginItem.h"
#include "settings/NetworkSettings.h"
#include "settings/RoomsSettings.h"
#include "settings/UpdatesSettings.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"
#include "shell/GlobalHotkeys.h"
#include "shell/platform/SystemTray.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"
#include "widgets/WindowPlacement.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

// Marks the buttons made by addTab(), so that the accessibility factory leaves other tool buttons
// alone.
constexpr auto kTabProperty = "ombrixSettingsTab";
constexpr int kTabMinimumWidth = 60;

// A tab button as assistive technology should see it: a page tab, selected while its page shows,
// whose press (or toggle) shows the page.
class TabAccessible final : public QAccessibleWidget {
 public:
  explicit TabAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      return button()->text();
    }
    return QAccessibleWidget::text(t);
  }
  // The button is checkable only to drive the exclusive group. A page tab is reported as selected
  // instead, so the checked states are cleared.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = button()->isChecked();
    state.checkable = false;
    state.checked = false;
    return state;
  }
  QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
  // Goes through click(), so the page changes by the same toggled signal as for a mouse click; on
  // the current tab the exclusive group keeps the button checked.
  void doAction(const QString& name) override {
    if (name == pressAction() || name == toggleAction()) {
      button()->click();
    }
  }

 private:
  QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

// Qt asks the factory about objects of the whole application, one class name at a time. A null
// result leaves the object to the other factories.
QAccessibleInterface* settingsAccessible(const QString& className, QObject* object) {
  if (className == u"QToolButton"_s && object->property(kTabProperty).toBool()) {
    return new TabAccessible(static_cast<QToolButton*>(object));
  }
  // A window of its own, not an anonymous filler.
  if (className == u"ombrix::SettingsView"_s) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

// Members already set are kept, so a second pass changes nothing: the window fills the environment
// once, and a tab such as RoomsSettings can call this again on its copy.
SettingsEnvironment withDefaults(SettingsEnvironment environment) {
  if (environment.hotkeys == nullptr) {
    environment.hotkeys = &GlobalHotkeys::shared();
  }
  if (!environment.applySettings) {
    environment.applySettings = [] {
      // Looked up at each call and not captured, so the function does nothing once the delegate is
      // gone.
      if (AppDelegate* delegate = AppDelegate::shared()) {
        delegate->applySettings();
      }
    };
  }
  if (!environment.beep) {
    environment.beep = [] { QApplication::beep(); };
  }
  if (environment.loginItem == nullptr) {
    // Copies of the environment share this pointer, so the tabs given the window's filled
    // environment work on the same entry.
    environment.loginItem = std::make_shared<XdgAutostartEntry>();
  }
  if (!environment.systemTray) {
    environment.systemTray = [] { return SystemTray::shared().isAvailable(); };
  }
  return environment;
}

SettingsView::SettingsView(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
  // The factory is global to the process; the static makes sure it is installed once, however many
  // windows are made.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(settingsAccessible);
    return true;
  }();
  Q_UNUSED(factoryInstalled)
  setObjectName(u"settingsView"_s);
  setWindowTitle(u"Settings"_s);
  // The tab factories below capture this by value, as they run long after the constructor. The
  // copies still refer to the caller's model, settings and updater, which must outlive the window.
  const SettingsEnvironment env = withDefaults(environment);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The window's minimum is the layout's, bounded by the screen (fitMinimumToScreen).
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  m_bar = new QWidget(this);
  m_bar->setObjectName(u"settingsTabBar"_s);
  auto* barLayout = new QHBoxLayout(m_bar);
  barLayout->setContentsMargins(6, 6, 6, 4);
  barLayout->setSpacing(0);
  barLayout->addStretch(1);
  layout->addWidget(m_bar);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);
  m_pages = new QStackedWidget(this);
  m_pages->setObjectName(u"settingsPages"_s);
  layout->addWidget(m_pages, 1);
  // Saving may have failed before this window existed, so the state is read once and the signal
  // covers later failures. The pages are in the layout by now, which puts the message beneath
  // them.
  if (!env.settings.isSaving()) {
    showSaveFailure();
  }
  connect(&env.settings, &AppSettings::saveFailed, this, &SettingsView::showSaveFailure);
  m_buttons = new QButtonGroup(this);
  m_buttons->setExclusive(true);

  addTab([env](QWidget* pages) { return new GeneralSettings(env, pages); }, SymbolName::gearshape,
         u"General"_s);
  addTab([env](QWidget* pages) { return new RoomsSettings(env, pages); }, SymbolName::hifispeaker2,
         u"Rooms"_s);
  addTab([env](QWidget* pages) { return new KeyboardSettings(env, pages); }, SymbolName::keyboard,
         u"Keyboard"_s);
  // Without this tab the later ones move down by one (Network is 3 instead of 4), so look tabs up
  // by title and not by a fixed index.
  if (env.appearanceTab) {
    addTab(env.appearanceTab, SymbolName::paintpalette, u"Appearance"_s);
  }
  addTab([env](QWidget* pages) { return new NetworkSettings(env, pages); }, SymbolName::network,
         u"Network"_s);
  addTab([env](QWidget* pages) { return new UpdatesSettings(env, pages); },
         SymbolName::arrowDownCircle, u"Updates"_s);
  addTab([env](QWidget* pages) { return new AdvancedSettings(env, pages); },
         SymbolName::wrenchAndScrewdriver, u"Advanced"_s);
  addTab([](QWidget* pages) { return new AboutSettings(pages); }, SymbolName::infoCircle,
         u"About"_s);
  // With the opening stretch this centres the buttons. It must follow the last addTab(), which
  // appends at the end of the row.
  barLayout->addStretch(1);
  // The toggled signal is not connected yet, so the first page has to be shown by hand.
  m_tabButtons.first()->setChecked(true);
  showPage(0);
  // Toggled, not clicked: assistive technology checks a button without clicking it.
  connect(m_buttons, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
    if (checked) {
      showPage(index);
    }
  });

  auto* close = new QAction(this);
  close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);
  auto* next = new QAction(this);
  next->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
  connect(next, &QAction::triggered, this, [this] { stepTab(1, false); });
  addAction(next);
  auto* previous = new QAction(this);
  // Shift+Tab reaches Qt as Key_Backtab, hence that key with Shift still among the modifiers.
  previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
  connect(previous, &QAction::triggered, this, [this] { stepTab(-1, false); });
  addAction(previous);

  // Its usual size, or what the desktop's font needs.
  fitMinimumToScreen();
  resize(kSize.expandedTo(sizeHint()));
}

SettingsView::~SettingsView() = default;

void SettingsView::addTab(PageFactory factory, QLatin1StringView symbol, const QString& title) {
  auto* button = new QToolButton(m_bar);
  // Before anything can ask for its accessible interface (which is made once and kept).
  button->setProperty(kTabProperty, true);
  button->setObjectName(u"tab-"_s + title);
  button->setText(title);
  button->setIcon(Symbol::icon(QString(symbol), Tone::secondary));
  button->setIconSize(QSize(22, 22));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setCheckable(true);
  button->setAutoRaise(true);
  // A title is never cut: the row asks for every button's whole width (see changeEvent).
  button->setMinimumWidth(std::max(kTabMinimumWidth, button->sizeHint().width()));
  // One Tab stop for the row (the current tab's); the arrows move along it.
  button->setFocusPolicy(m_tabButtons.isEmpty() ? Qt::TabFocus : Qt::NoFocus);
  button->installEventFilter(this);
  // The id is the list's size before the append, and so the button's own index: the first gets 0,
  // the next 1.
  m_buttons->addButton(button, int(m_tabButtons.size()));
  m_tabButtons.append(button);
  // Before the closing stretch.
  auto* barLayout = static_cast<QHBoxLayout*>(m_bar->layout());
  barLayout->insertWidget(barLayout->count(), button);
  // A stand-in until the page is first shown.
  m_pages->addWidget(new QWidget(m_pages));
  m_factories.append(std::move(factory));
}

void SettingsView::showPage(int index) {
  if (index < 0 || index >= m_pages->count()) {
    return;
  }
  if (m_factories.at(index)) {
    // The slot is emptied before the factory runs, which marks the page as built; the local copy
    // keeps the factory alive during its call.
    const PageFactory factory = std::exchange(m_factories[index], nullptr);
    QWidget* standIn = m_pages->widget(index);
    QWidget* page = factory(m_pages);
    // A factory that returns nothing still gets a blank page, so the indices of the stack and the
    // buttons stay aligned.
    if (page == nullptr) {
      page = new QWidget(m_pages);
    }
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(standIn);
    delete standIn;
  }
  m_pages->setCurrentIndex(index);
  for (qsizetype i = 0; i < m_tabButtons.size(); ++i) {
    m_tabButtons.at(i)->setFocusPolicy(i == index ? Qt::TabFocus : Qt::NoFocus);
  }
  // Checking the button emits the toggled signal and so enters this method again. That inner call
  // finds the button checked and the page built, and goes no deeper.
  if (!m_tabButtons.at(index)->isChecked()) {
    m_tabButtons.at(index)->setChecked(true);
  }
  growToPage();
}

void SettingsView::growToPage() {
  // A hidden window is not resized here; showEvent() calls this again once it is visible.
  if (!isWindow() || !isVisible()) {
    return;
  }
  // A page taller than the window (a large font) makes the window taller where the screen has
  // room; the page scrolls for the rest. Switching back never shrinks it.
  const auto* scroll = m_pages->currentWidget()->findChild<QScrollArea*>();
  if (scroll == nullptr || scroll->widget() == nullptr) {
    return;
  }
  // How much of the content does not fit: a content height of 700 in a viewport of 520 makes the
  // window 180 taller before it is fitted to the screen.
  const int missing = scroll->widget()->sizeHint().height() - scroll->viewport()->height();
  if (missing > 0) {
    resize(width(), height() + missing);
    WindowPlacement::fitToScreen(this);
  }
}

void SettingsView::fitMinimumToScreen() {
  QSize minimum = layout()->totalMinimumSize();
  if (isWindow()) {
    const QScreen* screen = this->screen();
    if (screen != nullptr) {
      // The frame the desktop draws around the window is known once it is shown.
      const QSize frame = frameGeometry().size() - geometry().size();
      // Bounded in each direction on its own: with 768 available and a frame of 30, a needed
      // height of 900 becomes 738, while a width that fits is kept.
      minimum = minimum.boundedTo(screen->availableGeometry().size() - frame);
    }
  }
  // Raising the minimum grows the window when it is smaller.
  setMinimumSize(minimum);
  if (isWindow() && isVisible()) {
    WindowPlacement::fitToScreen(this);
  }
}

bool SettingsView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A page built, a font changed: the content's need changed.
  if (event->type() == QEvent::LayoutRequest) {
    fitMinimumToScreen();
  }
  return handled;
}

// Wraps round at both ends. The count is added because % keeps the sign in C++: with 7 tabs, a
// step of -1 from tab 0 gives (0 - 1 + 7) % 7 = 6. A step may not go below minus the current index
// minus the count.
void SettingsView::stepTab(int step, bool focusTab) {
  const int count = int(m_tabButtons.size());
  const int index = (m_pages->currentIndex() + step + count) % count;
  showPage(index);
  if (focusTab) {
    m_tabButtons.at(index)->setFocus(Qt::TabFocusReason);
  }
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && m_tabButtons.contains(watched)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys on the number pad carry KeypadModifier and count as plain ones; combinations with Ctrl,
    // Alt or Shift pass through.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      const bool rtl = layoutDirection() == Qt::RightToLeft;
      switch (key->key()) {
        case Qt::Key_Right:
          // Returning true keeps the key from the button, whose own arrow handling in an exclusive
          // group would otherwise act as well.
          stepTab(rtl ? -1 : 1, true);
          return true;
        case Qt::Key_Left:
          stepTab(rtl ? 1 : -1, true);
          return true;
        case Qt::Key_Home:
          // Home and End are steps of the right length: from tab 3 of 7, Home steps by -3 to 0 and
          // End by 3 to 6.
          stepTab(-m_pages->currentIndex(), true);
          return true;
        case Qt::Key_End:
          stepTab(int(m_tabButtons.size()) - 1 - m_pages->currentIndex(), true);
          return true;
        default:
          break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SettingsView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    for (QToolButton* button : std::as_const(m_tabButtons)) {
      button->setMinimumWidth(0);
      // The width set in addTab() was measured in the old font or style, so it is measured again;
      // a hint of 48 gives 60, one of 92 stays 92.
      button->setMinimumWidth(std::max(kTabMinimumWidth, button->sizeHint().width()));
    }
  }
  QWidget::changeEvent(event);
}

void SettingsView::showEvent(QShowEvent* event) {
  if (isWindow()) {
    // The minimum is settled before the window is fitted, and growToPage() comes last.
    fitMinimumToScreen();
    WindowPlacement::fitToScreen(this);
  }
  QWidget::showEvent(event);
  growToPage();
}

void SettingsView::showSaveFailure() {
  // The message is added once and stays while the window lives, however many saves fail.
  if (m_saveFailure != nullptr) {
    return;
  }
  auto* label = new QLabel(
      u"Ombrix can't save its settings (the settings folder cannot be written). Changes made "
      u"now last until Ombrix quits."_s,
      this);
  label->setObjectName(u"saveFailureLabel"_s);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setContentsMargins(16, 8, 16, 8);
  Typography::apply(label, TextStyle::caption);
  label->setStyleSheet(u"color: #e0352b;"_s);
  static_cast<QVBoxLayout*>(layout())->addWidget(label);
  label->show();
  m_saveFailure = label;
}

// The title must match exactly; null when no tab has it, as for Appearance when that tab was left
// out.
QToolButton* SettingsView::tabButton(const QString& title) const {
  const qsizetype index = tabTitles().indexOf(title);
  return index < 0 ? nullptr : m_tabButtons.at(index);
}

// In the order of the row, so a position in this list is also the tab's index.
QStringList SettingsView::tabTitles() const {
  QStringList titles;
  for (const QToolButton* button : m_tabButtons) {
    titles.append(button->text());
  }
  return titles;
}

QString SettingsView::currentTab() const {
  const int index = m_pages->currentIndex();
  return index >= 0 && index < m_tabButtons.size() ? m_tabButtons.at(index)->text() : QString();
}

// An unknown title returns false and leaves the current page in place.
bool SettingsView::showTab(const QString& title) {
  const qsizetype index = tabTitles().indexOf(title);
  if (index < 0) {
    return false;
  }
  showPage(int(index));
  return true;
}

}  // namespace ombrix
