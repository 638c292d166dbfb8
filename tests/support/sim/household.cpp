/*
 * Keeps the players and groups of a simulated household and writes the XML documents that describe
 * them. Players are only ever appended, while groups are created, emptied and erased as players
 * join and leave. Both moves go through detach, which leaves the player in no group until the
 * caller places it again. Satellites stay outside the group lists and are reached through their
 * main player, both in lookups and in the zone group document. Pointers and references into the
 * two vectors last only until the next change to them.
 */
#include "sim/household.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "sim/wire.h"
#include "upnp/xml.h"

namespace wexo_sim {

using wexo_upnp::xml::escape;

std::string Player::base_url() const {
  return fmt::format("http://{}:{}", ip, port);
}

std::string Player::location() const {
  return base_url() + "/xml/device_description.xml";
}

// Only these two services depend on the player's hardware flags; any other is listed for every
// player.
bool lists_service(const Player& player, Service service) {
  switch (service) {
    case Service::AudioIn:
      return player.line_in;
    case Service::HTControl:
      return player.tv;
    default:
      return true;
  }
}

// The number is added to a fixed 48-bit base and written as 12 hex digits: 1 gives
// RINCON_5CAAFD00000101400 and 26 gives RINCON_5CAAFD00001A01400. Up to 0xFFFFFF it stays within
// the last six digits; beyond that it would carry into the prefix.
std::string player_uuid(uint32_t n) {
  return fmt::format("RINCON_{:012X}01400", 0x5CAAFD000000ULL + n);
}

// Each reference from add points into the players vector, and the next add may move its elements.
// So every room is finished before the next one is added, and the join goes by index.
Household Household::three_rooms() {
  Household hh;
  Player& living = hh.add("Living Room");
  living.model_name = "Sonos Beam";
  living.model_number = "S14";
  living.tv = true;
  Player& kitchen = hh.add("Kitchen");
  kitchen.icon = "x-rincon-roomicon:kitchen";
  Player& bedroom = hh.add("Bedroom");
  bedroom.model_name = "Sonos Five";
  bedroom.model_number = "S23";
  bedroom.icon = "x-rincon-roomicon:bedroom";
  bedroom.line_in = true;
  // Kitchen's own group empties and disappears, which leaves the group numbered 1 with two members
  // and Bedroom's numbered 3.
  hh.join(hh.players[1].uuid, hh.players[0].uuid);
  return hh;
}

Household Household::rooms(size_t n) {
  Household hh;
  for (size_t i = 0; i < n; ++i) {
    hh.add(fmt::format("Room {}", i + 1));
  }
  return hh;
}

// The counter is shared by all groups and never goes back, so a player that coordinates a new
// group later gets a new ID, not its earlier one.
std::string Household::new_group_id(const std::string& coordinator) {
  return fmt::format("{}:{}", coordinator, m_next_group++);
}

// The uuid comes from the player's position, starting at 1. It stays unique only as long as
// players are not removed from the vector or given such a uuid by hand.
Player& Household::add(std::string room) {
  Player player;
  player.uuid = player_uuid(static_cast<uint32_t>(players.size() + 1));
  player.room = std::move(room);
  // The group copies the uuid, so it has to be made before the player is moved into the vector.
  groups.push_back(Group{new_group_id(player.uuid), player.uuid, {player.uuid}});
  players.push_back(std::move(player));
  return players.back();
}

// An unknown main uuid is not refused: the satellite is added with the default room and icon. No
// group is created for it.
Player& Household::add_satellite(const std::string& main_uuid, const std::string& channel) {
  // This points into players, so it is read before the push_back below can move the elements.
  const Player* main = find(main_uuid);
  Player player;
  player.uuid = player_uuid(static_cast<uint32_t>(players.size() + 1));
  if (main != nullptr) {
    player.room = main->room;
    player.icon = main->icon;
  }
  player.model_name = "Sonos One SL";
  player.model_number = "S38";
  player.invisible = true;
  player.satellite_of = main_uuid;
  // Maps the main player to the front channels and the satellite to its own. For channel SW the
  // value is the main uuid, ":LF,RF;", the satellite's uuid and ":SW".
  player.ht_sat_chan_map_set = fmt::format("{}:LF,RF;{}:{}", main_uuid, player.uuid, channel);
  players.push_back(std::move(player));
  return players.back();
}

// Afterwards the player is in no group, so callers must add it to one. A uuid found in no group
// changes nothing.
void Household::detach(const std::string& uuid) {
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    auto it = std::find(group->members.begin(), group->members.end(), uuid);
    if (it == group->members.end()) {
      continue;
    }
    group->members.erase(it);
    if (group->members.empty()) {
      // Erasing invalidates the iterator, which is harmless only because the function returns
      // before the loop can advance it.
      groups.erase(group);
    } else if (group->coordinator == uuid) {
      // The leaver is already gone, so the front is the next member in joining order. The ID
      // starts with the coordinator's uuid and must change with it; when an ordinary member
      // leaves, the group keeps its ID.
      group->coordinator = group->members.front();
      group->id = new_group_id(group->coordinator);
    }
    return;
  }
}

// Moves this one player only. If it coordinated others, they stay together under their next
// member.
bool Household::join(const std::string& uuid, const std::string& coordinator) {
  const Player* player = find(uuid);
  const Group* target = group_of(coordinator);
  // The target must really coordinate its group: once Kitchen is under Living Room, joining
  // Kitchen is refused. A satellite is refused on either side, as the group found for it is
  // coordinated by another player.
  if (player == nullptr || !player->satellite_of.empty() || target == nullptr ||
      target->coordinator != coordinator) {
    return false;
  }
  // Already being there counts as success and changes nothing. Going on would make a coordinator
  // that joins itself give up its own group.
  if (target == group_of(uuid) || uuid == coordinator) {
    return true;
  }
  detach(uuid);
  // Detaching may have erased a group and shifted the rest, so the target pointer can no longer be
  // used and the group is looked up again by coordinator. That group still exists, as the player
  // was not in it.
  for (Group& group : groups) {
    if (group.coordinator == coordinator) {
      group.members.push_back(uuid);
    }
  }
  return true;
}

// Satellites cannot leave, as they belong to their main player. A player found in no group passes
// through detach unchanged and gets a group here.
bool Household::leave(const std::string& uuid) {
  const Player* player = find(uuid);
  if (player == nullptr || !player->satellite_of.empty()) {
    return false;
  }
  const Group* current = group_of(uuid);
  // Returning early keeps the group's ID, where detaching and regrouping would use up a new number
  // for the same arrangement.
  if (current != nullptr && current->members.size() == 1) {
    return true;  // already alone
  }
  detach(uuid);
  groups.push_back(Group{new_group_id(uuid), uuid, {uuid}});
  return true;
}

const Player* Household::find(std::string_view uuid) const {
  for (const Player& player : players) {
    if (player.uuid == uuid) {
      return &player;
    }
  }
  return nullptr;
}

Player* Household::find(std::string_view uuid) {
  // The as_const picks the const overload; without it this function would call itself forever.
  // Casting the const away is sound because this object is not const here.
  return const_cast<Player*>(std::as_const(*this).find(uuid));
}

int Household::index_of(std::string_view uuid) const {
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i].uuid == uuid) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A satellite is in no member list, so the search goes on with its main player's uuid. The view
// then refers to a string inside players, which this function does not change.
const Group* Household::group_of(std::string_view uuid) const {
  const Player* player = find(uuid);
  if (player != nullptr && !player->satellite_of.empty()) {
    uuid = player->satellite_of;
  }
  for (const Group& group : groups) {
    if (std::find(group.members.begin(), group.members.end(), uuid) != group.members.end()) {
      return &group;
    }
  }
  return nullptr;
}

std::string Household::coordinator_of(std::string_view uuid) const {
  const Group* group = group_of(uuid);
  // A uuid without a group, even an unknown one, is returned as its own coordinator, so callers
  // comparing the result with the uuid take it for one.
  return group != nullptr ? group->coordinator : std::string(uuid);
}

namespace {

// The attributes of one ZoneGroupMember or Satellite, in the order current firmware writes them.
void member_attributes(std::string& out, const Player& p) {
  // Each piece begins with a space, so it can follow the element name directly. The caller writes
  // the end of the tag, as only it knows whether children follow.
  out += fmt::format(R"( UUID="{}" Location="{}" ZoneName="{}" Icon="{}" Configuration="1")",
                     escape(p.uuid), escape(p.location()), escape(p.room), escape(p.icon));
  // Optional attributes are left out when unset, not written as 0 or empty.
  if (p.invisible) {
    out += R"( Invisible="1")";
  }
  out += fmt::format(R"( SoftwareVersion="{}")", escape(p.software_version));
  if (!p.sw_gen.empty()) {
    out += fmt::format(R"( SWGen="{}")", escape(p.sw_gen));
  }
  out += R"( MinCompatibleVersion="78.0-00000" LegacyCompatibleVersion="58.0-00000")";
  if (!p.channel_map_set.empty()) {
    out += fmt::format(R"( ChannelMapSet="{}")", escape(p.channel_map_set));
  }
  if (!p.ht_sat_chan_map_set.empty()) {
    out += fmt::format(R"( HTSatChanMapSet="{}")", escape(p.ht_sat_chan_map_set));
  }
  out += fmt::format(
      R"( BootSeq="{}" TVConfigurationError="0" HdmiCecAvailable="{}" WirelessMode="0")"
      R"( WirelessLeafOnly="0" ChannelFreq="2437" BehindWifiExtender="0" WifiEnabled="1")"
      R"( EthLink="0" Orientation="0" RoomCalibrationState="4" SecureRegState="3")"
      R"( VoiceConfigState="0" MicEnabled="0" AirPlayEnabled="1" IdleState="1" MoreInfo="")",
      p.boot_seq, p.tv ? 1 : 0);
}

}  // namespace

std::string Household::zone_group_state() const {
  // The same flag decides the outer root here and its closing tag at the end; the two must agree
  // for the document to be well formed.
  std::string out = legacy_zgs_root ? "" : "<ZoneGroupState>";
  out += "<ZoneGroups>";
  for (const Group& group : groups) {
    out += fmt::format(R"(<ZoneGroup Coordinator="{}" ID="{}">)", escape(group.coordinator),
                       escape(group.id));
    for (const std::string& uuid : group.members) {
      const Player* member = find(uuid);
      // A listed uuid without a player is skipped, as there are no attributes to write for it.
      if (member == nullptr) {
        continue;
      }
      out += "<ZoneGroupMember";
      member_attributes(out, *member);
      std::string satellites;
      // Groups do not list satellites, so all players are searched for those naming this member as
      // their main one.
      for (const Player& sat : players) {
        if (sat.satellite_of == uuid) {
          satellites += "<Satellite";
          member_attributes(satellites, sat);
          satellites += "/>";
        }
      }
      // The satellites are collected first because they decide the form of the tag: none closes it
      // at once, otherwise they become its children.
      out += satellites.empty() ? "/>" : ">" + satellites + "</ZoneGroupMember>";
    }
    out += "</ZoneGroup>";
  }
  out += "</ZoneGroups>";
  if (!legacy_zgs_root) {
    out += "<VanishedDevices></VanishedDevices></ZoneGroupState>";
  }
  return out;
}

namespace {

// Appends nothing when the player does not list the service, so callers can pass full lists
// without checking the hardware flags.
void service(std::string& out, const Player& p, Service s) {
  if (!lists_service(p, s)) {
    return;
  }
  out += fmt::format(
      "<service><serviceType>urn:schemas-upnp-org:service:{0}:1</serviceType>"
      "<serviceId>urn:upnp-org:serviceId:{0}</serviceId>"
      "<controlURL>{1}</controlURL><eventSubURL>{2}</eventSubURL>"
      "<SCPDURL>/xml/{0}1.xml</SCPDURL></service>",
      service_name(s), control_path(s), event_path(s));
}

}  // namespace

// Writes a root device with two embedded ones, a media server and a media renderer, each with its
// own service list. The text is built in pieces because swGen and some services are optional.
std::string Household::device_description(const Player& p) const {
  std::string out =
      fmt::format(R"(<?xml version="1.0" encoding="utf-8" ?>)"
                  R"(<?xml-stylesheet type="text/xsl" href="/xml/review.xsl"?>)"
                  R"(<root xmlns="urn:schemas-upnp-org:device-1-0">)"
                  "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
                  "<deviceType>urn:schemas-upnp-org:device:ZonePlayer:1</deviceType>"
                  "<friendlyName>{0} - {1} - {2}</friendlyName>"
                  "<manufacturer>Sonos, Inc.</manufacturer>"
                  "<manufacturerURL>http://www.sonos.com</manufacturerURL>"
                  "<modelNumber>{3}</modelNumber><modelDescription>{1}</modelDescription>"
                  "<modelName>{1}</modelName>"
                  "<modelURL>http://www.sonos.com/products/zoneplayers/{3}</modelURL>"
                  "<softwareVersion>{4}</softwareVersion>",
                  escape(p.ip), escape(p.model_name), escape(p.uuid), escape(p.model_number),
                  escape(p.software_version));
  if (!p.sw_gen.empty()) {
    out += fmt::format("<swGen>{}</swGen>", escape(p.sw_gen));
  }
  out += fmt::format(
      "<hardwareVersion>1.20.1.6-2.1</hardwareVersion>"
      "<serialNum>5C-AA-FD-00-00-00:A</serialNum><MACAddress>5C:AA:FD:00:00:00</MACAddress>"
      "<UDN>uuid:{0}</UDN>"
      "<iconList><icon><id>0</id><mimetype>image/png</mimetype><width>48</width>"
      "<height>48</height><depth>24</depth><url>/img/icon-{1}.png</url></icon></iconList>"
      "<minCompatibleVersion>78.0-00000</minCompatibleVersion>"
      "<legacyCompatibleVersion>58.0-00000</legacyCompatibleVersion>"
      "<apiVersion>1.38.0</apiVersion><minApiVersion>1.1.0</minApiVersion>"
      "<displayVersion>{2}</displayVersion><extraVersion></extraVersion>"
      "<roomName>{3}</roomName><displayName>{4}</displayName><zoneType>26</zoneType>"
      "<feature1>0x00000000</feature1><feature2>0x00403332</feature2>"
      "<feature3>0x0001302</feature3><internalSpeakerSize>5</internalSpeakerSize>"
      "<SSLPort>1443</SSLPort><securehhSSLPort>1843</securehhSSLPort>"
      "<serviceList>",
      escape(p.uuid), escape(p.model_number), escape(p.display_version), escape(p.room),
      escape(p.model_name));
  // AudioIn and HTControl are dropped here for players without a line-in or TV input; the order of
  // the others is the order in the document.
  for (const Service s :
       {Service::AlarmClock, Service::MusicServices, Service::AudioIn, Service::DeviceProperties,
        Service::SystemProperties, Service::ZoneGroupTopology, Service::GroupManagement,
        Service::HTControl}) {
    service(out, p, s);
  }
  // The embedded devices need UDNs of their own, so they add _MS and _MR to the player's uuid.
  out += fmt::format(
      "</serviceList><deviceList><device>"
      "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
      "<friendlyName>{0} - {1} Media Server - {2}</friendlyName>"
      "<manufacturer>Sonos, Inc.</manufacturer><modelName>{1}</modelName>"
      "<UDN>uuid:{2}_MS</UDN><serviceList>",
      escape(p.ip), escape(p.model_name), escape(p.uuid));
  service(out, p, Service::ContentDirectory);
  service(out, p, Service::ServerConnectionManager);
  // The renderer's friendly name starts with the room, while the root device and the server start
  // with the IP address.
  out += fmt::format(
      "</serviceList></device><device>"
      "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
      "<friendlyName>{0} - {1} Media Renderer - {2}</friendlyName>"
      "<manufacturer>Sonos, Inc.</manufacturer><modelName>{1}</modelName>"
      "<UDN>uuid:{2}_MR</UDN><serviceList>",
      escape(p.room), escape(p.model_name), escape(p.uuid));
  for (const Service s :
       {Service::RenderingControl, Service::RendererConnectionManager, Service::AVTransport,
        Service::Queue, Service::GroupRenderingControl, Service::VirtualLineIn}) {
    service(out, p, s);
  }
  out += "</serviceList></device></deviceList></device></root>";
  return out;
}

}  // namespace wexo_sim
