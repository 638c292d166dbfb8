/*
 * Moves buffers, texts and failures across the C boundary. An incoming buffer is checked for
 * consistency first, then read and released; outgoing bytes are copied into malloc storage that
 * the receiver gives back later. Failures are written to the call status, and success leaves the
 * status untouched.
 */
#include "model/ffi_guard.h"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "model/codec.h"

namespace wexo_model::ffi {

std::optional<std::string> buffer_defect(const WexoCoreBuffer& buf) {
  if (buf.data != nullptr) {
    if (buf.len > buf.capacity) {
      return fmt::format("buffer length {} exceeds its capacity {}", buf.len, buf.capacity);
    }
    return std::nullopt;
  }
  if (buf.capacity != 0) {
    return fmt::format("null buffer with non-zero capacity {}", buf.capacity);
  }
  if (buf.len != 0) {
    return fmt::format("null buffer with non-zero length {}", buf.len);
  }
  return std::nullopt;
}

void release_storage(const WexoCoreBuffer& buf) noexcept {
  if (buf.data != nullptr && buf.capacity > 0) {
    std::free(buf.data);
  }
}

// Makes the same test as buffer_defect without building a message, which could throw in this
// noexcept function. The two must stay in step.
void discard_arg(const WexoCoreBuffer& arg) noexcept {
  const bool sound =
      arg.data != nullptr ? arg.len <= arg.capacity : arg.capacity == 0 && arg.len == 0;
  if (sound) {
    release_storage(arg);
  }
}

std::optional<std::string> lift_text_arg(WexoCoreBuffer arg, WexoCoreCallStatus* status) {
  if (auto defect = buffer_defect(arg)) {
    set_internal_error(status, *defect);
    return std::nullopt;
  }
  // Created only after the defect check, so a refused buffer is not freed. The destructor runs
  // after the returned string is built, and also if building it throws.
  struct Release {
    const WexoCoreBuffer& buf;
    ~Release() { release_storage(buf); }
  } release{arg};
  if (arg.len == 0) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(arg.data), static_cast<size_t>(arg.len));
}

std::optional<bool> lift_bool_arg(int8_t arg, std::string_view name, WexoCoreCallStatus* status) {
  if (arg != 0 && arg != 1) {
    set_internal_error(status, convert_failure(name, "unexpected byte for Boolean"));
    return std::nullopt;
  }
  return arg == 1;
}

void free_buffer(WexoCoreBuffer buf, WexoCoreCallStatus* status) noexcept {
  guarded<void>(status, [&] {
    if (auto defect = buffer_defect(buf)) {
      set_internal_error(status, *defect);
      return;
    }
    release_storage(buf);
  });
}

WexoCoreBuffer buffer_from_bytes(WexoForeignBytes bytes, WexoCoreCallStatus* status) noexcept {
  return guarded<WexoCoreBuffer>(status, [&]() -> WexoCoreBuffer {
    // The order of the checks decides the message: null data with length -1 passes this test and
    // is reported below as a null pointer. Past all three checks the length is positive, so the
    // cast to size_t keeps its value.
    if (bytes.data != nullptr && bytes.len < 0) {
      set_internal_error(status, "bytes length negative or overflowed");
      return {};
    }
    if (bytes.len == 0) {
      return {};
    }
    if (bytes.data == nullptr) {
      set_internal_error(status,
                         fmt::format("null data pointer with non-zero length {}", bytes.len));
      return {};
    }
    return copy_to_buffer({bytes.data, static_cast<size_t>(bytes.len)});
  });
}

WexoCoreBuffer copy_to_buffer(std::span<const uint8_t> bytes) {
  // malloc(0) may return a real pointer, and release_storage would never free it because the
  // capacity is 0.
  if (bytes.empty()) {
    return {};
  }
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (data == nullptr) {
    std::abort();
  }
  std::memcpy(data, bytes.data(), bytes.size());
  return {bytes.size(), bytes.size(), data};
}

WexoCoreBuffer text_result(std::string_view text) {
  return copy_to_buffer({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void set_internal_error(WexoCoreCallStatus* status, std::string_view message) noexcept {
  if (status == nullptr) {
    return;
  }
  // Set before the allocation, so the failure is reported even when its message cannot be stored.
  status->code = WEXO_CALL_INTERNAL_ERROR;
  if (message.empty()) {
    return;
  }
  auto* data = static_cast<uint8_t*>(std::malloc(message.size()));
  if (data == nullptr) {
    return;
  }
  std::memcpy(data, message.data(), message.size());
  status->error_buf = {message.size(), message.size(), data};
}

void set_wexo_error(WexoCoreCallStatus* status, const WexoError& error) {
  if (status == nullptr) {
    return;
  }
  // Encoding comes first because it can throw; the status is then still unchanged when the
  // exception reaches the caller.
  WexoCoreBuffer encoded = buffer::write_whole(error).release();
  status->code = WEXO_CALL_ERROR;
  status->error_buf = encoded;
}

std::string convert_failure(std::string_view arg_name, std::string_view reason) {
  return fmt::format("Failed to convert arg '{}':\n{}", arg_name, reason);
}

}  // namespace wexo_model::ffi
