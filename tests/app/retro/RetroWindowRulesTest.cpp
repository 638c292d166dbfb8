// The Retro window's plain rules: which model changes make the page be sent groups and state or
// its queue again, the scale in use, where a saved corner puts the window, and its size.

#include "retro/RetroWindowRules.h"

#include <gtest/gtest.h>

namespace ombrix {

using namespace Qt::StringLiterals;
namespace {

Group group(const std::string& coordinator, const std::string& name) {
  Group g;
  g.id = coordinator + ":1";
  g.coordinatorId = coordinator;
  g.memberIds = {coordinator};
  g.displayName = name;
  g.transport = TransportState::pausedPlayback;
  g.source = SourceKind::queue;
  NowPlaying np;
  np.title = "Harbour Lights";
  np.queuePosition = 4;
  g.nowPlaying = np;
  return g;
}

TEST(RetroKeys, TheGroupsKeyNamesEachGroupAndMarksThePlayingOnes) {
  Group kitchen = group("RINCON_K", "Kitchen");
  kitchen.transport = TransportState::transitioning;
  const Group den = group("RINCON_D", "Den");
  EXPECT_EQ(retroGroupsKey({kitchen, den}), QStringLiteral("RINCON_K=Kitchen>|RINCON_D=Den"));
  EXPECT_EQ(retroGroupsKey({}), QString());
}

struct StateChange {
  const char* what;
  void (*change)(std::vector<Group>& groups, std::optional<std::string>& selected);
  bool changesKey;
};

TEST(RetroKeys, TheStateKeyFollowsTheSelectedRecordTheGroupListAndTheSelection) {
  const StateChange cases[] = {
      {"the position sample moves on",
       [](std::vector<Group>& g, std::optional<std::string>&) { g[0].positionSampledAtMs += 1; },
       true},
      {"the selected group's volume",
       [](std::vector<Group>& g, std::optional<std::string>&) { g[0].groupVolume = 9; }, true},
      {"a field of the nested track",
       [](std::vector<Group>& g, std::optional<std::string>&) { g[0].nowPlaying->title = "x"; },
       true},
      {"the track goes away",
       [](std::vector<Group>& g, std::optional<std::string>&) { g[0].nowPlaying.reset(); }, true},
      {"another group's name",
       [](std::vector<Group>& g, std::optional<std::string>&) { g[1].displayName = "Study"; },
       true},
      {"another group starts playing",
       [](std::vector<Group>& g, std::optional<std::string>&) {
         g[1].transport = TransportState::playing;
       },
       true},
      {"the order of the groups",
       [](std::vector<Group>& g, std::optional<std::string>&) { std::swap(g[0], g[1]); }, true},
      {"the selection",
       [](std::vector<Group>&, std::optional<std::string>& s) { s = "RINCON_D"; }, true},
      {"no selection", [](std::vector<Group>&, std::optional<std::string>& s) { s.reset(); },
       true},
      {"another group's volume only",
       [](std::vector<Group>& g, std::optional<std::string>&) { g[1].groupVolume = 70; }, false},
      {"nothing", [](std::vector<Group>&, std::optional<std::string>&) {}, false},
  };
  const auto key = [](const std::vector<Group>& groups, const std::optional<std::string>& id) {
    std::optional<Group> selected;
    for (const Group& g : groups) {
      if (id && g.coordinatorId == *id) {
        selected = g;
      }
    }
    return retroStateKey(groups, id, selected);
  };
  const std::vector<Group> before{group("RINCON_K", "Kitchen"), group("RINCON_D", "Den")};
  const std::optional<std::string> selectedBefore = "RINCON_K";
  for (const StateChange& c : cases) {
    std::vector<Group> after = before;
    std::optional<std::string> selectedAfter = selectedBefore;
    c.change(after, selectedAfter);
    EXPECT_EQ(key(before, selectedBefore) != key(after, selectedAfter), c.changesKey) << c.what;
  }
  // A selected id that names no group reads as no group, but keeps its own id in the key.
  EXPECT_NE(retroStateKey(before, std::string("GONE"), std::nullopt),
            retroStateKey(before, std::nullopt, std::nullopt));
}

TEST(RetroKeys, TheQueueKeyHoldsTheGroupItsRevisionAndThePositionFromTheQueueOnly) {
  Group g = group("RINCON_K", "Kitchen");
  EXPECT_EQ(retroQueueKey(g.coordinatorId, 7, retroQueuePosition(g)),
            QStringLiteral("RINCON_K#7#4"));
  g.source = SourceKind::radio;  // a station has no place in the queue
  EXPECT_EQ(retroQueueKey(g.coordinatorId, 0, retroQueuePosition(g)),
            QStringLiteral("RINCON_K#0#-"));
  g.source = SourceKind::queue;
  g.nowPlaying->queuePosition.reset();
  EXPECT_FALSE(retroQueuePosition(g));
  g.nowPlaying.reset();
  EXPECT_FALSE(retroQueuePosition(g));
}

TEST(RetroScale, TheSettingWinsUpToThreeElseTheScreenDecides) {
  struct Case {
    int setting;
    std::optional<double> ratio;
    int scale;
  };
  const Case cases[] = {
      {0, 1.0, 1}, {0, 1.5, 1}, {0, 2.0, 2}, {0, 3.0, 2}, {0, std::nullopt, 1},
      {1, 2.0, 1}, {3, 1.0, 3}, {2, std::nullopt, 2},
      {7, 1.0, 3},  // a stored value beyond the range the window allows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retroEffectiveScale(c.setting, c.ratio), c.scale)
        << c.setting << " on " << c.ratio.value_or(-1);
  }
}

TEST(RetroPlacement, ASavedCornerCountsOnAScreenFromItsTopAndLeftEdgesOn) {
  const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Case {
    QPointF origin;
    std::optional<size_t> screen;
  };
  const Case cases[] = {
      {{300, 200}, 0},
      {{0, 0}, 0},           // flush with the top-left corner
      {{500, 0}, 0},         // flush with the top edge: still on the screen
      {{0, 500}, 0},         // on the left edge
      {{1920, 10}, 1},       // the right edge of the first is the left edge of the second
      {{3199.5, 1023}, 1},
      {{3200, 10}, std::nullopt},   // right edge of the last screen
      {{100, 1080}, std::nullopt},  // bottom edge
      {{2000, 1030}, std::nullopt}, // below the shorter screen
      {{-5, 10}, std::nullopt},     // a display that was left of these and has gone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retroScreenHolding(c.origin, screens), c.screen)
        << c.origin.x() << "," << c.origin.y();
  }
  EXPECT_EQ(retroScreenHolding({10, 10}, {}), std::nullopt);
}

TEST(RetroPlacement, TheWindowIsTheContentTimesTheScaleInWholePixels) {
  EXPECT_EQ(retroWindowSize({275, 232}, 1), QSize(275, 232));
  EXPECT_EQ(retroWindowSize({275, 232}, 2), QSize(550, 464));
  EXPECT_EQ(retroWindowSize({275, 348.5}, 3), QSize(825, 1046));
}

TEST(RetroEngine, SoftwareCompositingIsAddedToTheUsersSwitchesOnce) {
  const struct {
    QByteArray set;
    QByteArray expected;
  } cases[] = {
      {"", "--disable-gpu-compositing"},
      {"  ", "--disable-gpu-compositing"},
      {"--disable-gpu", "--disable-gpu --disable-gpu-compositing"},
      {" --lang=de  --disable-gpu-compositing ", "--lang=de  --disable-gpu-compositing"},
      // A longer switch that merely starts with it is another switch.
      {"--disable-gpu-compositing-x", "--disable-gpu-compositing-x --disable-gpu-compositing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retroEngineFlags(c.set), c.expected) << c.set.constData();
  }
}

// What the engine would have read after "--webEngineArgs" goes into the variable that, once set,
// it reads instead.
TEST(RetroEngine, TheSwitchesGivenAfterTheMarkerAreCarriedIntoTheVariable) {
  const struct {
    QStringList arguments;
    QByteArray expected;
  } cases[] = {
      {{u"ombrix"_s}, ""},
      {{u"ombrix"_s, u"--"_s, u"--no-sandbox"_s}, ""},
      {{u"ombrix"_s, u"--"_s, u"--webEngineArgs"_s, u"--no-sandbox"_s}, "--no-sandbox"},
      {{u"ombrix"_s, u"--webEngineArgs"_s, u"--lang=de"_s, u"--webEngineArgs"_s},
       "--lang=de --webEngineArgs"},
      {{u"ombrix"_s, u"--webEngineArgs"_s, u"--user-agent=A B"_s}, "\"--user-agent=A B\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retroEngineArgumentFlags(c.arguments), c.expected) << c.expected.constData();
  }
}

}  // namespace
}  // namespace ombrix
