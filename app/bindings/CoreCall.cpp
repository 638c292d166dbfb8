/*
 * Carries buffers and call results across the C interface. makeBuffer and releaseBuffer first run
 * the chosen library's check, then fetch its export from the table in use and pass a zeroed
 * status. Their own failures end the process, while checkCallStatus turns the failure of an
 * ordinary call into an exception after dealing with the error buffer. bufferBytes only views
 * memory, so its result must be used before the buffer is released.
 */
#include "bindings/CoreCall.h"

#include <cstdint>
#include <limits>
#include <string>

#include "bindings/BindingInternalError.h"
#include "bindings/BufferConverters.h"
#include "bindings/CoreFunctions.h"
#include "bindings/Fatal.h"
#include "bindings/InterfaceCheck.h"

namespace ombrix::detail {

namespace {

void ensureInitialized(Library library) {
  if (library == Library::core) {
    ensureWexoCoreInitialized();
  } else {
    ensureWexoModelInitialized();
  }
}

// The text of a failed buffer operation. Its error buffer is not released: the process stops
// right after, and releasing could fail the same way again.
std::string failureText(const WexoCoreCallStatus& status) {
  switch (static_cast<uint8_t>(status.code)) {
    case WEXO_CALL_ERROR:
      return BindingInternalError::unexpectedCallError().errorDescription();
    case WEXO_CALL_INTERNAL_ERROR: {
      // An empty error buffer means no message was sent, so the fixed text stands in for it.
      if (status.error_buf.len == 0) {
        return kPanicFallback;
      }
      const std::span<const uint8_t> bytes = bufferBytes(status.error_buf);
      return std::string(bytes.begin(), bytes.end());
    }
    case WEXO_CALL_CANCELLED:
      return "Cancellation not supported yet";
    default:
      return BindingInternalError::unexpectedCallStatusCode().errorDescription();
  }
}

}  // namespace

std::span<const uint8_t> bufferBytes(const WexoCoreBuffer& buffer) {
  // A length above the signed 64-bit maximum is treated like null data and yields an empty view,
  // so such a length never reaches the span.
  if (buffer.data == nullptr ||
      buffer.len > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return {};
  }
  return {buffer.data, static_cast<size_t>(buffer.len)};
}

WexoCoreBuffer makeBuffer(std::span<const uint8_t> bytes, Library library) {
  ensureInitialized(library);
  // The export takes a signed 32-bit length, so this test must come before the cast: 2147483647
  // bytes pass, 2147483648 stop the process instead of wrapping to a negative length.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    fatalError("a value of " + std::to_string(bytes.size()) +
               " bytes is beyond what a buffer can take");
  }
  const auto fn = library == Library::core ? OMBRIX_EXPORT(ffi_wexo_core_buffer_from_bytes)
                                           : OMBRIX_EXPORT(ffi_wexo_model_buffer_from_bytes);
  const WexoForeignBytes foreign{static_cast<int32_t>(bytes.size()), bytes.data()};
  WexoCoreCallStatus status{};
  const WexoCoreBuffer buffer = fn(foreign, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    fatalError("making a buffer failed: " + failureText(status));
  }
  return buffer;
}

void releaseBuffer(WexoCoreBuffer buffer, Library library) {
  ensureInitialized(library);
  const auto fn = library == Library::core ? OMBRIX_EXPORT(ffi_wexo_core_buffer_free)
                                           : OMBRIX_EXPORT(ffi_wexo_model_buffer_free);
  WexoCoreCallStatus status{};
  fn(buffer, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    fatalError("releasing a buffer failed: " + failureText(status));
  }
}

void checkCallStatus(WexoCoreCallStatus& status, ErrorReader reader, Library library) {
  switch (static_cast<uint8_t>(status.code)) {
    case WEXO_CALL_SUCCESS:
      return;
    case WEXO_CALL_ERROR:
      if (reader == ErrorReader::wexoError) {
        // The error buffer goes to liftFromBuffer with the model library, whatever `library` says,
        // so this branch makes no release call of its own.
        throw liftFromBuffer<WexoError>(status.error_buf, Library::model);
      }
      releaseBuffer(status.error_buf, library);
      throw BindingInternalError::unexpectedCallError();
    case WEXO_CALL_INTERNAL_ERROR: {
      std::string message = kPanicFallback;
      if (status.error_buf.len != 0) {
        const std::span<const uint8_t> bytes = bufferBytes(status.error_buf);
        // The view points into the error buffer, so the text is copied out before the release
        // below.
        message.assign(bytes.begin(), bytes.end());
      }
      releaseBuffer(status.error_buf, library);
      throw BindingInternalError::internalPanic(std::move(message));
    }
    case WEXO_CALL_CANCELLED:
      fatalError("Cancellation not supported yet");
    default:
      // A code the interface does not define: its buffer means nothing known, so it stays alone.
      throw BindingInternalError::unexpectedCallStatusCode();
  }
}

}  // namespace ombrix::detail
