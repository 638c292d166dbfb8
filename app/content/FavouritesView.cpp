/*
 * Loads the favourites into one BrowseItemsModel that a grid and a list both display, and picks
 * the page of m_stack that suits the state. m_reload decides when runLoad runs; the finished load
 * fills m_items and ends in refreshContent. A click on the picker only writes the setting, whose
 * change signal leads to refreshContent too. The selection is kept as an id in m_selected, apart
 * from both views, so it can be put back after rows are replaced or the layout changes.
 */
#include "content/FavouritesView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "content/ContentParts.h"
#include "content/ContentReload.h"
#include "content/FullLoad.h"
#include "content/ItemListView.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/BrowseItemsModel.h"
#include "widgets/ContentMessage.h"
#include "widgets/SymbolNames.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

namespace {

// Both the revision in loadKey and the load itself take this id, so the key and the loaded content
// speak of the same container.
const std::string kFavourites = "FV:2";

}  // namespace

// Members are initialised in the header's order, so m_stack and m_items exist before the pages and
// views built on them.
FavouritesView::FavouritesView(ombrix::AppModel& model, ombrix::AppSettings& settings,
                               QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_settings(settings),
      m_gridButton(ContentParts::symbolButton(SymbolName::squareGrid2x2, u"Grid"_s, this)),
      m_listButton(ContentParts::symbolButton(SymbolName::listBullet, u"List"_s, this)),
      m_stack(new QStackedWidget(this)),
      m_loading(ContentParts::loadingPage(m_stack)),
      m_message(new ContentMessage(SymbolName::star, {}, {}, m_stack)),
      m_items(new BrowseItemsModel(this)),
      m_grid(new ItemListView(model, m_items, ItemListView::Layout::grid, m_stack)),
      m_list(new ItemListView(model, m_items, ItemListView::Layout::list, m_stack)),
      m_reload(new ContentReload(
          this, ContentReload::Policy::everyShow, [this] { return loadKey(); },
          [this] { runLoad(); })) {
  setObjectName(u"favouritesView"_s);
  m_items->setOpensContainers(false);
  // ItemListView names its list layout "itemList"; the grid already has a name of its own.
  m_list->setObjectName(u"favouritesList"_s);
  m_message->setObjectName(u"favouritesMessage"_s);

  QVBoxLayout* layout = ContentParts::screenColumn(this);
  QHBoxLayout* header = ContentParts::headerRow(layout);
  header->addWidget(ContentParts::titleLabel(u"Favourites"_s, this));
  header->addStretch();
  // The picker: two segments, grid and list.
  m_gridButton->setObjectName(u"gridButton"_s);
  m_listButton->setObjectName(u"listButton"_s);
  auto* picker = new QButtonGroup(this);
  picker->setExclusive(true);
  for (QToolButton* button : {m_gridButton, m_listButton}) {
    button->setCheckable(true);
    button->setToolTip(u"Show as grid or list"_s);
    picker->addButton(button);
    header->addWidget(button);
  }
  layout->addWidget(m_stack, 1);
  m_stack->addWidget(m_loading);
  m_stack->addWidget(m_message);
  m_stack->addWidget(m_grid);
  m_stack->addWidget(m_list);

  // Connected to clicked rather than toggled: the setChecked calls in refreshContent emit no
  // clicked, so they never write the setting back.
  connect(m_gridButton, &QToolButton::clicked, this,
          [this] { m_settings.setFavouritesAsGrid(true); });
  connect(m_listButton, &QToolButton::clicked, this,
          [this] { m_settings.setFavouritesAsGrid(false); });
  connect(&m_settings, &ombrix::AppSettings::favouritesAsGridChanged, this,
          &FavouritesView::refreshContent);
  for (ItemListView* view : {m_grid, m_list}) {
    connect(view, &ItemListView::selectedIdChanged, this, &FavouritesView::select);
  }
  // The grid takes the keyboard focus with a click, as a list does.
  m_grid->setFocusPolicy(Qt::StrongFocus);

  // These signals only prompt a comparison of loadKey; one that leaves household and revision as
  // they were loads nothing.
  m_reload->follow(&m_model, &ombrix::AppModel::contentRevisionChanged,
                   &ombrix::AppModel::householdsChanged,
                   &ombrix::AppModel::selectedCoordinatorIdChanged);
  refreshContent();
}

FavouritesView::~FavouritesView() = default;

// Household "H1" at revision 3 gives "H1#3"; without a household it is "#3".
QString FavouritesView::loadKey() const {
  return QString::fromStdString(m_model.currentHouseholdId().value_or(std::string())) + u'#' +
         QString::number(m_model.contentRevisionOf(kFavourites));
}

QWidget* FavouritesView::currentContent() const {
  return m_stack->currentWidget();
}

void FavouritesView::runLoad() {
  FullLoad load = startFullLoad(m_model, kFavourites);
  // A newer load replaces this one in the slot: its end is then dropped, so the newest key's
  // favourites are the ones that stay.
  m_load.start(load.done, [this, list = load.list] {
    // The lambda's copy of the pointer keeps the list alive while it fills; m_favourites holds the
    // previous one until here.
    m_favourites = list;
    m_applying = true;
    m_items->setItems(list->loadedItems());
    m_applying = false;
    refreshContent();
    Q_EMIT loadFinished();
  });
}

void FavouritesView::select(const std::optional<QString>& id) {
  // Rows that go with a new list say nothing about what the user selected.
  if (m_applying || id == m_selected) {
    return;
  }
  // Set before the views are told: a view that then changes its selection signals the same id
  // again, and the check above ends that round.
  m_selected = id;
  for (ItemListView* view : {m_grid, m_list}) {
    view->selectId(m_selected);
  }
}

void FavouritesView::refreshContent() {
  const bool asGrid = m_settings.favouritesAsGrid();
  // An exclusive group ignores unchecking its checked button, so on a change to the list the
  // second call does the work: checking List unchecks Grid.
  m_gridButton->setChecked(asGrid);
  m_listButton->setChecked(!asGrid);
  const std::optional<int> total = m_favourites ? m_favourites->total() : std::nullopt;
  if (!total) {
    m_stack->setCurrentWidget(m_loading);
    return;
  }
  // An error is shown only when the total is zero; otherwise the entries that did load are shown.
  if (*total == 0) {
    const std::optional<QString> error = m_favourites->error();
    m_message->setTitle(error ? u"Couldn't load favourites"_s : u"No Sonos Favourites"_s);
    m_message->setMessage(error.value_or(u"Add favourites in the Sonos phone app."_s));
    m_stack->setCurrentWidget(m_message);
    return;
  }
  ItemListView* shown = asGrid ? m_grid : m_list;
  // The selection follows the favourite, across a reload and across grid and list.
  shown->selectId(m_selected);
  // Asked before the switch, because the old page is hidden by it and loses the focus.
  const bool hadFocus = m_stack->currentWidget() != nullptr &&
                        m_stack->currentWidget()->hasFocus();
  m_stack->setCurrentWidget(shown);
  if (hadFocus) {
    shown->setFocus();
  }
}
