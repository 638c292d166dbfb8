// The five C exports of libwexo_model. Nothing but these leaves the library (wexo_model.map).

#include "wexo/wexo_model.h"

#include "model/codec.h"
#include "model/error.h"
#include "model/ffi_guard.h"
#include "wexo/wexo_interface.h"

using wexo_model::ffi::guarded;

extern "C" {

// No guard is needed here, since free_buffer runs its body inside one.
WEXO_EXPORT void ffi_wexo_model_buffer_free(WexoCoreBuffer buf, WexoCoreCallStatus* status) {
  wexo_model::ffi::free_buffer(buf, status);
}

WEXO_EXPORT WexoCoreBuffer ffi_wexo_model_buffer_from_bytes(WexoForeignBytes bytes,
                                                            WexoCoreCallStatus* status) {
  return wexo_model::ffi::buffer_from_bytes(bytes, status);
}

WEXO_EXPORT uint32_t ffi_wexo_model_contract_version(void) {
  return WEXO_INTERFACE_CONTRACT_VERSION;
}

WEXO_EXPORT uint16_t wexo_model_checksum_func_wexo_error_message(void) {
  return wexo_interface::model::checksum_func_wexo_error_message;
}

// Takes over the error buffer and returns a new one, which the caller releases through a
// buffer_free export. The status is written only on failure, so the caller must initialise it
// before the call.
WEXO_EXPORT WexoCoreBuffer wexo_model_fn_func_wexo_error_message(WexoCoreBuffer error,
                                                                 WexoCoreCallStatus* status) {
  return guarded<WexoCoreBuffer>(status, [&]() -> WexoCoreBuffer {
    const auto value = wexo_model::ffi::lift_arg<wexo_model::WexoError>(error, "error", status);
    // lift_arg has already set the status and dealt with the storage, so the empty buffer is only
    // a placeholder result.
    if (!value) {
      return {};
    }
    return wexo_model::ffi::text_result(wexo_model::wexo_error_message(*value));
  });
}

}  // extern "C"
