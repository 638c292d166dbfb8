// The messages to the page, compared as the exact JSON text the page receives (keys in the
// order the JSON writer puts them, which carries no meaning).

#include "retro/RetroMessages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// Builds groups and queues by hand, passes them to the message builders and compares the returned
// JSON with literal text. Time is fixed: the same instant is handed to stateMessage and used to
// date the position sample, so positions that run on with time come out the same on every run.
// Most state and group cases start as copies of queueGroup and change only the fields they are
// about. The last test checks the script call that carries a message into the page.
constexpr uint64_t kNowMs = 1'700'000'000'000;
// The same instant as kNowMs in the type stateMessage takes; both must stay equal, or the two
// seconds since the sample in queueGroup no longer hold.
const WallTime kNow{std::chrono::milliseconds(kNowMs)};

std::string text(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// The baseline has a group id and a coordinator id that differ, so the expected texts prove that
// the coordinator's is the one sent. Its numbers make the cap visible: 10000 ms plus the 2000 ms
// since the sample gives 12000, past the 11000 ms track.
Group queueGroup() {
  Group g;
  g.id = "RINCON_A:12";
  g.coordinatorId = "RINCON_A";
  g.displayName = "Kitchen + 1";
  g.transport = TransportState::playing;
  g.playMode = {true, RepeatMode::all};
  g.groupVolume = 42;
  g.positionMs = 10'000;
  g.positionSampledAtMs = kNowMs - 2'000;
  g.source = SourceKind::queue;
  NowPlaying np;
  np.title = "Song";
  np.artist = "Band";
  np.durationMs = 11'000;
  np.queuePosition = 3;
  g.nowPlaying = np;
  return g;
}

struct StateCase {
  const char* name;
  Group group;
  const char* expected;
};

TEST(RetroMessages, StateDescribesTheSelectedGroupAtTheBuildTime) {
  Group radio = queueGroup();
  radio.source = SourceKind::radio;
  radio.transport = TransportState::pausedPlayback;
  // An empty play mode reads as shuffle off and repeat "Off" in the expected text.
  radio.playMode = {};
  radio.groupMuted = true;
  // Values are given in field order, so a new or moved field in NowPlaying shifts them. Fields
  // left empty lose their key instead of being sent as null, and the stream address is not sent at
  // all.
  radio.nowPlaying = NowPlaying{"Morning Show", std::nullopt, std::nullopt, "Radio One",
                                std::nullopt, std::nullopt, "x-rincon-mp3radio:1", std::nullopt};
  Group zeroLength = queueGroup();
  zeroLength.transport = TransportState::transitioning;
  // A length of zero is still sent, but it makes the track unseekable and does not cap the
  // position: 10000 stays instead of becoming 0. It also stays short of 12000, because the
  // position does not run on while transitioning.
  zeroLength.nowPlaying->durationMs = 0;
  Group lineIn = queueGroup();
  lineIn.source = SourceKind::lineIn;
  lineIn.transport = TransportState::stopped;
  // With nothing playing, "track" is sent as null, while the position and play mode keep their
  // stored values.
  lineIn.nowPlaying.reset();
  Group other = queueGroup();
  // The queue position 3 from the baseline is left in place on purpose. Seeking stays possible,
  // since the length is known and not zero.
  other.source = SourceKind::other;
  other.transport = TransportState::pausedPlayback;

  const StateCase cases[] = {
      // Played on from its sample two seconds ago, capped at the track's length; the track is
      // the queue's third entry.
      {"queue", queueGroup(),
       R"({"group":{"id":"RINCON_A","muted":false,"name":"Kitchen + 1","positionMs":11000,)"
       R"("repeat":"All","sampledAt":1700000000000,"seekable":true,"shuffle":true,)"
       R"("track":{"artist":"Band","durationMs":11000,"position":3,"title":"Song"},)"
       R"("transport":"Playing",)"
       R"("usesQueue":true,"volume":42},"type":"state"})"},
      // Paused: the stored position whatever the time; a stream is never seekable.
      {"radio", radio,
       R"({"group":{"id":"RINCON_A","muted":true,"name":"Kitchen + 1","positionMs":10000,)"
       R"("repeat":"Off","sampledAt":1700000000000,"seekable":false,"shuffle":false,)"
       R"("track":{"station":"Radio One","title":"Morning Show"},"transport":"PausedPlayback",)"
       R"("usesQueue":false,"volume":42},"type":"state"})"},
      {"zero length", zeroLength,
       R"({"group":{"id":"RINCON_A","muted":false,"name":"Kitchen + 1","positionMs":10000,)"
       R"("repeat":"All","sampledAt":1700000000000,"seekable":false,"shuffle":true,)"
       R"("track":{"artist":"Band","durationMs":0,"position":3,"title":"Song"},)"
       R"("transport":"Transitioning",)"
       R"("usesQueue":true,"volume":42},"type":"state"})"},
      {"line-in", lineIn,
       R"({"group":{"id":"RINCON_A","muted":false,"name":"Kitchen + 1","positionMs":10000,)"
       R"("repeat":"All","sampledAt":1700000000000,"seekable":false,"shuffle":true,)"
       R"("track":null,"transport":"Stopped","usesQueue":false,"volume":42},"type":"state"})"},
      // Not from the queue: no queue position, whatever the record holds.
      {"other source", other,
       R"({"group":{"id":"RINCON_A","muted":false,"name":"Kitchen + 1","positionMs":10000,)"
       R"("repeat":"All","sampledAt":1700000000000,"seekable":true,"shuffle":true,)"
       R"("track":{"artist":"Band","durationMs":11000,"title":"Song"},)"
       R"("transport":"PausedPlayback","usesQueue":false,"volume":42},"type":"state"})"},
  };
  for (const StateCase& c : cases) {
    EXPECT_EQ(text(stateMessage(&c.group, kNow)), c.expected) << c.name;
  }
  // No selected group is a null pointer, and the page still gets a message, with "group" present
  // and null.
  EXPECT_EQ(text(stateMessage(nullptr, kNow)), R"({"group":null,"type":"state"})");
}

TEST(RetroMessages, StateNeverSendsANegativePosition) {
  Group g = queueGroup();
  // Without a length there is no cap at the track's end to hide the overflow.
  g.nowPlaying->durationMs.reset();
  // Adding the 2000 ms since the sample would wrap an unsigned sum round to 1994, and a plain cast
  // of the stored value to signed would give -6. The result has to stop at the largest signed
  // 64-bit number instead.
  g.positionMs = UINT64_MAX - 5;  // run to its limit from outside numbers
  const QJsonObject group = stateMessage(&g, kNow).value(QStringLiteral("group")).toObject();
  EXPECT_EQ(group.value(QStringLiteral("positionMs")).toInteger(),
            std::numeric_limits<qint64>::max());
}

TEST(RetroMessages, QueueCarriesPositionsTitlesAndWhatIsKnown) {
  // The first item has every field set and the second only position and title: album and art are
  // left out of the message even when known, and missing values drop their keys.
  std::vector<QueueItem> items = {
      {1, "First", std::string("Band"), std::string("Album"), 61'000, std::string("art")},
      {2, "Second", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(text(queueMessage(items, 2U)),
            R"({"current":2,"items":[{"artist":"Band","durationMs":61000,"position":1,)"
            R"("title":"First"},{"position":2,"title":"Second"}],"type":"queue"})");
  EXPECT_EQ(text(queueMessage({}, std::nullopt)), R"({"current":null,"items":[],"type":"queue"})");
}

TEST(RetroMessages, QueueStopsAtItsLimit) {
  std::vector<QueueItem> items(1200);
  for (uint32_t i = 0; i < items.size(); ++i) {
    // Queue positions count from 1, so the entry at index 499 carries position 500.
    items[i].position = i + 1;
    items[i].title = "T";
  }
  // The current entry, 700, lies beyond the cut. The list still starts at the front of the queue
  // and is not moved to surround it.
  const QJsonArray sent = queueMessage(items, 700U).value(QStringLiteral("items")).toArray();
  ASSERT_EQ(sent.size(), 500);
  EXPECT_EQ(sent.last().toObject().value(QStringLiteral("position")).toInt(), 500);
}

TEST(RetroMessages, GroupsCountTransitioningAsPlaying) {
  Group a = queueGroup();
  a.transport = TransportState::transitioning;
  Group b = queueGroup();
  b.coordinatorId = "RINCON_B";
  b.displayName = "Den";
  b.transport = TransportState::pausedPlayback;
  // The focused group is named by its coordinator id, the same value each item carries as "id".
  EXPECT_EQ(text(groupsMessage({a, b}, std::string("RINCON_B"))),
            R"({"focused":"RINCON_B","items":[{"id":"RINCON_A","name":"Kitchen + 1",)"
            R"("playing":true},{"id":"RINCON_B","name":"Den","playing":false}],"type":"groups"})");
  EXPECT_EQ(text(groupsMessage({}, std::nullopt)), R"({"focused":null,"items":[],"type":"groups"})");
}

TEST(RetroMessages, SkinWindowAndToggle) {
  // The display name goes out as it is, while the address is made from the file name with its
  // extension and has the space encoded.
  EXPECT_EQ(text(skinMessage(QStringLiteral("My Skin"), skinUrl(QStringLiteral("My Skin.wsz")))),
            R"({"name":"My Skin","type":"skin","url":"ombrix://skins/My%20Skin.wsz"})");
  EXPECT_EQ(text(windowMessage(true, 2)), R"({"alwaysOnTop":true,"scale":2,"type":"window"})");
  EXPECT_EQ(text(toggleWindowMessage(QStringLiteral("rooms"))),
            R"({"id":"rooms","type":"toggleWindow"})");
}

TEST(RetroMessages, SkinUrlsEncodeWhatAPathCannotHold) {
  EXPECT_EQ(skinUrl(QStringLiteral("ombrix-classic.wsz")), QStringLiteral("ombrix://skins/ombrix-classic.wsz"));
  // Left bare, # would start a fragment, ? a query and % an escape, and the rest of the file name
  // would be lost from the path.
  EXPECT_EQ(skinUrl(QStringLiteral("a#b?c%d.wsz")), QStringLiteral("ombrix://skins/a%23b%3Fc%25d.wsz"));
  // Letters outside ASCII are encoded byte by byte from UTF-8, so Ü becomes %C3%9C; parentheses
  // stay as they are.
  EXPECT_EQ(skinUrl(QStringLiteral("Ünï (2).wsz")),
            QStringLiteral("ombrix://skins/%C3%9Cn%C3%AF%20(2).wsz"));
}

TEST(RetroMessages, DeliveryIsOneGuardedCallWithCompactJson) {
  // The test before && makes the call do nothing, instead of throwing, while the page has not yet
  // defined window.ombrix.
  EXPECT_EQ(deliveryScript(toggleWindowMessage(QStringLiteral("equalizer"))),
            QStringLiteral(R"(window.ombrix && window.ombrix.receive({"id":"equalizer","type":"toggleWindow"});)"));
  // Outside text stays inside its JSON string.
  Group g = queueGroup();
  // The quote and bracket would end the string and the receive call if copied in unescaped, and
  // the rest would run as script. The JSON writer puts a backslash before the quote, which the
  // check below looks for.
  g.displayName = "\");alert(1);//";
  const QString script = deliveryScript(groupsMessage({g}, std::nullopt));
  EXPECT_TRUE(script.contains(QStringLiteral(R"("name":"\");alert(1);//")"))) << script.toStdString();
}

}  // namespace
}  // namespace ombrix
