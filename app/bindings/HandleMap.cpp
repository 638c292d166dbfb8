/*
 * Gives listeners numeric handles that can cross the C interface and finds them again. Each public
 * operation on the map takes the lock once, and both insert and clone store through storeLocked. A
 * listener registered twice has two independent entries and lives until both are removed and no
 * other reference is left.
 */
#include "bindings/HandleMap.h"

#include <limits>
#include <utility>

#include "bindings/BindingInternalError.h"
#include "bindings/Fatal.h"

namespace ombrix {

HandleMap& HandleMap::shared() {
  // Never destroyed: the core may call a listener entry while the process exits.
  static HandleMap* const map = new HandleMap;
  return *map;
}

uint64_t HandleMap::storeLocked(std::shared_ptr<CoreListener> listener) {
  // The test comes before the addition so that the counter cannot wrap and reuse a handle: 2^64-3
  // is the last one given out, and the next request stops the process.
  if (m_currentHandle > std::numeric_limits<uint64_t>::max() - 2) {
    fatalError("CoreListener handles exhausted");
  }
  const uint64_t handle = m_currentHandle;
  m_currentHandle += 2;
  m_map.emplace(handle, std::move(listener));
  return handle;
}

uint64_t HandleMap::insert(std::shared_ptr<CoreListener> listener) {
  const std::lock_guard<std::mutex> guard(m_lock);
  return storeLocked(std::move(listener));
}

std::shared_ptr<CoreListener> HandleMap::lookup(uint64_t handle) const {
  const std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_map.find(handle);
  if (it == m_map.end()) {
    throw BindingInternalError::unexpectedStaleHandle();
  }
  // The caller gets its own reference, so the listener stays alive even if another thread removes
  // the handle meanwhile.
  return it->second;
}

uint64_t HandleMap::clone(uint64_t handle) {
  const std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_map.find(handle);
  if (it == m_map.end()) {
    throw BindingInternalError::unexpectedStaleHandle();
  }
  // Calling insert here would lock the same non-recursive mutex twice.
  return storeLocked(it->second);
}

std::shared_ptr<CoreListener> HandleMap::remove(uint64_t handle) {
  const std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_map.find(handle);
  if (it == m_map.end()) {
    throw BindingInternalError::unexpectedStaleHandle();
  }
  // Moved out first, so that erasing the entry cannot run the listener's destructor under the
  // lock.
  std::shared_ptr<CoreListener> listener = std::move(it->second);
  m_map.erase(it);
  return listener;
}

size_t HandleMap::size() const {
  const std::lock_guard<std::mutex> guard(m_lock);
  return m_map.size();
}

}  // namespace ombrix
