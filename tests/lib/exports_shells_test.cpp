// The exported shells over a core object without a runtime (no threads, no sockets): the handle's
// references, the refusal of handles the core does not know, and arguments that do not convert,
// each call through its real export. Every argument buffer comes from malloc and must be released
// by the call whatever happens: the leak checker of the sanitizer build watches.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_helpers.h"
#include "lib/facade.h"
#include "lib/handles.h"
#include "lib/listener_proxy.h"
#include "model/ffi_guard.h"
#include "model/wire_bytes.h"
#include "wexo/wexo_core.h"

#include "listener_table.h"

namespace wexo_core::ffi {
namespace {

using wexo_test::WireBytes;

using wexo_core::testing::browse_item_bytes;
using wexo_core::testing::buf;
using wexo_core::testing::take_bytes;
using wexo_core::testing::take_text;
using wexo_core::testing::text_buf;

// A core object whose runtime could not start: its blocking operations fail at once (status 1)
// and it makes no callback.
std::shared_ptr<WexoCore> core_without_runtime() {
  StartOptions options;
  options.runtime.worker_threads = 0;
  wexo_model::CoreConfig config;
  config.disable_ssdp = true;
  auto core = core_start(config, std::make_shared<ForeignCoreListener>(1), options);
  EXPECT_EQ(core->runtime(), nullptr);
  return core;
}

class Shells : public ::testing::Test {
 protected:
  void SetUp() override {
    test_table_reset();
    set_listener_table(test_listener_table());
    auto core = core_without_runtime();
    m_weak = core;
    handle = handle_new(std::move(core));
  }
  void TearDown() override {
    if (handle_references(handle) > 0) {
      WexoCoreCallStatus status{};
      wexo_core_fn_free_wexocore(handle, &status);
    }
  }

  bool alive() const { return !m_weak.expired(); }

  uint64_t handle = 0;

 private:
  std::weak_ptr<WexoCore> m_weak;
};

TEST_F(Shells, ClonesAndCallsThenTheLastFreeEndsTheObject) {
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(handle_references(handle), 1u);

  WexoCoreCallStatus status{};
  EXPECT_EQ(wexo_core_fn_clone_wexocore(handle, &status), handle);
  EXPECT_EQ(handle_references(handle), 2u);
  wexo_core_fn_method_wexocore_rescan(handle, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(handle_references(handle), 1u);

  EXPECT_EQ(wexo_core_fn_clone_wexocore(handle, &status), handle);
  // The households: an empty list.
  EXPECT_EQ(take_bytes(wexo_core_fn_method_wexocore_snapshot(handle, &status)),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(handle_references(handle), 1u);
  EXPECT_TRUE(alive());

  wexo_core_fn_free_wexocore(handle, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_FALSE(alive()) << "the object outlived its last reference";
  EXPECT_EQ(handle_references(handle), 0u);
}

// The last reference can also be the one a method call takes over: the object goes when that
// call returns.
TEST_F(Shells, AMethodCallCanDropTheLastReference) {
  WexoCoreCallStatus status{};
  wexo_core_fn_method_wexocore_set_focus(handle, buf({0}), &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_FALSE(alive());
}

// A handle freed once too often, or never handed out, reaches nothing: status 2, and the call's
// argument buffers are still released.
TEST_F(Shells, AnUnknownHandleIsRefused) {
  WexoCoreCallStatus status{};
  wexo_core_fn_free_wexocore(handle, &status);
  ASSERT_EQ(status.code, WEXO_CALL_SUCCESS);

  const std::string unknown(kUnknownHandle);
  for (const uint64_t stale : {handle, uint64_t{0}, uint64_t{12345}}) {
    SCOPED_TRACE(stale);
    WexoCoreCallStatus freed{};
    wexo_core_fn_free_wexocore(stale, &freed);
    EXPECT_EQ(freed.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(take_text(freed.error_buf), unknown);

    WexoCoreCallStatus cloned{};
    EXPECT_EQ(wexo_core_fn_clone_wexocore(stale, &cloned), 0u);
    EXPECT_EQ(cloned.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(take_text(cloned.error_buf), unknown);

    WexoCoreCallStatus played{};
    wexo_core_fn_method_wexocore_queue_save(stale, text_buf("G"), text_buf("title"), &played);
    EXPECT_EQ(played.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(take_text(played.error_buf), unknown);

    WexoCoreCallStatus listed{};
    const WexoCoreBuffer households = wexo_core_fn_method_wexocore_snapshot(stale, &listed);
    EXPECT_EQ(listed.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(households.data, nullptr);
    EXPECT_EQ(take_text(listed.error_buf), unknown);
  }
}

// Through the real exports: the message names the argument, the operation never runs, and the
// handle's reference is consumed all the same.
TEST_F(Shells, ArgumentsThatDoNotConvert) {
  struct Case {
    const char* what;
    std::function<void(uint64_t, WexoCoreCallStatus*)> call;
    const char* message;
  };
  const Case cases[] = {
      {"set_crossfade on=2",
       [](uint64_t h, WexoCoreCallStatus* s) {
         wexo_core_fn_method_wexocore_set_crossfade(h, text_buf("G"), 2, s);
       },
       "Failed to convert arg 'on':\nunexpected byte for Boolean"},
      {"set_internet_art enabled=-1",
       [](uint64_t h, WexoCoreCallStatus* s) {
         wexo_core_fn_method_wexocore_set_internet_art(h, -1, s);
       },
       "Failed to convert arg 'enabled':\nunexpected byte for Boolean"},
      {"play_item with PlayAction 5",
       [](uint64_t h, WexoCoreCallStatus* s) {
         wexo_core_fn_method_wexocore_play_item(h, text_buf("G"), buf(browse_item_bytes()),
                                                buf({0, 0, 0, 5}), s);
       },
       "Failed to convert arg 'action':\nInvalid PlayAction enum value: 5"},
      {"set_sleep_timer with one byte more",
       [](uint64_t h, WexoCoreCallStatus* s) {
         wexo_core_fn_method_wexocore_set_sleep_timer(h, text_buf("G"), buf({1, 0, 0, 0, 30, 0}),
                                                      s);
       },
       "Failed to convert arg 'minutes':\njunk data left in buffer after lifting (count: 1)"},
      {"alarm_upsert with an empty alarm",
       [](uint64_t h, WexoCoreCallStatus* s) {
         const WexoCoreBuffer id =
             wexo_core_fn_method_wexocore_alarm_upsert(h, text_buf("H"), WexoCoreBuffer{}, s);
         EXPECT_EQ(id.data, nullptr);
       },
       "Failed to convert arg 'alarm':\nnot enough bytes remaining in buffer (0 < 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WexoCoreCallStatus status{};
    EXPECT_EQ(wexo_core_fn_clone_wexocore(handle, &status), handle);
    c.call(handle, &status);
    EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(take_text(status.error_buf), c.message);
    EXPECT_EQ(handle_references(handle), 1u);
  }
  // The refused set_internet_art left the flag alone.
  std::shared_ptr<WexoCore> core = handle_take(handle);
  EXPECT_FALSE(core->engine()->internet_art());
}

// The same minutes without the extra byte convert and reach the operation, which fails on this
// core (status 1) instead of the conversion.
TEST_F(Shells, ArgumentsThatConvertReachTheOperation) {
  WexoCoreCallStatus status{};
  EXPECT_EQ(wexo_core_fn_clone_wexocore(handle, &status), handle);
  wexo_core_fn_method_wexocore_set_sleep_timer(handle, text_buf("G"), buf({1, 0, 0, 0, 30}),
                                               &status);
  EXPECT_EQ(status.code, WEXO_CALL_ERROR);
  take_bytes(status.error_buf);
  EXPECT_EQ(handle_references(handle), 1u);
}

// A config that does not convert starts nothing and leaves the listener handle to the caller.
TEST_F(Shells, CoreStartWithAnEmptyConfig) {
  test_table_reset();
  WexoCoreCallStatus status{};
  EXPECT_EQ(wexo_core_fn_func_core_start(WexoCoreBuffer{}, 9, &status), 0u);
  EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(status.error_buf),
            "Failed to convert arg 'config':\nnot enough bytes remaining in buffer (0 < 4)");
  EXPECT_EQ(test_table_log()->free_calls, 0);
}

}  // namespace
}  // namespace wexo_core::ffi
