/* A program written against the public C headers alone, linked only with libwexo_core.so: it
 * starts a core on the speakers it is given, follows the listener's reports through a C callback
 * table and drives a group through the exported functions, as an application written in C would.
 *
 *   wexo_core_c_client play  <speaker ip:port> <group id>
 *       start, wait for "ready" and a snapshot, refuse set_crossfade with on = 2, play the group
 *       and wait for the delta it causes; then clone + snapshot, clone + rescan and one free, the
 *       last reference: the listener handle must come back exactly then, exactly once.
 *   wexo_core_c_client fail1 | fail2  <speaker ip:port> <group id>
 *       the first delta callback answers status 1 (fail1) or status 2 with a message (fail2);
 *       play and pause the group until a later delta arrives normally.
 *
 * Lines starting with "client:" are this program's; the core writes its log lines to the same
 * standard output. Exits 0 when every check held, 1 otherwise (the failed check is printed). */

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "wexo/wexo_core.h"

#define LISTENER_HANDLE 7u
#define WAIT_SECONDS 15

/* ---- What the callbacks saw, under one lock ---- */

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_snapshots;     /* snapshots */
static int g_households;    /* the households of the last snapshot */
static int g_ready;         /* a "ready" status arrived */
static int g_deltas;        /* deltas answered with success */
static int g_failed_deltas; /* deltas answered with a failure */
static int g_free_calls;
static uint64_t g_freed_handle;
static uint64_t g_bad_handle;  /* a callback with a handle other than ours */
static int g_fail_first_delta; /* 0, 1 or 2: the code the first delta callback answers */

static atomic_int g_failed;

static void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printf("client: FAILED ");
  vprintf(format, args);
  printf("\n");
  fflush(stdout);
  va_end(args);
  g_failed = 1;
}

/* The first four bytes as a signed 32-bit big-endian number (a count or an enum index). */
static int32_t leading_i32(WexoCoreBuffer payload) {
  uint32_t v;
  if (payload.len < 4) {
    return -1;
  }
  v = ((uint32_t)payload.data[0] << 24) | ((uint32_t)payload.data[1] << 16) |
      ((uint32_t)payload.data[2] << 8) | (uint32_t)payload.data[3];
  return (int32_t)v;
}

static void release(WexoCoreBuffer buf) {
  WexoCoreCallStatus status = {0};
  ffi_wexo_core_buffer_free(buf, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    fail("buffer_free answered %d", status.code);
  }
}

/* A UTF-8 message for a failing callback: a core buffer, which the core releases. */
static WexoCoreBuffer message_buffer(const char* text) {
  WexoCoreCallStatus status = {0};
  WexoForeignBytes bytes;
  bytes.len = (int32_t)strlen(text);
  bytes.data = (const uint8_t*)text;
  return ffi_wexo_core_buffer_from_bytes(bytes, &status);
}

static void note_handle(uint64_t handle) {
  if (handle != LISTENER_HANDLE) {
    g_bad_handle = handle;
  }
}

/* ---- The callback table ---- */

static void on_free(uint64_t handle) {
  pthread_mutex_lock(&g_mutex);
  g_free_calls++;
  g_freed_handle = handle;
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
}

static uint64_t on_clone(uint64_t handle) {
  fail("the core cloned the listener handle %llu", (unsigned long long)handle);
  return handle;
}

static void on_snapshot(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                        WexoCoreCallStatus* status) {
  (void)result;
  (void)status;
  pthread_mutex_lock(&g_mutex);
  note_handle(handle);
  g_snapshots++;
  g_households = leading_i32(payload);
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
  release(payload);
}

static void on_delta(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                     WexoCoreCallStatus* status) {
  (void)result;
  pthread_mutex_lock(&g_mutex);
  note_handle(handle);
  if (g_fail_first_delta != 0 && g_failed_deltas == 0) {
    g_failed_deltas++;
    status->code = (int8_t)g_fail_first_delta;
    if (g_fail_first_delta == WEXO_CALL_INTERNAL_ERROR) {
      status->error_buf = message_buffer("the shell is not ready");
    }
  } else {
    g_deltas++;
  }
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
  release(payload);
}

static void on_status(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                      WexoCoreCallStatus* status) {
  (void)result;
  (void)status;
  pthread_mutex_lock(&g_mutex);
  note_handle(handle);
  if (leading_i32(payload) == 2) { /* CoreStatus ready */
    g_ready = 1;
  }
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
  release(payload);
}

static const WexoCoreListenerTable g_table = {on_free, on_clone, on_snapshot, on_delta, on_status};

/* Waits until *counter reaches `at_least`; returns whether it did within the limit. */
static int wait_for(const int* counter, int at_least) {
  struct timespec deadline;
  int ok;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += WAIT_SECONDS;
  pthread_mutex_lock(&g_mutex);
  while (*counter < at_least) {
    if (pthread_cond_timedwait(&g_changed, &g_mutex, &deadline) == ETIMEDOUT) {
      break;
    }
  }
  ok = *counter >= at_least;
  pthread_mutex_unlock(&g_mutex);
  return ok;
}

static int read_counter(const int* counter) {
  int value;
  pthread_mutex_lock(&g_mutex);
  value = *counter;
  pthread_mutex_unlock(&g_mutex);
  return value;
}

/* ---- Arguments ---- */

/* A growable byte array for encoding the config. */
typedef struct Bytes {
  uint8_t data[512];
  size_t len;
} Bytes;

static void put_u8(Bytes* b, uint8_t v) {
  if (b->len < sizeof b->data) {
    b->data[b->len++] = v;
  }
}

static void put_u32(Bytes* b, uint32_t v) {
  put_u8(b, (uint8_t)(v >> 24));
  put_u8(b, (uint8_t)(v >> 16));
  put_u8(b, (uint8_t)(v >> 8));
  put_u8(b, (uint8_t)v);
}

static void put_text(Bytes* b, const char* text) {
  size_t n = strlen(text);
  size_t i;
  put_u32(b, (uint32_t)n);
  for (i = 0; i < n; ++i) {
    put_u8(b, (uint8_t)text[i]);
  }
}

static WexoCoreBuffer to_buffer(const uint8_t* data, size_t len) {
  WexoCoreCallStatus status = {0};
  WexoForeignBytes bytes;
  WexoCoreBuffer buf;
  bytes.len = (int32_t)len;
  bytes.data = data;
  buf = ffi_wexo_core_buffer_from_bytes(bytes, &status);
  if (status.code != WEXO_CALL_SUCCESS) {
    fail("buffer_from_bytes answered %d", status.code);
  }
  return buf;
}

static WexoCoreBuffer text_arg(const char* text) {
  return to_buffer((const uint8_t*)text, strlen(text));
}

/* CoreConfig: the one speaker by address, no SSDP, a 2 s command timeout. */
static WexoCoreBuffer config_arg(const char* speaker) {
  Bytes b;
  b.len = 0;
  put_text(&b, ""); /* cache_dir */
  put_u32(&b, 1);   /* manual_ips: this one */
  put_text(&b, speaker);
  put_u8(&b, 0);     /* preferred_interface: none */
  put_u8(&b, 1);     /* disable_ssdp */
  put_u8(&b, 0);     /* enable_s1_experimental */
  put_u8(&b, 0);     /* force_polling */
  put_u32(&b, 2000); /* command_timeout_ms */
  put_u8(&b, 0);     /* internet_art */
  return to_buffer(b.data, b.len);
}

/* ---- Calls ---- */

/* A failed call's error buffer, for the failure report: printable bytes as they are. */
static void print_bytes(WexoCoreBuffer buf) {
  uint64_t i;
  printf("client:   error bytes:");
  for (i = 0; i < buf.len; ++i) {
    unsigned char c = buf.data[i];
    printf(c >= 0x20 && c < 0x7F ? " %c" : " %02X", c);
  }
  printf("\n");
}

static uint64_t clone_handle(uint64_t core) {
  WexoCoreCallStatus status = {0};
  uint64_t same = wexo_core_fn_clone_wexocore(core, &status);
  if (status.code != WEXO_CALL_SUCCESS || same != core) {
    fail("clone answered %d", status.code);
  }
  return same;
}

/* Checks a finished call's status against the expected code; releases its error buffer. With an
 * expected message, the error buffer must hold exactly that text. */
static void expect_status(const char* what, WexoCoreCallStatus* status, int8_t code,
                          const char* message) {
  if (status->code != code) {
    fail("%s answered %d, expected %d", what, status->code, code);
    print_bytes(status->error_buf);
  } else if (message != NULL && (status->error_buf.len != strlen(message) ||
                                 memcmp(status->error_buf.data, message, strlen(message)) != 0)) {
    fail("%s: unexpected message \"%.*s\"", what, (int)status->error_buf.len,
         (const char*)status->error_buf.data);
  }
  if (status->code != WEXO_CALL_SUCCESS) {
    release(status->error_buf);
  }
}

static void transport(uint64_t core, const char* group,
                      void (*fn)(uint64_t, WexoCoreBuffer, WexoCoreCallStatus*), const char* what) {
  WexoCoreCallStatus status = {0};
  fn(clone_handle(core), text_arg(group), &status);
  expect_status(what, &status, WEXO_CALL_SUCCESS, NULL);
  printf("client: %s done\n", what);
  fflush(stdout);
}

static uint64_t start(const char* speaker) {
  WexoCoreCallStatus status = {0};
  uint64_t core;
  wexo_core_fn_init_callback_vtable_corelistener(&g_table);
  core = wexo_core_fn_func_core_start(config_arg(speaker), LISTENER_HANDLE, &status);
  expect_status("core_start", &status, WEXO_CALL_SUCCESS, NULL);
  if (core == 0) {
    fail("core_start gave handle 0");
    return 0;
  }
  if (!wait_for(&g_ready, 1) || !wait_for(&g_snapshots, 1)) {
    fail("no ready status and snapshot of the household");
  }
  return core;
}

/* Drops the last reference; the listener handle must come back then, once. */
static void finish(uint64_t core) {
  WexoCoreCallStatus status = {0};
  struct timespec pause = {0, 200 * 1000 * 1000};
  if (read_counter(&g_free_calls) != 0) {
    fail("the listener was released before the last free");
  }
  wexo_core_fn_free_wexocore(core, &status);
  expect_status("free", &status, WEXO_CALL_SUCCESS, NULL);
  if (!wait_for(&g_free_calls, 1)) {
    fail("the listener was not released after the last free");
  }
  nanosleep(&pause, NULL);
  pthread_mutex_lock(&g_mutex);
  if (g_free_calls != 1 || g_freed_handle != LISTENER_HANDLE) {
    fail("listener released %d times, last with handle %llu", g_free_calls,
         (unsigned long long)g_freed_handle);
  }
  if (g_bad_handle != 0) {
    fail("a callback came with handle %llu", (unsigned long long)g_bad_handle);
  }
  pthread_mutex_unlock(&g_mutex);
}

static void play(const char* speaker, const char* group) {
  WexoCoreCallStatus status = {0};
  WexoCoreBuffer listed;
  int deltas_before;
  uint64_t core = start(speaker);
  if (core == 0) {
    return;
  }

  /* A boolean that is neither 0 nor 1 stops the call before anything is sent. */
  wexo_core_fn_method_wexocore_set_crossfade(clone_handle(core), text_arg(group), 2, &status);
  expect_status("set_crossfade on=2", &status, WEXO_CALL_INTERNAL_ERROR,
                "Failed to convert arg 'on':\nunexpected byte for Boolean");

  /* The first of two calls on clones. */
  deltas_before = read_counter(&g_deltas);
  transport(core, group, wexo_core_fn_method_wexocore_play, "play");
  if (!wait_for(&g_deltas, deltas_before + 1)) {
    fail("no delta after play");
  }

  /* The second: a result buffer, the households. */
  memset(&status, 0, sizeof status);
  listed = wexo_core_fn_method_wexocore_snapshot(clone_handle(core), &status);
  expect_status("snapshot", &status, WEXO_CALL_SUCCESS, NULL);
  if (leading_i32(listed) != 1) {
    fail("snapshot lists %d households", leading_i32(listed));
  }
  release(listed);

  finish(core);
}

static void fail_first_delta(const char* speaker, const char* group, int code) {
  uint64_t core;
  g_fail_first_delta = code;
  core = start(speaker);
  if (core == 0) {
    return;
  }
  transport(core, group, wexo_core_fn_method_wexocore_play, "play");
  if (!wait_for(&g_failed_deltas, 1)) {
    fail("no delta to refuse");
  }
  transport(core, group, wexo_core_fn_method_wexocore_pause, "pause");
  if (!wait_for(&g_deltas, 1)) {
    fail("no delta after the refused one");
  }
  printf("client: refused %d, delivered %d\n", read_counter(&g_failed_deltas),
         read_counter(&g_deltas));
  finish(core);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s play|fail1|fail2 <speaker ip:port> <group id>\n", argv[0]);
    return 2;
  }
  if (strcmp(argv[1], "play") == 0) {
    play(argv[2], argv[3]);
  } else if (strcmp(argv[1], "fail1") == 0) {
    fail_first_delta(argv[2], argv[3], WEXO_CALL_ERROR);
  } else if (strcmp(argv[1], "fail2") == 0) {
    fail_first_delta(argv[2], argv[3], WEXO_CALL_INTERNAL_ERROR);
  } else {
    return 2;
  }
  printf("client: %s\n", g_failed ? "failed" : "done");
  fflush(stdout);
  return g_failed ? 1 : 0;
}
