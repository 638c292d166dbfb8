// The once-per-process interface check. Every test here needs a process in which the check has
// not run yet, so each runs its body in a child process of its own (the "threadsafe" death-test
// style starts the child afresh instead of forking this one).

#include "bindings/InterfaceCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StubCore.h"
#include "bindings/BufferConverters.h"
#include "bindings/WexoCore.h"

namespace ombrix {
namespace {

using stub::StubCore;

// Runs the check of contract versions and checksums against a stub function table in which single
// entries are replaced to provoke each failure. The expected order is core contract, core
// checksums, registration of the listener table, then the model library's contract and checksums.
// The replacements return a wrong value, stop the process when reached, or leave a count or a
// printed line, so the tests show where the check stops as well as that it does. The counters are
// atomic because one test makes the first call from several threads.
std::atomic<int> contractReads{0};
std::atomic<int> registrations{0};

// A version the bindings refuse, used for both libraries.
uint32_t contract29() {
  return 29;
}

// Passes on the default table's answer after counting, so the version still matches and the check
// goes on.
uint32_t countedContract() {
  ++contractReads;
  return defaultCoreFunctions().ffi_wexo_core_contract_version();
}

// An abort alone would satisfy a death test, so the printed line is what tells this stop from the
// expected one: it does not match the pattern, and the test fails.
[[noreturn]] void stopWith(const char* line) {
  std::fputs(line, stderr);
  std::abort();
}

uint16_t checksumMustNotBeRead() {
  stopWith("a checksum was read\n");
}

void registrationMustNotHappen(const WexoCoreListenerTable*) {
  stopWith("the listener table was registered\n");
}

// Leaves a trace and returns, so that a later failure can be matched after it.
void announcedRegistration(const WexoCoreListenerTable*) {
  std::fputs("the listener table was registered\n", stderr);
}

void countedRegistration(const WexoCoreListenerTable*) {
  ++registrations;
}

// Flipping the lowest bit gives a different value whatever the checksum is: 6 becomes 7, and 7
// becomes 6.
uint16_t wrongOnStatusChecksum() {
  return wexo_interface::core::checksum_method_corelistener_on_status ^ 1;
}

uint16_t wrongModelChecksum() {
  return wexo_interface::model::checksum_func_wexo_error_message ^ 1;
}

class Listener : public CoreListener {
  void onSnapshot(std::vector<Household>) override {}
  void onDelta(StateDelta) override {}
  void onStatus(CoreStatus) override {}
};

class InterfaceCheck : public ::testing::Test {
 protected:
  // The style has to be set before the death statement is reached. The child runs the test again
  // from its start, so the fixture's stub and the replaced entries are in place there too.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  StubCore stub;
};

TEST_F(InterfaceCheck, ContractMismatchStopsBeforeAnyChecksum) {
  stub.table().ffi_wexo_core_contract_version = &contract29;
  stub.table().wexo_core_checksum_func_core_start = &checksumMustNotBeRead;
  stub.table().wexo_core_fn_init_callback_vtable_corelistener = &registrationMustNotHappen;
  EXPECT_DEATH(
      {
        WexoCore core(WexoCore::UnsafeFromHandle{}, StubCore::kHandle);
        core.play("G1");
      },
      "Fatal error: WexoCore bindings: contract version mismatch: try cleaning and rebuilding "
      "your project");
}

TEST_F(InterfaceCheck, ChecksumMismatchStopsWithoutRegistering) {
  // One wrong checksum is enough to stop, and it belongs to a callback, so the core must not be
  // given the table.
  stub.table().wexo_core_checksum_method_corelistener_on_status = &wrongOnStatusChecksum;
  stub.table().wexo_core_fn_init_callback_vtable_corelistener = &registrationMustNotHappen;
  EXPECT_DEATH(coreStart(CoreConfig{}, std::make_shared<Listener>()),
               "Fatal error: WexoCore bindings: API checksum mismatch: try cleaning and rebuilding "
               "your project");
}

TEST_F(InterfaceCheck, ModelMismatchStopsAfterRegistering) {
  stub.table().wexo_model_checksum_func_wexo_error_message = &wrongModelChecksum;
  stub.table().wexo_core_fn_init_callback_vtable_corelistener = &announcedRegistration;
  // A single pattern proves the order: the registration line has to come before the error.
  EXPECT_DEATH(ensureWexoCoreInitialized(),
               "the listener table was registered\n.*Fatal error: WexoModel bindings: API checksum "
               "mismatch: try cleaning and rebuilding your project");
}

TEST_F(InterfaceCheck, ModelContractMismatchStopsTheFirstLower) {
  stub.table().ffi_wexo_model_contract_version = &contract29;
  stub.table().wexo_model_checksum_func_wexo_error_message = &checksumMustNotBeRead;
  // No core is created here: lowering a model value is enough to run the model's check, which
  // compares the contract before it reads a checksum.
  EXPECT_DEATH(lowerToBuffer(PlayMode{}),
               "Fatal error: WexoModel bindings: contract version mismatch: try cleaning and "
               "rebuilding your project");
}

TEST_F(InterfaceCheck, ConcurrentFirstCallsRunItOnce) {
  stub.table().ffi_wexo_core_contract_version = &countedContract;
  stub.table().wexo_core_fn_init_callback_vtable_corelistener = &countedRegistration;
  // The counters change in the child only, so they are judged there and reported through the exit
  // code and the printed line.
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
          threads.emplace_back([&start] {
            // Releases all eight threads together; started one after another, the first could
            // finish the check before the rest began.
            start.arrive_and_wait();
            ensureWexoCoreInitialized();
          });
        }
        for (std::thread& t : threads) {
          // The counters are read after every thread has ended, so a second run of the check could
          // not be missed.
          t.join();
        }
        std::fprintf(stderr, "contract reads %d, registrations %d\n", contractReads.load(),
                     registrations.load());
        std::fflush(stderr);
        std::_Exit(contractReads == 1 && registrations == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "contract reads 1, registrations 1");
}

// Two starts in one process: one check, one registration, and listener handles 1 and 3.
TEST_F(InterfaceCheck, TwoStartsShareOneCheck) {
  stub.table().ffi_wexo_core_contract_version = &countedContract;
  stub.table().wexo_core_fn_init_callback_vtable_corelistener = &countedRegistration;
  // The handle map is fresh in the child, and the handle is the second argument of each recorded
  // start.
  EXPECT_EXIT(
      {
        const auto first = coreStart(CoreConfig{}, std::make_shared<Listener>());
        const auto second = coreStart(CoreConfig{}, std::make_shared<Listener>());
        const auto starts = stub.callsTo("wexo_core_fn_func_core_start");
        const bool handles = starts.size() == 2 && std::get<int64_t>(starts[0].args[1]) == 1 &&
                             std::get<int64_t>(starts[1].args[1]) == 3;
        std::fprintf(stderr, "contract reads %d, registrations %d, handles %s\n",
                     contractReads.load(), registrations.load(), handles ? "1 and 3" : "other");
        std::fflush(stderr);
        std::_Exit(contractReads == 1 && registrations == 1 && handles ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "contract reads 1, registrations 1, handles 1 and 3");
}

}  // namespace
}  // namespace ombrix
