/*
 * Turns a ZoneGroupState body into groups with their members, and cuts a URL down to its base or
 * its host. parse_zone_group_state() builds the element tree, finds <ZoneGroups> and has
 * read_member() fill each member, which calls itself for satellites. Attribute values are copied
 * into strings because the tree they point into dies with the local document. A missing attribute
 * is no error; only text that does not parse or a missing <ZoneGroups> is. host_of() builds on
 * base_url_of(), so both refuse the same URLs.
 */
#include "upnp/zgt.h"

#include <fmt/format.h>

#include "model/text.h"
#include "upnp/xml.h"

namespace wexo_upnp::zgt {

using wexo_model::WexoError;

namespace {

std::string attr_text(const xml::Element& element, std::string_view name) {
  return std::string(element.attr(name).value_or(""));
}

// Treats an empty attribute like a missing one, whereas attr_text() gives an empty string for
// both.
std::optional<std::string> non_empty_attr(const xml::Element& element, std::string_view name) {
  const std::optional<std::string_view> value = element.attr(name);
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return std::string(*value);
}

// Recursion bounded by kMaxSatelliteDepth, whatever the document's depth.
ZoneMember read_member(const xml::Element& element, size_t depth) {
  ZoneMember member;
  member.uuid = attr_text(element, "UUID");
  member.location = attr_text(element, "Location");
  // Names and versions are shown; they keep to the metadata bound like a track's title.
  member.zone_name = wexo_model::bounded_text(attr_text(element, "ZoneName"));
  member.software_version = wexo_model::bounded_text(attr_text(element, "SoftwareVersion"));
  // Members start at depth 0. At the limit the element itself is still read, but satellites below
  // it are dropped without an error.
  if (depth < kMaxSatelliteDepth) {
    for (const xml::Element child : element.children()) {
      if (child.name() == "Satellite") {
        member.satellites.push_back(read_member(child, depth + 1));
      }
    }
  }
  member.icon = non_empty_attr(element, "Icon");
  member.channel_map_set = non_empty_attr(element, "ChannelMapSet");
  member.ht_sat_chan_map_set = non_empty_attr(element, "HTSatChanMapSet");
  // Only the exact value "1" hides the member; a missing attribute compares unequal and leaves it
  // visible.
  member.invisible = element.attr("Invisible") == "1";
  const std::optional<std::string_view> sw_gen = element.attr("SWGen");
  member.generation = wexo_model::sonos_gen_from_sw_gen(sw_gen ? std::optional<std::string>(*sw_gen)
                                                               : std::nullopt);
  member.boot_seq = attr_text(element, "BootSeq");
  return member;
}

// Decodes the UTF-8 sequence at `at` (advancing it); an ill-formed byte gives U+FFFD.
char32_t next_code_point(std::string_view text, size_t& at) {
  // Needs `at` below the text's size. For the bytes C3 A9, the lead gives length 2 and value 3,
  // and the next byte makes (3 << 6) | 0x29, which is U+00E9.
  const auto b0 = static_cast<unsigned char>(text[at]);
  size_t len = 1;
  char32_t cp = b0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  }
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  // Length 1 here means a byte that cannot lead a sequence. The size check keeps the loop below
  // inside the text.
  if (len == 1 || at + len > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) {
      // Advances one byte only, so that the byte which broke the sequence is decoded on its own
      // and a '?' there is still seen.
      ++at;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  at += len;
  return cp;
}

bool is_refused_in_base_url(char32_t c) {
  // In a URL, '?' or '#' would end the host part and '@' would turn what stands before it into
  // user information, so the base would no longer name the host it seems to.
  return c == '?' || c == '#' || c == '@' || c < 0x20 || c == 0x7F ||
         wexo_model::is_unicode_space(c);
}

}  // namespace

std::optional<std::string> ZoneMember::base_url() const {
  return base_url_of(location);
}

wexo_model::Result<std::vector<ZoneGroup>> parse_zone_group_state(std::string_view text) {
  const xml::ParseResult document = xml::parse(text);
  if (!document) {
    return WexoError::parse(fmt::format("ZoneGroupState: {}", document.error().display()));
  }
  const xml::Element root = document->root();
  std::optional<xml::Element> groups;
  if (root.name() == "ZoneGroups") {
    groups = root;
  } else {
    // The first match in document order is taken, so <ZoneGroups> may sit at any depth below the
    // root.
    for (const xml::Element child : root.children()) {
      groups = child.find("ZoneGroups");
      if (groups) {
        break;
      }
    }
  }
  // Only a missing element is an error; an empty <ZoneGroups> gives an empty list.
  if (!groups) {
    return WexoError::parse("ZoneGroupState has no <ZoneGroups>");
  }
  std::vector<ZoneGroup> result;
  for (const xml::Element element : groups->children()) {
    if (element.name() != "ZoneGroup") {
      continue;
    }
    ZoneGroup group;
    group.id = attr_text(element, "ID");
    group.coordinator = attr_text(element, "Coordinator");
    for (const xml::Element member : element.children()) {
      if (member.name() == "ZoneGroupMember") {
        group.members.push_back(read_member(member, 0));
      }
    }
    result.push_back(std::move(group));
  }
  return result;
}

std::optional<std::string> base_url_of(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t slash = url.find('/', host_start);
  const std::string_view base = slash == std::string_view::npos ? url : url.substr(0, slash);
  size_t at = 0;
  // Only the base is checked, so a '?' behind the first slash of the path does no harm.
  while (at < base.size()) {
    if (is_refused_in_base_url(next_code_point(base, at))) {
      return std::nullopt;
    }
  }
  return std::string(base);
}

std::string host_of(std::string_view url) {
  const std::optional<std::string> base = base_url_of(url);
  if (!base) {
    return {};
  }
  std::string_view host = *base;
  const size_t scheme = host.find("://");
  if (scheme != std::string_view::npos) {
    host.remove_prefix(scheme + 3);
  }
  // An IPv6 host has colons of its own, so it is taken from between the brackets: "[::1]:80" gives
  // "::1".
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close != std::string_view::npos) {
      return std::string(host.substr(1, close - 1));
    }
  }
  // Cuts off the port; without a ':' find() gives npos and the whole host is kept.
  return std::string(host.substr(0, host.find(':')));
}

}  // namespace wexo_upnp::zgt
