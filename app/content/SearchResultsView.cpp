/*
 * Turns the model's search text into sectioned rows. A change of household or term reaches
 * restart, which waits out the typing pause and then calls run; run starts the library search and
 * the two list loads, and the last of them to end stores the results and calls refresh. sections()
 * is the one source of what is shown: refresh builds rows from it, and itemForTag resolves a row's
 * tag against it for activation and the menu. m_run numbers the searches so that a late one can't
 * overwrite newer results, and m_selected follows the selected row by tag, not by index.
 */
#include "content/SearchResultsView.h"

#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

#include "content/ContentParts.h"
#include "content/ContentReload.h"
#include "content/TextMatch.h"
#include "model/AppModel.h"
#include "model/Continuations.h"
#include "model/PagedList.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/BrowseItems.h"
#include "widgets/ContentMessage.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/PlayMenu.h"
#include "widgets/SymbolNames.h"

using namespace Qt::StringLiterals;

namespace {

// A row's tag, "<section title>|<item id>", beside the roles the row delegate reads.
constexpr int kTagRole = Qt::UserRole + 40;
// A tag stored under a role the delegate reads would overwrite that role's data. Only SectionRole
// is compared, so a role numbered above it needs its own check.
static_assert(kTagRole > BrowseItems::SectionRole);

// Keeps the input order and copies the hits, since the lists they come from are freed with the
// search.
std::vector<ombrix::BrowseItem> matching(const std::vector<ombrix::BrowseItem>& items,
                                         const textmatch::TitleMatcher& matcher) {
  std::vector<ombrix::BrowseItem> out;
  for (const ombrix::BrowseItem& item : items) {
    if (matcher.matches(QString::fromStdString(item.title))) {
      out.push_back(item);
    }
  }
  return out;
}

}  // namespace

SearchResultsView::SearchResultsView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_stack(new QStackedWidget(this)),
      m_message(new ContentMessage(SymbolName::magnifyingglass, QString())),
      m_list(new QListWidget),
      m_progress(new QProgressBar(m_list)),
      m_reload(new ContentReload(
          this, ContentReload::Policy::keyChanges, [this] { return key(); },
          [this] { restart(); })) {
  setObjectName(u"searchResultsView"_s);
  setWindowTitle(u"Search"_s);
  QVBoxLayout* layout = ContentParts::screenColumn(this);
  ContentParts::headerRow(layout)->addWidget(ContentParts::titleLabel(u"Search"_s, this));
  m_message->setObjectName(u"searchContentMessage"_s);
  m_stack->addWidget(m_message);
  m_list->setObjectName(u"searchResultsListWidget"_s);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Section headers are lower than the rows.
  m_list->setUniformItemSizes(false);
  m_list->setItemDelegate(new BrowseRowDelegate(m_model, m_list));
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list->setAccessibleName(u"Search results"_s);
  m_stack->addWidget(m_list);
  layout->addWidget(m_stack);
  m_progress->setObjectName(u"searchingProgressBar"_s);
  // An empty range makes the bar a busy indicator: the calls report no progress to show.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedSize(60, 8);
  m_progress->hide();

  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    m_selected = items.isEmpty() ? std::nullopt
                                 : std::optional<QString>(items.front()->data(kTagRole).toString());
  });
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (item->data(kTagRole).isValid()) {
      // The selection comes first: activateSelected reads m_selected, which the selection handler
      // above sets while selectTag runs.
      selectTag(item->data(kTagRole).toString());
      activateSelected();
    }
  });
  connect(m_list, &QListWidget::customContextMenuRequested, this, &SearchResultsView::showMenu);
  ItemViewKeys::install(m_list, {.activate =
                                     [this](const std::vector<int>& rows) {
                                       // Expects at least one row. Making it current updates
                                       // m_selected before the activation reads it.
                                       m_list->setCurrentRow(rows.front());
                                       activateSelected();
                                       return true;
                                     },
                                 .remove = {},
                                 .menu = [this](const QPoint& at) { showMenu(at); }});

  m_reload->follow(&m_model, &ombrix::AppModel::searchTextChanged,
                   &ombrix::AppModel::householdsChanged,
                   &ombrix::AppModel::selectedCoordinatorIdChanged);
  // Gives the stack a valid page first; the key check after it may start the first search.
  refresh();
  m_reload->keyMaybeChanged();
}

SearchResultsView::~SearchResultsView() {
  // A pause still pending would call run on this view.
  m_pause.cancel();
}

QString SearchResultsView::term() const {
  return textmatch::searchTerm(m_model.searchText());
}

// term() keeps line breaks inside the text; simplified() folds each run of whitespace into one
// space, so the title stays on one line. The width is measured in the font of the message's own
// title label, which has to exist under that name.
QString SearchResultsView::shownTerm() const {
  // The message wraps its title: a term pasted whole from somewhere would fill the screen, or
  // widen the window when it has no space to break at.
  const QFont font = m_message->findChild<QWidget*>(u"titleLabel"_s)->font();
  return QFontMetrics(font).elidedText(term().simplified(), Qt::ElideRight, designPixels(360));
}

// Uses the trimmed term, so "beat" and "beat " share the key "H1|beat" and a trailing space is no
// new search.
std::string SearchResultsView::key() const {
  return m_model.currentHouseholdId().value_or(std::string()) + "|" + term().toStdString();
}

void SearchResultsView::restart() {
  // The running search is dropped: its calls finish, its results are not used.
  m_pause.cancel();
  // Counted up for an empty term as well, so results still on their way when the field is cleared
  // are not stored.
  const uint64_t run = ++m_run;
  if (term().isEmpty()) {
    refresh();
    return;
  }
  refresh();
  // Each restart cancels the pause before it: with key changes at 0, 100 and 200 ms, the search
  // starts at about 450 ms.
  m_pause = m_model.scheduler().singleShot(std::chrono::milliseconds(kDebounceMs), this,
                                           [this, run] { this->run(run); });
}

// Term and household are read once, after the pause, so both lists and the final matching work on
// the same values even if the model changes meanwhile.
void SearchResultsView::run(uint64_t run) {
  const QString searched = term();
  const std::string household = m_model.currentHouseholdId().value_or(std::string());
  m_searching = true;
  refresh();

  // Shared by the callbacks below, which keeps the paged lists alive until the last of them has
  // run.
  struct Search {
    std::unique_ptr<ombrix::PagedList<ombrix::BrowseItem>> favourites;
    std::unique_ptr<ombrix::PagedList<ombrix::BrowseItem>> playlists;
    std::optional<ombrix::SearchResults> library;
    bool libraryDone = false;
    bool listsDone = false;
  };
  auto search = std::make_shared<Search>();
  search->favourites = std::make_unique<ombrix::PagedList<ombrix::BrowseItem>>(
      m_model.browseLoader(household, "FV:2"));
  search->playlists = std::make_unique<ombrix::PagedList<ombrix::BrowseItem>>(
      m_model.browseLoader(household, "SQ:"));

  // Both branches end here. The first to arrive finds the other's flag still false and returns;
  // the second has everything and does the storing.
  const auto finish = [this, run, searched, search] {
    if (!search->libraryDone || !search->listsDone) {
      return;
    }
    if (run == m_run) {
      const textmatch::TitleMatcher matcher(searched);
      m_favourites = matching(search->favourites->loadedItems(), matcher);
      m_playlists = matching(search->playlists->loadedItems(), matcher);
      m_results = search->library;
      // Only a failed library search sets an error; the lists add whatever they loaded. refresh
      // shows the error only when no section has rows.
      m_error = search->library
                    ? std::nullopt
                    : std::optional<QString>(u"The music library couldn't be searched."_s);
    }
    m_searching = false;
    refresh();
    Q_EMIT searchFinished();
  };

  // The library search runs beside the two lists, which load one after the other.
  ombrix::whenReady(m_model.searchLibrary(searched.toStdString()), this,
                    [search, finish](ombrix::CoreResult<ombrix::SearchResults> result) {
                      if (result.ok()) {
                        search->library = std::move(result).value();
                      }
                      // Set on failure too, or finish would wait forever for this half.
                      search->libraryDone = true;
                      finish();
                    });
  ombrix::whenReady(search->favourites->loadInitial(kListCap), this, [this, search, finish] {
    ombrix::whenReady(search->playlists->loadInitial(kListCap), this, [search, finish] {
      // Set in the inner callback only, because the playlists are the later of the two loads.
      search->listsDone = true;
      finish();
    });
  });
}

// The order here is the order on screen, and dropping empty sections avoids headers with no rows
// under them. The titles are also the first half of each row's tag, so they must differ from one
// another.
std::vector<SearchResultsView::Section> SearchResultsView::sections() const {
  std::vector<Section> all = {
      {u"Favourites"_s, m_favourites},
      {u"Sonos Playlists"_s, m_playlists},
      {u"Artists"_s, m_results ? m_results->artists : std::vector<ombrix::BrowseItem>()},
      {u"Albums"_s, m_results ? m_results->albums : std::vector<ombrix::BrowseItem>()},
      {u"Tracks"_s, m_results ? m_results->tracks : std::vector<ombrix::BrowseItem>()},
  };
  std::erase_if(all, [](const Section& s) { return s.items.empty(); });
  return all;
}

// The section is part of the comparison because one id can appear under two sections, for instance
// as a favourite and as an album. A header's tag has no "|" and so finds nothing.
std::optional<ombrix::BrowseItem> SearchResultsView::itemForTag(const QString& tag) const {
  for (const Section& section : sections()) {
    for (const ombrix::BrowseItem& item : section.items) {
      if (section.title + u'|' + QString::fromStdString(item.id) == tag) {
        return item;
      }
    }
  }
  return std::nullopt;
}

// The selection signal fires inside setCurrentRow, so m_selected is up to date on return. An
// unknown tag leaves the selection as it was.
void SearchResultsView::selectTag(const QString& tag) {
  for (int i = 0; i < m_list->count(); ++i) {
    if (m_list->item(i)->data(kTagRole).toString() == tag) {
      m_list->setCurrentRow(i);
      return;
    }
  }
}

void SearchResultsView::activateSelected() {
  // Looked up again at each activation, so a selection whose item has since left the results does
  // nothing.
  const std::optional<ombrix::BrowseItem> item =
      m_selected ? itemForTag(*m_selected) : std::nullopt;
  if (!item) {
    return;
  }
  // A playlist plays even when it is browsable.
  if (item->browsable && item->kind != ombrix::ItemKind::playlist) {
    m_model.showInLibrary(*item);
  } else {
    m_model.playItem(*item);
  }
}

// The point is in viewport coordinates, as itemAt expects; the popup position is mapped from the
// viewport for the same reason.
void SearchResultsView::showMenu(const QPoint& at) {
  QListWidgetItem* row = m_list->itemAt(at);
  const std::optional<ombrix::BrowseItem> item =
      row != nullptr ? itemForTag(row->data(kTagRole).toString()) : std::nullopt;
  if (!item) {
    return;
  }
  // popup() returns at once, so the action can run after the model is gone or the rows were
  // rebuilt: hence the guarded pointer and the item's own copy.
  QPointer<ombrix::AppModel> guard(&m_model);
  QMenu* menu = PlayMenu::build(
      m_model, *item,
      [guard, item = *item] {
        if (guard) {
          guard->showInLibrary(item);
        }
      },
      {}, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A menu that is never shown is never closed, so WA_DeleteOnClose would not free it.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(m_list->viewport()->mapToGlobal(at));
}

void SearchResultsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeProgress();
}

// The bar floats over the list outside any layout, so it is centred by hand: a list 600 wide and a
// bar 60 wide give x = 270. Raising it keeps it above the list's viewport.
void SearchResultsView::placeProgress() {
  m_progress->move((m_list->width() - m_progress->width()) / 2, designPixels(6));
  m_progress->raise();
}

void SearchResultsView::refresh() {
  const std::vector<Section> shown = sections();
  // While a search runs the list page stays up even without rows, since the progress bar is a
  // child of the list.
  if (shown.empty() && !m_searching) {
    m_message->setTitle(u"No results for \u201C"_s + shownTerm() + u"\u201D"_s);
    m_message->setMessage(m_error.value_or(QString()));
    m_stack->setCurrentWidget(m_message);
    return;
  }
  m_stack->setCurrentWidget(m_list);
  m_progress->setVisible(m_searching);
  placeProgress();
  // Rebuilt only when the rows change; the selection follows its tag.
  QStringList tags;
  // Must add tags in the same order as the build loop below, one per header and one per row, or
  // the comparison fails each time and the list is rebuilt.
  for (const Section& section : shown) {
    tags << section.title;
    for (const ombrix::BrowseItem& item : section.items) {
      tags << section.title + u'|' + QString::fromStdString(item.id);
    }
  }
  QStringList current;
  for (int i = 0; i < m_list->count(); ++i) {
    current << m_list->item(i)->data(kTagRole).toString();
  }
  if (current == tags && m_list->count() > 0) {
    return;
  }
  const std::optional<QString> keep = m_selected;
  // Clearing and selecting would run the selection handler halfway through the rebuild. It stays
  // silent until the rows are complete, and m_selected is then read back from the list.
  m_list->blockSignals(true);
  m_list->clear();
  for (const Section& section : shown) {
    auto* header = new QListWidgetItem(section.title, m_list);
    header->setData(BrowseItems::SectionRole, section.title);
    header->setData(kTagRole, section.title);
    // Without flags a header can't be selected, and the arrow keys pass over it.
    header->setFlags(Qt::NoItemFlags);
    for (const ombrix::BrowseItem& item : section.items) {
      auto* row = new QListWidgetItem(QString::fromStdString(item.title), m_list);
      const QString tag = section.title + u'|' + QString::fromStdString(item.id);
      row->setData(kTagRole, tag);
      row->setData(BrowseItems::ItemRole, BrowseItems::itemData(item));
      row->setData(BrowseItems::IdRole, QString::fromStdString(item.id));
      row->setData(Qt::AccessibleTextRole, BrowseItems::accessibleName(item));
      row->setData(Qt::AccessibleDescriptionRole, BrowseItems::rowHint(item));
      if (keep && *keep == tag) {
        m_list->setCurrentItem(row);
      }
    }
  }
  m_list->blockSignals(false);
  // If the kept tag is gone, nothing is selected and m_selected becomes empty.
  const QList<QListWidgetItem*> selected = m_list->selectedItems();
  m_selected = selected.isEmpty()
                   ? std::nullopt
                   : std::optional<QString>(selected.front()->data(kTagRole).toString());
}
