/*
 * Shows one group's queue and turns clicks, keys, menu entries and drags into edits of it. Changes
 * to the groups or to queue revisions arrive at groupMaybeChanged, which has ContentReload check
 * the key from loadKey, and then refresh derives the header, buttons and visible page anew. Edits
 * change the rows through the row model and queue the same change with the app model under
 * m_listFor, passing a closure that reloads the list on failure. Rows count from 0 in this class
 * and from 1 in the calls to the app model.
 */
#include "content/QueueView.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "content/ContentParts.h"
#include "content/ContentReload.h"
#include "content/QueueListModel.h"
#include "content/QueueRowDelegate.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "widgets/ConfirmAlert.h"
#include "widgets/ContentMessage.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/TextPrompt.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kFirstPage = ombrix::PagedListBase::kPageSize;

// The button shows an icon alone, so a screen reader depends on the accessible name, which may say
// more than the tooltip.
QToolButton* headerButton(const QString& symbol, const QString& tip, const QString& name,
                          const QString& objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setIcon(Symbol::icon(symbol, Tone::secondary));
  button->setToolTip(tip);
  button->setAccessibleName(name);
  button->setAutoRaise(true);
  return button;
}

bool isBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

QueueView::QueueView(ombrix::AppModel& model, ombrix::AppSettings& settings,
                     std::string coordinatorId, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_settings(settings),
      m_subtitle(new ElidedLabel(this)),
      m_scrollButton(headerButton(SymbolName::scope, u"Scroll to current track"_s,
                                  u"Scroll to current track"_s, u"scrollToCurrentToolButton"_s,
                                  this)),
      m_saveButton(headerButton(SymbolName::squareAndArrowDown, u"Save as playlist\u2026"_s,
                                u"Save queue as playlist"_s, u"saveQueueToolButton"_s, this)),
      m_clearButton(headerButton(SymbolName::trash, u"Clear queue"_s, u"Clear queue"_s,
                                 u"clearQueueToolButton"_s, this)),
      m_stack(new QStackedWidget(this)),
      m_message(new ContentMessage(SymbolName::musicNoteList, u"The queue is empty"_s)),
      m_view(new QListView),
      m_rows(new QueueListModel(this)),
      m_reload(new ContentReload(
          this, ContentReload::Policy::keyChanges, [this] { return loadKey(); },
          [this] { load(); })) {
  setObjectName(u"queueView"_s);
  // The id is stored before the lookup, so a group the model does not know yet still has a key and
  // a list to load.
  m_group.coordinatorId = std::move(coordinatorId);
  if (const std::optional<ombrix::Group> group = m_model.group(m_group.coordinatorId)) {
    m_group = *group;
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 8, 12, 8);
  header->setSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  auto* title = new QLabel(u"Queue"_s, this);
  title->setObjectName(u"titleLabel"_s);
  Typography::apply(title, TextStyle::headline);
  m_subtitle->setObjectName(u"subtitleLabel"_s);
  Typography::apply(m_subtitle, TextStyle::caption, Tone::secondary);
  titles->addWidget(title);
  titles->addWidget(m_subtitle);
  header->addLayout(titles, 1);
  header->addWidget(m_scrollButton);
  header->addWidget(m_saveButton);
  header->addWidget(m_clearButton);
  layout->addLayout(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  layout->addWidget(divider);

  // The order in which pages are added fixes the indexes refresh switches between: 0 for loading,
  // 1 for the message, 2 for the rows. The message and the list view are created without a parent,
  // and the stack takes ownership when they are added.
  m_stack->addWidget(ContentParts::loadingPage(m_stack));
  m_message->setObjectName(u"queueContentMessage"_s);
  m_stack->addWidget(m_message);
  m_view->setObjectName(u"queueListView"_s);
  m_view->setAccessibleName(u"Queue"_s);
  m_view->setModel(m_rows);
  m_view->setItemDelegate(new QueueRowDelegate(m_view));
  // This holds because the delegate's size hint depends on the font and not on the row. The view
  // can then lay out a long queue without measuring each row.
  m_view->setUniformItemSizes(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setDragDropMode(QAbstractItemView::DragDrop);
  m_view->setDefaultDropAction(Qt::MoveAction);
  m_view->setDragEnabled(true);
  m_view->setAcceptDrops(true);
  m_view->setDropIndicatorShown(true);
  m_view->setFrameShape(QFrame::NoFrame);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_stack->addWidget(m_view);
  layout->addWidget(m_stack, 1);
  m_truncationNote = ContentParts::truncationNote(this);
  layout->addWidget(m_truncationNote);

  m_rows->setOnDrop([this](const std::set<int>& rows, int offset) { move(rows, offset); });
  connect(m_view, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { playFrom(index.row()); });
  connect(m_view, &QListView::customContextMenuRequested, this, &QueueView::showMenu);
  ItemViewKeys::install(m_view, {.activate =
                                     [this](const std::vector<int>& rows) {
                                       // Relies on being called with at least one row, since
                                       // front() on an empty vector is undefined.
                                       playFrom(rows.front());
                                       return true;
                                     },
                                 .remove =
                                     [this](const std::vector<int>& rows) {
                                       remove(std::set<int>(rows.begin(), rows.end()));
                                     },
                                 .menu = [this](const QPoint& at) { showMenu(at); }});
  connect(m_scrollButton, &QToolButton::clicked, this, &QueueView::scrollToCurrent);
  connect(m_saveButton, &QToolButton::clicked, this, &QueueView::requestSave);
  connect(m_clearButton, &QToolButton::clicked, this, &QueueView::requestClear);
  connect(&m_model, &ombrix::AppModel::householdsChanged, this, &QueueView::groupMaybeChanged);
  connect(&m_model, &ombrix::AppModel::queueRevisionChanged, this, &QueueView::groupMaybeChanged);

  refresh();
  // The constructor does not call load itself; the first load is left to the key check in here.
  groupMaybeChanged();
}

QueueView::~QueueView() = default;

// ---- group and loading

void QueueView::setGroup(const ombrix::Group& group) {
  // This value lasts only if the model has no group with the same coordinator; otherwise
  // groupMaybeChanged replaces it with the model's own.
  m_group = group;
  groupMaybeChanged();
}

void QueueView::groupMaybeChanged() {
  // A group that is gone from the model keeps its last known value, so the header still has a name
  // to show. The update comes before the key check because loadKey reads m_group.
  if (const std::optional<ombrix::Group> group = m_model.group(m_group.coordinatorId)) {
    m_group = *group;
  }
  m_reload->keyMaybeChanged();
  refresh();
}

// The key changes with the coordinator or with the queue's revision: coordinator A at revision 7
// gives "A#7". A group with no recorded revision counts as 0.
std::string QueueView::loadKey() const {
  int64_t revision = 0;
  const auto& revisions = m_model.queueRevision();
  if (const auto it = revisions.find(m_group.coordinatorId); it != revisions.end()) {
    revision = it->second;
  }
  return m_group.coordinatorId + "#" + std::to_string(revision);
}

void QueueView::load() {
  // The list is kept only if its length is known and it belongs to the present coordinator.
  // Otherwise a new one is built, which resets the rows and with them the scroll position and
  // selection.
  if (m_list && m_list->total() && m_listFor == m_group.coordinatorId) {
    // The first page again, in place; later pages load as their rows are shown.
    m_list->reload(kFirstPage);
    return;
  }
  auto list = std::make_unique<List>(m_model.queueLoader(m_group.coordinatorId));
  connect(list.get(), &ombrix::PagedListBase::totalChanged, this, &QueueView::refresh);
  connect(list.get(), &ombrix::PagedListBase::errorChanged, this, &QueueView::refresh);
  // The row model switches over before the assignment below destroys the old list, so it is not
  // left showing rows with no list behind them.
  m_rows->setList(list.get());
  m_list = std::move(list);
  m_listFor = m_group.coordinatorId;
  // Loading starts once the signals are connected and m_listFor is set, so that nothing the list
  // reports about its first page is missed.
  m_list->loadPage(0);
  refresh();
}

// ---- derived

int QueueView::rowCount() const {
  return m_list ? m_list->total().value_or(0) : 0;
}

std::optional<int> QueueView::currentRow() const {
  // Queue positions start at 1, so position 1 becomes row 0 and anything lower is treated as no
  // current row. The result is not checked against the loaded length; scrollToCurrent and the row
  // model do that themselves.
  if (m_group.source != ombrix::SourceKind::queue || !m_group.nowPlaying ||
      !m_group.nowPlaying->queuePosition || *m_group.nowPlaying->queuePosition < 1) {
    return std::nullopt;
  }
  return static_cast<int>(*m_group.nowPlaying->queuePosition) - 1;
}

std::set<int> QueueView::selection() const {
  std::set<int> rows;
  for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes()) {
    rows.insert(index.row());
  }
  return rows;
}

void QueueView::setSelection(const std::set<int>& rows) {
  QItemSelection selection;
  for (const int row : rows) {
    const QModelIndex index = m_rows->index(row);
    // Rows outside the model give an invalid index and are skipped.
    if (index.isValid()) {
      selection.select(index, index);
    }
  }
  m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // A single row also becomes the keyboard's current one. NoUpdate leaves the selection made above
  // as it is.
  if (rows.size() == 1) {
    m_view->selectionModel()->setCurrentIndex(m_rows->index(*rows.begin()),
                                              QItemSelectionModel::NoUpdate);
  }
}

void QueueView::refresh() {
  // An unknown length and a length of zero both make rowCount() return 0, but they lead to
  // different pages: loading for the first, the empty message for the second.
  const bool known = m_list && m_list->total().has_value();
  const int count = rowCount();
  m_subtitle->setText(QString::fromStdString(m_group.displayName) + u" \u00B7 "_s +
                      QString::number(count) + u" tracks"_s);
  m_scrollButton->setEnabled(currentRow().has_value());
  m_saveButton->setEnabled(known && count > 0);
  m_clearButton->setEnabled(known && count > 0);
  const bool playing = m_group.transport == ombrix::TransportState::playing ||
                       m_group.transport == ombrix::TransportState::transitioning;
  // The row model returns early when neither value has changed, so calling refresh often does not
  // repaint rows.
  m_rows->setCurrent(currentRow(), playing);
  ContentParts::updateTruncationNote(m_truncationNote, m_list.get());
  if (!known) {
    m_stack->setCurrentIndex(0);
  } else if (count == 0) {
    // If the list carries an error, its text takes the place of the hint.
    m_message->setMessage(
        m_list->error().value_or(u"Add music from Favourites, Playlists or the Library."_s));
    m_stack->setCurrentIndex(1);
  } else {
    m_stack->setCurrentIndex(2);
  }
}

// ---- edits

std::function<void()> QueueView::reloading() {
  // The closure holds a QPointer to the list of the edit. If that list has been replaced by the
  // time the edit fails, the closure does nothing and leaves the newer list alone.
  return [list = QPointer<List>(m_list.get())] {
    if (list) {
      list->reload(kFirstPage);
    }
  };
}

void QueueView::playFrom(int row) {
  if (m_list && row >= 0) {
    m_model.queuePlayAt(m_listFor, static_cast<uint32_t>(row) + 1);
  }
}

void QueueView::move(const std::set<int>& rows, int offset) {
  // A drag of several rows is ignored; a move is made for one track at a time.
  if (rows.size() != 1 || !m_list) {
    return;
  }
  const int source = *rows.begin();
  const auto positions = queuerows::queueMovePositions(source, offset);
  // In a queue of 10, row 2 dropped at offset 10 gives (3, 10), which is allowed, while offset 11
  // gives position 11 and is refused. A drop that leaves the track in place ends here too, before
  // anything is sent.
  if (!positions || source >= rowCount() || static_cast<int>(positions->second) > rowCount()) {
    return;
  }
  const int target = static_cast<int>(positions->second) - 1;
  m_rows->moveRow(source, target);
  // The selection follows the track to its new row.
  setSelection({target});
  m_model.queueMove(m_listFor, positions->first, positions->second, reloading());
}

void QueueView::remove(const std::set<int>& rows) {
  if (!m_list) {
    return;
  }
  // Read before the rows go, because Qt moves the current index as soon as its row is removed.
  const bool placeRemoved = rows.contains(m_view->currentIndex().row());
  // Highest first, so that each removal leaves the lower rows where they were.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    // The rows may be out of date: the context menu captures them when it opens, and the queue can
    // shrink before an entry is chosen.
    if (*it < 0 || *it >= rowCount()) {
      continue;
    }
    m_rows->removeRow(*it);
    // Removing rows 2 and 5 sends position 6 and then 3. Neither number needs correcting for the
    // other, provided the jobs run in the order they were queued.
    m_model.queueRemove(m_listFor, static_cast<uint32_t>(*it) + 1, reloading());
  }
  setSelection({});
  // The keyboard's place stays where it was, on the row that moved up into it (Qt would move it
  // to the row above).
  if (placeRemoved && !rows.empty() && rowCount() > 0) {
    // Removing rows 2 and 3 of 10 puts the keyboard on the new row 2. Removing row 9, the last,
    // leaves 9 rows, and min(9, 8) puts it on row 8.
    m_view->selectionModel()->setCurrentIndex(
        m_rows->index(std::min(*rows.begin(), rowCount() - 1)), QItemSelectionModel::NoUpdate);
  }
  refresh();
}

void QueueView::requestClear() {
  if (!m_settings.confirmClearQueue()) {
    clear();
    return;
  }
  // A second request while the question is open is dropped, so there is one dialog at a time.
  if (m_clearDialog != nullptr) {
    return;
  }
  auto* alert = ConfirmAlert::clearQueue(QString::fromStdString(m_group.displayName), this);
  alert->setObjectName(u"clearQueueMessageBox"_s);
  m_clearDialog = alert;
  connect(alert->actionButton(), &QPushButton::clicked, this, &QueueView::clear);
  connect(m_clearDialog, &QMessageBox::finished, this, [this] {
    // The dialog is still emitting its own signal here, so it is deleted later and not at once.
    // Resetting the pointer lets the next request ask again.
    m_clearDialog->deleteLater();
    m_clearDialog = nullptr;
  });
  // open() returns at once; the answer comes through the connections above.
  m_clearDialog->open();
}

void QueueView::clear() {
  if (!m_list) {
    return;
  }
  // The rows go first, so that refresh already shows the empty page when the job is queued.
  m_rows->removeAllRows();
  refresh();
  m_model.queueClear(m_listFor, reloading());
}

void QueueView::requestSave() {
  // The dialog is built on first use and then kept. The name field is cleared on saving and on
  // cancelling, so it is empty each time the dialog opens.
  if (m_saveDialog == nullptr) {
    const textprompt::Prompt prompt =
        textprompt::make(this, u"saveQueueDialog"_s, u"Save Queue as Playlist"_s,
                         u"The playlist is saved to your Sonos system."_s, u"Playlist name"_s,
                         u"Playlist name"_s, u"Save"_s, [this] {
                           m_model.queueSave(m_nameField->text());
                           m_nameField->clear();
                         });
    m_saveDialog = prompt.dialog;
    m_nameField = prompt.field;
    m_saveDialog->setWindowModality(Qt::WindowModal);
    auto* accept = m_saveDialog->findChild<QPushButton*>(u"acceptButton"_s);
    const auto update = [this, accept] {
      // A name of only spaces and tabs counts as empty and keeps the button disabled.
      accept->setEnabled(!textprompt::trimmed(m_nameField->text(), isBlank).isEmpty());
    };
    connect(m_nameField, &QLineEdit::textChanged, this, update);
    connect(m_saveDialog, &QDialog::rejected, this, [this] { m_nameField->clear(); });
    // textChanged has not fired yet for the empty field, so the button's first state is set by
    // hand.
    update();
  }
  m_saveDialog->open();
}

void QueueView::scrollToCurrent() {
  // The current track can lie beyond the rows known so far, and then there is nothing to scroll
  // to.
  if (const std::optional<int> row = currentRow(); row && *row < rowCount()) {
    m_view->scrollTo(m_rows->index(*row), QAbstractItemView::PositionAtCenter);
  }
}

void QueueView::showMenu(const QPoint& at) {
  std::set<int> rows = selection();
  const QModelIndex under = m_view->indexAt(at);
  // Over a row outside the selection the menu acts on that row alone, without changing the
  // selection. Over a selected row or empty space it acts on the whole selection.
  if (under.isValid() && !rows.contains(under.row())) {
    rows = {under.row()};
  }
  if (rows.empty()) {
    return;
  }
  auto* menu = new QMenu(this);
  menu->setObjectName(u"queueMenu"_s);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() below returns while the menu is still open, so the actions hold copies of the rows and
  // a later change of selection does not affect them. Playing starts from the topmost row, the
  // first in the set.
  menu->addAction(u"Play from Here"_s, this, [this, first = *rows.begin()] { playFrom(first); });
  QAction* remove =
      menu->addAction(u"Remove from Queue"_s, this, [this, rows] { this->remove(rows); });
  remove->setIcon(Symbol::icon(SymbolName::trash, Tone::orange));
  menu->popup(m_view->viewport()->mapToGlobal(at));
}
