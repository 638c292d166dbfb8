/*
 * Exercises the layer between C++ code and its C callers: guarded turns exceptions into a status,
 * set_wexo_error encodes an error into one, and lift_arg decodes an argument buffer or reports why
 * it could not. Results travel through a WexoCoreCallStatus whose error_buf then belongs to the
 * test. The tests release it with std::free directly, so the code under test must allocate it to
 * match.
 */
#include "model/ffi_guard.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "model/codec.h"

namespace wexo_model::ffi {
namespace {

std::string take_text(WexoCoreBuffer buf) {
  std::string text(reinterpret_cast<const char*>(buf.data), static_cast<size_t>(buf.len));
  std::free(buf.data);
  return text;
}

struct StatusCase {
  const char* name;
  void (*body)();
  std::string message;
};

TEST(FfiGuard, EveryExceptionStopsAtTheBoundary) {
  // The message is what() when there is one. An empty what() and a thrown value that is not an
  // exception both fall back to "Unknown panic!", so the caller never gets a blank message.
  const StatusCase cases[] = {
      {"runtime_error", [] { throw std::runtime_error("boom"); }, "boom"},
      {"empty what", [] { throw std::runtime_error(""); }, "Unknown panic!"},
      {"not an exception", [] { throw 42; }, "Unknown panic!"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
  };
  for (const auto& c : cases) {
    WexoCoreCallStatus status{};
    const WexoCoreBuffer result = guarded<WexoCoreBuffer>(&status, [&]() -> WexoCoreBuffer {
      c.body();
      // Not reached, since each body throws; it gives the lambda a real buffer to return.
      return copy_to_buffer(std::vector<uint8_t>{1});
    });
    EXPECT_EQ(result.data, nullptr) << c.name;
    EXPECT_EQ(result.len, 0U) << c.name;
    EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR) << c.name;
    EXPECT_EQ(take_text(status.error_buf), c.message) << c.name;
  }

  WexoCoreCallStatus status{};
  // A numeric result is 0 after a failure, which looks like a genuine 0, so callers have to read
  // the status code.
  EXPECT_EQ(guarded<uint64_t>(&status, []() -> uint64_t { throw std::logic_error("x"); }), 0U);
  EXPECT_EQ(take_text(status.error_buf), "x");

  WexoCoreCallStatus untouched{};
  EXPECT_EQ(guarded<uint32_t>(&untouched, [] { return 7U; }), 7U);
  EXPECT_EQ(untouched.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(untouched.error_buf.data, nullptr);
}

TEST(FfiGuard, WexoErrorIsStatusOneWithTheEncodedError) {
  WexoCoreCallStatus status{};
  set_wexo_error(&status, WexoError::not_coordinator());
  EXPECT_EQ(status.code, WEXO_CALL_ERROR);
  ASSERT_EQ(status.error_buf.len, 4U);
  // Kind 4 has no fields, so its big-endian number is the entire encoding.
  EXPECT_EQ(std::memcmp(status.error_buf.data, "\0\0\0\4", 4), 0);
  std::free(status.error_buf.data);
}

// An argument buffer is released whether or not it reads (the leak checker watches), and a read
// failure names the argument.
TEST(FfiGuard, LiftArgConsumesTheBuffer) {
  // The first byte is the flag, and the next four are a big-endian 3, read as RepeatMode::One. The
  // value 4 used below is just past the last valid mode.
  const uint8_t play_mode[] = {1, 0, 0, 0, 3};
  WexoCoreCallStatus status{};
  auto mode = lift_arg<PlayMode>(copy_to_buffer(play_mode), "mode", &status);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(*mode, (PlayMode{true, RepeatMode::One}));
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);

  const uint8_t bad[] = {1, 0, 0, 0, 4};
  EXPECT_FALSE(lift_arg<PlayMode>(copy_to_buffer(bad), "mode", &status).has_value());
  EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(status.error_buf),
            "Failed to convert arg 'mode':\nInvalid RepeatMode enum value: 4");

  // A new status is needed because the previous one still carries the code of the failed read.
  WexoCoreCallStatus empty_status{};
  EXPECT_FALSE(lift_arg<PlayMode>(WexoCoreBuffer{}, "mode", &empty_status).has_value());
  EXPECT_EQ(take_text(empty_status.error_buf),
            "Failed to convert arg 'mode':\nnot enough bytes remaining in buffer (0 < 1)");
}

}  // namespace
}  // namespace wexo_model::ffi
