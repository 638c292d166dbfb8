// The household people try the app on: every group has a queue of made-up tracks whose album art
// its speakers serve (short, or as long as asked), the first group plays, the rooms have alarms of
// every kind and the speakers keep a clock.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "sim/content.h"
#include "sim/impl.h"

namespace wexo_sim {

namespace {

// Builds the demo household's content in memory. load_demo_content turns the constant albums into
// queue items, draws one PNG cover per album and stores it on every speaker under the art URL the
// items carry, then fills each group's coordinator, the alarms and the clock offset. The PNG is
// assembled from chunks with their own checksums, around a zlib stream of stored blocks. Art URLs
// must match the stored keys exactly, so both come from the same Item field.
struct Rgb {
  uint8_t r, g, b;
};

// Tracks and durations are paired by index; from and to are the corner colours of the cover.
struct Album {
  std::string_view title;
  std::string_view artist;
  std::array<std::string_view, 4> tracks;
  std::array<std::string_view, 4> durations;
  Rgb from;
  Rgb to;
};

// The order matters: group 0 starts with the first album, group 1 with the second, and so on,
// wrapping around.
constexpr Album kAlbums[] = {
    {"Harbour Lights",
     "The Tidewater Band",
     {"Low Tide", "Harbour Lights", "Gulls at Dawn", "Salt and Rope"},
     {"0:03:41", "0:04:12", "0:02:58", "0:05:03"},
     {0x1F, 0x4E, 0x79},
     {0xF2, 0xA6, 0x5A}},
    {"Northern Wires",
     "Mira Olsen",
     {"Static Bloom", "Northern Wires", "Paper Satellites", "Slow Orbit"},
     {"0:03:17", "0:03:55", "0:04:31", "0:06:10"},
     {0x2D, 0x1B, 0x4E},
     {0x5F, 0xD3, 0xB5}},
    {"Copper Garden",
     "Ada and the Quiet Hours",
     {"Copper Garden", "Rain on Tin", "Second Light", "Lanterns"},
     {"0:04:05", "0:03:02", "0:03:48", "0:04:44"},
     {0x6B, 0x2E, 0x12},
     {0xE8, 0xC5, 0x47}},
    {"Night Market",
     "Kenji Aoyama Trio",
     {"Night Market", "Blue Awning", "Last Tram", "Steam and Neon"},
     {"0:05:21", "0:04:09", "0:03:36", "0:06:02"},
     {0x0E, 0x12, 0x2B},
     {0xD9, 0x3A, 0x6B}},
};

// ---- a PNG written by hand: stored (uncompressed) deflate blocks need no compressor

uint32_t crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) {
      // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
      // applied only for a set bit, without a branch.
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

uint32_t adler32(std::string_view bytes) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (const char c : bytes) {
    // Reducing at every byte keeps both sums below 65521, so each fits its 16-bit half. For "a"
    // both sums are 98, giving 0x00620062.
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_be32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  // The length counts the data alone, while the CRC covers type and data. An empty IEND is
  // therefore 00000000, "IEND", AE426082.
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  out += typed;
  put_be32(out, crc32(typed));
}

}  // namespace

// A square image fading from one colour in the top-left corner to another in the bottom-right.
std::string gradient_png(uint8_t r0, uint8_t g0, uint8_t b0, uint8_t r1, uint8_t g1, uint8_t b1,
                         uint32_t side, std::string_view comment) {
  const Rgb first{r0, g0, b0};
  const Rgb end{r1, g1, b1};
  std::string raw;
  // Each row is one filter byte plus three bytes per pixel: side 64 needs 64 * 193 = 12352 bytes.
  raw.reserve(static_cast<size_t>(side) * (side * 3 + 1));
  const auto mix = [side](uint8_t from, uint8_t to, uint32_t x, uint32_t y) {
    const uint32_t t = x + y;  // 0 .. 2 * (side - 1)
    const uint32_t span = 2 * (side - 1);
    // Weights by distance along the diagonal. With side 64, span is 126; going from 31 to 242, the
    // corners get exactly 31 and 242, and t = 63 gives 136, rounded down.
    return static_cast<char>((from * (span - t) + to * t) / span);
  };
  for (uint32_t y = 0; y < side; ++y) {
    raw += '\0';  // filter: none
    for (uint32_t x = 0; x < side; ++x) {
      raw += mix(first.r, end.r, x, y);
      raw += mix(first.g, end.g, x, y);
      raw += mix(first.b, end.b, x, y);
    }
  }
  std::string zlib("\x78\x01", 2);
  // A stored block holds at most 65535 bytes, so larger images are split; from side 148 (65860
  // bytes) it takes two blocks.
  for (size_t at = 0; at < raw.size();) {
    const size_t n = std::min<size_t>(raw.size() - at, 0xFFFF);
    const bool last = at + n == raw.size();
    // Block header: the final-block flag, then the length and its complement, low byte first. For
    // 12352 (0x3040) that is 01 40 30 BF CF.
    zlib += static_cast<char>(last ? 1 : 0);
    zlib += static_cast<char>(n & 0xFF);
    zlib += static_cast<char>(n >> 8);
    zlib += static_cast<char>(~n & 0xFF);
    zlib += static_cast<char>((~n >> 8) & 0xFF);
    zlib.append(raw, at, n);
    at += n;
  }
  // The checksum is taken over the uncompressed rows and, unlike the block lengths, is written
  // high byte first.
  put_be32(zlib, adler32(raw));

  std::string ihdr;
  put_be32(ihdr, side);
  put_be32(ihdr, side);
  // The explicit length is needed because the literal contains NUL bytes, at which a plain
  // conversion would stop.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", zlib);
  if (!comment.empty()) {
    // A NUL separates the keyword from the text. It is built as a string of its own, since one
    // inside a literal would cut it short.
    put_chunk(png, "tEXt", "Comment" + std::string(1, '\0') + std::string(comment));
  }
  put_chunk(png, "IEND", "");
  return png;
}

namespace {

std::string album_png(const Album& album, uint32_t side = 64) {
  return gradient_png(album.from.r, album.from.g, album.from.b, album.to.r, album.to.g,
                      album.to.b, side);
}

// Percent-encoding as speakers write the u= of their /getaa art URLs (lower-case hex).
std::string encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // "%" is not in the kept set, so a URI that is already escaped is escaped again: "%20" becomes
    // "%2520", and ":" becomes "%3a".
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02x}", u);
    }
  }
  return out;
}

std::string path_part(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Escapes spaces only, which is enough for the names in kAlbums: they hold nothing but ASCII
    // letters and spaces.
    out += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return out;
}

// The album's tracks as a library share holds them, each with its /getaa art URL.
std::vector<Item> album_tracks(const Album& album) {
  std::vector<Item> items;
  for (size_t i = 0; i < album.tracks.size(); ++i) {
    Item item = track(std::string(album.tracks[i]), std::string(album.artist),
                      std::string(album.title), std::string(album.durations[i]));
    item.uri = fmt::format("x-file-cifs://nas/music/{}/{}/{:02}%20{}.flac", path_part(album.artist),
                           path_part(album.title), i + 1, path_part(album.tracks[i]));
    item.protocol_info = "x-file-cifs:*:audio/flac:*";
    item.album_art = "/getaa?s=1&u=" + encode(item.uri);
    items.push_back(std::move(item));
  }
  return items;
}

// A group's queue: without a length, one album and the opening track of the next (two artists in
// every queue); with one, the albums' tracks over and over, later rounds numbered "(2)", "(3)" ...
std::vector<Item> demo_queue(const std::vector<std::vector<Item>>& albums, size_t group,
                             size_t length) {
  std::vector<Item> queue;
  if (length == 0) {
    // Five tracks in all. Group 3 gets the fourth album and, wrapping around, the first track of
    // the first one.
    queue = albums[group % albums.size()];
    queue.push_back(albums[(group + 1) % albums.size()].front());
    return queue;
  }
  std::vector<Item> cycle;
  for (size_t a = 0; a < albums.size(); ++a) {
    const auto& tracks = albums[(group + a) % albums.size()];
    cycle.insert(cycle.end(), tracks.begin(), tracks.end());
  }
  queue.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    queue.push_back(cycle[i % cycle.size()]);
    // The cycle is 16 tracks long, so entry 16 (counting from 0) is in round 2 and "Low Tide"
    // becomes "Low Tide (2)". Only the title changes; the art URL still finds the stored cover.
    if (const size_t round = i / cycle.size() + 1; round > 1) {
      queue.back().title += fmt::format(" ({})", round);
    }
  }
  return queue;
}

// Alarms of every kind, on and off, spread over the visible rooms.
std::vector<Alarm> demo_alarms(const Household& household) {
  std::vector<std::string> rooms;
  for (const Player& player : household.players) {
    if (!player.invisible && player.satellite_of.empty()) {
      rooms.push_back(player.uuid);
    }
  }
  // Also guards the modulo in room() below against a division by zero.
  if (rooms.empty()) {
    return {};
  }
  // Wraps around when there are few rooms: with two, room(2) is the first again.
  const auto room = [&](size_t i) { return rooms[i % rooms.size()]; };
  std::vector<Alarm> alarms(5);
  alarms[0].start_time = "06:45:00";
  alarms[0].recurrence = "WEEKDAYS";
  alarms[0].room_uuid = room(0);
  alarms[0].volume = 18;
  alarms[1].start_time = "09:30:00";
  alarms[1].recurrence = "WEEKENDS";
  alarms[1].enabled = false;
  alarms[1].room_uuid = room(0);
  alarms[2].start_time = "07:15:00";
  alarms[2].recurrence = "DAILY";
  alarms[2].room_uuid = room(1);
  alarms[2].duration = "00:30:00";
  alarms[3].start_time = "05:50:00";
  alarms[3].recurrence = "ONCE";
  alarms[3].room_uuid = room(2);
  alarms[3].include_linked_zones = true;
  alarms[4].start_time = "18:00:00";
  alarms[4].recurrence = "ON_135";
  alarms[4].enabled = false;
  alarms[4].room_uuid = room(2);
  alarms[4].duration = "01:30:00";
  for (size_t i = 0; i < alarms.size(); ++i) {
    alarms[i].id = std::to_string(i + 1);
  }
  return alarms;
}

// This machine's offset from UTC now, in minutes.
int machine_utc_offset_minutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC and includes daylight saving time if it applies now:
  // -12600 becomes -210.
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace

void Sim::Impl::load_demo_content() {
  std::vector<std::vector<Item>> albums;
  for (const Album& album : kAlbums) {
    const std::string png = album_png(album);
    albums.push_back(album_tracks(album));
    for (const Item& item : albums.back()) {
      for (SpeakerRuntime& rt : runtime) {
        // Every speaker gets every cover, so the art loads from whichever one is asked. Having a
        // resource at this target also keeps get_content from drawing its own picture.
        rt.resources[item.album_art] = {"image/png", png};
      }
    }
  }
  for (size_t g = 0; g < household.groups.size(); ++g) {
    const int coordinator = household.index_of(household.groups[g].coordinator);
    // A group whose coordinator is not among the players is skipped and gets no queue.
    if (coordinator < 0) {
      continue;
    }
    SpeakerState& s = states[static_cast<size_t>(coordinator)];
    // The queue is complete before it is renumbered, and the version counters go up after that.
    s.queue = demo_queue(albums, g, household.demo_queue_length);
    renumber_queue(s);
    ++s.queue_version;
    ++s.system_update_id;
    s.uri = queue_uri(household.players[static_cast<size_t>(coordinator)]);
    s.track = 1;
    // Only the first group plays, 42 seconds into its opening track; the others keep the transport
    // state they had.
    if (g == 0) {
      s.transport_state = "PLAYING";
      s.position_ms = 42000;
    }
  }
  shared.alarms = demo_alarms(household);
  // Ids run from "1" to the number of alarms, so the next free one is 6 with five alarms, or 1
  // when there are no rooms.
  shared.next_alarm_id = static_cast<uint32_t>(shared.alarms.size()) + 1;
  ++shared.alarm_version;
  // An offset set on the household takes precedence over this machine's own.
  shared.live_clock_offset_minutes =
      household.demo_clock_offset_minutes.value_or(machine_utc_offset_minutes());
}

}  // namespace wexo_sim
