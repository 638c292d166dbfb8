// A music library that looks like a real one, for the demo, the end-to-end tests and the
// benchmark: `library_tracks` tracks over artists, album artists, albums, genres, composers and
// a share's folders, each album with its art; favourites (tracks, albums, a playlist, stations and
// one that only plays from the phone app), radio stations and saved playlists.
//
// Containers as the speakers' content directory lists them, each sorted by title:
//   A:ARTIST, A:ALBUMARTIST     artists -> A:ARTIST/<artist> (albums) -> A:ARTIST/<artist>/<album>
//   A:ALBUM                     albums -> A:ALBUM/<album> (tracks, in disc order)
//   A:TRACKS                    every track
//   A:GENRE, A:COMPOSER         genres / composers -> their tracks
//   S:                          the share -> artist folders -> album folders -> tracks
// The search containers ("A:ARTIST:<term>", "A:ALBUM:<term>", "A:TRACKS:<term>") are answered
// by `search_container`.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/actions.h"
#include "sim/content.h"
#include "sim/impl.h"

namespace wexo_sim {

namespace {

// Words the made-up names are built from; all begin with a capital letter, so that every name
// files under a letter and the lists spread over the alphabet.
constexpr std::array<std::string_view, 26> kFirst = {
    "Amber",  "Blue",   "Cedar",  "Dusk",    "Echo",   "Fable", "Golden", "Harbour", "Iron",
    "Jade",   "Kestrel", "Lunar", "Marble",  "Night",  "Opal",  "Paper",  "Quiet",   "Rust",
    "Silver", "Tidal",  "Umber",  "Velvet",  "Willow", "Xenon", "Yellow", "Zephyr"};
constexpr std::array<std::string_view, 12> kSecond = {"Lights", "Wires",  "Garden", "Market",
                                                      "Rivers", "Hours",  "Signal", "Avenue",
                                                      "Fields", "Harbor", "Tides",  "Engines"};
constexpr std::array<std::string_view, 8> kGenres = {"Ambient", "Blues", "Classical", "Electronic",
                                                     "Folk",    "Jazz",  "Pop",       "Rock"};
constexpr std::array<std::string_view, 10> kComposers = {
    "Ada Lindqvist", "Bruno Keller", "Clara Moss",  "Dmitri Vale", "Elena Ruiz",
    "Felix Arden",   "Greta Holm",   "Hugo Marsh", "Iris Pell",   "Jonas Weir"};
// These two sizes fix the shape of the library: 3000 tracks make 300 albums, and 300 albums make
// 100 artists.
constexpr size_t kTracksPerAlbum = 10;
constexpr size_t kAlbumsPerArtist = 3;

struct Rgb {
  uint8_t r, g, b;
};

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "Dusk Lights" turns
// into "Dusk%20Lights". A slash is escaped too, which keeps an encoded name within one path
// segment.
std::string encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // std::isalnum is undefined for negative values, which a plain char can hold for bytes above
    // 0x7f.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02x}", u);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text, so a cut-off or malformed escape such as "50%" or
    // "%zz" is copied as it stands instead of making std::stoi throw. A plus sign is not turned
    // into a space.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Shared by sorting and searching, so both ignore case in the same way.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Stable, because titles can repeat: tracks with equal titles keep the order in which they were
// generated, and the lists come out the same on every run.
void sort_by_title(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return lower(a.title) < lower(b.title);
  });
}

// A container without a URI, such as a share folder, also gets an empty protocol_info; the two are
// filled or empty together.
Item container(std::string id, std::string parent, std::string title, std::string upnp_class,
               std::string uri = {}) {
  Item item;
  item.id = std::move(id);
  item.parent_id = std::move(parent);
  item.title = std::move(title);
  item.upnp_class = std::move(upnp_class);
  item.container = true;
  item.uri = std::move(uri);
  // Tests item.uri and not the parameter, which has just been moved from.
  item.protocol_info = item.uri.empty() ? std::string() : "x-rincon-playlist:*:*:*";
  return item;
}

// The queueable URI speakers give library containers.
std::string container_uri(std::string_view id) {
  return fmt::format("x-rincon-playlist:RINCON_SIM0000000000001400#{}", id);
}

// Takes the item by value, so the caller's one song or album can be listed in many containers:
// each copy has its own id and parent but keeps the same URI, art and titles.
Item with_parent(Item item, std::string id, std::string parent) {
  item.id = std::move(id);
  item.parent_id = std::move(parent);
  return item;
}

}  // namespace

// Fills every view of the library in one pass over the albums, then adds the genre and composer
// lists, sorts, and ends with the favourites, which pick from the sorted lists. It appends to most
// lists, so a second call would list the same entries twice.
void Sim::Impl::load_library(size_t tracks) {
  auto& containers = shared.containers;
  // Both divisions round up, so a remainder gets an album or artist of its own: 25 tracks make 3
  // albums, the last with 5 tracks, and 1 artist.
  const size_t albums = (tracks + kTracksPerAlbum - 1) / kTracksPerAlbum;
  const size_t artists = std::max<size_t>(1, (albums + kAlbumsPerArtist - 1) / kAlbumsPerArtist);

  std::vector<std::string> artist_names;
  for (size_t a = 0; a < artists; ++a) {
    // The first word changes with each artist and the second after every 26, giving 312 distinct
    // pairs. Artist 0 is "Amber Lights", artist 26 "Amber Wires", and artist 312 starts over as
    // "Amber Lights 2", so that names, and the ids built from them, stay unique.
    const std::string_view first = kFirst[a % kFirst.size()];
    const std::string_view second = kSecond[(a / kFirst.size()) % kSecond.size()];
    const size_t round = a / (kFirst.size() * kSecond.size());
    artist_names.push_back(round == 0 ? fmt::format("{} {}", first, second)
                                      : fmt::format("{} {} {}", first, second, round + 1));
  }

  // These references are used while the loop below inserts more keys, so the map has to keep
  // references valid across insertions, as std::map does.
  std::vector<Item>& artist_list = containers["A:ARTIST"];
  std::vector<Item>& album_list = containers["A:ALBUM"];
  std::vector<Item>& track_list = containers["A:TRACKS"];
  std::vector<Item>& share = containers["S:"];
  const std::string share_id = "S://nas/music";
  share.push_back(container(share_id, "S:", "//nas/music", "object.container"));
  std::map<std::string, std::vector<Item>> genres;
  std::map<std::string, std::vector<Item>> composers;

  size_t made = 0;
  for (size_t al = 0; al < albums; ++al) {
    const std::string& artist = artist_names[al / kAlbumsPerArtist];
    // Word pairs can recur, so the running number makes the title unique; album ids and folder
    // paths depend on that. Album 0 is "Dusk Lights 1", album 1 "Kestrel Hours 2".
    const std::string album = fmt::format(
        "{} {}", kFirst[(al * 7 + 3) % kFirst.size()],
        kSecond[(al * 5 + al / kFirst.size()) % kSecond.size()]) + fmt::format(" {}", al + 1);
    const std::string genre(kGenres[al % kGenres.size()]);
    const std::string artist_id = "A:ARTIST/" + artist;
    const std::string album_id = "A:ALBUM/" + album;
    const std::string artist_album_id = artist_id + "/" + album;
    const std::string folder_artist = share_id + "/" + artist;
    const std::string folder_album = folder_artist + "/" + album;
    // This string is both the key of the image in each speaker's resources and the album_art of
    // the items, so the two must stay identical.
    const std::string art = "/getaa?s=1&u=" + encode("x-sim-album:" + album);

    // The album's art: a square fading between two colours of its own.
    const Rgb from{static_cast<uint8_t>(40 + (al * 53) % 180), static_cast<uint8_t>(30 + (al * 97) % 160),
                   static_cast<uint8_t>(60 + (al * 29) % 170)};
    // The ranges above keep each channel within a byte: red ends between 146 and 235, green
    // between 137 and 190, blue between 110 and 166. Album 0 fades from (40, 30, 60) to (235, 190,
    // 110).
    const Rgb to{static_cast<uint8_t>(255 - from.r / 2), static_cast<uint8_t>(200 - from.g / 3),
                 static_cast<uint8_t>(90 + from.b / 3)};
    const std::string png = gradient_png(from.r, from.g, from.b, to.r, to.g, to.b, 32);
    // Every speaker serves the art itself, so the runtimes must exist before the library is
    // loaded; one added later would lack these images.
    for (SpeakerRuntime& rt : runtime) {
      rt.resources[art] = {"image/png", png};
    }

    // An artist's albums are consecutive, so the first of each three adds the artist and its share
    // folder exactly once, and lends the artist its art.
    if (al % kAlbumsPerArtist == 0) {
      Item person = container(artist_id, "A:ARTIST", artist,
                              "object.container.person.musicArtist", container_uri(artist_id));
      person.album_art = art;
      artist_list.push_back(person);
      containers[share_id].push_back(
          container(folder_artist, share_id, artist, "object.container"));
    }
    Item album_item = container(album_id, "A:ALBUM", album,
                                "object.container.album.musicAlbum", container_uri(album_id));
    album_item.creator = artist;
    album_item.album_art = art;
    album_list.push_back(album_item);
    // Only id and parent differ from the A:ALBUM entry. The URI still names the A:ALBUM container,
    // so both listings queue the same album.
    containers[artist_id].push_back(
        with_parent(album_item, artist_album_id, artist_id));
    Item folder = container(folder_album, folder_artist, album, "object.container");
    folder.album_art = art;
    containers[folder_artist].push_back(folder);

    // The running count `made` carries over from album to album and stops the last one early when
    // the tracks don't fill it.
    for (size_t t = 0; t < kTracksPerAlbum && made < tracks; ++t, ++made) {
      const std::string title = fmt::format("{} {}", kFirst[(made * 11 + t) % kFirst.size()],
                                            kSecond[(made * 7 + al) % kSecond.size()]);
      // Minutes run from 2 to 6, so the literal zero before them always gives two digits: track 7
      // lasts 0:04:59.
      Item song = track(title, artist, album,
                        fmt::format("0:0{}:{:02}", 2 + (made % 5), (made * 17) % 60));
      song.uri = fmt::format("x-file-cifs://nas/music/{}/{}/{:02}%20{}.flac", encode(artist),
                             encode(album), t + 1, encode(title));
      song.protocol_info = "x-file-cifs:*:audio/flac:*";
      song.album_art = art;
      // Ids use the track's running number because titles repeat once the word pairs run out. It
      // follows the order of generation, so in lists sorted by title the ids are not ascending.
      const std::string key = fmt::format("{:05}", made);
      containers[album_id].push_back(with_parent(song, album_id + "/" + key, album_id));
      containers[artist_album_id].push_back(
          with_parent(song, artist_album_id + "/" + key, artist_album_id));
      containers[folder_album].push_back(with_parent(song, folder_album + "/" + key, folder_album));
      track_list.push_back(with_parent(song, "A:TRACKS/" + key, "A:TRACKS"));
      genres[genre].push_back(with_parent(song, "A:GENRE/" + genre + "/" + key, "A:GENRE/" + genre));
      // Composers rotate by track, while the genre is set by album: a full album has one genre and
      // all ten composers.
      const std::string composer(kComposers[made % kComposers.size()]);
      composers[composer].push_back(
          with_parent(song, "A:COMPOSER/" + composer + "/" + key, "A:COMPOSER/" + composer));
    }
  }
  // Only genres that received a track get a container, so a small library lists fewer than eight.
  // The songs are sorted before the move, since the local list is given up there.
  for (auto& [name, songs] : genres) {
    containers["A:GENRE"].push_back(container("A:GENRE/" + name, "A:GENRE", name,
                                              "object.container.genre.musicGenre",
                                              container_uri("A:GENRE/" + name)));
    sort_by_title(songs);
    containers["A:GENRE/" + name] = std::move(songs);
  }
  for (auto& [name, songs] : composers) {
    containers["A:COMPOSER"].push_back(container("A:COMPOSER/" + name, "A:COMPOSER", name,
                                                 "object.container.person.composer",
                                                 container_uri("A:COMPOSER/" + name)));
    sort_by_title(songs);
    containers["A:COMPOSER/" + name] = std::move(songs);
  }
  // The copies keep their A:ARTIST/ ids, so opening an album artist leads to the same album lists;
  // only the parent changes.
  containers["A:ALBUMARTIST"] = artist_list;
  for (Item& person : containers["A:ALBUMARTIST"]) {
    person.parent_id = "A:ALBUMARTIST";
  }
  // Track lists of single albums are left out here on purpose of their order: they stay in disc
  // order under A:ALBUM, under the artist and in the share folders.
  for (const char* list : {"A:ARTIST", "A:ALBUMARTIST", "A:ALBUM", "A:TRACKS", "A:GENRE",
                           "A:COMPOSER"}) {
    sort_by_title(containers[list]);
  }
  // Sorts each artist's albums and the matching share folders. The title serves as the folder
  // name, so it must remain the exact artist name used to build those keys.
  for (const Item& person : artist_list) {
    sort_by_title(containers[person.id]);
    sort_by_title(containers[share_id + "/" + person.title]);
  }
  sort_by_title(containers[share_id]);
  load_favourites_and_radio();
}

// Expects the album and track lists to be sorted already, as its picks go by position. With an
// empty library it still adds the stations, the favourites that need no tracks, and empty
// playlists.
void Sim::Impl::load_favourites_and_radio() {
  auto& containers = shared.containers;
  std::vector<Item>& radio = containers["R:0/0"];
  const std::array<std::pair<std::string_view, std::string_view>, 5> stations = {{
      {"Radio Meridian", "s10001"},
      {"Coastline FM", "s10002"},
      {"Night Owl Jazz", "s10003"},
      {"Public Classics", "s10004"},
      {"Deep Focus", "s10005"},
  }};
  uint32_t n = 0;
  for (const auto& [name, code] : stations) {
    Item station;
    station.id = fmt::format("R:0/0/{}", n++);
    station.parent_id = "R:0/0";
    station.title = std::string(name);
    station.upnp_class = "object.item.audioItem.audioBroadcast";
    station.uri = fmt::format("x-sonosapi-stream:{}?sid=254&flags=8224&sn=0", code);
    station.protocol_info = "x-sonosapi-stream:*:*:*";
    radio.push_back(station);
  }

  std::vector<Item>& favourites = containers["FV:2"];
  // Builds the outer entry for the favourites list and wraps a copy of the original item, with its
  // own id and parent, as DIDL in res_md. Id and ordinal both come from the list size before the
  // push: the first favourite is FV:2/1 with ordinal 0.
  auto favourite = [&](const Item& of, std::string uri, std::string type, std::string inner_class,
                       std::string description) {
    Item fav;
    fav.id = fmt::format("FV:2/{}", favourites.size() + 1);
    fav.parent_id = "FV:2";
    fav.title = of.title;
    fav.upnp_class = "object.itemobject.item.sonos-favorite";
    fav.uri = std::move(uri);
    fav.protocol_info = "x-rincon-cpcontainer:*:*:*";
    fav.album_art = of.album_art;
    fav.ordinal = static_cast<uint32_t>(favourites.size());
    fav.type = std::move(type);
    fav.description = std::move(description);
    Item inner = of;
    inner.upnp_class = std::move(inner_class);
    fav.res_md = inner.didl();
    favourites.push_back(fav);
  };
  const std::vector<Item>& albums = containers["A:ALBUM"];
  const std::vector<Item>& songs = containers["A:TRACKS"];
  for (size_t i = 0; i < std::min<size_t>(albums.size(), 6); ++i) {
    // Steps of 7 spread the picks over the alphabet: with 300 albums they are 0, 7, 14, 21, 28 and
    // 35. The loop doesn't run for an empty list, which also avoids a modulo by zero.
    const Item& album = albums[i * 7 % albums.size()];
    favourite(album, album.uri, "instantPlay", "object.container.album.musicAlbum",
              album.creator);
  }
  for (size_t i = 0; i < std::min<size_t>(songs.size(), 4); ++i) {
    const Item& song = songs[i * 13 % songs.size()];
    favourite(song, song.uri, "instantPlay", "object.item.audioItem.musicTrack", song.creator);
  }
  for (size_t i = 0; i < 2 && i < radio.size(); ++i) {
    favourite(radio[i], radio[i].uri, "instantPlay", "object.item.audioItem.audioBroadcast",
              "Radio station");
  }
  // A favourite of a streaming service only the phone app can open.
  Item service;
  service.title = "Discover Weekly Mix";
  favourite(service, "", "shortcut", "object.container.playlistContainer", "Streaming service");

  // Saved playlists, each of some library tracks.
  std::vector<Item>& playlists = containers["SQ:"];
  const std::array<std::string_view, 3> names = {"Dinner Party", "Morning Run", "Sunday Slow"};
  for (const std::string_view name : names) {
    const uint32_t id = shared.next_saved_queue++;
    Item list = container(fmt::format("SQ:{}", id), "SQ:", std::string(name),
                          "object.container.playlistContainer",
                          fmt::format("file:///jffs/settings/savedqueues.rsq#{}", id));
    std::vector<Item>& entries = containers[list.id];
    // Playlist 1 has up to 17 entries, playlist 2 up to 22. With 3000 songs, playlist 1 takes
    // positions 101, 132, 163 and so on. Entry ids count positions in the playlist, not library
    // tracks.
    for (size_t i = 0; i < std::min<size_t>(songs.size(), 12 + id * 5); ++i) {
      const Item& song = songs[(i * 31 + id * 101) % songs.size()];
      entries.push_back(with_parent(song, fmt::format("{}/{}", list.id, i), list.id));
    }
    // The art must be set before the list is copied into the playlists and the favourite below.
    if (!entries.empty()) {
      list.album_art = entries.front().album_art;
    }
    playlists.push_back(list);
    if (id == 1) {
      favourite(list, list.uri, "instantPlay", "object.container.playlistContainer",
                "Sonos Playlist");
    }
  }
}

// Returns null when the id is no search or its list doesn't exist, but an empty result when
// nothing matches. A result points at the caller's `storage`, so it lasts only as long as that
// vector is left alone.
const std::vector<Item>* search_container(const Shared& shared, std::string_view id,
                                          std::vector<Item>& storage) {
  static constexpr std::array<std::string_view, 3> kSearchable = {"A:ARTIST:", "A:ALBUM:",
                                                                  "A:TRACKS:"};
  for (const std::string_view prefix : kSearchable) {
    // The trailing colon in each prefix keeps "A:ALBUMARTIST:x" and plain ids such as "A:ALBUM/x"
    // from counting as an album search.
    if (!id.starts_with(prefix)) {
      continue;
    }
    const std::string list(prefix.substr(0, prefix.size() - 1));
    const auto it = shared.containers.find(list);
    if (it == shared.containers.end()) {
      return nullptr;
    }
    // "A:TRACKS:night%20li" gives the term "night li", which finds "Night Lights". An empty term
    // matches every item.
    const std::string term = lower(percent_decode(id.substr(prefix.size())));
    storage.clear();
    // Matches anywhere in the title and keeps the list's order, so results stay sorted.
    for (const Item& item : it->second) {
      if (lower(item.title).find(term) != std::string::npos) {
        storage.push_back(item);
      }
    }
    return &storage;
  }
  return nullptr;
}

}  // namespace wexo_sim
