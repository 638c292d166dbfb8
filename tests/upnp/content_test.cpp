/*
 * Checks the content code in both directions: the arguments of a Browse request, and the reply
 * turned into objects, browse items, queue items and the metadata sent back for queueing. A reply
 * runs through parse_browse to browse_item or queue_item, and play_plan then decides from the
 * finished browse item how to start it. Objects for the table tests are built in code. The
 * captured tests at the end take the same path with recorded replies and skip themselves when the
 * fixtures directory is absent. Art addresses, URL encoding, index letters and container update
 * ids have tables of their own.
 */
#include "upnp/content.h"

#include <gtest/gtest.h>

#include "model/text.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "upnp/events.h"
#include "upnp/xml.h"

namespace wexo_upnp::content {
namespace {

namespace fs = std::filesystem;
using didl::DidlObject;
using wexo_model::BrowseItem;
using wexo_model::ItemKind;

// Relative art paths are resolved against this. It has no trailing slash, so joining must supply
// one for a path such as img/a.jpg.
constexpr std::string_view kBase = "http://192.168.1.20:1400";

// A library track where the URI alone varies, because its scheme decides between a queueable file
// and a stream. Creator, album and art stay unset until a test needs them.
DidlObject track(std::string uri) {
  DidlObject object;
  object.id = "A:TRACKS/1";
  object.parent_id = "A:TRACKS";
  object.title = "Song";
  object.class_ = "object.item.audioItem.musicTrack";
  object.uri = std::move(uri);
  return object;
}

TEST(BrowseArgs, PairsInOrderWithTheCountKeptInRange) {
  // Compared as a list, so the order counts too: UPnP expects action arguments in the order the
  // service declares them.
  const ArgList expected = {
      {"ObjectID", "A:ALBUM"},
      {"BrowseFlag", "BrowseDirectChildren"},
      {"Filter", "dc:title,res,dc:creator,upnp:artist,upnp:album,upnp:albumArtURI"},
      {"StartingIndex", "4294967295"},
      {"RequestedCount", "100"},
      {"SortCriteria", ""},
  };
  EXPECT_EQ(browse_args("A:ALBUM", 4294967295u, 100, false), expected);

  // Asking for an object's own metadata changes the flag and nothing else.
  ArgList metadata = expected;
  metadata[1].second = "BrowseMetadata";
  EXPECT_EQ(browse_args("A:ALBUM", 4294967295u, 100, true), metadata);

  // The count is held between 1 and 100. A 0 becomes 1, since in UPnP a zero would ask for all
  // entries at once, and 250 becomes 100.
  const std::pair<uint32_t, std::string_view> counts[] = {
      {0, "1"}, {1, "1"}, {99, "99"}, {101, "100"}, {250, "100"}, {4294967295u, "100"}};
  for (const auto& [count, sent] : counts) {
    EXPECT_EQ(browse_args("0", 0, count, false)[4].second, sent) << count;
  }
}

std::string didl_of(std::string_view inner) {
  return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">" + std::string(inner) +
         "</DIDL-Lite>";
}

TEST(ParseBrowse, TotalNeverBelowTheObjectsRead) {
  const std::string three = didl_of("<item id=\"1\"/><item id=\"2\"/><container id=\"3\"/>");
  // Three objects are read, so 3 is the floor. A total that is missing, unreadable, negative,
  // beyond 32 bits or just lower, such as 2, gives 3. A higher one such as 40 is taken as it
  // stands, since a page may hold fewer objects than the whole container.
  const std::pair<std::optional<std::string_view>, uint32_t> totals[] = {
      {std::nullopt, 3}, {"abc", 3}, {"2", 3}, {"40", 40},        {" 40\n", 40},
      {"+40", 40},       {"-40", 3}, {"", 3},  {"4294967296", 3}, {"4294967295", 4294967295u},
  };
  for (const auto& [text, total] : totals) {
    Reply reply{{"Result", three}, {"UpdateID", " 17 "}};
    // Without a text the key is left out altogether, which keeps an absent total apart from an
    // empty one.
    if (text) {
      reply.emplace("TotalMatches", *text);
    }
    const auto result = parse_browse(reply);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->objects.size(), 3u);
    EXPECT_EQ(result->total, total) << text.value_or("(absent)");
    EXPECT_EQ(result->update_id, 17u);
  }
}

TEST(ParseBrowse, MissingPartsAndBadResult) {
  // An empty reply is an empty result, not an error. The placeholder NOT_IMPLEMENTED passes as
  // well, and an update id that cannot be read becomes 0.
  const auto empty = parse_browse({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, BrowseResult{});
  EXPECT_EQ(parse_browse({{"Result", "NOT_IMPLEMENTED"}, {"UpdateID", "x"}})->update_id, 0u);

  // A Result that is there but broken fails the whole reply, so a damaged page cannot pass for an
  // empty folder.
  const auto bad = parse_browse({{"Result", "<DIDL-Lite>"}, {"TotalMatches", "1"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), wexo_model::WexoError::parse("DIDL-Lite: xml: no root element"));
}

TEST(ItemKindOf, RulesInOrder) {
  // The class is matched first, with case, and the container flag settles what is left: an unknown
  // "x" is a Folder as a container and Other if not. A class covers its subclasses only across a
  // dot, so album.musicAlbum is an Album while albumlist is a plain Folder. The flag does not
  // override a known class: recordedShow stays a Track although it is marked as a container.
  const std::tuple<std::string_view, bool, ItemKind> cases[] = {
      {"object.item.audioItem.audioBroadcast", false, ItemKind::Radio},
      {"object.item.audioItem.audioBroadcast.radio", false, ItemKind::Radio},
      {"object.item.audioItem.musicTrack", false, ItemKind::Track},
      {"object.item.audioItem.musicTrack.recordedShow", true, ItemKind::Track},
      {"object.container.person.musicArtist", true, ItemKind::Artist},
      {"object.container.person.composer", true, ItemKind::Composer},
      {"object.container.person", true, ItemKind::Folder},
      {"object.container.album", true, ItemKind::Album},
      {"object.container.album.musicAlbum", true, ItemKind::Album},
      {"object.container.albumlist", true, ItemKind::Folder},
      {"object.container.genre.musicGenre", true, ItemKind::Genre},
      {"object.container.playlistContainer", true, ItemKind::Playlist},
      {"object.container.playlistContainer.sameArtist", true, ItemKind::Other},
      {"object.container", false, ItemKind::Folder},
      {"object.item.audioItem", false, ItemKind::Track},
      {"object.item", false, ItemKind::Track},
      {"x", true, ItemKind::Folder},
      {"x", false, ItemKind::Other},
      {"", false, ItemKind::Other},
      {"Object.Container.Album", false, ItemKind::Other},
  };
  for (const auto& [class_text, container, kind] : cases) {
    EXPECT_EQ(item_kind(class_text, container), kind) << class_text << " " << container;
  }
}

TEST(BrowseItemOf, TrackSubtitleJoinsCreatorAndAlbum) {
  // With one text missing, the other stands alone without the dash. In the last row the creator
  // already fills the byte limit, so the dash and the album are cut away completely.
  const std::tuple<std::optional<std::string>, std::optional<std::string>,
                   std::optional<std::string>>
      cases[] = {
          {"A", "B", "A \u2014 B"},
          {std::nullopt, "B", "B"},
          {"A", std::nullopt, "A"},
          {std::nullopt, std::nullopt, std::nullopt},
          // Two texts each at the metadata bound make one line that keeps to it as well.
          {std::string(wexo_model::kMaxMetadataTextBytes, 'a'),
           std::string(wexo_model::kMaxMetadataTextBytes, 'b'),
           std::string(wexo_model::kMaxMetadataTextBytes, 'a')},
      };
  for (const auto& [creator, album, subtitle] : cases) {
    DidlObject object = track("x-file-cifs://nas/a.flac");
    object.creator = creator;
    object.album = album;
    EXPECT_EQ(browse_item(object, kBase, false).subtitle, subtitle);
  }
  // Other kinds show only the creator.
  DidlObject album;
  album.class_ = "object.container.album.musicAlbum";
  album.is_container = true;
  album.creator = "A";
  album.album = "B";
  EXPECT_EQ(browse_item(album, kBase, false).subtitle, "A");
}

TEST(BrowseItemOf, LibraryEntries) {
  DidlObject object = track("x-file-cifs://nas/a.flac");
  // A path from the root of the speaker, to be joined to the base address.
  object.album_art_uri = "/getaa?s=1&u=x";
  BrowseItem item = browse_item(object, kBase, false);
  BrowseItem expected;
  expected.id = "A:TRACKS/1";
  expected.parent_id = "A:TRACKS";
  expected.title = "Song";
  expected.kind = ItemKind::Track;
  expected.art_key = std::string(kBase) + "/getaa?s=1&u=x";
  expected.playable = true;
  expected.queueable = true;
  expected.uri = "x-file-cifs://nas/a.flac";
  // A library entry gets metadata generated from the object. The same function supplies the
  // expected value here; its exact text is pinned in the QueueMetadata test.
  expected.metadata = queue_metadata(object);
  EXPECT_EQ(item, expected);
  EXPECT_EQ(play_plan(item), PlayPlan::Queue);

  // Without art a queueable track gets none; a station gets the speaker's logo for its URI.
  object.album_art_uri.reset();
  EXPECT_EQ(browse_item(object, kBase, false).art_key, std::nullopt);

  DidlObject radio = track("x-rincon-mp3radio://example.org/live");
  radio.class_ = "object.item.audioItem.audioBroadcast";
  item = browse_item(radio, kBase, false);
  EXPECT_EQ(item.kind, ItemKind::Radio);
  EXPECT_TRUE(item.playable);
  // A station has no place in a queue, so it is playable but not queueable, and its plan is Direct
  // where the track above had Queue.
  EXPECT_FALSE(item.queueable);
  EXPECT_EQ(item.art_key,
            std::string(kBase) + "/getaa?s=1&u=x-rincon-mp3radio%3A%2F%2Fexample.org%2Flive");
  EXPECT_EQ(play_plan(item), PlayPlan::Direct);

  // A stream scheme makes any entry unqueueable and direct, whatever its class.
  item = browse_item(track("x-sonosapi-stream:s123?sid=254"), kBase, false);
  EXPECT_EQ(item.kind, ItemKind::Track);
  EXPECT_FALSE(item.queueable);
  EXPECT_EQ(play_plan(item), PlayPlan::Direct);

  // A container without a resource: browsable, not playable, no metadata.
  DidlObject artist;
  artist.id = "A:ARTIST/x";
  artist.class_ = "object.container.person.musicArtist";
  artist.is_container = true;
  // A URI of blanks has to count as no URI, otherwise this artist would look playable.
  artist.uri = "  ";
  item = browse_item(artist, kBase, false);
  EXPECT_EQ(item.kind, ItemKind::Artist);
  EXPECT_TRUE(item.browsable);
  EXPECT_FALSE(item.playable);
  EXPECT_FALSE(item.queueable);
  EXPECT_EQ(item.uri, std::nullopt);
  EXPECT_EQ(item.metadata, std::nullopt);
  EXPECT_EQ(item.art_key, std::nullopt);
  EXPECT_EQ(play_plan(item), PlayPlan::NotPlayable);
}

// One favourite as stored, followed by what must be derived from it. An unset optional means the
// speaker sent nothing, which is not the same as empty text; the name serves the failure messages.
struct FavouriteCase {
  std::string_view name;
  std::optional<std::string> uri;
  std::optional<std::string> item_type;
  std::optional<std::string> res_md;
  FavouriteKind kind;
  bool playable;
  bool queueable;
  PlayPlan plan;
};

TEST(BrowseItemOf, Favourites) {
  // A favourite's own class is the same for all of them. What it points to is described by a
  // second DIDL-Lite document held in res_md, so the class that matters goes in there.
  const std::string broadcast_md =
      didl_of("<item><upnp:class>object.item.audioItem.audioBroadcast</upnp:class></item>");
  const std::string container_md =
      didl_of("<item><upnp:class>object.container.album.musicAlbum</upnp:class></item>");
  const FavouriteCase cases[] = {
      {"cpcontainer", "x-rincon-cpcontainer:1004206cplaylist", std::nullopt, std::nullopt,
       FavouriteKind::Container, true, true, PlayPlan::Queue},
      {"container class", "x-sonos-spotify:album", std::nullopt, container_md,
       FavouriteKind::Container, true, true, PlayPlan::Queue},
      {"broadcast class", "x-sonos-http:station", std::nullopt, broadcast_md, FavouriteKind::Stream,
       true, false, PlayPlan::Direct},
      {"stream scheme", "aac://example.org/s", std::nullopt, std::nullopt, FavouriteKind::Stream,
       true, false, PlayPlan::Direct},
      {"shortcut", "x-rincon-cpcontainer:1", "shortcut", std::nullopt, FavouriteKind::Shortcut,
       false, false, PlayPlan::NotPlayable},
      {"no uri", std::nullopt, std::nullopt, container_md, FavouriteKind::Shortcut, false, false,
       PlayPlan::NotPlayable},
      {"track", "x-file-cifs://nas/a.flac", "instantPlay", "NOT_IMPLEMENTED", FavouriteKind::Other,
       true, true, PlayPlan::DirectThenQueue},
      {"unreadable metadata", "x-file-cifs://nas/a.flac", std::nullopt, "<DIDL-Lite>",
       FavouriteKind::Other, true, true, PlayPlan::DirectThenQueue},
      {"scheme case", "AAC://example.org/s", std::nullopt, std::nullopt, FavouriteKind::Other, true,
       true, PlayPlan::DirectThenQueue},
  };
  for (const FavouriteCase& c : cases) {
    DidlObject object;
    object.id = "FV:2/7";
    object.parent_id = "FV:2";
    object.title = "Fav";
    object.class_ = "object.itemobject.item.sonos-favorite";
    object.uri = c.uri;
    object.item_type = c.item_type;
    object.res_md = c.res_md;
    object.description = "Station";
    EXPECT_EQ(classify_favourite(object), c.kind) << c.name;
    const BrowseItem item = browse_item(object, kBase, true);
    EXPECT_EQ(item.kind, ItemKind::Favourite) << c.name;
    EXPECT_EQ(item.playable, c.playable) << c.name;
    EXPECT_EQ(item.queueable, c.queueable) << c.name;
    EXPECT_FALSE(item.browsable) << c.name;
    // A shortcut loses its URI on the way even if the object has one, so nothing playable is left
    // on the item.
    EXPECT_EQ(item.uri, c.kind == FavouriteKind::Shortcut ? std::nullopt : c.uri) << c.name;
    // The stored metadata is passed on as it came, placeholder and broken text included, unlike a
    // library entry, whose metadata is generated.
    EXPECT_EQ(item.metadata, c.res_md) << c.name;
    EXPECT_EQ(item.subtitle, "Station") << c.name;
    EXPECT_EQ(play_plan(item), c.plan) << c.name;
  }
}

TEST(BrowseItemOf, FavouriteArt) {
  DidlObject object;
  object.uri = "x-sonosapi-stream:s1?sid=254&flags=8232";
  object.album_art_uri = "https://cdn.example.org/logo.png";
  // A stream shows the speaker's logo for its URI rather than the stored art.
  EXPECT_EQ(browse_item(object, kBase, true).art_key,
            std::string(kBase) + "/getaa?s=1&u=x-sonosapi-stream%3As1%3Fsid%3D254%26flags%3D8232");
  // The logo rule is for streams alone. A container keeps its absolute art address unchanged, and
  // once that is gone it gets no art at all.
  object.uri = "x-rincon-cpcontainer:1";
  EXPECT_EQ(browse_item(object, kBase, true).art_key, "https://cdn.example.org/logo.png");
  object.album_art_uri.reset();
  EXPECT_EQ(browse_item(object, kBase, true).art_key, std::nullopt);
}

TEST(PlayPlanOf, ItemsBuiltElsewhere) {
  // play_plan sees the item and nothing of the object behind it, so it must cope with items that
  // browse_item did not build. The playable flag and a non-blank URI are required first, which is
  // why a Radio with an empty URI is NotPlayable. Then a Radio is Direct whatever its scheme, and
  // blanks around a URI do not hide a stream scheme.
  BrowseItem item;
  item.kind = ItemKind::Track;
  item.playable = true;
  const std::tuple<std::optional<std::string>, ItemKind, bool, PlayPlan> cases[] = {
      {"x-file-cifs://nas/a.flac", ItemKind::Track, true, PlayPlan::Queue},
      {" x-sonosapi-hls:abc ", ItemKind::Album, true, PlayPlan::Direct},
      {"x-file-cifs://nas/a.flac", ItemKind::Radio, true, PlayPlan::Direct},
      {"", ItemKind::Radio, true, PlayPlan::NotPlayable},
      {" \t", ItemKind::Track, true, PlayPlan::NotPlayable},
      {std::nullopt, ItemKind::Track, true, PlayPlan::NotPlayable},
      {"x-file-cifs://nas/a.flac", ItemKind::Track, false, PlayPlan::NotPlayable},
      {" hls-radio:x ", ItemKind::Favourite, true, PlayPlan::Direct},
  };
  for (const auto& [uri, kind, playable, plan] : cases) {
    item.uri = uri;
    item.kind = kind;
    item.playable = playable;
    EXPECT_EQ(play_plan(item), plan) << uri.value_or("(none)");
  }
}

TEST(QueueItemOf, PositionFromTheId) {
  // The position is the number after the last slash, so "a/b/3" gives 3. With no slash, no number,
  // a leading space or a value beyond 32 bits, the caller's fallback of 99 is used; the 0 in "Q:0"
  // is never mistaken for a position.
  const std::pair<std::string_view, uint32_t> ids[] = {
      {"Q:0/12", 12}, {"Q:0/+12", 12}, {"Q:0/x", 99},          {"Q:0", 99},
      {"Q:0/", 99},   {"a/b/3", 3},    {"Q:0/4294967296", 99}, {"Q:0/ 1", 99},
  };
  for (const auto& [id, position] : ids) {
    DidlObject object;
    object.id = id;
    EXPECT_EQ(queue_item(object, 99, kBase).position, position) << id;
  }
}

TEST(QueueItemOf, Fields) {
  DidlObject object = track("x-file-cifs://nas/a.flac");
  object.id = "Q:0/3";
  object.creator = "Artist";
  object.album = "Album";
  // 3 minutes and 37 seconds are 217 seconds, hence 217000 ms below.
  object.duration = "0:03:37";
  object.album_art_uri = "getaa?s=1&u=x";
  wexo_model::QueueItem expected;
  expected.position = 3;
  expected.title = "Song";
  expected.artist = "Artist";
  expected.album = "Album";
  expected.duration_ms = 217'000;
  expected.art_key = std::string(kBase) + "/getaa?s=1&u=x";
  // The fallback position 0 must not show up, because the id already gives 3.
  EXPECT_EQ(queue_item(object, 0, kBase), expected);

  // An unreadable duration stays unset and does not become zero, so it remains clear that the
  // length is unknown.
  object.duration = "NOT_IMPLEMENTED";
  EXPECT_EQ(queue_item(object, 0, kBase).duration_ms, std::nullopt);
}

TEST(QueueMetadata, ExactTextWithEscapedFields) {
  // Between them the id, the parent and the title hold all five characters that XML escapes. The
  // URI and the creator are set to prove that they are left out: only id, parent, title and class
  // go into the text.
  DidlObject object;
  object.id = "S://nas/a&b.flac";
  object.parent_id = "A:<x>";
  object.title = "Rock 'n' \"Roll\"";
  object.class_ = "object.item.audioItem.musicTrack";
  object.uri = "ignored";
  object.creator = "ignored";
  EXPECT_EQ(queue_metadata(object),
            "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
            "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
            "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
            "<item id=\"S://nas/a&amp;b.flac\" parentID=\"A:&lt;x&gt;\" restricted=\"true\">"
            "<dc:title>Rock &apos;n&apos; &quot;Roll&quot;</dc:title>"
            "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
            "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">"
            "RINCON_AssociatedZPUDN</desc></item></DIDL-Lite>");

  DidlObject album;
  album.id = "A:ALBUM/x";
  album.class_ = "object.container.album.musicAlbum";
  album.is_container = true;
  // For a container the element name has to change at both ends, so the start tag and the end of
  // the text are checked separately.
  const std::string text = queue_metadata(album);
  EXPECT_NE(text.find("><container id=\"A:ALBUM/x\" parentID=\"\" restricted=\"true\">"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("</desc></container></DIDL-Lite>")) << text;
  // What we send must read back as the same object.
  const auto back = didl::parse_didl(text);
  ASSERT_TRUE(back) << back.error().display();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].id, album.id);
  EXPECT_TRUE((*back)[0].is_container);
}

std::vector<std::string> ids_of(const std::vector<DidlObject>& objects) {
  std::vector<std::string> ids;
  for (const DidlObject& object : objects) {
    ids.push_back(object.id);
  }
  return ids;
}

TEST(SortByOrdinal, OnlyWhenEveryObjectHasOne) {
  // Builds bare objects in the order given, with just the id and the ordinal that the sort looks
  // at.
  const auto make = [](std::vector<std::pair<std::string, std::optional<uint32_t>>> entries) {
    std::vector<DidlObject> objects;
    for (auto& [id, ordinal] : entries) {
      DidlObject object;
      object.id = id;
      object.ordinal = ordinal;
      objects.push_back(object);
    }
    return objects;
  };
  // b2 and b1 share ordinal 2 and must keep the order they came in, so the sort has to be stable.
  auto objects = make({{"c", 3}, {"a", 1}, {"b2", 2}, {"b1", 2}});
  sort_by_ordinal(objects);
  EXPECT_EQ(ids_of(objects), (std::vector<std::string>{"a", "b2", "b1", "c"}));

  // One object without an ordinal is enough to leave the whole list as it came, rather than
  // sorting part of it.
  objects = make({{"c", 3}, {"x", std::nullopt}, {"a", 1}});
  sort_by_ordinal(objects);
  EXPECT_EQ(ids_of(objects), (std::vector<std::string>{"c", "x", "a"}));
}

TEST(ContainerUpdateIds, PairsThatRead) {
  using Pairs = std::vector<std::pair<std::string, uint32_t>>;
  // The text is one flat comma list read two entries at a time. A pair with an empty id or an
  // unreadable number is dropped without shifting those after it, so "A,x,B,2" still gives B with
  // 2. A last id without a number is dropped too, and blanks around both parts are trimmed.
  const std::pair<std::string_view, Pairs> cases[] = {
      {"FV:2,12,SQ:,7", {{"FV:2", 12}, {"SQ:", 7}}},
      {"A,1,B", {{"A", 1}}},
      {"A,x,B,2", {{"B", 2}}},
      {" Q:0 , +52 ", {{"Q:0", 52}}},
      {",1,A,", {}},
      {"A,4294967296,B,4294967295", {{"B", 4294967295u}}},
      {"", {}},
      {"A,-1", {}},
  };
  for (const auto& [text, pairs] : cases) {
    EXPECT_EQ(parse_container_update_ids(text), pairs) << text;
  }
}

TEST(IndexLetter, FoldsLatinAndSetsOthersApart) {
  // The first letter or number decides, and blanks and punctuation before it are passed over. A
  // Latin letter is lower-cased and loses its accent; an ASCII digit, or no letter or number at
  // all, gives '#'; any other letter or number gives '~'. That first hit is final: "½ cup" is '~'
  // although a plain c follows.
  const std::pair<std::string_view, char> cases[] = {
      {"Zebra", 'z'},
      {"\u00c9lan", 'e'},       // É
      {"\u00dftest", 's'},      // ß
      {"\u00d8resund", 'o'},    // Ø
      {"\u0152uvre", 'o'},      // Œ lower-cases to œ
      {"(\u00c4gypten)", 'a'},  // Ä after punctuation
      {"\u00c7a", 'c'},         // Ç
      {"\u00d1u", 'n'},         // Ñ
      {"\u0178", 'y'},          // Ÿ lower-cases to ÿ
      {"\u0130stanbul", 'i'},   // İ lower-cases to plain i
      {"\u212a", 'k'},          // Kelvin sign lower-cases to k
      {"123", '#'},
      {"  !!", '#'},
      {"", '#'},
      {"...9 lives", '#'},
      {"\u03a9mega", '~'},         // Ω
      {"\u00d0and", '~'},          // Ð lower-cases to ð, not folded
      {"\u00deorn", '~'},          // Þ
      {"\u0663", '~'},             // Arabic-Indic three
      {"\u00bd cup", '~'},         // ½ is numeric
      {"\uff21", '~'},             // fullwidth A
      {"\u2160", '~'},             // Roman numeral one
      {"\xff\xfe\xc0\xafz", 'z'},  // ill-formed bytes are skipped
      {"\xed\xa0\x80q", 'q'},      // an encoded surrogate is not a letter
  };
  for (const auto& [title, letter] : cases) {
    EXPECT_EQ(index_letter(title), letter) << title;
  }
}

TEST(UrlEncode, KeepsOnlyUnreservedAscii) {
  // Encoding goes byte by byte with upper-case hex, so é, two bytes in UTF-8, becomes %C3%A9. The
  // last row states its length because a plain literal would end at the zero byte.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a b/\u00e9", "a%20b%2F%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"", ""},
      {"%+&=?:", "%25%2B%26%3D%3F%3A"},
      {std::string_view("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(url_encode(text), encoded) << text;
  }
}

TEST(ArtKeys, InternetAndLanArt) {
  const std::string base(kBase);
  const std::tuple<std::optional<std::string>, std::optional<std::string>,
                   std::optional<std::string>>
      cases[] = {
          // input, art_url, lan_art
          {std::nullopt, std::nullopt, std::nullopt},
          {" \n", std::nullopt, std::nullopt},
          {"/getaa?s=1&u=x", base + "/getaa?s=1&u=x", base + "/getaa?s=1&u=x"},
          {" /img.jpg ", base + "/img.jpg", base + "/img.jpg"},
          {"img/a.jpg", base + "/img/a.jpg", base + "/img/a.jpg"},
          {"https://cdn.example.org/a.jpg", "https://cdn.example.org/a.jpg", std::nullopt},
          {"http://10.0.0.9/a.jpg", "http://10.0.0.9/a.jpg", "http://10.0.0.9/a.jpg"},
          {"HTTPS://x", base + "/HTTPS://x", base + "/HTTPS://x"},
      };
  for (const auto& [uri, art, lan] : cases) {
    EXPECT_EQ(art_url(uri, kBase), art) << uri.value_or("(none)");
    EXPECT_EQ(lan_art(uri, kBase), lan) << uri.value_or("(none)");
  }
  // The station's URI travels inside the u parameter, so its own ? and & must be escaped or they
  // would split the query.
  EXPECT_EQ(getaa_url(kBase, "x-sonosapi-stream:s1?sid=254&flags=8232"),
            base + "/getaa?s=1&u=x-sonosapi-stream%3As1%3Fsid%3D254%26flags%3D8232");
}

TEST(LooksLikeUrl, Table) {
  // A scheme or a file extension makes a text look like a URL, in either case of letters. Blanks
  // around it are ignored, but one inside rules it out. An = or & alone is not enough, nor is
  // "mp3" without a name and a dot before it.
  const std::pair<std::string_view, bool> cases[] = {
      {"x-sonosapi-stream:s123?sid=254&flags=8232", true},
      {"Song.MP3", true},
      {"  http://example.org/live  ", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"list.M3U8", true},
      {"a=1", false},
      {"a&b", false},
      {"My Song", false},
      {"http://a b", false},
      {"http://a\u00a0b", false},  // no-break space inside
      {"", false},
      {" \t", false},
      {"beatles", false},
      {"mp3", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(looks_like_url(text), expected) << text;
  }
}

// Looks next to the source tree first and then at a fixed path. An empty result means that neither
// is a directory, which REQUIRE_FIXTURES turns into a skip.
fs::path fixtures_dir() {
  for (const fs::path& candidate :
       {fs::path(OMBRIX_SOURCE_DIR) / ".." / "shared" / "fixtures" / "node-sonos-discovery",
        fs::path("/work/shared/fixtures/node-sonos-discovery")}) {
    if (fs::is_directory(candidate)) {
      return candidate;
    }
  }
  return {};
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would not end the test. Use it before the first read.
#define REQUIRE_FIXTURES()                                                      \
  if (fixtures_dir().empty()) {                                                 \
    GTEST_SKIP() << "captured bodies not found (../shared/fixtures is absent)"; \
  }

// Binary mode keeps the bytes as captured, without line-end translation. A file that cannot be
// opened gives empty text and no error at this point.
std::string read_fixture(std::string_view name) {
  std::ifstream in(fixtures_dir() / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The output arguments of a captured Browse reply, as the SOAP client hands them over.
Reply browse_reply(std::string_view name) {
  const xml::ParseResult document = xml::parse(read_fixture(name));
  // Both failures are recorded here and answered with an empty reply. parse_browse accepts that as
  // an empty page, so the test then fails on its counts instead of crashing.
  if (!document) {
    ADD_FAILURE() << name << ": " << document.error().display();
    return {};
  }
  const std::optional<xml::Element> response = document->root().find("BrowseResponse");
  if (!response) {
    ADD_FAILURE() << name << " has no BrowseResponse";
    return {};
  }
  return response->child_texts();
}

TEST(CapturedBrowse, Queue) {
  REQUIRE_FIXTURES();
  const auto page = parse_browse(browse_reply("queue.xml"));
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->total, 49u);
  EXPECT_EQ(page->update_id, 20u);
  ASSERT_EQ(page->objects.size(), 49u);
  // Queue ids count from 1, hence i + 1. The fallback of 1000 lies far outside the 49 real
  // positions, so an id that failed to read would stand out.
  for (size_t i = 0; i < page->objects.size(); ++i) {
    const wexo_model::QueueItem item = queue_item(page->objects[i], 1000, kBase);
    EXPECT_EQ(item.position, i + 1);
    EXPECT_TRUE(item.duration_ms && item.artist && item.art_key) << i;
    EXPECT_EQ(browse_item(page->objects[i], kBase, false).kind, ItemKind::Track) << i;
  }
  const wexo_model::QueueItem first = queue_item(page->objects.front(), 1000, kBase);
  EXPECT_EQ(first.title, "Prayers/Triangles");
  EXPECT_EQ(first.artist, "Deftones");
  EXPECT_EQ(first.duration_ms, 217'000u);
  // The art address is kept as the speaker sent it, lower-case escapes included, with only the
  // base put in front. Running it through url_encode again would escape its percent signs a second
  // time.
  EXPECT_EQ(first.art_key,
            std::string(kBase) +
                "/getaa?s=1&u=x-sonos-spotify%3aspotify%253atrack%253a2uAWmcvujYUNTPCIb2VYKH%3fsid"
                "%3d9%26flags%3d8224%26sn%3d2");
  const wexo_model::QueueItem last = queue_item(page->objects.back(), 1000, kBase);
  EXPECT_EQ(last.title, "Alive");
  EXPECT_EQ(last.duration_ms, 188'000u);
}

TEST(CapturedBrowse, SavedPlaylists) {
  REQUIRE_FIXTURES();
  const auto page = parse_browse(browse_reply("playlists.xml"));
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->total, 2u);
  EXPECT_EQ(page->update_id, 0u);
  ASSERT_EQ(page->objects.size(), 2u);
  const BrowseItem item = browse_item(page->objects[0], kBase, false);
  EXPECT_EQ(item.id, "SQ:2");
  EXPECT_EQ(item.title, "Morgon");
  EXPECT_EQ(item.kind, ItemKind::Playlist);
  // The playlist is a container and also has a resource of its own, so it can be opened as well as
  // played or queued as a whole.
  EXPECT_TRUE(item.browsable);
  EXPECT_TRUE(item.playable);
  EXPECT_TRUE(item.queueable);
  EXPECT_EQ(item.uri, "file:///jffs/settings/savedqueues.rsq#2");
  // Only the first of the four collage pictures counts.
  EXPECT_EQ(item.art_key, std::string(kBase) +
                              "/getaa?s=1&u=x-sonos-spotify%3aspotify%253atrack%253a35N1AduT1LDo3de"
                              "LfYniTY%3fsid%3d9%26flags%3d0");
  EXPECT_EQ(play_plan(item), PlayPlan::Queue);
  EXPECT_EQ(browse_item(page->objects[1], kBase, false).title, "Sonos Playlist 1");
}

TEST(CapturedBrowse, ContainerUpdateIds) {
  REQUIRE_FIXTURES();
  using Pairs = std::vector<std::pair<std::string, uint32_t>>;
  const std::pair<std::string_view, Pairs> files[] = {
      {"favoritechange.xml", {{"FV:2", 1}}},
      {"queuechange.xml", {{"Q:0", 52}}},
  };
  for (const auto& [file, pairs] : files) {
    // The ids arrive as one property of an event, so the captured body passes through the event
    // parser before the pairs are read.
    const auto properties = events::parse_property_set(read_fixture(file));
    ASSERT_TRUE(properties) << file;
    // Guards against an empty pass: without the property the loop would compare nothing and the
    // test would still succeed.
    bool seen = false;
    for (const auto& [name, value] : *properties) {
      if (name == "ContainerUpdateIDs") {
        seen = true;
        EXPECT_EQ(parse_container_update_ids(value), pairs) << file;
      }
    }
    EXPECT_TRUE(seen) << file;
  }
}

}  // namespace
}  // namespace wexo_upnp::content
