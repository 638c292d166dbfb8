/*
 * Checks the cache of households: write_topology and read_topology convert between a list and JSON
 * text, while save_cache and load_cache do so with topology.json in a folder. A save goes through
 * a temporary file renamed into place, so a reader finds either the old list or the new one.
 * read_topology returns values as written or an error; load_cache returns nullopt for a file it
 * refuses and marks loaded households stale and their players offline. The reading cases each edit
 * one compact text. The last tests save from several threads and processes into one folder.
 */
#include "discovery/topology_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/temp_file.h"

namespace wexo_discovery {
namespace {

namespace fs = std::filesystem;
using namespace wexo_model;

// A fresh folder per test, so tests can run in parallel.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes over the six X in place, which is why it gets the string's own buffer. It
    // picks the name and creates the folder in one step, so two tests running at once cannot end
    // up with the same one.
    std::string pattern = (fs::temp_directory_path() / "ombrix-topology-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      // Thrown because the ASSERT macros return from a void function and cannot be used in a
      // constructor. The exception stops the test before it writes anywhere else.
      throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
  }
  ~TempDir() {
    // With an error_code, remove_all reports a file system error instead of throwing it, and an
    // exception leaving a destructor would end the program. A folder that cannot be removed does
    // not fail the test.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

std::string read_bytes(const fs::path& path) {
  // A file that cannot be opened reads as empty text. The tests compare with text that is not
  // empty, so a missing file still fails them.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  // Replaces earlier content, so a test can write the same file again and again. The length is
  // passed on, so a NUL byte inside the text reaches the file like the others.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One household with every kind of value: both optional states, escapes, non-ASCII text, an
// invisible satellite, a group without members, and the largest integers of every width.
Household full_household() {
  Household h;
  h.id = "Sonos_HH1";
  h.generation = SonosGen::S2;

  Player kitchen;
  kitchen.id = "RINCON_A1400";
  // The literals are split after \xBC because the c of "che" and the d of "d" are hex digits and
  // would be read into the escape.
  kitchen.room_name =
      "K\xC3\xBC"
      "che \"S\xC3\xBC"
      "d\" \\ 1";
  kitchen.model_name = "Sonos One";
  kitchen.model_number = "S18";
  kitchen.ip = "192.168.1.20";
  kitchen.software_version = "79.1-52020";
  kitchen.icon = "x-rincon-roomicon:kitchen";
  kitchen.is_visible = true;
  kitchen.capabilities = PlayerCaps{true, false, true, false};
  // The largest u8 rather than a percentage: a volume is not limited to 100 on its way to the file
  // or back.
  kitchen.volume = 255;
  kitchen.muted = true;
  kitchen.online = true;

  // model_name, model_number, icon and muted are not set here, so the golden text also pins how
  // their defaults are written: empty strings, null and false.
  Player sub;
  sub.id = "RINCON_B1400";
  sub.room_name =
      "K\xC3\xBC"
      "che";
  sub.ip = "192.168.1.21:1443";
  sub.software_version = "79.1-52020";
  sub.is_visible = false;
  sub.capabilities = PlayerCaps{false, true, false, true};
  sub.volume = 0;
  sub.online = true;
  h.players = {kitchen, sub};

  Group playing;
  playing.id = "RINCON_A1400:42";
  playing.coordinator_id = "RINCON_A1400";
  playing.member_ids = {"RINCON_A1400"};
  playing.display_name =
      "K\xC3\xBC"
      "che";
  playing.transport = TransportState::PausedPlayback;
  playing.play_mode = PlayMode{true, RepeatMode::One};
  playing.crossfade = true;
  NowPlaying np;
  np.title = "Line\nbreak\t\x01";
  np.artist = "Artist";
  np.album = std::nullopt;
  np.station = "Station";
  // This is 2^64 - 1, which a double cannot hold exactly, so a number passed through floating
  // point on the way would come out changed.
  np.duration_ms = 18446744073709551615ull;
  np.art_key = "/getaa?s=1&u=x-sonos-http%3a1.mp4";
  np.uri = "x-rincon-queue:RINCON_A1400#0";
  np.queue_position = 4294967295u;
  playing.now_playing = np;
  playing.position_ms = 61000;
  playing.position_sampled_at_ms = 1700000000123;
  playing.group_volume = 100;
  playing.group_muted = false;
  // Zero is a value and is written as 0. The second group leaves the timer unset and gets null, so
  // the two states stay apart in the file.
  playing.sleep_timer_remaining_s = 0;
  playing.sleep_timer_sampled_at_ms = 1700000000456;
  playing.source = SourceKind::Queue;

  // Has no members and nothing playing. The file then holds [] and null; the keys are not left
  // out.
  Group empty;
  empty.id = "RINCON_B1400:7";
  empty.coordinator_id = "RINCON_B1400";
  empty.transport = TransportState::Transitioning;
  empty.play_mode = PlayMode{false, RepeatMode::All};
  empty.source = SourceKind::Tv;
  h.groups = {playing, empty};

  h.last_updated_ms = 18446744073709551615ull;
  // Set to false, as online is set to true above, so that the opposite values load_cache puts in
  // show up in the round trip.
  h.stale = false;
  return h;
}

// The exact bytes of full_household() on disk (no line break after the final bracket).
constexpr std::string_view kFullGolden = R"([
  {
    "id": "Sonos_HH1",
    "generation": "S2",
    "players": [
      {
        "id": "RINCON_A1400",
        "room_name": "Küche \"Süd\" \\ 1",
        "model_name": "Sonos One",
        "model_number": "S18",
        "ip": "192.168.1.20",
        "software_version": "79.1-52020",
        "icon": "x-rincon-roomicon:kitchen",
        "is_visible": true,
        "capabilities": {
          "line_in": true,
          "tv_input": false,
          "fixed_volume": true,
          "is_portable": false
        },
        "volume": 255,
        "muted": true,
        "online": true
      },
      {
        "id": "RINCON_B1400",
        "room_name": "Küche",
        "model_name": "",
        "model_number": "",
        "ip": "192.168.1.21:1443",
        "software_version": "79.1-52020",
        "icon": null,
        "is_visible": false,
        "capabilities": {
          "line_in": false,
          "tv_input": true,
          "fixed_volume": false,
          "is_portable": true
        },
        "volume": 0,
        "muted": false,
        "online": true
      }
    ],
    "groups": [
      {
        "id": "RINCON_A1400:42",
        "coordinator_id": "RINCON_A1400",
        "member_ids": [
          "RINCON_A1400"
        ],
        "display_name": "Küche",
        "transport": "PausedPlayback",
        "play_mode": {
          "shuffle": true,
          "repeat": "One"
        },
        "crossfade": true,
        "now_playing": {
          "title": "Line\nbreak\t\u0001",
          "artist": "Artist",
          "album": null,
          "station": "Station",
          "duration_ms": 18446744073709551615,
          "art_key": "/getaa?s=1&u=x-sonos-http%3a1.mp4",
          "uri": "x-rincon-queue:RINCON_A1400#0",
          "queue_position": 4294967295
        },
        "position_ms": 61000,
        "position_sampled_at_ms": 1700000000123,
        "group_volume": 100,
        "group_muted": false,
        "sleep_timer_remaining_s": 0,
        "sleep_timer_sampled_at_ms": 1700000000456,
        "source": "Queue"
      },
      {
        "id": "RINCON_B1400:7",
        "coordinator_id": "RINCON_B1400",
        "member_ids": [],
        "display_name": "",
        "transport": "Transitioning",
        "play_mode": {
          "shuffle": false,
          "repeat": "All"
        },
        "crossfade": false,
        "now_playing": null,
        "position_ms": 0,
        "position_sampled_at_ms": 0,
        "group_volume": 0,
        "group_muted": false,
        "sleep_timer_remaining_s": null,
        "sleep_timer_sampled_at_ms": 0,
        "source": "Tv"
      }
    ],
    "last_updated_ms": 18446744073709551615,
    "stale": false
  }
])";

TEST(TopologyCacheWrite, EmptyListIsTwoBrackets) {
  TempDir dir;
  ASSERT_TRUE(save_cache(dir.path(), {}).ok());
  EXPECT_EQ(read_bytes(dir.path() / "topology.json"), "[]");
}

TEST(TopologyCacheWrite, FullHouseholdMatchesGoldenBytes) {
  TempDir dir;
  ASSERT_TRUE(save_cache(dir.path(), {full_household()}).ok());
  // The comparison is byte for byte, so the order of the keys, the indentation by two spaces and
  // non-ASCII letters left unescaped are all part of the format.
  EXPECT_EQ(read_bytes(dir.path() / "topology.json"), kFullGolden);
  // temp_name_for gives the name this process writes under. After a successful save the rename has
  // used it up, so nothing may be left there.
  EXPECT_FALSE(fs::exists(dir.path() / wexo_runtime::temp_name_for("topology.json")));
}

TEST(TopologyCacheWrite, CreatesMissingParents) {
  TempDir dir;
  const fs::path nested = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(save_cache(nested, {}).ok());
  EXPECT_EQ(read_bytes(nested / "topology.json"), "[]");
}

TEST(TopologyCacheWrite, InvalidUtf8IsReplacedSoTheFileStillLoads) {
  Household h;
  h.id = "H\xFF";
  // The reader refuses a whole file for one invalid byte, so a single bad name would otherwise
  // cost every household in the cache. 0xFF becomes U+FFFD, the bytes EF BF BD, and reading does
  // not bring the old byte back.
  const auto text = write_topology({h});
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("\"H\xEF\xBF\xBD\""), std::string::npos) << *text;
  const auto read = read_topology(*text);
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->at(0).id, "H\xEF\xBF\xBD");
}

TEST(TopologyCacheWrite, EmptyCacheDirKeepsNoFiles) {
  TempDir dir;
  const fs::path previous = fs::current_path();
  // An empty path joined with topology.json is a relative name, which would be looked up in the
  // working folder. That folder is therefore moved to the temporary one for the two calls.
  fs::current_path(dir.path());
  const auto saved = save_cache("", {full_household()});
  // Planted so that load_cache has a valid file to find if it does look in the working folder.
  write_bytes(dir.path() / "topology.json", "[]");
  const auto loaded = load_cache("");
  // The working folder belongs to the whole process. It is put back before dir is removed, or
  // later tests would start in a folder that no longer exists.
  fs::current_path(previous);
  EXPECT_TRUE(saved.ok());
  EXPECT_EQ(read_bytes(dir.path() / "topology.json"), "[]");  // not overwritten
  EXPECT_FALSE(loaded.has_value());                           // not read
}

TEST(TopologyCacheWrite, FailuresNameTheStepAndKeepThePreviousFile) {
  TempDir dir;
  // The cache directory's place is taken by a file.
  write_bytes(dir.path() / "blocker", "x");
  // blocker is a regular file, so no folder can be created below it.
  const auto no_dir = save_cache(dir.path() / "blocker" / "cache", {});
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().kind(), WexoError::Kind::Io);
  EXPECT_NE(no_dir.error().text().find("cannot create directory"), std::string::npos);

  // The rename cannot replace a directory: the process's temporary file stays, the target is
  // untouched.
  fs::create_directories(dir.path() / "topology.json" / "keep");
  // topology.json is now a folder with something in it, and a rename cannot put a file in a
  // folder's place.
  const auto no_rename = save_cache(dir.path(), {});
  ASSERT_FALSE(no_rename.ok());
  EXPECT_NE(no_rename.error().text().find("cannot rename"), std::string::npos);
  // The complete text is already in the temporary file, which shows that the content is written
  // before the rename is tried.
  EXPECT_EQ(read_bytes(dir.path() / wexo_runtime::temp_name_for("topology.json")), "[]");
  EXPECT_TRUE(fs::is_directory(dir.path() / "topology.json" / "keep"));
}

TEST(TopologyCacheLoad, RoundTripMarksHouseholdsStaleAndPlayersOffline) {
  TempDir dir;
  Household second;
  second.id = "Sonos_HH2";
  second.generation = SonosGen::S1;
  // One player and no groups, so the second household differs from the first in shape and not only
  // in its id.
  second.players.push_back(full_household().players[0]);
  const std::vector<Household> saved = {full_household(), second};
  ASSERT_TRUE(save_cache(dir.path(), saved).ok());

  // Starts from what was saved and changes just the two flags that loading sets, so the comparison
  // below also notices any other field lost or altered on the way.
  auto expected = saved;
  for (auto& h : expected) {
    h.stale = true;
    for (auto& p : h.players) {
      p.online = false;
    }
  }
  const auto loaded = load_cache(dir.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, expected);
}

TEST(TopologyCacheLoad, MissingOrEmptyFile) {
  TempDir dir;
  EXPECT_FALSE(load_cache(dir.path()).has_value());
  EXPECT_FALSE(load_cache(dir.path() / "absent").has_value());

  // Blanks around and inside the brackets are valid JSON. The result is a loaded cache with
  // nothing in it, which a caller can tell from nullopt, meaning no usable file.
  write_bytes(dir.path() / "topology.json", " \r\n\t[ ]\n ");
  const auto loaded = load_cache(dir.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->empty());

  // Zero bytes are no JSON value, so this counts as no cache at all and not as an empty list.
  write_bytes(dir.path() / "topology.json", "");
  EXPECT_FALSE(load_cache(dir.path()).has_value());
}

// A compact, valid file; the cases below each change one detail of it.
constexpr std::string_view kBase =
    R"([{"id":"HH1","generation":"S2","players":[{"id":"RINCON_A","room_name":"Kitchen",)"
    R"("model_name":"One","model_number":"S18","ip":"10.0.0.2","software_version":"79.1",)"
    R"("icon":null,"is_visible":true,"capabilities":{"line_in":false,"tv_input":false,)"
    R"("fixed_volume":false,"is_portable":false},"volume":30,"muted":false,"online":true}],)"
    R"("groups":[{"id":"RINCON_A:1","coordinator_id":"RINCON_A","member_ids":["RINCON_A"],)"
    R"("display_name":"Kitchen","transport":"Playing","play_mode":{"shuffle":false,)"
    R"("repeat":"Off"},"crossfade":false,"now_playing":{"title":"T","artist":null,"album":null,)"
    R"("station":null,"duration_ms":null,"art_key":null,"uri":"x-rincon-queue:RINCON_A#0",)"
    R"("queue_position":4},"position_ms":0,"position_sampled_at_ms":0,"group_volume":30,)"
    R"("group_muted":false,"sleep_timer_remaining_s":null,"sleep_timer_sampled_at_ms":0,)"
    R"("source":"Queue"}],"last_updated_ms":1700000000000,"stale":false}])";

// `text` (kBase by default) with the first occurrence of `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to,
                   std::string text = std::string(kBase)) {
  // Only the first match is replaced, so editing "Kitchen" changes the player's room_name and not
  // the display_name of the group further on. Passing the result of one edit as text allows a
  // second one on top.
  const auto at = text.find(from);
  if (at == std::string::npos) {
    // Without this failure, a case whose pattern no longer fits would quietly test the unchanged
    // base text. The failure is not fatal, so the other cases still run.
    ADD_FAILURE() << "no " << from << " in the base text";
    return text;
  }
  return text.replace(at, from.size(), to);
}

TEST(TopologyCacheRead, BaseTextLoads) {
  // The tests below build on this: a refusal can be put down to the edit only if the unedited text
  // loads.
  const auto read = read_topology(kBase);
  ASSERT_TRUE(read.ok()) << read.error().display();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->at(0).players.at(0).volume, 30);
  EXPECT_EQ(read->at(0).groups.at(0).now_playing->queue_position, 4u);
}

TEST(TopologyCacheRead, AcceptsAbsentOptionalsExtraKeysAndAnyKeyOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const Household&)> check;
  };
  // An unknown key is skipped together with its value. The object under "future" even holds "a"
  // twice and is accepted; a repeated key is refused only in the record itself, as the next test
  // shows with "x". In the case of the largest integers the inner edit sets the volume and the
  // outer one the timestamp.
  const Case cases[] = {
      {"icon absent", edited(R"("icon":null,)", ""),
       [](const Household& h) { EXPECT_FALSE(h.players[0].icon); }},
      {"icon set", edited(R"("icon":null)", R"("icon":"x")"),
       [](const Household& h) { EXPECT_EQ(h.players[0].icon, "x"); }},
      {"now_playing with title and uri only",
       edited(R"("artist":null,"album":null,"station":null,"duration_ms":null,"art_key":null,)",
              ""),
       [](const Household& h) {
         const auto& np = h.groups[0].now_playing;
         // ASSERT leaves only this lambda, but that is enough to keep an empty np from being
         // dereferenced in the next lines.
         ASSERT_TRUE(np);
         EXPECT_EQ(np->title, "T");
         EXPECT_FALSE(np->artist || np->album || np->station || np->duration_ms || np->art_key);
       }},
      {"group without now_playing and sleep timer",
       edited(R"("now_playing":{"title":"T","artist":null,"album":null,"station":null,)"
              R"("duration_ms":null,"art_key":null,"uri":"x-rincon-queue:RINCON_A#0",)"
              R"("queue_position":4},)",
              ""),
       [](const Household& h) {
         EXPECT_FALSE(h.groups[0].now_playing);
         EXPECT_FALSE(h.groups[0].sleep_timer_remaining_s);
       }},
      {"extra keys of every shape",
       edited(R"("muted":false,)",
              R"("future":{"a":[1,{"b":null}],"a":2},"later":[[]],"n":-1.5e3,"muted":false,)"),
       [](const Household& h) { EXPECT_FALSE(h.players[0].muted); }},
      {"keys in another order",
       edited(R"({"id":"HH1","generation":"S2",)", R"({"generation":"S1","id":"HH1",)"),
       [](const Household& h) {
         // The edit swaps the keys and also turns S2 into S1, so these checks cannot pass on the
         // base text.
         EXPECT_EQ(h.id, "HH1");
         EXPECT_EQ(h.generation, SonosGen::S1);
       }},
      {"largest integers, volume not clamped",
       edited("1700000000000", "18446744073709551615",
              edited(R"("volume":30,)", R"("volume":255,)")),
       [](const Household& h) {
         EXPECT_EQ(h.players[0].volume, 255);
         EXPECT_EQ(h.last_updated_ms, 18446744073709551615ull);
       }},
      {"escapes decode", edited(R"("Kitchen")", R"("K\u00fcche \ud83d\ude00 \/")"),
       [](const Household& h) {
         EXPECT_EQ(h.players[0].room_name,
                   "K\xC3\xBC"
                   "che \xF0\x9F\x98\x80 /");
       }},
      {"values read as written", kBase.data(),
       [](const Household& h) {
         // The text of this case is kBase.data(), which works as a C string because kBase is a
         // literal and so ends in a NUL.
         EXPECT_FALSE(h.stale);
         EXPECT_TRUE(h.players[0].online);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_topology(c.text);
    ASSERT_TRUE(read.ok()) << read.error().display();
    ASSERT_EQ(read->size(), 1u);
    c.check(read->at(0));
  }
}

TEST(TopologyCacheRead, RefusesTheWholeFile) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;  // found in the refusal message
  };
  // A string, because the cases that put text before or after the base join it with +, which a
  // string_view does not offer.
  const std::string base(kBase);
  // Numbers are judged by how they are written: 17e11 equals the base's 1700000000000 and 5.0 is
  // whole, yet both count as floating point. 18446744073709551616 is 2^64, one more than a u64
  // holds, and is reported as floating point instead of wrapping to 0. In the nested record case
  // the old object becomes the value of an unknown key x, so the text stays well formed and only
  // the type of capabilities is wrong. The NUL case gives its length, 8, because a C string would
  // end after "Kit".
  const Case cases[] = {
      {"duplicate key", edited(R"("volume":30,)", R"("volume":30,"volume":30,)"),
       "duplicate field `volume`"},
      {"duplicate optional key", edited(R"("icon":null,)", R"("icon":null,"icon":"x",)"),
       "duplicate field `icon`"},
      {"duplicate unknown key", edited(R"("muted":false,)", R"("x":1,"x":1,"muted":false,)"),
       "duplicate field `x`"},
      {"fraction", edited(R"("volume":30,)", R"("volume":5.0,)"), "floating point `5.0`"},
      {"exponent", edited("1700000000000", "17e11"), "floating point `17e11`"},
      {"u8 overflow", edited(R"("volume":30,)", R"("volume":256,)"), "integer `256`, expected u8"},
      {"negative", edited(R"("volume":30,)", R"("volume":-1,)"), "integer `-1`, expected u8"},
      {"negative zero", edited(R"("volume":30,)", R"("volume":-0,)"), "expected u8"},
      {"u32 overflow", edited(R"("queue_position":4)", R"("queue_position":4294967296)"),
       "expected u32"},
      {"u64 overflow", edited("1700000000000", "18446744073709551616"), "floating point"},
      {"enum case", edited(R"("S2")", R"("s2")"), "unknown variant `s2`"},
      {"transport name", edited(R"("Playing")", R"("Paused")"), "unknown variant `Paused`"},
      {"source name", edited(R"("Queue")", R"("TV")"), "unknown variant `TV`"},
      {"enum as object", edited(R"("S2")", R"({"S2":null})"), "expected variant identifier"},
      {"trailing comma in array", edited(R"(["RINCON_A"])", R"(["RINCON_A",])"), "parse error"},
      {"trailing comma in object", edited(R"("stale":false})", R"("stale":false,})"),
       "parse error"},
      {"trailing text", base + " x", "parse error"},
      {"second value", base + "[]", "parse error"},
      {"invalid UTF-8 in a string",
       edited("Kitchen",
              "Kit\xC3\x28"
              "chen"),
       "UTF-8"},
      {"overlong UTF-8",
       edited("Kitchen",
              "Kit\xC0\xAF"
              "chen"),
       "UTF-8"},
      {"lone surrogate escape", edited("Kitchen", R"(Kit\ud800chen)"), "surrogate"},
      {"byte-order mark", "\xEF\xBB\xBF" + base, "byte-order mark"},
      {"control character in a string", edited("Kitchen", "Kit\x01chen"), "control character"},
      {"NUL byte", edited("Kitchen", std::string_view("Kit\0chen", 8)), "parse error"},
      {"comment", "/**/" + base, "parse error"},
      {"missing field", edited(R"(,"online":true)", ""), "missing field `online` in struct Player"},
      {"missing caps field", edited(R"("line_in":false,)", ""),
       "missing field `line_in` in struct PlayerCaps"},
      {"missing now_playing title", edited(R"("title":"T",)", ""), "missing field `title`"},
      {"required null", edited(R"("room_name":"Kitchen")", R"("room_name":null)"),
       "invalid type: null, expected a string"},
      {"number as flag", edited(R"("muted":false)", R"("muted":0)"), "expected a boolean"},
      {"string as number", edited(R"("volume":30)", R"("volume":"30")"), "expected u8"},
      {"member id not a string", edited(R"(["RINCON_A"])", "[1]"), "expected a string"},
      {"record as array", R"([["HH1","S2",[],[],0,false]])", "expected struct Household"},
      {"nested record wrong type", edited(R"("capabilities":{)", R"("capabilities":[],"x":{)"),
       "expected struct PlayerCaps"},
      {"top level object", "{}", "expected a sequence"},
      {"top level null", "null", "expected a sequence"},
      {"empty text", "", "parse error"},
      {"whitespace only", " \n", "parse error"},
  };
  // One folder serves all the cases, as write_bytes replaces the file each time.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_topology(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), WexoError::Kind::Parse);
    // The kind is the same for every refusal, so only the message shows that the text was refused
    // for the intended reason and not for a slip in the edit.
    EXPECT_NE(read.error().text().find(c.reason), std::string::npos) << read.error().text();
    // The file on disk is refused the same way.
    write_bytes(dir.path() / "topology.json", c.text);
    EXPECT_FALSE(load_cache(dir.path()).has_value());
  }
}

TEST(TopologyCacheLoad, RefusesOversizedFile) {
  TempDir dir;
  std::string text(kBase);
  // Blanks after the value are valid JSON, so size is the only ground for refusing this file. It
  // exceeds the limit by the length of kBase.
  text.append(kTopologyCacheMaxBytes, ' ');
  write_bytes(dir.path() / "topology.json", text);
  EXPECT_FALSE(load_cache(dir.path()).has_value());
}

TEST(TopologyCacheLoad, DeepNestingUnderAnUnknownKeyIsSkippedWithoutRecursion) {
  // Brackets nested 100,000 deep are valid JSON, but a reader that called itself for each level
  // would need as many stack frames and could run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto read =
      read_topology(edited(R"("muted":false,)", R"("deep":)" + deep + R"(,"muted":false,)"));
  ASSERT_TRUE(read.ok()) << read.error().display();
}

TEST(TopologyCacheSave, ConcurrentSavesNeverMix) {
  TempDir dir;
  const std::vector<Household> one = {full_household()};
  Household other = full_household();
  other.id = "Sonos_HH2";
  other.groups.clear();
  // The two lists differ in length, ids and groups, so a file mixed from both could equal neither.
  const std::vector<Household> three = {other, other, other};

  // Works on a copy, so the lists handed to the writers keep the values that are saved.
  auto as_loaded = [](std::vector<Household> list) {
    for (auto& h : list) {
      h.stale = true;
      for (auto& p : h.players) {
        p.online = false;
      }
    }
    return list;
  };
  const auto expect_one = as_loaded(one);
  const auto expect_three = as_loaded(three);

  // Saved before the threads start, because the reader counts a missing file as a bad load.
  ASSERT_TRUE(save_cache(dir.path(), one).ok());
  std::atomic<bool> done{false};
  // Atomic because both writers add to it.
  std::atomic<int> save_failures{0};
  auto writer = [&](const std::vector<Household>& list) {
    for (int i = 0; i < 200; ++i) {
      if (!save_cache(dir.path(), list).ok()) {
        ++save_failures;
      }
    }
  };
  // A plain int will do: only the reader thread changes it, and it is checked after that thread
  // has been joined.
  int bad_loads = 0;
  std::thread reader([&] {
    while (!done) {
      const auto loaded = load_cache(dir.path());
      if (!loaded || (*loaded != expect_one && *loaded != expect_three)) {
        ++bad_loads;
      }
    }
  });
  // std::thread copies its arguments; cref hands over the list itself.
  std::thread a(writer, std::cref(one));
  std::thread b(writer, std::cref(three));
  a.join();
  b.join();
  // Set only once both writers have ended, so the reader keeps loading through all 400 saves.
  // Unless it is set before the join below, the reader never stops and the join never returns.
  done = true;
  reader.join();

  EXPECT_EQ(save_failures, 0);
  EXPECT_EQ(bad_loads, 0);
  const auto last = load_cache(dir.path());
  ASSERT_TRUE(last.has_value());
  // Which writer saves last is not fixed, so either list is right as long as it is whole.
  EXPECT_TRUE(*last == expect_one || *last == expect_three);
}

// Two instances of the app (another instance name, or a second one when the single-instance
// socket is unavailable) save into one cache folder: each through a temporary name of its own, so
// neither truncates or renames the other's half-written file, and every read in the meantime
// finds one whole file or the other.
TEST(TopologyCacheSave, TwoProcessesSavingAtOnceNeverLeaveItUnloadable) {
  TempDir dir;
  Household big = full_household();
  for (int i = 0; i < 60; ++i) {
    // Sixty more make 62 players in each household, 124 in the long list against 2 in the short
    // one. With files so different in length, a short text written over a long one without
    // truncation would leave a tail that does not parse.
    big.players.push_back(full_household().players[0]);
  }
  const std::vector<Household> many = {big, big};
  Household small = full_household();
  small.id = "Sonos_HH2";
  small.groups.clear();
  const std::vector<Household> few = {small};
  ASSERT_TRUE(save_cache(dir.path(), few).ok());

  auto save_in_child = [&](const std::vector<Household>& list) {
    const pid_t pid = ::fork();
    // The child has to leave through _exit. Returning would let it go on with the rest of the test
    // beside its parent, and exit would run cleanup and flush buffers copied from the parent. Its
    // failure count lives in its own memory, so the result travels in the exit status.
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < 100; ++i) {
        failures += save_cache(dir.path(), list).ok() ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    return pid;
  };
  const pid_t first = save_in_child(many);
  const pid_t second = save_in_child(few);
  // fork returns -1 on failure, and waitpid would take -1 to mean any child.
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  int bad_loads = 0;
  int loads = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running. Once the child has ended it
  // returns the pid and fills in status.
  auto running = [](pid_t pid, int& status) { return ::waitpid(pid, &status, WNOHANG) == 0; };
  int first_status = 0;
  int second_status = 0;
  bool first_running = true;
  bool second_running = true;
  while (first_running || second_running) {
    // Neither child saves an empty list, so an empty result is as wrong as a failed load.
    if (const auto loaded = load_cache(dir.path()); !loaded || loaded->empty()) {
      ++bad_loads;
    }
    ++loads;
    // The && stops the asking once a child has ended: its pid has been collected then and must not
    // be waited for again.
    first_running = first_running && running(first, first_status);
    second_running = second_running && running(second, second_status);
  }
  // The exit status means something only after a normal exit, so a child ended by a signal already
  // fails on the first half.
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0);
  EXPECT_EQ(bad_loads, 0) << "of " << loads << " loads";
  const auto last = load_cache(dir.path());
  ASSERT_TRUE(last.has_value());
  // One household if few was saved last, two if many was.
  EXPECT_TRUE(last->size() == 1 || last->size() == 2);
  // No temporary file is left once both have finished.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "topology.json");
  }
}

// Temporary files that no writer holds (a killed writer's, or the one name all processes shared
// before) go with the next save; one that another process is writing stays.
TEST(TopologyCacheSave, LeftoverTemporaryFilesGoWithTheNextSave) {
  TempDir dir;
  write_bytes(dir.path() / "topology.json.tmp", "[");
  write_bytes(dir.path() / "topology.json.424242.tmp", "[{");
  write_bytes(dir.path() / "topology.json.777.tmp", "[");
  // Shares only the ending with the cache's temporary files and does not start with topology.json,
  // so the cleanup has to pass it by.
  write_bytes(dir.path() / "other.tmp", "keep");
  // An flock belongs to the open file description, not to the process. This descriptor therefore
  // conflicts with one that save_cache opens itself, and can play another process that is still
  // writing. Read access is enough to take LOCK_EX.
  const int held = ::open((dir.path() / "topology.json.777.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Has to run while the lock is held: the close below gives it up, and the file would then look
  // abandoned like the other two.
  ASSERT_TRUE(save_cache(dir.path(), {}).ok());
  ::close(held);
  EXPECT_FALSE(fs::exists(dir.path() / "topology.json.tmp"));
  EXPECT_FALSE(fs::exists(dir.path() / "topology.json.424242.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / "topology.json.777.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / "other.tmp"));
  EXPECT_EQ(read_bytes(dir.path() / "topology.json"), "[]");
}

}  // namespace
}  // namespace wexo_discovery
