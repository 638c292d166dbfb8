// The content operations of the core object: browsing, the queue, playing an item, library
// search and album art. Each runs its body (engine/content_ops.h) through the blocking runner;
// the letter index and playing an item may make many requests one after another and get the
// longer limit.

#include "engine/content_ops.h"
#include "lib/facade.h"

namespace wexo_core {

Result<wexo_model::BrowsePage> WexoCore::browse(std::string household_id, std::string object_id,
                                                uint32_t start, uint32_t count) {
  return run_blocking(limit(), content::browse(m_engine, std::move(household_id),
                                               std::move(object_id), start, count));
}

Result<uint32_t> WexoCore::browse_letter_index(std::string household_id, std::string object_id,
                                               std::string letter) {
  return run_blocking(limit(kLongLimitFactor),
                      content::browse_letter_index(m_engine, std::move(household_id),
                                                   std::move(object_id), std::move(letter)));
}

Result<void> WexoCore::delete_playlist(std::string household_id, std::string object_id) {
  return run_blocking(
      limit(), content::delete_playlist(m_engine, std::move(household_id), std::move(object_id)));
}

// max_px is part of the interface only: the bytes come back as stored, and scaling is the
// caller's business.
Result<art::ArtBytes> WexoCore::fetch_art(std::string art_key, uint32_t /*max_px*/) {
  const wexo_runtime::Executor blocking =
      m_runtime ? m_runtime->blocking_executor() : wexo_runtime::Executor();
  return run_blocking(limit(), content::fetch_art(m_engine, blocking, std::move(art_key)));
}

Result<void> WexoCore::play_item(std::string group_id, wexo_model::BrowseItem item,
                                 wexo_model::PlayAction action) {
  return run_blocking(limit(kLongLimitFactor),
                      content::play_item(m_engine, std::move(group_id), std::move(item), action));
}

Result<wexo_model::QueuePage> WexoCore::queue(std::string group_id, uint32_t start,
                                              uint32_t count) {
  return run_blocking(limit(), content::queue_page(m_engine, std::move(group_id), start, count));
}

Result<void> WexoCore::queue_clear(std::string group_id) {
  return run_blocking(limit(), content::queue_clear(m_engine, std::move(group_id)));
}

Result<void> WexoCore::queue_move(std::string group_id, uint32_t from, uint32_t to) {
  return run_blocking(limit(), content::queue_move(m_engine, std::move(group_id), from, to));
}

Result<void> WexoCore::queue_play_at(std::string group_id, uint32_t position) {
  return run_blocking(limit(), content::queue_play_at(m_engine, std::move(group_id), position));
}

Result<void> WexoCore::queue_remove(std::string group_id, uint32_t position) {
  return run_blocking(limit(), content::queue_remove(m_engine, std::move(group_id), position));
}

Result<void> WexoCore::queue_save(std::string group_id, std::string title) {
  return run_blocking(limit(),
                      content::queue_save(m_engine, std::move(group_id), std::move(title)));
}

Result<wexo_model::SearchResults> WexoCore::search_library(std::string household_id,
                                                           std::string term) {
  return run_blocking(limit(),
                      content::search_library(m_engine, std::move(household_id), std::move(term)));
}

}  // namespace wexo_core
