// The Rooms tab (presets renamed as typed, deleted, dragged to another place, all of it stored)
// and the Network tab (addresses, the core's restart and the rescan).

#include "settings/NetworkSettings.h"
#include "settings/RoomsSettings.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/settings/SettingsFixture.h"

using namespace Qt::StringLiterals;

namespace settingstest {
namespace {

using ombrix::GroupPreset;
using ombrix::NetworkSettings;
using ombrix::PresetRow;
using ombrix::RoomsSettings;

// Each call makes a new id, so presets with the same name stay distinct. The braces evaluate their
// items left to right, so members.first() is read before the list is moved away; an empty list
// gives an empty string in that place.
GroupPreset preset(const char* name, QStringList members) {
  return GroupPreset{QUuid::createUuid(), QString::fromUtf8(name), u"hh-home"_s,
                     members.isEmpty() ? QString() : members.first(), std::move(members)};
}

// Reduces presets to their names in list order, so a test can compare an order without knowing the
// random ids.
QStringList names(const QList<GroupPreset>& presets) {
  QStringList out;
  for (const GroupPreset& p : presets) {
    out.append(p.name);
  }
  return out;
}

class RoomsTab : public SettingsFixture {
 protected:
  // The settings as the next launch reads them.
  QList<GroupPreset> storedPresets() {
    // The second store reads settings.json itself, so what the first one still holds has to be
    // written before it opens.
    store->sync();
    ombrix::DefaultsStore reopened(dir.filePath(u"settings.json"_s));
    return ombrix::AppSettings(reopened).presets();
  }
};

TEST_F(RoomsTab, EmptyListShowsTheNote) {
  RoomsSettings tab(environment());
  auto* note = tab.findChild<QLabel*>(u"noPresetsLabel"_s);
  // The tab is not shown in this test, so isVisible() would be false for the label in any case;
  // isHidden() tells whether the label itself was hidden.
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), u"Save a preset from the grouping sheet (Ctrl+G)."_s);
  EXPECT_TRUE(tab.rows().isEmpty());
}

TEST_F(RoomsTab, RenameAsTypedDeleteAndDragAreStored) {
  settings->setPresets({preset("Evening", {u"p-den"_s, u"p-hall"_s}), preset("Solo", {u"p-den"_s}),
                        preset("Empty", {})});
  RoomsSettings tab(environment());
  tab.show();
  ASSERT_EQ(tab.rows().size(), 3);
  EXPECT_TRUE(tab.findChild<QLabel*>(u"noPresetsLabel"_s)->isHidden());
  EXPECT_EQ(tab.rows()[0]->roomsLabel()->text(), u"2 rooms"_s);
  EXPECT_EQ(tab.rows()[1]->roomsLabel()->text(), u"1 rooms"_s);
  EXPECT_EQ(tab.rows()[2]->roomsLabel()->text(), u"0 rooms"_s);
  EXPECT_EQ(tab.rows()[0]->deleteButton()->accessibleName(), u"Delete Evening"_s);

  // Every keystroke is stored, the field keeps its place; an empty name is kept as it is.
  QLineEdit* field = tab.rows()[0]->nameField();
  field->setFocus();
  // With the old name selected, the first letter replaces it: the name goes from "Evening" through
  // "L", "La" and "Lat" to "Late".
  field->selectAll();
  QTest::keyClicks(field, u"Late"_s);
  EXPECT_EQ(settings->presets()[0].name, u"Late"_s);
  EXPECT_EQ(storedPresets()[0].name, u"Late"_s);
  // The same pointer means the row was not rebuilt by the change; a new field would lose the focus
  // and the cursor in the middle of typing.
  EXPECT_EQ(tab.rows()[0]->nameField(), field);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(storedPresets()[0].name, QString());

  // Dragging the second row above the first swaps them.
  auto* list = tab.findChild<QWidget*>(u"presetList"_s);
  QMimeData data;
  // The payload is the dragged row counted from zero, so "1" is "Solo". Both events only point to
  // the data, which must outlive them.
  data.setData(PresetRow::mimeType(), "1");
  // Two pixels below the upper edge of the first row, so the drop lands before that row and not
  // after it. The names go from "", "Solo", "Empty" to "Solo", "", "Empty".
  const QPoint top(10, tab.rows()[0]->geometry().top() + 2);
  // As a drag arrives: it enters the list (which makes the list the drop's target), then drops.
  QDragEnterEvent enter(top, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(top, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list, &drop);
  ASSERT_TRUE(waitUntil([&] {
    return names(settings->presets()) == (QStringList{u"Solo"_s, QString(), u"Empty"_s});
  }));
  EXPECT_EQ(names(storedPresets()), (QStringList{u"Solo"_s, QString(), u"Empty"_s}));
  // The rows are waited for separately from the settings: the next step picks its row by index and
  // needs them in the new order.
  ASSERT_TRUE(waitUntil([&] { return tab.rows()[0]->nameField()->text() == u"Solo"_s; }));

  // Delete: no question asked.
  tab.rows()[2]->deleteButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    return names(settings->presets()) == (QStringList{u"Solo"_s, QString()});
  }));
  EXPECT_EQ(names(storedPresets()), (QStringList{u"Solo"_s, QString()}));
  ASSERT_TRUE(waitUntil([&] { return tab.rows().size() == 2; }));
}

TEST(PresetMove, MovedPresetsGoBeforeTheDestinationInTheirOldOrder) {
  QList<GroupPreset> list;
  for (const char* n : {"A", "B", "C", "D"}) {
    list.append(preset(n, {}));
  }
  // A destination is a gap in the list as it was before anything is taken out. Moving 0 to 2 puts
  // A before C, giving B A C D, and 4 is the end of the list. Sources 3 and 1 arrive as B D, in
  // list order and not in the order given. Moving 2 to 2 or to 3 leaves C where it is, and the
  // indexes 9 and -1, outside the list, are ignored.
  const struct {
    QList<int> sources;
    int destination;
    QStringList expected;
  } cases[] = {
      {{1}, 0, {u"B"_s, u"A"_s, u"C"_s, u"D"_s}},     {{0}, 2, {u"B"_s, u"A"_s, u"C"_s, u"D"_s}},
      {{0}, 4, {u"B"_s, u"C"_s, u"D"_s, u"A"_s}},     {{3, 1}, 0, {u"B"_s, u"D"_s, u"A"_s, u"C"_s}},
      {{2}, 2, {u"A"_s, u"B"_s, u"C"_s, u"D"_s}},     {{2}, 3, {u"A"_s, u"B"_s, u"C"_s, u"D"_s}},
      {{9, -1}, 0, {u"A"_s, u"B"_s, u"C"_s, u"D"_s}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(RoomsSettings::movedPresets(list, c.sources, c.destination)), c.expected)
        << c.destination;
  }
}

using NetworkTab = SettingsFixture;

// Rows of addresses on screen (a removed row may wait for its deletion).
int shownAddresses(const QWidget& tab) {
  int shown = 0;
  for (const QLabel* label : tab.findChildren<QLabel*>(u"addressLabel"_s)) {
    // The tab itself is not shown in the test, so isVisible() would count nothing; isVisibleTo()
    // asks whether the label would appear if the tab did, which leaves out hidden rows.
    shown += label->isVisibleTo(&tab) ? 1 : 0;
  }
  return shown;
}

TEST_F(NetworkTab, AddTrimsSkipsDuplicatesAndAlwaysEmptiesTheField) {
  settings->setManualIPs({u"192.168.1.20"_s});
  NetworkSettings tab(environment());
  auto* field = tab.findChild<QLineEdit*>(u"newAddressField"_s);
  auto* add = tab.findChild<QPushButton*>(u"addAddressButton"_s);
  EXPECT_FALSE(add->isEnabled());

  // The cases share one tab and build on each other: the first adds a second address, the next two
  // change nothing, and the last adds a third.
  const struct {
    QString typed;
    QStringList expected;
  } cases[] = {
      {u"  \t192.168.1.30 "_s, {u"192.168.1.20"_s, u"192.168.1.30"_s}},
      {u"192.168.1.20"_s, {u"192.168.1.20"_s, u"192.168.1.30"_s}},
      {u"   "_s, {u"192.168.1.20"_s, u"192.168.1.30"_s}},
      // Not checked here: the core refuses what it cannot use as a host.
      {u"den.local"_s, {u"192.168.1.20"_s, u"192.168.1.30"_s, u"den.local"_s}},
  };
  for (const auto& c : cases) {
    field->setText(c.typed);
    // Holds for the blank case too: the button follows the raw text, and trimming happens only
    // when the address is added.
    EXPECT_TRUE(add->isEnabled());
    add->click();
    EXPECT_EQ(settings->manualIPs(), c.expected) << c.typed.toStdString();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(add->isEnabled());
  }
  // Return in the field adds too.
  field->setText(u"10.0.0.5"_s);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(settings->manualIPs().last(), u"10.0.0.5"_s);

  ASSERT_TRUE(waitUntil([&] { return shownAddresses(tab) == 4; }));
  // Set directly, the list skips the duplicate check of the field, so "a" can stand in it twice.
  settings->setManualIPs({u"a"_s, u"b"_s, u"a"_s});
  ASSERT_TRUE(waitUntil([&] { return shownAddresses(tab) == 3; }));
  QToolButton* remove = nullptr;
  for (QToolButton* button : tab.findChildren<QToolButton*>(u"removeAddressButton"_s)) {
    // Rows waiting for deletion still have their buttons, so only those that would be shown count.
    // Of the two for "a" the last one found is kept.
    if (button->isVisibleTo(&tab) && button->accessibleName() == u"Remove a"_s) {
      remove = button;
    }
  }
  ASSERT_NE(remove, nullptr);
  remove->click();
  // One click takes out both entries for "a": removal goes by the address, not by the row.
  ASSERT_TRUE(waitUntil([&] { return settings->manualIPs() == (QStringList{u"b"_s}); }));
  store->sync();
  ombrix::DefaultsStore reopened(dir.filePath(u"settings.json"_s));
  EXPECT_EQ(ombrix::AppSettings(reopened).manualIPs(), (QStringList{u"b"_s}));
}

TEST_F(NetworkTab, ApplyRestartsTheCoreWithTheEditedSettingsAndRescanNeedsACore) {
  NetworkSettings tab(environment());
  // No core has been started at this point, so the click must not reach one.
  tab.findChild<QPushButton*>(u"rescanButton"_s)->click();
  EXPECT_EQ(core->callCount("rescan"), 0u);

  auto* iface = tab.findChild<QLineEdit*>(u"preferredInterfaceField"_s);
  QTest::keyClicks(iface, u" eth1 "_s);
  // The setting keeps the spaces as typed; they are trimmed only on the way into the core's
  // configuration, which gets "eth1" below.
  EXPECT_EQ(settings->preferredInterface(), u" eth1 "_s);
  tab.findChild<QCheckBox*>(u"forcePollingCheckBox"_s)->click();
  EXPECT_TRUE(settings->forcePolling());

  tab.findChild<QPushButton*>(u"applyReconnectButton"_s)->click();
  ASSERT_TRUE(core->waitForCallCount("coreStart", 1));
  // The recorded call does not yet mean that the model holds the new core, so that is waited for
  // on its own.
  ASSERT_TRUE(waitUntil([&] { return model->hasCore(); }));
  const auto config = core->callsTo("coreStart").back().argument<ombrix::CoreConfig>(0);
  EXPECT_EQ(config.preferredInterface, std::optional<std::string>("eth1"));
  EXPECT_TRUE(config.forcePolling);

  // Nothing changed: still a new core.
  tab.findChild<QPushButton*>(u"applyReconnectButton"_s)->click();
  // Call counts add up over the test, so 2 means one more start. The one shutdown belongs to the
  // first core, which the second replaces.
  ASSERT_TRUE(core->waitForCallCount("coreStart", 2));
  ASSERT_TRUE(waitUntil([&] { return model->hasCore(); }));
  ASSERT_TRUE(core->waitForCallCount("shutdown", 1));

  // The same click as at the start of the test, now with a core to receive it.
  tab.findChild<QPushButton*>(u"rescanButton"_s)->click();
  EXPECT_TRUE(core->waitForCallCount("rescan", 1));
}

}  // namespace
}  // namespace settingstest
