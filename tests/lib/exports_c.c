/* Calls libwexo_core from C, to keep wexo_core.h (and the interface header) plain C. */

#include <stddef.h>
#include <string.h>

#include "wexo/wexo_core.h"
#include "wexo/wexo_interface.h"

/* The table is five pointers in the order free, clone, on_snapshot, on_delta, on_status. */
_Static_assert(sizeof(WexoCoreListenerTable) == 5 * sizeof(void (*)(void)), "five entries");
_Static_assert(offsetof(WexoCoreListenerTable, free) == 0, "free first");
_Static_assert(offsetof(WexoCoreListenerTable, on_status) == 4 * sizeof(void (*)(void)),
               "on_status last");

uint32_t wexo_c_core_contract_version(void) {
  return ffi_wexo_core_contract_version();
}

uint16_t wexo_c_core_start_checksum(void) {
  return wexo_core_checksum_func_core_start();
}

/* Copies `len` bytes into a core buffer and back out; returns the status code of the first call
 * that failed, 0 when all succeeded and the bytes came back equal. */
int wexo_c_buffer_round_trip(const uint8_t* bytes, int32_t len) {
  WexoCoreCallStatus status = {0};
  WexoForeignBytes foreign;
  WexoCoreBuffer buf;
  int same;
  foreign.len = len;
  foreign.data = bytes;
  buf = ffi_wexo_core_buffer_from_bytes(foreign, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    ffi_wexo_core_buffer_free(status.error_buf, &status);
    return 2;
  }
  same = buf.len == (uint64_t)len && (len == 0 || memcmp(buf.data, bytes, (size_t)len) == 0);
  ffi_wexo_core_buffer_free(buf, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    return status.code;
  }
  return same ? 0 : -1;
}

/* The signature strings are usable from C as well. */
const char* wexo_c_core_start_signature(void) {
  return WEXO_SIGNATURE("wexo_core_fn_func_core_start",
                        "config:" WEXO_LAYOUT_CORE_CONFIG ",listener:handle", "handle",
                        WEXO_NO_ERROR);
}
