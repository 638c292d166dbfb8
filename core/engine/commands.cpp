// The command frame (one AVTransport action to a group's coordinator, confirmed while polling)
// and the transport, play-mode and crossfade bodies built on it.

#include "engine/commands.h"

#include "runtime/coroutine_frames.h"

#include <utility>

#include "upnp/hms.h"

namespace wexo_core::engine {

using wexo_model::Result;
using wexo_model::TransportState;
using wexo_model::WexoError;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

// The UPnP fault a speaker answers a Pause with when the current source cannot pause (a stream
// without pause support, for example).
constexpr int32_t kTransitionNotAvailable = 701;

// Back to the coordinator's own queue, without metadata.
Args queue_uri_args(const std::string& coordinator_id) {
  // For the coordinator "RINCON_1" the URI becomes "x-rincon-queue:RINCON_1#0".
  return Args{{"InstanceID", "0"},
              {"CurrentURI", "x-rincon-queue:" + coordinator_id + "#0"},
              {"CurrentURIMetaData", ""}};
}

bool is_playing_or_transitioning(TransportState state) {
  return state == TransportState::Playing || state == TransportState::Transitioning;
}

}  // namespace

// Parameters are taken by value because the coroutine frame must own them across the wait; the
// shared pointer keeps the engine alive until the body ends or is dropped.
asio::awaitable<Result<void>> Engine::group_av_action(std::shared_ptr<Engine> self,
                                                      std::string group_id, std::string action,
                                                      Args extra) {
  // Resolved once: the action and the confirmation below use the same coordinator, even if the
  // grouping changes while the reply is awaited.
  Result<GroupTarget> target = self->resolve_group(group_id);
  if (!target) {
    co_return std::move(target).error();
  }
  Args args;
  args.reserve(extra.size() + 1);
  // InstanceID goes first and the caller's arguments follow in their own order, so a seek sends
  // InstanceID, Unit, Target. Callers must not add InstanceID themselves.
  args.emplace_back("InstanceID", "0");
  for (auto& arg : extra) {
    args.push_back(std::move(arg));
  }
  const Result<Reply> reply =
      co_await self->send_action(target->coordinator_id, target->base_url, Service::AVTransport,
                                 std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  self->confirm_group(target->coordinator_id);
  co_return Result<void>();
}

// Has three ways to end: a TV source is replaced by the queue, other sources get Pause, and a
// playing source that refuses Pause with fault 701 gets Stop instead.
asio::awaitable<Result<void>> Engine::pause_group(std::shared_ptr<Engine> self,
                                                  std::string group_id) {
  // A TV input cannot pause: the group goes back to its own queue instead.
  Result<GroupTarget> first = self->resolve_group(group_id);
  // A group that fails to resolve is not reported here; it falls through, and group_av_action
  // returns the error when it resolves the id again.
  if (first && self->group_source_is_tv(*first)) {
    const std::string& coordinator = first->coordinator_id;
    Args args = queue_uri_args(coordinator);
    const Result<Reply> reply =
        co_await self->send_action(coordinator, first->base_url, Service::AVTransport,
                                   std::string("SetAVTransportURI"), std::move(args));
    if (!reply) {
      co_return reply.error();
    }
    co_return Result<void>();
  }

  const Result<GroupTarget> second = self->resolve_group(group_id);
  // Read before Pause is sent, since the stored state may change during the wait. An unresolved
  // group counts as not playing, which rules out the Stop fallback.
  const bool was_playing = second && is_playing_or_transitioning(second->transport);

  Result<void> paused = co_await group_av_action(self, group_id, std::string("Pause"), Args());
  if (paused) {
    co_return paused;
  }
  const WexoError& error = paused.error();
  // All three conditions are needed. A playing stream that answers 701 is stopped, and the result
  // of Stop replaces the fault; a group that was already paused or stopped gets its 701 back, as
  // does the caller for any other error.
  if (error.is(WexoError::Kind::UpnpFault) && error.code() == kTransitionNotAvailable &&
      was_playing) {
    Result<void> stopped = co_await group_av_action(self, group_id, std::string("Stop"), Args());
    co_return stopped;
  }
  co_return paused;
}

}  // namespace wexo_core::engine

namespace wexo_core::commands {

using wexo_model::PlayMode;
using wexo_model::RepeatMode;
using wexo_model::Result;
using wexo_model::TransportState;
using wexo_upnp::soap::Args;

// The bare word "SHUFFLE" means shuffle with repeat all; shuffle without repeat is
// "SHUFFLE_NOREPEAT". The views point at string literals, so they stay valid after the call.
std::string_view play_mode_word(const PlayMode& mode) {
  switch (mode.repeat) {
    case RepeatMode::Off:
      return mode.shuffle ? "SHUFFLE_NOREPEAT" : "NORMAL";
    case RepeatMode::All:
      return mode.shuffle ? "SHUFFLE" : "REPEAT_ALL";
    case RepeatMode::One:
      return mode.shuffle ? "SHUFFLE_REPEAT_ONE" : "REPEAT_ONE";
  }
  // Reached only when repeat holds a value outside the three enumerators.
  return "NORMAL";
}

// Not a coroutine itself: it hands back the awaitable of group_av_action, and nothing is sent
// until the caller awaits it.
VoidResult play(std::shared_ptr<Engine> engine, std::string group_id) {
  return Engine::group_av_action(std::move(engine), std::move(group_id), "Play",
                                 Args{{"Speed", "1"}});
}

VoidResult pause(std::shared_ptr<Engine> engine, std::string group_id) {
  return Engine::pause_group(std::move(engine), std::move(group_id));
}

VoidResult toggle_play_pause(std::shared_ptr<Engine> engine, std::string group_id) {
  const Result<engine::GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  // Transitioning counts as playing, so a toggle while a track is still starting pauses it instead
  // of sending a second Play.
  const bool pause_it = target->transport == TransportState::Playing ||
                        target->transport == TransportState::Transitioning;
  if (pause_it) {
    // The id is passed on, not the target found above, so the group is resolved afresh and the TV
    // and Stop handling of pause_group applies here too.
    Result<void> paused = co_await Engine::pause_group(engine, std::move(group_id));
    co_return paused;
  }
  Args speed{{"Speed", "1"}};
  Result<void> played = co_await Engine::group_av_action(engine, std::move(group_id),
                                                         std::string("Play"), std::move(speed));
  co_return played;
}

VoidResult next(std::shared_ptr<Engine> engine, std::string group_id) {
  return Engine::group_av_action(std::move(engine), std::move(group_id), "Next", {});
}

VoidResult previous(std::shared_ptr<Engine> engine, std::string group_id) {
  return Engine::group_av_action(std::move(engine), std::move(group_id), "Previous", {});
}

VoidResult seek(std::shared_ptr<Engine> engine, std::string group_id, uint64_t position_ms) {
  Args args{{"Unit", "REL_TIME"}, {"Target", wexo_upnp::format_hms(position_ms)}};
  // The group id is copied because it is resolved again once the reply is in.
  Result<void> sent =
      co_await Engine::group_av_action(engine, group_id, std::string("Seek"), std::move(args));
  if (!sent) {
    co_return sent;
  }
  // The speaker has moved already; a group that vanished meanwhile still fails the operation.
  const Result<engine::GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  // Stored under the coordinator found after the reply, which may differ from the one that
  // received the Seek if the group changed meanwhile.
  engine->store_seek_position(target->coordinator_id, position_ms);
  co_return Result<void>();
}

VoidResult set_play_mode(std::shared_ptr<Engine> engine, std::string group_id, PlayMode mode) {
  return Engine::group_av_action(std::move(engine), std::move(group_id), "SetPlayMode",
                                 Args{{"NewPlayMode", std::string(play_mode_word(mode))}});
}

VoidResult set_crossfade(std::shared_ptr<Engine> engine, std::string group_id, bool on) {
  return Engine::group_av_action(std::move(engine), std::move(group_id), "SetCrossfadeMode",
                                 Args{{"CrossfadeMode", on ? "1" : "0"}});
}

}  // namespace wexo_core::commands
