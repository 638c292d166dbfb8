// The player bar at three widths and the now playing view with its rooms open and with long
// titles, light and dark: build/<preset>/screenshots/player-bar-*.png and now-playing-*.png, for
// people to look at.

#include "views/NowPlayingView.h"
#include "views/PlayerBar.h"

#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include "model/ArtImages.h"

using namespace Qt::StringLiterals;

namespace viewtest {
namespace {

using screenshots::albumArt;
using testpalettes::kBoth;

class PlaybackScreenshots : public ViewsFixture {
 protected:
  // Changes the shared households for these pictures: index 0, group 0 is the Den group with its
  // queue, and index 1, group 0 is Office with its radio station.
  void SetUp() override {
    auto households = twoHouseholds();
    // 1500 seconds left, counted from the sample time set on the next line.
    households[0].groups[0].sleepTimerRemainingS = 25 * 60;
    households[0].groups[0].sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
    households[0].groups[0].positionSampledAtMs = ombrix::epochMs(time->wallNow());
    // 754000 ms is 12:34 into the station, which has no duration set.
    households[1].groups[0].positionMs = 754000;
    households[1].groups[0].positionSampledAtMs = ombrix::epochMs(time->wallNow());
    households[0].groups[0].playMode.repeat = ombrix::RepeatMode::all;
    // Qt's buttons and menus read a single ampersand as a shortcut marker, so the picture shows
    // whether the name is drawn as typed.
    households[0].players[1].roomName = "Hall & Stairs";
    // Kitchen goes offline but stays a member of Den's group, so the group is pictured with an
    // unreachable room in it.
    households[0].players[2].online = false;
    model->setHouseholds(households);
    model->setPendingPlayers({"p-hall"});
    model->setSelectedCoordinatorId(std::string("p-den"));
    // Each image is drawn at the pixel size it is filed under.
    model->setArtImages({{ombrix::artImageKey(96, u"art-harvest"_s), albumArt(96)},
                         {ombrix::artImageKey(256, u"art-harvest"_s), albumArt(256)},
                         {ombrix::artImageKey(640, u"art-harvest"_s), albumArt(640)}});
  }
};

TEST_F(PlaybackScreenshots, PlayerBarAtThreeWidths) {
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    PlayerBar bar(*model, *settings);
    // Taken per palette from a new bar, before the first resize. The widths 40 above and 40 below
    // it give one picture with room for the full row and one without; 540 is fixed and doesn't
    // follow the size hint.
    const int full = bar.sizeHint().width();
    const struct {
      const char16_t* name;
      int width;
    } widths[] = {{u"full", full + 40}, {u"no-modes", full - 40}, {u"narrow", 540}};
    for (const auto& w : widths) {
      bar.resize(w.width, bar.sizeHint().height());
      const QString name =
          u"player-bar-%1-%2"_s.arg(QString::fromUtf16(w.name), QString::fromUtf16(p.name));
      EXPECT_TRUE(screenshots::save(bar, name)) << name.toStdString();
    }
  }
}

TEST_F(PlaybackScreenshots, NowPlayingWithRoomVolumes) {
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    for (const std::string coordinator : {"p-den", "p-office"}) {
      // Set on each pass, because the light palette's loop ends with Office selected.
      model->setSelectedCoordinatorId(coordinator);
      NowPlayingView view(*model, *settings);
      view.setShowRoomVolumes(true);
      view.resize(700, 820);
      // mid(2) drops the "p-" of the id, so "p-den" gives now-playing-den-light.
      const QString name = u"now-playing-%1-%2"_s.arg(QString::fromStdString(coordinator).mid(2),
                                                      QString::fromUtf16(p.name));
      EXPECT_TRUE(screenshots::save(view, name)) << name.toStdString();
    }
  }
}

// The sleep timer started while the bar showed its full row: the bar drops the play modes and
// the title stays whole.
TEST_F(PlaybackScreenshots, PlayerBarWithTheSleepCountdown) {
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    model->modifyHouseholds([&](auto& households) {
      households[0].groups[0].nowPlaying->title = "Golden Engine";
      // SetUp() starts a timer, and the pass before leaves one too. It has to be off here so that
      // the size hint below measures the full row without a countdown.
      households[0].groups[0].sleepTimerRemainingS.reset();
    });
    QWidget column;
    // The column owns the bar and deletes it. As a child the bar takes the geometry it is given,
    // so it stays at exactly the full row's width when the countdown appears.
    auto* bar = new PlayerBar(*model, *settings, &column);
    column.show();
    const int full = bar->sizeHint().width();
    column.resize(full, bar->sizeHint().height());
    bar->setGeometry(0, 0, full, bar->sizeHint().height());
    // Started after the bar has its width, so the picture shows how the bar adapts. 10 * 60 - 1 is
    // 599 seconds, or 9:59.
    model->modifyHouseholds([&](auto& households) {
      households[0].groups[0].sleepTimerRemainingS = 10 * 60 - 1;
      households[0].groups[0].sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
    });
    const QString name = u"player-bar-sleep-countdown-%1"_s.arg(QString::fromUtf16(p.name));
    EXPECT_TRUE(screenshots::save(column, name)) << name.toStdString();
  }
}

// A 92-character file name and a 400-character title without a break: two lines at most, cut
// with an ellipsis, the column as it is with a short title.
TEST_F(PlaybackScreenshots, NowPlayingWithLongTitles) {
  const struct {
    const char16_t* name;
    QString title;
  } titles[] = {
      {u"file-name",
       u"Golden_Engine_-_Live_at_the_Harbour_Hall_2019_(Remastered_Soundboard_Recording)_Track_7.flac"_s},
      {u"unbroken", QString(400, u'x')},
  };
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    for (const auto& t : titles) {
      // Changes the Den group, which SetUp() selected, before the view is built, so the view lays
      // itself out with the long title from the start.
      model->modifyHouseholds([&](auto& households) {
        households[0].groups[0].nowPlaying->title = t.title.toStdString();
      });
      NowPlayingView view(*model, *settings);
      view.resize(560, 700);
      const QString name =
          u"now-playing-title-%1-%2"_s.arg(QString::fromUtf16(t.name), QString::fromUtf16(p.name));
      EXPECT_TRUE(screenshots::save(view, name)) << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace viewtest
