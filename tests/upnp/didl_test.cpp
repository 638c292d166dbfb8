/*
 * Checks how parse_didl turns DIDL-Lite XML into a list of DidlObject values, from full items down
 * to blank, malformed and oversized input. Most tests go through item_of(), which wraps child
 * elements in one item and hands it to objects_of(), which adds the root with its namespaces and
 * unwraps the result. Tests of the list itself use objects_of(), and those of empty input or
 * broken XML call parse_didl directly.
 */
#include "upnp/didl.h"

#include <gtest/gtest.h>

#include "model/text.h"

namespace wexo_upnp::didl {
namespace {

// Declares the prefixes used by the fragments below; objects_of() adds the matching end tag.
constexpr std::string_view kOpen =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
    "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";

// A parse error is recorded with ADD_FAILURE rather than ASSERT_TRUE, because the fatal macros
// work only in functions returning void. The caller goes on with an empty list.
std::vector<DidlObject> objects_of(std::string_view inner) {
  const auto objects = parse_didl(std::string(kOpen) + std::string(inner) + "</DIDL-Lite>");
  if (!objects) {
    ADD_FAILURE() << objects.error().display();
    return {};
  }
  return *objects;
}

DidlObject item_of(std::string_view children) {
  const auto objects =
      objects_of("<item id=\"i\" parentID=\"p\">" + std::string(children) + "</item>");
  // Checked before indexing, so a failed parse, which arrives here as an empty list, yields a
  // default object instead of a read past the end.
  if (objects.size() != 1) {
    ADD_FAILURE() << children;
    return {};
  }
  return objects[0];
}

TEST(Didl, AllFields) {
  // Mixes padded values, escaped entities, a second res and both creator and artist, so one
  // comparison covers trimming, unescaping and precedence.
  const auto objects = objects_of(
      "<item id=\" Q:0/1 \" parentID=\"Q:0\" restricted=\"true\">"
      "<res protocolInfo=\" sonos.com-spotify:*:audio/x-spotify:* \" duration=\"0:03:37\">"
      " x-sonos-spotify:track?sid=9&amp;sn=2 </res>"
      "<res duration=\"9:99:99\">second</res>"
      "<upnp:albumArtURI>/getaa?s=1&amp;u=x</upnp:albumArtURI>"
      "<dc:title> Prayers/Triangles </dc:title>"
      "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
      "<dc:creator>Deftones</dc:creator><upnp:artist>Other</upnp:artist>"
      "<upnp:album>Album</upnp:album>"
      "<r:streamContent>Now: x</r:streamContent><r:radioShowMd>show</r:radioShowMd>"
      "<r:resMD>&lt;DIDL-Lite/&gt;</r:resMD><r:type>instantPlay</r:type>"
      "<r:description>desc</r:description>"
      "<upnp:originalTrackNumber>3</upnp:originalTrackNumber>"
      "</item>");
  ASSERT_EQ(objects.size(), 1u);
  DidlObject expected;
  // The id attribute keeps its spaces, unlike the element texts and protocolInfo, which are
  // trimmed.
  expected.id = " Q:0/1 ";
  expected.parent_id = "Q:0";
  expected.title = "Prayers/Triangles";
  expected.class_ = "object.item.audioItem.musicTrack";
  expected.creator = "Deftones";
  expected.album = "Album";
  expected.album_art_uri = "/getaa?s=1&u=x";
  expected.uri = "x-sonos-spotify:track?sid=9&sn=2";
  expected.stream_content = "Now: x";
  expected.radio_show_md = "show";
  expected.res_md = "<DIDL-Lite/>";
  expected.item_type = "instantPlay";
  expected.protocol_info = "sonos.com-spotify:*:audio/x-spotify:*";
  expected.duration = "0:03:37";
  expected.description = "desc";
  expected.original_track_number = 3;
  // Compares the whole object, so fields not set above, such as ordinal, must still hold their
  // defaults.
  EXPECT_EQ(objects[0], expected);
}

TEST(Didl, NothingToParse) {
  // Blank text and the NOT_IMPLEMENTED marker mean an empty list, not an error. Trimming also has
  // to remove the no-break space in the last case.
  for (const std::string_view text : {"", " \n\t", "NOT_IMPLEMENTED", "\u00a0 NOT_IMPLEMENTED\n"}) {
    const auto objects = parse_didl(text);
    ASSERT_TRUE(objects) << text;
    EXPECT_TRUE(objects->empty()) << text;
  }
  // The marker is case-sensitive; in lowercase it is handed to the XML parser and fails there.
  EXPECT_EQ(parse_didl("not_implemented").error().text(), "DIDL-Lite: xml: no root element");
  // The byte offset counts from zero: "<DIDL-Lite>" takes 11 bytes and "<item>" 6, so the wrong
  // end tag starts at 17.
  EXPECT_EQ(parse_didl("<DIDL-Lite><item></DIDL-Lite>").error().text(),
            "DIDL-Lite: xml: mismatched end tag </DIDL-Lite> at byte 17, expected </item>");
}

TEST(Didl, CreatorFallsBackToArtist) {
  // A blank creator counts as absent and lets the artist step in; if both are blank or missing,
  // the result is nullopt rather than an empty string.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"<dc:creator> </dc:creator><upnp:artist>A</upnp:artist>", "A"},
      {"<upnp:artist> A </upnp:artist>", "A"},
      {"<dc:creator>C</dc:creator><upnp:artist>A</upnp:artist>", "C"},
      {"<upnp:artist> </upnp:artist>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [children, creator] : cases) {
    EXPECT_EQ(item_of(children).creator, creator) << children;
  }
}

TEST(Didl, BlankTexts) {
  const DidlObject object =
      item_of("<dc:title> \n </dc:title><upnp:album> </upnp:album><res duration=' '> </res>");
  // A blank title becomes an empty string, while the other blank fields become nullopt.
  EXPECT_EQ(object.title, "");
  EXPECT_EQ(object.album, std::nullopt);
  EXPECT_EQ(object.uri, std::nullopt);
  EXPECT_EQ(object.duration, std::nullopt);
  EXPECT_EQ(object.protocol_info, std::nullopt);
}

TEST(Didl, FirstResCounts) {
  const DidlObject with_uri =
      item_of("<res protocolInfo='a' duration='0:01:00'>u1</res><res duration='0:02:00'>u2</res>");
  EXPECT_EQ(with_uri.uri, "u1");
  EXPECT_EQ(with_uri.protocol_info, "a");
  EXPECT_EQ(with_uri.duration, "0:01:00");
  // The first res is used even when it has no text: its duration is kept, and the URI of the
  // second is not borrowed.
  const DidlObject without_uri = item_of("<res duration='0:01:00'/><res>u2</res>");
  EXPECT_EQ(without_uri.uri, std::nullopt);
  EXPECT_EQ(without_uri.duration, "0:01:00");
  EXPECT_EQ(without_uri.protocol_info, std::nullopt);
}

TEST(Didl, Numbers) {
  // The range is that of uint32_t: 4294967295 is the largest value accepted, and one more gives
  // nullopt instead of wrapping to 0. A plus sign and outer spaces are allowed, a minus sign or
  // trailing letters are not.
  const std::pair<std::string_view, std::optional<uint32_t>> cases[] = {
      {"7", 7},
      {"+7", 7},
      {" 7 ", 7},
      {"4294967295", 4294967295u},
      {"-7", std::nullopt},
      {"7a", std::nullopt},
      {"", std::nullopt},
      {"4294967296", std::nullopt},
  };
  for (const auto& [text, number] : cases) {
    const DidlObject object =
        item_of("<r:ordinal>" + std::string(text) + "</r:ordinal>" + "<upnp:originalTrackNumber>" +
                std::string(text) + "</upnp:originalTrackNumber>");
    EXPECT_EQ(object.ordinal, number) << text;
    EXPECT_EQ(object.original_track_number, number) << text;
  }
  // The two numbers are independent; an ordinal does not fill in a missing track number.
  const DidlObject only_ordinal = item_of("<r:ordinal>2</r:ordinal>");
  EXPECT_EQ(only_ordinal.ordinal, 2u);
  EXPECT_EQ(only_ordinal.original_track_number, std::nullopt);
}

TEST(Didl, OnlyDirectItemsAndContainers) {
  // The desc element is skipped, and the item inside the container is not listed as an object of
  // its own, hence two results.
  const auto objects = objects_of(
      "<item id='1'><dc:title>one</dc:title></item>"
      "<desc id='d'>x</desc>"
      "<container id='2' parentID='0'><item id='nested'/><dc:title>two</dc:title></container>");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].id, "1");
  EXPECT_FALSE(objects[0].is_container);
  EXPECT_EQ(objects[1].id, "2");
  EXPECT_EQ(objects[1].title, "two");
  EXPECT_TRUE(objects[1].is_container);
  // A missing parentID attribute reads as an empty string.
  EXPECT_EQ(objects[0].parent_id, "");
}

// 64 KiB of "é" after one ASCII letter: the metadata bound falls inside a character.
std::string long_text() {
  // The single "a" puts each two-byte character at an odd offset, so an even bound splits one.
  // With a bound of 4, the bytes would be "a", one whole character and half of the next, leaving 3
  // after the cut.
  std::string text = "a";
  while (text.size() < (1u << 16)) {
    text += "\u00e9";
  }
  return text;
}

TEST(Didl, ShownTextsKeepToTheBoundAndAddressesStayWhole) {
  const std::string text = long_text();
  // One byte below the bound, since the split character must be dropped whole to keep the UTF-8
  // valid.
  const std::string cut = text.substr(0, wexo_model::kMaxMetadataTextBytes - 1);
  const DidlObject item = item_of(
      "<dc:title>" + text + "</dc:title><upnp:artist>" + text + "</upnp:artist><upnp:album>" +
      text + "</upnp:album><r:streamContent>" + text + "</r:streamContent><r:radioShowMd>" + text +
      "</r:radioShowMd><r:description>" + text + "</r:description><res>x-file:" + text +
      "</res><upnp:albumArtURI>/getaa?u=" + text + "</upnp:albumArtURI><r:resMD>" + text +
      "</r:resMD>");
  EXPECT_EQ(item.title, cut);
  // Comes from the artist, as the item has no creator; the last check covers the creator element
  // itself.
  EXPECT_EQ(item.creator, cut);
  EXPECT_EQ(item.album, cut);
  EXPECT_EQ(item.stream_content, cut);
  EXPECT_EQ(item.radio_show_md, cut);
  EXPECT_EQ(item.description, cut);
  // What goes back to the speaker is not a text to read.
  EXPECT_EQ(item.uri, "x-file:" + text);
  EXPECT_EQ(item.album_art_uri, "/getaa?u=" + text);
  EXPECT_EQ(item.res_md, text);
  EXPECT_EQ(item_of("<dc:creator>" + text + "</dc:creator>").creator, cut);
}

}  // namespace
}  // namespace wexo_upnp::didl
