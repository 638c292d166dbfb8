#include "settings/SettingsView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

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
#include "shell/GlobalHotkeys.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"

namespace ombrix {

using namespace Qt::StringLiterals;

SettingsEnvironment withDefaults(SettingsEnvironment environment) {
  if (environment.hotkeys == nullptr) {
    environment.hotkeys = &GlobalHotkeys::shared();
  }
  if (!environment.applySettings) {
    environment.applySettings = [] {
      if (AppDelegate* delegate = AppDelegate::shared()) {
        delegate->applySettings();
      }
    };
  }
  if (!environment.beep) {
    environment.beep = [] { QApplication::beep(); };
  }
  if (environment.loginItem == nullptr) {
    environment.loginItem = std::make_shared<XdgAutostartEntry>();
  }
  return environment;
}

SettingsView::SettingsView(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
  setObjectName(u"settingsView"_s);
  setWindowTitle(u"Settings"_s);
  const SettingsEnvironment env = withDefaults(environment);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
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
  m_buttons = new QButtonGroup(this);
  m_buttons->setExclusive(true);

  addTab([env](QWidget* pages) { return new GeneralSettings(env, pages); }, SymbolName::gearshape,
         u"General"_s);
  addTab([env](QWidget* pages) { return new RoomsSettings(env, pages); }, SymbolName::hifispeaker2,
         u"Rooms"_s);
  addTab([env](QWidget* pages) { return new KeyboardSettings(env, pages); }, SymbolName::keyboard,
         u"Keyboard"_s);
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
  barLayout->addStretch(1);
  m_tabButtons.first()->setChecked(true);
  showPage(0);
  connect(m_buttons, &QButtonGroup::idClicked, this, &SettingsView::showPage);
  setFixedSize(kSize);
}

SettingsView::~SettingsView() = default;

void SettingsView::addTab(PageFactory factory, QLatin1StringView symbol, const QString& title) {
  auto* button = new QToolButton(m_bar);
  button->setObjectName(u"tab-"_s + title);
  button->setText(title);
  button->setIcon(Symbol::icon(QString(symbol), Tone::secondary));
  button->setIconSize(QSize(22, 22));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setMinimumWidth(60);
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
    const PageFactory factory = std::exchange(m_factories[index], nullptr);
    QWidget* standIn = m_pages->widget(index);
    QWidget* page = factory(m_pages);
    if (page == nullptr) {
      page = new QWidget(m_pages);
    }
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(standIn);
    delete standIn;
  }
  m_pages->setCurrentIndex(index);
}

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

bool SettingsView::showTab(const QString& title) {
  const qsizetype index = tabTitles().indexOf(title);
  if (index < 0) {
    return false;
  }
  m_tabButtons.at(index)->setChecked(true);
  showPage(int(index));
  return true;
}

}  // namespace ombrix
