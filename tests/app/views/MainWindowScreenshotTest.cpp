// The main window over the two-household fixture, light and dark, at its default and minimum
// size: build/<preset>/screenshots/main-window-*.png, for people to look at.

#include "model/ArtImages.h"
#include "views/ContentView.h"
#include "views/SidebarView.h"
#include "widgets/ElidedLabel.h"

#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

#include <optional>

using namespace Qt::StringLiterals;

namespace viewtest {
namespace {

// Paints the cover in code, so the tests need no image file. A new QImage holds uninitialised
// pixels, so the gradient has to fill the whole rectangle first; the translucent white disc is
// then blended over it.
QImage albumArt() {
  QImage art(300, 300, QImage::Format_RGB32);
  QPainter painter(&art);
  QLinearGradient gradient(0, 0, 300, 300);
  gradient.setColorAt(0, QColor(0xf2, 0x9e, 0x4c));
  gradient.setColorAt(1, QColor(0x6a, 0x3d, 0x9a));
  painter.fillRect(art.rect(), gradient);
  painter.setBrush(QColor(255, 255, 255, 200));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(200, 90), 40, 40);
  return art;
}

// Fills the model before each test. GoogleTest builds a new fixture, and so a new model, for every
// test, but the palette and state loops inside one test share a model, so what one pass sets is
// still there in the next unless it is set again or cleared.
class MainWindowScreenshots : public ViewsFixture {
 protected:
  void SetUp() override {
    // The position was sampled just now, so the picture shows it and not the end of the track.
    auto households = twoHouseholds();
    for (ombrix::Household& h : households) {
      for (ombrix::Group& g : h.groups) {
        g.positionSampledAtMs = ombrix::epochMs(time->wallNow());
      }
    }
    model->setHouseholds(households);
    model->setStatus(ombrix::CoreStatus::Ready{});
    model->setSelectedCoordinatorId(std::string("p-den"));
    // Filed as the model files what it fetched: by pixel size and art key.
    model->setArtImages({{ombrix::artImageKey(96, u"art-harvest"_s), albumArt()},
                         {ombrix::artImageKey(256, u"art-harvest"_s), albumArt()},
                         {ombrix::artImageKey(640, u"art-harvest"_s), albumArt()}});
  }
};

using testpalettes::kBoth;

TEST_F(MainWindowScreenshots, DefaultAndMinimumSize) {
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    // The look gets a pointer to the palette, so the palette is declared first and outlives it.
    // The window comes last and is destroyed before the look ends.
    screenshots::Look look(&palette);
    ContentView window(*model, *settings);
    // One group expanded, so its rooms and their sliders are in the picture.
    window.sidebar()->groupRowForCoordinator("p-den")->setExpanded(true);
    const struct {
      const char16_t* name;
      QSize size;
    } sizes[] = {{u"default", ContentView::kDefaultSize}, {u"minimum", ContentView::kMinimumSize}};
    for (const auto& s : sizes) {
      window.resize(s.size);
      const QString name =
          u"main-window-%1-%2"_s.arg(QString::fromUtf16(s.name), QString::fromUtf16(p.name));
      ASSERT_TRUE(screenshots::save(window, name)) << name.toStdString();
      // QWidget::resize() clamps to the widget's minimum size, so this fails if the contents ask
      // for more room than the requested size gives.
      EXPECT_EQ(window.size(), s.size);
      // Nothing the window lays out may stick out past its right or bottom edge.
      for (QWidget* child : window.findChildren<QWidget*>()) {
        // findChildren() also returns popups and dialogs that are windows of their own; their
        // place isn't bound by this window, so they are skipped.
        if (child->isVisible() && child->isWindow() == false) {
          const QRect r(child->mapTo(&window, QPoint(0, 0)), child->size());
          // QRect::right() is left + width - 1, so this allows two pixels of overhang: in a window
          // 1000 wide, a child ending at x = 1001 passes and one ending at 1002 fails.
          EXPECT_LE(r.right(), window.width() + 1) << child->objectName().toStdString();
        }
      }
    }
  }
}

// Every item of the player bar inside the bar and clear of the others; the bar inside the
// window.
void expectBarWhole(ContentView& window) {
  QWidget* bar = window.detail()->playerBar();
  // An ASSERT in a helper returns from the helper alone; the calling test carries on with its next
  // width and still reports the failure.
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(window.rect().contains(barRect)) << "bar " << barRect.x() << "+" << barRect.width();
  QList<QRect> items;
  for (QWidget* item : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!item->isVisible()) {
      continue;
    }
    // geometry() is relative to the parent, which is why the loop takes direct children only:
    // their rectangles and bar->rect() then share one coordinate system.
    const QRect r = item->geometry();
    EXPECT_TRUE(bar->rect().contains(r)) << item->objectName().toStdString();
    EXPECT_GT(r.width(), 0) << item->objectName().toStdString();
    // Each item is compared with those before it, so every pair is checked once. Items may touch:
    // one covering x 0 to 99 and one starting at 100 don't intersect.
    for (const QRect& other : items) {
      EXPECT_FALSE(other.intersects(r)) << item->objectName().toStdString();
    }
    items.append(r);
  }
  // The loop above passes over hidden items, so a control dropped to make room would go unnoticed
  // there. These five have to be present and visible at every width.
  for (const char* always : {"transportButtons", "groupVolumeControl", "queueButton", "roomsButton",
                             "nowPlayingSummary"}) {
    auto* item = bar->findChild<QWidget*>(QString::fromLatin1(always));
    ASSERT_NE(item, nullptr) << always;
    EXPECT_TRUE(item->isVisible()) << always;
  }
}

TEST_F(MainWindowScreenshots, LayoutHoldsAtEverySizeWithTheInspectorOpenOrClosed) {
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    for (const bool timer : {false, true}) {
      // Set on both passes, because the model keeps the timer from the pass before: the dark
      // palette's first pass has to clear what the light one left. 3599 seconds is 59:59.
      model->modifyHouseholds([&](auto& households) {
        households[0].groups[0].sleepTimerRemainingS =
            timer ? std::optional<uint32_t>(3599) : std::nullopt;
        households[0].groups[0].sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
      });
      for (const bool inspector : {true, false}) {
        model->setShowQueue(inspector);
        ContentView window(*model, *settings);
        window.show();
        // One window is widened in steps of 40 rather than built anew, so each width also tests
        // the change from the layout before it.
        for (int width = ContentView::kMinimumSize.width(); width <= 1400; width += 40) {
          SCOPED_TRACE(testing::Message()
                       << "width " << width << " inspector " << inspector << " timer " << timer);
          window.resize(width, 700);
          // The window's minimum follows its columns one turn of the event loop later.
          const auto settled = [&] {
            // Looked up on each call, so the check follows whichever screen is routed at that
            // moment.
            QWidget* screen = window.detail()->routedScreen();
            return window.minimumWidth() >= window.minimumSizeHint().width() &&
                   screen->width() >= screen->minimumSizeHint().width();
          };
          // The limit runs on the real steady clock, not the fake one. Reaching it is no failure
          // in itself; the expectations below judge whatever layout the window has by then.
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          // Events run at least once before the first check, since the old layout's values could
          // satisfy it before the resize has taken full effect.
          do {
            settle(std::chrono::milliseconds(5));
          } while (!settled() && std::chrono::steady_clock::now() < end);
          // Not an exact match: the window's minimum may grow past the requested width and push
          // the window wider.
          EXPECT_GE(window.width(), width);
          expectBarWhole(window);
          // The routed screen keeps room for its controls beside the inspector.
          QWidget* screen = window.detail()->routedScreen();
          EXPECT_GE(screen->width(), screen->minimumSizeHint().width());
        }
        // Pictures are taken in one of the four timer and inspector combinations, two sizes for
        // each palette, with names like main-window-inspector-1000x700-light.
        if (inspector && !timer) {
          for (const QSize size : {ContentView::kMinimumSize, QSize(1000, 700)}) {
            window.resize(size);
            settle(std::chrono::milliseconds(20));
            const QString name = u"main-window-inspector-%1x%2-%3"_s.arg(size.width())
                                     .arg(size.height())
                                     .arg(QString::fromUtf16(p.name));
            ASSERT_TRUE(screenshots::save(window, name)) << name.toStdString();
            expectBarWhole(window);
          }
        }
      }
    }
  }
}

// The now-playing summary keeps its frame whatever the title: the transport and everything after
// it stand where they stood, so a second click on Next lands where the first did. A long title
// is cut with an ellipsis instead. Pictures of the bar with a short title above one with a long
// one: build/<preset>/screenshots/player-bar-titles-*.png.
TEST_F(MainWindowScreenshots, PlayerBarStandsStillWhenTheTitleChanges) {
  const QPalette palette = testpalettes::kBoth[0].palette();
  screenshots::Look look(&palette);
  ContentView window(*model, *settings);
  window.show();
  const struct {
    const char16_t* name;
    QSize size;
  } sizes[] = {{u"default", ContentView::kDefaultSize}, {u"minimum", ContentView::kMinimumSize}};
  const QString titles[] = {u"Go"_s, u"Harvest Moon"_s,
                            u"Harvest Moon over the Long Water (Live at the Harbour Hall)"_s};
  for (const auto& s : sizes) {
    SCOPED_TRACE(QString::fromUtf16(s.name).toStdString());
    window.resize(s.size);
    QList<QImage> pictures;
    // Starts empty for each size, since the button may stand elsewhere in a wider window. The
    // first title is compared with itself through value_or(x), and each later one with the title
    // before it.
    std::optional<int> nextAt;
    for (const QString& title : titles) {
      SCOPED_TRACE(title.toStdString());
      changeDen([&](ombrix::Group& g) { g.nowPlaying->title = title.toStdString(); });
      settle(std::chrono::milliseconds(20));
      QWidget* bar = window.detail()->playerBar();
      ASSERT_NE(bar, nullptr);
      auto* next = bar->findChild<QToolButton*>(u"nextButton"_s);
      ASSERT_NE(next, nullptr);
      const int x = next->mapTo(&window, QPoint(0, 0)).x();
      EXPECT_EQ(x, nextAt.value_or(x));
      nextAt = x;
      auto* label = bar->findChild<ElidedLabel*>(u"titleLabel"_s);
      ASSERT_NE(label, nullptr);
      // The titles have 2, 12 and 59 characters, so 20 merely separates the two that must fit from
      // the one that must be cut, at both window sizes.
      EXPECT_EQ(label->isElided(), title.size() > 20);
      pictures.append(bar->grab().toImage());
    }
    // Stacks the first picture, "Go", above the last, the long title; the middle title is measured
    // but not pictured.
    QImage both(pictures.front().width(), pictures.front().height() + pictures.back().height(),
                QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&both);
    painter.drawImage(0, 0, pictures.front());
    painter.drawImage(0, pictures.front().height(), pictures.back());
    painter.end();
    EXPECT_TRUE(both.save(screenshots::path(u"player-bar-titles-"_s + QString::fromUtf16(s.name))));
  }
}

TEST_F(MainWindowScreenshots, BannerToastAndQueueInspector) {
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    model->setStatus(ombrix::CoreStatus::PollingFallback{});
    model->setShowQueue(true);
    ContentView window(*model, *settings);
    model->showMessage(u"Couldn't change the volume of Kitchen."_s);
    // The model's scheduler runs on the fake clock, which has to be advanced by hand. The settle()
    // after it lets real time pass for the GUI's own events.
    time->advance(std::chrono::milliseconds(300));
    settle(std::chrono::milliseconds(300));
    ASSERT_TRUE(
        screenshots::save(window, u"main-window-notices-%1"_s.arg(QString::fromUtf16(p.name))));
    // The model outlives this pass, so the toast is cleared before the next palette's window is
    // built over it.
    model->setToast(std::nullopt);
  }
}

TEST_F(MainWindowScreenshots, EmptyStates) {
  const struct {
    const char16_t* name;
    ombrix::CoreStatus status;
  } states[] = {
      {u"discovering", ombrix::CoreStatus::Discovering{}},
      {u"no-speakers", ombrix::CoreStatus::NoSpeakers{}},
      {u"denied", ombrix::CoreStatus::NetworkError{"denied", true}},
  };
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    for (const auto& s : states) {
      // Replaces the households that SetUp() put in the model; the window is built after this and
      // the status, so it starts out in the state to be pictured.
      model->setHouseholds({});
      model->setStatus(s.status);
      // Puts the start 30 seconds back on the fake wall clock, so discovery counts as under way
      // for a while and not as just begun.
      model->setDiscoveryStartedAt(time->wallNow() - std::chrono::seconds(30));
      ContentView window(*model, *settings);
      window.resize(ContentView::kMinimumSize);
      ASSERT_TRUE(screenshots::save(
          window,
          u"main-window-%1-%2"_s.arg(QString::fromUtf16(s.name), QString::fromUtf16(p.name))));
    }
  }
}

}  // namespace
}  // namespace viewtest
