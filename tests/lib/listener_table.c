/* A listener callback table written in C, as the application registers it: it records what the
 * core passes and answers with a status chosen by the test. */

#include <stdlib.h>
#include <string.h>

#include "listener_table.h"
#include "wexo/wexo_core.h"

static TestTableLog g_log;

TestTableLog* test_table_log(void) {
  return &g_log;
}

void test_table_reset(void) {
  memset(&g_log, 0, sizeof g_log);
}

static void table_free(uint64_t handle) {
  g_log.free_calls++;
  g_log.freed_handle = handle;
}

static uint64_t table_clone(uint64_t handle) {
  g_log.clone_calls++;
  return handle + 2;
}

static void answer(int entry, uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                   WexoCoreCallStatus* status) {
  uint64_t n = payload.len < sizeof g_log.payload ? payload.len : sizeof g_log.payload;
  g_log.callback_calls++;
  g_log.last_entry = entry;
  g_log.last_handle = handle;
  g_log.payload_len = payload.len;
  if (n > 0) {
    memcpy(g_log.payload, payload.data, (size_t)n);
  }
  /* The payload is ours; both libraries allocate with malloc. */
  free(payload.data);
  *result = 0xAB; /* the core ignores the result slot */
  if (g_log.reply_code != 0) {
    status->code = g_log.reply_code;
    if (g_log.reply_message != NULL) {
      size_t len = strlen(g_log.reply_message);
      uint8_t* data = (uint8_t*)malloc(len > 0 ? len : 1);
      memcpy(data, g_log.reply_message, len);
      status->error_buf.capacity = len > 0 ? len : 1;
      status->error_buf.len = len;
      status->error_buf.data = data;
    }
  }
}

static void table_on_snapshot(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                              WexoCoreCallStatus* status) {
  answer(1, handle, payload, result, status);
}

static void table_on_delta(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                           WexoCoreCallStatus* status) {
  answer(2, handle, payload, result, status);
}

static void table_on_status(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                            WexoCoreCallStatus* status) {
  answer(3, handle, payload, result, status);
}

static const WexoCoreListenerTable g_table = {table_free, table_clone, table_on_snapshot,
                                              table_on_delta, table_on_status};

const WexoCoreListenerTable* test_listener_table(void) {
  return &g_table;
}
