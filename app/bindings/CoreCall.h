#pragma once

// The call protocol of every export that takes a WexoCoreCallStatus: a zeroed status goes in, and
// the code that comes back becomes a return, a thrown error or a fatal stop:
//   0  success;
//   1  the operation failed: with a WexoError reader the error is read from the status buffer and
//      thrown; without one the buffer is released and unexpectedCallError thrown;
//   2  the core failed internally: its message (or a fixed text when it sent none) is thrown as
//      internalPanic, and the buffer released;
//   3  cancelled, which no caller here asks for: fatal stop;
//   any other code: unexpectedCallStatusCode, the buffer left alone.

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "wexo/wexo_types.h"

namespace ombrix {

// The library whose buffer exports make or release a buffer (both share one allocator). Every call
// into a library first runs that library's interface check.
enum class BufferLibrary { core, model };

namespace detail {

using Library = BufferLibrary;

enum class ErrorReader { none, wexoError };

inline constexpr const char* kPanicFallback = "The core panicked without a message";

// A new buffer holding a copy of `bytes`, made by the library's from-bytes export. Any failure,
// a length beyond the signed 32-bit range among them, stops the process.
WexoCoreBuffer makeBuffer(std::span<const uint8_t> bytes, Library library);

// Releases a buffer through the library's free export; any failure stops the process.
void releaseBuffer(WexoCoreBuffer buffer, Library library);

// Acts on a status as the header comment says; `library` releases the status buffer.
void checkCallStatus(WexoCoreCallStatus& status, ErrorReader reader, Library library);

// Calls `fn(args..., &status)` with a zeroed status and checks the status.
template <class Fn, class... Args>
auto callWithStatus(ErrorReader reader, Library library, Fn fn, Args... args) {
  WexoCoreCallStatus status{};
  if constexpr (std::is_void_v<std::invoke_result_t<Fn, Args..., WexoCoreCallStatus*>>) {
    fn(args..., &status);
    checkCallStatus(status, reader, library);
  } else {
    auto result = fn(args..., &status);
    checkCallStatus(status, reader, library);
    return result;
  }
}

// The bytes of a buffer, viewed in place; no data is no bytes.
std::span<const uint8_t> bufferBytes(const WexoCoreBuffer& buffer);

}  // namespace detail
}  // namespace ombrix
