// The content operations of the core object: browsing, the queue, playing an item, library
// search and album art.
//
// NOT BUILT YET: their bodies come with the content commands. Until then each runs through the
// blocking runner with its own limit (so the thread and runtime refusals already hold) and fails
// with Unsupported "not built yet".

#include "lib/facade.h"

namespace wexo_core {

namespace {

template <class T>
asio::awaitable<Result<T>> not_built() {
  co_return wexo_model::WexoError::unsupported("not built yet");
}

}  // namespace

Result<wexo_model::BrowsePage> WexoCore::browse(std::string, std::string, uint32_t, uint32_t) {
  return run_blocking(limit(), not_built<wexo_model::BrowsePage>());
}

Result<uint32_t> WexoCore::browse_letter_index(std::string, std::string, std::string) {
  return run_blocking(limit(kLongLimitFactor), not_built<uint32_t>());
}

Result<void> WexoCore::delete_playlist(std::string, std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<std::vector<uint8_t>> WexoCore::fetch_art(std::string, uint32_t) {
  return run_blocking(limit(), not_built<std::vector<uint8_t>>());
}

Result<void> WexoCore::play_item(std::string, wexo_model::BrowseItem, wexo_model::PlayAction) {
  return run_blocking(limit(kLongLimitFactor), not_built<void>());
}

Result<wexo_model::QueuePage> WexoCore::queue(std::string, uint32_t, uint32_t) {
  return run_blocking(limit(), not_built<wexo_model::QueuePage>());
}

Result<void> WexoCore::queue_clear(std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::queue_move(std::string, uint32_t, uint32_t) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::queue_play_at(std::string, uint32_t) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::queue_remove(std::string, uint32_t) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::queue_save(std::string, std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<wexo_model::SearchResults> WexoCore::search_library(std::string, std::string) {
  return run_blocking(limit(), not_built<wexo_model::SearchResults>());
}

}  // namespace wexo_core
