#ifndef OMBRIX_TESTS_LISTENER_TABLE_H
#define OMBRIX_TESTS_LISTENER_TABLE_H

/* A listener callback table written in C that records what the core calls on it (listener_table.c). */

#include <stdint.h>

#include "wexo/wexo_core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TestTableLog {
  int free_calls;
  uint64_t freed_handle;
  int clone_calls;
  int callback_calls;
  int last_entry; /* 1 on_snapshot, 2 on_delta, 3 on_status */
  uint64_t last_handle;
  uint8_t payload[256];
  uint64_t payload_len;
  /* The answer of the next callbacks: code, and a message put into error_buf when not NULL. */
  int8_t reply_code;
  const char* reply_message;
} TestTableLog;

TestTableLog* test_table_log(void);
void test_table_reset(void);
const WexoCoreListenerTable* test_listener_table(void);

#ifdef __cplusplus
}
#endif

#endif
