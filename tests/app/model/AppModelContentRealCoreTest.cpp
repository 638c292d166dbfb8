// The content operations over the real core libraries and the speaker simulator on loopback:
// the queue and the favourites arrive page by page through PagedList, a queue move and a play
// reach the simulated speaker, and the art the simulated library names is art the app can show.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ContentFixture.h"
#include "SimulatedSpeakers.h"
#include "model/ArtImages.h"
#include "model/PagedList.h"
#include "sim/sim.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

sim::Item stationFavourite(const std::string& title, uint32_t ordinal) {
  sim::Item item;
  item.title = title;
  item.upnp_class = "object.itemobject.item.sonos-favorite";
  item.uri = "x-sonosapi-stream:s" + title + "?sid=254";
  item.ordinal = ordinal;
  item.type = "instantPlay";
  item.description = "TuneIn Station";
  item.res_md =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"F\" parentID=\"F\" "
      "restricted=\"true\"><dc:title>" +
      title +
      "</dc:title><upnp:class>object.item.audioItem.audioBroadcast</upnp:class></item>"
      "</DIDL-Lite>";
  return item;
}

std::vector<std::string> queueTitles(const sim::Speaker& speaker) {
  std::vector<std::string> titles;
  for (const sim::Item& item : speaker.state().queue) {
    titles.push_back(item.title);
  }
  return titles;
}

template <class T>
std::vector<std::string> titles(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const T& item : items) {
    out.push_back(item.title);
  }
  return out;
}

TEST(ContentRealCoreTest, QueueAndFavouritesPageInAndEditsReachTheSpeaker) {
  sim::Sim s(sim::Household::three_rooms());
  sim::Speaker& living = s.speaker("Living Room");
  living.set_queue({sim::track("One"), sim::track("Two"), sim::track("Three")});
  s.set_container("FV:2", {stationFavourite("Jazz", 2), stationFavourite("Blues", 1)});

  AppModel model;
  model.startCore(simulatedSpeakerConfig(living.address()));
  const std::string coordinator = living.uuid();
  ASSERT_TRUE(waitUntil([&] { return model.hasCore() && model.group(coordinator); }, 20s))
      << "the Living Room group never arrived";
  model.setSelectedCoordinatorId(coordinator);

  PagedList<QueueItem> queue(model.queueLoader(coordinator));
  ASSERT_TRUE(finishes(queue.loadInitial(100)));
  ASSERT_FALSE(queue.error()) << queue.error()->toStdString();
  EXPECT_EQ(queue.total(), 3);
  EXPECT_EQ(titles(queue.loadedItems()), (std::vector<std::string>{"One", "Two", "Three"}));

  ASSERT_TRUE(model.currentHouseholdId());
  PagedList<BrowseItem> favourites(model.browseLoader(*model.currentHouseholdId(), "FV:2"));
  ASSERT_TRUE(finishes(favourites.loadInitial(100)));
  ASSERT_FALSE(favourites.error()) << favourites.error()->toStdString();
  EXPECT_EQ(favourites.total(), 2);
  const std::vector<BrowseItem> loaded = favourites.loadedItems();
  ASSERT_EQ(titles(loaded), (std::vector<std::string>{"Blues", "Jazz"}));

  // The first entry to the end, in the core's 1-based positions.
  model.queueMove(coordinator, 1, 3);
  EXPECT_TRUE(waitUntil(
      [&] {
        return queueTitles(living) == std::vector<std::string>{"Two", "Three", "One"};
      },
      20s))
      << "the speaker's queue never changed";

  model.playItem(loaded[1]);
  EXPECT_TRUE(waitUntil(
      [&] {
        const sim::SpeakerState state = living.state();
        return state.uri == "x-sonosapi-stream:sJazz?sid=254" && state.transport_state == "PLAYING";
      },
      20s))
      << "the favourite never played";
  EXPECT_FALSE(model.toast()) << model.toast()->message.toStdString();
  model.stopCore();
}

// Albums, artists and playlists carry their album's art; stations and stream favourites the logo
// the speaker serves for their stream. Each decodes as the app decodes art.
TEST(ContentRealCoreTest, EveryArtTheLibraryNamesDecodes) {
  sim::Household household = sim::Household::three_rooms();
  household.library_tracks = 60;
  sim::Sim s(household);
  AppModel model;
  model.startCore(simulatedSpeakerConfig(s.speaker("Living Room").address()));
  ASSERT_TRUE(waitUntil([&] { return model.hasCore() && model.currentHouseholdId(); }, 20s))
      << "the household never arrived";

  std::set<std::string> keys;
  for (const char* container : {"FV:2", "R:0/0", "A:ALBUM", "A:ARTIST", "SQ:"}) {
    PagedList<BrowseItem> list(model.browseLoader(*model.currentHouseholdId(), container));
    ASSERT_TRUE(finishes(list.loadInitial(100))) << container;
    ASSERT_FALSE(list.error()) << container << ": " << list.error()->toStdString();
    for (const BrowseItem& item : list.loadedItems()) {
      if (item.artKey) {
        keys.insert(*item.artKey);
      }
    }
  }
  // Six albums' art at the least, and the five stations' logos.
  ASSERT_GE(keys.size(), 11U);
  for (const std::string& key : keys) {
    QFuture<CoreResult<CoreBytes>> fetched =
        model.callCore([key](WexoCoreProtocol& core) { return core.fetchArt(key, 96); });
    ASSERT_TRUE(finishes(fetched)) << key;
    const CoreResult<CoreBytes> bytes = fetched.result();
    ASSERT_TRUE(bytes.ok()) << key;
    const QByteArrayView view(bytes.value().data(), static_cast<qsizetype>(bytes.value().size()));
    EXPECT_FALSE(decodeArt(view, 96).isNull()) << key;
  }
  model.stopCore();
}

}  // namespace
}  // namespace ombrix::testing
