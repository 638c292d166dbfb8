/*
 * Shows the next queue entries of the selected group as a column of buttons. ContentReload calls
 * load when key() changes; load fetches a page from the core, or empties the list when the group
 * does not play from its queue, and emits loaded when it has a result. refresh draws from m_items
 * and m_fromQueue alone, so both have to be set before it is called. It rebuilds all the rows each
 * time and therefore also restores tab order and keyboard focus.
 */
#include "content/UpNextView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "content/ContentReload.h"
#include "model/AppModel.h"
#include "model/Lookups.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FocusRing.h"
#include "widgets/PlatformText.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

UpNextView::UpNextView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_showQueue(new FlatButton(u"Show Queue"_s, this)),
      m_empty(new QLabel(this)),
      m_rows(new QVBoxLayout),
      m_reload(new ContentReload(
          this, ContentReload::Policy::keyChanges, [this] { return key(); }, [this] { load(); })) {
  setObjectName(u"upNextView"_s);
  setMaximumWidth(520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(u"Up Next"_s, this);
  title->setObjectName(u"titleLabel"_s);
  Typography::apply(title, TextStyle::headline);
  header->addWidget(title);
  header->addStretch(1);
  m_showQueue->setObjectName(u"showQueueButton"_s);
  m_showQueue->setFlat(true);
  m_showQueue->setCursor(Qt::PointingHandCursor);
  m_showQueue->setToolTip(
      PlatformText::withShortcut(u"Show queue"_s, PlatformText::Command::toggleQueue));
  Typography::apply(m_showQueue, TextStyle::body, Tone::accent);
  connect(m_showQueue, &QPushButton::clicked, this, [this] { m_model.setShowQueue(true); });
  header->addWidget(m_showQueue);
  layout->addLayout(header);
  m_empty->setObjectName(u"emptyLabel"_s);
  Typography::apply(m_empty, TextStyle::callout, Tone::secondary);
  layout->addWidget(m_empty);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(2);
  layout->addLayout(m_rows);
  layout->addStretch(1);

  m_reload->follow(&m_model, &ombrix::AppModel::householdsChanged,
                   &ombrix::AppModel::selectedCoordinatorIdChanged,
                   &ombrix::AppModel::queueRevisionChanged);
  refresh();
  m_reload->keyMaybeChanged();
}

UpNextView::~UpNextView() = default;

// Holds the coordinator, queue revision, position and whether the queue is the source; load reads
// them by index, so their order matters. No selected group gives no key.
std::optional<UpNextView::Key> UpNextView::key() const {
  const std::optional<ombrix::Group> group = m_model.selectedGroup();
  if (!group) {
    return std::nullopt;
  }
  // A coordinator with no recorded revision counts as revision 0.
  int64_t revision = 0;
  if (const auto it = m_model.queueRevision().find(group->coordinatorId);
      it != m_model.queueRevision().end()) {
    revision = it->second;
  }
  // With nothing playing, or no position known, this is 0 and load asks from the start of the
  // queue.
  const uint32_t position = group->nowPlaying ? group->nowPlaying->queuePosition.value_or(0) : 0;
  return Key{group->coordinatorId, revision, position, group->source == ombrix::SourceKind::queue};
}

void UpNextView::load() {
  // A newer load replaces the one running: its result is dropped.
  m_load.cancel();
  const std::optional<Key> now = key();
  m_fromQueue = now && std::get<3>(*now);
  if (!m_fromQueue) {
    m_items.clear();
    refresh();
    Q_EMIT loaded();
    return;
  }
  // Redraws with the previous items, which stay visible until the new page arrives.
  refresh();
  const std::string coordinator = std::get<0>(*now);
  const uint32_t start = std::get<2>(*now);
  // The lambda takes copies of the coordinator and start, so the call doesn't depend on this view
  // or on later changes of the selection.
  m_load.start(m_model.callCore([coordinator, start](ombrix::WexoCoreProtocol& core) {
    return core.queue(coordinator, start, kCount);
  }),
               [this](ombrix::CoreResult<ombrix::QueuePage> page) {
                 // A failed call empties the list instead of leaving rows from an older position.
                 m_items = page.ok() ? page.value().items : std::vector<ombrix::QueueItem>();
                 refresh();
                 Q_EMIT loaded();
               });
}

void UpNextView::play(const ombrix::QueueItem& item) {
  // The coordinator is read at the click; without one the click does nothing.
  if (const std::optional<std::string>& selected = m_model.selectedCoordinatorId()) {
    m_model.queuePlayAt(*selected, item.position);
  }
}

std::vector<QPushButton*> UpNextView::rowButtons() const {
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < m_rows->count(); ++i) {
    if (auto* button = qobject_cast<QPushButton*>(m_rows->itemAt(i)->widget())) {
      buttons.push_back(button);
    }
  }
  return buttons;
}

void UpNextView::refresh() {
  // The rows are made anew: the keyboard's place stays on the row at the same place.
  const std::vector<QPushButton*> before = rowButtons();
  const auto at = std::find(before.begin(), before.end(), QApplication::focusWidget());
  // Stays -1 when the focus is outside the rows, so a reload never pulls it in from elsewhere.
  const qsizetype focused = at != before.end() ? at - before.begin() : -1;
  // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  m_empty->setText(m_fromQueue ? u"Nothing after this track"_s : u"Not playing from the queue"_s);
  m_empty->setVisible(m_items.empty());
  for (const ombrix::QueueItem& item : m_items) {
    auto* button = new FlatButton(QString(), this);
    button->setObjectName(u"upNextRowButton"_s);
    button->setToolTip(u"Play now"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(QString::fromStdString(item.title));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    auto* title = new ElidedLabel(QString::fromStdString(item.title), button);
    Typography::apply(title, TextStyle::callout);
    auto* artist =
        new ElidedLabel(QString::fromStdString(item.artist.value_or(std::string())), button);
    Typography::apply(artist, TextStyle::callout, Tone::secondary);
    row->addWidget(title, 2);
    row->addWidget(artist, 1);
    row->addStretch(0);
    if (item.durationMs) {
      auto* duration = new QLabel(ombrix::formatTime(*item.durationMs), button);
      duration->setObjectName(u"durationLabel"_s);
      Typography::apply(duration, TextStyle::callout, Tone::secondary);
      row->addWidget(duration);
    }
    // A push button's size hint comes from its own text, which is empty here, and not from the
    // layout inside it.
    button->setMinimumHeight(row->sizeHint().height());
    // Lets the mouse through to the button beneath the labels.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    artist->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Captures a copy of the item, as m_items is replaced by the next load.
    connect(button, &QPushButton::clicked, this, [this, item] { play(item); });
    m_rows->addWidget(button);
  }
  // Rows are made again with every load, after everything else in the window: Tab reaches them
  // right after "Show Queue", as drawn.
  QWidget* previous = m_showQueue;
  const std::vector<QPushButton*> rows = rowButtons();
  for (QPushButton* button : rows) {
    // Each row is chained behind the one before it, starting at "Show Queue".
    QWidget::setTabOrder(previous, button);
    previous = button;
    // Shown now rather than by the layout later on: the focus and the arrows reach it at once.
    button->show();
  }
  if (focused >= 0) {
    // With focus on index 3 and only two new rows, min(3, 1) picks the last row; with no rows it
    // goes to "Show Queue", so the keyboard keeps a place in this view.
    QWidget* next = rows.empty()
                        ? static_cast<QWidget*>(m_showQueue)
                        : rows.at(std::min<size_t>(static_cast<size_t>(focused), rows.size() - 1));
    next->setFocus(Qt::OtherFocusReason);
  }
}
