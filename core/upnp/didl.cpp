/*
 * Turns DIDL-Lite text into a list of plain objects that own their strings. parse_didl first
 * settles the texts that hold no document, parses the rest, and hands each item or container
 * directly under the root to read_object. That function fills the fields through small helpers,
 * which decide for each value whether empty text becomes an absent optional and whether the text
 * is cut to the metadata bound.
 */
#include "upnp/didl.h"

#include <fmt/format.h>

#include "model/text.h"
#include "upnp/xml.h"

namespace wexo_upnp::didl {

namespace {

// Makes absence the single form of "no value", so callers need not test an optional for an empty
// string as well.
std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

// A text that people read (a title, a name, a stream's "artist - title"): kept to the metadata
// bound. Ids, addresses and embedded metadata go back to the speaker as they came and stay whole.
std::string shown(std::string_view text) {
  return wexo_model::bounded_text(text);
}

std::optional<std::string> non_empty_shown(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return shown(text);
}

// Takes the element as an optional so that an object without a res needs no check at the call; no
// element, no attribute and a blank attribute all give none.
std::optional<std::string> trimmed_attr(const std::optional<xml::Element>& element,
                                        std::string_view name) {
  if (!element) {
    return std::nullopt;
  }
  const std::optional<std::string_view> value = element->attr(name);
  return value ? non_empty(wexo_model::trim_unicode(*value)) : std::nullopt;
}

DidlObject read_object(const xml::Element& element) {
  DidlObject object;
  object.id = element.attr("id").value_or("");
  object.parent_id = element.attr("parentID").value_or("");
  object.title = shown(element.child_text("title"));
  object.class_ = element.child_text("class");
  object.creator = non_empty_shown(element.child_text("creator"));
  // The artist is read only when the creator is missing or empty, so a creator is never
  // overwritten.
  if (!object.creator) {
    object.creator = non_empty_shown(element.child_text("artist"));
  }
  object.album = non_empty_shown(element.child_text("album"));
  object.album_art_uri = non_empty(element.child_text("albumArtURI"));
  const std::optional<xml::Element> res = element.child("res");
  if (res) {
    object.uri = non_empty(wexo_model::trim_unicode(res->text()));
  }
  object.stream_content = non_empty_shown(element.child_text("streamContent"));
  object.radio_show_md = non_empty_shown(element.child_text("radioShowMd"));
  object.res_md = non_empty(element.child_text("resMD"));
  object.item_type = non_empty(element.child_text("type"));
  object.protocol_info = trimmed_attr(res, "protocolInfo");
  object.duration = trimmed_attr(res, "duration");
  object.description = non_empty_shown(element.child_text("description"));
  object.ordinal = wexo_model::parse_u32(element.child_text("ordinal"));
  object.original_track_number = wexo_model::parse_u32(element.child_text("originalTrackNumber"));
  // parse_didl passes in only "item" and "container" elements, so false here means an item.
  object.is_container = element.name() == "container";
  return object;
}

}  // namespace

// Malformed XML is an error, but a blank text is not: a speaker with nothing to describe yields an
// empty list, which callers can tell from a failure.
wexo_model::Result<std::vector<DidlObject>> parse_didl(std::string_view text) {
  const std::string_view trimmed = wexo_model::trim_unicode(text);
  // This test has to come before parsing, since neither an empty text nor the bare placeholder
  // word is an XML document.
  if (trimmed.empty() || trimmed == "NOT_IMPLEMENTED") {
    return std::vector<DidlObject>{};
  }
  const xml::ParseResult document = xml::parse(text);
  if (!document) {
    return wexo_model::WexoError::parse(fmt::format("DIDL-Lite: {}", document.error().display()));
  }
  std::vector<DidlObject> objects;
  for (const xml::Element element : document->root().children()) {
    if (element.name() == "item" || element.name() == "container") {
      objects.push_back(read_object(element));
    }
  }
  return objects;
}

}  // namespace wexo_upnp::didl
