/*
 * Shows a window-modal form over a working copy of one alarm and sends that copy to the model on
 * Save. Most controls write into m_alarm as they change, while the time and the repetition are put
 * into it only when saving. The constructor fills the controls before it connects most of them,
 * then starts loading the music lists, which refill the music box when they arrive. Code that
 * fills a control sets m_filling, so that the change handlers leave the copy alone. A failed save
 * keeps the dialog open with its edits; a successful one waits for the caller's follow-up and then
 * closes it.
 */
#include "content/AlarmEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "model/AlarmText.h"
#include "model/AppModel.h"
#include "model/Continuations.h"
#include "model/Lookups.h"
#include "model/PagedList.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kMusicCap = 1000;

// The key of a music row. The items kept by loadPrograms all have a uri, so their key is the same
// text musicValue looks for; the id serves only an item without one.
QString programValue(const ombrix::BrowseItem& item) {
  return QString::fromStdString(item.uri.value_or(item.id));
}

// A day of a custom repetition: a chosen day is filled with the accent colour (the style's
// pressed look is barely darker than a day left out).
class DayToggle final : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  // A day left out keeps the style's own look. A chosen day is drawn entirely here, so its text,
  // disabled state and focus mark must be drawn here too.
  void paintEvent(QPaintEvent* event) override {
    if (!isChecked()) {
      QToolButton::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Typography::color(Tone::accent, palette());
    if (!isEnabled()) {
      fill.setAlphaF(0.4F);
    }
    // One pixel in on each side leaves room for the smoothed edge, which the widget's border would
    // otherwise cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The style's focus mark is skipped along with its painting; without this, keyboard users
    // would lose their place on a chosen day.
    if (hasFocus()) {
      painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 3, 3);
    }
  }
};

}  // namespace

// The household id is used both for loading the music lists and for saving. onSaved may be empty;
// otherwise its future holds the dialog open until it finishes.
AlarmEditor::AlarmEditor(ombrix::AppModel& model, const ombrix::Alarm& alarm,
                         std::string householdId, std::function<QFuture<void>()> onSaved,
                         QWidget* parent)
    : QDialog(parent),
      m_model(model),
      m_alarm(alarm),
      m_householdId(std::move(householdId)),
      m_onSaved(std::move(onSaved)),
      m_title(new QLabel(this)),
      m_time(new QTimeEdit(this)),
      m_room(new QComboBox(this)),
      m_repeatBox(new QComboBox(this)),
      m_dayRow(new QWidget(this)),
      m_music(new QComboBox(this)),
      m_volume(new QSlider(Qt::Horizontal, this)),
      m_volumeValue(new QLabel(this)),
      m_duration(new QComboBox(this)),
      m_shuffle(new QCheckBox(this)),
      m_linked(new QCheckBox(this)),
      m_enabled(new QCheckBox(this)),
      m_cancel(new QPushButton(u"Cancel"_s, this)),
      m_save(new QPushButton(u"Save"_s, this)) {
  setObjectName(u"alarmEditorDialog"_s);
  // An alarm without an id is treated as new; here this affects only the window title and the
  // heading copied from it.
  const bool isNew = m_alarm.id.empty();
  setWindowTitle(isNew ? u"New Alarm"_s : u"Edit Alarm"_s);
  setWindowModality(Qt::WindowModal);
  setFixedWidth(480);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_title->setObjectName(u"titleLabel"_s);
  m_title->setText(windowTitle());
  Typography::apply(m_title, TextStyle::title2, QFont::Bold);
  auto* titleBox = new QHBoxLayout;
  titleBox->setContentsMargins(20, 20, 20, 8);
  titleBox->addWidget(m_title);
  layout->addLayout(titleBox);

  auto* form = new QFormLayout;
  form->setContentsMargins(20, 8, 20, 0);
  // Its own spacing: a layout inside another takes that one's, and the sheet's is 0.
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(8);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Time: the time of day as the alarm's text has it; the locale's short format, in hours and
  // minutes only (an alarm has no seconds to set).
  m_time->setObjectName(u"timeTimeEdit"_s);
  m_time->setDisplayFormat(ombrix::shortTimeFormat());
  m_time->setTime(alarms::startTimeOf(m_alarm));
  m_time->setAccessibleName(u"Time"_s);
  form->addRow(u"Time"_s, m_time);

  m_room->setObjectName(u"roomComboBox"_s);
  AccessibleWidgets::nameByLabel(m_room, u"Room"_s);
  form->addRow(u"Room"_s, m_room);

  m_repeatBox->setObjectName(u"repeatComboBox"_s);
  AccessibleWidgets::nameByLabel(m_repeatBox, u"Repeat"_s);
  for (const alarms::Repeat repeat : alarms::kRepeats) {
    // The row carries the enum's number, so selection goes through findData and a cast back, and
    // does not depend on the order of the rows.
    m_repeatBox->addItem(alarms::repeatText(repeat), static_cast<int>(repeat));
  }
  form->addRow(u"Repeat"_s, m_repeatBox);

  auto* days = new QHBoxLayout(m_dayRow);
  days->setContentsMargins(0, 0, 0, 0);
  days->setSpacing(4);
  for (const ombrix::Weekday day : alarms::kWeek) {
    auto* button = new DayToggle(m_dayRow);
    button->setObjectName(u"day"_s + alarms::dayLabel(day) + u"ToolButton"_s);
    button->setText(alarms::dayLabel(day));
    button->setAccessibleName(alarms::dayLabel(day));
    button->setCheckable(true);
    // toggled also fires for the setChecked calls in updateDays; the guard leaves m_days to the
    // user's own clicks.
    connect(button, &QToolButton::toggled, this, [this, day](bool on) {
      if (m_filling) {
        return;
      }
      if (on) {
        m_days.insert(day);
      } else {
        m_days.erase(day);
      }
      updateSave();
    });
    days->addWidget(button);
    // Buttons are stored in the order of kWeek; dayButton and updateDays find a day's button by
    // that position.
    m_dayButtons.push_back(button);
  }
  days->addStretch(1);
  form->addRow(QString(), m_dayRow);

  m_music->setObjectName(u"musicComboBox"_s);
  AccessibleWidgets::nameByLabel(m_music, u"Music"_s);
  form->addRow(u"Music"_s, m_music);

  auto* volumeRow = new QHBoxLayout;
  volumeRow->setSpacing(8);
  m_volume->setObjectName(u"volumeSlider"_s);
  m_volume->setRange(0, 100);
  m_volume->setAccessibleName(u"Alarm volume"_s);
  // Set before valueChanged is connected, so opening the dialog does not run setVolume; the label
  // therefore gets its first text separately below.
  m_volume->setValue(m_alarm.volume);
  m_volumeValue->setObjectName(u"volumeValueLabel"_s);
  // Room for three digits is reserved, so the slider keeps its length as the value goes from 9 to
  // 100. A digits width of 21 gives 25, so 28 applies; a width of 30 gives 34.
  m_volumeValue->setFixedWidth(
      std::max(28, Typography::digitsWidth(m_volumeValue->font(), u"000") + 4));
  m_volumeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_volumeValue->setText(QString::number(m_alarm.volume));
  volumeRow->addWidget(m_volume, 1);
  volumeRow->addWidget(m_volumeValue);
  form->addRow(u"Volume"_s, volumeRow);
  connect(m_volume, &QSlider::valueChanged, this, [this](int value) { setVolume(value); });

  m_duration->setObjectName(u"durationComboBox"_s);
  AccessibleWidgets::nameByLabel(m_duration, u"Play for"_s);
  form->addRow(u"Play for"_s, m_duration);

  m_shuffle->setObjectName(u"shuffleCheckBox"_s);
  m_shuffle->setText(u"Shuffle"_s);
  m_shuffle->setChecked(m_alarm.playMode.shuffle);
  form->addRow(QString(), m_shuffle);
  m_linked->setObjectName(u"includeLinkedCheckBox"_s);
  m_linked->setText(u"Include grouped rooms"_s);
  m_linked->setToolTip(u"Also play in rooms grouped with this one when the alarm starts"_s);
  m_linked->setChecked(m_alarm.includeLinkedZones);
  form->addRow(QString(), m_linked);
  m_enabled->setObjectName(u"enabledCheckBox"_s);
  m_enabled->setText(u"On"_s);
  m_enabled->setChecked(m_alarm.enabled);
  form->addRow(QString(), m_enabled);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(20, 20, 20, 20);
  buttons->addStretch(1);
  m_cancel->setObjectName(u"cancelButton"_s);
  m_save->setObjectName(u"saveButton"_s);
  // Enter triggers Save. Cancel gives up autoDefault because a dialog's focused autoDefault button
  // would otherwise take over the Enter key.
  m_save->setDefault(true);
  m_save->setAutoDefault(true);
  m_cancel->setAutoDefault(false);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_save);
  layout->addLayout(buttons);

  // The working copy's repetition.
  const auto [repeat, chosenDays] = alarms::repeatOf(m_alarm.recurrence);
  m_repeat = repeat;
  if (chosenDays) {
    m_days = *chosenDays;
  }
  m_repeatBox->setCurrentIndex(m_repeatBox->findData(static_cast<int>(m_repeat)));
  updateDays();

  fillRooms();
  fillMusic();
  fillDurations();
  updateSave();

  // Connected after the first fill. The index is -1 when the box has no current row, as after
  // clear(), and then there is no room id to take.
  connect(m_room, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!m_filling && index >= 0) {
      m_alarm.roomId = m_room->itemData(index).toString().toStdString();
    }
  });
  connect(m_repeatBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_filling || index < 0) {
      return;
    }
    m_repeat = static_cast<alarms::Repeat>(m_repeatBox->itemData(index).toInt());
    updateDays();
    updateSave();
  });
  // The guard matters after construction as well: fillMusic runs again when the lists arrive, and
  // its clear() and first addItem both change the index.
  connect(m_music, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!m_filling && index >= 0) {
      chooseMusic(m_music->itemData(index).toString());
    }
  });
  connect(m_duration, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!m_filling && index >= 0) {
      m_alarm.duration = alarms::durationText(m_duration->itemData(index).toInt());
    }
  });
  // The check boxes are not refilled after this point, so their handlers need no m_filling test.
  connect(m_shuffle, &QCheckBox::toggled, this, [this](bool on) { m_alarm.playMode.shuffle = on; });
  connect(m_linked, &QCheckBox::toggled, this,
          [this](bool on) { m_alarm.includeLinkedZones = on; });
  connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_alarm.enabled = on; });
  // Tab goes through the form as it is drawn (the day toggles are made after the buttons).
  QList<QWidget*> chain{m_time, m_room, m_repeatBox};
  chain.append(QList<QWidget*>(m_dayButtons.begin(), m_dayButtons.end()));
  chain.append({m_music, m_volume, m_duration, m_shuffle, m_linked, m_enabled, m_cancel, m_save});
  for (qsizetype i = 1; i < chain.size(); ++i) {
    setTabOrder(chain.at(i - 1), chain.at(i));
  }

  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_save, &QPushButton::clicked, this, &AlarmEditor::save);

  // Comes last, as its continuation refills the music box. Until then the box offers the chime and
  // the alarm's own music, if it has any.
  loadPrograms();
}

AlarmEditor::~AlarmEditor() = default;

// The day's position in kWeek is its button's index. A day not found there gives an index past the
// last button, and at() throws.
QAbstractButton* AlarmEditor::dayButton(ombrix::Weekday day) const {
  const auto at = std::find(std::begin(alarms::kWeek), std::end(alarms::kWeek), day);
  return m_dayButtons.at(static_cast<size_t>(at - std::begin(alarms::kWeek)));
}

// Lists the rooms of the household that holds the alarm's room, or of the selected household if no
// household has it. With neither, the box stays empty.
void AlarmEditor::fillRooms() {
  m_filling = true;
  m_room->clear();
  std::optional<ombrix::Household> household = m_model.householdOfPlayer(m_alarm.roomId);
  if (!household) {
    household = m_model.selectedHousehold();
  }
  if (household) {
    for (const ombrix::Player& player : ombrix::visiblePlayers(*household)) {
      m_room->addItem(QString::fromStdString(player.roomName), QString::fromStdString(player.id));
    }
  }
  // A combo box selects the first row added to it by itself. This call replaces that with the
  // alarm's room, or with no selection if the room is not listed; roomId itself is unchanged.
  m_room->setCurrentIndex(m_room->findData(QString::fromStdString(m_alarm.roomId)));
  m_filling = false;
}

// Runs once before the lists are loaded and once after. An alarm playing "u1" first gets its own
// row for it under the chime; if the loaded lists contain "u1", the second run leaves that row out
// and selects the listed one.
void AlarmEditor::fillMusic() {
  m_filling = true;
  m_music->clear();
  m_music->addItem(u"Sonos Chime"_s, QString());
  if (m_alarm.programUri) {
    const bool listed = std::any_of(m_programs.begin(), m_programs.end(), [&](const auto& item) {
      return item.uri == m_alarm.programUri;
    });
    if (!listed) {
      m_music->addItem(m_alarm.programTitle ? QString::fromStdString(*m_alarm.programTitle)
                                            : u"Current selection"_s,
                       QString::fromStdString(*m_alarm.programUri));
    }
  }
  for (const ombrix::BrowseItem& item : m_programs) {
    m_music->addItem(QString::fromStdString(item.title), programValue(item));
  }
  // findData gives -1 for a value without a row; the chime in row 0 is then shown.
  m_music->setCurrentIndex(std::max(0, m_music->findData(musicValue())));
  m_filling = false;
}

void AlarmEditor::fillDurations() {
  m_filling = true;
  m_duration->clear();
  // The rows carry minutes, so the alarm's present length is found by number, not by its label. It
  // is also passed to durationChoices, which makes the list.
  const int current = ombrix::durationMinutes(m_alarm);
  for (const int minutes : alarms::durationChoices(current)) {
    m_duration->addItem(alarms::durationLabel(minutes), minutes);
  }
  m_duration->setCurrentIndex(m_duration->findData(current));
  m_filling = false;
}

// Only the row's visibility depends on the repetition. m_days is kept when another one is chosen,
// so going back to custom brings the same days back.
void AlarmEditor::updateDays() {
  m_dayRow->setVisible(m_repeat == alarms::Repeat::custom);
  m_filling = true;
  for (size_t i = 0; i < m_dayButtons.size(); ++i) {
    m_dayButtons[i]->setChecked(m_days.contains(alarms::kWeek[i]));
  }
  m_filling = false;
}

// Save is off while a save is running and for a custom repetition without a day. Nothing watches
// these values, so code that changes m_saving, m_repeat or m_days has to call this afterwards.
void AlarmEditor::updateSave() {
  m_save->setEnabled(!m_saving && !(m_repeat == alarms::Repeat::custom && m_days.empty()));
}

QString AlarmEditor::musicValue() const {
  return QString::fromStdString(m_alarm.programUri.value_or(std::string()));
}

// Uri, title and metadata describe one program and change together. The chime's row has no value,
// which clears all three.
void AlarmEditor::chooseMusic(const QString& value) {
  if (value.isEmpty()) {
    m_alarm.programUri.reset();
    m_alarm.programTitle.reset();
    m_alarm.programMetadata.reset();
    return;
  }
  // If two items share a value, the first in list order supplies the title and metadata.
  const auto it = std::find_if(m_programs.begin(), m_programs.end(),
                               [&](const auto& item) { return programValue(item) == value; });
  if (it == m_programs.end()) {
    return;  // the alarm's own music, not among the lists: it stays as it is
  }
  m_alarm.programUri = it->uri;
  m_alarm.programTitle = it->title;
  m_alarm.programMetadata = it->metadata;
}

// The label shows the converted volume stored in the alarm, not the raw slider value, so what is
// read is what will be saved.
void AlarmEditor::setVolume(double value) {
  m_alarm.volume = alarms::volumeFromSlider(value);
  m_volumeValue->setText(QString::number(m_alarm.volume));
}

void AlarmEditor::loadPrograms() {
  // The lists are members because their loads finish after this method has returned, and the inner
  // continuation reads both.
  m_favourites = std::make_unique<ombrix::PagedList<ombrix::BrowseItem>>(
      m_model.browseLoader(m_householdId, "FV:2"));
  m_playlists = std::make_unique<ombrix::PagedList<ombrix::BrowseItem>>(
      m_model.browseLoader(m_householdId, "SQ:"));
  // One list after the other, at most a thousand items each; a failure keeps what came.
  ombrix::whenReady(m_favourites->loadInitial(kMusicCap), this, [this] {
    ombrix::whenReady(m_playlists->loadInitial(kMusicCap), this, [this] {
      std::vector<ombrix::BrowseItem> programs;
      // Favourites go in before playlists, and the music box shows them in that order.
      for (const auto* list : {m_favourites.get(), m_playlists.get()}) {
        for (ombrix::BrowseItem& item : list->loadedItems()) {
          // An alarm stores its music by uri, so an item without one could not be chosen; those
          // that cannot be played are dropped too.
          if (item.playable && item.uri) {
            programs.push_back(std::move(item));
          }
        }
      }
      // Replaced as a whole before the refill. fillMusic takes the selection from m_alarm, so a
      // chime picked while the lists were loading stays picked.
      m_programs = std::move(programs);
      m_programsLoaded = true;
      fillMusic();
    });
  });
}

// Does nothing while an earlier save is running or while the form is incomplete, even when it is
// called other than by the button.
void AlarmEditor::save() {
  if (m_saving || !m_save->isEnabled()) {
    return;
  }
  // Must precede updateSave, which reads it to switch the button off.
  m_saving = true;
  updateSave();
  // No handler follows the time or writes the recurrence, so both are put into the working copy
  // here, just before it is sent.
  m_alarm.startTime = alarms::startTimeText(m_time->time());
  m_alarm.recurrence = alarms::recurrenceFor(m_repeat, m_days);
  // The answer comes later, and the model may be gone by then; the QPointer turns null in that
  // case and the error is not shown.
  QPointer<ombrix::AppModel> model(&m_model);
  ombrix::whenReady(m_model.alarmUpsert(m_householdId, m_alarm), this,
                    [this, model](ombrix::CoreResult<std::string> result) {
                      if (!result.ok()) {
                        if (model) {
                          model->showError(result.error());
                        }
                        // The edits are still in m_alarm and the controls, so Save is switched on
                        // again for another try.
                        m_saving = false;
                        updateSave();
                        return;
                      }
                      // Without a follow-up, a finished future stands in, so both cases close the
                      // dialog through the same continuation.
                      QFuture<void> saved = m_onSaved ? m_onSaved() : QtFuture::makeReadyFuture();
                      // The dialog stays open with Save off until the follow-up is done; m_saving
                      // is cleared only after accept().
                      ombrix::whenReady(saved, this, [this] {
                        accept();
                        m_saving = false;
                        updateSave();
                      });
                    });
}
