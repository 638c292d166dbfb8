// Library search (three Browses of the search containers at once) and the letter index of a
// title-ordered library list (a bisection with one-object Browses).

#include "engine/content_ops.h"

#include "runtime/coroutine_frames.h"

#include <array>
#include <optional>
#include <utility>

#include "engine/concurrent.h"
#include "model/text.h"

namespace wexo_core::content {

using engine::PlayerAddress;
using wexo_model::BrowseItem;
using wexo_model::SearchResults;
using wexo_model::WexoError;
using wexo_upnp::content::BrowseResult;

namespace {

// The order must match `lists` in `search_library`, which pairs containers and result lists by
// index.
constexpr std::array<std::string_view, 3> kSearchContainers = {
    "A:ARTIST:", "A:ALBUM:", "A:TRACKS:"};
// Asked of each container from index 0; matches beyond the first hundred are not fetched.
constexpr uint32_t kSearchCount = 100;

}  // namespace

asio::awaitable<Result<SearchResults>> search_library(std::shared_ptr<Engine> engine,
                                                      std::string household_id, std::string term) {
  const std::string_view trimmed = wexo_model::trim_unicode(term);
  // A blank term gives empty results without asking a speaker.
  if (trimmed.empty()) {
    co_return SearchResults{};
  }
  Result<PlayerAddress> player = engine->browse_target(household_id);
  if (!player) {
    co_return std::move(player).error();
  }
  const std::string encoded = wexo_upnp::content::url_encode(trimmed);

  // One slot per browse. The tasks write through pointers into this array, so it has to stay in
  // place until `run_all` has finished.
  std::array<std::optional<Result<BrowseResult>>, kSearchContainers.size()> outcomes;
  std::vector<asio::awaitable<void>> browses;
  for (size_t i = 0; i < kSearchContainers.size(); ++i) {
    browses.push_back(wexo_runtime::detail::store_result(
        browse_children(engine, player->player_id, player->base_url,
                        std::string(kSearchContainers[i]) + encoded, 0, kSearchCount),
        &outcomes[i]));
  }
  co_await engine::run_all(std::move(browses));

  SearchResults results;
  const std::array<std::vector<BrowseItem>*, kSearchContainers.size()> lists = {
      &results.artists, &results.albums, &results.tracks};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    // Relies on `run_all` having filled each slot; an empty one must not be dereferenced.
    const Result<BrowseResult>& outcome = *outcomes[i];
    if (!outcome) {
      // A speaker that refuses one search (no such index, say) leaves that list empty.
      if (outcome.error().is(WexoError::Kind::UpnpFault)) {
        continue;
      }
      // Other errors fail the whole search, even if an earlier container has already filled its
      // list.
      co_return outcome.error();
    }
    lists[i]->reserve(outcome->objects.size());
    for (const wexo_upnp::didl::DidlObject& object : outcome->objects) {
      lists[i]->push_back(wexo_upnp::content::browse_item(object, player->base_url, false));
    }
  }
  co_return results;
}

// Only the first byte counts: "B" gives 'b', "7" stays '7' and an empty string gives '#'.
unsigned char target_letter(std::string_view letter) {
  if (letter.empty()) {
    return '#';
  }
  const auto first = static_cast<unsigned char>(letter.front());
  if (first >= 'A' && first <= 'Z') {
    return static_cast<unsigned char>(first - 'A' + 'a');
  }
  return first;
}

asio::awaitable<Result<uint32_t>> browse_letter_index(std::shared_ptr<Engine> engine,
                                                      std::string household_id,
                                                      std::string object_id, std::string letter) {
  const unsigned char target = target_letter(letter);
  // '#' stands for the top of the list, so no speaker is asked.
  if (target == '#') {
    co_return 0u;
  }
  Result<PlayerAddress> player = engine->browse_target(household_id);
  if (!player) {
    co_return std::move(player).error();
  }
  // This one-object read is made for its `total`, the upper bound of the bisection.
  Result<BrowseResult> first =
      co_await browse_children(engine, player->player_id, player->base_url, object_id, 0, 1);
  if (!first) {
    co_return std::move(first).error();
  }
  uint32_t low = 0;
  uint32_t high = first->total;
  // Keys before `low` are below the target; positions from `high` on are at or above it, or past
  // the end. With keys a a b c m m s z and target 'm', the middles 4, 2 and 3 leave both bounds at
  // 4.
  while (low < high) {
    // Written this way because `low + high` could overflow 32 bits.
    const uint32_t middle = low + (high - low) / 2;
    Result<BrowseResult> probe =
        co_await browse_children(engine, player->player_id, player->base_url, object_id, middle, 1);
    if (!probe) {
      co_return std::move(probe).error();
    }
    if (probe->objects.empty()) {
      // The list ended before its announced total: nothing at or after the middle counts.
      high = middle;
      continue;
    }
    // Unsigned like the target, so bytes above 127 sort after the letters on both sides.
    const auto key =
        static_cast<unsigned char>(wexo_upnp::content::index_letter(probe->objects.front().title));
    if (key >= target) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  // When no key reaches the target this is the end of the list, not an error.
  co_return low;
}

}  // namespace wexo_core::content
