// The tray's panel in its states, light and dark: build/<preset>/screenshots/menu-bar-panel-*.png,
// for people to look at.

#include "main/MenuBarPanel.h"

#include <QPainter>

#include "main/MenuBarExtra.h"

#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "model/ArtImages.h"

using namespace Qt::StringLiterals;

namespace viewtest {
namespace {

using screenshots::albumArt;
using testpalettes::kBoth;

using MenuBarScreenshots = ViewsFixture;

// Renders each state under each palette and passes when every picture is saved; how the panel
// looks is left to the people viewing it.
TEST_F(MenuBarScreenshots, PanelStates) {
  auto households = twoHouseholds();
  households[0].groups[0].sleepTimerRemainingS = 25 * 60;
  // The remaining 1500 seconds are stamped with the fixture's own clock, so the timer reads as
  // sampled at the test's present moment.
  households[0].groups[0].sleepTimerSampledAtMs = ombrix::epochMs(time->wallNow());
  households[0].players[1].roomName = "Hall & Stairs";
  households[0].players[2].online = false;
  // Copied after the edits above, so the long title also appears with the sleep timer, the renamed
  // room and the offline player.
  auto longTitle = households;
  longTitle[0].groups[0].nowPlaying->title =
      "Symphony No. 9 in D minor, Op. 125 \"Choral\": IV. Presto - Allegro assai (Live at the "
      "Concert Hall)";
  longTitle[0].groups[0].nowPlaying->artist = "The Festival Orchestra and Chorus of the City";

  // The entries point at the locals above, which must outlive the loops; a null pointer stands for
  // an empty household list.
  const struct {
    const char16_t* name;
    const std::vector<ombrix::Household>* households;
    std::optional<std::string> selected;
    bool showRooms;
  } states[] = {
      {u"rooms", &households, "p-den", true},
      {u"station", &households, "p-office", false},
      {u"nothing-playing", &households, "p-study", false},
      {u"long-title", &longTitle, "p-den", false},
      {u"choose-room", &households, std::nullopt, false},
      {u"looking", nullptr, std::nullopt, false},
  };
  model->setArtImages({{ombrix::artImageKey(96, u"art-harvest"_s), albumArt(96)},
                       {ombrix::artImageKey(128, u"art-harvest"_s), albumArt(128)},
                       {ombrix::artImageKey(256, u"art-harvest"_s), albumArt(256)}});
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    for (const auto& s : states) {
      // The model is shared by all passes, so each one sets both households and selection, even to
      // empty, or the previous state would leak into the next picture.
      model->setHouseholds(s.households != nullptr ? *s.households
                                                   : std::vector<ombrix::Household>{});
      model->setSelectedCoordinatorId(s.selected);
      ombrix::MenuBarPanel panel(*model);
      panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
      panel.setShowRooms(s.showRooms);
      // Sized only after the rooms are shown or hidden, so that the picture fits that content.
      panel.adjustSize();
      const QString name =
          u"menu-bar-panel-%1-%2"_s.arg(QString::fromUtf16(s.name), QString::fromUtf16(p.name));
      EXPECT_TRUE(screenshots::save(panel, name)) << name.toStdString();
    }
  }
}

// The tray icon at the sizes panels use, on a light and on a dark panel.
TEST(MenuBarIconScreenshot, OnLightAndDarkPanels) {
  const QIcon icon = ombrix::MenuBarExtra::menuBarIcon();
  const int sides[] = {16, 22, 24, 32, 48};
  // An 8 pixel margin and five 56 pixel cells make 288 by 112; another icon size needs a wider
  // strip. QImage starts uninitialised, so the two fills must cover it all.
  QImage strip(8 + 56 * 5, 2 * 56, QImage::Format_ARGB32);
  QPainter painter(&strip);
  painter.fillRect(0, 0, strip.width(), 56, QColor(0xe8, 0xe8, 0xe8));
  painter.fillRect(0, 56, strip.width(), 56, QColor(0x20, 0x20, 0x24));
  for (int row = 0; row < 2; ++row) {
    int x = 8;
    for (const int side : sides) {
      const QPixmap pixmap = icon.pixmap(side, side);
      // QIcon may return a smaller pixmap than asked for, which would sit off centre below.
      EXPECT_EQ(pixmap.size(), QSize(side, side));
      // Centred in its row: a 16 pixel icon in the second row starts at 56 + 20 = 76.
      painter.drawPixmap(x, row * 56 + (56 - side) / 2, pixmap);
      x += 56;
    }
  }
  painter.end();
  EXPECT_TRUE(strip.save(screenshots::path(u"menu-bar-icon"_s)));
}

}  // namespace
}  // namespace viewtest
