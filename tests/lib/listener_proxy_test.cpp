// The listener proxy against a callback table written in C (listener_table.c).

#include "lib/listener_proxy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/wire_bytes.h"

#include "listener_table.h"

namespace wexo_core::ffi {
namespace {

using wexo_model::AlarmsChanged;
using wexo_model::CoreStatus;
using wexo_model::Household;
using wexo_model::StateDelta;
using wexo_test::WireBytes;

class ListenerProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    test_table_reset();
    set_listener_table(test_listener_table());
  }
  void TearDown() override { set_listener_table(test_listener_table()); }

  TestTableLog& log() { return *test_table_log(); }
  std::vector<uint8_t> payload() { return {log().payload, log().payload + log().payload_len}; }
};

TEST_F(ListenerProxy, EachCallbackSendsItsPayloadToItsEntry) {
  ForeignCoreListener proxy(7);

  const CoreStatus status{CoreStatus::Kind::NetworkError, "m", true};
  EXPECT_TRUE(proxy.on_status(status).ok());
  EXPECT_EQ(log().last_entry, 3);
  EXPECT_EQ(log().last_handle, 7U);
  EXPECT_EQ(payload(), (std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 0, 1, 0x6D, 1}));

  EXPECT_TRUE(proxy.on_delta(StateDelta{AlarmsChanged{"H1"}}).ok());
  EXPECT_EQ(log().last_entry, 2);
  EXPECT_EQ(payload(), (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0, 2, 0x48, 0x31}));

  // No households is an empty sequence, delivered like any other.
  EXPECT_TRUE(proxy.on_snapshot({}).ok());
  EXPECT_EQ(log().last_entry, 1);
  EXPECT_EQ(payload(), (std::vector<uint8_t>{0, 0, 0, 0}));

  Household household;
  household.id = "H1";
  household.generation = wexo_model::SonosGen::S2;
  household.last_updated_ms = 5;
  EXPECT_TRUE(proxy.on_snapshot({household}).ok());
  EXPECT_EQ(payload(),
            WireBytes().i32(1).text("H1").i32(2).i32(0).i32(0).u64(5).boolean(false).bytes());

  EXPECT_EQ(log().callback_calls, 4);
  EXPECT_EQ(log().free_calls, 0);
}

TEST_F(ListenerProxy, StatusCodesTheApplicationAnswers) {
  struct Case {
    int8_t code;
    const char* message;  // put into the status buffer; nullptr leaves it empty
    bool ok;
    std::string failure;
  };
  const Case cases[] = {
      {0, nullptr, true, ""},
      // Whatever the application left in the buffer is released (the leak checker watches).
      {0, "ignored", true, ""},
      {1, "encoded error", false, "Callback interface method returned unexpected error"},
      {1, nullptr, false, "Callback interface method returned unexpected error"},
      {2, "listener gone", false, "Callback interface failure: listener gone"},
      {2, nullptr, false, "Callback interface failure: "},
      {3, "cancelled", false, "Callback interface failure: cancelled"},
      {-1, "odd", false, "Callback interface failure: odd"},
  };
  ForeignCoreListener proxy(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    log().reply_code = c.code;
    log().reply_message = c.message;
    const CallbackResult r = proxy.on_delta(StateDelta{AlarmsChanged{"H"}});
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.failure(), c.failure);
  }
  // A failed callback changes nothing for the next one.
  log().reply_code = 0;
  log().reply_message = nullptr;
  EXPECT_TRUE(proxy.on_status(CoreStatus{CoreStatus::Kind::Ready, "", false}).ok());
  EXPECT_EQ(payload(), (std::vector<uint8_t>{0, 0, 0, 2}));
}

TEST_F(ListenerProxy, TheHandleGoesBackExactlyOnce) {
  {
    auto proxy = std::make_shared<ForeignCoreListener>(41);
    std::shared_ptr<CoreListener> second = proxy;  // another owner of the same proxy
    EXPECT_TRUE(second->on_snapshot({}).ok());
    proxy.reset();
    EXPECT_EQ(log().free_calls, 0);
  }
  EXPECT_EQ(log().free_calls, 1);
  EXPECT_EQ(log().freed_handle, 41U);
  EXPECT_EQ(log().clone_calls, 0);
}

TEST_F(ListenerProxy, WithoutARegisteredTableEveryCallbackFails) {
  set_listener_table(nullptr);
  {
    ForeignCoreListener proxy(9);
    for (const CallbackResult& r :
         {proxy.on_snapshot({}), proxy.on_delta(StateDelta{AlarmsChanged{"H"}}),
          proxy.on_status(CoreStatus{})}) {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.failure(), kNoListenerTable);
    }
  }  // the release has nobody to hand the handle to, and must not crash
  EXPECT_EQ(log().callback_calls, 0);
  EXPECT_EQ(log().free_calls, 0);

  // A table registered later is used by the next callback and the next release.
  set_listener_table(test_listener_table());
  {
    ForeignCoreListener proxy(11);
    EXPECT_TRUE(proxy.on_status(CoreStatus{}).ok());
  }
  EXPECT_EQ(log().free_calls, 1);
  EXPECT_EQ(log().freed_handle, 11U);
}

}  // namespace
}  // namespace wexo_core::ffi
