#pragma once

// What a simulated household remembers between requests: per speaker the transport, queue,
// volume and sleep timer, and household-wide the content directory, the alarm list and the
// clock. Plain records; the simulator keeps them behind its lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/household.h"

namespace wexo_sim {

// One DIDL-Lite item or container.
struct Item {
  std::string
      id;  // "Q:0/1", "FV:2/3", "SQ:4", "A:ALBUM/Foo" ...; a queue entry's id is set on load
  std::string parent_id;
  std::string title;
  std::string upnp_class = "object.item.audioItem.musicTrack";
  std::string uri;
  std::string protocol_info = "http-get:*:audio/mpeg:*";
  std::string duration;  // "0:03:22" or empty
  std::string creator;
  std::string album;
  std::string album_art;  // "/getaa?..." or a full URL
  bool container = false;
  // Favourite fields (FV:2): r:ordinal, r:type, r:description and r:resMD.
  std::optional<uint32_t> ordinal;
  std::string type;
  std::string description;
  std::string res_md;

  // The item alone as a DIDL-Lite document, as speakers put it into metadata variables.
  std::string didl() const;
};

// DIDL-Lite with every item, as in a Browse "Result".
std::string didl_document(const std::vector<Item>& items);
// A track item for tests: title, artist, album and a made-up URI.
Item track(std::string title, std::string creator = "Artist", std::string album = "Album",
           std::string duration = "0:03:00");

// One alarm, in the attribute form ListAlarms reports it.
struct Alarm {
  std::string id;
  std::string start_time = "07:00:00";
  std::string duration = "01:00:00";
  std::string recurrence = "DAILY";
  bool enabled = true;
  std::string room_uuid;
  std::string program_uri = "x-rincon-buzzer:0";
  std::string program_metadata;
  std::string play_mode = "SHUFFLE_NOREPEAT";
  uint32_t volume = 25;
  bool include_linked_zones = false;
};

std::string alarm_list(const std::vector<Alarm>& alarms);

struct SpeakerState {
  // AVTransport: meaningful on a group coordinator; members mirror their coordinator.
  std::string transport_state = "STOPPED";  // PLAYING, PAUSED_PLAYBACK, STOPPED, TRANSITIONING
  std::string uri;                          // AVTransportURI
  std::string uri_metadata;                 // AVTransportURIMetaData
  std::vector<Item> queue;
  uint32_t queue_version = 0;     // the queue's UpdateID
  uint32_t system_update_id = 1;  // ContentDirectory SystemUpdateID, bumped by every change
  uint32_t track = 0;             // 1-based track of the queue; 0: none
  Item stream;                    // what plays when `uri` is not the queue
  uint64_t position_ms = 0;
  std::string play_mode = "NORMAL";
  bool crossfade = false;
  std::optional<uint32_t> sleep_remaining_s;
  uint32_t sleep_generation = 0;
  // RenderingControl
  uint32_t volume = 20;
  bool mute = false;
  bool output_fixed = false;
  int bass = 0;
  int treble = 0;
  bool loudness = true;
  // GroupRenderingControl (coordinator)
  bool group_mute = false;
  bool group_snapshot = false;  // SnapshotGroupVolume was taken
};

// Household-wide state.
struct Shared {
  std::map<std::string, std::vector<Item>> containers;  // "FV:2", "SQ:", "R:0/0", "A:..." ...
  uint32_t favourites_version = 1;
  uint32_t saved_queues_version = 1;
  uint32_t share_list_version = 1;
  uint32_t radio_version = 1;
  std::vector<Alarm> alarms;
  uint32_t alarm_version = 1;
  uint32_t next_alarm_id = 1;
  uint32_t next_saved_queue = 1;
  std::string local_time = "2024-03-10 08:00:00";
  std::string utc_time = "2024-03-10 07:00:00";
  std::string time_zone = "+01:00";
  // When set, GetTimeNow reports the machine's current time at this offset from UTC (minutes)
  // instead of the fixed texts above.
  std::optional<int> live_clock_offset_minutes;
};

}  // namespace wexo_sim
