/*
 * Turns content directory replies into browse and queue items, and decides how an item can be
 * played. parse_browse yields DIDL objects; browse_item or queue_item then maps each one, with art
 * made absolute on the speaker's base URL. Favourites take their own path: classify sorts them by
 * URI and by the class in their stored metadata, and favourite_item keeps that metadata in the
 * item so that play_plan can classify it again later. The rest are small text helpers for sorting,
 * index letters, encoding and URL detection. Nothing is kept between calls.
 */
#include "upnp/content.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "model/text.h"
#include "upnp/hms.h"
#include "upnp/xml.h"

namespace wexo_upnp::content {

using wexo_model::BrowseItem;
using wexo_model::ItemKind;
using wexo_model::QueueItem;
using wexo_model::trim_unicode;

namespace {

// Matched against the whole scheme, case included, not as prefixes: "x-sonosapi-hls-static" is not
// a stream although "x-sonosapi-hls" is.
constexpr std::array<std::string_view, 6> kStreamSchemes = {
    "aac",
    "hls-radio",
    "x-sonosapi-hls",
    "x-sonosapi-radio",
    "x-sonosapi-stream",
    "x-rincon-mp3radio",
};

// The text before the first ':', or the whole text when there is none.
std::string_view scheme_of(std::string_view uri) {
  return uri.substr(0, uri.find(':'));
}

bool is_stream_scheme(std::string_view uri) {
  const std::string_view scheme = scheme_of(uri);
  return std::find(kStreamSchemes.begin(), kStreamSchemes.end(), scheme) != kStreamSchemes.end();
}

// The class of the first object of a favourite's stored DIDL-Lite; empty when there is none.
std::string inner_class(const std::optional<std::string>& res_md) {
  // Missing, unreadable and empty metadata all give an empty class, which matches no prefix in
  // classify; the favourite is then judged by its URI alone.
  if (!res_md) {
    return {};
  }
  const auto objects = didl::parse_didl(*res_md);
  if (!objects || objects->empty()) {
    return {};
  }
  return objects->front().class_;
}

// The order of the tests decides. A blank URI or the type "shortcut" wins over everything else,
// and a stream scheme wins over a container class. Whatever matches no test is Other, which
// play_plan treats as something to try directly first.
FavouriteKind classify(const std::optional<std::string>& item_type, std::string_view uri,
                       std::string_view inner) {
  const std::string_view trimmed = trim_unicode(uri);
  if (trimmed.empty() || item_type == "shortcut") {
    return FavouriteKind::Shortcut;
  }
  if (is_stream_scheme(trimmed) || inner.starts_with(kBroadcastClass)) {
    return FavouriteKind::Stream;
  }
  if (scheme_of(trimmed) == "x-rincon-cpcontainer" || inner.starts_with("object.container")) {
    return FavouriteKind::Container;
  }
  return FavouriteKind::Other;
}

// The object's URI when it holds more than white space.
std::optional<std::string> usable_uri(const std::optional<std::string>& uri) {
  if (!uri || trim_unicode(*uri).empty()) {
    return std::nullopt;
  }
  return uri;
}

BrowseItem favourite_item(const didl::DidlObject& object, std::string_view base_url) {
  const FavouriteKind kind = classify_favourite(object);
  BrowseItem item;
  item.id = object.id;
  item.parent_id = object.parent_id;
  item.title = object.title;
  item.kind = ItemKind::Favourite;
  const std::optional<std::string> uri = usable_uri(object.uri);
  // A stream's art is requested from the speaker by its URI, and an album art URI on the object is
  // passed over. The other kinds use that album art URI.
  if (kind == FavouriteKind::Stream && uri) {
    item.art_key = getaa_url(base_url, *uri);
  } else {
    item.art_key = art_url(object.album_art_uri, base_url);
  }
  item.subtitle = object.description;
  // A shortcut is left without a URI even if the object had one, and this is what makes play_plan
  // answer NotPlayable for it.
  if (kind != FavouriteKind::Shortcut) {
    item.uri = uri;
  }
  // This is the favourite's inner DIDL-Lite, not metadata built from the object as browse_item
  // does; play_plan reads the class from it.
  item.metadata = object.res_md;
  item.playable = kind != FavouriteKind::Shortcut;
  item.queueable = kind == FavouriteKind::Container || kind == FavouriteKind::Other;
  item.browsable = false;
  return item;
}

// Decodes the UTF-8 sequence at `pos` and advances past it. A byte that does not start a
// well-formed sequence (overlong forms and surrogates included) reads as U+FFFD and is skipped.
char32_t next_code_point(std::string_view s, size_t& pos) {
  constexpr char32_t kReplacement = 0xFFFD;
  // `pos` must be below the size on entry. It moves past the first byte at once, so every call
  // makes progress, and a failure below leaves it on the next byte, where decoding resumes.
  const auto b0 = static_cast<unsigned char>(s[pos++]);
  if (b0 < 0x80) {
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // `len` counts the bytes still to come and `min` is the smallest value that needs that many. For
  // E2 82 AC the first byte gives 2, and the next two shift in six bits each: 0x82, then 0x20AC.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return kReplacement;
  }
  // Checked before the loop so that a sequence cut off at the end of the text is not read past it.
  if (s.size() - pos < len) {
    return kReplacement;
  }
  for (size_t i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects values that a shorter sequence could hold, such as E0 80 80 for 0, as well as
  // surrogates and values beyond the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return kReplacement;
  }
  pos += len;
  return cp;
}

bool is_letter_or_digit(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) {
    return true;
  }
  // The number categories go beyond decimal digits, so a sign such as a one-half fraction also
  // counts and ends the search in index_letter.
  const auto category = u_charType(code);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// Latin-1 and Latin Extended-A letters (lower case) that index under a plain ASCII letter.
char fold_latin(char32_t c) {
  // ASCII passes through unchanged, digits included; index_letter checks afterwards that the
  // result lies between 'a' and 'z'.
  if (c < 0x80) {
    return static_cast<char>(c);
  }
  switch (c) {
    case U'\u00DF':
      return 's';
    case U'\u00E0':
    case U'\u00E1':
    case U'\u00E2':
    case U'\u00E3':
    case U'\u00E4':
    case U'\u00E5':
    case U'\u00E6':
      return 'a';
    case U'\u00E7':
      return 'c';
    case U'\u00E8':
    case U'\u00E9':
    case U'\u00EA':
    case U'\u00EB':
      return 'e';
    case U'\u00EC':
    case U'\u00ED':
    case U'\u00EE':
    case U'\u00EF':
      return 'i';
    case U'\u00F1':
      return 'n';
    case U'\u00F2':
    case U'\u00F3':
    case U'\u00F4':
    case U'\u00F5':
    case U'\u00F6':
    case U'\u00F8':
    case U'\u0153':
      return 'o';
    case U'\u00F9':
    case U'\u00FA':
    case U'\u00FB':
    case U'\u00FC':
      return 'u';
    case U'\u00FD':
    case U'\u00FF':
      return 'y';
    default:
      // '~' marks a character with no plain letter, and index_letter files such titles under it.
      return '~';
  }
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

ArgList browse_args(std::string_view object_id, uint32_t start, uint32_t count, bool metadata) {
  // A count of 0 is raised to 1, because in UPnP a RequestedCount of 0 asks for all entries and
  // would get round the upper limit.
  const uint32_t requested = std::clamp<uint32_t>(count, 1, kMaxBrowseCount);
  return {
      {"ObjectID", std::string(object_id)},
      {"BrowseFlag", metadata ? "BrowseMetadata" : "BrowseDirectChildren"},
      {"Filter", std::string(kBrowseFilter)},
      {"StartingIndex", std::to_string(start)},
      {"RequestedCount", std::to_string(requested)},
      {"SortCriteria", ""},
  };
}

// Only a Result that fails to parse makes the call fail. A number that is missing or unreadable
// counts as 0.
wexo_model::Result<BrowseResult> parse_browse(const Reply& reply) {
  const auto text_of = [&reply](std::string_view name) -> std::string_view {
    const auto it = reply.find(name);
    return it == reply.end() ? std::string_view() : std::string_view(it->second);
  };
  const auto number_of = [&text_of](std::string_view name) {
    return wexo_model::parse_u32(trim_unicode(text_of(name))).value_or(0);
  };
  WEXO_TRY(objects, didl::parse_didl(text_of("Result")));
  BrowseResult result;
  const size_t count = std::min<size_t>(objects.size(), std::numeric_limits<uint32_t>::max());
  // The total is never below the number of objects received: 40 objects with no TotalMatches give
  // 40. The count is taken before the objects are moved out below.
  result.total = std::max(number_of("TotalMatches"), static_cast<uint32_t>(count));
  result.update_id = number_of("UpdateID");
  result.objects = std::move(objects);
  return result;
}

// Maps a class by prefix, so vendor subclasses keep the kind of their base. Specific classes must
// be tested before the general "object.container" and "object.item" tests, which would otherwise
// claim them.
ItemKind item_kind(std::string_view c, bool is_container) {
  constexpr std::string_view kPlaylist = "object.container.playlistContainer";
  if (c.starts_with(kBroadcastClass)) {
    return ItemKind::Radio;
  }
  if (c.starts_with("object.item.audioItem.musicTrack")) {
    return ItemKind::Track;
  }
  if (c.starts_with("object.container.person.musicArtist")) {
    return ItemKind::Artist;
  }
  if (c.starts_with("object.container.person.composer")) {
    return ItemKind::Composer;
  }
  // "object.container.albumlist" is a folder of albums, not an album.
  if (c == "object.container.album" || c.starts_with("object.container.album.")) {
    return ItemKind::Album;
  }
  if (c.starts_with("object.container.genre")) {
    return ItemKind::Genre;
  }
  if (c == kPlaylist) {
    return ItemKind::Playlist;
  }
  // Subclasses of the playlist class become Other. Without this test they would fall through to
  // the container test and show up as folders.
  if (c.starts_with(kPlaylist)) {
    return ItemKind::Other;
  }
  if (is_container || c.starts_with("object.container")) {
    return ItemKind::Folder;
  }
  if (c.starts_with("object.item")) {
    return ItemKind::Track;
  }
  return ItemKind::Other;
}

FavouriteKind classify_favourite(const didl::DidlObject& object) {
  // The URI and class texts are temporaries that classify sees through views. They last until it
  // returns, and the result is a plain enum, so no view outlives them.
  return classify(object.item_type, object.uri.value_or(""), inner_class(object.res_md));
}

BrowseItem browse_item(const didl::DidlObject& object, std::string_view base_url, bool favourite) {
  if (favourite) {
    return favourite_item(object, base_url);
  }
  BrowseItem item;
  item.id = object.id;
  item.parent_id = object.parent_id;
  item.title = object.title;
  item.kind = item_kind(object.class_, object.is_container);
  item.uri = usable_uri(object.uri);
  item.playable = item.uri.has_value();
  // `playable` is tested first because the URI is dereferenced at the end of the condition.
  // Stations and stream URIs can be played but not queued.
  item.queueable =
      item.playable && item.kind != ItemKind::Radio && !is_stream_scheme(trim_unicode(*item.uri));
  if (item.kind == ItemKind::Track) {
    if (object.creator && object.album) {
      // Each part keeps to the metadata bound; the line made of both must too.
      item.subtitle = wexo_model::bounded_text(*object.creator + std::string(kSubtitleSeparator) +
                                               *object.album);
    } else {
      item.subtitle = object.creator ? object.creator : object.album;
    }
  } else {
    item.subtitle = object.creator;
  }
  // The test is for presence, not content: a blank album art URI gives no art at all and does not
  // fall back to the station logo.
  if (object.album_art_uri) {
    item.art_key = art_url(object.album_art_uri, base_url);
  } else if (item.playable && !item.queueable) {
    // Stations carry no art of their own; the speaker serves a logo for the stream URI.
    item.art_key = getaa_url(base_url, *item.uri);
  }
  if (item.playable) {
    item.metadata = queue_metadata(object);
  }
  item.browsable = object.is_container;
  return item;
}

// Decides from the finished item alone, without the DIDL object. Radio is always played directly,
// other non-favourites by their scheme, and favourites by a second classification.
PlayPlan play_plan(const BrowseItem& item) {
  const std::string_view uri = item.uri ? trim_unicode(*item.uri) : std::string_view();
  if (uri.empty() || !item.playable) {
    return PlayPlan::NotPlayable;
  }
  if (item.kind == ItemKind::Radio) {
    return PlayPlan::Direct;
  }
  if (item.kind != ItemKind::Favourite) {
    return is_stream_scheme(uri) ? PlayPlan::Direct : PlayPlan::Queue;
  }
  // The item type is no longer known here and is not needed: a shortcut favourite has no URI and
  // has already returned above.
  switch (classify(std::nullopt, uri, inner_class(item.metadata))) {
    case FavouriteKind::Stream:
      return PlayPlan::Direct;
    case FavouriteKind::Container:
      return PlayPlan::Queue;
    case FavouriteKind::Other:
      return PlayPlan::DirectThenQueue;
    case FavouriteKind::Shortcut:
      break;
  }
  return PlayPlan::NotPlayable;
}

QueueItem queue_item(const didl::DidlObject& object, uint32_t fallback_position,
                     std::string_view base_url) {
  QueueItem item;
  item.position = fallback_position;
  // The position is the number after the last slash of the id: "Q:0/17" gives 17. An id without a
  // slash, or with something else after it, gets the caller's fallback.
  const size_t slash = object.id.rfind('/');
  if (slash != std::string::npos) {
    item.position = wexo_model::parse_u32(std::string_view(object.id).substr(slash + 1))
                        .value_or(fallback_position);
  }
  item.title = object.title;
  item.artist = object.creator;
  item.album = object.album;
  if (object.duration) {
    item.duration_ms = parse_hms(*object.duration);
  }
  item.art_key = art_url(object.album_art_uri, base_url);
  return item;
}

// Describes the object by id, parent, title and class only; creator, album and art are not
// carried. The four values are escaped, since a title with '&' or '<' would otherwise break the
// XML. The element name is used for both the opening and the closing tag.
std::string queue_metadata(const didl::DidlObject& object) {
  const std::string_view element = object.is_container ? "container" : "item";
  return fmt::format(
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
      "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
      "<{0} id=\"{1}\" parentID=\"{2}\" restricted=\"true\">"
      "<dc:title>{3}</dc:title><upnp:class>{4}</upnp:class>"
      "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">"
      "RINCON_AssociatedZPUDN</desc></{0}></DIDL-Lite>",
      element, xml::escape(object.id), xml::escape(object.parent_id), xml::escape(object.title),
      xml::escape(object.class_));
}

void sort_by_ordinal(std::vector<didl::DidlObject>& objects) {
  // The comparison below dereferences both ordinals, so a single object without one leaves the
  // whole list in its received order. Equal ordinals also keep that order.
  if (objects.size() < 2 ||
      !std::all_of(objects.begin(), objects.end(),
                   [](const didl::DidlObject& object) { return object.ordinal.has_value(); })) {
    return;
  }
  std::stable_sort(
      objects.begin(), objects.end(),
      [](const didl::DidlObject& a, const didl::DidlObject& b) { return *a.ordinal < *b.ordinal; });
}

std::vector<std::pair<std::string, uint32_t>> parse_container_update_ids(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    // At the last piece `comma` is npos, and the oversized length makes substr take the rest of
    // the text.
    pieces.push_back(trim_unicode(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  std::vector<std::pair<std::string, uint32_t>> pairs;
  // Steps by two, so a bad pair is skipped without shifting the ones after it: "A,x,B,2" gives
  // only B with 2. A last piece without a partner is ignored.
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const std::optional<uint32_t> version = wexo_model::parse_u32(pieces[i + 1]);
    if (!pieces[i].empty() && version) {
      pairs.emplace_back(std::string(pieces[i]), *version);
    }
  }
  return pairs;
}

char index_letter(std::string_view title) {
  for (size_t pos = 0; pos < title.size();) {
    const char32_t c = next_code_point(title, pos);
    // Leading quotes, brackets, spaces and undecodable bytes are skipped, so a title in quotes is
    // filed under its first letter. A title with no letter or digit ends at '#', as one starting
    // with an ASCII digit does.
    if (!is_letter_or_digit(c)) {
      continue;
    }
    if (c >= U'0' && c <= U'9') {
      return '#';
    }
    const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    const char folded = fold_latin(lower);
    return folded >= 'a' && folded <= 'z' ? folded : '~';
  }
  return '#';
}

std::string url_encode(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The byte must be unsigned: a negative char would give a wrong index into kHex. A space
    // becomes "%20", and a UTF-8 letter becomes one escape per byte, such as "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> art_url(const std::optional<std::string>& album_art_uri,
                                   std::string_view base_url) {
  if (!album_art_uri) {
    return std::nullopt;
  }
  const std::string_view uri = trim_unicode(*album_art_uri);
  if (uri.empty()) {
    return std::nullopt;
  }
  if (uri.starts_with("https://")) {
    return std::string(uri);
  }
  // Only https is handled here; lan_art, which gives none for https, resolves everything else.
  return lan_art(album_art_uri, base_url);
}

std::optional<std::string> lan_art(const std::optional<std::string>& album_art_uri,
                                   std::string_view base_url) {
  if (!album_art_uri) {
    return std::nullopt;
  }
  const std::string_view uri = trim_unicode(*album_art_uri);
  if (uri.empty() || uri.starts_with("https://")) {
    return std::nullopt;
  }
  if (uri.starts_with("http://")) {
    return std::string(uri);
  }
  // Relative paths are joined with exactly one added slash when they lack their own. The base is
  // used as given, so an empty one leaves a bare path.
  if (uri.starts_with('/')) {
    return fmt::format("{}{}", base_url, uri);
  }
  return fmt::format("{}/{}", base_url, uri);
}

std::string getaa_url(std::string_view base_url, std::string_view uri) {
  // The URI is encoded so that its own '?', '&' and '=' stay part of the value and are not read as
  // parts of the outer URL.
  return fmt::format("{}{}{}", base_url, kArtPath, url_encode(uri));
}

bool looks_like_url(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) {
    return false;
  }
  // White space inside the text rules out a URL even if an extension follows. The text is decoded
  // by code point because Unicode spaces take several bytes.
  for (size_t pos = 0; pos < trimmed.size();) {
    if (wexo_model::is_unicode_space(next_code_point(trimmed, pos))) {
      return false;
    }
  }
  std::string lower(trimmed);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (contains(lower, "://")) {
    return true;
  }
  if (contains(trimmed, "=") && contains(trimmed, "&")) {
    return true;
  }
  // The extension may stand anywhere, so that "a.mp3?id=4" is recognised; the lowered copy makes
  // "A.MP3" match too.
  for (const std::string_view extension : {".mp3", ".aac", ".m3u8", ".m4a", ".pls", ".ogg"}) {
    if (contains(lower, extension)) {
      return true;
    }
  }
  return false;
}

}  // namespace wexo_upnp::content
