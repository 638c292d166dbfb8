/* Calls libwexo_model from C, to keep wexo_model.h (and the interface header) plain C. */

#include <stddef.h>
#include <string.h>

#include "wexo/wexo_interface.h"
#include "wexo/wexo_model.h"

static void copy_out(WexoCoreBuffer buf, char* out, size_t out_size) {
  size_t n = (size_t)buf.len;
  if (n >= out_size) {
    n = out_size - 1;
  }
  if (n > 0) {
    memcpy(out, buf.data, n);
  }
  out[n] = '\0';
}

/* The user-facing text of an encoded error, or the failure message, copied NUL-terminated into
 * `out`. Returns the status code of the call. */
int wexo_c_error_message(const uint8_t* bytes, int32_t len, char* out, size_t out_size) {
  WexoCoreCallStatus status = {0};
  WexoCoreCallStatus free_status = {0};
  WexoForeignBytes foreign;
  WexoCoreBuffer arg;
  WexoCoreBuffer text;
  WexoCoreBuffer shown;

  foreign.len = len;
  foreign.data = bytes;
  arg = ffi_wexo_model_buffer_from_bytes(foreign, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    copy_out(status.error_buf, out, out_size);
    ffi_wexo_model_buffer_free(status.error_buf, &free_status);
    return status.code;
  }
  text = wexo_model_fn_func_wexo_error_message(arg, &status);
  shown = status.code == WEXO_CALL_SUCCESS ? text : status.error_buf;
  copy_out(shown, out, out_size);
  ffi_wexo_model_buffer_free(shown, &free_status);
  return free_status.code != WEXO_CALL_SUCCESS ? -1 : status.code;
}

uint32_t wexo_c_contract_version(void) {
  return ffi_wexo_model_contract_version() == WEXO_INTERFACE_CONTRACT_VERSION
             ? ffi_wexo_model_contract_version()
             : 0u;
}

/* The signature string is usable from C as well. */
const char* wexo_c_layout_of_error(void) {
  return WEXO_LAYOUT_WEXO_ERROR;
}
