/*
 * Puts one container's paged list on screen as one of three pages: progress, message or rows. The
 * first show makes the list in runLoad and hands it to the row model; later shows and revision
 * changes can call runLoad again, which reloads the same list. The list's total and error signals
 * lead to refreshContent, which picks the page and sets up the jump bar. The menu and Return share
 * actionRow, and act only on items already loaded. m_list is null until the first show, so the
 * code that reads it allows for that.
 */
#include "content/BrowseListView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "content/BrowseListModel.h"
#include "content/ContentParts.h"
#include "content/JumpBar.h"
#include "model/AppModel.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/ContentMessage.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/PlayMenu.h"
#include "widgets/SymbolNames.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

namespace {

constexpr int kJumpBarFrom = 101;

// The list keeps a column free at its trailing edge for the jump bar: rows scroll under nothing,
// so a scroll moves the rows and repaints only what comes into view, never the 27 letters.
class BrowseRowsView final : public QListView {
 public:
  using QListView::QListView;
  void setTrailingMargin(int pixels) {
    if (viewportMargins().right() != pixels) {
      setViewportMargins(0, 0, pixels, 0);
    }
  }
};

}  // namespace

std::string BrowseListView::revisionKey(const std::string& objectId) {
  if (objectId.starts_with("SQ:")) {
    return "SQ:";
  }
  // An id such as "SQ:7" does not match "S:", as its second character is Q, so the two tests never
  // compete.
  if (objectId.starts_with("A:") || objectId.starts_with("S:")) {
    return "A:";
  }
  return objectId;
}

BrowseListView::BrowseListView(ombrix::AppModel& model, std::string objectId, bool alphabetical,
                               bool numbered, ItemAction onOpen, ItemAction onDelete,
                               QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_objectId(std::move(objectId)),
      m_alphabetical(alphabetical),
      m_numbered(numbered),
      m_onOpen(std::move(onOpen)),
      m_onDelete(std::move(onDelete)),
      m_stack(new QStackedWidget(this)),
      m_progress(nullptr),
      m_message(new ContentMessage(SymbolName::tray, u"Nothing here"_s, {})),
      m_listPage(new QWidget),
      m_view(new BrowseRowsView(m_listPage)),
      m_rows(new BrowseListModel(this)),
      m_jumpBar(new JumpBar(m_listPage)) {
  setObjectName(u"browseListView"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_stack);
  // The loading page has to be the first one added: the next line looks for its bar at index 0,
  // and refreshContent returns to it by that index.
  m_stack->addWidget(ContentParts::loadingPage(m_stack));
  m_progress = m_stack->widget(0)->findChild<QProgressBar*>();
  m_message->setObjectName(u"browseListMessage"_s);
  m_stack->addWidget(m_message);

  auto* listLayout = new QVBoxLayout(m_listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listLayout->addWidget(m_view);
  m_truncationNote = ContentParts::truncationNote(m_listPage);
  listLayout->addWidget(m_truncationNote);
  m_stack->addWidget(m_listPage);

  m_rows->setNumbered(m_numbered);
  m_view->setObjectName(u"browseList"_s);
  m_view->setModel(m_rows);
  m_rowDelegate = new BrowseRowDelegate(m_model, m_view);
  m_view->setItemDelegate(m_rowDelegate);
  // Every row has the same height: the view never asks rows it does not draw.
  m_view->setUniformItemSizes(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setFrameShape(QFrame::NoFrame);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_view->setAccessibleName(u"Items"_s);
  m_view->viewport()->installEventFilter(this);
  connect(m_view, &QListView::customContextMenuRequested, this, &BrowseListView::showMenu);
  ItemViewKeys::install(m_view, {.activate =
                                     [this](const std::vector<int>&) {
                                       if (const std::optional<int> row = actionRow()) {
                                         activate(*row);
                                         return true;
                                       }
                                       return false;
                                     },
                                 .remove = {},
                                 .menu = [this](const QPoint& at) { showMenu(at); }});
  connect(m_view, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { activate(index.row()); });

  m_jumpBar->hide();
  connect(m_jumpBar, &JumpBar::letterPressed, this, &BrowseListView::jumpToLetter);

  connect(&m_model, &ombrix::AppModel::contentRevisionChanged, this,
          &BrowseListView::revisionMaybeChanged);
  connect(&m_model, &ombrix::AppModel::householdsChanged, this,
          &BrowseListView::revisionMaybeChanged);
  connect(&m_model, &ombrix::AppModel::selectedCoordinatorIdChanged, this,
          &BrowseListView::revisionMaybeChanged);
  refreshContent();
}

BrowseListView::~BrowseListView() {
  // The rows' model lets go of the list before the list goes.
  m_rows->setList(nullptr);
}

int64_t BrowseListView::revision() const {
  return m_model.contentRevisionOf(revisionKey(m_objectId));
}

QWidget* BrowseListView::currentContent() const {
  return m_stack->currentWidget();
}

// A show that does not come from the window system always loads, even at an unchanged revision,
// because hideEvent may have cancelled the load before it.
void BrowseListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window restored from minimised shows the list it had, every page loaded so far, unless
  // its content changed meanwhile.
  if (event->spontaneous() && m_list) {
    revisionMaybeChanged();
  } else {
    runLoad();
  }
}

void BrowseListView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A load still running is of no use to a hidden list: its end is ignored. A minimised window
  // keeps its lists, and their loads.
  if (!event->spontaneous()) {
    m_load.cancel();
  }
}

// While the view is hidden, a change is neither loaded nor recorded: the next ordinary show loads
// anyway and takes the revision then.
void BrowseListView::revisionMaybeChanged() {
  const int64_t now = revision();
  if (now == m_revision) {
    return;
  }
  if (isVisible()) {
    runLoad();
  }
}

void BrowseListView::runLoad() {
  // Recorded before the load starts, so a change that comes in while it runs differs from
  // m_revision and loads again.
  m_revision = revision();
  ++m_loads;
  QFuture<void> done;
  if (!m_list) {
    m_list = std::make_unique<ombrix::PagedList<BrowseItem>>(
        m_model.browseLoader(m_model.currentHouseholdId().value_or(std::string()), m_objectId));
    connect(m_list.get(), &ombrix::PagedListBase::totalChanged, this,
            &BrowseListView::refreshContent);
    connect(m_list.get(), &ombrix::PagedListBase::errorChanged, this,
            &BrowseListView::refreshContent);
    m_rows->setList(m_list.get());
    done = m_list->loadInitial(ombrix::PagedListBase::kPageSize);
  } else {
    done = m_list->reload(ombrix::PagedListBase::kPageSize);
  }
  m_load.start(done, [this] { Q_EMIT loadFinished(); });
}

// A null total means no answer yet. An error is looked at only when the total is 0; with rows to
// show, the rows stay and the error is not displayed. An alphabetical list of 100 entries gets no
// jump bar, one of 101 does.
void BrowseListView::refreshContent() {
  const std::optional<int> total = m_list ? m_list->total() : std::nullopt;
  if (!total) {
    m_stack->setCurrentIndex(0);
  } else if (*total == 0) {
    const std::optional<QString> error = m_list->error();
    m_message->setTitle(error ? u"Couldn't load"_s : u"Nothing here"_s);
    m_message->setMessage(error.value_or(QString()));
    m_stack->setCurrentWidget(m_message);
  } else {
    m_stack->setCurrentWidget(m_listPage);
  }
  ContentParts::updateTruncationNote(m_truncationNote, m_list.get());
  const bool jumpBar = m_alphabetical && total && *total >= kJumpBarFrom;
  m_jumpBar->setVisible(jumpBar);
  // The margin is changed before placeJumpBar runs, since that reads the viewport's width to find
  // the free column. A margin of 0 gives the column back to the rows. The cast holds because the
  // constructor makes m_view a BrowseRowsView.
  static_cast<BrowseRowsView*>(m_view)->setTrailingMargin(jumpBar ? m_jumpBar->sizeHint().width()
                                                                  : 0);
  if (jumpBar) {
    placeJumpBar();
  }
}

void BrowseListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeJumpBar();
}

void BrowseListView::placeJumpBar() {
  const QSize hint = m_jumpBar->sizeHint();
  const QRect area = m_view->geometry();
  // In the list's trailing margin, just past the rows and so clear of the scroll bar however it
  // shows, from the list's top to its bottom: the margin is nobody's to paint, so the bar covers
  // all of it (its letters centred). The rows' area narrows when the scroll bar appears after
  // the rows arrive: its resize places the bar again, and the list repaints the column the bar
  // left.
  const QWidget* rows = m_view->viewport();
  // The bar and the view are both children of m_listPage, so area and the mapped point share its
  // coordinates. For a viewport 380 pixels wide at x 0, left is 380, the first column past the
  // rows.
  const int left = rows->mapTo(m_jumpBar->parentWidget(), QPoint(rows->width(), 0)).x();
  const QRect place(left, area.top(), hint.width(), area.height());
  if (m_jumpBar->geometry() != place) {
    m_jumpBar->setGeometry(place);
    m_view->update();
  }
  m_jumpBar->raise();
}

std::optional<int> BrowseListView::actionRow() const {
  const std::vector<int> rows = ItemViewKeys::keyRows(m_view);
  if (rows.empty()) {
    return std::nullopt;
  }
  const int current = m_view->currentIndex().row();
  // With rows 3, 4 and 5 to act on, a current row 4 is chosen; a current row 9 lies outside them,
  // and the first, 3, is taken.
  return std::find(rows.begin(), rows.end(), current) != rows.end() ? current : rows.front();
}

void BrowseListView::showMenu(const QPoint& at) {
  if (QMenu* menu = contextMenuAt(at)) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(at));
  }
}

QMenu* BrowseListView::contextMenuAt(const QPoint& pos) {
  const QModelIndex clicked = m_view->indexAt(pos);
  // A click inside a multiple selection keeps it; one on a row outside replaces it. The menu still
  // acts on the one row from actionRow.
  if (clicked.isValid() && !m_view->selectionModel()->isSelected(clicked)) {
    m_view->selectionModel()->setCurrentIndex(clicked, QItemSelectionModel::ClearAndSelect);
  }
  const std::optional<int> row = clicked.isValid() ? actionRow() : std::nullopt;
  if (!row) {
    return nullptr;
  }
  const std::optional<BrowseItem> item = m_rows->loadedItem(*row);
  if (!item) {
    return nullptr;
  }
  // The menu's actions run later, when a page may have replaced the entry or the view may be gone.
  // They carry their own copy of the item and a QPointer, and do nothing once the view is
  // destroyed.
  QPointer<BrowseListView> self(this);
  std::function<void()> open = [self, item = *item] {
    if (self) {
      self->m_onOpen(item);
    }
  };
  std::function<void()> remove;
  if (m_onDelete) {
    remove = [self, item = *item] {
      if (self) {
        self->m_onDelete(item);
      }
    };
  }
  return PlayMenu::build(m_model, *item, std::move(open), std::move(remove), this);
}

void BrowseListView::activate(int row) {
  const std::optional<BrowseItem> item = m_rows->loadedItem(row);
  if (!item) {
    return;
  }
  if (item->browsable) {
    m_onOpen(*item);
  } else {
    m_model.playItem(*item);
  }
}

bool BrowseListView::eventFilter(QObject* watched, QEvent* event) {
  // The viewport can change size without this widget doing so, as when a scroll bar appears.
  // isHidden, unlike isVisible, stays false for a bar that is merely on a page not shown at the
  // moment, so such a bar is still placed.
  if (watched == m_view->viewport() && event->type() == QEvent::Resize && !m_jumpBar->isHidden()) {
    placeJumpBar();
  }
  return QWidget::eventFilter(watched, event);
}

// One jump runs at a time: m_jumping and the disabled bar hold off further presses until the
// lookup ends, and both outcomes undo them and emit jumpFinished. A lookup that fails or finds no
// position leaves the list where it is.
void BrowseListView::jumpToLetter(const QString& label) {
  if (m_jumping) {
    return;
  }
  m_jumping = true;
  m_jumpBar->setEnabled(false);
  m_jump.start(
      m_model.browseLetterIndex(m_objectId, label.toStdString()),
      [this](std::optional<int> position) {
        if (position) {
          const int total = m_list ? m_list->total().value_or(0) : 0;
          // The position may lie past the current total: with 250 rows, 260 becomes 249. With no
          // rows the target is 0, which has no valid index, and nothing moves. The row need not be
          // loaded, as the model has one for every entry.
          const int target = std::min(*position, std::max(total - 1, 0));
          const QModelIndex index = m_rows->index(target);
          if (index.isValid()) {
            m_view->scrollTo(index, QAbstractItemView::PositionAtTop);
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
          }
        }
        m_jumping = false;
        m_jumpBar->setEnabled(true);
        Q_EMIT jumpFinished();
      },
      [this](const std::exception_ptr&) {
        m_jumping = false;
        m_jumpBar->setEnabled(true);
        Q_EMIT jumpFinished();
      });
}
