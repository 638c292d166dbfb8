// Loading the simulator from captured DIDL-Lite, its /getaa album-art route, and answering fixed
// statuses at chosen paths.

#include "sim/content.h"

#include <cstdint>
#include <optional>
#include <string>

#include "sim/impl.h"
#include "upnp/didl.h"

namespace wexo_sim {

// Turns DIDL-Lite text into Items and answers some GET requests from a speaker's stored state.
// serve_status records a status and body under an exact request target, and get_content looks
// there first. Failing that, it draws a picture with getaa_body for a /getaa target that has no
// stored resource, and otherwise returns nullopt to leave the request to its caller.
std::vector<Item> items_from_didl(std::string_view didl) {
  std::vector<Item> items;
  auto objects = wexo_upnp::didl::parse_didl(didl);
  if (!objects) {
    return items;
  }
  for (const wexo_upnp::didl::DidlObject& o : *objects) {
    Item item;
    item.id = o.id;
    item.parent_id = o.parent_id;
    item.title = o.title;
    item.upnp_class = o.class_;
    item.uri = o.uri.value_or("");
    item.protocol_info = o.protocol_info.value_or(item.protocol_info);
    item.duration = o.duration.value_or("");
    item.creator = o.creator.value_or("");
    item.album = o.album.value_or("");
    item.album_art = o.album_art_uri.value_or("");
    item.container = o.is_container;
    item.ordinal = o.ordinal;
    item.type = o.item_type.value_or("");
    item.description = o.description.value_or("");
    item.res_md = o.res_md.value_or("");
    items.push_back(std::move(item));
  }
  return items;
}

std::string getaa_body(std::string_view encoded_uri) {
  // FNV-1a of the URI picks the two colours.
  uint32_t hash = 2166136261u;
  for (const char c : encoded_uri) {
    // The cast keeps bytes above 0x7F from being sign-extended into the upper bits of the hash.
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  const auto byte = [hash](int shift) { return static_cast<uint8_t>(hash >> shift); };
  // The second colour is made of inverted hash bytes. A hash of 0x12345678 fades from (0x78, 0x56,
  // 0x34) to (0xED, 0x87, 0xA9), and the same URI gives the same picture each time.
  return gradient_png(byte(0), byte(8), byte(16), static_cast<uint8_t>(255 - byte(24)),
                      static_cast<uint8_t>(255 - byte(0)), static_cast<uint8_t>(255 - byte(8)), 16,
                      "getaa:" + std::string(encoded_uri));
}

Speaker& Speaker::serve_status(std::string target, unsigned status, std::string body) {
  const auto lock = guard();
  // The key is the whole target, query included; a second call for the same target replaces the
  // first answer.
  impl().runtime[m_index].statuses[std::move(target)] = {status, std::move(body)};
  return *this;
}

std::optional<net::HttpOut> Sim::Impl::get_content(size_t speaker, const Request& request) {
  const SpeakerRuntime& rt = runtime[speaker];
  // Checked before the art route, so a status set for a /getaa target overrides both the drawn
  // picture and a stored resource.
  if (const auto it = rt.statuses.find(request.target); it != rt.statuses.end()) {
    net::HttpOut out;
    out.status = it->second.first;
    if (!it->second.second.empty()) {
      out.headers = {{"Content-Type", "text/html"}};
    }
    out.body = it->second.second;
    return out;
  }
  constexpr std::string_view kGetaa = "/getaa";
  constexpr std::string_view kUri = "u=";
  // A stored resource wins over the drawn picture, so this steps aside for it.
  if (request.path != kGetaa || rt.resources.contains(request.target)) {
    return std::nullopt;
  }
  const size_t query = request.target.find('?');
  std::string_view rest = query == std::string::npos
                              ? std::string_view()
                              : std::string_view(request.target).substr(query + 1);
  // Walks the query pair by pair: "s=1&u=abc" skips "s=1", then draws for "abc". The value stays
  // percent-encoded, and an empty "u=" is passed over.
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.starts_with(kUri) && pair.size() > kUri.size()) {
      net::HttpOut out;
      out.headers = {{"Content-Type", "image/png"}};
      out.body = getaa_body(pair.substr(kUri.size()));
      return out;
    }
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return std::nullopt;
}

}  // namespace wexo_sim
