/*
 * Edits one group's membership as a draft. The constructor copies the selected group's coordinator
 * and members, ticks and presets then alter m_selected, and confirm compares that set with the
 * group's present members before it sends anything. Changes in the model arrive through rebuild,
 * which picks the page and matches the preset buttons and room rows to the household, reusing what
 * still fits. Volume sliders bypass the draft and write to the model directly. Ticks and slider
 * values that come from the code are set with signals blocked, so they don't pass for the user's
 * own.
 */
#include "views/GroupingSheet.h"

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "shell/AppSettings.h"
#include "views/PlaybackControls.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"
#include "widgets/TextPrompt.h"
#include "widgets/Typography.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using ombrix::AppModel;
using ombrix::GroupPreset;
using ombrix::Household;
using ombrix::Player;

namespace {

constexpr int kSheetWidth = 480;
constexpr int kRoomListMinHeight = 260;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
// whichever had the focus. Turned off here, Enter is left to the button that is made the default
// explicitly.
QPushButton* button(const QString& title, const QString& objectName, QWidget* parent) {
  auto* b = new QPushButton(title, parent);
  b->setObjectName(objectName);
  b->setAccessibleName(title);
  b->setAutoDefault(false);
  return b;
}

// A room's check box whose name is cut with an ellipsis where the row has no room for it (the
// whole name is its tooltip), so that a long name never pushes the volume slider out.
class RoomCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

  // Line breaks and runs of spaces become single spaces, so "Living\n  Room" is kept as "Living
  // Room". A new name changes the size hint, hence updateGeometry(); elide() is called as well
  // because a layout that leaves the width as it is sends no resize.
  void setRoom(const QString& room) {
    const QString line = room.simplified();
    if (line != m_room) {
      m_room = line;
      updateGeometry();
      elide();
    }
  }

  // The line shown under the name ("Coordinator", "in Kitchen"), read as the box's description.
  void setCaption(const QString& caption) {
    // The caption isn't part of the box's size, so the layout needn't be asked again; just the
    // description is redone.
    if (caption != m_caption) {
      m_caption = caption;
      elide();
    }
  }

  // Measured from the whole name, not from the text on show. A hint taken from a cut name would
  // ask for the cut width, and the box would have no reason to grow back when there is room again.
  QSize sizeHint() const override {
    return {chrome() + fontMetrics().horizontalAdvance(m_room), QCheckBox::sizeHint().height()};
  }
  // The box may shrink until a single ellipsis is left beside the indicator, which lets the layout
  // take width from the name before the slider.
  QSize minimumSizeHint() const override {
    return {chrome() + fontMetrics().horizontalAdvance(u"\u2026"_s),
            QCheckBox::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QCheckBox::resizeEvent(event);
    elide();
  }

 private:
  // The width that isn't available to the name: the indicator, the style's gap after it, and 4
  // pixels to spare. Both size hints and elide() use it, so what is asked for and what is cut
  // agree.
  int chrome() const {
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this) + 4;
  }
  // Fits the name into the present width, then brings the text, tooltip and description in line
  // with the result. It has to run after a change of name, caption or width.
  void elide() {
    const QString shown = fontMetrics().elidedText(m_room, Qt::ElideRight, width() - chrome());
    // The name is cut before it is prepared for display, so that the test for a cut further down
    // compares plain text with plain text.
    const QString text = OutsideText::forMenu(shown);
    if (text != QCheckBox::text()) {
      QCheckBox::setText(text);
    }
    const bool cut = shown != m_room;
    // The tooltip is there just while the name is cut; an empty string removes it once the whole
    // name fits.
    const QString tip = cut ? OutsideText::forTooltip(m_room) : QString();
    if (tip != toolTip()) {
      setToolTip(tip);
    }
    // Set even when plain: without a description assistive tools read the tooltip's markup.
    setAccessibleDescriptionIfChanged(this, m_caption.isEmpty() && cut ? m_room : m_caption);
  }

  QString m_room;
  QString m_caption;
};

// The row of preset buttons: as high as the buttons, and the scroll bar's height more while the
// buttons are wider than the row, so that the bar never covers them.
class PresetStrip final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  // The height depends on the width the strip has at the moment: buttons 600 wide in a viewport of
  // 440 add the scroll bar's height, while buttons 400 wide don't.
  QSize sizeHint() const override {
    const QSize content = widget() != nullptr ? widget()->sizeHint() : QSize();
    int height = content.height() + 2 * frameWidth();
    if (content.width() > viewport()->width()) {
      height += horizontalScrollBar()->sizeHint().height();
    }
    return {QScrollArea::sizeHint().width(), height};
  }
  // No minimum width, so a long row of presets scrolls and doesn't widen the sheet.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  // A layout doesn't ask for the hint again by itself when the width changes. The strip reports it
  // when the bar's height comes or goes, and the comparison ends the exchange once the height is
  // right.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (sizeHint().height() != height()) {
      updateGeometry();
    }
  }
};

}  // namespace

// The coordinator is read once, so a later change of selection doesn't move the draft to another
// group. m_presets and m_rooms must be declared ahead of their layouts in the class, as the
// layouts are constructed on them. Widgets created without a parent get one when they are added to
// the pages or set in a scroll area.
GroupingSheet::GroupingSheet(AppModel& model, ombrix::AppSettings& settings, QWidget* parent)
    : QDialog(parent),
      m_model(model),
      m_settings(settings),
      m_coordinator(model.selectedCoordinatorId()),
      m_pages(new QStackedWidget(this)),
      m_editor(new QWidget),
      m_presetsArea(new PresetStrip),
      m_presets(new QWidget),
      m_presetsLayout(new QHBoxLayout(m_presets)),
      m_rooms(new QWidget),
      m_roomsLayout(new QVBoxLayout(m_rooms)) {
  setObjectName(u"groupingSheet"_s);
  setWindowTitle(u"Group Rooms"_s);
  setModal(true);
  // With no group selected the draft starts empty, and rebuild shows the page that asks for a
  // room.
  if (const auto group = model.selectedGroup()) {
    m_selected.insert(group->memberIds.begin(), group->memberIds.end());
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* title = new QLabel(u"Group Rooms"_s, this);
  title->setObjectName(u"titleLabel"_s);
  Typography::apply(title, TextStyle::title2, QFont::Bold);
  layout->addWidget(title);
  layout->addWidget(m_pages, 1);

  // The editor: presets, rooms, buttons.
  auto* editor = new QVBoxLayout(m_editor);
  editor->setContentsMargins(0, 0, 0, 0);
  editor->setSpacing(12);
  m_presetsArea->setObjectName(u"presetsScrollArea"_s);
  m_presetsArea->setFrameShape(QFrame::NoFrame);
  m_presetsArea->setWidgetResizable(true);
  m_presetsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Ignored across, so the strip takes the width it is given; Fixed down, so it is as high as its
  // size hint says.
  m_presetsArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  m_presetsLayout->setContentsMargins(0, 0, 0, 0);
  m_presetsLayout->setSpacing(6);
  m_presetsArea->setWidget(m_presets);
  // Containers: their buttons and rooms take the focus, not they.
  m_presetsArea->setFocusPolicy(Qt::NoFocus);
  editor->addWidget(m_presetsArea);

  auto* roomsArea = new QScrollArea(m_editor);
  roomsArea->setObjectName(u"roomsScrollArea"_s);
  roomsArea->setWidgetResizable(true);
  roomsArea->setMinimumHeight(kRoomListMinHeight);
  roomsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  roomsArea->setFocusPolicy(Qt::NoFocus);
  m_rooms->setObjectName(u"roomsWidget"_s);
  m_roomsLayout->setContentsMargins(10, 8, 10, 8);
  m_roomsLayout->setSpacing(8);
  // The stretch stays the last item: rebuildRooms inserts rows from index 0, ahead of it. It keeps
  // a short list at the top.
  m_roomsLayout->addStretch(1);
  roomsArea->setWidget(m_rooms);
  editor->addWidget(roomsArea, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* all = button(u"Select All"_s, u"selectAllButton"_s, m_editor);
  connect(all, &QPushButton::clicked, this, &GroupingSheet::selectAll);
  auto* clear = button(u"Clear"_s, u"clearButton"_s, m_editor);
  connect(clear, &QPushButton::clicked, this, &GroupingSheet::clearSelection);
  auto* save = button(u"Save as Preset…"_s, u"savePresetButton"_s, m_editor);
  connect(save, &QPushButton::clicked, this, &GroupingSheet::showSavePreset);
  auto* cancel = button(u"Cancel"_s, u"cancelButton"_s, m_editor);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* doneButton = button(u"Done"_s, u"doneButton"_s, m_editor);
  doneButton->setDefault(true);
  connect(doneButton, &QPushButton::clicked, this, &GroupingSheet::confirm);
  buttons->addWidget(all);
  buttons->addWidget(clear);
  buttons->addWidget(save);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(doneButton);
  editor->addLayout(buttons);
  // Added first and therefore page 0; the page without a group becomes page 1. rebuild chooses
  // between them by these numbers.
  m_pages->addWidget(m_editor);

  // Without a group to edit.
  auto* missing = new QWidget;
  missing->setObjectName(u"noGroupWidget"_s);
  auto* missingLayout = new QVBoxLayout(missing);
  missingLayout->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(u"Select a room first."_s, missing);
  text->setObjectName(u"selectRoomLabel"_s);
  Typography::apply(text, TextStyle::body, Tone::secondary);
  missingLayout->addWidget(text);
  missingLayout->addStretch(1);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  auto* close = button(u"Close"_s, u"closeButton"_s, missing);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  closeRow->addWidget(close);
  missingLayout->addLayout(closeRow);
  m_pages->addWidget(missing);

  connect(&m_model, &AppModel::householdsChanged, this, &GroupingSheet::rebuild);
  connect(&m_settings, &ombrix::AppSettings::presetsChanged, this, &GroupingSheet::rebuildPresets);
  // The first fill is made by hand, before the focus and the width are set: focusFirstRoom needs
  // the rows, and the layout's minimum needs their contents.
  rebuild();
  focusFirstRoom();
  // 480 wide, or as wide as its button row needs in this style and font: a button is never cut.
  // Room names and captions elide, so they never widen it.
  setFixedWidth(std::max(kSheetWidth, layout->minimumSize().width()));
  adjustSize();
}

GroupingSheet::~GroupingSheet() = default;

// The editor is shown while the selected household has a group found under the captured
// coordinator. If that group disappears, the other page comes up and the rows and the draft stay
// as they were; if it returns, editing goes on with the same ticks.
void GroupingSheet::rebuild() {
  const auto household = m_model.selectedHousehold();
  const bool editing =
      household && m_coordinator && ombrix::findGroup(*household, *m_coordinator) != nullptr;
  m_pages->setCurrentIndex(editing ? 0 : 1);
  if (editing) {
    rebuildPresets();
    rebuildRooms();
  }
  // Run after the rows, because new buttons and rows join Qt's focus chain in order of creation,
  // not where they are drawn.
  orderTabs();
}

void GroupingSheet::orderTabs() {
  QList<QWidget*> chain;
  for (int i = 0; i < m_presetsLayout->count(); ++i) {
    // The stretch at the end of the strip has no widget and is left out.
    if (QWidget* w = m_presetsLayout->itemAt(i)->widget()) {
      chain.append(w);
    }
  }
  for (const QString& id : std::as_const(m_roomOrder)) {
    const RoomRow row = m_roomRows.value(id);
    if (row.row != nullptr) {
      chain.append(row.check);
      chain.append(row.slider);
    }
  }
  // These buttons aren't members and are found by the object names the constructor gave them. A
  // name changed there and not here would silently drop its button from the chain.
  for (const auto* name :
       {u"selectAllButton", u"clearButton", u"savePresetButton", u"cancelButton", u"doneButton"}) {
    if (auto* b = m_editor->findChild<QPushButton*>(QString::fromUtf16(name))) {
      chain.append(b);
    }
  }
  // Neighbours are linked from front to back: for A, B, C the calls are A to B, then B to C. Each
  // call builds on the position the one before it settled.
  for (qsizetype i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
  }
}

// Takes the first enabled control in the rooms' order. The coordinator's box is disabled, so if
// that room is first its slider gets the focus, or the next room's box when the slider is disabled
// too. With nothing enabled the focus isn't moved.
void GroupingSheet::focusFirstRoom() {
  for (const QString& id : std::as_const(m_roomOrder)) {
    const RoomRow row = m_roomRows.value(id);
    for (QWidget* w : {static_cast<QWidget*>(row.check), static_cast<QWidget*>(row.slider)}) {
      if (w != nullptr && w->isEnabled()) {
        w->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }
}

// Lists the presets saved for the selected household and remakes the buttons when that list
// differs in content or order from the one they were made for.
void GroupingSheet::rebuildPresets() {
  const auto household = m_model.selectedHousehold();
  QList<GroupPreset> shown;
  if (household) {
    const QString householdId = qs(household->id);
    for (const GroupPreset& preset : m_settings.presets()) {
      if (preset.householdId == householdId) {
        shown.append(preset);
      }
    }
  }
  // A change elsewhere (a volume, another household's preset) leaves the buttons and any menu
  // open on one of them alone.
  if (m_presetsBuilt && shown == m_shownPresets) {
    return;
  }
  // The flag lets the first run through: an empty list equals the initial m_shownPresets, and
  // without the flag the strip would not be hidden for a household without presets.
  m_presetsBuilt = true;
  m_shownPresets = shown;
  // takeAt() hands over the layout item but not its widget, so both are deleted. For the stretch
  // the widget is null, which delete accepts.
  while (QLayoutItem* item = m_presetsLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const GroupPreset& preset : std::as_const(shown)) {
    auto* b = button(OutsideText::forMenu(preset.name), u"presetButton"_s, m_presets);
    b->setAccessibleName(preset.name);
    OutsideText::setToolTip(b, preset.name);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    // The preset is captured by value, because the list it comes from is local to this call.
    connect(b, &QPushButton::clicked, this, [this, preset] { applyPreset(preset); });
    connect(b, &QWidget::customContextMenuRequested, this, [this, b, preset](const QPoint& at) {
      // The menu is a child of its button and goes with it when the buttons are remade.
      auto* menu = new QMenu(b);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->addAction(u"Delete Preset"_s, this, [this, preset] { deletePreset(preset); });
      menu->popup(b->mapToGlobal(at));
    });
    m_presetsLayout->addWidget(b);
  }
  m_presetsLayout->addStretch(1);
  // Sized after the buttons exist: the strip asks its content.
  m_presets->adjustSize();
  m_presetsArea->updateGeometry();
  // Hidden when empty, so that the editor leaves no gap above the rooms.
  m_presetsArea->setVisible(!shown.isEmpty());
}

// Rows are matched to rooms by id. Those still wanted are taken out of m_roomRows, and what
// remains there belongs to rooms that are gone: with rows A, B, C and rooms B, C, D, the rows B
// and C are reused, D is made and A is deleted. m_selected isn't touched, so a room that comes
// back has its old tick.
void GroupingSheet::rebuildRooms() {
  const auto household = m_model.selectedHousehold();
  if (!household || !m_coordinator) {
    return;
  }
  const std::vector<Player> rooms = ombrix::visiblePlayers(*household);
  QHash<QString, RoomRow> kept;
  QList<QString> order;
  for (const Player& p : rooms) {
    const QString id = qs(p.id);
    RoomRow row = m_roomRows.take(id);
    if (row.row == nullptr) {
      row.row = new QWidget(m_rooms);
      row.row->setObjectName(u"roomRow"_s);
      auto* h = new QHBoxLayout(row.row);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(8);
      auto* labels = new QVBoxLayout;
      labels->setSpacing(0);
      row.check = new RoomCheckBox(row.row);
      row.check->setObjectName(u"roomCheckBox"_s);
      row.check->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
      row.caption = new ElidedLabel(row.row);
      row.caption->setObjectName(u"roomCaptionLabel"_s);
      Typography::apply(row.caption, TextStyle::caption, Tone::secondary);
      // The caption sits under the room name, past the box. It lies in a widget of its own: an
      // empty layout with a margin would cap the column at that margin's width while the caption
      // is hidden, leaving the name an ellipsis.
      const int indent = row.check->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                         row.check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
      auto* captionBox = new QWidget(row.row);
      captionBox->setObjectName(u"roomCaptionWidget"_s);
      auto* captionRow = new QHBoxLayout(captionBox);
      captionRow->setContentsMargins(indent, 0, 0, 0);
      captionRow->addWidget(row.caption);
      labels->addWidget(row.check);
      labels->addWidget(captionBox);
      h->addLayout(labels, 1);
      row.slider = new QSlider(Qt::Horizontal, row.row);
      row.slider->setObjectName(u"roomVolumeSlider"_s);
      row.slider->setRange(0, 100);
      row.slider->setFixedWidth(140);
      scrollListsOverSlider(row.slider);
      h->addWidget(row.slider, 0, Qt::AlignVCenter);
      // The row outlives this loop's copy of the player, so the connections hold their own copy of
      // the id.
      const std::string playerId = p.id;
      connect(row.check, &QCheckBox::toggled, this, [this, playerId](bool on) {
        if (on) {
          m_selected.insert(playerId);
        } else {
          m_selected.erase(playerId);
        }
      });
      QSlider* slider = row.slider;
      // Sent for each step of a drag as well as for keys and clicks. The spoken value is brought
      // up to date before the model is told.
      connect(row.slider, &QSlider::valueChanged, this, [this, playerId, slider](int value) {
        readVolumeAsPercent(slider);
        m_model.setPlayerVolume(playerId, value);
      });
    }
    const QString room = qs(p.roomName);
    auto* check = static_cast<RoomCheckBox*>(row.check);
    check->setRoom(room);
    row.check->setAccessibleName(room);
    QString caption;
    // The coordinator's caption comes first. Another room is captioned just when it plays in a
    // different group of two or more: a room alone in its own group, or already in the edited one,
    // has none.
    if (p.id == *m_coordinator) {
      caption = u"Coordinator"_s;
    } else if (const ombrix::Group* current = ombrix::findGroupOfPlayer(*household, p.id);
               current != nullptr && current->coordinatorId != *m_coordinator &&
               current->memberIds.size() >= 2) {
      caption = u"in "_s + qs(current->displayName);
    }
    row.caption->setText(caption);
    check->setCaption(caption);
    row.caption->parentWidget()->setVisible(!caption.isEmpty());
    // The coordinator can't be unticked by hand, as it is the id the group is changed by. An
    // offline room's box is locked too, and keeps the tick the draft has for it.
    row.check->setEnabled(p.id != *m_coordinator && p.online);
    row.slider->setAccessibleName(room + u" volume"_s);
    row.slider->setEnabled(p.online && !p.capabilities.fixedVolume);
    // While the handle is held the model's value is left out, or the handle would jump under the
    // pointer as updates come in. The next rebuild after the release writes it.
    if (!row.slider->isSliderDown()) {
      const auto current = m_model.player(p.id);
      // Unblocked, setValue() would send the volume just read back to the model as a command. The
      // blocked signal is also why the spoken value is refreshed by hand below. A player the model
      // doesn't know shows 0.
      const QSignalBlocker blocker(row.slider);
      row.slider->setValue(current ? current->volume : 0);
      readVolumeAsPercent(row.slider);
    }
    kept.insert(id, row);
    order.append(id);
  }
  // Deleting a row takes its box, caption and slider along, as they are its children. This has to
  // come before m_roomRows is overwritten, which would lose the pointers.
  for (const RoomRow& gone : std::as_const(m_roomRows)) {
    delete gone.row;
  }
  m_roomRows = std::move(kept);
  // Rows are moved just when the order differs. Putting row i at index i from the front settles
  // the places one by one and pushes the stretch to the end: B, A becomes A, B after the first
  // step.
  if (order != m_roomOrder) {
    for (int i = 0; i < order.size(); ++i) {
      QWidget* w = m_roomRows.value(order.at(i)).row;
      m_roomsLayout->removeWidget(w);
      m_roomsLayout->insertWidget(i, w);
    }
    m_roomOrder = order;
  }
  // New rows start unticked and get their ticks here.
  refreshChecks();
}

// The boxes mirror m_selected, never the other way round in this method; blocking the signals
// keeps the toggled handler from editing the set that is being shown.
void GroupingSheet::refreshChecks() {
  for (auto it = m_roomRows.cbegin(); it != m_roomRows.cend(); ++it) {
    const QSignalBlocker blocker(it->check);
    it->check->setChecked(m_selected.contains(it.key().toStdString()));
  }
}

// Reads the household afresh and not the rows. Offline rooms are left out even if they were ticked
// before: with A and B online and C offline the draft becomes A and B.
void GroupingSheet::selectAll() {
  m_selected.clear();
  if (const auto household = m_model.selectedHousehold()) {
    for (const Player& p : ombrix::visiblePlayers(*household)) {
      if (p.online) {
        m_selected.insert(p.id);
      }
    }
  }
  refreshChecks();
}

// The coordinator stays in, since its locked box gives the user no way to tick it again.
void GroupingSheet::clearSelection() {
  m_selected.clear();
  if (m_coordinator) {
    m_selected.insert(*m_coordinator);
  }
  refreshChecks();
}

// Compares with the group as it is now, not as it was on opening, so a change made elsewhere
// meanwhile is replaced by the draft. Both sides are sets, so members listed as B, A equal a draft
// of A, B and nothing is sent. If the group is gone the sheet just closes.
void GroupingSheet::confirm() {
  if (m_coordinator) {
    if (const auto group = m_model.group(*m_coordinator)) {
      const std::set<std::string> members(group->memberIds.begin(), group->memberIds.end());
      if (members != m_selected) {
        m_model.setGroupMembers(*m_coordinator, m_selected);
      }
    }
  }
  accept();
}

// Replaces the ticks and doesn't add to them. Members no longer in the household are dropped, and
// the sheet's own coordinator goes in whatever the preset's was: a preset of A, B and a missing X,
// applied with coordinator C, gives A, B, C. Offline members are kept.
void GroupingSheet::applyPreset(const GroupPreset& preset) {
  const auto household = m_model.selectedHousehold();
  m_selected.clear();
  if (household) {
    for (const QString& id : preset.memberIds) {
      if (ombrix::findPlayer(*household, id.toStdString()) != nullptr) {
        m_selected.insert(id.toStdString());
      }
    }
  }
  if (m_coordinator) {
    m_selected.insert(*m_coordinator);
  }
  refreshChecks();
}

// Matched by id, as two presets may share a name. If the preset has already been removed, nothing
// matches and the list stays as it is.
void GroupingSheet::deletePreset(const GroupPreset& preset) {
  m_settings.modifyPresets([&](QList<GroupPreset>& presets) {
    presets.removeIf([&](const GroupPreset& p) { return p.id == preset.id; });
  });
}

// The prompt's dialog and field are set together, so either being null means it hasn't been built.
// open() doesn't wait for an answer; saving comes through the callback.
void GroupingSheet::showSavePreset() {
  if (m_saveDialog == nullptr) {
    const textprompt::Prompt prompt = textprompt::make(
        this, u"savePresetDialog"_s, u"Save Preset"_s, {}, u"Name (e.g. Downstairs)"_s,
        u"Preset name"_s, u"Save"_s, [this] { savePreset(); });
    m_saveDialog = prompt.dialog;
    m_nameField = prompt.field;
  }
  m_saveDialog->open();
  m_nameField->setFocus();
}

QString GroupingSheet::presetName() const {
  return m_nameField != nullptr ? m_nameField->text() : QString();
}

// The field exists just once the prompt has been built, so a name set before then builds and opens
// it.
void GroupingSheet::setPresetName(const QString& name) {
  if (m_nameField == nullptr) {
    showSavePreset();
  }
  m_nameField->setText(name);
}

void GroupingSheet::savePreset() {
  // White space of every kind at both ends; line breaks are kept.
  const QString name = textprompt::trimmed(
      presetName(), [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
  // A blank name, no household or no coordinator stores nothing, yet the field is still cleared
  // and the prompt closed below.
  const auto household = m_model.selectedHousehold();
  if (!name.isEmpty() && household && m_coordinator) {
    GroupPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.householdId = qs(household->id);
    preset.coordinatorId = qs(*m_coordinator);
    // Members come from the draft, so ticks that haven't been sent with "Done" are part of the
    // preset.
    for (const std::string& id : m_selected) {
      preset.memberIds.append(qs(id));
    }
    m_settings.modifyPresets([&](QList<GroupPreset>& presets) { presets.append(preset); });
  }
  if (m_nameField != nullptr) {
    m_nameField->clear();
  }
  // The preset may be saved without the prompt on screen, in which case there is nothing to close.
  if (m_saveDialog != nullptr && m_saveDialog->isVisible()) {
    m_saveDialog->accept();
  }
}
