// The parsers on the bodies the speakers send most, each read the whole way the core reads it:
//
//   ZoneGroupState/N  a ZoneGroupTopology NOTIFY of a household of N players: property set,
//                     topology document, household record (the household already known, as for
//                     every event after the first)
//   ZoneGroupStateAtCap/...  the same for the largest topology a NOTIFY can carry (4 MiB of
//                     members), all in one zone group or each in its own
//   AvLastChange      an AVTransport NOTIFY: property set, LastChange, the DIDL-Lite of each
//                     metadata variable
//   Browse100         a Browse reply of 100 tracks: SOAP envelope, DIDL-Lite, browse entries
//   Tokenize/...      a 50 KB body through the tokenizer alone, the floor every parser stands on
//                     (markup: DIDL-Lite elements; escaped: an escaped document, text and
//                     references); XmlTree/... builds the element tree of the same body
//
// Bodies are generated with the simulator's own writers, so they have the shapes real speakers
// send (and the captured bodies show). Time per body, and MB/s as bytes_per_second.
//
//   wexo_bench_parse [--benchmark_min_time=0.5] [--benchmark_filter=ZoneGroupState]

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/gena.h"
#include "sim/household.h"
#include "sim/state.h"
#include "sim/wire.h"
#include "state/builder.h"
#include "upnp/content.h"
#include "upnp/device.h"
#include "upnp/didl.h"
#include "upnp/events.h"
#include "upnp/soap.h"
#include "upnp/xml.h"
#include "upnp/xml_tokenizer.h"
#include "upnp/zgt.h"

namespace {

namespace xml = wexo_upnp::xml;
namespace sim = wexo_sim;

template <class T>
T require(wexo_model::Result<T> result, std::string_view what) {
  if (!result) {
    throw std::runtime_error(fmt::format("{}: {}", what, result.error().display()));
  }
  return std::move(*result);
}

// A household as big ones are: pairs and trios grouped, a home theatre with two satellites per
// eight rooms, a stereo pair's second speaker hidden. `players` counts every speaker.
sim::Household household_of(size_t players) {
  sim::Household hh;
  size_t room = 0;
  while (hh.players.size() < players) {
    sim::Player& p = hh.add(fmt::format("Room {}", ++room));
    const std::string uuid = p.uuid;
    if (room % 8 == 1 && hh.players.size() + 2 <= players) {
      p.model_name = "Sonos Arc";
      p.model_number = "S19";
      p.tv = true;
      hh.add_satellite(uuid, "LR");
      hh.add_satellite(uuid, "RR");
    } else if (room % 8 == 4 && hh.players.size() < players) {
      sim::Player& second = hh.add(fmt::format("Room {}", room));
      second.invisible = true;
      hh.join(second.uuid, uuid);
    } else if (room % 3 == 0 && room > 1) {
      hh.join(uuid, hh.players.front().uuid);
    }
  }
  uint32_t n = 0;
  for (sim::Player& p : hh.players) {
    // Data only: these addresses are written into the documents and never contacted.
    p.ip = fmt::format("127.20.{}.{}", n / 250, n % 250 + 1);
    ++n;
  }
  return hh;
}

struct Topology {
  std::string body;  // the NOTIFY body
  wexo_state::Descriptions descriptions;
  wexo_model::Household previous;
};

Topology topology_of(size_t players) {
  const sim::Household hh = household_of(players);
  Topology t;
  t.body = sim::property_set({{"ZoneGroupState", hh.zone_group_state()}});
  for (const sim::Player& p : hh.players) {
    const auto description = wexo_upnp::device::parse_device_description(hh.device_description(p));
    t.descriptions.emplace(p.uuid, require(description, "device description"));
  }
  const auto properties = require(wexo_upnp::events::parse_property_set(t.body), "property set");
  const auto groups =
      require(wexo_upnp::zgt::parse_zone_group_state(properties.at(0).second), "ZoneGroupState");
  t.previous = wexo_state::build_household(hh.id, groups, t.descriptions, nullptr);
  if (t.previous.players.size() != players) {
    throw std::runtime_error(
        fmt::format("built {} players of {}", t.previous.players.size(), players));
  }
  return t;
}

// The NOTIFY read the whole way: property set, topology document, household built with the known
// household as the previous one.
void read_topology(benchmark::State& state, const Topology& t) {
  for (auto _ : state) {
    auto properties = wexo_upnp::events::parse_property_set(t.body);
    auto groups = wexo_upnp::zgt::parse_zone_group_state(properties->at(0).second);
    wexo_model::Household built =
        wexo_state::build_household(t.previous.id, *groups, t.descriptions, &t.previous);
    benchmark::DoNotOptimize(built);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.body.size()));
  state.counters["body_bytes"] = static_cast<double>(t.body.size());
}

void ZoneGroupState(benchmark::State& state) {
  read_topology(state, topology_of(static_cast<size_t>(state.range(0))));
}
BENCHMARK(ZoneGroupState)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The largest topology one NOTIFY can carry: members as short as a document can write them (an id
// and a Location, the document in a CDATA section rather than escaped), packed up to the callback
// server's body cap. Any device that may send us a ZoneGroupTopology NOTIFY can send this.
// `per_group` members to a zone group; 0: all of them in one.
Topology capped_topology(size_t per_group) {
  constexpr std::string_view kOpen =
      R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property>)"
      "<ZoneGroupState><![CDATA[<ZoneGroups>";
  constexpr std::string_view kClose =
      "</ZoneGroups>]]></ZoneGroupState></e:property></e:propertyset>";
  constexpr std::string_view kGroupClose = "</ZoneGroup>";
  Topology t;
  t.body = kOpen;
  size_t members = 0;
  bool open_group = false;
  for (;;) {
    // Data only: these hosts are written into the document and never contacted.
    std::string next;
    if (per_group == 0 ? members == 0 : members % per_group == 0) {
      next = fmt::format(R"({}<ZoneGroup Coordinator="{:x}" ID="{:x}:1">)",
                         open_group ? kGroupClose : "", members, members);
    }
    next +=
        fmt::format(R"(<ZoneGroupMember UUID="{:x}" Location="http://{:x}"/>)", members, members);
    if (t.body.size() + next.size() + kGroupClose.size() + kClose.size() >
        wexo_events::max_notify_body) {
      break;
    }
    t.body += next;
    open_group = true;
    ++members;
  }
  t.body += kGroupClose;
  t.body += kClose;
  const auto properties = require(wexo_upnp::events::parse_property_set(t.body), "property set");
  const auto groups =
      require(wexo_upnp::zgt::parse_zone_group_state(properties.at(0).second), "ZoneGroupState");
  t.previous = wexo_state::build_household("capped", groups, t.descriptions, nullptr);
  if (t.previous.players.size() != members) {
    throw std::runtime_error(
        fmt::format("built {} players of {}", t.previous.players.size(), members));
  }
  return t;
}

// The capped topology arriving again (the household known from the last one), as a device that
// keeps sending it makes the core read it. The household build runs under the engine's store
// lock: while it runs, no delta, snapshot or command gets through.
void ZoneGroupStateAtCap(benchmark::State& state, size_t per_group) {
  const Topology t = capped_topology(per_group);
  read_topology(state, t);
  state.counters["members"] = static_cast<double>(t.previous.players.size());
  state.counters["groups"] = static_cast<double>(t.previous.groups.size());
}
BENCHMARK_CAPTURE(ZoneGroupStateAtCap, one_group, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZoneGroupStateAtCap, group_each, 1)->Unit(benchmark::kMillisecond);

// The LastChange of a track playing from a streaming service, as a coordinator sends it.
std::string av_last_change_body() {
  sim::Item current =
      sim::track("Intermezzo No. 3 in C-sharp minor, Op. 117 - Andante con moto", "Johannes Brahms",
                 "Glenn Gould plays Brahms: 4 Ballades op. 10", "0:05:18");
  current.id = "-1";
  current.parent_id = "-1";
  current.uri = "x-sonos-spotify:spotify%3atrack%3a5qAFqkXoQd2RfjZ2j1ay0w?sid=9&flags=8224&sn=9";
  current.protocol_info = "sonos.com-spotify:*:audio/x-spotify:*";
  current.album_art =
      "/getaa?s=1&u=x-sonos-spotify%3aspotify%253atrack%253a5qAFqkXoQd2RfjZ2j1ay0w%3fsid%3d9";
  sim::Item next = current;
  next.title = "Here To Mars";
  next.creator = "Coheed and Cambria";
  next.album = "The Color Before The Sun";
  sim::Item container;
  container.id = "10fe2664playlist";
  container.title = "Evening";
  container.container = true;
  container.upnp_class = "object.container.playlistContainer";

  const sim::Pairs variables = {
      {"TransportState", "PLAYING"},
      {"CurrentPlayMode", "SHUFFLE"},
      {"CurrentCrossfadeMode", "0"},
      {"NumberOfTracks", "169"},
      {"CurrentTrack", "43"},
      {"CurrentSection", "0"},
      {"CurrentTrackURI", current.uri},
      {"CurrentTrackDuration", "0:05:18"},
      {"CurrentTrackMetaData", current.didl()},
      {"r:NextTrackURI", next.uri},
      {"r:NextTrackMetaData", next.didl()},
      {"r:EnqueuedTransportURI", "x-rincon-cpcontainer:10fe2664playlist"},
      {"r:EnqueuedTransportURIMetaData", container.didl()},
      {"PlaybackStorageMedium", "NETWORK"},
      {"AVTransportURI", "x-rincon-queue:RINCON_5CAAFD00000101400#0"},
      {"AVTransportURIMetaData", ""},
      {"NextAVTransportURI", ""},
      {"NextAVTransportURIMetaData", ""},
      {"CurrentTransportActions", "Set, Stop, Pause, Play, X_DLNA_SeekTime, Next, Previous"},
      {"r:CurrentValidPlayModes", "SHUFFLE,REPEAT,REPEAT_ONE,CROSSFADE"},
      {"r:DirectControlClientID", ""},
      {"r:DirectControlIsSuspended", "0"},
      {"r:DirectControlAccountID", ""},
      {"TransportStatus", "OK"},
      {"r:SleepTimerGeneration", "0"},
      {"r:AlarmRunning", "0"},
      {"r:SnoozeRunning", "0"},
      {"r:RestartPending", "0"},
      {"TransportPlaySpeed", "1"},
      {"CurrentMediaDuration", ""},
      {"RecordStorageMedium", "NOT_IMPLEMENTED"},
      {"PossiblePlaybackStorageMedia", "NONE, NETWORK"},
      {"PossibleRecordStorageMedia", "NOT_IMPLEMENTED"},
      {"RecordMediumWriteStatus", "NOT_IMPLEMENTED"},
      {"CurrentRecordQualityMode", "NOT_IMPLEMENTED"},
      {"PossibleRecordQualityModes", "NOT_IMPLEMENTED"},
  };
  return sim::property_set(
      {{"LastChange", sim::last_change("urn:schemas-upnp-org:metadata-1-0/AVT/", variables)}});
}

void AvLastChange(benchmark::State& state) {
  const std::string body = av_last_change_body();
  size_t objects = 0;
  for (auto _ : state) {
    auto properties = wexo_upnp::events::parse_property_set(body);
    auto variables = wexo_upnp::events::parse_last_change(properties->at(0).second);
    objects = 0;
    for (const auto& [name, value] : *variables) {
      if (name.ends_with("MetaData") && !value.empty()) {
        auto didl = wexo_upnp::didl::parse_didl(value);
        objects += didl ? didl->size() : 0;
        benchmark::DoNotOptimize(didl);
      }
    }
  }
  if (objects != 3) {
    state.SkipWithError("the metadata did not read as three objects");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(AvLastChange)->Unit(benchmark::kMicrosecond);

std::vector<sim::Item> tracks(size_t count) {
  std::vector<sim::Item> items;
  for (size_t i = 0; i < count; ++i) {
    sim::Item item =
        sim::track(fmt::format("Track {} of the album", i + 1), fmt::format("Artist {}", i % 17),
                   fmt::format("Album {}", i / 12), "0:03:41");
    item.id = fmt::format("A:TRACKS/Track%20{}", i + 1);
    item.parent_id = "A:TRACKS";
    item.album_art =
        fmt::format("/getaa?s=1&u=x-file-cifs%3a%2f%2fnas%2fmusic%2fTrack%20{}.mp3", i + 1);
    items.push_back(std::move(item));
  }
  return items;
}

void Browse100(benchmark::State& state) {
  const std::string body = sim::soap_reply(sim::Service::ContentDirectory, "Browse",
                                           {{"Result", sim::didl_document(tracks(100))},
                                            {"NumberReturned", "100"},
                                            {"TotalMatches", "3120"},
                                            {"UpdateID", "17"}});
  size_t entries = 0;
  for (auto _ : state) {
    auto reply = wexo_upnp::soap::parse_response(body, "Browse");
    auto page = wexo_upnp::content::parse_browse(*reply);
    std::vector<wexo_model::BrowseItem> items;
    items.reserve(page->objects.size());
    for (const auto& object : page->objects) {
      items.push_back(wexo_upnp::content::browse_item(object, "http://127.20.0.1:1400", false));
    }
    entries = items.size();
    benchmark::DoNotOptimize(items);
  }
  if (entries != 100) {
    state.SkipWithError("the reply did not read as 100 entries");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(Browse100)->Unit(benchmark::kMicrosecond);

constexpr size_t kTokenizeBytes = 50 * 1024;

// Whole elements of `unit` repeated inside `open`...`close` up to about 50 KB.
std::string fifty_kb(std::string_view open, std::string_view unit, std::string_view close) {
  std::string out(open);
  while (out.size() + unit.size() + close.size() <= kTokenizeBytes) {
    out += unit;
  }
  out += close;
  return out;
}

std::string markup_body() {
  const std::string didl = sim::didl_document(tracks(1));
  const size_t begin = didl.find("<item");
  const size_t end = didl.rfind("</DIDL-Lite>");
  return fifty_kb(didl.substr(0, begin), didl.substr(begin, end - begin), "</DIDL-Lite>");
}

std::string escaped_body() {
  // The escaped ZoneGroupMember of one player, repeated inside a ZoneGroupState property.
  const std::string zgs = household_of(1).zone_group_state();
  const size_t begin = zgs.find("<ZoneGroupMember");
  const size_t end = zgs.find("/>", begin) + 2;
  return fifty_kb(
      R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property><ZoneGroupState>)",
      xml::escape(zgs.substr(begin, end - begin)),
      "</ZoneGroupState></e:property></e:propertyset>");
}

void tokenize(benchmark::State& state, const std::string& body) {
  size_t tokens = 0;
  for (auto _ : state) {
    xml::Tokenizer tokenizer(body);
    tokens = 0;
    for (xml::Token t = tokenizer.next(); t.kind != xml::TokenKind::End; t = tokenizer.next()) {
      if (t.kind == xml::TokenKind::Error) {
        state.SkipWithError(tokenizer.error().c_str());
        return;
      }
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["tokens"] = static_cast<double>(tokens);
}

void tree(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    xml::ParseResult document = xml::parse(body);
    if (!document) {
      state.SkipWithError(document.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}

void TokenizeMarkup(benchmark::State& state) {
  tokenize(state, markup_body());
}
void TokenizeEscaped(benchmark::State& state) {
  tokenize(state, escaped_body());
}
void XmlTreeMarkup(benchmark::State& state) {
  tree(state, markup_body());
}
void XmlTreeEscaped(benchmark::State& state) {
  tree(state, escaped_body());
}
BENCHMARK(TokenizeMarkup)->Name("Tokenize/markup_50KB")->Unit(benchmark::kMicrosecond);
BENCHMARK(TokenizeEscaped)->Name("Tokenize/escaped_50KB")->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlTreeMarkup)->Name("XmlTree/markup_50KB")->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlTreeEscaped)->Name("XmlTree/escaped_50KB")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
