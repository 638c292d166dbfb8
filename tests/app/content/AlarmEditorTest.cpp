// The alarm editor: what a new and an existing alarm show, the repetition, durations, music and
// volume as they are saved, a save that fails, and a time kept on a daylight-saving day.

#include "content/AlarmEditor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>

#include <cstdlib>
#include <ctime>

#include "ContentFixture.h"
#include "content/AlarmLogic.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::Weekday;
using ombrix::WexoError;

// Opens the alarm editor on a chosen alarm against a scripted core and checks what it shows and
// what it sends. A test builds an Alarm, passes it to editorFor, works the widgets or setters,
// then reads the widgets, the editor's own alarm() or the Alarm that saveAndSent picks out of the
// core's recorded calls. SetUp has to come first, since the editor is built on the fixture's
// model. The core answers asynchronously, so whatever depends on an answer is waited for, not read
// straight after the click.
class AlarmEditorTest : public ScreenFixture {
 protected:
  void SetUp() override {
    startCore();
    model->setHouseholds(viewtest::twoHouseholds());
  }

  std::unique_ptr<AlarmEditor> editorFor(const ombrix::Alarm& a) {
    // The callback holds this fixture, so an editor must not outlive the test; as a local of the
    // test body it goes first. The callback's future is already finished, so nothing further
    // delays the close after a save.
    auto editor = std::make_unique<AlarmEditor>(*model, a, "hh-home", [this] {
      ++saved;
      return QtFuture::makeReadyFuture();
    });
    editor->show();
    // The music entries come from the core after the editor is built, so reading the box earlier
    // could see a partial list. EXPECT is used because ASSERT cannot leave a function that returns
    // a value.
    EXPECT_TRUE(waitUntil([&] { return editor->programsLoaded(); }));
    return editor;
  }

  // Saves and waits for the core to be asked; the alarm it was sent.
  ombrix::Alarm saveAndSent(AlarmEditor& editor) {
    // Counted before the click, so that an earlier save cannot satisfy the wait. The wait ends
    // when the call reaches the core, not when its result is back; a test that looks at the
    // outcome has to wait again.
    const size_t before = core->callCount("alarmUpsert");
    editor.saveButton()->click();
    EXPECT_TRUE(core->waitForCallCount("alarmUpsert", before + 1));
    return core->callsTo("alarmUpsert").back().argument<ombrix::Alarm>(1);
  }

  static QStringList entries(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
      out << box->itemText(i);
    }
    return out;
  }

  // How often the editor ran its callback. It stays 0 when the core reports an error.
  int saved = 0;
};

TEST_F(AlarmEditorTest, ANewAlarmShowsTheTemplate) {
  auto editor = editorFor(alarms::newAlarmTemplate("p-hall"));
  EXPECT_EQ(editor->windowTitle(), u"New Alarm"_s);
  EXPECT_EQ(editor->timeEdit()->time(), QTime(7, 0));
  EXPECT_EQ(editor->repeatBox()->currentText(), u"Every day"_s);
  EXPECT_EQ(editor->musicBox()->currentText(), u"Sonos Chime"_s);
  EXPECT_EQ(editor->volumeSlider()->value(), 20);
  EXPECT_EQ(editor->durationBox()->currentText(), u"1 hour"_s);
  EXPECT_FALSE(editor->shuffleBox()->isChecked());
  EXPECT_FALSE(editor->linkedBox()->isChecked());
  EXPECT_TRUE(editor->enabledBox()->isChecked());
  // Rooms are listed by name, and Hall is second, so the next check shows that the alarm's room is
  // picked and not simply the first entry.
  EXPECT_EQ(entries(editor->roomBox()),
            (QStringList{u"Den"_s, u"Hall"_s, u"Kitchen"_s, u"Study"_s}));
  EXPECT_EQ(editor->roomBox()->currentText(), u"Hall"_s);
}

// The form's labels stand clear of their fields, and its rows clear of each other.
TEST_F(AlarmEditorTest, LabelsAndRowsOfTheFormDoNotTouch) {
  ombrix::Alarm alarm = alarms::newAlarmTemplate("p-hall");
  // A custom repetition puts the day toggles in the form, so their row is measured as well.
  alarm.recurrence = ombrix::Recurrence::Custom{{Weekday::mon}};
  auto editor = editorFor(alarm);
  auto* form = editor->findChild<QFormLayout*>();
  ASSERT_NE(form, nullptr);
  // Null until the first row has been measured, as that row has nothing above it to keep clear of.
  QRect above;
  for (int row = 0; row < form->rowCount(); ++row) {
    QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
    ASSERT_NE(field, nullptr);
    const QRect at = field->geometry();
    SCOPED_TRACE(testing::Message() << "row " << row << " at " << at.y());
    // A row may have no label; only its distance to the row above is checked then.
    if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole)) {
      // QRect::right() is the last pixel inside the rectangle, so a difference of 6 means five
      // clear pixels: a label from 10 and 50 wide ends at 59, and a field at 65 leaves 60 to 64
      // free. bottom() counts the same way below.
      EXPECT_GE(at.left() - label->geometry().right(), 6);
    }
    if (!above.isNull()) {
      EXPECT_GE(at.top() - above.bottom(), 4);
    }
    above = at;
  }
  // The volume's number stands clear of its slider.
  auto* number = editor->findChild<QLabel*>(u"volumeValueLabel"_s);
  ASSERT_NE(number, nullptr);
  EXPECT_GE(number->x() - editor->volumeSlider()->geometry().right(), 6);
}

// From the keyboard the form goes as it is drawn, the day toggles before Cancel and Save; a
// screen reader names each picker by its label and reads its choice as its value.
TEST_F(AlarmEditorTest, TabGoesThroughTheFormAsDrawnAndPickersAreNamedByTheirLabels) {
  auto custom = alarm("4", "p-den");
  custom.recurrence = ombrix::Recurrence::Custom{{Weekday::mon}};
  auto editor = editorFor(custom);
  editor->activateWindow();
  // Without an active window there is no focus widget, and the loop below would have nothing to
  // name or send keys to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
  const auto named = [](QWidget* w) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
    return node->text(QAccessible::Name);
  };
  editor->timeEdit()->setFocus(Qt::TabFocusReason);
  QStringList stops;
  // Eighteen names are expected and the time takes more than one stop, so 24 rounds are enough.
  // The bound makes a Tab order that misses Save fail the comparison instead of looping forever.
  for (int i = 0; i < 24; ++i) {
    QWidget* focus = QApplication::focusWidget();
    // A spin box's line edit stands in for it.
    while (focus != nullptr && focus->parentWidget() != nullptr &&
           focus->parentWidget()->focusProxy() == focus) {
      focus = focus->parentWidget();
    }
    // Tab steps through the time's hours and minutes first.
    if (stops.isEmpty() || stops.back() != named(focus)) {
      stops << named(focus);
    }
    if (focus == editor->saveButton()) {
      break;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(stops.join(u", "_s).toStdString(),
            "Time, Room, Repeat, Mon, Tue, Wed, Thu, Fri, Sat, Sun, Music, Alarm volume, Play for, "
            "Shuffle, Include grouped rooms, On, Cancel, Save");

  const std::pair<QComboBox*, QString> pickers[] = {{editor->roomBox(), u"Room"_s},
                                                    {editor->repeatBox(), u"Repeat"_s},
                                                    {editor->musicBox(), u"Music"_s},
                                                    {editor->durationBox(), u"Play for"_s}};
  for (const auto& [box, label] : pickers) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(node->role(), QAccessible::ComboBox);
    EXPECT_EQ(node->text(QAccessible::Name).toStdString(), label.toStdString());
    EXPECT_EQ(node->text(QAccessible::Value).toStdString(), box->currentText().toStdString());
  }
  // The loop compares the value with the box's own text; this pins it to a known room.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(editor->roomBox())->text(QAccessible::Value),
            u"Den"_s);
}

TEST_F(AlarmEditorTest, TheTimeHasNoSecondsWhateverTheLocale) {
  const QLocale before;
  // The C locale's time format has seconds, so an editor that simply followed the locale would
  // show 05:50:00. The default belongs to the whole process, so it is put back before anything is
  // checked.
  QLocale::setDefault(QLocale::c());
  auto editor = editorFor(alarm("4", "p-den", "05:50:00"));
  QLocale::setDefault(before);
  EXPECT_EQ(editor->timeEdit()->time(), QTime(5, 50));
  EXPECT_FALSE(editor->timeEdit()->displayedSections().testFlag(QDateTimeEdit::SecondSection));
  EXPECT_EQ(editor->timeEdit()->text(), u"05:50"_s);
}

TEST_F(AlarmEditorTest, CustomDaysOpenAsCustomAndSaveMondayFirst) {
  // Rounding 23:59:41 to the nearest minute would carry it to midnight; dropping the seconds
  // leaves 23:59.
  auto a = alarm("4", "p-den", "23:59:41");
  a.recurrence = ombrix::Recurrence::Custom{{Weekday::wed, Weekday::mon}};
  auto editor = editorFor(a);
  EXPECT_EQ(editor->windowTitle(), u"Edit Alarm"_s);
  EXPECT_EQ(editor->repeatBox()->currentText(), u"Custom"_s);
  EXPECT_TRUE(editor->dayButton(Weekday::mon)->isChecked());
  EXPECT_TRUE(editor->dayButton(Weekday::wed)->isChecked());
  EXPECT_FALSE(editor->dayButton(Weekday::tue)->isChecked());
  editor->dayButton(Weekday::sun)->click();
  const ombrix::Alarm sent = saveAndSent(*editor);
  EXPECT_EQ(
      sent.recurrence,
      ombrix::Recurrence(ombrix::Recurrence::Custom{{Weekday::mon, Weekday::wed, Weekday::sun}}));
  // Seconds are not kept.
  EXPECT_EQ(sent.startTime, "23:59:00");
  EXPECT_EQ(sent.id, "4");
  // The callback runs after the core's answer, so it may still be due when saveAndSent returns.
  ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
  // The sheet closes once the save's result has come back, which may take a while longer.
  EXPECT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
}

TEST_F(AlarmEditorTest, CustomWithoutADayCannotBeSavedAndANamedChoiceKeepsTheDays) {
  auto editor = editorFor(alarm("1", "p-den"));
  editor->repeatBox()->setCurrentIndex(editor->repeatBox()->findText(u"Custom"_s));
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  editor->dayButton(Weekday::fri)->click();
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  editor->repeatBox()->setCurrentIndex(editor->repeatBox()->findText(u"Weekends"_s));
  // Friday stays ticked behind the named choice, yet the alarm sent says Weekends, without the
  // day.
  EXPECT_EQ(editor->days(), std::set<Weekday>{Weekday::fri});
  EXPECT_EQ(saveAndSent(*editor).recurrence, ombrix::Recurrence(ombrix::Recurrence::Weekends{}));
}

TEST_F(AlarmEditorTest, DurationsOutsideTheListAreAppended) {
  const struct {
    const char* duration;
    QString last;
    QString current;
  } cases[] = {
      {"00:45:00", u"45 minutes"_s, u"45 minutes"_s},
      {"01:30:00", u"1 h 30 min"_s, u"1 h 30 min"_s},
      {"04:00:00", u"4 hours"_s, u"4 hours"_s},
  };
  // 45 and 90 minutes match none of the six fixed lengths, so each follows them as an extra entry.
  // 04:00:00 is the sixth length itself, which is last anyway.
  for (const auto& c : cases) {
    auto a = alarm("1", "p-den");
    a.duration = c.duration;
    auto editor = editorFor(a);
    const QStringList shown = entries(editor->durationBox());
    EXPECT_EQ(shown.mid(0, 6), (QStringList{u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s,
                                            u"2 hours"_s, u"3 hours"_s, u"4 hours"_s}));
    EXPECT_EQ(shown.last(), c.last) << c.duration;
    EXPECT_EQ(editor->durationBox()->currentText(), c.current) << c.duration;
  }
  // An unreadable duration shows an hour and is sent as it was unless a length is picked.
  auto a = alarm("1", "p-den");
  a.duration = "soon";
  auto editor = editorFor(a);
  EXPECT_EQ(editor->durationBox()->currentText(), u"1 hour"_s);
  EXPECT_EQ(saveAndSent(*editor).duration, "soon");
  // The other direction, from minutes: 90 is one hour with 30 left over.
  EXPECT_EQ(alarms::durationText(90), "01:30:00");
}

TEST_F(AlarmEditorTest, MusicNotInTheListsIsTheCurrentSelection) {
  ombrix::BrowseItem favourite;
  favourite.id = "FV:2/1";
  favourite.title = "Morning Mix";
  favourite.playable = true;
  favourite.uri = "x-fav:1";
  favourite.metadata = "<DIDL/>";
  // The copy shares the title, so the number of entries tells whether it was left out: both lists
  // get this same page, which gives two Morning Mix entries without it and four with it.
  ombrix::BrowseItem closed = favourite;
  closed.id = "FV:2/2";
  closed.playable = false;
  closed.uri = "x-fav:2";
  core->setResult("browse", ombrix::BrowsePage{{favourite, closed}, 0, 2, 1});
  auto a = alarm("1", "p-den");
  // A URI in neither list, which is what brings up the Current selection entry.
  a.programUri = "x-elsewhere";
  auto editor = editorFor(a);
  EXPECT_EQ(entries(editor->musicBox()),
            (QStringList{u"Sonos Chime"_s, u"Current selection"_s, u"Morning Mix"_s,
                         u"Morning Mix"_s}));  // favourites, then the playlists (same page here)
  EXPECT_EQ(editor->musicBox()->currentText(), u"Current selection"_s);
  editor->chooseMusic(u"x-elsewhere"_s);
  EXPECT_EQ(editor->alarm().programUri, std::optional<std::string>("x-elsewhere"));
  // Index 2 is the first Morning Mix. Picking it takes over the title and metadata along with the
  // URI.
  editor->musicBox()->setCurrentIndex(2);
  EXPECT_EQ(editor->alarm().programTitle, std::optional<std::string>("Morning Mix"));
  EXPECT_EQ(editor->alarm().programMetadata, std::optional<std::string>("<DIDL/>"));
  // The chime is stored as no programme at all, so the fields of the earlier pick must all be
  // emptied.
  editor->musicBox()->setCurrentIndex(0);
  EXPECT_FALSE(editor->alarm().programUri || editor->alarm().programTitle ||
               editor->alarm().programMetadata);
}

TEST_F(AlarmEditorTest, SliderValuesRoundHalvesAway) {
  auto editor = editorFor(alarm("1", "p-den"));
  // Cutting off the fraction would give 49 here.
  editor->setVolume(49.5);
  EXPECT_EQ(editor->alarm().volume, 50);
  editor->setVolume(0.4);
  EXPECT_EQ(editor->alarm().volume, 0);
}

TEST_F(AlarmEditorTest, AFailedSaveKeepsTheSheetOpen) {
  // Queued before the save, so that the error is ready when the call arrives.
  core->pushError("alarmUpsert", WexoError::Timeout{});
  auto editor = editorFor(alarm("1", "p-den"));
  saveAndSent(*editor);
  ASSERT_TRUE(waitUntil([&] { return model->toast().has_value(); }));
  // The button has to be usable again after the failure, so that the save can be retried.
  ASSERT_TRUE(waitUntil([&] { return editor->saveButton()->isEnabled(); }));
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(saved, 0);
}

// Moves the process into a zone whose clocks skip 02:00-03:00 on 2024-03-31, for the test's life.
class BerlinTime {
 public:
  // getenv gives null for an unset variable, which a std::string must not be built from. Unset is
  // kept as empty, and the destructor then removes the variable. The value is copied because
  // changing the environment can invalidate the pointer.
  BerlinTime() : m_old(std::getenv("TZ") ? std::getenv("TZ") : "") {
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the changed variable; the destructor does the same after
    // restoring it.
    tzset();
  }
  ~BerlinTime() {
    if (m_old.empty()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", m_old.c_str());
    }
    tzset();
  }

 private:
  std::string m_old;
};

TEST_F(AlarmEditorTest, AnAlarmInTheSkippedHourKeepsItsTime) {
  // Declared before the editor, so the editor is built and destroyed while the zone is in force.
  BerlinTime zone;
  // The model's clock on the morning the clocks go forward.
  time->setWall(std::chrono::system_clock::time_point(std::chrono::seconds(1711846800)));
  // The clock stands at 01:00 UTC, the moment 02:00 becomes 03:00, so 02:30 does not exist that
  // day. Passing the start through a local date and time could shift it by an hour; it must stay a
  // plain time of day.
  auto editor = editorFor(alarm("1", "p-den", "02:30:00"));
  EXPECT_EQ(editor->timeEdit()->time(), QTime(2, 30));
  EXPECT_EQ(saveAndSent(*editor).startTime, "02:30:00");
}

}  // namespace
}  // namespace contenttest
