// A group's play queue: reading pages, moving, removing, clearing, saving and playing from a
// position. Everything goes to the group's coordinator, which holds the queue.

#include "engine/content_ops.h"

#include "runtime/coroutine_frames.h"

#include <limits>
#include <utility>

#include "model/text.h"

namespace wexo_core::content {

using wexo_model::QueuePage;
using wexo_model::WexoError;
using wexo_upnp::content::BrowseResult;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;
using wexo_upnp::soap::Service;

namespace {

// The speakers' own code for a seek or position outside the queue; the application already
// knows how to word it.
constexpr int32_t kIllegalPosition = 711;

// start + index + 1 without wrapping: a page at the very end of the range stays at the end.
uint32_t fallback_position(uint32_t start, size_t index) {
  // Widening start first makes the sum 64-bit. With start 100 and index 0 the result is 101; with
  // start 4294967295 and index 0 the sum is 4294967296, which is cut to 4294967295 instead of
  // wrapping to 0.
  const uint64_t position = uint64_t{start} + index + 1;
  return position > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(position);
}

// Resolves the group, sends the action and, after a success, announces the change while
// polling.
asio::awaitable<Result<Reply>> queue_action(std::shared_ptr<Engine> engine,
                                            const std::string& group_id, std::string action,
                                            Args args) {
  // group_id is a reference held across the awaits below. That works because each caller is a
  // coroutine that owns the string in its own frame and awaits this one to its end.
  Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return std::move(target).error();
  }
  Result<Reply> reply =
      co_await target_av_action(engine, *target, std::move(action), std::move(args));
  // An error leaves before the two calls below. play_item differs: it sends several requests, so
  // it makes both calls even when its attempt fails.
  if (!reply) {
    co_return reply;
  }
  engine->after_queue_change(*target);
  engine->confirm_group_now(target->coordinator_id);
  co_return reply;
}

// Keeps the error and drops the reply's values, for actions whose answer carries nothing the
// caller needs.
Result<void> discard(const Result<Reply>& reply) {
  if (!reply) {
    return reply.error();
  }
  return {};
}

}  // namespace

// Sends one AVTransport action to the group's coordinator, adding the InstanceID that callers
// leave out. It neither announces a queue change nor confirms the group; that stays with the
// callers. The target is held by reference and must outlive the await.
asio::awaitable<Result<Reply>> target_av_action(std::shared_ptr<Engine> engine,
                                                const GroupTarget& target, std::string action,
                                                Args args) {
  // InstanceID goes in front because UPnP wants arguments in the order the service declares them,
  // so callers must also list theirs in that order.
  Args full;
  full.reserve(args.size() + 1);
  full.emplace_back("InstanceID", "0");
  for (auto& arg : args) {
    full.push_back(std::move(arg));
  }
  co_return co_await engine->send_action(target.coordinator_id, target.base_url,
                                         Service::AVTransport, std::move(action), std::move(full));
}

// Makes the coordinator's own queue the transport source, replacing whatever was set before. It
// starts no playback, so callers follow it with play_track.
asio::awaitable<Result<void>> select_queue(std::shared_ptr<Engine> engine,
                                           const GroupTarget& target) {
  Args args{{"CurrentURI", "x-rincon-queue:" + target.coordinator_id + "#0"},
            {"CurrentURIMetaData", ""}};
  const Result<Reply> reply =
      co_await target_av_action(engine, target, std::string("SetAVTransportURI"), std::move(args));
  co_return discard(reply);
}

// Seeks to a 1-based queue entry, then starts playback. The track number refers to the current
// source, so callers make sure the queue is selected first.
asio::awaitable<Result<void>> play_track(std::shared_ptr<Engine> engine, const GroupTarget& target,
                                         uint32_t track) {
  // Track 0 is sent as 1, the first entry, so this function never refuses a zero itself.
  Args seek{{"Unit", "TRACK_NR"}, {"Target", std::to_string(track == 0 ? 1 : track)}};
  const Result<Reply> sought =
      co_await target_av_action(engine, target, std::string("Seek"), std::move(seek));
  // Without this return, Play would start whichever track was current before the failed seek.
  if (!sought) {
    co_return sought.error();
  }
  Args speed{{"Speed", "1"}};
  const Result<Reply> played =
      co_await target_av_action(engine, target, std::string("Play"), std::move(speed));
  co_return discard(played);
}

// Here start is a 0-based offset, while the entries get 1-based positions: a page read from start
// 50 begins at position 51.
asio::awaitable<Result<QueuePage>> queue_page(std::shared_ptr<Engine> engine, std::string group_id,
                                              uint32_t start, uint32_t count) {
  Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return std::move(target).error();
  }
  Result<BrowseResult> result = co_await browse_children(
      engine, target->coordinator_id, target->base_url, std::string("Q:0"), start, count);
  // A failed read leaves before the queue version is recorded, so the tracker does not count a
  // version whose page was never delivered.
  if (!result) {
    co_return std::move(result).error();
  }
  // A later notification of this same version is then no news.
  engine->with_content([&](ContentTracker& tracker) {
    (void)tracker.record_queue_version(target->coordinator_id, result->update_id);
  });
  QueuePage page;
  page.items.reserve(result->objects.size());
  for (size_t i = 0; i < result->objects.size(); ++i) {
    page.items.push_back(wexo_upnp::content::queue_item(
        result->objects[i], fallback_position(start, i), target->base_url));
  }
  page.start = start;
  page.total = result->total;
  page.update_id = result->update_id;
  co_return page;
}

// Moves one entry so that it ends up at position to. Moving 2 to 5 sends InsertBefore 6, because
// the entry's old place closes up; moving 5 to 2 sends 2. The sum is 64-bit, so a to of 4294967295
// gives 4294967296, not 0.
asio::awaitable<Result<void>> queue_move(std::shared_ptr<Engine> engine, std::string group_id,
                                         uint32_t from, uint32_t to) {
  if (from == 0 || to == 0) {
    co_return WexoError::upnp_fault(kIllegalPosition, "positions are 1-based");
  }
  // Succeeds without resolving the group, so an unknown group id is not reported here.
  if (from == to) {
    co_return Result<void>();
  }
  // The speaker inserts before the entry that is there before the move.
  const uint64_t insert_before = from < to ? uint64_t{to} + 1 : uint64_t{to};
  Args args{{"StartingIndex", std::to_string(from)},
            {"NumberOfTracks", "1"},
            {"InsertBefore", std::to_string(insert_before)},
            {"UpdateID", "0"}};
  const Result<Reply> reply =
      co_await queue_action(engine, group_id, std::string("ReorderTracksInQueue"), std::move(args));
  co_return discard(reply);
}

asio::awaitable<Result<void>> queue_remove(std::shared_ptr<Engine> engine, std::string group_id,
                                           uint32_t position) {
  if (position == 0) {
    co_return WexoError::upnp_fault(kIllegalPosition, "position is 1-based");
  }
  // Position 3 becomes the object "Q:0/3". A removal shifts the later entries down by one, so a
  // caller removing several by their old positions must go from the highest to the lowest.
  Args args{{"ObjectID", "Q:0/" + std::to_string(position)}, {"UpdateID", "0"}};
  const Result<Reply> reply =
      co_await queue_action(engine, group_id, std::string("RemoveTrackFromQueue"), std::move(args));
  co_return discard(reply);
}

asio::awaitable<Result<void>> queue_clear(std::shared_ptr<Engine> engine, std::string group_id) {
  const Result<Reply> reply =
      co_await queue_action(engine, group_id, std::string("RemoveAllTracksFromQueue"), Args());
  co_return discard(reply);
}

asio::awaitable<Result<void>> queue_save(std::shared_ptr<Engine> engine, std::string group_id,
                                         std::string title) {
  // A view into title, which this coroutine's frame owns; the text is copied into the arguments
  // before the request goes out.
  const std::string_view trimmed = wexo_model::trim_unicode(title);
  if (trimmed.empty()) {
    co_return WexoError::unsupported("a playlist without a name");
  }
  // Resolved here instead of through queue_action: saving leaves the queue itself unchanged, and
  // the event below needs the household id.
  Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return std::move(target).error();
  }
  Args args{{"Title", std::string(trimmed)}, {"ObjectID", ""}};
  const Result<Reply> reply =
      co_await target_av_action(engine, *target, std::string("SaveQueue"), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  if (engine->polling()) {
    engine->emit({wexo_model::ContentChanged{target->household_id, "SQ:"}});
  }
  co_return Result<void>();
}

asio::awaitable<Result<void>> queue_play_at(std::shared_ptr<Engine> engine, std::string group_id,
                                            uint32_t position) {
  Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return std::move(target).error();
  }
  // Selecting comes before the seek, which would otherwise apply to another source. It is skipped
  // when the group is already on its queue.
  if (!engine->on_queue_source(*target)) {
    Result<void> selected = co_await select_queue(engine, *target);
    if (!selected) {
      co_return selected;
    }
  }
  Result<void> played = co_await play_track(engine, *target, position);
  if (!played) {
    co_return played;
  }
  // Only the group's state is confirmed; the queue's entries are the same, so no queue change is
  // announced.
  engine->confirm_group_now(target->coordinator_id);
  co_return Result<void>();
}

}  // namespace wexo_core::content
