#pragma once

// The core object handles of the C interface. A handle is the address of the core object, and
// stands for one counted reference to it; 0 never names an object. The interface hands a handle
// out with one reference (core_start), adds one per clone and drops one per free and per method
// call.
//
// Every live handle sits in one process-wide table, so that a handle the table does not know (one
// freed once too often, or never handed out) is refused instead of reaching freed memory. The
// table holds the object itself: the object goes exactly when the last reference is dropped and
// the last call that took one over has returned.

#include <cstdint>
#include <memory>
#include <string_view>

#include "lib/facade.h"

namespace wexo_core::ffi {

// What a call with a handle the table does not know fails with (status 2).
inline constexpr std::string_view kUnknownHandle = "unknown core object handle";

// Registers a new object and returns its handle, which stands for one reference. Registering an
// object that already has handles adds one reference to them.
uint64_t handle_new(std::shared_ptr<WexoCore> core);

// Adds one reference. False for an unknown handle.
bool handle_clone(uint64_t handle);

// Drops one reference and returns the object, so that a method call can use it until it returns;
// the handle is forgotten with its last reference, and the object goes with the last holder.
// Empty for an unknown handle.
std::shared_ptr<WexoCore> handle_take(uint64_t handle);

// The references a handle stands for now; 0 for an unknown handle. For tests.
uint64_t handle_references(uint64_t handle);

}  // namespace wexo_core::ffi
