// The C exports of libwexo_core. Only the names in wexo/wexo_core.h leave the library
// (wexo_core.map).

#include "wexo/wexo_core.h"

#include "model/ffi_guard.h"
#include "wexo/wexo_interface.h"

extern "C" {

WEXO_EXPORT WexoCoreBuffer ffi_wexo_core_buffer_from_bytes(WexoForeignBytes bytes,
                                                           WexoCoreCallStatus* status) {
  return wexo_model::ffi::buffer_from_bytes(bytes, status);
}

WEXO_EXPORT void ffi_wexo_core_buffer_free(WexoCoreBuffer buf, WexoCoreCallStatus* status) {
  wexo_model::ffi::free_buffer(buf, status);
}

WEXO_EXPORT uint32_t ffi_wexo_core_contract_version(void) {
  return WEXO_INTERFACE_CONTRACT_VERSION;
}

// One checksum export per line of the interface definition. The header declares each by name;
// -Wmissing-declarations (set for this file) catches a line without a declaration.
#define WEXO_CORE_CHECKSUM_EXPORT(suffix, signature)       \
  WEXO_EXPORT uint16_t wexo_core_checksum_##suffix(void) { \
    return wexo_interface::core::checksum_##suffix;        \
  }
WEXO_CORE_INTERFACE_FUNCTIONS(WEXO_CORE_CHECKSUM_EXPORT)
#undef WEXO_CORE_CHECKSUM_EXPORT

}  // extern "C"
