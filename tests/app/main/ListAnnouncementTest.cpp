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
#include <QToolButton>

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

  // What a reader reads of every widget of the window now: (widget, text) -> the text.
  using Texts = std::map<std::pair<QObject*, int>, QString>;
  Texts readAll() const {
    Texts read;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w)) {
        for (const QAccessible::Text t :
             {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
          read[{w, t}] = i->text(t);
        }
      }
    }
    return read;
  }

  // The player bar's sleep timer and position slider.
  struct BarParts {
    SleepTimerButton* moon;
    Scrubber* scrubber;
    QSlider* position;
  };
  BarParts barParts() const {
    QWidget* bar = window->detail()->playerBar();
    auto* scrubber = bar->findChild<Scrubber*>();
    return {bar->findChild<SleepTimerButton*>(), scrubber,
            scrubber != nullptr ? scrubber->slider() : nullptr};
  }

  // Idle seconds on the injected clock, every timeline of the window ticking as it would.
  void idleSeconds(int seconds) {
    for (int i = 0; i < 2 * seconds; ++i) {
      time->advance(500ms);
      for (PeriodicTicker* ticker : window->findChildren<PeriodicTicker*>()) {
        if (ticker->isRunning() && (ticker->interval() == 500ms || i % 2 == 1)) {
          Q_EMIT ticker->tick();
        }
      }
      waitUntil([] { return false; }, 20ms);
    }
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
// it aloud every second. What a reader that keeps what it read holds of them is what they read
// when asked: nothing of theirs changes untold.
TEST_F(ListAnnouncementTest, IdleSecondsTellNothingUnchangedNorTheFocusedCountdown) {
  model().modifyHouseholds([&](auto& households) {
    ombrix::Group& den = households[0].groups[0];
    den.sleepTimerRemainingS = 1800;
    den.sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
    den.positionSampledAtMs = ombrix::epochMs(time->wallNow());
  });
  const BarParts parts = barParts();
  SleepTimerButton* moon = parts.moon;
  Scrubber* scrubber = parts.scrubber;
  QSlider* position = parts.position;
  ASSERT_TRUE(moon != nullptr && scrubber != nullptr);
  ASSERT_TRUE(waitUntil([&] { return !moon->countdown().isEmpty(); }));

  for (QWidget* focused : {static_cast<QWidget*>(moon), static_cast<QWidget*>(position)}) {
    SCOPED_TRACE(focused->objectName().toStdString());
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == focused; }));
    waitUntil([] { return false; }, 50ms);
    Texts known = readAll();
    textReports().clear();
    QAccessible::installUpdateHandler(recordTexts);
    idleSeconds(7);
    QAccessible::installUpdateHandler(record);
    // The seconds went by on screen: the elapsed time was reported as it changed.
    EXPECT_TRUE(std::any_of(textReports().begin(), textReports().end(), [&](const TextReport& r) {
      return r.object == scrubber->elapsedLabel();
    }));

    int focusReported = 0;
    for (const TextReport& r : textReports()) {
      const QString whose = r.object->objectName() + u" "_s + QString::number(r.text);
      QString& before = known[{r.object, r.text}];
      EXPECT_NE(r.now.toStdString(), before.toStdString())
          << "reported again unchanged: " << whose.toStdString();
      before = r.now;
      focusReported += r.object == focused && r.text == QAccessible::Description ? 1 : 0;
    }
    // At most its step (a minute, ten seconds) in seven seconds, not every second.
    EXPECT_LE(focusReported, 1);
    for (QWidget* w : {static_cast<QWidget*>(moon), static_cast<QWidget*>(position)}) {
      const QString kept = known[{w, QAccessible::Description}];
      EXPECT_EQ(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description), kept)
          << w->objectName().toStdString() << " changed untold";
    }
    // The countdown in the minutes the clock has got to.
    const std::optional<uint32_t> left =
        model().sleepTimerRemaining(model().households()[0].groups[0]);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(moon)->text(QAccessible::Description),
              ombrix::spokenSleepRemaining(*left) + u" left"_s);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(position);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), position->sliderPosition());
  }
}

// A screen reader keeps what it read until it is told of a change: over AT-SPI the texts it read
// stay in its cache, which the change events the application sends update. Twenty idle seconds
// with a sleep timer that had 15:03 to go and a track at 0:04 of 2:50 (time injected, every
// timeline of the window ticking), the reader on the countdown: from what it read at the start and
// the changes it was told of, it holds what the window holds, at the step a person hears them in
// (the minutes left, the position every ten seconds), told once per step.
TEST_F(ListAnnouncementTest, AReaderThatKeepsWhatItReadHoldsTheLiveCountdownAndPosition) {
  model().modifyHouseholds([&](auto& households) {
    ombrix::Group& den = households[0].groups[0];
    den.sleepTimerRemainingS = 15 * 60 + 3;
    den.sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
    den.positionMs = 4000;
    den.nowPlaying->durationMs = 170000;
    den.positionSampledAtMs = ombrix::epochMs(time->wallNow());
  });
  const BarParts parts = barParts();
  SleepTimerButton* moon = parts.moon;
  Scrubber* scrubber = parts.scrubber;
  QSlider* position = parts.position;
  ASSERT_TRUE(moon != nullptr && scrubber != nullptr);
  ASSERT_TRUE(waitUntil([&] { return moon->countdown() == u"15:03"_s; }));
  moon->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == moon; }));
  waitUntil([] { return false; }, 50ms);

  Texts kept = readAll();
  const std::pair<QObject*, int> countdown{moon, QAccessible::Description};
  const std::pair<QObject*, int> playing{position, QAccessible::Description};
  EXPECT_EQ(kept[countdown], u"16 minutes left"_s);
  EXPECT_EQ(kept[playing], u"0:04 of 2:50"_s);
  textReports().clear();
  QAccessible::installUpdateHandler(recordTexts);
  idleSeconds(20);
  QAccessible::installUpdateHandler(record);
  std::map<std::pair<QObject*, int>, int> told;
  for (const TextReport& r : textReports()) {
    kept[{r.object, r.text}] = r.now;
    ++told[{r.object, r.text}];
  }

  // On screen, by the second.
  EXPECT_EQ(moon->countdown(), u"14:43"_s);
  EXPECT_EQ(scrubber->elapsedLabel()->text(), u"0:24"_s);
  // Kept, as the window has them.
  for (const auto& whose : {countdown, playing}) {
    EXPECT_EQ(kept[whose].toStdString(),
              QAccessible::queryAccessibleInterface(static_cast<QWidget*>(whose.first))
                  ->text(QAccessible::Text(whose.second))
                  .toStdString());
  }
  EXPECT_EQ(kept[countdown], u"15 minutes left"_s);
  EXPECT_EQ(kept[playing], u"0:20 of 2:50"_s);
  EXPECT_EQ(told[countdown], 1);
  EXPECT_EQ(told[playing], 2);
}

// "Room volumes" opened and closed from the keyboard: Qt's AT-SPI bridge forwards no change of an
// expanded state, so a reader that keeps what it read learns of it from the button's name.
TEST_F(ListAnnouncementTest, AReaderThatKeepsWhatItReadHearsRoomVolumesOpenAndClose) {
  QToolButton* toggle = shown<QToolButton>(u"roomVolumesToolButton"_s);
  ASSERT_NE(toggle, nullptr);
  window->sidebar()->browseRow(ombrix::Route::alarms)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo(toggle));
  waitUntil([] { return false; }, 50ms);
  const std::pair<QObject*, int> name{toggle, QAccessible::Name};
  Texts kept = readAll();
  for (const bool expanded : {true, false}) {
    SCOPED_TRACE(expanded ? "opened" : "closed");
    const QString before = kept[name];
    textReports().clear();
    QAccessible::installUpdateHandler(recordTexts);
    key(Qt::Key_Space);
    waitUntil([] { return false; }, 50ms);
    QAccessible::installUpdateHandler(record);
    ASSERT_EQ(QAccessible::queryAccessibleInterface(toggle)->state().expanded, expanded);
    for (const TextReport& r : textReports()) {
      kept[{r.object, r.text}] = r.now;
    }
    EXPECT_EQ(kept[name], expanded ? u"Hide room volumes"_s : u"Show room volumes"_s);
    EXPECT_NE(kept[name], before);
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
  // What the list's rows are called where a reader asks, the one being deleted among them.
  QStringList rows;
  QAccessibleInterface* const list = QAccessible::queryAccessibleInterface(view->list());
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < list->childCount(); ++i) {
    if (QAccessibleInterface* const row = list->child(i); row != nullptr) {
      rows << row->text(QAccessible::Name);
    }
  }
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
  // row's Edit button. (On a loaded machine the window's return can tell of the list's current
  // row, the one being deleted, on the way: a row, not a part of one.)
  const QString took = rowFor(*view, "C")->accessibleName();
  const QStringList reports = focusReports();
  ASSERT_GE(reports.size(), 2) << told();
  EXPECT_EQ(reports.front(), u"Alarms"_s) << told();
  EXPECT_EQ(reports.back(), took) << told();
  for (qsizetype i = 1; i < reports.size(); ++i) {
    EXPECT_TRUE(rows.contains(reports[i])) << told();
  }
}

}  // namespace
}  // namespace contenttest

#include "ListAnnouncementTest.moc"
