#pragma once

/* Plain C types shared by every library of the flat interface (libwexo_model, libwexo_core) and by
 * the application. Layouts are part of the interface: do not reorder fields. */

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define WEXO_EXPORT __attribute__((visibility("default")))
#else
#define WEXO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A block of bytes allocated and released by the core libraries (malloc/free, so either library
 * may release the other's buffers). Invariants: with data set, len <= capacity; without data,
 * capacity and len are both 0. The empty buffer has all fields 0. */
typedef struct WexoCoreBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} WexoCoreBuffer;

/* Caller-owned bytes handed to a buffer_from_bytes export; only read. */
typedef struct WexoForeignBytes {
  int32_t len;
  const uint8_t* data;
} WexoForeignBytes;

/* Outcome of one call. The caller zeroes it; the callee writes it only when the call fails. A
 * filled error_buf belongs to the caller, who releases it with a buffer_free export. */
typedef struct WexoCoreCallStatus {
  int8_t code;
  WexoCoreBuffer error_buf;
} WexoCoreCallStatus;

/* Status codes (frozen). */
#define WEXO_CALL_SUCCESS 0        /* error_buf untouched */
#define WEXO_CALL_ERROR 1          /* error_buf holds an encoded WexoError */
#define WEXO_CALL_INTERNAL_ERROR 2 /* error_buf holds a UTF-8 message without a length prefix */
#define WEXO_CALL_CANCELLED 3      /* reserved; the core never sets it */

#ifdef __cplusplus
} /* extern "C" */
#endif
