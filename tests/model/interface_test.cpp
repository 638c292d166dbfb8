#include "wexo/wexo_interface.h"

#include <gtest/gtest.h>

namespace {

// Published FNV-1a-64 test vectors.
static_assert(wexo_interface::fnv1a_64("") == 0xcbf29ce484222325ULL);
static_assert(wexo_interface::fnv1a_64("a") == 0xaf63dc4c8601ec8cULL);
static_assert(wexo_interface::fnv1a_64("foobar") == 0x85944171f73967e8ULL);

TEST(InterfaceChecksum, FoldsTheHashToSixteenBits) {
  // 0xaf63dc4c8601ec8c: af63 ^ dc4c ^ 8601 ^ ec8c
  EXPECT_EQ(wexo_interface::checksum("a"), 0xaf63 ^ 0xdc4c ^ 0x8601 ^ 0xec8c);
}

// Frozen: the application holds the same values. A change here means the interface changed and
// both sides must be rebuilt together.
TEST(InterfaceChecksum, GoldenValues) {
  EXPECT_EQ(wexo_interface::model::signature_func_wexo_error_message,
            "fn wexo_model_fn_func_wexo_error_message(error:enum WexoError[1 Timeout;2 "
            "Unreachable(player_id:text);3 UpnpFault(code:i32,description:text);4 "
            "NotCoordinator;5 Unsupported(feature:text);6 Parse(context:text);7 Io(message:text);"
            "8 NotFound(id:text);9 NotPlayable(message:text)])->text throws none");
  EXPECT_EQ(wexo_interface::model::checksum_func_wexo_error_message, 0x2B24);
}

}  // namespace
