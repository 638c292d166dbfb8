// The settings window as a window, on a screen of 1066 x 666 (a 1600 x 1000 display at a scale of
// 1.5): sized from its content at large desktop fonts and never larger than its screen, closed with
// Escape or Ctrl+W, its tabs seen as tabs by assistive technology and switched with the keyboard,
// its rows named, a settings folder that cannot be written said once, and the tray rows on a
// desktop without a tray.

#include "settings/SettingsView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <optional>

#include "app/settings/SettingsFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "settings/AboutSettings.h"
#include "settings/AppearanceSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/KeyboardSettings.h"
#include "settings/ShortcutRecorder.h"
#include "shell/AppSettings.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using ombrix::SettingsView;

// The application font at `points` for the life of the object.
class DesktopFont {
 public:
  explicit DesktopFont(qreal points) : m_old(QApplication::font()) {
    QFont font = m_old;
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~DesktopFont() { QApplication::setFont(m_old); }
  DesktopFont(const DesktopFont&) = delete;
  DesktopFont& operator=(const DesktopFont&) = delete;

 private:
  QFont m_old;
};

class WindowOfSettings : public SettingsFixture {
 protected:
  ombrix::SettingsEnvironment withAppearance() {
    ombrix::SettingsEnvironment env = environment();
    env.skinsDirectory = home.path(u"skins"_s);
    env.appearanceTab = [env](QWidget* parent) {
      return new ombrix::AppearanceSettings(env, parent);
    };
    return env;
  }
};

// Every tab title whole, every page as wide as its rows, the About notice clear of the line under
// it: at the usual font and at two larger desktop fonts. Pictures of every tab at 11 and 15
// points: build/<preset>/screenshots/settings-<tab>-<n>pt.png, for people to look at.
TEST_F(WindowOfSettings, TabTitlesAndPagesAreWholeAtLargeDesktopFonts) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (const qreal points : {9.0, 11.0, 15.0}) {
    SCOPED_TRACE(points);
    const DesktopFont font(points);
    const QPalette palette = testpalettes::kBoth[0].palette();
    const screenshots::Look look(&palette);
    SettingsView view(withAppearance());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_GE(view.width(), SettingsView::kSize.width());
    EXPECT_GE(view.height(), SettingsView::kSize.height());
    int previousEnd = -1;
    for (const QString& title : view.tabTitles()) {
      SCOPED_TRACE(title.toStdString());
      ASSERT_TRUE(view.showTab(title));
      QApplication::processEvents();
      const QToolButton* tab = view.tabButton(title);
      // A tool button narrower than its text's need shows it elided ("Ge…al").
      EXPECT_GE(tab->width(), tab->sizeHint().width());
      // And all of it inside the window, beside the one before it.
      EXPECT_LE(tab->mapTo(&view, QPoint(tab->width(), 0)).x(), view.width());
      if (previousEnd >= 0) {
        EXPECT_GE(tab->x(), previousEnd);
      }
      previousEnd = tab->x() + tab->width();
      if (points > 9) {
        const QString name = u"settings-%1-%2pt"_s.arg(title.toLower()).arg(int(points));
        EXPECT_TRUE(screenshots::save(view, name)) << name.toStdString();
      }
      QWidget* page = view.pages()->currentWidget();
      if (auto* scroll = page->findChild<QScrollArea*>()) {
        EXPECT_GE(scroll->viewport()->width(), scroll->widget()->minimumSizeHint().width());
      }
      EXPECT_GE(page->height(), page->minimumSizeHint().height());
      // Taller where the screen has room, rather than scrolling.
      if (auto* scroll = page->findChild<QScrollArea*>();
          scroll != nullptr && view.frameGeometry().height() < available.height()) {
        EXPECT_GE(scroll->viewport()->height(), scroll->widget()->sizeHint().height());
      }
    }
    ASSERT_TRUE(view.showTab(u"About"_s));
    QApplication::processEvents();
    const auto* notice = view.findChild<QLabel*>(u"independenceLabel"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
    // Whatever comes under the notice starts below it.
    const QList<QLabel*> labels = view.findChild<ombrix::AboutSettings*>()->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
      if (label != notice && label->isVisible() && label->y() > notice->y()) {
        EXPECT_GE(label->y(), notice->geometry().bottom()) << label->text().toStdString();
      }
    }
  }
}

TEST_F(WindowOfSettings, NeverOpensLargerThanItsScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available.size(), QSize(1066, 666)) << "run with the screen of the test's CMake entry";
  // A font large enough that the window would want more than the screen.
  const DesktopFont font(60);
  SettingsView view(withAppearance());
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (const QString& title : view.tabTitles()) {
    view.showTab(title);
  }
  QApplication::processEvents();
  EXPECT_LE(view.frameGeometry().width(), available.width());
  EXPECT_LE(view.frameGeometry().height(), available.height());
}

TEST_F(WindowOfSettings, EscapeAndCtrlWCloseIt) {
  const std::pair<int, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                        {Qt::Key_W, Qt::ControlModifier}};
  for (const auto& [key, modifiers] : keys) {
    SettingsView view(environment());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(view.showTab(u"Network"_s));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &view, Qt::Key(key), modifiers);
    EXPECT_FALSE(view.isVisible()) << key;
  }
}

TEST_F(WindowOfSettings, TabsAreTabsToAssistiveTechnologyAndTheirActionShowsThePage) {
  SettingsView view(environment());
  view.show();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), u"Settings"_s);

  for (const QString& title : view.tabTitles()) {
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(view.tabButton(title));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab) << title.toStdString();
    EXPECT_EQ(tab->text(QAccessible::Name), title);
    EXPECT_EQ(tab->state().selected, title == u"General"_s) << title.toStdString();
    EXPECT_FALSE(tab->state().checkable);
  }
  // What a screen reader's "click" or "toggle" does: the page follows.
  for (const QString& action :
       {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
    const QString title =
        action == QAccessibleActionInterface::pressAction() ? u"Network"_s : u"About"_s;
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(view.tabButton(title));
    ASSERT_TRUE(tab->actionInterface()->actionNames().contains(action));
    tab->actionInterface()->doAction(action);
    EXPECT_EQ(view.currentTab(), title);
    EXPECT_TRUE(tab->state().selected);
  }
  // Checking the button by itself (as the toggle of some readers does) shows its page too.
  view.tabButton(u"Rooms"_s)->setChecked(true);
  EXPECT_EQ(view.currentTab(), u"Rooms"_s);
}

TEST_F(WindowOfSettings, TheKeyboardReachesTheTabsAndSwitchesThem) {
  SettingsView view(environment());
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  // Tab goes round the window and comes to the row of tabs: one stop, the current tab's.
  QToolButton* general = view.tabButton(u"General"_s);
  int stops = 0;
  while (QApplication::focusWidget() != general && stops < 40) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &view,
                    Qt::Key_Tab);
    ++stops;
  }
  ASSERT_EQ(QApplication::focusWidget(), general);
  QTest::keyClick(general, Qt::Key_Right);
  EXPECT_EQ(view.currentTab(), u"Rooms"_s);
  EXPECT_EQ(QApplication::focusWidget(), view.tabButton(u"Rooms"_s));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  EXPECT_EQ(view.currentTab(), u"About"_s);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);  // wraps round
  EXPECT_EQ(view.currentTab(), u"General"_s);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(view.currentTab(), u"About"_s);
  // Only the current tab is a Tab stop.
  EXPECT_EQ(view.tabButton(u"About"_s)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  EXPECT_EQ(view.tabButton(u"General"_s)->focusPolicy() & Qt::TabFocus, 0);
  // From anywhere in the window: Ctrl+Page Down and Ctrl+Page Up.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(view.currentTab(), u"General"_s);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(view.currentTab(), u"About"_s);
}

// Tab and Shift+Tab on every page visit its rows, never the page's scrolling container (which
// took the focus unnamed and drew nothing); a row that takes the focus is scrolled into view, at
// a desktop font that makes the pages scroll too. A picture of the window after the first Tab:
// build/<preset>/screenshots/settings-after-tab-<palette>.png.
TEST_F(WindowOfSettings, TabVisitsThePagesRowsAndScrollsToThem) {
  for (const qreal points : {0.0, 15.0}) {
    SCOPED_TRACE(points);
    std::optional<DesktopFont> font;
    if (points > 0) {
      font.emplace(points);
    }
    SettingsView view(withAppearance());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (const QString& title : view.tabTitles()) {
      SCOPED_TRACE(title.toStdString());
      ASSERT_TRUE(view.showTab(title));
      // As short as it goes: the pages scroll.
      view.resize(view.width(), view.minimumHeight());
      QApplication::processEvents();
      QToolButton* tab = view.tabButton(title);
      auto* scroll = view.pages()->currentWidget()->findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        tab->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 60; ++i) {
          QTest::keyClick(QApplication::focusWidget(), key,
                          key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
          QWidget* at = QApplication::focusWidget();
          ASSERT_NE(at, nullptr);
          if (at == tab) {
            break;
          }
          EXPECT_NE(at, scroll);
          EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(at) != nullptr &&
                       qobject_cast<QAbstractItemView*>(at) == nullptr)
              << at->metaObject()->className();
          if (scroll->widget()->isAncestorOf(at)) {
            const QRect shown(at->mapTo(scroll->viewport(), QPoint(0, 0)), at->size());
            EXPECT_TRUE(scroll->viewport()->rect().intersects(shown))
                << at->metaObject()->className() << " " << at->objectName().toStdString();
          }
        }
      }
    }
  }
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    const screenshots::Look look(&palette);
    SettingsView view(withAppearance());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.tabButton(u"General"_s)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(
        view.findChild<QScrollArea*>()->widget()->isAncestorOf(QApplication::focusWidget()));
    const QString name = u"settings-after-tab-"_s + QString::fromUtf16(p.name);
    EXPECT_TRUE(screenshots::save(view, name)) << name.toStdString();
  }
}

TEST_F(WindowOfSettings, RowsAreNamedByTheirLabelsAndRecordersByTheirActions) {
  SettingsView view(environment());
  view.show();
  const auto nameOf = [](QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node != nullptr ? node->text(QAccessible::Name) : QString();
  };
  EXPECT_EQ(nameOf(view.findChild<QSpinBox*>(u"volumeStepSpinBox"_s)), u"Volume step"_s);
  EXPECT_EQ(nameOf(view.findChild<QComboBox*>(u"defaultPlayActionComboBox"_s)),
            u"Default play action"_s);

  ASSERT_TRUE(view.showTab(u"Keyboard"_s));
  auto* keyboard = view.findChild<ombrix::KeyboardSettings*>();
  settings->setHotkeys(
      {{ombrix::HotkeyAction::next,
        ombrix::KeyboardSettings::suggestedHotkeys().value(ombrix::HotkeyAction::next)}});
  const std::pair<ombrix::HotkeyAction, const char*> rows[] = {
      {ombrix::HotkeyAction::playPause, "Play / Pause: Record Shortcut"},
      {ombrix::HotkeyAction::previous, "Previous: Record Shortcut"},
      {ombrix::HotkeyAction::volumeUp, "Volume Up: Record Shortcut"},
      {ombrix::HotkeyAction::volumeDown, "Volume Down: Record Shortcut"},
  };
  QSet<QString> names;
  for (const auto& [action, name] : rows) {
    EXPECT_EQ(nameOf(keyboard->recorder(action)->recordButton()), QString::fromUtf8(name));
  }
  for (const ombrix::HotkeyAction action : ombrix::allHotkeyActions()) {
    names.insert(nameOf(keyboard->recorder(action)->recordButton()));
  }
  EXPECT_EQ(names.size(), 5);
  EXPECT_TRUE(nameOf(keyboard->recorder(ombrix::HotkeyAction::next)->recordButton())
                  .startsWith(u"Next: "_s));
}

// A settings folder that cannot be written: the window says so once, however many changes follow.
TEST_F(WindowOfSettings, ASettingsFileThatCannotBeWrittenIsSaidOnce) {
  // In the way of the folder: a file (a read-only folder would not stop a root test process).
  ombrix::writeFile(home.path(u"blocked"_s), QByteArray("not a folder"));
  ombrix::DefaultsStore store(home.path(u"blocked/ombrix/settings.json"_s));
  ombrix::AppSettings blocked(store);
  ombrix::SettingsEnvironment env{*model, blocked, *updater};
  env.loginItem = loginItem;
  env.applySettings = [] {};
  SettingsView view(env);
  view.show();
  QSignalSpy failed(&blocked, &ombrix::AppSettings::saveFailed);
  EXPECT_EQ(view.findChild<QLabel*>(u"saveFailureLabel"_s), nullptr);

  view.findChild<QCheckBox*>(u"confirmClearQueueCheckBox"_s)->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }));
  EXPECT_FALSE(blocked.isSaving());
  const auto* notice = view.findChild<QLabel*>(u"saveFailureLabel"_s);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().contains(u"can't save"_s));
  // The change itself holds for this run.
  EXPECT_FALSE(blocked.confirmClearQueue());

  view.findChild<QCheckBox*>(u"internetArtCheckBox"_s)->click();
  view.findChild<QSpinBox*>(u"volumeStepSpinBox"_s)->setValue(7);
  QTest::qWait(50);
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(view.findChildren<QLabel*>(u"saveFailureLabel"_s).size(), 1);
  // A window opened later says it from the start.
  SettingsView later(env);
  EXPECT_NE(later.findChild<QLabel*>(u"saveFailureLabel"_s), nullptr);

  // A writable folder never shows it.
  settings->setConfirmClearQueue(false);
  SettingsView fine(environment());
  QTest::qWait(50);
  EXPECT_TRUE(settings->isSaving());
  EXPECT_EQ(fine.findChild<QLabel*>(u"saveFailureLabel"_s), nullptr);
}

TEST_F(WindowOfSettings, WithoutATrayTheTrayRowsSaySoAndAreOff) {
  settings->setMenuBarExtra(true);
  settings->setMenuBarOnly(false);
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray);
    ombrix::SettingsEnvironment env = environment();
    env.systemTray = [tray] { return tray; };
    ombrix::GeneralSettings tab(env);
    auto* extra = tab.findChild<QCheckBox*>(u"menuBarExtraCheckBox"_s);
    auto* only = tab.findChild<QCheckBox*>(u"menuBarOnlyCheckBox"_s);
    const auto* hint = tab.findChild<QLabel*>(u"noTrayLabel"_s);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(extra->isEnabled(), tray);
    EXPECT_EQ(only->isEnabled(), tray);
    EXPECT_EQ(hint->isVisibleTo(&tab), !tray);
    EXPECT_EQ(hint->text(), u"This desktop shows no system tray."_s);
    // The stored choices stay as they are, for a desktop that has a tray.
    EXPECT_TRUE(extra->isChecked());
    EXPECT_TRUE(settings->menuBarExtra());
    if (!tray) {
      const QPalette palette = testpalettes::kBoth[0].palette();
      const screenshots::Look look(&palette);
      tab.resize(SettingsView::kSize);
      EXPECT_TRUE(screenshots::save(tab, u"settings-general-no-tray"_s));
    }
  }
}

}  // namespace
}  // namespace settingstest
