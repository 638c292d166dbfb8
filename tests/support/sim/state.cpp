/*
 * Renders the model's items and alarms as XML text. A DIDL document is a fixed opening tag, one
 * element per item in the order given, and a closing tag; a single item's didl() is the same path
 * with a list of one. Alarms take a separate path, with all their values in attributes. Nothing is
 * kept between calls, and every string taken from an item or alarm passes through escape() on its
 * way into the text.
 */
#include "sim/state.h"

#include <fmt/format.h>

#include "upnp/xml.h"

namespace wexo_sim {

using wexo_upnp::xml::escape;

namespace {

constexpr std::string_view kDidlOpen = R"(<DIDL-Lite xmlns:dc="http://purl.org/dc/elements/1.1/")"
                                       R"( xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/")"
                                       R"( xmlns:r="urn:schemas-rinconnetworks-com:metadata-1-0/")"
                                       R"( xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/">)";

void append_item(std::string& out, const Item& item) {
  const char* element = item.container ? "container" : "item";
  out += fmt::format(R"(<{} id="{}" parentID="{}" restricted="true">)", element, escape(item.id),
                     escape(item.parent_id));
  // An item without a title gets no title element, but a container gets one even when it is empty.
  // The class below is written in either case.
  if (!item.title.empty() || item.container) {
    out += fmt::format("<dc:title>{}</dc:title>", escape(item.title));
  }
  out += fmt::format("<upnp:class>{}</upnp:class>", escape(item.upnp_class));
  // Tests whether an ordinal is present, not its value, so an ordinal of 0 is still written.
  if (item.ordinal) {
    out += fmt::format("<r:ordinal>{}</r:ordinal>", *item.ordinal);
  }
  // Protocol info and duration are attributes of `res`, so without a URI neither appears, even if
  // set.
  if (!item.uri.empty()) {
    out += fmt::format(R"(<res protocolInfo="{}")", escape(item.protocol_info));
    if (!item.duration.empty()) {
      out += fmt::format(R"( duration="{}")", escape(item.duration));
    }
    out += fmt::format(">{}</res>", escape(item.uri));
  }
  if (!item.album_art.empty()) {
    out += fmt::format("<upnp:albumArtURI>{}</upnp:albumArtURI>", escape(item.album_art));
  }
  if (!item.creator.empty()) {
    out += fmt::format("<dc:creator>{}</dc:creator>", escape(item.creator));
  }
  if (!item.album.empty()) {
    out += fmt::format("<upnp:album>{}</upnp:album>", escape(item.album));
  }
  if (!item.type.empty()) {
    out += fmt::format("<r:type>{}</r:type>", escape(item.type));
  }
  if (!item.description.empty()) {
    out += fmt::format("<r:description>{}</r:description>", escape(item.description));
  }
  // Metadata that is itself XML ends up as escaped text, "<" becoming "&lt;", so a reader has to
  // parse it a second time.
  if (!item.res_md.empty()) {
    out += fmt::format("<r:resMD>{}</r:resMD>", escape(item.res_md));
  }
  out += fmt::format("</{}>", element);
}

}  // namespace

std::string Item::didl() const {
  return didl_document({*this});
}

std::string didl_document(const std::vector<Item>& items) {
  std::string out(kDidlOpen);
  for (const Item& item : items) {
    append_item(out, item);
  }
  out += "</DIDL-Lite>";
  return out;
}

Item track(std::string title, std::string creator, std::string album, std::string duration) {
  Item item;
  item.uri = "x-file-cifs://nas/music/" + title + ".mp3";
  item.title = std::move(title);
  item.creator = std::move(creator);
  item.album = std::move(album);
  item.duration = std::move(duration);
  item.protocol_info = "x-file-cifs:*:audio/mpeg:*";
  return item;
}

// No alarms give "<Alarms></Alarms>", not an empty string. Flags are written as 1 or 0.
std::string alarm_list(const std::vector<Alarm>& alarms) {
  std::string out = "<Alarms>";
  for (const Alarm& a : alarms) {
    out += fmt::format(
        R"(<Alarm ID="{}" StartTime="{}" Duration="{}" Recurrence="{}" Enabled="{}")"
        R"( RoomUUID="{}" ProgramURI="{}" ProgramMetaData="{}" PlayMode="{}" Volume="{}")"
        R"( IncludeLinkedZones="{}"/>)",
        escape(a.id), escape(a.start_time), escape(a.duration), escape(a.recurrence),
        a.enabled ? 1 : 0, escape(a.room_uuid), escape(a.program_uri), escape(a.program_metadata),
        escape(a.play_mode), a.volume, a.include_linked_zones ? 1 : 0);
  }
  out += "</Alarms>";
  return out;
}

}  // namespace wexo_sim
