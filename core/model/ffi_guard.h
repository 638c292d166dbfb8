#pragma once

// The boundary of every function with C linkage: buffers taken over from and handed to the
// caller, the call status, and the guard that stops every exception at the boundary. Shared by
// libwexo_model and libwexo_core, which both release buffers with free(), so either may release
// the other's.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/buffer.h"
#include "model/error.h"
#include "wexo/wexo_types.h"

namespace wexo_model::ffi {

inline constexpr std::string_view kUnknownPanic = "Unknown panic!";

// Why a buffer breaks the buffer invariants, or none when it is sound.
std::optional<std::string> buffer_defect(const WexoCoreBuffer& buf);

// Releases the storage of a sound buffer (a buffer with capacity 0 has none).
void release_storage(const WexoCoreBuffer& buf) noexcept;

// Releases an argument buffer that will not be read (a call that stopped at an earlier argument).
// A defective buffer is left alone: its storage cannot be released safely.
void discard_arg(const WexoCoreBuffer& arg) noexcept;

// The body of a buffer_free export: a defective buffer is refused with status 2 and kept.
void free_buffer(WexoCoreBuffer buf, WexoCoreCallStatus* status) noexcept;

// The body of a buffer_from_bytes export.
WexoCoreBuffer buffer_from_bytes(WexoForeignBytes bytes, WexoCoreCallStatus* status) noexcept;

// A buffer holding exactly these bytes (capacity == len); no bytes give the empty buffer. Running
// out of memory ends the process.
WexoCoreBuffer copy_to_buffer(std::span<const uint8_t> bytes);

// A text that is a whole result: its UTF-8 bytes, no count.
WexoCoreBuffer text_result(std::string_view text);

// Status 2 with the message in error_buf. When not even the message can be allocated, the code is
// still 2 and error_buf stays as the caller set it.
void set_internal_error(WexoCoreCallStatus* status, std::string_view message) noexcept;

// Status 1 with the encoded error in error_buf.
void set_wexo_error(WexoCoreCallStatus* status, const WexoError& error);

// The message of an argument that does not convert.
std::string convert_failure(std::string_view arg_name, std::string_view reason);

// Runs `body` and stops every exception: status 2 with what() (or "Unknown panic!" when there is
// no text) and the zero result of R.
template <class R, class Body>
R guarded(WexoCoreCallStatus* status, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    const char* what = e.what();
    set_internal_error(status,
                       what != nullptr && *what != '\0' ? std::string_view(what) : kUnknownPanic);
  } catch (...) {
    set_internal_error(status, kUnknownPanic);
  }
  if constexpr (!std::is_void_v<R>) {
    return R{};
  }
}

// Takes over an argument buffer holding a whole text: its bytes as they are, no count and no UTF-8
// check, so only a defective buffer fails (status 2, refused untouched). An empty buffer is the
// empty text.
std::optional<std::string> lift_text_arg(WexoCoreBuffer arg, WexoCoreCallStatus* status);

// A boolean passed by value as a signed byte: 0 or 1; anything else fails the conversion.
std::optional<bool> lift_bool_arg(int8_t arg, std::string_view name, WexoCoreCallStatus* status);

// Takes over an argument buffer and reads one whole T from it in place. The storage is released
// whatever the outcome, an exception included; only a defective buffer is refused untouched,
// because its storage cannot be released safely. On failure the status is set (2) and the result
// is none.
template <class T>
std::optional<T> lift_arg(WexoCoreBuffer arg, std::string_view name, WexoCoreCallStatus* status) {
  if (auto defect = buffer_defect(arg)) {
    set_internal_error(status, *defect);
    return std::nullopt;
  }
  struct Release {
    const WexoCoreBuffer& buf;
    ~Release() { release_storage(buf); }
  } release{arg};
  const std::span<const uint8_t> bytes(arg.data, static_cast<size_t>(arg.len));
  auto result = buffer::read_whole<T>(bytes);
  if (!result) {
    set_internal_error(status, convert_failure(name, result.error()));
    return std::nullopt;
  }
  return std::move(result).value();
}

}  // namespace wexo_model::ffi
