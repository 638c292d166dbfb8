// The main window's routing of the detail column and its toast, over FakeCore and the fake clock.

#include "views/ContentView.h"
#include "views/GroupingSheet.h"
#include "views/SidebarView.h"
#include "views/StatusViews.h"
#include "widgets/ContentMessage.h"
#include "widgets/DeferredIconStyle.h"
#include "widgets/PlaceholderScreen.h"

#include "app/model/EventLoopWait.h"
#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include <functional>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <link.h>

#include <cstring>

using namespace Qt::StringLiterals;
using ombrix::CoreStatus;
using ombrix::Route;
using Page = DetailView::Page;

namespace viewtest {
namespace {

// Whether an image format plugin of Qt's has been loaded into this process.
bool imagePluginLoaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/imageformats/")) {
          *static_cast<bool*>(data) = true;
        }
        return 0;
      },
      &found);
  return found;
}

// One household of `rooms` rooms, each a group of its own, nothing loaded.
ombrix::Household manyRooms(int rooms) {
  ombrix::Household household;
  household.id = "hh-many";
  household.generation = ombrix::SonosGen::s2;
  for (int i = 0; i < rooms; ++i) {
    const std::string id = "p-room" + std::to_string(i);
    household.players.push_back(room(id, "Room " + std::to_string(i)));
    household.groups.push_back(
        group(id, {id}, "Room " + std::to_string(i), ombrix::TransportState::stopped));
  }
  return household;
}

class ContentViewTest : public ViewsFixture {
 protected:
  std::vector<ombrix::Household> onlyS1() {
    auto households = twoHouseholds();
    households.resize(1);
    households[0].generation = ombrix::SonosGen::s1;
    return households;
  }
};

TEST_F(ContentViewTest, DetailColumnFollowsStatusGroupsAndTime) {
  const CoreStatus denied = CoreStatus::NetworkError{"denied", true};
  const CoreStatus otherError = CoreStatus::NetworkError{"no route", false};
  const struct Case {
    const char* name;
    CoreStatus status;
    int households;  // 0: none, 1: only S1, 2: the fixture
    std::chrono::seconds sinceStart;
    Page page;
    bool banner;
  } cases[] = {
      {"denied without groups", denied, 0, 1s, Page::localNetworkDenied, false},
      {"denied with groups from the cache", denied, 2, 1s, Page::routed, false},
      {"no speakers at 9 s", CoreStatus::NoSpeakers{}, 0, 9s, Page::discovering, false},
      {"no speakers at 10 s", CoreStatus::NoSpeakers{}, 0, 10s, Page::noSpeakers, false},
      {"no speakers with only S1", CoreStatus::NoSpeakers{}, 1, 30s, Page::noSpeakers, false},
      {"discovering a long time", CoreStatus::Discovering{}, 0, 120s, Page::discovering, false},
      {"ready without groups", CoreStatus::Ready{}, 0, 120s, Page::discovering, false},
      {"polling without groups", CoreStatus::PollingFallback{}, 0, 120s, Page::discovering, false},
      {"other network error", otherError, 0, 120s, Page::discovering, false},
      {"only S1 households", CoreStatus::Ready{}, 1, 120s, Page::discovering, false},
      {"polling with groups", CoreStatus::PollingFallback{}, 2, 1s, Page::routed, true},
      {"ready with groups", CoreStatus::Ready{}, 2, 1s, Page::routed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->setHouseholds(c.households == 0   ? std::vector<ombrix::Household>{}
                         : c.households == 1 ? onlyS1()
                                             : twoHouseholds());
    model->setStatus(c.status);
    model->setDiscoveryStartedAt(time->wallNow());
    ContentView window(*model, *settings);
    // Time alone moves the column: the once-a-second timeline, no model event.
    time->advance(c.sinceStart);
    EXPECT_EQ(window.detail()->page(), c.page);
    EXPECT_EQ(window.detail()->pollingBanner() != nullptr, c.banner);
  }
}

TEST_F(ContentViewTest, NoSpeakersViewComesWithinASecondOfTheTenSecondMark) {
  model->setStatus(CoreStatus::NoSpeakers{});
  model->setDiscoveryStartedAt(time->wallNow() + 300ms);
  ContentView window(*model, *settings);
  time->advance(10s);
  EXPECT_EQ(window.detail()->page(), Page::discovering);
  time->advance(1s);
  EXPECT_EQ(window.detail()->page(), Page::noSpeakers);
  // A restart of the core starts the ten seconds again.
  model->setDiscoveryStartedAt(time->wallNow());
  EXPECT_EQ(window.detail()->page(), Page::discovering);
  // Groups appear: the routed screen, and the banner leaves with the polling status.
  model->setHouseholds(twoHouseholds());
  model->setStatus(CoreStatus::PollingFallback{});
  ASSERT_EQ(window.detail()->page(), Page::routed);
  EXPECT_NE(window.detail()->pollingBanner(), nullptr);
  model->setStatus(CoreStatus::Ready{});
  EXPECT_EQ(window.detail()->pollingBanner(), nullptr);
}

TEST_F(ContentViewTest, WithoutASelectedGroupTheColumnAsksForARoom) {
  model->setHouseholds(twoHouseholds());
  model->setShowQueue(true);
  ContentView window(*model, *settings);
  for (const auto& selection : {std::optional<std::string>(), std::optional<std::string>("gone")}) {
    model->setSelectedCoordinatorId(selection);
    auto* text = qobject_cast<QLabel*>(window.detail()->routedScreen());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), u"Select a room"_s);
    EXPECT_EQ(window.detail()->playerBar(), nullptr);
    auto* inspector = qobject_cast<ContentMessage*>(window.detail()->inspectorContent());
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->title(), u"No room selected"_s);
  }
  model->setSelectedCoordinatorId(std::string("p-den"));
  EXPECT_EQ(qobject_cast<QLabel*>(window.detail()->routedScreen()), nullptr);
  EXPECT_NE(window.detail()->playerBar(), nullptr);
  EXPECT_EQ(qobject_cast<ContentMessage*>(window.detail()->inspectorContent()), nullptr);
  model->setShowQueue(false);
  EXPECT_FALSE(window.detail()->inspector()->isVisibleTo(window.detail()));
}

TEST_F(ContentViewTest, HouseholdBoundScreensStartAfreshWhenTheHouseholdChanges) {
  model->setHouseholds(twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-den"));
  ContentView window(*model, *settings);
  const struct {
    Route route;
    bool rebuilt;
  } cases[] = {{Route::favourites, true}, {Route::playlists, true}, {Route::library, true},
               {Route::alarms, true},     {Route::radio, false},    {Route::search, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.route));
    model->setSelectedCoordinatorId(std::string("p-den"));
    model->setRoute(c.route);
    QPointer<QWidget> before = window.detail()->routedScreen();
    ASSERT_NE(before, nullptr);
    // Another group of the same household keeps the screen.
    model->setSelectedCoordinatorId(std::string("p-study"));
    EXPECT_EQ(window.detail()->routedScreen(), before.data());
    model->setSelectedCoordinatorId(std::string("p-office"));
    EXPECT_EQ(window.detail()->routedScreen() != before.data(), c.rebuilt);
    // The screen replaced goes once the event that replaced it is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(before.isNull(), c.rebuilt);
  }
}

TEST_F(ContentViewTest, ToastClearsAfterFourSecondsAndANewOneStartsAgain) {
  ContentView window(*model, *settings);
  model->showMessage(u"Couldn't pause Den"_s);
  ASSERT_TRUE(window.isToastShown());
  EXPECT_EQ(window.toastView()->message(), u"Couldn't pause Den"_s);
  time->advance(3s);
  // The same text again is a second toast with its own four seconds, replacing the first.
  model->showMessage(u"Couldn't pause Den"_s);
  const QUuid second = model->toast()->id;
  time->advance(2s);
  ASSERT_TRUE(model->toast().has_value());
  EXPECT_EQ(model->toast()->id, second);
  time->advance(1900ms);
  EXPECT_TRUE(model->toast().has_value());
  time->advance(100ms);
  EXPECT_FALSE(model->toast().has_value());

  // Cleared by something else: gone at once, and the old task clears no later toast.
  model->showMessage(u"first"_s);
  time->advance(1s);
  model->setToast(std::nullopt);
  time->advance(2s);
  model->showMessage(u"later"_s);
  time->advance(1500ms);
  EXPECT_TRUE(model->toast().has_value());
  time->advance(2500ms);
  EXPECT_FALSE(model->toast().has_value());
}

// What the screen shows once a toast has gone is what the window draws afresh: its shadow leaves
// no line behind under the toolbar.
TEST_F(ContentViewTest, AToastLeavesNothingBehindOnScreen) {
  model->setHouseholds(twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-den"));
  ContentView window(*model, *settings);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  model->showMessage(u"Couldn't pause Den"_s);
  ASSERT_TRUE(ombrix::testing::waitUntil([&] { return window.toastView()->isVisible(); }));
  model->setToast(std::nullopt);
  ASSERT_TRUE(ombrix::testing::waitUntil([&] { return !window.toastView()->isVisible(); }));
  QWidget* central = window.centralWidget();
  const QRect strip(central->mapTo(&window, QPoint(0, 0)), QSize(central->width(), 80));
  // What is on screen comes to match what the window draws once its repaint is flushed; a
  // shadow left behind never does.
  int differing = -1;
  ombrix::testing::waitUntil(
      [&] {
        const QImage onScreen = window.screen()
                                    ->grabWindow(window.winId())
                                    .toImage()
                                    .copy(strip)
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window.grab(strip).toImage().convertToFormat(QImage::Format_RGB32);
        if (onScreen.size() != drawn.size()) {
          return false;
        }
        differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
          for (int x = 0; x < drawn.width(); ++x) {
            differing += onScreen.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
          }
        }
        return differing == 0;
      },
      10s);
  EXPECT_EQ(differing, 0);
}

TEST_F(ContentViewTest, ClosingTheWindowClearsItsWaitingToast) {
  auto window = std::make_unique<ContentView>(*model, *settings);
  model->showMessage(u"Couldn't reach Den"_s);
  window.reset();
  EXPECT_FALSE(model->toast().has_value());
}

TEST_F(ContentViewTest, AddingASpeakerByAddressRestartsTheCoreOnlyForANewAddress) {
  startCore();
  NoSpeakersView view(*model, *settings);
  view.showAddSpeaker();
  auto* field = view.addSpeakerDialog()->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  const struct {
    QString typed;
    QStringList stored;
    size_t starts;
  } cases[] = {
      {u"  10.0.0.7\t"_s, {u"10.0.0.7"_s}, 2},
      {u"10.0.0.7"_s, {u"10.0.0.7"_s}, 2},
      {u" \t "_s, {u"10.0.0.7"_s}, 2},
      {u"10.0.0.8\n"_s, {u"10.0.0.7"_s, u"10.0.0.8\n"_s}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    field->setText(c.typed);
    view.addIP();
    EXPECT_EQ(settings->manualIPs(), c.stored);
    EXPECT_TRUE(core->waitForCallCount("coreStart", c.starts));
    settle();
    EXPECT_EQ(core->callCount("coreStart"), c.starts);
    EXPECT_EQ(view.ip(), QString());
  }
  // Cancel keeps the text for the next time.
  view.showAddSpeaker();
  field->setText(u"10.0.0.9"_s);
  view.addSpeakerDialog()->reject();
  view.showAddSpeaker();
  EXPECT_EQ(view.ip(), u"10.0.0.9"_s);
  EXPECT_EQ(settings->manualIPs().size(), 2);
}

TEST_F(ContentViewTest, SearchFieldIsBoundBothWaysAndTakesTheFocusOnRequest) {
  ContentView window(*model, *settings);
  window.show();
  window.searchField()->setText(u"miles"_s);
  EXPECT_EQ(model->searchText(), u"miles"_s);
  model->setSearchText(u"coltrane"_s);
  EXPECT_EQ(window.searchField()->text(), u"coltrane"_s);
  for (int request = 1; request <= 2; ++request) {
    window.detail()->setFocus();
    QApplication::processEvents();
    model->setSearchFocusRequest(request);
    QApplication::processEvents();
    EXPECT_TRUE(window.searchField()->hasFocus()) << request;
  }
}

TEST_F(ContentViewTest, TheSearchFieldsClearButtonHasAName) {
  ContentView window(*model, *settings);
  window.show();
  window.searchField()->setText(u"miles"_s);
  QStringList names;
  for (QToolButton* button : window.searchField()->findChildren<QToolButton*>()) {
    if (button->isVisible()) {
      names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    }
  }
  EXPECT_TRUE(names.contains(u"Clear search"_s)) << names.join(u'|').toStdString();
}

// The field's clear button shows while there is text and is gone once the field is empty again,
// whichever way it emptied.
TEST_F(ContentViewTest, TheSearchFieldsClearButtonGoesWithTheText) {
  ContentView window(*model, *settings);
  window.show();
  QLineEdit* field = window.searchField();
  QToolButton* clear = nullptr;
  for (QToolButton* button : field->findChildren<QToolButton*>()) {
    if (button->accessibleName() == u"Clear search"_s) {
      clear = button;
    }
  }
  ASSERT_NE(clear, nullptr);
  const auto within = [](const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!condition() && std::chrono::steady_clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return condition();
  };
  EXPECT_FALSE(clear->isVisible()) << "an empty field has none";

  ombrix::BrowseItem artist;
  artist.id = "A:ARTIST/Amber%20Avenue";
  artist.title = "Amber Avenue";
  artist.kind = ombrix::ItemKind::artist;
  artist.browsable = true;
  const struct {
    const char* name;
    std::function<void()> empty;
  } ways[] = {
      {"typed away",
       [&] {
         for (int i = 0; i < 5; ++i) {
           QTest::keyClick(field, Qt::Key_Backspace);
         }
       }},
      {"a result opened in the library", [&] { model->showInLibrary(artist); }},
      {"its own button", [&] { QTest::mouseClick(clear, Qt::LeftButton); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    field->setFocus();
    QTest::keyClicks(field, u"amber"_s);
    ASSERT_EQ(model->searchText(), u"amber"_s);
    EXPECT_TRUE(within([&] { return clear->isVisible(); }));
    way.empty();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(within([&] { return !clear->isVisible(); }));
  }
}

// The first frame shows no overflow button and no clear button: their icons, read from image
// files (which loads every image plugin the first time), are read once they are painted, and are
// the style's own.
TEST_F(ContentViewTest, TheFirstFrameReadsNoIconFileItDoesNotShow) {
  ASSERT_FALSE(imagePluginLoaded()) << "this test needs a process of its own";
  DeferredIconStyle::install();
  model->setHouseholds({manyRooms(32)});
  model->setSelectedCoordinatorId(std::string("p-room0"));
  ContentView window(*model, *settings);
  window.menuBar()->addMenu(u"Playback"_s);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  settle();
  EXPECT_FALSE(imagePluginLoaded());
  // The first frame as the window paints it, in the application's own style (written last: a PNG
  // written loads the image plugins).
  const QImage firstFrame = window.grab().toImage();
  EXPECT_FALSE(imagePluginLoaded());

  window.searchField()->setText(u"miles"_s);
  QToolButton* clear = nullptr;
  for (QToolButton* button : window.searchField()->findChildren<QToolButton*>()) {
    if (button->isVisible() && button->accessibleName() == u"Clear search"_s) {
      clear = button;
    }
  }
  ASSERT_NE(clear, nullptr);
  auto* deferring = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(deferring, nullptr);
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(deferring->baseStyle()->name()));
  const QImage expected =
      plain->standardIcon(QStyle::SP_LineEditClearButton).pixmap(QSize(16, 16)).toImage();
  EXPECT_FALSE(expected.isNull());
  EXPECT_EQ(clear->icon().pixmap(QSize(16, 16)).toImage(), expected);
  EXPECT_TRUE(imagePluginLoaded());
  EXPECT_TRUE(firstFrame.save(screenshots::path(u"main-window-first-frame-32-rooms"_s)));
}

// Rooms listed at once are laid out together, not once more for each row shown: every pass over
// the list moves the rows shown before, so the work grows with the square of the rooms.
TEST_F(ContentViewTest, ManyRoomsArrivingAtAShownWindowAreLaidOutInOnePass) {
  ContentView window(*model, *settings);
  window.resize(ContentView::kDefaultSize);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  struct MoveCount : QObject {
    int moves = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      moves += event->type() == QEvent::Move && qobject_cast<GroupRow*>(watched) != nullptr;
      return false;
    }
  } rows;
  qApp->installEventFilter(&rows);
  constexpr int kRooms = 32;
  model->setHouseholds({manyRooms(kRooms)});
  qApp->removeEventFilter(&rows);
  // Placed when the list is laid out, and once more as each is shown.
  EXPECT_LE(rows.moves, 2 * kRooms);
  // And laid out, once the scroll area has made room for them: one below the other, each in full.
  settle();
  const GroupRow* first = window.sidebar()->groupRowForCoordinator("p-room0");
  const GroupRow* last = window.sidebar()->groupRowForCoordinator("p-room31");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_GE(last->y(), first->y() + (kRooms - 1) * first->height());
  EXPECT_EQ(last->height(), last->sizeHint().height());
  const QPalette palette = testpalettes::kBoth[0].palette();
  const screenshots::Look look(&palette);
  EXPECT_TRUE(screenshots::save(window, u"main-window-32-rooms"_s));
}

// Rooms that arrive at a shown window (a launch without a topology cache, or one whose cache knew
// fewer rooms than answer) are laid out before control returns to the event loop, where the
// window's expose may be painted before anything posted: no frame draws them squeezed into the
// height the list had.
TEST_F(ContentViewTest, RoomsArrivingAtAShownWindowAreLaidOutBeforeItPaintsAgain) {
  for (const int before : {0, 3}) {
    SCOPED_TRACE(before);
    model->setHouseholds(before == 0 ? std::vector<ombrix::Household>{}
                                     : std::vector<ombrix::Household>{manyRooms(before)});
    ContentView window(*model, *settings);
    window.resize(ContentView::kDefaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    constexpr int kRooms = 32;
    model->setHouseholds({manyRooms(kRooms)});
    int below = 0;
    for (int i = 0; i < kRooms; ++i) {
      const GroupRow* row = window.sidebar()->groupRowForCoordinator("p-room" + std::to_string(i));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->height(), row->sizeHint().height()) << "room " << i << " squeezed";
      EXPECT_GE(row->y(), below) << "room " << i << " over the one above";
      below = row->geometry().bottom() + 1;
    }
    model->setHouseholds({});
  }
}

TEST_F(ContentViewTest, PollingHelpClosesOnEscapeAndOnAClickOutsideAndFreesTheWindow) {
  model->setHouseholds(twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-den"));
  model->setStatus(CoreStatus::PollingFallback{});
  ContentView window(*model, *settings);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  PollingBanner* banner = window.detail()->pollingBanner();
  ASSERT_NE(banner, nullptr);
  auto* help = banner->findChild<QPushButton*>(u"helpButton"_s);

  const struct {
    const char* name;
    std::function<void(QWidget*)> dismiss;
  } cases[] = {
      {"Escape", [](QWidget* popover) { QTest::keyClick(popover, Qt::Key_Escape); }},
      {"a click outside",
       [](QWidget* popover) {
         QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(-20, popover->height() + 20));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    help->click();
    QPointer<HelpPopover> popover = banner->helpPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_EQ(QApplication::activePopupWidget(), popover.data());
    EXPECT_TRUE(popover->label()->text().contains(u"checking for changes every few seconds"_s));
    EXPECT_GT(popover->label()->geometry().left(), 8) << "the text keeps off the frame";
    c.dismiss(popover);
    QTRY_VERIFY(popover.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the window takes input again";
  }
  // Back in the window, a click reaches its buttons.
  QSignalSpy queue(model.get(), &ombrix::AppModel::showQueueChanged);
  QTest::mouseClick(window.findChild<QToolButton*>(u"queueButton"_s), Qt::LeftButton);
  EXPECT_EQ(queue.count(), 1);
}

}  // namespace
}  // namespace viewtest
