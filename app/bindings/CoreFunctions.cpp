/*
 * Keeps one atomic pointer to the installed table, where null selects the linked libraries' table.
 * The exchange releases and the load acquires, so a thread that sees a new table also sees the
 * members filled in before it was installed.
 */
#include "bindings/CoreFunctions.h"

#include <atomic>
#include <string>

#include "bindings/Fatal.h"

namespace ombrix {

namespace {

std::atomic<const CoreFunctions*> installed{nullptr};

}  // namespace

const CoreFunctions& coreFunctions() {
  const CoreFunctions* table = installed.load(std::memory_order_acquire);
  return table != nullptr ? *table : defaultCoreFunctions();
}

const CoreFunctions* installCoreFunctions(const CoreFunctions* table) {
  return installed.exchange(table, std::memory_order_acq_rel);
}

namespace detail {

void missingExport(std::string_view name) noexcept {
  fatalError("the core libraries do not export " + std::string(name));
}

}  // namespace detail

}  // namespace ombrix
