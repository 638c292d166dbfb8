#pragma once

// Between the ContentDirectory service and the core's content records: the Browse request and
// reply, DIDL-Lite objects as browse and queue entries, how an entry is played, the metadata sent
// with a queued URI, and the small texts around them (index letters, art keys, percent-encoding).
// Everything here is pure: no I/O, no state.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/records.h"
#include "model/result.h"
#include "upnp/didl.h"
#include "upnp/soap_types.h"

namespace wexo_upnp::content {

// What a favourite turns out to be once its URI and stored metadata are looked at.
enum class FavouriteKind : int32_t {
  Stream = 1,  // a live stream, played directly
  Container,   // goes through the queue
  Shortcut,    // nothing playable: no usable URI, or a shortcut-type favourite
  Other,       // any other playable favourite
};

// How an entry is started.
enum class PlayPlan : int32_t {
  Direct = 1,       // set it as the transport URI and play
  Queue,            // go through the queue as the play action says
  DirectThenQueue,  // try directly, fall back to the queue
  NotPlayable,
};

// The SOAP client's argument list and reply map (one definition, in soap_types.h).
using ArgList = soap::Args;
using Reply = soap::Reply;

inline constexpr std::string_view kBrowseFilter =
    "dc:title,res,dc:creator,upnp:artist,upnp:album,upnp:albumArtURI";
inline constexpr uint32_t kMaxBrowseCount = 100;
inline constexpr std::string_view kArtPath = "/getaa?s=1&u=";
inline constexpr std::string_view kBroadcastClass = "object.item.audioItem.audioBroadcast";
// Space, em dash, space.
inline constexpr std::string_view kSubtitleSeparator = " \u2014 ";

struct BrowseResult {
  std::vector<didl::DidlObject> objects;  // document order
  uint32_t total = 0;
  uint32_t update_id = 0;
  bool operator==(const BrowseResult&) const = default;
};

// The arguments of the ContentDirectory "Browse" action. Speakers refuse a count of 0 and cap
// pages anyway, so the count is kept within 1..100.
ArgList browse_args(std::string_view object_id, uint32_t start, uint32_t count, bool metadata);

// Reads a Browse reply. Fails only when "Result" is not well-formed DIDL-Lite; a missing or
// unreadable TotalMatches or UpdateID reads as 0, and the total is never below the object count.
wexo_model::Result<BrowseResult> parse_browse(const Reply& reply);

// The kind of an entry from its upnp:class (compared exactly) and whether it is a container.
wexo_model::ItemKind item_kind(std::string_view class_text, bool is_container);

// What a favourite is, from its type, its URI and the class inside its stored metadata.
FavouriteKind classify_favourite(const didl::DidlObject& object);

// An object as a browse entry; `favourite` when it comes from the favourites list.
wexo_model::BrowseItem browse_item(const didl::DidlObject& object, std::string_view base_url,
                                   bool favourite);

// How a browse entry is started.
PlayPlan play_plan(const wexo_model::BrowseItem& item);

// An object of the queue; the position comes from the id ("Q:0/12"), else `fallback_position`.
wexo_model::QueueItem queue_item(const didl::DidlObject& object, uint32_t fallback_position,
                                 std::string_view base_url);

// The DIDL-Lite sent along with a URI added to the queue.
std::string queue_metadata(const didl::DidlObject& object);

// Sorts by ascending ordinal (stable) when there are two or more objects and all carry one.
void sort_by_ordinal(std::vector<didl::DidlObject>& objects);

// The ContainerUpdateIDs value "id,version,id,version,...": the pairs that read, in order.
std::vector<std::pair<std::string, uint32_t>> parse_container_update_ids(std::string_view text);

// The A-Z index letter of a title: 'a'..'z' for (accent-folded) Latin letters, '#' for titles
// that start with an ASCII digit or hold no letter or digit, '~' for everything else.
char index_letter(std::string_view title);

// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string url_encode(std::string_view text);

// The art key of an album-art URI: an https URL as it is, anything else through lan_art.
std::optional<std::string> art_url(const std::optional<std::string>& album_art_uri,
                                   std::string_view base_url);
// The art key of an album-art URI served on the local network: http URLs as they are, paths on
// the speaker's base URL; none for https or an empty text.
std::optional<std::string> lan_art(const std::optional<std::string>& album_art_uri,
                                   std::string_view base_url);
// The speaker's art for a URI: "{base}/getaa?s=1&u={encoded uri}".
std::string getaa_url(std::string_view base_url, std::string_view uri);

// Whether a text typed by the user looks like a URL rather than a search term.
bool looks_like_url(std::string_view text);

}  // namespace wexo_upnp::content
