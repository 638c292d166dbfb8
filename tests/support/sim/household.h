#pragma once

// The household a simulator plays: its players (each one a speaker with its own address), how
// they are grouped, and the two documents in which real speakers describe that: the
// ZoneGroupState of the ZoneGroupTopology service and each player's device description.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexo_sim {

struct Player {
  std::string uuid;  // "RINCON_" + 12 hex digits of the MAC + "01400"
  std::string room;
  std::string model_name = "Sonos One";
  std::string model_number = "S18";
  std::string software_version = "79.1-56030";
  std::string display_version = "16.2";
  std::string sw_gen = "2";  // "1" for S1 players; empty leaves swGen / SWGen out entirely
  std::string icon = "x-rincon-roomicon:living";
  bool invisible = false;    // e.g. the second speaker of a stereo pair
  bool line_in = false;      // the description lists the AudioIn service
  bool tv = false;           // the description lists the HTControl service
  std::string satellite_of;  // uuid of the main player when this one is a home-theatre satellite
  std::string channel_map_set;
  std::string ht_sat_chan_map_set;
  uint32_t boot_seq = 10;

  // Filled by the simulator when it binds the player's speaker (or preset by a test).
  std::string ip;
  uint16_t port = 1400;

  std::string base_url() const;  // "http://{ip}:{port}"
  std::string location() const;  // base URL + "/xml/device_description.xml"
};

struct Group {
  std::string id;  // "{coordinator uuid}:{n}"
  std::string coordinator;
  std::vector<std::string> members;  // coordinator included; satellites never listed here
};

class Household {
 public:
  std::string id = "Sonos_sim0000000000000000000001";
  // Firmware since 2020 wraps ZoneGroups in a ZoneGroupState root (with VanishedDevices); older
  // firmware sends a bare ZoneGroups root. The core must read both.
  bool legacy_zgs_root = false;
  // What a person trying the app expects: each group starts with a short queue of tracks (titles,
  // artists, albums, album art its speakers serve) and the first group plays. Off for tests,
  // whose speakers start with no transport URI and an empty queue.
  bool demo_content = false;
  // With demo content: tracks in every group's queue (0: one album and a track of the next), and
  // the speakers' offset from UTC in minutes (none: this machine's own, so their clock agrees).
  size_t demo_queue_length = 0;
  std::optional<int> demo_clock_offset_minutes;
  // Tracks of the music library its speakers share (library.cpp), with favourites, radio
  // stations and saved playlists; 0: no library, no favourites.
  size_t library_tracks = 0;
  std::vector<Player> players;
  std::vector<Group> groups;

  // Living Room (a soundbar with TV input) + Kitchen grouped under Living Room; Bedroom alone
  // (with line-in).
  static Household three_rooms();
  // `n` standalone rooms "Room 1" ... "Room n".
  static Household rooms(size_t n);

  // A new visible player alone in a new group.
  Player& add(std::string room);
  // A home-theatre satellite of `main_uuid` (invisible, same room, not in any group's list).
  Player& add_satellite(const std::string& main_uuid, const std::string& channel);
  // Moves `uuid` into the group coordinated by `coordinator` (real speakers do this when the
  // player's transport URI is set to "x-rincon:{coordinator}").
  bool join(const std::string& uuid, const std::string& coordinator);
  // `uuid` becomes the coordinator of a group of its own. A coordinator that leaves a group
  // hands the rest of the group to its next member.
  bool leave(const std::string& uuid);

  const Player* find(std::string_view uuid) const;
  Player* find(std::string_view uuid);
  int index_of(std::string_view uuid) const;  // -1 when absent
  const Group* group_of(std::string_view uuid) const;
  // The coordinator of the player's group (a satellite answers for its main player's group).
  std::string coordinator_of(std::string_view uuid) const;

  // The ZoneGroupState document as GetZoneGroupState and ZoneGroupTopology events carry it.
  std::string zone_group_state() const;
  // The body of "/xml/device_description.xml" for one player.
  std::string device_description(const Player& player) const;

 private:
  std::string new_group_id(const std::string& coordinator);
  // Takes the player out of its group; a coordinator hands the rest to the next member.
  void detach(const std::string& uuid);
  uint32_t m_next_group = 1;
};

enum class Service;
// Whether the player's description lists the service (and so takes subscriptions to it).
bool lists_service(const Player& player, Service service);

// The uuid a generated player gets: RINCON_ + a made-up MAC derived from `n` + "01400".
std::string player_uuid(uint32_t n);

}  // namespace wexo_sim
