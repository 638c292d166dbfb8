// Speakers and hosts that misbehave for minutes: what the core keeps sending them, and what one
// hanging speaker costs the shutdown. Product timing throughout (the core as the app starts it).
//
//   wexo_bench_speaker_faults [--case unreachable|topology|return|shutdown|endless|holder]
//                             [--seconds 60] [--polling] [--pace-ms 0] [--members 60] [--answer 20]
//                             [--restarting]
//                             [--hosts 200] [--mode close|404|gone] [--topology-mib 15]
//                             [--away 150] [--sign none|restart] [--players 8] [--hanging 1]
//
// unreachable: the topology lists `--hosts` extra members, one per host (the holder's
//   ZoneGroupTopology NOTIFY and every GetZoneGroupState say so), each host closing every
//   connection unanswered (`--mode close`), answering 404 (`--mode 404`), or answering as a
//   speaker until the core has read it and closing every connection from then on (`--mode gone`:
//   fake members, or speakers' old addresses now held by other devices). Figures: the requests
//   those hosts received, and the presence reads among them (GetVolume), in each 15 s and each
//   minute of `--seconds` from the NOTIFY on (for `gone`, from the moment they stop answering).
// topology: every speaker answers GetZoneGroupState with the household's document padded to
//   `--topology-mib` MiB (vanished devices). Figures: the GetZoneGroupState requests over
//   `--seconds` after Ready, this process's CPU time (core and simulator together) and its peak
//   resident memory over the same time.
// return: one room of three stops answering (every connection closed, no NOTIFY) for `--away`
//   seconds (150) and comes back silently (`--sign none`) or restarted (`--sign restart`: a new
//   boot sequence in the holder's topology NOTIFY). Figures: the presence reads it was sent while
//   away, and the time from its return until the app shows it online and until it holds its four
//   subscriptions again.
// endless: one room of three (the one the app shows) answers every request with a chunked body
//   that never ends (`--pace-ms N`: one small piece every N ms, else as fast as it is read), in
//   event mode or `--polling`. Figures over `--seconds`: the CPU time of the core's threads, the
//   requests that room received, and, every 0.5 s, another room's SetVolume round trip and (in
//   event mode) a third room's volume NOTIFY to the app.
// holder: the holder sends a ZoneGroupTopology NOTIFY every second naming `--members` (60) extra
//   members, one per host, that answer every request with a UPnP fault for `--answer` seconds
//   (20) and then close every connection (`--restarting`: each NOTIFY gives every member a new
//   boot sequence). Figures per minute of `--seconds` (300): connections and requests those hosts
//   received, description GETs and SUBSCRIBEs among them.
// shutdown: `--players` rooms, the `--hanging` (1) whose subscriptions sort first never answer an
//   UNSUBSCRIBE. Figures: the time WexoCore::shutdown took, the UNSUBSCRIBEs the speakers
//   received (and how many of them the answering ones), and the subscriptions the answering
//   speakers still hold afterwards.

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;

size_t topology_holder(sim::Sim& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    for (const sim::SubscriptionInfo& sub : s.speaker(i).subscriptions()) {
      if (sub.service == "ZoneGroupTopology") {
        return i;
      }
    }
  }
  return 0;
}

// Requests the speaker received since the log's `from`th entry.
size_t count_since_of(sim::Sim& s, size_t from, size_t speaker) {
  const std::vector<sim::Request> all = s.log().all();
  size_t n = 0;
  for (size_t i = from; i < all.size(); ++i) {
    n += all[i].speaker == speaker ? 1 : 0;
  }
  return n;
}

size_t subscriptions_at(sim::Sim& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    n += s.speaker(i).subscriptions().size();
  }
  return n;
}

// Waits until every speaker holds its four subscriptions and the holder its two more.
bool wait_subscribed(sim::Sim& s, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (subscriptions_at(s) >= 4 * s.size() + 2) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Every speaker answers GetZoneGroupState with this document.
void answer_topology(sim::Sim& s, const std::string& document) {
  const std::string reply = sim::soap_reply(sim::Service::ZoneGroupTopology, "GetZoneGroupState",
                                            {{"ZoneGroupState", document}});
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).script("ZoneGroupTopology", "GetZoneGroupState", sim::RawReply{200, reply});
  }
}

int unreachable(const Args& args) {
  const auto hosts = static_cast<size_t>(args.number("hosts", 200));
  const std::string mode = args.text("mode", "close");
  const double seconds = args.number("seconds", 60);
  sim::Sim s(sim::Household::three_rooms());
  sim::Sim far(sim::Household::rooms(hosts));
  const auto misbehave = [&far, &mode] {
    for (size_t i = 0; i < far.size(); ++i) {
      if (mode == "404") {
        far.speaker(i).script("*", "*", sim::HttpStatus{404, "<html>Not Found</html>"});
      } else {
        far.speaker(i).script("*", "*", sim::Close{});
        far.speaker(i).silent(true);
      }
    }
  };
  if (mode != "gone") {
    misbehave();
  }
  Started started = start_core({s.speaker(0).address()}, false, make_temp_dir(), s.size());
  if (!started.listener->wait_ready(30s) || !wait_subscribed(s, 30s)) {
    std::fprintf(stderr, "the core did not settle\n");
    return 1;
  }
  std::string members;
  for (size_t i = 0; i < far.size(); ++i) {
    members += fmt::format(
        "<ZoneGroup Coordinator=\"RINCON_FA{0:010}01400\" ID=\"RINCON_FA{0:010}01400:1\">"
        "<ZoneGroupMember UUID=\"RINCON_FA{0:010}01400\" Location=\"{1}\" ZoneName=\"Far {0}\" "
        "BootSeq=\"3\"/></ZoneGroup>",
        i, far.speaker(i).location());
  }
  std::string document = s.household().zone_group_state();
  document.insert(document.find("</ZoneGroups>"), members);
  answer_topology(s, document);
  Clock::time_point t0 = Clock::now();
  s.speaker(topology_holder(s))
      .notify_raw("ZoneGroupTopology", sim::property_set({{"ZoneGroupState", document}}));
  if (mode == "gone") {
    // Every member the household keeps (the first 128 players of the document) read, and its
    // answer in, before they go.
    const size_t kept = std::min(far.size(), size_t{128} - std::min(size_t{128}, s.size()));
    const Clock::time_point limit = Clock::now() + 120s;
    for (size_t i = 0; i < kept; ++i) {
      while (far.log().count({.speaker = i, .action = "GetVolume"}) == 0) {
        if (Clock::now() > limit) {
          std::fprintf(stderr, "member %zu was never read\n", i);
          return 1;
        }
        std::this_thread::sleep_for(20ms);
      }
    }
    std::this_thread::sleep_for(2s);
    misbehave();
    t0 = Clock::now();
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));

  const auto buckets_of = [&](double width) {
    const auto count = static_cast<size_t>(seconds / width + 0.999);
    std::vector<std::pair<size_t, size_t>> buckets(count, {0, 0});  // requests, reads
    for (const sim::Request& r : far.log().all()) {
      const auto bucket =
          static_cast<size_t>(std::chrono::duration<double>(r.at - t0).count() / width);
      if (r.at >= t0 && bucket < buckets.size()) {
        ++buckets[bucket].first;
        buckets[bucket].second += r.action == "GetVolume" ? 1 : 0;
      }
    }
    return buckets;
  };
  std::printf("unreachable: %zu hosts (%s), %s\n", hosts, mode.c_str(), machine().c_str());
  size_t total = 0;
  size_t reads = 0;
  const auto quarters = buckets_of(15);
  for (size_t i = 0; i < quarters.size(); ++i) {
    std::printf("  %3zu-%3zu s: %zu requests, %zu presence reads\n", i * 15, (i + 1) * 15,
                quarters[i].first, quarters[i].second);
    total += quarters[i].first;
    reads += quarters[i].second;
  }
  const auto minutes = buckets_of(60);
  for (size_t i = 0; i < minutes.size(); ++i) {
    std::printf("  minute %zu: %zu requests, %zu presence reads\n", i + 1, minutes[i].first,
                minutes[i].second);
  }
  std::printf(
      "  in all: %zu requests in %.0f s, %.0f per minute; %zu presence reads, %.0f per "
      "minute\n",
      total, seconds, static_cast<double>(total) * 60.0 / seconds, reads,
      static_cast<double>(reads) * 60.0 / seconds);
  stop_core(started);
  return 0;
}

int topology(const Args& args) {
  const double mib = args.number("topology-mib", 15);
  const double seconds = args.number("seconds", 60);
  sim::Sim s(sim::Household::three_rooms());
  std::string document = s.household().zone_group_state();
  const auto device = [](size_t i) {
    return fmt::format(
        "<Device UUID=\"RINCON_FB{0:010}01400\" ZoneName=\"Gone {0}\" Reason=\"powered off\" "
        "LastSeen=\"{0}\"/>",
        i);
  };
  const auto reply_size = [](const std::string& text) {
    return sim::soap_reply(sim::Service::ZoneGroupTopology, "GetZoneGroupState",
                           {{"ZoneGroupState", text}})
        .size();
  };
  // The reply escapes the document: each device's share of it is measured once.
  const size_t each = reply_size(device(100000)) - reply_size("");
  const auto wanted = static_cast<size_t>(mib * 1024 * 1024);
  const size_t count = (wanted - std::min(wanted, reply_size(document))) / each;
  std::string vanished = "<VanishedDevices>";
  for (size_t i = 0; i < count; ++i) {
    vanished += device(i);
  }
  vanished += "</VanishedDevices>";
  document.insert(document.find("</ZoneGroupState>"), vanished);
  answer_topology(s, document);

  Started started = start_core({s.speaker(0).address()}, false, make_temp_dir(), s.size());
  if (!started.listener->wait_ready(60s) || !wait_subscribed(s, 60s)) {
    std::fprintf(stderr, "the core did not settle\n");
    return 1;
  }
  const sim::Match reads{.action = "GetZoneGroupState"};
  const size_t before = s.log().count(reads);
  const Clock::duration cpu0 = cpu_time();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Clock::duration cpu = cpu_time() - cpu0;
  const size_t during = s.log().count(reads) - before;
  std::printf(
      "topology: GetZoneGroupState reply of %.1f MiB, %s\n",
      static_cast<double>(sim::soap_reply(sim::Service::ZoneGroupTopology, "GetZoneGroupState",
                                          {{"ZoneGroupState", document}})
                              .size()) /
          (1024.0 * 1024.0),
      machine().c_str());
  std::printf("  GetZoneGroupState reads in %.0f s after Ready: %zu (%zu before)\n", seconds,
              during, before);
  std::printf("  CPU time of the process in those %.0f s: %.2f s; peak resident %.0f MiB\n",
              seconds, std::chrono::duration<double>(cpu).count(),
              static_cast<double>(memory().peak_kib) / 1024.0);
  stop_core(started);
  return 0;
}

int speaker_return(const Args& args) {
  const double away_s = args.number("away", 150);
  const std::string sign = args.text("sign", "none");
  sim::Sim s(sim::Household::three_rooms());
  Started started = start_core({s.speaker(0).address()}, false, make_temp_dir(), s.size());
  if (!started.listener->wait_ready(30s) || !wait_subscribed(s, 30s)) {
    std::fprintf(stderr, "the core did not settle\n");
    return 1;
  }
  const size_t away = (topology_holder(s) + 1) % s.size();
  sim::Speaker& speaker = s.speaker(away);
  const std::string id = speaker.uuid();
  const auto online_is = [&id](bool online) {
    return [&id, online](const std::vector<ombrix::Household>& households) {
      for (const ombrix::Household& household : households) {
        for (const ombrix::Player& player : household.players) {
          if (player.id == id) {
            return player.online == online;
          }
        }
      }
      return false;
    };
  };
  std::this_thread::sleep_for(2s);
  const sim::Match reads{.speaker = away, .action = "GetVolume"};
  const size_t reads_before = s.log().count(reads);
  const Clock::time_point gone = Clock::now();
  speaker.script("*", "*", sim::Close{});
  speaker.silent(true);
  if (!started.listener->wait_for(online_is(false), 60s)) {
    std::fprintf(stderr, "the room was never shown offline\n");
    return 1;
  }
  const Clock::duration noticed = Clock::now() - gone;
  std::this_thread::sleep_for(std::chrono::duration<double>(away_s) - noticed);
  const size_t reads_away = s.log().count(reads) - reads_before;
  const Clock::time_point back = Clock::now();
  speaker.clear_scripts();
  speaker.silent(false);
  if (sign == "restart") {
    speaker.restart();
  }
  const bool shown = started.listener->wait_for(online_is(true), 600s);
  const Clock::duration to_online = Clock::now() - back;
  while (speaker.subscriptions().size() < 4 && Clock::now() - back < 600s) {
    std::this_thread::sleep_for(10ms);
  }
  const Clock::duration to_subscribed = Clock::now() - back;
  std::printf("return: one room of three away %.0f s, back %s, %s\n", away_s,
              sign == "restart" ? "restarted" : "silently", machine().c_str());
  std::printf("  shown offline %.1f s after it stopped answering; %zu presence reads while away\n",
              ms(noticed) / 1000.0, reads_away);
  std::printf("  back: shown online after %.2f s%s, its 4 subscriptions held after %.2f s\n",
              ms(to_online) / 1000.0, shown ? "" : " (not shown)", ms(to_subscribed) / 1000.0);
  stop_core(started);
  return 0;
}

// CPU time of the core's own threads (named "wexo-..."), not the simulator's.
Clock::duration core_cpu_time() {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  Clock::duration total{};
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with("wexo-")) {
      continue;
    }
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) {
        utime = std::stoull(field);
      } else if (i == 15) {
        stime = std::stoull(field);
      }
    }
    total += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(utime + stime) / ticks));
  }
  return total;
}

int endless(const Args& args) {
  const double seconds = args.number("seconds", 60);
  const bool polling = args.flag("polling");
  const double pace_ms = args.number("pace-ms", 0);
  sim::Sim s(sim::Household::three_rooms());
  Started started = start_core({s.speaker(0).address()}, polling, make_temp_dir(), s.size());
  const bool settled =
      polling ? started.listener->wait_status(ombrix::CoreStatus::Kind::pollingFallback, 30s)
              : started.listener->wait_ready(30s);
  if (!settled || !started.listener->wait_for(
                      [&s](const std::vector<ombrix::Household>& households) {
                        return player_count(households) >= s.size();
                      },
                      30s)) {
    std::fprintf(stderr, "the core did not settle\n");
    return 1;
  }
  if (!polling && !wait_subscribed(s, 30s)) {
    std::fprintf(stderr, "the core did not subscribe\n");
    return 1;
  }
  std::this_thread::sleep_for(2s);
  // The bedroom, a group of its own, streams; the app shows it. The kitchen is commanded and the
  // living room's volume changes at the speaker.
  const size_t endless_at = 2;
  const size_t commanded = 1;
  const size_t changing = 0;
  started.core->setFocus(s.speaker(endless_at).uuid());
  s.speaker(endless_at).silent(true);
  s.speaker(endless_at)
      .script("*", "*", sim::Endless{.pace = std::chrono::milliseconds(static_cast<int>(pace_ms))});
  const std::string changing_id = s.speaker(changing).uuid();
  Samples events;
  std::mutex sent_mutex;
  std::map<uint32_t, Clock::time_point> sent;
  started.listener->set_hook([&](const ombrix::StateDelta& delta, Clock::time_point at) {
    const auto* updated = delta.as<ombrix::StateDelta::PlayerUpdated>();
    if (updated == nullptr || updated->player.id != changing_id) {
      return;
    }
    std::lock_guard lock(sent_mutex);
    if (const auto it = sent.find(updated->player.volume); it != sent.end()) {
      events.add(ms(at - it->second));
      sent.erase(it);
    }
  });
  const size_t from = s.log().size();
  const Clock::duration cpu0 = core_cpu_time();
  const Clock::time_point begun = Clock::now();
  Samples commands;
  size_t failed = 0;
  for (uint32_t i = 0; Clock::now() - begun < std::chrono::duration<double>(seconds); ++i) {
    const auto volume = static_cast<uint8_t>(10 + i % 80);
    const Clock::time_point t = Clock::now();
    try {
      started.core->setPlayerVolume(s.speaker(commanded).uuid(), volume);
      commands.add(ms(Clock::now() - t));
    } catch (const std::exception&) {
      ++failed;
    }
    {
      std::lock_guard lock(sent_mutex);
      sent[volume] = Clock::now();
    }
    s.speaker(changing).set_volume(volume);
    std::this_thread::sleep_for(500ms);
  }
  const Clock::duration wall = Clock::now() - begun;
  const Clock::duration cpu = core_cpu_time() - cpu0;
  std::this_thread::sleep_for(1s);
  started.listener->set_hook({});
  const size_t requests = count_since_of(s, from, endless_at);
  std::printf(
      "endless: one room of three answers every request with an endless body%s, %s mode, "
      "%s\n",
      pace_ms > 0 ? fmt::format(" (a piece every {} ms)", pace_ms).c_str() : "",
      polling ? "polling" : "event", machine().c_str());
  std::printf("  core threads' CPU: %.2f s in %.0f s (%.1f %% of a core); peak resident %.0f MiB\n",
              std::chrono::duration<double>(cpu).count(),
              std::chrono::duration<double>(wall).count(),
              100.0 * std::chrono::duration<double>(cpu).count() /
                  std::chrono::duration<double>(wall).count(),
              static_cast<double>(memory().peak_kib) / 1024.0);
  std::printf("  requests to it: %zu (%.1f a second)\n", requests,
              static_cast<double>(requests) / std::chrono::duration<double>(wall).count());
  std::printf(
      "  another room's SetVolume: %zu, p50 %.1f ms, p99 %.1f ms, max %.1f ms, %zu failed\n",
      commands.size(), commands.percentile(50), commands.percentile(99), commands.max(), failed);
  // While polling nothing is evented: a change shows at the next household read.
  if (!polling) {
    std::printf(
        "  another room's volume NOTIFY to the app: %zu of %zu, p50 %.1f ms, p99 %.1f ms, max "
        "%.1f ms\n",
        events.size(), commands.size() + failed, events.percentile(50), events.percentile(99),
        events.max());
  }
  stop_core(started);
  return 0;
}

// A holder sends its topology every second, naming `--members` extra members at hosts of their
// own that answer every request with a UPnP fault for `--answer` seconds and then close every
// connection; `--restarting` gives each member a new boot sequence in every event.
int holder(const Args& args) {
  const auto members = static_cast<size_t>(args.number("members", 60));
  const double seconds = args.number("seconds", 300);
  const double answer_s = args.number("answer", 20);
  const bool restarting = args.flag("restarting");
  sim::Sim s(sim::Household::three_rooms());
  sim::Sim far(sim::Household::rooms(members));
  for (size_t i = 0; i < far.size(); ++i) {
    far.speaker(i).script("*", "*", sim::Fault{});
    far.speaker(i).silent(true);
  }
  Started started = start_core({s.speaker(0).address()}, false, make_temp_dir(), s.size());
  if (!started.listener->wait_ready(30s) || !wait_subscribed(s, 30s)) {
    std::fprintf(stderr, "the core did not settle\n");
    return 1;
  }
  const auto document_of = [&](int boot) {
    std::string groups;
    for (size_t i = 0; i < far.size(); ++i) {
      groups += fmt::format(
          "<ZoneGroup Coordinator=\"{0}\" ID=\"{0}:1\"><ZoneGroupMember UUID=\"{0}\" "
          "Location=\"{1}\" ZoneName=\"Far {2}\" BootSeq=\"{3}\"/></ZoneGroup>",
          far.speaker(i).uuid(), far.speaker(i).location(), i, boot);
    }
    std::string document = s.household().zone_group_state();
    document.insert(document.find("</ZoneGroups>"), groups);
    return document;
  };
  answer_topology(s, document_of(3));
  const size_t holder_at = topology_holder(s);
  const Clock::time_point t0 = Clock::now();
  bool refusing = false;
  int boot = 3;
  for (size_t tick = 0; Clock::now() - t0 < std::chrono::duration<double>(seconds); ++tick) {
    if (!refusing && Clock::now() - t0 >= std::chrono::duration<double>(answer_s)) {
      for (size_t i = 0; i < far.size(); ++i) {
        far.speaker(i).clear_scripts();
        far.speaker(i).script("*", "*", sim::Close{});
      }
      refusing = true;
    }
    boot += restarting ? 1 : 0;
    s.speaker(holder_at).notify_raw("ZoneGroupTopology",
                                    sim::property_set({{"ZoneGroupState", document_of(boot)}}));
    const Clock::time_point next = t0 + std::chrono::seconds(tick + 1);
    std::this_thread::sleep_until(next);
  }
  std::printf(
      "holder: a topology NOTIFY every second naming %zu members that answer UPnP faults "
      "for %.0f s, then close every connection%s; %s\n",
      members, answer_s, restarting ? "; every member restarted in each" : "", machine().c_str());
  const auto count_minutes = static_cast<size_t>(seconds / 60 + 0.999);
  std::vector<std::set<uint64_t>> connections(count_minutes);
  std::vector<size_t> requests(count_minutes, 0);
  std::vector<size_t> descriptions(count_minutes, 0);
  std::vector<size_t> subscribes(count_minutes, 0);
  for (const sim::Request& r : far.log().all()) {
    const auto minute =
        static_cast<size_t>(std::chrono::duration<double>(r.at - t0).count() / 60.0);
    if (r.at < t0 || minute >= count_minutes) {
      continue;
    }
    connections[minute].insert(r.connection);
    ++requests[minute];
    descriptions[minute] += r.path == "/xml/device_description.xml" ? 1 : 0;
    subscribes[minute] += r.method == "SUBSCRIBE" ? 1 : 0;
  }
  for (size_t i = 0; i < count_minutes; ++i) {
    std::printf(
        "  minute %zu: %zu connections, %zu requests (%zu description GETs, %zu "
        "SUBSCRIBEs)\n",
        i + 1, connections[i].size(), requests[i], descriptions[i], subscribes[i]);
  }
  stop_core(started);
  return 0;
}

int shutdown(const Args& args) {
  const auto players = static_cast<size_t>(args.number("players", 8));
  const auto hanging = std::min(players, static_cast<size_t>(args.number("hanging", 1)));
  sim::Sim s(sim::Household::rooms(players));
  // The subscriptions are held in the order of the player ids: the smallest go first.
  std::vector<size_t> by_uuid(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    by_uuid[i] = i;
  }
  std::sort(by_uuid.begin(), by_uuid.end(),
            [&s](size_t a, size_t b) { return s.speaker(a).uuid() < s.speaker(b).uuid(); });
  by_uuid.resize(hanging);
  const auto is_hanging = [&by_uuid](size_t i) {
    return std::find(by_uuid.begin(), by_uuid.end(), i) != by_uuid.end();
  };
  Started started = start_core({s.speaker(0).address()}, false, make_temp_dir(), s.size());
  if (!started.listener->wait_ready(30s) || !wait_subscribed(s, 30s)) {
    std::fprintf(stderr, "the core did not settle\n");
    return 1;
  }
  size_t at_hanging = 0;
  for (const size_t i : by_uuid) {
    s.speaker(i).script("*", "UNSUBSCRIBE", sim::Hang{});
    at_hanging += s.speaker(i).subscriptions().size();
  }
  const size_t held = subscriptions_at(s);
  const Clock::time_point begun = Clock::now();
  started.core->shutdown();
  const Clock::duration took = Clock::now() - begun;
  started.core.reset();
  std::this_thread::sleep_for(500ms);
  const size_t sent = s.log().count(sim::Match{.method = "UNSUBSCRIBE"});
  const size_t to_answering =
      s.log().count(sim::Match{.method = "UNSUBSCRIBE", .where = [&](const sim::Request& r) {
                                 return !is_hanging(r.speaker);
                               }});
  size_t left = 0;
  size_t speakers_left = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!is_hanging(i)) {
      left += s.speaker(i).subscriptions().size();
      speakers_left += s.speaker(i).subscriptions().empty() ? 0 : 1;
    }
  }
  std::printf("shutdown: %zu rooms, %zu subscriptions, %zu of them at the %zu hanging, %s\n",
              s.size(), held, at_hanging, hanging, machine().c_str());
  std::printf(
      "  shutdown took %.0f ms; UNSUBSCRIBEs received %zu (%zu by the answering speakers); left "
      "at the answering speakers %zu of %zu (at %zu of %zu speakers)\n",
      ms(took), sent, to_answering, left, held - at_hanging, speakers_left, s.size() - hanging);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return guarded_main("wexo_bench_speaker_faults", [&] {
    const Args args(argc, argv);
    const std::string which = args.text("case", "shutdown");
    int status = 1;
    if (which == "unreachable") {
      status = unreachable(args);
    } else if (which == "topology") {
      status = topology(args);
    } else if (which == "return") {
      status = speaker_return(args);
    } else if (which == "shutdown") {
      status = shutdown(args);
    } else if (which == "endless") {
      status = endless(args);
    } else if (which == "holder") {
      status = holder(args);
    } else {
      std::fprintf(stderr, "unknown case %s\n", which.c_str());
    }
    if (const std::string unused = args.unused(); !unused.empty()) {
      std::fprintf(stderr, "unused options: %s\n", unused.c_str());
      return 2;
    }
    return status;
  });
}
