// Random bytes as the argument of the error-message export, and as a whole value for the buffer
// readers (the first byte picks the type). A read either fails with a text or gives a value whose
// encoding is exactly the bytes read: the encoding has one form per value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "model/codec.h"
#include "wexo/wexo_model.h"

namespace {

using namespace wexo_model;
using namespace wexo_model::buffer;

// A refused read must carry a non-empty error text, and an accepted value is encoded again. Input
// with leftover bytes or a second spelling of the same value therefore traps here, even though
// decoding succeeded.
template <class T>
void round_trip(std::span<const uint8_t> bytes) {
  auto r = read_whole<T>(bytes);
  if (!r.ok()) {
    if (r.error().empty()) {
      __builtin_trap();
    }
    return;
  }
  const std::vector<uint8_t> again = encode(r.value());
  // Sizes are compared first so that memcmp stays inside both ranges. Empty data skips it, since
  // data() may then be null, which memcmp does not accept even for a length of zero.
  if (again.size() != bytes.size() ||
      (!again.empty() && std::memcmp(again.data(), bytes.data(), again.size()) != 0)) {
    __builtin_trap();
  }
}

// Gives buf back through the exported free function, with a status of its own so that the code
// left by an earlier failed call is not mistaken for the result of the free.
void release(WexoCoreBuffer buf) {
  WexoCoreCallStatus status{};
  ffi_wexo_model_buffer_free(buf, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    __builtin_trap();
  }
}

void error_message(const uint8_t* data, size_t size) {
  WexoCoreCallStatus status{};
  // The length field is a signed 32-bit number, so a larger input is cut to 2147483647 bytes
  // instead of turning negative.
  const auto len = static_cast<int32_t>(
      std::min<size_t>(size, static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  const WexoCoreBuffer arg = ffi_wexo_model_buffer_from_bytes({len, data}, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    __builtin_trap();
  }
  const WexoCoreBuffer text = wexo_model_fn_func_wexo_error_message(arg, &status);
  if (status.code == WEXO_CALL_SUCCESS) {
    release(text);
    return;
  }
  // The prefix is 31 bytes long, so a failure needs a message of at least 32, and the length test
  // must come before memcmp to keep the read in bounds.
  constexpr std::string_view kPrefix = "Failed to convert arg 'error':\n";
  if (status.code != WEXO_CALL_INTERNAL_ERROR || text.data != nullptr || text.len != 0 ||
      status.error_buf.len <= kPrefix.size() ||
      std::memcmp(status.error_buf.data, kPrefix.data(), kPrefix.size()) != 0) {
    __builtin_trap();
  }
  release(status.error_buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  error_message(data, size);
  if (size == 0) {
    return 0;
  }
  const std::span<const uint8_t> rest(data + 1, size - 1);
  // A first byte of 0x12 is 18, and 18 % 16 is 2, which reads the rest as a CoreConfig; only
  // remainder 15 reaches the default.
  switch (data[0] % 16) {
    case 0:
      round_trip<WexoError>(rest);
      break;
    case 1:
      round_trip<Alarm>(rest);
      break;
    case 2:
      round_trip<CoreConfig>(rest);
      break;
    case 3:
      round_trip<BrowseItem>(rest);
      break;
    case 4:
      round_trip<PlayMode>(rest);
      break;
    case 5:
      round_trip<PlayAction>(rest);
      break;
    case 6:
      round_trip<std::optional<uint32_t>>(rest);
      break;
    case 7:
      round_trip<std::optional<std::string>>(rest);
      break;
    case 8:
      round_trip<std::vector<std::string>>(rest);
      break;
    case 9:
      round_trip<std::vector<Household>>(rest);
      break;
    case 10:
      round_trip<StateDelta>(rest);
      break;
    case 11:
      round_trip<CoreStatus>(rest);
      break;
    case 12:
      round_trip<QueuePage>(rest);
      break;
    case 13:
      round_trip<SearchResults>(rest);
      break;
    case 14:
      round_trip<SpeakerClock>(rest);
      break;
    default:
      round_trip<std::vector<uint8_t>>(rest);
      break;
  }
  return 0;
}
