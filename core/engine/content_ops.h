#pragma once

// The bodies of the content operations: browsing a household's content directory, deleting a
// saved playlist, reading and editing a group's queue, playing an item, library search with its
// letter index, and album art. Each completes with its result or the first failure as a
// WexoError; nothing is retried or undone, and a body dropped at its caller's deadline stops where
// it waits.
//
//   Result<BrowsePage> page = co_await content::browse(engine, "Sonos_...", "FV:2", 0, 100);
//   Result<void> r = co_await content::play_item(engine, group_id, page->items[0],
//                                                PlayAction::PlayNow);
//
// Browsing, search and the letter index answer through the household's browse target (the
// focused coordinator when it belongs to the household). Queue operations and playing go to the
// group's coordinator. While the engine polls, changes announce themselves (QueueChanged,
// ContentChanged "SQ:") and start a refresh of the group; with live events the speakers'
// notifications do that.

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "model/records.h"
#include "model/result.h"
#include "runtime/asio.h"
#include "upnp/content.h"

namespace wexo_core::content {

namespace asio = wexo_runtime::asio;
using engine::Engine;
using engine::GroupTarget;
using wexo_model::Result;

// Log target of the content bodies.
inline constexpr std::string_view kContentTarget = "wexo_core::content";

// ---- browsing (browse.cpp)

// One ContentDirectory Browse of the direct children of `object_id` on one player: the count is
// kept within 1..100, the reply read with parse_browse. `player_id` only names the player in an
// Unreachable failure.
asio::awaitable<Result<wexo_upnp::content::BrowseResult>> browse_children(
    std::shared_ptr<Engine> engine, std::string player_id, std::string base_url,
    std::string object_id, uint32_t start, uint32_t count);

// One page of a container; "FV:2" (exactly) comes sorted by ordinal and built as favourites.
// The page's start is the caller's.
asio::awaitable<Result<wexo_model::BrowsePage>> browse(std::shared_ptr<Engine> engine,
                                                       std::string household_id,
                                                       std::string object_id, uint32_t start,
                                                       uint32_t count);

// "SQ:" followed by one or more ASCII digits.
bool is_saved_playlist_id(std::string_view object_id);

// Deletes a saved playlist. Any other id is refused before the household is looked at.
asio::awaitable<Result<void>> delete_playlist(std::shared_ptr<Engine> engine,
                                              std::string household_id, std::string object_id);

// ---- the queue (queue.cpp)

// An AVTransport action to the target's coordinator: ("InstanceID", "0") and then `args`.
asio::awaitable<Result<wexo_upnp::soap::Reply>> target_av_action(std::shared_ptr<Engine> engine,
                                                                 const GroupTarget& target,
                                                                 std::string action,
                                                                 wexo_upnp::soap::Args args);
// Makes the group play from its coordinator's queue (playback is not started).
asio::awaitable<Result<void>> select_queue(std::shared_ptr<Engine> engine,
                                           const GroupTarget& target);
// Seek to the track (0 is sent as 1), then Play.
asio::awaitable<Result<void>> play_track(std::shared_ptr<Engine> engine, const GroupTarget& target,
                                         uint32_t track);

asio::awaitable<Result<wexo_model::QueuePage>> queue_page(std::shared_ptr<Engine> engine,
                                                          std::string group_id, uint32_t start,
                                                          uint32_t count);
// Positions are 1-based; 0 is refused with fault 711 before anything else.
asio::awaitable<Result<void>> queue_move(std::shared_ptr<Engine> engine, std::string group_id,
                                         uint32_t from, uint32_t to);
asio::awaitable<Result<void>> queue_remove(std::shared_ptr<Engine> engine, std::string group_id,
                                           uint32_t position);
asio::awaitable<Result<void>> queue_clear(std::shared_ptr<Engine> engine, std::string group_id);
// The title is trimmed; an empty one is refused before anything else.
asio::awaitable<Result<void>> queue_save(std::shared_ptr<Engine> engine, std::string group_id,
                                         std::string title);
asio::awaitable<Result<void>> queue_play_at(std::shared_ptr<Engine> engine, std::string group_id,
                                            uint32_t position);

// ---- playing an item (play_item.cpp)

asio::awaitable<Result<void>> play_item(std::shared_ptr<Engine> engine, std::string group_id,
                                        wexo_model::BrowseItem item, wexo_model::PlayAction action);

// ---- library search and letter index (search.cpp)

// Artists, albums and tracks matching the trimmed term, three Browses at once. A speaker's UPnP
// fault on one of them gives an empty list; any other failure fails the search.
asio::awaitable<Result<wexo_model::SearchResults>> search_library(std::shared_ptr<Engine> engine,
                                                                  std::string household_id,
                                                                  std::string term);

// The letter a jump-bar entry stands for, as the code unit it is compared by: the first byte
// (an ASCII capital lowered), '#' for an empty text. Every index letter is ASCII, so the lead
// byte of any other character (0x80 and above) sorts after all of them, as the character does.
unsigned char target_letter(std::string_view letter);

// Where the entries of a title-ordered list that begin with `letter` start (0..total), found by
// bisection with one-object Browses.
asio::awaitable<Result<uint32_t>> browse_letter_index(std::shared_ptr<Engine> engine,
                                                      std::string household_id,
                                                      std::string object_id, std::string letter);

// ---- album art (art.cpp)

// Whether fetching the art key is refused while internet art is off (the shared art rule, with
// the engine's seam for literal addresses and the store's players).
bool internet_art_refuses(const Engine& engine, std::string_view key);

// The image bytes of an art key, from the art cache or downloaded and then cached: the bytes the
// cache holds, or the download itself, never a copy. `blocking` is the runtime's blocking pool,
// where the cache's file work runs.
asio::awaitable<Result<art::ArtBytes>> fetch_art(std::shared_ptr<Engine> engine,
                                                 wexo_runtime::Executor blocking, std::string key);

}  // namespace wexo_core::content
