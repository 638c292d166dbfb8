/*
 * Fills one list from two containers loaded in turn and keeps the user's selection across reloads.
 * ContentReload decides when to load and calls runLoad, which hands the future of loadStations to
 * m_load; the completion then swaps the rows, restores the selection and picks the page. m_loaded
 * ties these steps together: while it is false, a selection change counts as a side effect of the
 * swap and m_selected keeps the earlier choice.
 */
#include "content/RadioView.h"

#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "content/ContentParts.h"
#include "content/ContentReload.h"
#include "content/FullLoad.h"
#include "content/ItemListView.h"
#include "model/AppModel.h"
#include "model/Continuations.h"
#include "model/CoreBridge.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/BrowseItems.h"
#include "widgets/BrowseItemsModel.h"
#include "widgets/ContentMessage.h"
#include "widgets/SymbolNames.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

namespace {

const std::string kStations = "R:0/0";
const std::string kFavourites = "FV:2";

// Runs `fn` on the GUI thread once `done` finishes, unless it was cancelled.
template <class Fn>
void afterOnGuiThread(const QFuture<void>& done, Fn fn) {
  ombrix::whenFinished(done, [fn = std::move(fn)](const QFuture<void>& finished) mutable {
    // A cancelled load drops fn and its share of the promise. Once the last share is gone,
    // QPromise's destructor cancels the result, so nobody waits on it forever.
    if (!finished.isCanceled()) {
      fn();
    }
  });
}

// The stations, then the favourites that are streams.
QFuture<std::vector<BrowseItem>> loadStations(ombrix::AppModel& model) {
  FullLoad stations = startFullLoad(model, kStations);
  // Shared because QPromise is move-only, while the first callback has to pass it on to the
  // second.
  auto promise = std::make_shared<QPromise<std::vector<BrowseItem>>>();
  promise->start();
  QFuture<std::vector<BrowseItem>> result = promise->future();
  QPointer<ombrix::AppModel> guard(&model);
  afterOnGuiThread(stations.done, [guard, promise, stationList = stations.list] {
    // Without the model the favourites can't be requested, so the result is finished with the
    // stations alone.
    if (!guard) {
      promise->addResult(stationList->loadedItems());
      promise->finish();
      return;
    }
    FullLoad favourites = startFullLoad(*guard, kFavourites);
    afterOnGuiThread(favourites.done,
                         [promise, stationList, favouriteList = favourites.list] {
                           std::vector<BrowseItem> items = stationList->loadedItems();
                           // Stations [A, B] and favourites [song, stream C] give [A, B, C]; the
                           // streams keep the favourites' order.
                           for (BrowseItem& item : favouriteList->loadedItems()) {
                             if (BrowseItems::isStream(item)) {
                               items.push_back(std::move(item));
                             }
                           }
                           promise->addResult(std::move(items));
                           promise->finish();
                         });
  });
  return result;
}

}  // namespace

RadioView::RadioView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_stack(new QStackedWidget(this)),
      m_loading(ContentParts::loadingPage(m_stack)),
      m_message(new ContentMessage(SymbolName::dotRadiowavesLeftAndRight, u"No radio stations"_s,
                                   u"Favourite a station in the Sonos phone app to see it here."_s,
                                   m_stack)),
      m_items(new BrowseItemsModel(this)),
      m_list(new ItemListView(model, m_items, ItemListView::Layout::list, m_stack)),
      m_reload(new ContentReload(
          this, ContentReload::Policy::everyShow, [this] { return loadKey(); },
          [this] { runLoad(); })) {
  setObjectName(u"radioView"_s);
  m_items->setOpensContainers(false);
  m_list->setObjectName(u"radioList"_s);
  m_list->setAccessibleName(u"Radio stations"_s);
  m_message->setObjectName(u"radioMessage"_s);
  QVBoxLayout* layout = ContentParts::screenColumn(this);
  QHBoxLayout* header = ContentParts::headerRow(layout);
  header->addWidget(ContentParts::titleLabel(u"Radio"_s, this));
  header->addStretch();
  layout->addWidget(m_stack, 1);
  m_stack->addWidget(m_loading);
  m_stack->addWidget(m_message);
  m_stack->addWidget(m_list);

  connect(m_list, &ItemListView::selectedIdChanged, this, [this](const std::optional<QString>& id) {
    if (m_loaded) {
      m_selected = id;
    }
  });
  m_reload->follow(&m_model, &ombrix::AppModel::contentRevisionChanged,
                   &ombrix::AppModel::householdsChanged,
                   &ombrix::AppModel::selectedCoordinatorIdChanged);
  // The loading page is chosen only here: from the first finished load on, the stack moves between
  // list and message.
  m_stack->setCurrentWidget(m_loading);
}

RadioView::~RadioView() = default;

// Household "H1" with favourites at revision 4 and stations at 7 gives "H1#4#7"; with no household
// it is "#4#7".
QString RadioView::loadKey() const {
  return QString::fromStdString(m_model.currentHouseholdId().value_or(std::string())) + u'#' +
         QString::number(m_model.contentRevisionOf(kFavourites)) + u'#' +
         QString::number(m_model.contentRevisionOf(kStations));
}

QWidget* RadioView::currentContent() const {
  return m_stack->currentWidget();
}

void RadioView::runLoad() {
  m_load.start(loadStations(m_model), [this](std::vector<BrowseItem> items) {
    // Replacing the rows can clear the list's selection. With the flag down that change is not
    // written to m_selected, which selectId needs right after.
    m_loaded = false;
    // Read before the move, after which the vector's contents are unspecified.
    const bool empty = items.empty();
    m_items->setItems(std::move(items));
    m_list->selectId(m_selected);
    m_loaded = true;
    m_stack->setCurrentWidget(empty ? static_cast<QWidget*>(m_message) : m_list);
    Q_EMIT loadFinished();
  });
}
