// What long texts and a running sleep timer do to the now playing view and the player bar: the
// title's lines, the column's width, and where the controls stand.

#include "views/NowPlayingView.h"
#include "views/PlaybackControls.h"
#include "views/PlayerBar.h"
#include "views/SleepTimerMenus.h"
#include "widgets/ArtworkView.h"
#include "widgets/ClampedText.h"
#include "widgets/ElidedLabel.h"

#include "app/views/MainWindowFixture.h"

#include <QScrollArea>

#include "model/AppClock.h"

using namespace Qt::StringLiterals;
using ombrix::Group;

namespace viewtest {
namespace {

class PlaybackLayoutTest : public ViewsFixture {
 protected:
  void SetUp() override {
    model->setHouseholds(twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
  }
};

// However long the title, the column keeps its width and its place: the title wraps to at most
// two lines, the second cut with an ellipsis, and the whole title is its tooltip. The artist and
// album lines below it keep to the same rule.
TEST_F(PlaybackLayoutTest, NowPlayingTitleTakesTwoLinesAtMostAndNeverWidensTheColumn) {
  // Lines and cut in the narrowest column; a wider one needs no more of either.
  const struct {
    const char* name;
    QString title;
    int lines;
    bool elided;
  } cases[] = {
      {"short", u"Harvest Moon"_s, 1, false},
      {"two lines", u"Harvest Moon over the Long Water and the Quiet Fields of Home Again"_s, 2,
       false},
      {"a file name",
       u"Golden_Engine_-_Live_at_the_Harbour_Hall_2019_(Remastered_Soundboard_Recording)_Track_7.flac"_s,
       2, true},
      {"unbroken", QString(400, u'x'), 2, true},
  };
  // As narrow as the window makes the column, and wider.
  for (const bool narrowest : {true, false}) {
    NowPlayingView view(*model, *settings);
    view.resize(narrowest ? view.minimumSizeHint().width() : 700, 820);
    view.show();
    QApplication::processEvents();
    auto* title = view.findChild<ClampedLabel*>(u"titleLabel"_s);
    ASSERT_NE(title, nullptr);
    const QRect artwork = view.artwork()->geometry();
    const QRect transport = view.findChild<TransportButtons*>()->geometry();
    const int minimum = view.minimumSizeHint().width();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << view.width());
      changeDen([&](Group& g) {
        g.nowPlaying->title = c.title.toStdString();
        g.nowPlaying->artist = c.title.toStdString();
        g.nowPlaying->album = c.title.toStdString();
      });
      QApplication::processEvents();
      EXPECT_EQ(title->text(), c.title);
      if (narrowest) {
        EXPECT_EQ(title->lineCount(), c.lines);
        EXPECT_EQ(title->isElided(), c.elided);
      } else {
        EXPECT_LE(title->lineCount(), c.lines);
        EXPECT_LE(title->isElided(), c.elided);
      }
      EXPECT_EQ(title->height(), title->lineCount() * title->fontMetrics().lineSpacing());
      EXPECT_EQ(title->toolTip().isEmpty(), !title->isElided());
      if (title->isElided()) {
        // As the tooltip shows it: the places it may wrap a long run at show nothing.
        EXPECT_TRUE(title->toolTip().remove(QChar(0x200B)).contains(c.title));
      }
      for (const QString& name : {u"artistLabel"_s, u"albumLabel"_s}) {
        SCOPED_TRACE(name.toStdString());
        auto* line = view.findChild<ClampedLabel*>(name);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), c.title);
        EXPECT_LE(line->lineCount(), 2);
        EXPECT_EQ(line->toolTip().isEmpty(), !line->isElided());
        EXPECT_GE(line->geometry().left(), 0);
        EXPECT_LE(line->geometry().right(), view.viewport()->width());
      }
      // Inside the column, which is as wide as the view and no wider.
      EXPECT_EQ(view.widget()->width(), view.viewport()->width());
      EXPECT_GE(title->geometry().left(), 0);
      EXPECT_LE(title->geometry().right(), view.viewport()->width());
      EXPECT_EQ(view.minimumSizeHint().width(), minimum);
      // Nothing else moves sideways.
      EXPECT_EQ(view.artwork()->geometry().left(), artwork.left());
      EXPECT_EQ(view.findChild<TransportButtons*>()->geometry().left(), transport.left());
    }
  }
}

// The countdown of a running sleep timer takes its room from the bar's choice of row, never from
// the title; counting down moves nothing sideways.
TEST_F(PlaybackLayoutTest, PlayerBarKeepsItsTitleAndItsPlacesWhileTheSleepTimerCountsDown) {
  changeDen([](Group& g) { g.nowPlaying->title = "Golden Engine"; });
  // In a column, as the window holds it: the bar gets the width it is given.
  QWidget column;
  auto* bar = new PlayerBar(*model, *settings, &column);
  column.resize(1600, 200);
  column.show();
  auto* title = bar->findChild<ElidedLabel*>(u"titleLabel"_s);
  auto* summary = bar->findChild<QWidget*>(u"nowPlayingSummary"_s);
  auto* sleep = bar->findChild<SleepTimerButton*>();
  ASSERT_TRUE(title != nullptr && summary != nullptr && sleep != nullptr);
  const auto setWidth = [&](int width) {
    bar->setGeometry(0, 0, width, bar->sizeHint().height());
    QApplication::processEvents();
  };
  // 10:02 left: the countdown loses a digit on the way.
  const auto startTimer = [&] {
    changeDen([&](Group& g) {
      g.sleepTimerRemainingS = 602;
      g.sleepTimerSampledAtMs = nowMs();
    });
    QApplication::processEvents();
  };

  // Started while the bar shows its full row at exactly the width of that row: the bar drops
  // the play modes rather than cut the title.
  setWidth(bar->sizeHint().width());
  ASSERT_EQ(bar->layoutShown(), PlayerBar::Layout::full);
  startTimer();
  EXPECT_FALSE(title->isElided());
  EXPECT_EQ(bar->layoutShown(), PlayerBar::Layout::withoutPlayModes);

  const QList<QWidget*> controls{bar->findChild<TransportButtons*>(),
                                 bar->findChild<GroupVolumeControl*>(),
                                 bar->findChild<QWidget*>(u"roomsButton"_s), sleep};
  // From the narrowest row at its ideal width to past the full one.
  const int narrowest =
      bar->minimumSizeHint().width() + summary->maximumWidth() - summary->minimumWidth();
  for (int width = narrowest; width <= bar->sizeHint().width() + 30; width += 9) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    startTimer();
    setWidth(width);
    EXPECT_FALSE(title->isElided());
    QList<int> places;
    for (QWidget* control : controls) {
      places.append(control->x());
    }
    for (int tick = 0; tick < 4; ++tick) {
      time->setWall(time->wallNow() + 1s);
      sleep->refresh();
      QApplication::processEvents();
      SCOPED_TRACE(sleep->countdown().toStdString());
      EXPECT_FALSE(title->isElided());
      for (int i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i]->x(), places[i]) << controls[i]->objectName().toStdString();
      }
    }
    if (HasFailure()) {
      return;
    }
  }
}

// A width that changes the bar's choice of row lays the new row out at once, as the resize
// arrives: the frame painted next (the main window's first among them) shows each control where it
// stays, none left where the row before put it.
TEST_F(PlaybackLayoutTest, PlayerBarLaysOutANewRowBeforeTheNextFrame) {
  QWidget column;
  auto* bar = new PlayerBar(*model, *settings, &column);
  column.resize(1600, 200);
  column.show();
  QApplication::processEvents();
  const auto places = [bar] {
    std::vector<std::pair<std::string, QRect>> shown;
    for (const QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) {
        shown.emplace_back(child->metaObject()->className(), child->geometry());
      }
    }
    return shown;
  };
  const int full = bar->sizeHint().width();
  const std::pair<int, PlayerBar::Layout> widths[] = {
      {bar->minimumSizeHint().width(), PlayerBar::Layout::withoutScrubber},
      {full, PlayerBar::Layout::full},
      {full - 1, PlayerBar::Layout::withoutPlayModes},
      {full, PlayerBar::Layout::full}};
  for (const auto& [width, layout] : widths) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    bar->setGeometry(0, 0, width, bar->sizeHint().height());
    EXPECT_EQ(bar->layoutShown(), layout);
    const auto laidOut = places();
    QApplication::processEvents();
    EXPECT_EQ(places(), laidOut);
  }
}

}  // namespace
}  // namespace viewtest
