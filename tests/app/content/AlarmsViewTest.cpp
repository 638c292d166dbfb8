// The alarm list: loading and its failures, the optimistic switch and its rollback, deleting, the
// new-alarm template, the clock-skew notice and the order of sections and rows.

#include "content/AlarmsView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ContentFixture.h"
#include "app/views/Palettes.h"
#include "content/AlarmEditor.h"
#include "content/AlarmLogic.h"
#include "content/AlarmRow.h"
#include "content/ToggleSwitch.h"
#include "model/AlarmText.h"
#include "widgets/ContentMessage.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::WexoError;

class AlarmsViewTest : public ScreenFixture {
 protected:
  void SetUp() override {
    startCore();
    model->setHouseholds(viewtest::twoHouseholds());
  }

  // A shown screen whose first load has finished.
  std::unique_ptr<AlarmsView> shownView() {
    auto view = std::make_unique<AlarmsView>(*model);
    view->resize(600, 500);
    view->show();
    EXPECT_TRUE(waitUntil([&] { return view->alarms().has_value(); }));
    return view;
  }
};

TEST(AlarmLogic, ClockSkewNotice) {
  const struct {
    int speakerMinutes;
    int localSeconds;
    const char* localTime;
    std::optional<QString> expected;
  } cases[] = {
      {60, 3600, "2024-03-10 06:30:12", std::nullopt},
      {0, 3600, "2024-03-10 06:30:12",
       u"Your speakers' clock is 1 hour behind this computer (speakers: 06:30). Alarms ring on "
       u"the speakers' time; set the time zone in the Sonos app."_s},
      {0, 7200, "2024-03-10 06:30:12",
       u"Your speakers' clock is 2 hours behind this computer (speakers: 06:30). Alarms ring on "
       u"the speakers' time; set the time zone in the Sonos app."_s},
      {330, 0, "07:05:59",
       u"Your speakers' clock is 330 minutes ahead of this computer (speakers: 07:05). Alarms "
       u"ring on the speakers' time; set the time zone in the Sonos app."_s},
      {-90, -3 * 3600, "",
       u"Your speakers' clock is 90 minutes ahead of this computer (speakers: ). Alarms ring on "
       u"the speakers' time; set the time zone in the Sonos app."_s},
  };
  for (const auto& c : cases) {
    const ombrix::SpeakerClock clock{c.localTime, "", c.speakerMinutes};
    EXPECT_EQ(alarms::clockSkewNotice(clock, c.localSeconds), c.expected)
        << c.speakerMinutes << " " << c.localSeconds;
  }
  EXPECT_EQ(alarms::clockSkewNotice(std::nullopt, 3600), std::nullopt);
}

TEST(AlarmLogic, SectionsByRoomNameAndRowsByStartThenId) {
  const std::map<std::string, QString> rooms = {
      {"p10", u"Room 10"_s}, {"p2", u"room 2"_s}, {"pk", u"Kitchen"_s}};
  const std::vector<ombrix::Alarm> list = {
      alarm("9", "p10", "06:00:00"), alarm("B", "pk", "06:30:00"), alarm("A", "pk", "06:30:00"),
      alarm("C", "pk", "garbage"),   alarm("5", "p2", "05:00:00"), alarm("X", "nobody")};
  const auto sections = alarms::groupedAlarms(list, [&](const std::string& id) {
    const auto it = rooms.find(id);
    return it == rooms.end() ? std::nullopt : std::optional<QString>(it->second);
  });
  std::vector<QString> names;
  for (const auto& s : sections) {
    names.push_back(s.room);
  }
  EXPECT_EQ(names,
            (std::vector<QString>{u"Kitchen"_s, u"room 2"_s, u"Room 10"_s, u"Unknown room"_s}));
  std::vector<std::string> kitchen;
  for (const auto& a : sections[0].alarms) {
    kitchen.push_back(a.id);
  }
  // An unreadable start counts as midnight.
  EXPECT_EQ(kitchen, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(AlarmsViewTest, ShowsRoomsRowsAndTheirTexts) {
  auto kitchen = alarm("1", "p-kitchen", "06:30:00", false);
  kitchen.programTitle = "Morning Mix";
  core->setResult("alarms", std::vector<ombrix::Alarm>{kitchen, alarm("2", "p-den")});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "2") != nullptr; }));
  AlarmRow* row = rowFor(*view, "1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->detailText(), u"Every day \u00B7 Morning Mix"_s);
  EXPECT_EQ(rowFor(*view, "2")->detailText(), u"Every day \u00B7 Sonos Chime"_s);
  EXPECT_EQ(row->accessibleName(), row->timeText() + u", Every day, Kitchen, off"_s);
  EXPECT_EQ(row->toggle()->accessibleName(), u"Alarm off"_s);
}

// What a screen reader reads and does: the list named, one item per header and per row, each row
// checked while its alarm is on, its Toggle action switching the alarm, and focused only while
// the list itself has the focus on it.
TEST_F(AlarmsViewTest, EachRowIsOneListItemThatAScreenReaderSwitches) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-kitchen", "06:30:00", false),
                                                       alarm("2", "p-den", "07:15:00")});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "2") != nullptr; }));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->list());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), u"Alarms"_s);
  QStringList names;
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* child = list->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->role(), QAccessible::ListItem);
    EXPECT_EQ(child->parent()->object(), view->list());
    EXPECT_EQ(list->indexOfChild(child), i);
    names << child->text(QAccessible::Name);
  }
  const QString den = ombrix::timeText(alarm("2", "p-den", "07:15:00"));
  const QString kitchen = ombrix::timeText(alarm("1", "p-kitchen", "06:30:00"));
  EXPECT_EQ(names, (QStringList{u"Den"_s, den + u", Every day, Den, on"_s, u"Kitchen"_s,
                                kitchen + u", Every day, Kitchen, off"_s}));
  QAccessibleInterface* denRow = list->child(1);
  EXPECT_TRUE(denRow->state().checkable);
  EXPECT_TRUE(denRow->state().checked);
  EXPECT_FALSE(list->child(3)->state().checked);
  EXPECT_FALSE(list->child(0)->state().checkable);
  EXPECT_FALSE(list->child(0)->state().selectable);
  // The keys it names are the keys that work in the main window (where Space plays and pauses).
  const QString keys = denRow->text(QAccessible::Description);
  EXPECT_TRUE(keys.contains(u"Return"_s) && keys.contains(u"Menu key"_s)) << keys.toStdString();
  EXPECT_FALSE(keys.contains(u"Space"_s)) << keys.toStdString();
  // Its Edit button and switch are its parts, found from either end.
  ASSERT_EQ(denRow->childCount(), 2);
  EXPECT_EQ(denRow->child(1)->object(), rowFor(*view, "2")->toggle());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(rowFor(*view, "2")->toggle())->parent(), denRow);

  // Toggle switches the alarm, and leaves the selection alone.
  ASSERT_TRUE(denRow->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::toggleAction()));
  denRow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  ASSERT_TRUE(core->waitForCallCount("alarmUpsert", 1));
  const ombrix::Alarm sent = core->callsTo("alarmUpsert").front().argument<ombrix::Alarm>(1);
  EXPECT_EQ(sent.id, "2");
  EXPECT_FALSE(sent.enabled);
  EXPECT_FALSE(view->selected().has_value());
  ASSERT_TRUE(waitUntil([&] { return !list->child(1)->state().checked; }));
  EXPECT_TRUE(list->child(1)->text(QAccessible::Name).endsWith(u", off"_s));

  // So does the switch's own toggle, as a click does (it does not flip the switch by itself).
  ToggleSwitch* kitchenSwitch = rowFor(*view, "1")->toggle();
  QAccessibleInterface* kitchenToggle = QAccessible::queryAccessibleInterface(kitchenSwitch);
  ASSERT_NE(kitchenToggle, nullptr);
  EXPECT_EQ(kitchenToggle->role(), QAccessible::CheckBox);
  EXPECT_FALSE(kitchenToggle->state().checked);
  kitchenToggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  ASSERT_TRUE(core->waitForCallCount("alarmUpsert", 2));
  const ombrix::Alarm asked = core->callsTo("alarmUpsert").back().argument<ombrix::Alarm>(1);
  EXPECT_EQ(asked.id, "1");
  EXPECT_TRUE(asked.enabled);

  // Entered from the keyboard, the list shows its current row selected, and that row reads
  // focused; once the focus moves on (to the row's switch), no row does.
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->list()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(view->selected(), std::optional<std::string>("2"));
  EXPECT_TRUE(list->child(1)->state().focused);
  EXPECT_TRUE(list->child(1)->state().selected);
  EXPECT_EQ(list->focusChild(), list->child(1));
  rowFor(*view, "2")->toggle()->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < list->childCount(); ++i) {
    EXPECT_FALSE(list->child(i)->state().focused) << i;
  }
  EXPECT_EQ(list->focusChild()->object(), rowFor(*view, "2")->toggle());
}

// The list follows its state in place: a row whose alarm stays where it was is the same widget
// (a focused switch keeps the focus, a screen reader hears of nothing new); only a row that moves
// or comes new is made, and a moved row's focused part gets the focus back.
TEST_F(AlarmsViewTest, ReloadsKeepEveryRowThatStaysWhereItWas) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("A", "p-den", "06:00:00"),
                                                       alarm("B", "p-den", "07:00:00"),
                                                       alarm("C", "p-kitchen", "08:00:00")});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "C") != nullptr; }));
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  std::map<std::string, QPointer<AlarmRow>> rows;
  for (const char* id : {"A", "B", "C"}) {
    rows[id] = rowFor(*view, id);
  }
  const auto reload = [&](const std::vector<ombrix::Alarm>& next) {
    core->setResult("alarms", next);
    const QFuture<void> loaded = view->load();
    const bool done = waitUntil([&] { return loaded.isFinished(); });
    QApplication::processEvents();  // the list is brought up to date on the next turn
    return done && view->alarms() == next;
  };
  const auto order = [&] {
    QStringList keys;
    for (int i = 0; i < view->list()->count(); ++i) {
      AlarmRow* row = view->list()->rowOf(view->list()->item(i));
      keys << (row != nullptr
                   ? QString::fromStdString(row->alarm().id)
                   : u"#"_s + static_cast<QLabel*>(view->list()->itemWidget(view->list()->item(i)))
                                  ->text());
    }
    return keys.join(u' ');
  };

  // B switched off elsewhere, while its switch has the focus.
  rows["B"]->toggle()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(reload({alarm("A", "p-den", "06:00:00"), alarm("B", "p-den", "07:00:00", false),
                      alarm("C", "p-kitchen", "08:00:00")}));
  ASSERT_TRUE(rows["A"] && rows["B"] && rows["C"]) << "a row was made again";
  EXPECT_FALSE(rows["B"]->toggle()->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), rows["B"]->toggle());
  EXPECT_EQ(rows["B"]->accessibleName(), rows["B"]->timeText() + u", Every day, Den, off"_s);

  // B moves before A: B is made anew at its place, with the focus on its switch again.
  ASSERT_TRUE(reload({alarm("A", "p-den", "06:00:00"), alarm("B", "p-den", "05:00:00", false),
                      alarm("C", "p-kitchen", "08:00:00")}));
  EXPECT_EQ(order(), u"#Den B A #Kitchen C"_s);
  EXPECT_TRUE(rows["A"] && rows["C"]);
  EXPECT_EQ(QApplication::focusWidget(), rowFor(*view, "B")->toggle());

  // A room and an alarm come, one goes: the rows that stay are kept.
  rows["B"] = rowFor(*view, "B");
  ASSERT_TRUE(reload({alarm("B", "p-den", "05:00:00", false), alarm("C", "p-kitchen", "08:00:00"),
                      alarm("D", "p-hall", "09:00:00")}));
  EXPECT_EQ(order(), u"#Den B #Hall D #Kitchen C"_s);
  EXPECT_FALSE(rows["A"]);
  EXPECT_TRUE(rows["B"] && rows["C"]);
  // Tab goes through the rows' parts in the order drawn, the new row's in its place.
  QStringList tabs;
  for (QWidget* w = view->list()->nextInFocusChain(); w != view->list();
       w = w->nextInFocusChain()) {
    auto* row = qobject_cast<AlarmRow*>(w->parentWidget());
    if (row != nullptr && (w->focusPolicy() & Qt::TabFocus) != 0) {
      tabs << QString::fromStdString(row->alarm().id);
    }
  }
  EXPECT_EQ(tabs.join(u' ').toStdString(), "B B D D C C");
}

TEST_F(AlarmsViewTest, ASelectedRowIsDrawnForTheSelection) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den", "06:30:00", false),
                                                       alarm("2", "p-den")});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "2") != nullptr; }));
  view->list()->setCurrentRow(1);
  EXPECT_TRUE(rowFor(*view, "1")->isSelected());
  EXPECT_FALSE(rowFor(*view, "2")->isSelected());
  EXPECT_EQ(rowFor(*view, "1")->findChild<QLabel*>(u"timeLabel"_s)->foregroundRole(),
            QPalette::HighlightedText);
  EXPECT_TRUE(rowFor(*view, "1")->toggle()->isOnSelection());
  // Rebuilt rows keep it.
  view->load();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "1") != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return rowFor(*view, "1")->isSelected(); }));
  view->list()->setCurrentRow(2);
  EXPECT_FALSE(rowFor(*view, "1")->isSelected());
  EXPECT_EQ(rowFor(*view, "1")->findChild<QLabel*>(u"timeLabel"_s)->foregroundRole(),
            QPalette::WindowText);
}

// How far apart two colours are: the largest difference of a channel.
int distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The switch's focus ring stands off the switch by a gap of what lies behind it, so it shows on
// every fill: a switch that is off or on (the accent), on the window or on a selected row's
// highlight, light and dark.
TEST(AlarmSwitch, ItsFocusRingStandsOffTheSwitchOnEveryFill) {
  for (const auto& p : testpalettes::kBoth) {
    for (const bool on : {false, true}) {
      for (const bool onSelection : {false, true}) {
        SCOPED_TRACE(QString::fromUtf16(p.name).toStdString() + (on ? " on" : " off") +
                     (onSelection ? " selected" : ""));
        QWidget window;
        QPalette palette = p.palette();
        if (onSelection) {
          palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
        }
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* elsewhere = new QPushButton(u"Elsewhere"_s, &window);
        auto* toggle = new ToggleSwitch(&window);
        toggle->setChecked(on);
        toggle->setOnSelection(onSelection);
        toggle->setGeometry(QRect(QPoint(20, 40), toggle->sizeHint()));
        window.resize(160, 100);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QRect area = toggle->geometry().adjusted(-4, -4, 4, 4);
        const auto picture = [&](QWidget* focus) {
          focus->setFocus(Qt::TabFocusReason);
          return window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage focused = picture(toggle);
        const QImage unfocused = picture(elsewhere);
        const QColor behind = palette.color(QPalette::Window);
        // The ring: what the focus changes clearly. It counts where no pixel of the switch
        // itself lies within two pixels of it.
        const auto nearSwitch = [&](int x, int y) {
          for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
              const QPoint at(x + dx, y + dy);
              if (unfocused.rect().contains(at) &&
                  distance(unfocused.pixelColor(at), behind) >= 24) {
                return true;
              }
            }
          }
          return false;
        };
        int apart = 0;
        for (int y = 0; y < focused.height(); ++y) {
          for (int x = 0; x < focused.width(); ++x) {
            if (distance(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 80 &&
                !nearSwitch(x, y)) {
              ++apart;
            }
          }
        }
        // At least one pixel in two around the switch's outline.
        EXPECT_GE(apart, toggle->width() + toggle->height()) << apart;
      }
    }
  }
}

TEST_F(AlarmsViewTest, AFailedSwitchTellsAndSpringsBackByAlarmId) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den"), alarm("2", "p-den")});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "2") != nullptr; }));
  auto gate = core->holdCalls("alarmUpsert");
  core->pushError("alarmUpsert", WexoError::Unreachable{"p-den"});

  rowFor(*view, "2")->toggle()->click();
  // At once: the alarm is off on screen before the speakers answer.
  EXPECT_FALSE(view->alarms()->at(1).enabled);
  ASSERT_TRUE(waitUntil([&] { return !rowFor(*view, "2")->toggle()->isChecked(); }));
  ASSERT_TRUE(gate->waitForArrivals(1));
  EXPECT_FALSE(core->callsTo("alarmUpsert").front().argument<ombrix::Alarm>(1).enabled);

  // Meanwhile a reload puts the alarms in another order: the rollback follows the id.
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("2", "p-den", "07:00:00", false),
                                                       alarm("1", "p-den")});
  view->load();
  ASSERT_TRUE(waitUntil([&] { return view->alarms()->front().id == "2"; }));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return model->toast().has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return view->alarms()->front().enabled; }));
  EXPECT_EQ(view->alarms()->front().id, "2");
  EXPECT_EQ(view->alarms()->back(), alarm("1", "p-den"));
  EXPECT_TRUE(waitUntil([&] { return rowFor(*view, "2")->toggle()->isChecked(); }));
}

TEST_F(AlarmsViewTest, AFailedFirstLoadSaysSoAndALaterFailureKeepsTheList) {
  core->pushError("alarms", WexoError::Timeout{});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return view->message()->isVisible(); }));
  EXPECT_EQ(view->message()->title(), u"Couldn't load alarms"_s);
  EXPECT_EQ(view->message()->message(), *view->error());
  EXPECT_FALSE(view->error()->isEmpty());

  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den")});
  model->applyDelta(ombrix::StateDelta::AlarmsChanged{"hh-home"});
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "1") != nullptr; }));
  EXPECT_FALSE(view->error().has_value());

  core->pushError("alarms", WexoError::Timeout{});
  model->applyDelta(ombrix::StateDelta::AlarmsChanged{"hh-home"});
  ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }));
  EXPECT_EQ(view->alarms()->size(), 1u);
  EXPECT_TRUE(view->list()->isVisible());
}

TEST_F(AlarmsViewTest, AnEmptyListInvitesToCreateOne) {
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return view->message()->isVisible(); }));
  EXPECT_EQ(view->message()->title(), u"No alarms"_s);
  EXPECT_EQ(view->message()->message(), u"Create one with the + button."_s);
}

TEST_F(AlarmsViewTest, DeletingClosesTheDialogAtOnceAndReloadsAfterwards) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den"), alarm("2", "p-den")});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "1") != nullptr; }));
  const size_t loads = core->callCount("alarms");
  view->list()->setCurrentRow(1);
  EXPECT_EQ(view->selected(), std::optional<std::string>("1"));
  QTest::keyClick(view->list(), Qt::Key_Delete);
  ASSERT_NE(view->deleteDialog(), nullptr);
  EXPECT_EQ(view->deleteDialog()->text(), u"Delete this alarm?"_s);
  EXPECT_EQ(view->deleteDialog()->informativeText(),
            u"It's removed from your Sonos system, including the Sonos app."_s);

  auto gate = core->holdCalls("alarmDelete");
  view->deleteDialog()->findChild<QPushButton*>(u"deleteAlarmButton"_s)->click();
  EXPECT_EQ(view->deleteDialog(), nullptr);
  EXPECT_FALSE(view->confirmDelete().has_value());
  ASSERT_TRUE(gate->waitForArrivals(1));
  EXPECT_EQ(core->callsTo("alarmDelete").front().argument<std::string>(1), "1");
  EXPECT_EQ(view->alarms()->size(), 2u);
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("2", "p-den")});
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return view->alarms()->size() == 1; }));
  EXPECT_EQ(core->callCount("alarms"), loads + 1);
}

TEST_F(AlarmsViewTest, AFailedDeleteToastsAndKeepsTheAlarm) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den")});
  auto view = shownView();
  core->pushError("alarmDelete", WexoError::Timeout{});
  view->setConfirmDelete(view->alarms()->front());
  view->deleteConfirmed();
  ASSERT_TRUE(waitUntil([&] { return model->toast().has_value(); }));
  EXPECT_EQ(view->alarms()->size(), 1u);
}

TEST_F(AlarmsViewTest, TheContextMenuOffersTurnOffOrTurnOn) {
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den", "07:00:00", true),
                                                       alarm("2", "p-den", "08:00:00", false)});
  auto view = shownView();
  const auto texts = [&](const std::string& id) {
    std::unique_ptr<QMenu> menu(view->contextMenu({id}, nullptr));
    QStringList out;
    for (QAction* a : menu->actions()) {
      out << (a->isSeparator() ? u"-"_s : a->text());
    }
    return out;
  };
  EXPECT_EQ(texts("1"), (QStringList{u"Edit\u2026"_s, u"Turn Off"_s, u"-"_s, u"Delete\u2026"_s}));
  EXPECT_EQ(texts("2"), (QStringList{u"Edit\u2026"_s, u"Turn On"_s, u"-"_s, u"Delete\u2026"_s}));
  EXPECT_TRUE(texts("nope").isEmpty());
}

TEST_F(AlarmsViewTest, NewAlarmTemplateTakesTheSelectedGroupElseTheFirstRoom) {
  auto view = shownView();
  model->setSelectedCoordinatorId(std::string("p-study"));
  view->newAlarm();
  ASSERT_TRUE(view->editing().has_value());
  ombrix::Alarm expected = alarms::newAlarmTemplate("p-study");
  EXPECT_EQ(*view->editing(), expected);
  EXPECT_EQ(expected.startTime, "07:00:00");
  EXPECT_EQ(expected.duration, "01:00:00");
  EXPECT_EQ(expected.recurrence, ombrix::Recurrence(ombrix::Recurrence::Daily{}));
  EXPECT_TRUE(expected.enabled);
  EXPECT_EQ(expected.volume, 20);
  EXPECT_FALSE(expected.programUri || expected.programTitle || expected.programMetadata);
  ASSERT_NE(view->editor(), nullptr);
  view->editor()->reject();
  ASSERT_TRUE(waitUntil([&] { return !view->editing().has_value(); }));

  model->setSelectedCoordinatorId(std::nullopt);
  view->newAlarm();
  ASSERT_TRUE(view->editing().has_value());
  EXPECT_EQ(view->editing()->roomId, "p-den");  // Den, Hall, Kitchen, Study by name
  view->setEditing(std::nullopt);

  model->setHouseholds({});
  view->newAlarm();
  EXPECT_FALSE(view->editing().has_value());
  EXPECT_FALSE(view->newAlarmButton()->isEnabled());
}

TEST_F(AlarmsViewTest, TheNoticeShowsWhenTheSpeakersKeepAnotherOffset) {
  const qint64 now = static_cast<qint64>(ombrix::epochMs(time->wallNow()));
  const int local = alarms::localUtcOffsetSeconds(now) / 60;
  core->setResult("speakerClock", ombrix::SpeakerClock{"2024-03-10 06:30:12", "", local - 60});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return view->notice()->isVisible(); }));
  EXPECT_TRUE(view->notice()->text().startsWith(u"Your speakers' clock is 1 hour behind"_s));

  // A clock that cannot be read hides the notice and tells nobody.
  core->setError("speakerClock", WexoError::Timeout{});
  view->load();
  ASSERT_TRUE(waitUntil([&] { return !view->notice()->isVisible(); }));
  EXPECT_FALSE(view->clock().has_value());

  core->setResult("speakerClock", ombrix::SpeakerClock{"x", "", local});
  view->load();
  ASSERT_TRUE(waitUntil([&] { return view->clock().has_value(); }));
  EXPECT_FALSE(view->clockSkewNotice().has_value());
  EXPECT_FALSE(model->toast().has_value());
}

}  // namespace
}  // namespace contenttest
