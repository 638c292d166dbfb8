#pragma once

/* The exports of libwexo_model: buffers and the user-facing text of an error. */

#include <stdint.h>

#include "wexo/wexo_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Releases a buffer handed out by libwexo_model or libwexo_core. A broken buffer (len above
 * capacity, or no data with a non-zero capacity or length) fails with status 2 and is not
 * released. */
WEXO_EXPORT void ffi_wexo_model_buffer_free(WexoCoreBuffer buf, WexoCoreCallStatus* status);

/* A new buffer holding a copy of the caller's bytes (capacity == len == bytes.len). A length of 0
 * gives the empty buffer. A negative length, or no data with a non-zero length, fails with
 * status 2 and gives the empty buffer. */
WEXO_EXPORT WexoCoreBuffer ffi_wexo_model_buffer_from_bytes(WexoForeignBytes bytes,
                                                            WexoCoreCallStatus* status);

/* The interface contract version (WEXO_INTERFACE_CONTRACT_VERSION). */
WEXO_EXPORT uint32_t ffi_wexo_model_contract_version(void);

/* Checksum of the signature of wexo_model_fn_func_wexo_error_message (wexo_interface.h). */
WEXO_EXPORT uint16_t wexo_model_checksum_func_wexo_error_message(void);

/* The user-facing sentence of an encoded WexoError, as UTF-8 without a length prefix. Consumes
 * `error` in every case. A malformed argument fails with status 2. */
WEXO_EXPORT WexoCoreBuffer wexo_model_fn_func_wexo_error_message(WexoCoreBuffer error,
                                                                 WexoCoreCallStatus* status);

#ifdef __cplusplus
} /* extern "C" */
#endif
