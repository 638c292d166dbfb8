#include "lib/handles.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace wexo_core::ffi {

namespace {

struct Entry {
  uint64_t references = 0;
  std::shared_ptr<WexoCore> core;
};

// One lock over the whole table: every operation on it is a lookup and a count, never a call into
// the core, and an object is only ever destroyed outside the lock.
struct Table {
  std::mutex mutex;
  std::unordered_map<uint64_t, Entry> entries;
};

Table& table() {
  // Never destroyed: a handle may be freed from a thread that outlives static destruction.
  static Table* t = new Table();
  return *t;
}

uint64_t address_of(const WexoCore* core) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(core));
}

}  // namespace

uint64_t handle_new(std::shared_ptr<WexoCore> core) {
  if (!core) {
    return 0;
  }
  const uint64_t handle = address_of(core.get());
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Entry& entry = t.entries[handle];
  if (!entry.core) {
    entry.core = std::move(core);
  }
  ++entry.references;
  return handle;
}

bool handle_clone(uint64_t handle) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.entries.find(handle);
  if (it == t.entries.end()) {
    return false;
  }
  ++it->second.references;
  return true;
}

std::shared_ptr<WexoCore> handle_take(uint64_t handle) {
  std::shared_ptr<WexoCore> core;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.entries.find(handle);
  if (it == t.entries.end()) {
    return core;
  }
  if (--it->second.references == 0) {
    // The last reference: the caller's copy is the last holder.
    core = std::move(it->second.core);
    t.entries.erase(it);
  } else {
    core = it->second.core;
  }
  return core;
}

uint64_t handle_references(uint64_t handle) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.entries.find(handle);
  return it == t.entries.end() ? 0 : it->second.references;
}

}  // namespace wexo_core::ffi
