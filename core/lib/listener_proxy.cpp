/*
 * Carries the core's reports to the application's C callbacks. Each on_ method names a table entry
 * by member pointer and leaves the rest to deliver, which finds the table, encodes the payload,
 * calls the entry and turns the status it left into a CallbackResult. The table address is shared
 * by all proxies, so set_listener_table has to run before the first report.
 */
#include "lib/listener_proxy.h"

#include <atomic>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "model/buffer.h"
#include "model/codec.h"
#include "model/ffi_guard.h"

namespace wexo_core::ffi {

namespace {

// Borrowed: nothing here copies or frees the table, so it has to stay valid as long as a report or
// a proxy's destructor can still run.
std::atomic<const WexoCoreListenerTable*> g_table{nullptr};

// The text the application left in a failed status; the buffer is released. A buffer that breaks
// the buffer invariants is neither read nor released; its defect becomes the text.
std::string take_status_text(const WexoCoreBuffer& buf) {
  if (auto defect = wexo_model::ffi::buffer_defect(buf)) {
    return *defect;
  }
  std::string text;
  if (buf.len > 0) {
    text.assign(reinterpret_cast<const char*>(buf.data), static_cast<size_t>(buf.len));
  }
  wexo_model::ffi::release_storage(buf);
  return text;
}

template <class T>
CallbackResult deliver(uint64_t handle, WexoCoreListenerCallback WexoCoreListenerTable::*entry,
                       std::string_view entry_name, const T& payload) {
  // Loaded once, so that the null check and the call use the same table even if another is stored
  // meanwhile.
  const WexoCoreListenerTable* table = listener_table();
  if (table == nullptr) {
    return CallbackResult::failure(std::string(kNoListenerTable));
  }
  const WexoCoreListenerCallback callback = table->*entry;
  if (callback == nullptr) {
    return CallbackResult::failure(
        fmt::format("CoreListener callback table has no {} entry", entry_name));
  }
  WexoCoreCallStatus status{};
  WexoCoreBuffer arg{};
  // Encoding can throw, for example when a count exceeds 32 bits signed. The report then fails
  // here, before the application is called.
  try {
    arg = wexo_model::buffer::write_whole(payload).release();
  } catch (const std::exception& e) {
    return CallbackResult::failure(e.what());
  }
  // Only filled to satisfy the C signature: the outcome is read from the status alone.
  uint8_t result_slot = 0;
  // The buffer is the application's from here on.
  callback(handle, arg, &result_slot, &status);

  switch (status.code) {
    case WEXO_CALL_SUCCESS:
      // Nothing is expected in the buffer; whatever was left there is still ours to release.
      take_status_text(status.error_buf);
      return CallbackResult::success();
    case WEXO_CALL_ERROR:
      // The text is dropped, but the call is still needed to release its buffer.
      take_status_text(status.error_buf);
      return CallbackResult::failure("Callback interface method returned unexpected error");
    default:
      return CallbackResult::failure("Callback interface failure: " +
                                     take_status_text(status.error_buf));
  }
}

}  // namespace

void set_listener_table(const WexoCoreListenerTable* table) noexcept {
  g_table.store(table, std::memory_order_release);
}

const WexoCoreListenerTable* listener_table() noexcept {
  return g_table.load(std::memory_order_acquire);
}

ForeignCoreListener::~ForeignCoreListener() {
  const WexoCoreListenerTable* table = listener_table();
  if (table != nullptr && table->free != nullptr) {
    table->free(m_handle);
  }
}

CallbackResult ForeignCoreListener::on_snapshot(
    const std::vector<wexo_model::Household>& households) {
  return deliver(m_handle, &WexoCoreListenerTable::on_snapshot, "on_snapshot", households);
}

CallbackResult ForeignCoreListener::on_delta(const wexo_model::StateDelta& delta) {
  return deliver(m_handle, &WexoCoreListenerTable::on_delta, "on_delta", delta);
}

CallbackResult ForeignCoreListener::on_status(const wexo_model::CoreStatus& status) {
  return deliver(m_handle, &WexoCoreListenerTable::on_status, "on_status", status);
}

}  // namespace wexo_core::ffi
