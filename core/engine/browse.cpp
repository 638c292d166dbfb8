// Browsing a household's content directory and deleting saved playlists.

#include "engine/content_ops.h"

#include "runtime/coroutine_frames.h"

#include <algorithm>
#include <utility>

namespace wexo_core::content {

using engine::PlayerAddress;
using wexo_model::BrowseItem;
using wexo_model::BrowsePage;
using wexo_model::WexoError;
using wexo_upnp::content::BrowseResult;
using wexo_upnp::soap::Reply;
using wexo_upnp::soap::Service;

namespace {

// Compared with the whole object id in browse, so an entry below it such as "FV:2/3" takes the
// plain path.
constexpr std::string_view kFavourites = "FV:2";
// Serves twice: as the prefix a deletable id must carry, and as the container named in the
// ContentChanged event.
constexpr std::string_view kSavedPlaylists = "SQ:";

}  // namespace

asio::awaitable<Result<BrowseResult>> browse_children(std::shared_ptr<Engine> engine,
                                                      std::string player_id, std::string base_url,
                                                      std::string object_id, uint32_t start,
                                                      uint32_t count) {
  wexo_upnp::soap::Args args = wexo_upnp::content::browse_args(object_id, start, count, false);
  const Result<Reply> reply = co_await engine->send_action(
      std::move(player_id), std::move(base_url), Service::ContentDirectory, std::string("Browse"),
      std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  co_return wexo_upnp::content::parse_browse(*reply);
}

asio::awaitable<Result<BrowsePage>> browse(std::shared_ptr<Engine> engine, std::string household_id,
                                           std::string object_id, uint32_t start, uint32_t count) {
  Result<PlayerAddress> player = engine->browse_target(household_id);
  if (!player) {
    co_return std::move(player).error();
  }
  // The player's fields and the object id are copied, not moved, because all but the player id are
  // needed again after the wait: base_url to build the items, object_id to recognise the
  // favourites.
  Result<BrowseResult> result = co_await browse_children(engine, player->player_id,
                                                         player->base_url, object_id, start, count);
  if (!result) {
    co_return std::move(result).error();
  }
  const bool favourites = object_id == kFavourites;
  if (favourites) {
    // Sorts only the objects of this reply, and must come before the loop below, which keeps their
    // order in the page.
    wexo_upnp::content::sort_by_ordinal(result->objects);
  }
  BrowsePage page;
  page.items.reserve(result->objects.size());
  for (const wexo_upnp::didl::DidlObject& object : result->objects) {
    page.items.push_back(wexo_upnp::content::browse_item(object, player->base_url, favourites));
  }
  page.start = start;
  // Taken from the parsed reply, not from items.size(), since one page may hold only part of the
  // container.
  page.total = result->total;
  page.update_id = result->update_id;
  co_return page;
}

// "SQ:12" passes; "SQ:1a" and "SQ:1/2" fail at the digit test. The bare "SQ:" needs the size
// check, because all_of is true for an empty range.
bool is_saved_playlist_id(std::string_view object_id) {
  if (!object_id.starts_with(kSavedPlaylists) || object_id.size() == kSavedPlaylists.size()) {
    return false;
  }
  const std::string_view digits = object_id.substr(kSavedPlaylists.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The id goes into DestroyObject exactly as given, so the check at the top is what keeps other
// kinds of object from being deleted through here.
asio::awaitable<Result<void>> delete_playlist(std::shared_ptr<Engine> engine,
                                              std::string household_id, std::string object_id) {
  if (!is_saved_playlist_id(object_id)) {
    co_return WexoError::unsupported("deleting anything but a Sonos playlist");
  }
  Result<PlayerAddress> player = engine->browse_target(household_id);
  if (!player) {
    co_return std::move(player).error();
  }
  wexo_upnp::soap::Args args{{"ObjectID", object_id}};
  const Result<Reply> reply =
      co_await engine->send_action(player->player_id, player->base_url, Service::ContentDirectory,
                                   std::string("DestroyObject"), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  // With live events the speaker's SavedQueuesUpdateID notification announces the change.
  if (engine->polling()) {
    // Reached only after the speaker accepted the deletion, so a failed one announces nothing. The
    // event names the container, not the deleted playlist.
    engine->emit({wexo_model::ContentChanged{household_id, std::string(kSavedPlaylists)}});
  }
  co_return Result<void>();
}

}  // namespace wexo_core::content
