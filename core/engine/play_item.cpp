// Playing a content item on a group: directly as the transport URI (streams), through the queue
// (tracks and containers), or directly with the queue as the fall-back (favourites of no clear
// kind), as the item's play plan and the caller's action say.

#include "engine/content_ops.h"

#include "runtime/coroutine_frames.h"

#include <optional>
#include <utility>

#include "model/text.h"
#include "runtime/log.h"

namespace wexo_core::content {

using wexo_model::BrowseItem;
using wexo_model::ItemKind;
using wexo_model::PlayAction;
using wexo_model::WexoError;
using wexo_upnp::content::PlayPlan;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

// What the speakers answer for content they cannot play from this controller (an account
// missing, a service not set up, a bad URI).
bool is_unplayable_fault(const WexoError& error) {
  if (!error.is(WexoError::Kind::UpnpFault)) {
    return false;
  }
  const int32_t code = error.code();
  return code == 714 || code == 800 || code == 804;
}

bool adds_to_queue(PlayAction action) {
  return action == PlayAction::PlayNext || action == PlayAction::AddToEnd;
}

// The URI and metadata as they go on the wire.
struct Content {
  std::string uri;
  std::string metadata;
};

asio::awaitable<Result<void>> play_uri(std::shared_ptr<Engine> engine, const GroupTarget& target,
                                       const Content& content) {
  Args args{{"CurrentURI", content.uri}, {"CurrentURIMetaData", content.metadata}};
  const Result<Reply> set =
      co_await target_av_action(engine, target, std::string("SetAVTransportURI"), std::move(args));
  if (!set) {
    co_return set.error();
  }
  Args speed{{"Speed", "1"}};
  const Result<Reply> played =
      co_await target_av_action(engine, target, std::string("Play"), std::move(speed));
  if (!played) {
    co_return played.error();
  }
  co_return Result<void>();
}

// Adds the content to the queue; gives the track number of its first new entry (1 when the
// reply does not say).
asio::awaitable<Result<uint32_t>> enqueue(std::shared_ptr<Engine> engine, const GroupTarget& target,
                                          const Content& content, uint64_t desired_first,
                                          bool as_next) {
  Args args{{"EnqueuedURI", content.uri},
            {"EnqueuedURIMetaData", content.metadata},
            {"DesiredFirstTrackNumberEnqueued", std::to_string(desired_first)},
            {"EnqueueAsNext", as_next ? "1" : "0"}};
  const Result<Reply> reply =
      co_await target_av_action(engine, target, std::string("AddURIToQueue"), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  std::optional<uint32_t> first;
  if (const auto it = reply->find("FirstTrackNumberEnqueued"); it != reply->end()) {
    first = wexo_model::parse_u32(it->second);
  }
  co_return first.value_or(1);
}

asio::awaitable<Result<void>> play_via_queue(std::shared_ptr<Engine> engine,
                                             const GroupTarget& target, const Content& content,
                                             PlayAction action) {
  // Read before the enqueue: afterwards the store may already show the queue shifted.
  const std::optional<uint32_t> position = engine->queue_position(target);
  // After the current track when one plays from the queue, else at the end (0). Counted in 64
  // bits: the track after the last possible one is not track 0.
  const uint64_t desired_next = position ? uint64_t{*position} + 1 : 0;
  const bool next_known = position.has_value();
  switch (action) {
    case PlayAction::PlayNow: {
      Result<uint32_t> first = co_await enqueue(engine, target, content, desired_next, next_known);
      if (!first) {
        co_return std::move(first).error();
      }
      if (!engine->on_queue_source(target)) {
        Result<void> selected = co_await select_queue(engine, target);
        if (!selected) {
          co_return selected;
        }
      }
      co_return co_await play_track(engine, target, *first);
    }
    case PlayAction::PlayNext: {
      Result<uint32_t> first = co_await enqueue(engine, target, content, desired_next, next_known);
      if (!first) {
        co_return std::move(first).error();
      }
      co_return Result<void>();
    }
    case PlayAction::AddToEnd: {
      Result<uint32_t> first = co_await enqueue(engine, target, content, 0, false);
      if (!first) {
        co_return std::move(first).error();
      }
      co_return Result<void>();
    }
    case PlayAction::ReplaceQueue: {
      const Result<Reply> cleared = co_await target_av_action(
          engine, target, std::string("RemoveAllTracksFromQueue"), Args());
      if (!cleared) {
        co_return cleared.error();
      }
      Result<uint32_t> first = co_await enqueue(engine, target, content, 0, false);
      if (!first) {
        co_return std::move(first).error();
      }
      Result<void> selected = co_await select_queue(engine, target);
      if (!selected) {
        co_return selected;
      }
      co_return co_await play_track(engine, target, 1);
    }
  }
  co_return WexoError::unsupported("this play action");
}

// The attempt of one plan with one action, after the refusals that send nothing.
asio::awaitable<Result<void>> attempt(std::shared_ptr<Engine> engine, const GroupTarget& target,
                                      const BrowseItem& item, const Content& content, PlayPlan plan,
                                      PlayAction action) {
  if (plan == PlayPlan::Queue || adds_to_queue(action)) {
    co_return co_await play_via_queue(engine, target, content, action);
  }
  Result<void> direct = co_await play_uri(engine, target, content);
  if (plan == PlayPlan::Direct || direct || !direct.error().is(WexoError::Kind::UpnpFault)) {
    co_return direct;
  }
  WEXO_INFO(kContentTarget, "direct play failed; using the queue", {"code", direct.error().code()},
            {"title", item.title});
  co_return co_await play_via_queue(engine, target, content, action);
}

}  // namespace

asio::awaitable<Result<void>> play_item(std::shared_ptr<Engine> engine, std::string group_id,
                                        BrowseItem item, PlayAction action) {
  Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return std::move(target).error();
  }
  const bool favourite = item.kind == ItemKind::Favourite;
  const PlayPlan plan = wexo_upnp::content::play_plan(item);
  if (plan == PlayPlan::NotPlayable) {
    co_return WexoError::not_playable(favourite ? "Open this favourite in the Sonos app"
                                                : "This item can't be played");
  }
  if (plan == PlayPlan::Direct && adds_to_queue(action)) {
    co_return WexoError::not_playable("Radio stations can't be added to the queue");
  }
  // Sent exactly as stored: the plan looked at the trimmed URI, the speaker gets the original.
  const Content content{item.uri.value_or(std::string()), item.metadata.value_or(std::string())};
  Result<void> outcome = co_await attempt(engine, *target, item, content, plan, action);
  // Requests went out, so the queue may have changed even when the attempt failed part-way.
  engine->after_queue_change(*target);
  engine->confirm_group_now(target->coordinator_id);
  if (!outcome && is_unplayable_fault(outcome.error())) {
    co_return WexoError::not_playable(favourite ? "This favourite can't be played from Ombrix"
                                                : "This item can't be played");
  }
  co_return outcome;
}

}  // namespace wexo_core::content
