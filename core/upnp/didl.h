#pragma once

// DIDL-Lite, the metadata format of tracks, queue entries, favourites, stations and containers:
// in Browse replies, in AVTransport metadata variables and inside alarm definitions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace wexo_upnp::didl {

// One item or container. Children are read by local name, so "dc:", "upnp:" and "r:" prefixes
// play no part; an optional text is present only when its trimmed text is not empty.
struct DidlObject {
  std::string id;                      // "id" attribute as written
  std::string parent_id;               // "parentID" attribute as written
  std::string title;                   // dc:title, trimmed
  std::string class_;                  // upnp:class, trimmed
  std::optional<std::string> creator;  // dc:creator, else upnp:artist
  std::optional<std::string> album;
  std::optional<std::string> album_art_uri;
  std::optional<std::string> uri;  // text of the first res
  std::optional<std::string> stream_content;
  std::optional<std::string> radio_show_md;
  std::optional<std::string> res_md;
  std::optional<std::string> item_type;
  std::optional<std::string> protocol_info;  // of the first res
  std::optional<std::string> duration;       // of the first res, a track-time text
  std::optional<std::string> description;
  std::optional<uint32_t> ordinal;
  std::optional<uint32_t> original_track_number;
  bool is_container = false;

  bool operator==(const DidlObject&) const = default;
};

// The items and containers directly under the root, in document order. An empty text or the
// speakers' "NOT_IMPLEMENTED" placeholder gives an empty list.
wexo_model::Result<std::vector<DidlObject>> parse_didl(std::string_view text);

}  // namespace wexo_upnp::didl
