// Grouping: joining, leaving and setting a group's members. Speakers regroup when the moving
// player is told, never the coordinator: a player follows a coordinator once its own transport
// URI is "x-rincon:{coordinator}", and leaves by becoming the coordinator of a group of its own.
// While polling, each change re-reads the topology in the background; in event mode the
// speakers' topology notifications bring it.

#include "engine/commands.h"

#include "runtime/coroutine_frames.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace wexo_core {
namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace
}  // namespace wexo_core

namespace wexo_core::engine {

using wexo_model::Result;
using wexo_model::WexoError;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

inline constexpr std::string_view kCrossHousehold = "grouping across households";

}  // namespace

asio::awaitable<Result<void>> Engine::join_group(std::shared_ptr<Engine> self,
                                                 std::string player_id,
                                                 std::string target_group_id) {
  // The group first: an unknown group is reported even when the player is unknown too.
  const Result<GroupTarget> group = self->resolve_group(target_group_id);
  if (!group) {
    co_return group.error();
  }
  const Result<PlayerPlace> player = self->resolve_player(player_id);
  if (!player) {
    co_return player.error();
  }
  if (player->household_id != group->household_id) {
    co_return WexoError::unsupported(std::string(kCrossHousehold));
  }
  if (contains(group->member_ids, player_id)) {
    co_return Result<void>();
  }
  Args args{{"InstanceID", "0"},
            {"CurrentURI", "x-rincon:" + group->coordinator_id},
            {"CurrentURIMetaData", ""}};
  std::string action = "SetAVTransportURI";
  const Result<Reply> reply = co_await self->send_action(
      player_id, player->base_url, Service::AVTransport, std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  self->confirm_topology();
  co_return Result<void>();
}

asio::awaitable<Result<void>> Engine::leave_group(std::shared_ptr<Engine> self,
                                                  std::string player_id) {
  const Result<PlayerPlace> player = self->resolve_player(player_id);
  if (!player) {
    co_return player.error();
  }
  // A player the store holds in no group is not known to be alone: it is told to leave.
  if (self->player_is_standalone(player_id)) {
    co_return Result<void>();
  }
  Args args{{"InstanceID", "0"}};
  std::string action = "BecomeCoordinatorOfStandaloneGroup";
  const Result<Reply> reply = co_await self->send_action(
      player_id, player->base_url, Service::AVTransport, std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  self->confirm_topology();
  co_return Result<void>();
}

}  // namespace wexo_core::engine

namespace wexo_core::commands {

using engine::GroupTarget;
using wexo_model::Result;

VoidResult join(std::shared_ptr<Engine> engine, std::string player_id,
                std::string target_group_id) {
  return Engine::join_group(std::move(engine), std::move(player_id), std::move(target_group_id));
}

VoidResult leave(std::shared_ptr<Engine> engine, std::string player_id) {
  return Engine::leave_group(std::move(engine), std::move(player_id));
}

VoidResult set_group_members(std::shared_ptr<Engine> engine, std::string coordinator_id,
                             std::vector<std::string> member_ids) {
  // One resolution for the whole operation: its members are the group as it was asked to change.
  const Result<GroupTarget> target = engine->resolve_group(coordinator_id);
  if (!target) {
    co_return target.error();
  }
  const std::string& coordinator = target->coordinator_id;
  std::vector<std::string> wanted;
  wanted.reserve(member_ids.size());
  // An id given twice joins once: the store may not show the first join yet.
  for (std::string& id : member_ids) {
    if (id != coordinator && !contains(wanted, id)) {
      wanted.push_back(std::move(id));
    }
  }

  // Leaves before joins, one request at a time.
  for (const std::string& member : target->member_ids) {
    if (member == coordinator || contains(wanted, member)) {
      continue;
    }
    Result<void> left = co_await Engine::leave_group(engine, member);
    if (!left) {
      co_return left;
    }
  }
  for (const std::string& id : wanted) {
    if (contains(target->member_ids, id)) {
      continue;
    }
    Result<void> joined = co_await Engine::join_group(engine, id, coordinator);
    if (!joined) {
      co_return joined;
    }
  }
  co_return Result<void>();
}

}  // namespace wexo_core::commands
