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

void append_res(std::string& out, const Item& item) {
  if (!item.uri.empty()) {
    out += fmt::format(R"(<res protocolInfo="{}")", escape(item.protocol_info));
    if (!item.duration.empty()) {
      out += fmt::format(R"( duration="{}")", escape(item.duration));
    }
    out += fmt::format(">{}</res>", escape(item.uri));
  }
}

void append_text(std::string& out, std::string_view element, const std::string& text) {
  if (!text.empty()) {
    out += fmt::format("<{0}>{1}</{0}>", element, escape(text));
  }
}

// Speakers write the children in a different order for each kind of object; the order follows
// what they send.
void append_item(std::string& out, const Item& item) {
  const bool favourite =
      item.ordinal || !item.type.empty() || !item.description.empty() || !item.res_md.empty();
  const char* element = item.container ? "container" : "item";
  out += fmt::format(R"(<{} id="{}" parentID="{}" restricted="{}">)", element, escape(item.id),
                     escape(item.parent_id), favourite ? "false" : "true");
  if (favourite) {
    append_text(out, "dc:title", item.title);
    append_text(out, "upnp:class", item.upnp_class);
    if (item.ordinal) {
      out += fmt::format("<r:ordinal>{}</r:ordinal>", *item.ordinal);
    }
    append_res(out, item);
    append_text(out, "upnp:albumArtURI", item.album_art);
    append_text(out, "r:type", item.type);
    append_text(out, "r:description", item.description);
    append_text(out, "r:resMD", item.res_md);
  } else if (item.container) {
    out += fmt::format("<dc:title>{}</dc:title>", escape(item.title));
    append_res(out, item);
    append_text(out, "upnp:class", item.upnp_class);
    append_text(out, "upnp:albumArtURI", item.album_art);
    append_text(out, "dc:creator", item.creator);
    append_text(out, "upnp:album", item.album);
  } else {
    append_res(out, item);
    if (item.id == "-1") {
      out += "<r:streamContent></r:streamContent>";  // what a playing track's metadata carries
    }
    append_text(out, "upnp:albumArtURI", item.album_art);
    append_text(out, "dc:title", item.title);
    append_text(out, "upnp:class", item.upnp_class);
    append_text(out, "dc:creator", item.creator);
    append_text(out, "upnp:album", item.album);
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
