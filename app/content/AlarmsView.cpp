/*
 * Shows the alarms of the current household as a list grouped by room, and carries out the
 * commands on them: new, edit, turn on or off, delete. Model signals lead to a reload; load()
 * fills m_alarms, m_error and m_clock, and a queued refresh() draws from these, with syncRows()
 * matching the list's rows to the data in place. Commands call the model and then either load
 * again or, for the switch, change m_alarms first and put the alarm back if the call fails.
 * Selection, focus and pending requests are tied to alarm ids rather than to rows, because rows
 * can be removed and made again at a refresh.
 */
#include "content/AlarmsView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "content/AlarmEditor.h"
#include "content/AlarmList.h"
#include "content/AlarmRow.h"
#include "content/ContentParts.h"
#include "content/ContentReload.h"
#include "content/ToggleSwitch.h"
#include "model/AppModel.h"
#include "model/Continuations.h"
#include "model/Lookups.h"
#include "widgets/ConfirmAlert.h"
#include "widgets/ContentMessage.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

// Holds the alarm's id and is set on alarm rows alone; a room header leaves it unset, so isValid()
// on this role tells the two apart.
constexpr int kIdRole = Qt::UserRole + 1;

// A future that has already finished, for the paths with nothing to wait for, so callers can treat
// both cases alike.
QFuture<void> done() {
  return QtFuture::makeReadyFuture();
}

// An item's key: "room:" and the room for a section's header, "alarm:" and the id for a row.
constexpr int kKeyRole = Qt::UserRole + 2;

}  // namespace

AlarmsView::AlarmsView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_notice(new QLabel),
      m_newButton(new QToolButton),
      m_stack(new QStackedWidget),
      m_message(new ContentMessage(SymbolName::alarm, u"No alarms"_s)),
      m_list(new AlarmList),
      m_reload(new ContentReload(
          this, ContentReload::Policy::whileVisible, [this] { return reloadKey(); },
          [this] { load(); })) {
  setObjectName(u"alarmsView"_s);
  setWindowTitle(u"Alarms"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Header: the screen's title and its one toolbar item.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 8, 10, 8);
  auto* title = new QLabel(u"Alarms"_s, this);
  title->setObjectName(u"titleLabel"_s);
  Typography::apply(title, TextStyle::headline);
  header->addWidget(title);
  header->addStretch(1);
  m_newButton->setObjectName(u"newAlarmToolButton"_s);
  m_newButton->setText(u"New Alarm"_s);
  m_newButton->setIcon(Symbol::icon(SymbolName::plus, Tone::primary));
  m_newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_newButton->setAutoRaise(true);
  m_newButton->setToolTip(u"New alarm"_s);
  m_newButton->setAccessibleName(u"New Alarm"_s);
  connect(m_newButton, &QToolButton::clicked, this, &AlarmsView::newAlarm);
  header->addWidget(m_newButton);
  layout->addLayout(header);

  // The clock-skew notice on a faint yellow band.
  auto* band = new QWidget(this);
  band->setObjectName(u"clockNoticeWidget"_s);
  band->setAttribute(Qt::WA_StyledBackground, true);
  // The band fills itself with its palette's Window colour, which refresh() replaces by the tint;
  // without the fill the tint wouldn't show.
  band->setAutoFillBackground(true);
  auto* bandLayout = new QHBoxLayout(band);
  bandLayout->setContentsMargins(14, 8, 14, 8);
  bandLayout->setSpacing(6);
  auto* symbol = new SymbolImage(SymbolName::clockBadgeExclamationmark,
                                 Typography::symbolExtent(Typography::font(TextStyle::callout)),
                                 Tone::primary, band);
  bandLayout->addWidget(symbol, 0, Qt::AlignTop);
  // refresh() reaches the band through m_notice->parentWidget(), so the label has to stay a direct
  // child of the band.
  m_notice->setParent(band);
  m_notice->setObjectName(u"clockNoticeLabel"_s);
  m_notice->setTextFormat(Qt::PlainText);
  m_notice->setWordWrap(true);
  Typography::apply(m_notice, TextStyle::callout);
  bandLayout->addWidget(m_notice, 1);
  band->hide();
  layout->addWidget(band);

  // The order of the addWidget calls fixes the page indexes that refresh() uses: 0 loading, 1
  // message, 2 list.
  m_stack->addWidget(ContentParts::loadingPage(m_stack));
  m_message->setObjectName(u"alarmsContentMessage"_s);
  m_stack->addWidget(m_message);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The filter sees key presses before the list does, so Return, Delete and the menu key can be
  // given their meaning here.
  m_list->installEventFilter(this);
  m_stack->addWidget(m_list);
  layout->addWidget(m_stack, 1);

  // The id is kept, not the item, since syncRows() may delete the item and make another for the
  // same alarm. While syncRows() blocks the list's signals this handler doesn't run, and
  // m_selected is set there by hand.
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    if (items.isEmpty()) {
      m_selected.reset();
    } else {
      m_selected = items.front()->data(kIdRole).toString().toStdString();
    }
    markSelectedRows();
  });
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (item->data(kIdRole).isValid()) {
      openFirst({item->data(kIdRole).toString().toStdString()});
    }
  });
  connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QListWidgetItem* item = m_list->itemAt(at);
    // itemAt() gives null below the last row, and a header has no id: neither gets a menu.
    if (item != nullptr && item->data(kIdRole).isValid()) {
      showMenu(item->data(kIdRole).toString().toStdString(), m_list->viewport()->mapToGlobal(at));
    }
  });

  // These three signals cover what reloadKey() is made of, the current household and its alarms
  // revision. A new input to the key needs its signal connected here too.
  connect(&m_model, &ombrix::AppModel::householdsChanged, this, &AlarmsView::keyMaybeChanged);
  connect(&m_model, &ombrix::AppModel::selectedCoordinatorIdChanged, this,
          &AlarmsView::keyMaybeChanged);
  connect(&m_model, &ombrix::AppModel::alarmsRevisionChanged, this, &AlarmsView::keyMaybeChanged);
  // Draws the first state, which is the loading page as long as m_alarms is unset.
  refresh();
}

AlarmsView::~AlarmsView() = default;

// ---- loading

std::string AlarmsView::reloadKey() const {
  // Names the data the view should be showing, so a different key means a load is due. Household
  // H1 at revision 3 gives "H1#3", H1 with no revision recorded gives "H1#0", and no household
  // gives "#0".
  const std::optional<std::string> household = m_model.currentHouseholdId();
  int64_t revision = 0;
  if (household) {
    const auto& revisions = m_model.alarmsRevision();
    if (const auto it = revisions.find(*household); it != revisions.end()) {
      revision = it->second;
    }
  }
  return household.value_or(std::string()) + "#" + std::to_string(revision);
}

// The button follows the household at once, without waiting for a load or a refresh.
void AlarmsView::keyMaybeChanged() {
  m_newButton->setEnabled(m_model.currentHouseholdId().has_value());
  m_reload->keyMaybeChanged();
}

// Asks for the alarms first and for the speaker clock once they have answered. The rows are drawn
// after the first answer, so a slow clock doesn't hold them back, but the returned future finishes
// only after the second. With no household it is finished from the start and nothing changes.
QFuture<void> AlarmsView::load() {
  const std::optional<std::string> household = m_model.currentHouseholdId();
  if (!household) {
    return done();
  }
  // QPromise can't be copied; the shared pointer lets both nested callbacks hold the same one and
  // keeps it alive until the last has run.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> finished = promise->future();
  ombrix::whenReady(m_model.alarms(*household), this,
                    [this, household = *household,
                     promise](ombrix::CoreResult<std::vector<ombrix::Alarm>> result) mutable {
                      if (result.ok()) {
                        m_alarms = std::move(result).value();
                        m_error.reset();
                      } else {
                        // Alarms from an earlier load stay as they are. Only when there are none
                        // yet is an empty list put in, which takes refresh() off the loading page
                        // and, with m_error set, onto the failure message.
                        m_error = result.error().userMessage();
                        if (!m_alarms) {
                          m_alarms.emplace();
                        }
                      }
                      scheduleRefresh();
                      ombrix::whenReady(
                          m_model.speakerClock(household), this,
                          [this, promise](ombrix::CoreResult<ombrix::SpeakerClock> clock) {
                            if (clock.ok()) {
                              m_clock = clock.value();
                            } else {
                              // A clock from an earlier load would give a notice that may no
                              // longer hold, so a failed request drops it.
                              m_clock.reset();
                            }
                            scheduleRefresh();
                            promise->finish();
                          });
                    });
  return finished;
}

// ---- commands

void AlarmsView::newAlarm() {
  // Picks the household and then the room for the new alarm, each with a fallback: the selected
  // household or else the first supported one, the coordinator of the selected group or else the
  // first visible player. If a fallback comes up empty, no editor opens.
  std::optional<ombrix::Household> household = m_model.selectedHousehold();
  if (!household) {
    const std::vector<ombrix::Household> supported = m_model.supportedHouseholds();
    if (supported.empty()) {
      return;
    }
    household = supported.front();
  }
  std::string room;
  const std::optional<std::string>& selected = m_model.selectedCoordinatorId();
  if (const std::optional<ombrix::Group> group =
          selected ? m_model.group(*selected) : std::nullopt) {
    room = group->coordinatorId;
  } else {
    const std::vector<ombrix::Player> players = ombrix::visiblePlayers(*household);
    if (players.empty()) {
      return;
    }
    room = players.front().id;
  }
  setEditing(alarms::newAlarmTemplate(room));
}

// Writes the new state into m_alarms before the model has answered, so the switch moves without
// waiting, and puts the old alarm back if the call fails. The future finishes in both cases and
// doesn't tell which it was. If the alarm is no longer held, nothing is sent.
QFuture<void> AlarmsView::setEnabled(const ombrix::Alarm& alarm, bool on) {
  const std::optional<std::string> household = m_model.currentHouseholdId();
  if (!household || !m_alarms) {
    return done();
  }
  const auto at = std::find_if(m_alarms->begin(), m_alarms->end(),
                               [&](const ombrix::Alarm& a) { return a.id == alarm.id; });
  if (at == m_alarms->end()) {
    return done();
  }
  // Built from the alarm the caller passed, not from the stored one: that same passed copy is what
  // a failure restores.
  ombrix::Alarm updated = alarm;
  updated.enabled = on;
  *at = updated;
  scheduleRefresh();

  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> finished = promise->future();
  // The toast shows even when the screen has closed meanwhile; the rollback needs the screen.
  QPointer<AlarmsView> self(this);
  // The model is the context object, not the view, so the answer is still handled after the view
  // has gone. That is why members are touched only after `self` has been checked.
  ombrix::whenReady(
      m_model.alarmUpsert(*household, updated), &m_model,
      [this, self, alarm, promise, model = &m_model](ombrix::CoreResult<std::string> result) {
        if (!result.ok()) {
          model->showError(result.error());
          // Back by id: loads or other switches may have moved rows meanwhile.
          if (self && m_alarms) {
            // If a load has dropped the alarm meanwhile, the loop finds no match and nothing is
            // put back.
            for (ombrix::Alarm& a : *m_alarms) {
              if (a.id == alarm.id) {
                a = alarm;
                break;
              }
            }
            scheduleRefresh();
          }
        }
        promise->finish();
      });
  return finished;
}

void AlarmsView::deleteConfirmed() {
  // Copied, because setConfirmDelete() at the end clears m_confirmDelete while the request may
  // still be under way.
  const std::optional<ombrix::Alarm> alarm = m_confirmDelete;
  const std::optional<std::string> household = m_model.currentHouseholdId();
  if (alarm && household) {
    QPointer<AlarmsView> self(this);
    // The row stays until the model reports success and load() brings the new list. On failure it
    // simply remains, next to the error the model shows.
    ombrix::whenReady(m_model.alarmDelete(*household, alarm->id), &m_model,
                      [self, model = &m_model](ombrix::CoreResult<void> result) {
                        if (!result.ok()) {
                          model->showError(result.error());
                        } else if (self) {
                          self->load();
                        }
                      });
  }
  // Runs with or without a request sent: it closes the box and schedules its deletion.
  setConfirmDelete(std::nullopt);
}

std::optional<QString> AlarmsView::clockSkewNotice() const {
  // The local offset is asked for at the current moment, since it can differ between two dates of
  // the same year.
  const qint64 now = static_cast<qint64>(ombrix::epochMs(m_model.clock().wallNow()));
  return alarms::clockSkewNotice(m_clock, alarms::localUtcOffsetSeconds(now));
}

std::vector<alarms::Section> AlarmsView::groupedAlarms() const {
  if (!m_alarms) {
    return {};
  }
  // The lookup turns a room id into the player's room name at each call, so a renamed room shows
  // up at the next refresh. A player the model doesn't find yields no name.
  return alarms::groupedAlarms(*m_alarms, [this](const std::string& roomId) {
    const std::optional<ombrix::Player> player = m_model.player(roomId);
    return player ? std::optional<QString>(QString::fromStdString(player->roomName)) : std::nullopt;
  });
}

// ---- sheet, dialog and list commands

void AlarmsView::setEditing(const std::optional<ombrix::Alarm>& alarm) {
  // One editor at a time: an open one is put away before the next is made. m_editor is cleared and
  // the connections cut before close(), so that closing doesn't run the handler below and reset
  // m_editing. deleteLater() is used because the call may come from within the old editor's own
  // signal.
  if (m_editor != nullptr) {
    AlarmEditor* old = m_editor;
    m_editor = nullptr;
    old->disconnect(this);
    old->close();
    old->deleteLater();
  }
  m_editing = alarm;
  if (!alarm) {
    return;
  }
  const std::optional<std::string> household = m_model.currentHouseholdId();
  if (!household) {
    return;  // a sheet with no content: nothing to edit against
  }
  QPointer<AlarmsView> self(this);
  // The editor calls this to have the list loaded again and can wait on the result; should the
  // view be gone, it gets a finished future instead.
  m_editor = new AlarmEditor(
      m_model, *alarm, *household, [self] { return self ? self->load() : done(); }, this);
  // The handler keeps its own pointer to compare with, so the end of one editor can't clear the
  // state of a later one.
  connect(m_editor, &QDialog::finished, this, [this, editor = m_editor] {
    if (m_editor == editor) {
      m_editor = nullptr;
      m_editing.reset();
      editor->deleteLater();
    }
  });
  // open() returns at once and leaves the event loop running; the outcome arrives through
  // finished.
  m_editor->open();
}

void AlarmsView::setConfirmDelete(const std::optional<ombrix::Alarm>& alarm) {
  // Same order as in setEditing(): forget the box, disconnect, close, delete later.
  // deleteConfirmed() gets here from the box's own finished signal, so deleting it directly would
  // pull it away during that call.
  if (m_deleteDialog != nullptr) {
    QMessageBox* old = m_deleteDialog;
    m_deleteDialog = nullptr;
    old->disconnect(this);
    old->close();
    old->deleteLater();
  }
  m_confirmDelete = alarm;
  if (!alarm) {
    return;
  }
  auto* dialog = new ConfirmAlert(
      u"Delete this alarm?"_s, u"It's removed from your Sonos system, including the Sonos app."_s,
      u"Delete Alarm"_s, this);
  dialog->setObjectName(u"deleteAlarmMessageBox"_s);
  dialog->actionButton()->setObjectName(u"deleteAlarmButton"_s);
  m_deleteDialog = dialog;
  // Deleted from a part of its own row: the window comes back with the keyboard in the list, not
  // on that part, which goes with the row (a screen reader would hear of it on the way).
  connect(dialog, &ConfirmAlert::confirming, this, [this, id = alarm->id] {
    // Asks the window, not the application, for its focus widget: that is the one the window
    // remembers while the box has the keyboard. The walk goes up through the parents to the
    // nearest row; a row of another alarm keeps its focus.
    for (QWidget* w = window()->focusWidget(); w != nullptr && w != m_list; w = w->parentWidget()) {
      if (auto* row = qobject_cast<AlarmRow*>(w)) {
        if (row->alarm().id == id) {
          m_list->setFocus(Qt::OtherFocusReason);
        }
        return;
      }
    }
  });
  // The box closes before a button's own handlers run: the button that closed it decides.
  connect(dialog, &QMessageBox::finished, this, [this, dialog] {
    if (m_deleteDialog != dialog) {
      return;
    }
    // deleteConfirmed() also disposes of the box, through setConfirmDelete(); only the other
    // branch has to do that here.
    if (dialog->confirmed()) {
      deleteConfirmed();
    } else {
      m_deleteDialog = nullptr;
      m_confirmDelete.reset();
      dialog->deleteLater();
    }
  });
  m_deleteDialog->open();
}

// The pointer leads into m_alarms and holds only until that vector is next changed or replaced.
// Copy the alarm before doing anything that may load.
const ombrix::Alarm* AlarmsView::findAlarm(const std::string& id) const {
  if (!m_alarms) {
    return nullptr;
  }
  for (const ombrix::Alarm& alarm : *m_alarms) {
    if (alarm.id == id) {
      return &alarm;
    }
  }
  return nullptr;
}

// With alarms stored as 3, 5, 7 and ids {7, 3}, the result is alarm 3. It is a copy, so it
// outlives later loads.
std::optional<ombrix::Alarm> AlarmsView::firstOf(const std::vector<std::string>& ids) const {
  if (!m_alarms) {
    return std::nullopt;
  }
  // Stored order, not the order on screen.
  for (const ombrix::Alarm& alarm : *m_alarms) {
    if (std::find(ids.begin(), ids.end(), alarm.id) != ids.end()) {
      return alarm;
    }
  }
  return std::nullopt;
}

// Always returns a menu, owned by `parent`, but an empty one if none of the ids is held. The
// actions carry a copy of the alarm as it was when the menu was built, so "Turn Off" still turns
// it off if the list is refreshed while the menu is open.
QMenu* AlarmsView::contextMenu(const std::vector<std::string>& ids, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(u"alarmMenu"_s);
  const std::optional<ombrix::Alarm> alarm = firstOf(ids);
  if (!alarm) {
    return menu;
  }
  QPointer<AlarmsView> self(this);
  menu->addAction(u"Edit\u2026"_s, this, [self, alarm] {
    if (self) {
      self->setEditing(alarm);
    }
  });
  menu->addAction(alarm->enabled ? u"Turn Off"_s : u"Turn On"_s, this, [self, alarm] {
    if (self) {
      self->setEnabled(*alarm, !alarm->enabled);
    }
  });
  menu->addSeparator();
  QAction* remove = menu->addAction(u"Delete\u2026"_s, this, [self, alarm] {
    if (self) {
      self->setConfirmDelete(alarm);
    }
  });
  remove->setIcon(Symbol::icon(SymbolName::trash, Tone::orange));
  return menu;
}

// With nothing selected, or a selected alarm that is no longer held, this passes none, which also
// closes a box that is still open.
void AlarmsView::deleteSelected() {
  const ombrix::Alarm* alarm = m_selected ? findAlarm(*m_selected) : nullptr;
  setConfirmDelete(alarm ? std::optional<ombrix::Alarm>(*alarm) : std::nullopt);
}

void AlarmsView::openFirst(const std::vector<std::string>& ids) {
  setEditing(firstOf(ids));
}

void AlarmsView::showMenu(const std::string& id, const QPoint& globalAt) {
  QMenu* menu = contextMenu({id}, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // An empty menu is deleted here, since it is never shown and so would never be closed and freed
  // by the attribute.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(globalAt);
}

void AlarmsView::showMenuOfCurrentRow() {
  const std::optional<std::string> id = currentId();
  if (!id) {
    return;
  }
  // At the row, not where the pointer happens to be.
  const QRect row = m_list->visualItemRect(m_list->currentItem());
  // visualItemRect() is in viewport coordinates, so the viewport does the mapping. For a row that
  // starts at 0 and is 300 wide, the menu opens at x = 100 on its bottom edge.
  showMenu(*id,
           m_list->viewport()->mapToGlobal(QPoint(row.left() + row.width() / 3, row.bottom())));
}

// The current item is where the keyboard stands, which can differ from the selected one; on a
// header, or with no current item, there is no id.
std::optional<std::string> AlarmsView::currentId() const {
  const QListWidgetItem* item = m_list->currentItem();
  if (item == nullptr || !item->data(kIdRole).isValid()) {
    return std::nullopt;
  }
  return item->data(kIdRole).toString().toStdString();
}

// Returning true keeps the key from the list, so its built-in handling doesn't act on it as well.
// Keys not named here go on to the list.
bool AlarmsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keys act on the current row, which the list shows selected (see AlarmList).
    const std::optional<std::string> current = currentId();
    if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
      // deleteSelected() goes by m_selected. Selecting the current row first runs the selection
      // handler within this call, so the question is about the row the keyboard is on.
      if (current && m_selected != current) {
        m_list->setCurrentItem(m_list->currentItem(), QItemSelectionModel::ClearAndSelect);
      }
      deleteSelected();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (current) {
        openFirst({*current});
      }
      return true;
    }
    if (ItemViewKeys::isMenuKey(key)) {
      showMenuOfCurrentRow();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- drawing

void AlarmsView::markSelectedRows() {
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* item = m_list->item(i);
    if (AlarmRow* row = m_list->rowOf(item)) {
      row->setSelected(item->isSelected());
    }
  }
}

// Several requests before the event loop comes round end in one refresh(). Queueing also means
// that flipping a switch doesn't rebuild the rows while that row is still handling the click.
void AlarmsView::scheduleRefresh() {
  if (m_refreshPending) {
    return;
  }
  m_refreshPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before drawing, so a request made during refresh(), for instance by a receiver
        // of changed(), queues another round instead of being lost.
        m_refreshPending = false;
        refresh();
      },
      Qt::QueuedConnection);
}

void AlarmsView::refresh() {
  m_newButton->setEnabled(m_model.currentHouseholdId().has_value());
  QWidget* band = m_notice->parentWidget();
  if (const std::optional<QString> notice = clockSkewNotice()) {
    m_notice->setText(*notice);
    // The tint is worked out anew each time a notice is shown; at an alpha of 0.15 the window's
    // own background still shows through.
    QPalette palette = band->palette();
    QColor yellow = Typography::color(Tone::yellow, palette);
    yellow.setAlphaF(0.15);
    palette.setColor(QPalette::Window, yellow);
    band->setPalette(palette);
    band->show();
  } else {
    band->hide();
  }

  // Unset means no load has answered yet, and empty means one has: the first shows the loading
  // page, the second a message worded by whether m_error is set.
  if (!m_alarms) {
    m_stack->setCurrentIndex(0);
  } else if (m_alarms->empty()) {
    m_message->setTitle(m_error ? u"Couldn't load alarms"_s : u"No alarms"_s);
    m_message->setMessage(m_error.value_or(u"Create one with the + button."_s));
    m_stack->setCurrentIndex(1);
  } else {
    syncRows();
    m_stack->setCurrentIndex(2);
  }
  Q_EMIT changed();
}

// Turns the list into the wanted sequence of headers and rows with as few new widgets as it can,
// since a widget that survives keeps its focus. It notes focus and selection, decides which
// entries stay, removes, inserts and updates, then restores selection, tab order and focus. The
// order matters: the notes must be taken before any row goes.
void AlarmsView::syncRows() {
  struct Entry {
    QString key;
    QString room;
    std::optional<ombrix::Alarm> alarm;  // none: the room's header
  };
  std::vector<Entry> wanted;
  for (const alarms::Section& section : groupedAlarms()) {
    // The prefixes keep the two kinds apart: a room called "12" has the key "room:12" and can't be
    // taken for alarm 12.
    wanted.push_back({u"room:"_s + section.room, section.room, std::nullopt});
    for (const ombrix::Alarm& alarm : section.alarms) {
      wanted.push_back({u"alarm:"_s + QString::fromStdString(alarm.id), section.room, alarm});
    }
  }
  const auto keyAt = [this](int i) { return m_list->item(i)->data(kKeyRole).toString(); };
  // A part of a row that is made again (it moved) gets the focus back in the new row.
  QPointer<QWidget> focus = QApplication::focusWidget();
  std::optional<std::string> focusedAlarm;
  bool focusOnSwitch = false;
  for (QWidget* w = focus; w != nullptr && w != m_list; w = w->parentWidget()) {
    if (auto* row = qobject_cast<AlarmRow*>(w)) {
      focusedAlarm = row->alarm().id;
      // Only the alarm's id and which part had the focus are noted, as the row itself may be
      // deleted below.
      focusOnSwitch = focus == row->toggle();
      break;
    }
  }

  const std::optional<std::string> keep = m_selected;
  // Where the selected alarm stood: should it go, the row that takes its place is selected.
  int selectedAt = -1;
  for (int i = 0; keep && i < m_list->count(); ++i) {
    if (keyAt(i) == u"alarm:"_s + QString::fromStdString(*keep)) {
      selectedAt = i;
    }
  }
  // An entry whose row already shows what is wanted weighs more than one that changed: of two
  // rows that swap places, the one that changed is made again.
  const int have = m_list->count();
  const int want = static_cast<int>(wanted.size());
  // 0 means the two can't be paired, 2 that the row can stay untouched, 1 that it is the same
  // alarm with new content. A header scores 2 on its key alone, as the key holds all it shows. If
  // A, B become B, A with A changed, one of them must be made again, and B's 2 against A's 1 makes
  // it A.
  const auto weight = [&](int old, int next) {
    const Entry& entry = wanted[static_cast<size_t>(next)];
    if (keyAt(old) != entry.key) {
      return 0;
    }
    const AlarmRow* row = m_list->rowOf(m_list->item(old));
    return !entry.alarm ||
                   (row != nullptr && row->alarm() == *entry.alarm && row->room() == entry.room)
               ? 2
               : 1;
  };
  const alarms::Kept kept = alarms::keptEntries(have, want, weight);
  // The focused part's alarm is gone (deleted from its own row): the keyboard goes to the list
  // before the row goes. Qt would hand it on to the next row's Edit button first, and a screen
  // reader would hear of that button on the way.
  if (focusedAlarm && std::none_of(wanted.begin(), wanted.end(), [&](const Entry& entry) {
        return entry.alarm && entry.alarm->id == *focusedAlarm;
      })) {
    m_list->setFocus(Qt::OtherFocusReason);
  }
  // Removing rows changes the selection; with signals on, the handler would overwrite m_selected
  // with whatever the list falls back to.
  m_list->blockSignals(true);
  // From the end, so that a removal doesn't shift the indexes still to be visited.
  for (int old = have - 1; old >= 0; --old) {
    if (!kept.old[static_cast<size_t>(old)]) {
      removeEntry(old);
    }
  }
  // Going upwards, the entries before `next` are already in place, so a kept one stands at its
  // index when reached. With header, a, b wanted and only a new, the list is header, b; a goes in
  // at 1, and b is found at 2.
  for (int next = 0; next < want; ++next) {
    const Entry& entry = wanted[static_cast<size_t>(next)];
    if (!kept.next[static_cast<size_t>(next)]) {
      addEntry(next, entry.key, entry.room, entry.alarm ? &*entry.alarm : nullptr);
    } else if (entry.alarm) {
      if (AlarmRow* row = m_list->rowOf(m_list->item(next))) {
        row->setAlarm(*entry.alarm, entry.room);
      }
    }
  }

  // The selection stays on its alarm, wherever that now stands.
  QListWidgetItem* reselect = nullptr;
  for (int i = 0; keep && i < m_list->count(); ++i) {
    if (keyAt(i) == u"alarm:"_s + QString::fromStdString(*keep)) {
      reselect = m_list->item(i);
    }
  }
  if (reselect == nullptr) {
    m_list->clearSelection();
    m_selected.reset();
    // The keyboard is in the list (or comes back to it with the window): it goes on on the alarm
    // that took the place of the one that went, the next one or else the one before.
    if (selectedAt >= 0 && window()->focusWidget() == m_list) {
      const auto isAlarm = [this](int i) { return m_list->rowOf(m_list->item(i)) != nullptr; };
      int at = -1;
      // Forward first, past headers and into the next room if need be. If the alarm at index 2 of
      // four entries goes, the one that was at 3 now stands at 2 and is taken. If the last one, at
      // 3, goes, this loop finds nothing and the one below starts at min(3, 3) - 1 = 2.
      for (int i = selectedAt; i < m_list->count() && at < 0; ++i) {
        at = isAlarm(i) ? i : -1;
      }
      for (int i = std::min(selectedAt, m_list->count()) - 1; i >= 0 && at < 0; --i) {
        at = isAlarm(i) ? i : -1;
      }
      if (at >= 0) {
        m_list->setCurrentItem(m_list->item(at), QItemSelectionModel::ClearAndSelect);
        // The list's signals are still blocked, so the handler that normally sets this doesn't
        // run.
        m_selected = m_list->item(at)->data(kIdRole).toString().toStdString();
      }
    }
  } else if (!reselect->isSelected()) {
    // Reached when the selected row was made again: the new item starts out unselected. A row that
    // was kept is left alone.
    m_list->setCurrentItem(reselect, QItemSelectionModel::ClearAndSelect);
  }
  m_list->blockSignals(false);
  // Stands in for the blocked handler, and gives rows made just now their selection colours.
  markSelectedRows();

  // Tab goes from the list through the rows' parts in the order they are drawn (a row made
  // later would otherwise come last).
  QWidget* previous = m_list;
  for (int i = 0; i < m_list->count(); ++i) {
    if (AlarmRow* row = m_list->rowOf(m_list->item(i))) {
      QWidget::setTabOrder(previous, row->editButton());
      QWidget::setTabOrder(row->editButton(), row->toggle());
      previous = row->toggle();
    }
  }

  // A null `focus` means the focused part was deleted with its row. If it still exists, the focus
  // was not lost and is not touched.
  if (focusedAlarm && focus == nullptr) {
    QWidget* part = nullptr;
    for (int i = 0; i < m_list->count() && part == nullptr; ++i) {
      AlarmRow* row = m_list->rowOf(m_list->item(i));
      if (row != nullptr && row->alarm().id == *focusedAlarm) {
        part = focusOnSwitch ? static_cast<QWidget*>(row->toggle()) : row->editButton();
      }
    }
    // The alarm is gone (deleted from its own row): the keyboard goes on in the list, on the row
    // that took its place, rather than nowhere.
    if (part != nullptr) {
      part->setFocus(Qt::OtherFocusReason);
    } else {
      m_list->setFocus(Qt::OtherFocusReason);
      if (AlarmRow* row = m_list->currentRow()) {
        m_list->makeCurrent(row);
      }
    }
  }
}

QListWidgetItem* AlarmsView::addEntry(int at, const QString& key, const QString& room,
                                      const ombrix::Alarm* alarm) {
  // The item is inserted before its widget is set, because the list can only attach a widget to an
  // item it holds. From then on the list owns both.
  auto* item = new QListWidgetItem;
  item->setData(kKeyRole, key);
  QWidget* widget = nullptr;
  if (alarm == nullptr) {
    // Without flags a header can't be selected or reached with the arrow keys.
    item->setFlags(Qt::NoItemFlags);
    widget = new AlarmSectionLabel(room);
  } else {
    item->setData(kIdRole, QString::fromStdString(alarm->id));
    QPointer<AlarmsView> self(this);
    auto* row = new AlarmRow(
        *alarm, room,
        [self](const ombrix::Alarm& shown) {
          if (self) {
            self->setEditing(shown);
          }
        },
        [self](const ombrix::Alarm& shown, bool on) {
          if (self) {
            self->setEnabled(shown, on);
          }
        });
    // A click on its Edit button or switch leaves the keyboard in the list, on this row.
    connect(row, &AlarmRow::partPressed, m_list, [list = m_list, row] { list->makeCurrent(row); });
    widget = row;
  }
  // The list doesn't take a row's height from its widget; without this hint the row would be laid
  // out for an item with no text.
  item->setSizeHint(widget->sizeHint());
  m_list->insertItem(at, item);
  m_list->setItemWidget(item, widget);
  return item;
}

void AlarmsView::removeEntry(int at) {
  // The item's widget goes with it now, not later: it must not linger among the rows.
  QPointer<QWidget> widget = m_list->itemWidget(m_list->item(at));
  // takeItem() hands the item over, so it is deleted here. The widget is looked up before that,
  // while the item can still lead to it; if it went with the item, the pointer is null and the
  // second delete does nothing.
  delete m_list->takeItem(at);
  delete widget.data();
}
