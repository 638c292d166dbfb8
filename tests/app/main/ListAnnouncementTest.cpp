// What a screen reader is told as a main window opens, as the keyboard enters a list and as it
// goes through the alarm rows, and while the window idles with a track playing and a sleep timer
// counting down. Qt reports to assistive tools only while the desktop's accessibility bus says a
// tool listens: on the test's private session bus the test stands in for that bus's status
// service and points Qt at the session bus itself, then reads Qt's reports from the inside. Once
// on, Qt reports for the rest of the process, so these tests come last in their program.

#include "app/main/AppWindowFixture.h"

#include <QAccessible>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "content/AlarmRow.h"
#include "content/AlarmsView.h"
#include "content/ToggleSwitch.h"
#include "model/AppClock.h"
#include "model/SleepTimer.h"
#include "views/ContentView.h"
#include "views/GroupRow.h"
#include "views/PlaybackControls.h"
#include "views/SidebarView.h"
#include "views/SleepTimerMenus.h"
#include "widgets/PeriodicTicker.h"

namespace contenttest {
namespace {

// The accessibility bus's address, as the desktop's launcher answers it.
class AccessibilityBus final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

 public:
  explicit AccessibilityBus(QObject* parent) : QDBusAbstractAdaptor(parent) {}

 public Q_SLOTS:
  QString GetAddress() const { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }
};

// "A screen reader runs".
class AccessibilityStatus final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
  Q_PROPERTY(bool IsEnabled READ on)
  Q_PROPERTY(bool ScreenReaderEnabled READ on)

 public:
  explicit AccessibilityStatus(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  bool on() const { return true; }
};

// The names of what Qt reported as focused, in order.
QStringList& focusReports() {
  static QStringList reports;
  return reports;
}

// What Qt reported of checked states, in order: the object and whether it was checked then.
std::vector<std::pair<QObject*, bool>>& checkedReports() {
  static std::vector<std::pair<QObject*, bool>> reports;
  return reports;
}

void record(QAccessibleEvent* event) {
  QAccessibleInterface* about = event->accessibleInterface();
  if (event->type() == QAccessible::Focus) {
    focusReports() << (about != nullptr ? about->text(QAccessible::Name) : QString());
  } else if (event->type() == QAccessible::StateChanged && about != nullptr &&
             static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked) {
    checkedReports().emplace_back(event->object(), about->state().checked);
  }
}

// A change of a text Qt reported: whose, which text, and the text it read then.
struct TextReport {
  QObject* object;
  QAccessible::Text text;
  QString now;
};

QList<TextReport>& textReports() {
  static QList<TextReport> reports;
  return reports;
}

// The text each kind of change tells a reader to read again.
std::optional<QAccessible::Text> changedText(QAccessible::Event type) {
  switch (type) {
    case QAccessible::NameChanged:
      return QAccessible::Name;
    case QAccessible::DescriptionChanged:
      return QAccessible::Description;
    case QAccessible::ValueChanged:
      return QAccessible::Value;
    default:
      return std::nullopt;
  }
}

void recordTexts(QAccessibleEvent* event) {
  const std::optional<QAccessible::Text> text = changedText(event->type());
  QAccessibleInterface* changed = event->accessibleInterface();
  if (text && changed != nullptr) {
    textReports().append({event->object(), *text, changed->text(*text)});
  }
}

class ListAnnouncementTest : public AppWindowFixture {
 protected:
  void SetUp() override {
    AppWindowFixture::SetUp();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    static QObject service;
    static const bool registered = [] {
      new AccessibilityBus(&service);
      new AccessibilityStatus(&service);
      QDBusConnection bus = QDBusConnection::sessionBus();
      return bus.registerObject(u"/org/a11y/bus"_s, &service, QDBusConnection::ExportAdaptors) &&
             bus.registerService(u"org.a11y.Bus"_s);
    }();
    ASSERT_TRUE(registered);
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 10s));
    focusReports().clear();
    checkedReports().clear();
    QAccessible::installUpdateHandler(record);
  }

  void TearDown() override {
    QAccessible::installUpdateHandler(nullptr);
    AppWindowFixture::TearDown();
  }
};

// A window opens with the keyboard on a named row, and that row is what a screen reader hears of
// last: the selected room's row when rooms are listed (from the last run's cache). While none is
// (no speaker has answered yet) the list, "Rooms", holds the keyboard, and the first row to come
// takes it.
TEST_F(ListAnnouncementTest, AWindowOpensWithTheKeyboardOnARoomsRow) {
  const auto told = [] { return focusReports().join(u" | "_s).toStdString(); };
  const auto nameOf = [](QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
  };
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "rooms listed" : "no room yet");
    if (!listed) {
      model().setHouseholds({});
    }
    focusReports().clear();
    ContentView* opened = windows->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
    if (!listed) {
      waitUntil([] { return false; }, 50ms);
      EXPECT_EQ(told(), "Rooms");
      model().setHouseholds(viewtest::twoHouseholds());
      model().setSelectedCoordinatorId(std::string("p-den"));
    }
    GroupRow* den = opened->sidebar()->groupRowForCoordinator("p-den");
    ASSERT_NE(den, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == den; }, 5s));
    waitUntil([] { return false; }, 50ms);
    EXPECT_FALSE(focusReports().contains(QString())) << told();
    EXPECT_TRUE(focusReports().endsWith(nameOf(den))) << told();
    opened->close();
  }
}

// At launch the window is made while the core starts and shown with its first snapshot: the rooms
// it lists came while the window waited, and the keyboard opens on the selected room's row as it
// does where they were listed before; the list is not told of first.
TEST_F(ListAnnouncementTest, TheLaunchWindowOpensWithTheKeyboardOnARoomsRow) {
  model().startCore({});
  ASSERT_TRUE(waitUntil([&] { return model().hasCore(); }));
  ASSERT_FALSE(model().hasFirstSnapshot());
  focusReports().clear();
  ContentView* opened = windows->presentMainWindowAtLaunch();
  ASSERT_FALSE(opened->isVisible());
  containers->emitSnapshot(viewtest::twoHouseholds());
  model().setSelectedCoordinatorId(std::string("p-den"));
  ASSERT_TRUE(waitUntil([&] { return opened->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
  GroupRow* den = opened->sidebar()->groupRowForCoordinator("p-den");
  ASSERT_NE(den, nullptr);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == den; }, 5s));
  waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(focusReports().join(u" | "_s).toStdString(),
            QAccessible::queryAccessibleInterface(den)->text(QAccessible::Name).toStdString());
  opened->close();
}

// Tab into a list: the list is announced, then the row the keys act on, so that is what the
// reader says last; the row is not announced before the list too, the first time or later.
TEST_F(ListAnnouncementTest, TabIntoAListAnnouncesTheListThenItsRowOnce) {
  const struct {
    ombrix::Route route;
    const char16_t* list;
    const char16_t* name;
    const char16_t* row;
  } cases[] = {
      {ombrix::Route::radio, u"radioList", u"Radio stations", u"Meridian"},
      {ombrix::Route::library, u"browseList", u"Items", u"Amber Avenue"},
  };
  const auto told = [] { return focusReports().join(u" | "_s).toStdString(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.list).toStdString());
    const QString name = QString::fromUtf16(c.name);
    const QString row = QString::fromUtf16(c.row);
    model().navigate(c.route);
    QListView* list = listWithRows(QString::fromUtf16(c.list), 3);
    ASSERT_NE(list, nullptr);
    window->searchField()->setFocus(Qt::TabFocusReason);
    focusReports().clear();
    ASSERT_TRUE(tabTo(list));
    ASSERT_TRUE(waitUntil([&] { return focusReports().endsWith(row); }, 5s)) << told();
    waitUntil([] { return false; }, 50ms);
    const QStringList reports = focusReports();
    EXPECT_EQ(reports.mid(reports.lastIndexOf(name)).join(u" | "_s), name + u" | "_s + row)
        << told();
    EXPECT_EQ(reports.count(row), 1) << told();

    // Out of the list and back in: the list, then the row it was on.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), list);
    focusReports().clear();
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    ASSERT_TRUE(waitUntil([&] { return focusReports().endsWith(row); }, 5s)) << told();
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(told(), (name + u" | "_s + row).toStdString());
  }
}

// Idle seconds with a track playing and a sleep timer counting down (time injected, every
// timeline of the window ticking): nothing is reported again unchanged, and the focused
// countdown or position slider is not reported at every tick, so a screen reader does not read
// it aloud every second. Asked, each reads where the clock has got to.
TEST_F(ListAnnouncementTest, IdleSecondsTellNothingUnchangedNorTheFocusedCountdown) {
  model().modifyHouseholds([&](auto& households) {
    ombrix::Group& den = households[0].groups[0];
    den.sleepTimerRemainingS = 1800;
    den.sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
    den.positionSampledAtMs = ombrix::epochMs(time->wallNow());
  });
  QWidget* bar = window->detail()->playerBar();
  auto* moon = bar->findChild<SleepTimerButton*>();
  auto* scrubber = bar->findChild<Scrubber*>();
  ASSERT_TRUE(moon != nullptr && scrubber != nullptr);
  QSlider* position = scrubber->slider();
  ASSERT_TRUE(waitUntil([&] { return !moon->countdown().isEmpty(); }));

  // The texts of every widget of the window as a reader would have them now.
  std::map<std::pair<QObject*, int>, QString> known;
  const auto learn = [&] {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w)) {
        for (const QAccessible::Text t :
             {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
          known[{w, t}] = i->text(t);
        }
      }
    }
  };
  const auto idleSeconds = [&](int seconds) {
    for (int i = 0; i < 2 * seconds; ++i) {
      time->advance(500ms);
      for (PeriodicTicker* ticker : window->findChildren<PeriodicTicker*>()) {
        if (ticker->isRunning() && (ticker->interval() == 500ms || i % 2 == 1)) {
          Q_EMIT ticker->tick();
        }
      }
      waitUntil([] { return false; }, 20ms);
    }
  };

  for (QWidget* focused : {static_cast<QWidget*>(moon), static_cast<QWidget*>(position)}) {
    SCOPED_TRACE(focused->objectName().toStdString());
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == focused; }));
    waitUntil([] { return false; }, 50ms);
    learn();
    const QString spokenBefore =
        QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Description);
    textReports().clear();
    QAccessible::installUpdateHandler(recordTexts);
    idleSeconds(7);
    QAccessible::installUpdateHandler(record);
    // The seconds went by on screen: the elapsed time was reported as it changed.
    EXPECT_TRUE(std::any_of(textReports().begin(), textReports().end(), [&](const TextReport& r) {
      return r.object == scrubber->elapsedLabel();
    }));

    for (const TextReport& r : textReports()) {
      const QString whose = r.object->objectName() + u" "_s + QString::number(r.text);
      QString& before = known[{r.object, r.text}];
      EXPECT_NE(r.now.toStdString(), before.toStdString())
          << "reported again unchanged: " << whose.toStdString();
      before = r.now;
      EXPECT_NE(r.object, focused)
          << "the focus reported at a tick: " << whose.toStdString() << " " << r.now.toStdString();
    }
    // Asked, it reads the clock's time, not the time the focus came to it.
    QAccessibleInterface* asked = QAccessible::queryAccessibleInterface(focused);
    EXPECT_NE(asked->text(QAccessible::Description).toStdString(), spokenBefore.toStdString());
    const std::optional<uint32_t> left =
        model().sleepTimerRemaining(model().households()[0].groups[0]);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(moon)->text(QAccessible::Description),
              ombrix::formatSleepRemaining(*left) + u" left"_s);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(position);
    EXPECT_EQ(slider->text(QAccessible::Value), scrubber->elapsedLabel()->text() + u" of 4:05"_s);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), position->sliderPosition());
  }
}

// One Space on an alarm's switch is one change: the switch tells of the state the alarm takes,
// once, and not of a flip and a flip back before it.
TEST_F(ListAnnouncementTest, OneSpaceOnAnAlarmsSwitchTellsOfOneChange) {
  containers->setResult("alarms",
                        std::vector<ombrix::Alarm>{alarm("A", "p-den", "06:30:00", true),
                                                   alarm("B", "p-den", "07:15:00", false)});
  model().navigate(ombrix::Route::alarms);
  AlarmsView* view = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    view = window->findChild<AlarmsView*>();
    return view != nullptr && view->isVisible() && view->findChildren<AlarmRow*>().size() == 2;
  }));
  ToggleSwitch* toggle = rowFor(*view, "B")->toggle();
  window->sidebar()->browseRow(ombrix::Route::alarms)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo(toggle));
  checkedReports().clear();
  key(Qt::Key_Space);
  ASSERT_TRUE(containers->waitForCallCount("alarmUpsert", 1));
  ASSERT_TRUE(waitUntil([&] { return toggle->isChecked(); }));
  waitUntil([] { return false; }, 50ms);
  std::vector<bool> told;
  for (const auto& [object, checked] : checkedReports()) {
    if (object == toggle) {
      told.push_back(checked);
    }
  }
  EXPECT_EQ(told, std::vector<bool>{true});
}

// The keyboard in the alarm rows' parts: a screen reader is told of no row as focused but the one
// that is. Tab from one row's switch to the next row's Edit button tells of the button alone (not
// of the row the list then stands on); an alarm deleted from its own switch leaves the keyboard in
// the list, on the row that took the alarm's place, and that row is told of last: the window comes
// back from the question with the keyboard in the list, not on the switch that goes.
TEST_F(ListAnnouncementTest, InTheAlarmRowsTheReaderIsToldOnlyWhereTheFocusIs) {
  const std::vector<ombrix::Alarm> alarms = {alarm("A", "p-den", "06:30:00", true),
                                             alarm("B", "p-den", "07:15:00", false),
                                             alarm("C", "p-kitchen", "08:00:00", true)};
  containers->setResult("alarms", alarms);
  model().navigate(ombrix::Route::alarms);
  AlarmsView* view = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    view = window->findChild<AlarmsView*>();
    return view != nullptr && view->isVisible() && view->findChildren<AlarmRow*>().size() == 3;
  }));
  const auto told = [] { return focusReports().join(u" | "_s).toStdString(); };
  window->sidebar()->browseRow(ombrix::Route::alarms)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo(rowFor(*view, "A")->toggle()));
  focusReports().clear();
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rowFor(*view, "B")->editButton());
  waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(told(), "Edit\u2026");

  key(Qt::Key_Tab);
  QWidget* toggle = rowFor(*view, "B")->toggle();
  ASSERT_EQ(QApplication::focusWidget(), toggle);
  key(Qt::Key_Delete);
  ASSERT_NE(view->deleteDialog(), nullptr);
  ASSERT_EQ(view->confirmDelete()->id, "B");
  containers->setResult("alarms", std::vector<ombrix::Alarm>{alarms[0], alarms[2]});
  const std::shared_ptr<ombrix::FakeGate> deleting = containers->holdCalls("alarmDelete");
  focusReports().clear();
  view->deleteDialog()->findChild<QPushButton*>(u"deleteAlarmButton"_s)->click();
  // The window comes back, as the desktop hands it back.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(QApplication::focusWidget(), view->list());
  deleting->open();
  ASSERT_TRUE(waitUntil([&] { return view->findChildren<AlarmRow*>().size() == 2; }));
  waitUntil([] { return false; }, 100ms);
  containers->releaseAll();
  EXPECT_EQ(QApplication::focusWidget(), view->list());
  EXPECT_EQ(view->selected(), std::optional<std::string>("C"));
  // The list, then the row that took the alarm's place: not the switch that went, nor the next
  // row's Edit button.
  EXPECT_EQ(told(), (u"Alarms | "_s + rowFor(*view, "C")->accessibleName()).toStdString());
}

}  // namespace
}  // namespace contenttest

#include "ListAnnouncementTest.moc"
