/*
 * Shows the model's segment and path as a picker, a breadcrumb and one list, and turns clicks into
 * changes of those two model values. Control runs in a circle: Back, a segment, a crumb or an
 * opened item writes to the model, the model's signals call refresh(), and refresh() derives the
 * title, page, crumbs and list from the model again. No click handler changes the list directly.
 * m_browseFor and m_pathSignature remember what the list and the crumbs were built for, so a
 * refresh that changes neither leaves both in place.
 */
#include "content/LibraryView.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "content/BrowseListView.h"
#include "content/ContentParts.h"
#include "model/AppModel.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/ContentMessage.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"
#include "widgets/PlayMenu.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;
using ombrix::LibrarySegment;

namespace {

// A breadcrumb of the path: as wide as its name up to a cap, and narrower, its name cut with an
// ellipsis, when a deep path does not fit the row (a crumb never widens the window).
class CrumbButton final : public QToolButton {
 public:
  // simplified() turns line breaks and runs of spaces into single spaces, so the name stays on one
  // line. `widest` caps the name alone, not the whole button.
  CrumbButton(const QString& name, int widest, QWidget* parent)
      : QToolButton(parent), m_name(name.simplified()), m_widest(widest) {
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(OutsideText::forMenu(m_name));
  }

  // With 20 pixels of chrome, a 350-pixel name and a cap of 200, the whole width is 370 and the
  // hint is 220. A 100-pixel name keeps its own width of 120.
  QSize sizeHint() const override {
    const QSize whole = QToolButton::sizeHint();
    return {std::min(whole.width(), chrome() + m_widest), whole.height()};
  }
  // The layout may squeeze a crumb down to its chrome and a single ellipsis, which is what keeps a
  // deep path from setting the window's minimum width.
  QSize minimumSizeHint() const override {
    return {chrome() + fontMetrics().horizontalAdvance(u"\u2026"_s), sizeHint().height()};
  }

 protected:
  // Only the painted text is cut, to fit the current width. The button's text property keeps the
  // whole name, so the size hints do not shrink along with the button.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = OutsideText::forMenu(shown());
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
  }
  // The full name is offered as a tooltip only while it is cut; growing back to full width clears
  // it.
  void resizeEvent(QResizeEvent* event) override {
    QToolButton::resizeEvent(event);
    OutsideText::setToolTip(this, shown() != m_name ? m_name : QString());
  }

 private:
  // The button's width beyond its text.
  int chrome() const {
    // Asks the base class by name: the overridden sizeHint() calls chrome() itself, and going
    // through it would recurse without end.
    return QToolButton::sizeHint().width() - fontMetrics().horizontalAdvance(m_name);
  }
  QString shown() const {
    // At its full width the name shows whole (eliding at the exact advance can cut a letter).
    if (width() >= QToolButton::sizeHint().width()) {
      return m_name;
    }
    // The room for the name is the button's width less its chrome: 90 pixels wide with 20 of
    // chrome leaves 70.
    return fontMetrics().elidedText(m_name, Qt::ElideRight, width() - chrome());
  }

  QString m_name;
  int m_widest;
};

}  // namespace

// There is no default case, so a compiler that checks enum switches can report a segment added
// without a label. The empty result is for values outside the enum.
QString LibraryView::segmentLabel(LibrarySegment segment) {
  switch (segment) {
    case LibrarySegment::artists:
      return u"Artists"_s;
    case LibrarySegment::albumArtists:
      return u"Album Artists"_s;
    case LibrarySegment::albums:
      return u"Albums"_s;
    case LibrarySegment::tracks:
      return u"Tracks"_s;
    case LibrarySegment::genres:
      return u"Genres"_s;
    case LibrarySegment::composers:
      return u"Composers"_s;
    case LibrarySegment::folders:
      return u"Folders"_s;
  }
  return {};
}

// The object id browsed while the path is empty. refresh() also compares these ids to decide
// whether the list must be replaced, so two segments must not share one.
std::string LibraryView::segmentRoot(LibrarySegment segment) {
  switch (segment) {
    case LibrarySegment::artists:
      return "A:ARTIST";
    case LibrarySegment::albumArtists:
      return "A:ALBUMARTIST";
    case LibrarySegment::albums:
      return "A:ALBUM";
    case LibrarySegment::tracks:
      return "A:TRACKS";
    case LibrarySegment::genres:
      return "A:GENRE";
    case LibrarySegment::composers:
      return "A:COMPOSER";
    case LibrarySegment::folders:
      return "S:";
  }
  return {};
}

// Members are initialised in the order the header declares them, and several take an earlier one
// as parent: m_stack comes before its pages, m_library before m_pathBar and m_listHolder,
// m_pathBar before m_pathLayout. Keep that order when adding or moving fields.
LibraryView::LibraryView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(ContentParts::titleLabel(u"Library"_s, this)),
      m_back(new QToolButton(this)),
      m_backAction(new QAction(this)),
      m_stack(new QStackedWidget(this)),
      m_loading(ContentParts::loadingPage(m_stack)),
      m_message(new ContentMessage(
          SymbolName::externaldriveBadgeQuestionmark, u"No music library configured"_s,
          u"No music library configured \u2014 add one in the Sonos phone app."_s, m_stack)),
      m_library(new QWidget(m_stack)),
      m_segments(new QButtonGroup(this)),
      m_pathBar(new QWidget(m_library)),
      m_pathLayout(new QHBoxLayout(m_pathBar)),
      m_listHolder(new QWidget(m_library)) {
  setObjectName(u"libraryView"_s);
  m_message->setObjectName(u"libraryMessage"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The toolbar: Back, then the title.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(designPixels(12), designPixels(12), designPixels(14), designPixels(8));
  m_backAction->setObjectName(u"libraryBackAction"_s);
  m_backAction->setIcon(Symbol::icon(SymbolName::chevronLeft, Tone::primary));
  m_backAction->setText(u"Back"_s);
  m_backAction->setToolTip(u"Back"_s);
  m_backAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
  // Wherever the focus is in the window (the sidebar, the search field, a list just deleted by
  // a drill-down): the action lives only while this screen is shown.
  m_backAction->setShortcutContext(Qt::WindowShortcut);
  connect(m_backAction, &QAction::triggered, this, [this] {
    // Raised before the path changes, because the refresh() that the change sets off reads and
    // clears it.
    m_focusNewList = true;
    back();
  });
  addAction(m_backAction);
  m_back->setObjectName(u"libraryBackButton"_s);
  // The button takes its icon, text and enabled state from the action, so refresh() needs to
  // switch only the action.
  m_back->setDefaultAction(m_backAction);
  m_back->setAutoRaise(true);
  m_back->setAccessibleName(u"Back"_s);
  header->addWidget(m_back);
  header->addWidget(m_title, 1);
  layout->addLayout(header);
  layout->addWidget(m_stack, 1);

  m_stack->addWidget(m_loading);
  m_stack->addWidget(m_message);
  m_stack->addWidget(m_library);

  auto* libraryLayout = new QVBoxLayout(m_library);
  libraryLayout->setContentsMargins(0, 0, 0, 0);
  libraryLayout->setSpacing(0);
  // The segment picker: one choice per segment; every pick empties the path.
  auto* picker = new QWidget(m_library);
  picker->setObjectName(u"segmentPicker"_s);
  picker->setAccessibleName(u"Show"_s);
  auto* pickerLayout = new QHBoxLayout(picker);
  pickerLayout->setContentsMargins(designPixels(14), designPixels(10), designPixels(14),
                                   designPixels(6));
  pickerLayout->setSpacing(0);
  m_segments->setExclusive(true);
  // Button ids are positions in kAllLibrarySegments. The click handler turns an id back into a
  // segment, and refresh() turns the segment into an id, so both depend on this numbering.
  int id = 0;
  for (const LibrarySegment segment : ombrix::kAllLibrarySegments) {
    auto* button = new QToolButton(picker);
    button->setObjectName(u"segment_"_s + ombrix::rawValue(segment));
    button->setText(segmentLabel(segment));
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_segments->addButton(button, id++);
    pickerLayout->addWidget(button);
  }
  // idClicked reports clicks only. The setChecked() in refresh() does not raise it, so showing the
  // model's segment never writes back to the model.
  connect(m_segments, &QButtonGroup::idClicked, this, [this](int picked) {
    chooseSegment(ombrix::kAllLibrarySegments.at(static_cast<std::size_t>(picked)));
  });
  libraryLayout->addWidget(picker);

  m_pathBar->setObjectName(u"pathBar"_s);
  m_pathBar->setAccessibleName(u"Location"_s);
  m_pathLayout->setContentsMargins(designPixels(14), 0, designPixels(14), designPixels(8));
  m_pathLayout->setSpacing(designPixels(4));
  libraryLayout->addWidget(m_pathBar);
  auto* divider = new QFrame(m_library);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  libraryLayout->addWidget(divider);
  auto* holderLayout = new QVBoxLayout(m_listHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  libraryLayout->addWidget(m_listHolder, 1);

  // Each signal leads to the same full refresh, which can run several times for one user action;
  // it has to stay cheap when nothing shown has changed.
  connect(&m_model, &ombrix::AppModel::libraryPathChanged, this, &LibraryView::refresh);
  connect(&m_model, &ombrix::AppModel::librarySegmentChanged, this, &LibraryView::refresh);
  connect(&m_model, &ombrix::AppModel::libraryAvailableChanged, this, &LibraryView::refresh);
  connect(&m_model, &ombrix::AppModel::householdsChanged, this, &LibraryView::refresh);
  connect(&m_model, &ombrix::AppModel::selectedCoordinatorIdChanged, this, &LibraryView::refresh);
  // The first pass picks the page and builds the crumbs from whatever the model already holds.
  refresh();
}

LibraryView::~LibraryView() = default;

// With the albums segment and an empty path this is "A:ALBUM"; once items are opened it is the id
// of the last one.
std::string LibraryView::shownObjectId() const {
  const auto& path = m_model.libraryPath();
  return path.empty() ? segmentRoot(m_model.librarySegment()) : path.back().id;
}

QString LibraryView::title() const {
  const auto& path = m_model.libraryPath();
  return path.empty() ? u"Library"_s : QString::fromStdString(path.back().title);
}

// Only the root of a segment counts as alphabetical, and the folders root does not. Anything below
// a root is not, whatever its segment.
bool LibraryView::isAlphabetical() const {
  return m_model.libraryPath().empty() && m_model.librarySegment() != LibrarySegment::folders;
}

bool LibraryView::isNumbered() const {
  const auto& path = m_model.libraryPath();
  return !path.empty() && path.back().kind == ombrix::ItemKind::album;
}

QWidget* LibraryView::currentContent() const {
  return m_stack->currentWidget();
}

// Works on a copy and hands it back through the setter, so the change passes through the model. At
// the root there is nothing to remove and the model is left alone.
void LibraryView::back() {
  auto path = m_model.libraryPath();
  if (path.empty()) {
    return;
  }
  path.pop_back();
  m_model.setLibraryPath(std::move(path));
}

// Clicking the segment already shown skips the first setter but still empties the path, so it
// leads back to that segment's root.
void LibraryView::chooseSegment(LibrarySegment segment) {
  if (segment != m_model.librarySegment()) {
    m_model.setLibrarySegment(segment);
  }
  m_model.setLibraryPath({});
}

void LibraryView::refresh() {
  // Taken before the early returns below, so a focus request lasts for one pass only and cannot
  // move the focus at some later, unrelated refresh.
  const bool focusRequested = std::exchange(m_focusNewList, false);
  const bool hasPath = !m_model.libraryPath().empty();
  m_backAction->setEnabled(hasPath);
  m_title->setText(title());
  setWindowTitle(title());

  const std::optional<bool> available = m_model.currentLibraryAvailable();
  // No value means the answer is not known yet, which is different from a known "no". Both cases
  // return early and keep an existing list on its hidden page, to be shown again if its id still
  // matches.
  if (!available) {
    m_stack->setCurrentWidget(m_loading);
    return;
  }
  if (!*available) {
    m_stack->setCurrentWidget(m_message);
    return;
  }
  m_stack->setCurrentWidget(m_library);
  // A segment not in the array would give an index equal to its size. No button has that id, so
  // button() returns null and the picker stays as it was.
  const auto at = std::find(ombrix::kAllLibrarySegments.begin(), ombrix::kAllLibrarySegments.end(),
                            m_model.librarySegment());
  if (QAbstractButton* button =
          m_segments->button(static_cast<int>(at - ombrix::kAllLibrarySegments.begin()))) {
    button->setChecked(true);
  }
  // The breadcrumb is rebuilt only when what it shows changed (households change often).
  std::string signature = ombrix::rawValue(m_model.librarySegment()).toStdString();
  for (const BrowseItem& item : m_model.libraryPath()) {
    // Each item adds a line of id, title and playable flag: id "X", title "Blue", playable, adds
    // "X", tab, "Blue", tab, "1". The flag belongs here because it decides whether Play and More
    // exist.
    signature += '\n' + item.id + '\t' + item.title + (item.playable ? "\t1" : "\t0");
  }
  // m_pathBuilt forces the first build whatever the signature holds; with an empty path that build
  // is what hides the bar.
  if (signature != m_pathSignature || !m_pathBuilt) {
    m_pathSignature = std::move(signature);
    m_pathBuilt = true;
    rebuildPathBar();
  }

  // A list belongs to one container: another shown id gets a fresh list.
  const std::string shown = shownObjectId();
  if (!m_browse || shown != m_browseFor) {
    // The new list takes the focus when the old one held it (a double-click or Return opened an
    // item) or the user moved along the path; it never takes it from the sidebar otherwise.
    const QWidget* focus = QApplication::focusWidget();
    // Read before the deletion below, which takes the focus away from the old list. With no
    // focused widget isAncestorOf() gives false.
    const bool focusList = focusRequested || (m_browse && m_browse->isAncestorOf(focus));
    // The list is deleted at once, not later, so no refresh may be started from inside one of its
    // handlers. The queued call in the open callback below keeps to that.
    delete m_browse.data();
    QPointer<LibraryView> self(this);
    m_browse = new BrowseListView(
        m_model, shown, isAlphabetical(), isNumbered(),
        [self](const BrowseItem& item) {
          if (!self) {
            return;
          }
          // Appending replaces the list that asked: do it once the list's handler returned.
          QMetaObject::invokeMethod(
              self,
              [self, item] {
                if (self) {
                  // The path is read when the queued call runs, so the item is added to the path
                  // as it is then.
                  auto path = self->m_model.libraryPath();
                  path.push_back(item);
                  self->m_model.setLibraryPath(std::move(path));
                }
              },
              Qt::QueuedConnection);
        },
        {}, m_listHolder);
    m_browseFor = shown;
    m_listHolder->layout()->addWidget(m_browse);
    if (focusList) {
      // A widget just added to a layout stays hidden until the layout is activated; showing it now
      // lets the focus move immediately.
      m_browse->show();
      m_browse->listView()->setFocus(Qt::OtherFocusReason);
    }
  }
}

// Empties the row and builds it again from the model's path. takeAt() hands over the layout item,
// which is deleted here, while its widget is a separate object with its own end. Hiding the widget
// first keeps old crumbs from showing beside the new ones until they are deleted.
void LibraryView::rebuildPathBar() {
  while (QLayoutItem* item = m_pathLayout->takeAt(0)) {
    // A breadcrumb may be the button whose click got here: it goes once the click is over.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // The old buttons are on their way out, so the accessors must stop returning them even when no
  // new ones follow.
  m_playButton = nullptr;
  m_moreButton = nullptr;
  const auto path = m_model.libraryPath();
  m_pathBar->setVisible(!path.empty());
  if (path.empty()) {
    return;
  }
  const QFont callout = Typography::font(TextStyle::callout);
  auto crumb = [this, &callout](const QString& text) {
    auto* button = new CrumbButton(text, designPixels(200), m_pathBar);
    button->setFont(callout);
    return button;
  };
  QToolButton* root = crumb(segmentLabel(m_model.librarySegment()));
  root->setObjectName(u"pathRoot"_s);
  connect(root, &QToolButton::clicked, this, [this] {
    m_focusNewList = true;
    m_model.setLibraryPath({});
  });
  m_pathLayout->addWidget(root);
  // A path of three items gives the segment's button, buttons 0 and 1, and a bold label for item
  // 2, with a chevron before each item. The last one is a label because it is the place already
  // shown.
  for (std::size_t i = 0; i < path.size(); ++i) {
    QFont caption2 = Typography::font(TextStyle::caption2);
    auto* chevron = new QLabel(m_pathBar);
    const int side = Typography::symbolExtent(caption2);
    chevron->setPixmap(Symbol::icon(SymbolName::chevronRight, Tone::tertiary)
                           .pixmap(QSize(side, side), devicePixelRatioF()));
    chevron->setAccessibleName({});
    m_pathLayout->addWidget(chevron);
    const QString text = QString::fromStdString(path[i].title);
    if (i + 1 == path.size()) {
      auto* last = new ElidedLabel(text, m_pathBar);
      last->setObjectName(u"pathCurrent"_s);
      QFont bold = callout;
      bold.setWeight(QFont::DemiBold);
      last->setFont(bold);
      last->setMaximumWidth(designPixels(260));
      m_pathLayout->addWidget(last);
    } else {
      QToolButton* button = crumb(text);
      button->setObjectName(u"pathItem_"_s + QString::number(i));
      // Clicking item 1 of a four-item path keeps 2 items, so that item becomes the last. The size
      // check matters if the path has become shorter meanwhile: resize() would then lengthen it
      // with blank items.
      connect(button, &QToolButton::clicked, this, [this, keep = i + 1] {
        m_focusNewList = true;
        auto shortened = m_model.libraryPath();
        if (shortened.size() > keep) {
          shortened.resize(keep);
        }
        m_model.setLibraryPath(std::move(shortened));
      });
      m_pathLayout->addWidget(button);
    }
  }
  // Takes up the spare width, which pushes Play and More to the far end.
  m_pathLayout->addStretch();
  // A copy, which the click handler below captures: Play starts the item this row was built for.
  const BrowseItem last = path.back();
  if (last.playable) {
    m_playButton = new QToolButton(m_pathBar);
    m_playButton->setObjectName(u"libraryPlayButton"_s);
    m_playButton->setText(u"Play"_s);
    m_playButton->setFont(callout);
    connect(m_playButton, &QToolButton::clicked, this, [this, last] { m_model.playItem(last); });
    m_pathLayout->addWidget(m_playButton);
    m_moreButton = ContentParts::moreButton(m_pathBar);
    m_moreButton->setObjectName(u"libraryMoreButton"_s);
    m_moreButton->setFont(callout);
    // setMenu() does not take ownership, so the button is made the menu's parent and the two are
    // deleted together.
    auto* menu = new QMenu(m_moreButton);
    PlayMenu::fill(*menu, m_model, last, {}, {});
    m_moreButton->setMenu(menu);
    m_pathLayout->addWidget(m_moreButton);
  }
}
