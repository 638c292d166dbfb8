#pragma once

// The application's listeners as the core sees them: odd handles 1, 3, 5, ... that are never
// reused in a process. Each entry keeps its listener alive until its handle is removed.
//
// The lock guards the map and the next handle only; it is never held while a listener runs or is
// dropped, so a listener may register or drop listeners itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bindings/CoreListener.h"

namespace ombrix {

class HandleMap {
 public:
  HandleMap() = default;
  HandleMap(const HandleMap&) = delete;
  HandleMap& operator=(const HandleMap&) = delete;

  // The process's map, made on first use and never destroyed.
  static HandleMap& shared();

  // Registers the listener under a new handle.
  uint64_t insert(std::shared_ptr<CoreListener> listener);
  // The listener under `handle`; unexpectedStaleHandle when there is none.
  std::shared_ptr<CoreListener> lookup(uint64_t handle) const;
  // Registers the listener under `handle` once more, under a new handle; unexpectedStaleHandle
  // when there is none.
  uint64_t clone(uint64_t handle);
  // Takes the entry out and hands its listener to the caller, who drops it outside the lock;
  // unexpectedStaleHandle when there is none.
  std::shared_ptr<CoreListener> remove(uint64_t handle);

  size_t size() const;

 private:
  // Stores under the next handle; the lock is held.
  uint64_t storeLocked(std::shared_ptr<CoreListener> listener);

  mutable std::mutex m_lock;
  std::unordered_map<uint64_t, std::shared_ptr<CoreListener>> m_map;
  uint64_t m_currentHandle = 1;
};

}  // namespace ombrix
