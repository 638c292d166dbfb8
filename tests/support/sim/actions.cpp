// Action dispatch, and the actions of every service but AVTransport.

#include "sim/actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/text.h"

namespace wexo_sim {

namespace {

// Returns the fault instead of throwing it, so each caller has a visible throw that ends its path.
ActionFault invalid_args() {
  return {402, "Invalid Args"};
}

}  // namespace

size_t Call::coordinator_index() const {
  // The household's player index is also used as the index into world.speakers, so the two lists
  // must keep the same order. An unknown coordinator gives a negative index, and the speaker then
  // counts as its own coordinator.
  const int index = m_world.household.index_of(m_world.household.coordinator_of(player().uuid));
  return index < 0 ? m_speaker : static_cast<size_t>(index);
}

const std::string& Call::arg(std::string_view name) const {
  // The first argument with exactly this name wins. A missing one ends the action with fault 402,
  // so handlers never need to test for absence. The numeric and boolean readers below go through
  // here and answer unparsable text with the same fault.
  for (const auto& [key, value] : m_args) {
    if (key == name) {
      return value;
    }
  }
  throw invalid_args();
}

uint32_t Call::arg_u32(std::string_view name) const {
  const auto value = wexo_model::parse_u32(arg(name));
  if (!value) {
    throw invalid_args();
  }
  return *value;
}

int32_t Call::arg_i32(std::string_view name) const {
  const auto value = wexo_model::parse_i32(arg(name));
  if (!value) {
    throw invalid_args();
  }
  return *value;
}

bool Call::arg_bool(std::string_view name) const {
  const std::string& value = arg(name);
  // Only the digits are accepted; "true" or an empty value is a fault and does not count as false.
  if (value != "0" && value != "1") {
    throw invalid_args();
  }
  return value == "1";
}

std::string queue_uri(const Player& player) {
  return fmt::format("x-rincon-queue:{}#0", player.uuid);
}

void renumber_queue(SpeakerState& state) {
  // Ids follow position and count from 1, so the third item becomes "Q:0/3". Run this after any
  // insert, removal or move, or find_object will match an id to the wrong item.
  for (size_t i = 0; i < state.queue.size(); ++i) {
    state.queue[i].id = fmt::format("Q:0/{}", i + 1);
    state.queue[i].parent_id = "Q:0";
  }
}

const std::vector<Item>* container(World& world, size_t speaker, std::string_view id) {
  // The queue belongs to one speaker, while every other container is shared by the household. The
  // pointer leads straight into the world, so it must not be kept across a change to that
  // container. An unknown id gives null and no fault, which lets browse try other sources first.
  if (id == "Q:0") {
    return &world.speakers[speaker].queue;
  }
  const auto it = world.shared.containers.find(std::string(id));
  return it == world.shared.containers.end() ? nullptr : &it->second;
}

namespace {

// ---- RenderingControl -------------------------------------------------------------------------

void check_channel(Call& call) {
  // The channel is only validated. A speaker has a single volume and a single mute, so "LF" and
  // "RF" read and write the same values as "Master".
  const std::string& channel = call.arg("Channel");
  if (channel != "Master" && channel != "LF" && channel != "RF") {
    throw invalid_args();
  }
}

// Takes a signed 64-bit value so that callers can pass any unsigned 32-bit request or a negative
// sum without wrapping: 10 with an adjustment of -25 arrives as -15 and becomes 0.
uint32_t clamp_volume(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 100));
}

Pairs get_volume(Call& call) {
  check_channel(call);
  return {{"CurrentVolume", std::to_string(call.self().volume)}};
}

Pairs set_volume(Call& call) {
  check_channel(call);
  call.self().volume = clamp_volume(call.arg_u32("DesiredVolume"));
  return {};
}

Pairs set_relative_volume(Call& call) {
  check_channel(call);
  SpeakerState& s = call.self();
  s.volume = clamp_volume(int64_t{s.volume} + call.arg_i32("Adjustment"));
  // Reports the volume after clamping: 95 raised by 10 answers 100.
  return {{"NewVolume", std::to_string(s.volume)}};
}

Pairs get_mute(Call& call) {
  check_channel(call);
  return {{"CurrentMute", call.self().mute ? "1" : "0"}};
}

Pairs set_mute(Call& call) {
  check_channel(call);
  call.self().mute = call.arg_bool("DesiredMute");
  return {};
}

Pairs get_output_fixed(Call& call) {
  return {{"CurrentFixed", call.self().output_fixed ? "1" : "0"}};
}

// ---- GroupRenderingControl --------------------------------------------------------------------

std::vector<SpeakerState*> group_members(Call& call) {
  std::vector<SpeakerState*> out;
  // A player outside any group is treated as a group of one, so the group actions still work on
  // it.
  const Group* group = call.world().household.group_of(call.player().uuid);
  if (group == nullptr) {
    out.push_back(&call.self());
    return out;
  }
  for (const std::string& uuid : group->members) {
    const int index = call.world().household.index_of(uuid);
    // Members the household does not know are skipped, which means the result can be empty.
    if (index >= 0) {
      out.push_back(&call.world().speakers[static_cast<size_t>(index)]);
    }
  }
  return out;
}

// A group's volume is the average of its members' volumes.
uint32_t group_volume(Call& call) {
  const std::vector<SpeakerState*> members = group_members(call);
  uint64_t sum = 0;
  for (const SpeakerState* s : members) {
    sum += s->volume;
  }
  // Halves round up: volumes 10 and 25 average 17.5 and give 18. The empty test prevents a
  // division by zero.
  return members.empty() ? 0 : static_cast<uint32_t>(std::lround(double(sum) / members.size()));
}

// Scales every member so that the average becomes `target`, keeping their proportions.
void set_group_volume_to(Call& call, uint32_t target) {
  // The average is taken once, before the loop, because each write below changes it.
  const uint32_t now = group_volume(call);
  for (SpeakerState* s : group_members(call)) {
    // With volumes 20 and 40 the average is 30, so a target of 60 gives 40 and 80. At an average
    // of 0 there are no proportions to keep and nothing to divide by, so every member gets the
    // target itself. Clamping stops a loud member at 100, which can leave the new average below
    // the target.
    s->volume = now == 0 ? target : clamp_volume(std::lround(double(s->volume) * target / now));
  }
}

Pairs get_group_volume(Call& call) {
  return {{"CurrentVolume", std::to_string(group_volume(call))}};
}

Pairs set_group_volume(Call& call) {
  set_group_volume_to(call, clamp_volume(call.arg_u32("DesiredVolume")));
  return {};
}

Pairs set_relative_group_volume(Call& call) {
  set_group_volume_to(call, clamp_volume(int64_t{group_volume(call)} + call.arg_i32("Adjustment")));
  // Computed again from the members, since rounding and clamping can make the result differ from
  // the volume asked for.
  return {{"NewVolume", std::to_string(group_volume(call))}};
}

Pairs snapshot_group_volume(Call& call) {
  // Sets the flag and leaves the volumes alone; set_group_volume_to takes its proportions from the
  // members' current volumes on each call.
  call.group().group_snapshot = true;
  return {};
}

Pairs get_group_mute(Call& call) {
  return {{"CurrentMute", call.group().group_mute ? "1" : "0"}};
}

Pairs set_group_mute(Call& call) {
  // Read before anything is written, so a bad value leaves the group and its members unchanged.
  const bool mute = call.arg_bool("DesiredMute");
  // The group keeps its own flag beside the members' mutes. get_group_mute reports this flag, so
  // muting a single player with set_mute does not alter the answer.
  call.group().group_mute = mute;
  for (SpeakerState* s : group_members(call)) {
    s->mute = mute;
  }
  return {};
}

// ---- ZoneGroupTopology and DeviceProperties ---------------------------------------------------

Pairs get_zone_group_state(Call& call) {
  return {{"ZoneGroupState", call.world().household.zone_group_state()}};
}

Pairs get_zone_group_attributes(Call& call) {
  const Household& hh = call.world().household;
  const Group* group = hh.group_of(call.player().uuid);
  // Without a group the answer is still a success: the group fields are empty and the household id
  // is filled in.
  if (group == nullptr) {
    return {{"CurrentZoneGroupName", ""},
            {"CurrentZoneGroupID", ""},
            {"CurrentZonePlayerUUIDsInGroup", ""},
            {"CurrentMuseHouseholdId", hh.id}};
  }
  std::string uuids;
  for (const std::string& uuid : group->members) {
    uuids += (uuids.empty() ? "" : ",") + uuid;
  }
  const Player* coordinator = hh.find(group->coordinator);
  std::string name = coordinator ? coordinator->room : "";
  // The number counts the members besides the coordinator, so three players led by the room
  // Kitchen are named "Kitchen + 2".
  if (group->members.size() > 1) {
    name += fmt::format(" + {}", group->members.size() - 1);
  }
  return {{"CurrentZoneGroupName", name},
          {"CurrentZoneGroupID", group->id},
          {"CurrentZonePlayerUUIDsInGroup", uuids},
          {"CurrentMuseHouseholdId", hh.id}};
}

Pairs get_household_id(Call& call) {
  return {{"CurrentHouseholdID", call.world().household.id}};
}

Pairs get_zone_attributes(Call& call) {
  const Player& p = call.player();
  return {{"CurrentZoneName", p.room},
          {"CurrentIcon", p.icon},
          {"CurrentConfiguration", "1"},
          {"CurrentTargetRoomName", p.room}};
}

// ---- ContentDirectory -------------------------------------------------------------------------

constexpr size_t kBrowseCap = 100;

uint32_t container_version(Call& call, std::string_view id) {
  const Shared& shared = call.world().shared;
  // Browse returns this number as its UpdateID. The queue has a version per speaker; the id's
  // prefix selects one of the shared counters, and ids with no listed prefix use the share list's.
  // Keep the prefixes in step with destroy_object, which raises the same counters.
  if (id == "Q:0") {
    return call.self().queue_version;
  }
  if (id.starts_with("FV:")) {
    return shared.favourites_version;
  }
  if (id.starts_with("SQ:")) {
    return shared.saved_queues_version;
  }
  if (id.starts_with("R:")) {
    return shared.radio_version;
  }
  return shared.share_list_version;
}

const Item* find_object(Call& call, std::string_view id) {
  // Searches the speaker's own queue first, then the items of every shared container. A container
  // that is not listed as an item elsewhere is not found here, so browse has a fallback for it.
  for (const Item& item : call.self().queue) {
    if (item.id == id) {
      return &item;
    }
  }
  for (const auto& [key, items] : call.world().shared.containers) {
    for (const Item& item : items) {
      if (item.id == id) {
        return &item;
      }
    }
  }
  return nullptr;
}

Pairs browse(Call& call) {
  const std::string& id = call.arg("ObjectID");
  const std::string& flag = call.arg("BrowseFlag");
  // Filter and SortCriteria are read just to raise fault 402 when they are missing; their values
  // do not affect the result.
  call.arg("Filter");
  const uint32_t start = call.arg_u32("StartingIndex");
  const uint32_t requested = call.arg_u32("RequestedCount");
  call.arg("SortCriteria");
  std::vector<Item> page;
  size_t total = 0;
  if (flag == "BrowseDirectChildren") {
    // Declared outside the fallback below so that it lives as long as the items pointer that
    // search_container may set.
    std::vector<Item> found;
    const std::vector<Item>* items = container(call.world(), call.speaker(), id);
    if (items == nullptr) {
      items = search_container(call.world().shared, id, found);
    }
    if (items == nullptr) {
      throw ActionFault{701, "No such object"};
    }
    total = items->size();
    // A start beyond the end is moved to the end, giving an empty page and not a fault. It also
    // keeps total - first from wrapping.
    const size_t first = std::min<size_t>(start, total);
    // Speakers hand out at most 100 objects per Browse, whatever was asked for.
    const size_t wanted = requested == 0 ? kBrowseCap : std::min<size_t>(requested, kBrowseCap);
    // With 250 items, start 200 and 100 requested, 50 are left and 50 are returned. A request for
    // 0 means as many as the cap allows.
    const size_t count = std::min(wanted, total - first);
    page.assign(items->begin() + first, items->begin() + first + count);
  } else if (flag == "BrowseMetadata") {
    const Item* item = find_object(call, id);
    if (item != nullptr) {
      page.push_back(*item);
    } else if (container(call.world(), call.speaker(), id) != nullptr) {
      // A container known only by its key has no item to describe it, so a minimal one is made up
      // with the id as its title.
      Item self;
      self.id = id;
      self.title = id;
      self.container = true;
      self.upnp_class = "object.container";
      page.push_back(self);
    } else {
      throw ActionFault{701, "No such object"};
    }
    total = 1;
  } else {
    throw invalid_args();
  }
  return {{"Result", didl_document(page)},
          {"NumberReturned", std::to_string(page.size())},
          {"TotalMatches", std::to_string(total)},
          {"UpdateID", std::to_string(container_version(call, id))}};
}

Pairs destroy_object(Call& call) {
  const std::string& id = call.arg("ObjectID");
  Shared& shared = call.world().shared;
  bool found = false;
  for (auto& [key, items] : shared.containers) {
    // The erase must stand to the left of the ||. The other way round, the first hit would
    // short-circuit it and leave copies of the object in later containers.
    found = std::erase_if(items, [&](const Item& item) { return item.id == id; }) > 0 || found;
  }
  // The object may itself be a container, so its own contents go as well as the entries that list
  // it. Either removal counts as found.
  found = shared.containers.erase(id) > 0 || found;
  if (!found) {
    throw ActionFault{701, "No such object"};
  }
  // Raises the counter that container_version reports for this prefix, so the next Browse shows a
  // changed UpdateID.
  if (id.starts_with("SQ:")) {
    ++shared.saved_queues_version;
  } else if (id.starts_with("FV:")) {
    ++shared.favourites_version;
  } else if (id.starts_with("R:")) {
    ++shared.radio_version;
  } else {
    ++shared.share_list_version;
  }
  // The removed object was shared, so the update id moves on every speaker and not just on the one
  // that was called.
  for (SpeakerState& s : call.world().speakers) {
    ++s.system_update_id;
  }
  return {};
}

// ---- AlarmClock -------------------------------------------------------------------------------

bool is_clock_text(std::string_view t) {
  // The length is tested first because the two index reads depend on it. This checks the form and
  // not the ranges: "07:30:00" fits, "7:30:00" is too short.
  return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
         std::all_of(t.begin(), t.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

Alarm read_alarm(Call& call, std::string id) {
  // Fills a local alarm and checks it before returning, so a fault leaves the stored alarms
  // untouched. Every field is required, for updates too, because update_alarm replaces the whole
  // entry.
  Alarm a;
  a.id = std::move(id);
  a.start_time = call.arg("StartLocalTime");
  a.duration = call.arg("Duration");
  a.recurrence = call.arg("Recurrence");
  a.enabled = call.arg_bool("Enabled");
  a.room_uuid = call.arg("RoomUUID");
  a.program_uri = call.arg("ProgramURI");
  a.program_metadata = call.arg("ProgramMetaData");
  a.play_mode = call.arg("PlayMode");
  a.volume = call.arg_u32("Volume");
  a.include_linked_zones = call.arg_bool("IncludeLinkedZones");
  // The room must be a player of this household; an unknown uuid is answered like a malformed
  // time.
  if (!is_clock_text(a.start_time) || !is_clock_text(a.duration) ||
      call.world().household.find(a.room_uuid) == nullptr) {
    throw invalid_args();
  }
  return a;
}

Pairs list_alarms(Call& call) {
  const Shared& shared = call.world().shared;
  const Household& hh = call.world().household;
  return {
      {"CurrentAlarmList", alarm_list(shared.alarms)},
      {"CurrentAlarmListVersion",
       fmt::format("{}:{}", hh.players.empty() ? "" : hh.players[0].uuid, shared.alarm_version)}};
}

Pairs create_alarm(Call& call) {
  Shared& shared = call.world().shared;
  Alarm alarm = read_alarm(call, std::to_string(shared.next_alarm_id));
  // Raised only after read_alarm has succeeded, so a refused alarm uses up no id.
  ++shared.next_alarm_id;
  shared.alarms.push_back(alarm);
  ++shared.alarm_version;
  return {{"AssignedID", alarm.id}};
}

Pairs update_alarm(Call& call) {
  Shared& shared = call.world().shared;
  Alarm alarm = read_alarm(call, call.arg("ID"));
  for (Alarm& existing : shared.alarms) {
    if (existing.id == alarm.id) {
      // Replaces the alarm in place, which keeps its id and its position in the list.
      existing = std::move(alarm);
      ++shared.alarm_version;
      return {};
    }
  }
  throw invalid_args();
}

Pairs destroy_alarm(Call& call) {
  Shared& shared = call.world().shared;
  const std::string& id = call.arg("ID");
  // Zero removals means the id is unknown. The fault is thrown before the version changes, so a
  // failed call does not look like an edit.
  if (std::erase_if(shared.alarms, [&](const Alarm& a) { return a.id == id; }) == 0) {
    throw invalid_args();
  }
  ++shared.alarm_version;
  return {};
}

Pairs get_time_now(Call& call) {
  const Shared& shared = call.world().shared;
  // With an offset set, the answer follows the machine's real clock; otherwise the fixed texts in
  // the shared state are returned as they are.
  if (shared.live_clock_offset_minutes) {
    const int offset = *shared.live_clock_offset_minutes;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto text = [](std::chrono::sys_seconds t) {
      const auto day = std::chrono::floor<std::chrono::days>(t);
      const std::chrono::year_month_day ymd(day);
      const std::chrono::hh_mm_ss hms(t - day);
      return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", int(ymd.year()),
                         unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                         hms.minutes().count(), hms.seconds().count());
    };
    // The sign is printed separately, so the division needs the absolute value: an offset of -90
    // gives "-01:30", whereas dividing -90 directly would put a minus sign in both parts.
    const int a = offset < 0 ? -offset : offset;
    return {
        {"CurrentUTCTime", text(now)},
        {"CurrentLocalTime", text(now + std::chrono::minutes(offset))},
        {"CurrentTimeZone", fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', a / 60, a % 60)},
        {"CurrentTimeGeneration", "1"}};
  }
  return {{"CurrentUTCTime", shared.utc_time},
          {"CurrentLocalTime", shared.local_time},
          {"CurrentTimeZone", shared.time_zone},
          {"CurrentTimeGeneration", "1"}};
}

// A handler can be reached only through an entry here, and find_action takes the first match, so
// each service and name pair should appear once. The table has static storage, which keeps the
// span from other_actions and the entry pointers from find_action valid.
constexpr ActionEntry kActions[] = {
    reader(Service::RenderingControl, "GetVolume", get_volume),
    group_change(Service::RenderingControl, "SetVolume", set_volume),
    group_change(Service::RenderingControl, "SetRelativeVolume", set_relative_volume),
    reader(Service::RenderingControl, "GetMute", get_mute),
    group_change(Service::RenderingControl, "SetMute", set_mute),
    reader(Service::RenderingControl, "GetOutputFixed", get_output_fixed),
    reader(Service::GroupRenderingControl, "GetGroupVolume", get_group_volume),
    group_change(Service::GroupRenderingControl, "SetGroupVolume", set_group_volume, true),
    group_change(Service::GroupRenderingControl, "SetRelativeGroupVolume",
                 set_relative_group_volume, true),
    group_change(Service::GroupRenderingControl, "SnapshotGroupVolume", snapshot_group_volume,
                 true),
    reader(Service::GroupRenderingControl, "GetGroupMute", get_group_mute),
    group_change(Service::GroupRenderingControl, "SetGroupMute", set_group_mute, true),
    reader(Service::ZoneGroupTopology, "GetZoneGroupState", get_zone_group_state),
    reader(Service::ZoneGroupTopology, "GetZoneGroupAttributes", get_zone_group_attributes),
    reader(Service::DeviceProperties, "GetHouseholdID", get_household_id),
    reader(Service::DeviceProperties, "GetZoneAttributes", get_zone_attributes),
    reader(Service::ContentDirectory, "Browse", browse),
    {Service::ContentDirectory, "DestroyObject", destroy_object},
    reader(Service::AlarmClock, "ListAlarms", list_alarms),
    {Service::AlarmClock, "CreateAlarm", create_alarm},
    {Service::AlarmClock, "UpdateAlarm", update_alarm},
    {Service::AlarmClock, "DestroyAlarm", destroy_alarm},
    reader(Service::AlarmClock, "GetTimeNow", get_time_now),
};

}  // namespace

std::span<const ActionEntry> other_actions() {
  return kActions;
}

const ActionEntry* find_action(Service service, std::string_view action) {
  for (std::span<const ActionEntry> table : {av_actions(), other_actions()}) {
    for (const ActionEntry& entry : table) {
      // Both the service and the name must match exactly, including case. AVTransport's table is
      // searched first.
      if (entry.service == service && entry.action == action) {
        return &entry;
      }
    }
  }
  return nullptr;
}

Pairs run_action(World& world, size_t speaker, Service service, std::string_view action,
                 const Pairs& args) {
  // The checks run in a fixed order that decides which fault is seen: unknown action, then
  // InstanceID, then the coordinator rule, then the handler's own arguments. An unknown action
  // sent to a following room therefore gives 401, not 800.
  const ActionEntry* entry = find_action(service, action);
  if (entry == nullptr) {
    throw ActionFault{401, "Invalid Action"};
  }
  Call call(world, speaker, args);
  if (service == Service::AVTransport || service == Service::RenderingControl ||
      service == Service::GroupRenderingControl) {
    // Compared as text, so only "0" passes. A missing InstanceID already fails inside arg with
    // 402, and any other value gives 718.
    if (call.arg("InstanceID") != "0") {
      throw ActionFault{718, "Invalid InstanceID"};
    }
  }
  // Refused before the handler runs, so a room that follows another changes nothing.
  if (entry->coordinator_only && !call.is_coordinator()) {
    throw ActionFault{800, "Command not supported by a room that follows another room"};
  }
  return entry->handler(call);
}

}  // namespace wexo_sim
