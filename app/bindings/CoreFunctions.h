#pragma once

// Every C export of libwexo_core and libwexo_model that the bindings call, as one table of
// function pointers. The bindings reach the core only through the table in use, so tests can put
// a table of stubs in place of the libraries (installCoreFunctions).
//
// A member is named exactly as its export and has the export's type (wexo/wexo_core.h,
// wexo/wexo_model.h).

#include <cstdint>
#include <string_view>

#include "wexo/wexo_core.h"
#include "wexo/wexo_interface.h"
#include "wexo/wexo_model.h"

#define OMBRIX_MODEL_EXPORTS(X)                  \
  X(ffi_wexo_model_buffer_free)                  \
  X(ffi_wexo_model_buffer_from_bytes)            \
  X(ffi_wexo_model_contract_version)             \
  X(wexo_model_checksum_func_wexo_error_message) \
  X(wexo_model_fn_func_wexo_error_message)

// The core's exports besides the checksums and the 43 operations.
#define OMBRIX_CORE_BASE_EXPORTS(X)  \
  X(ffi_wexo_core_buffer_from_bytes) \
  X(ffi_wexo_core_buffer_free)       \
  X(ffi_wexo_core_contract_version)  \
  X(wexo_core_fn_clone_wexocore)     \
  X(wexo_core_fn_free_wexocore)      \
  X(wexo_core_fn_func_core_start)    \
  X(wexo_core_fn_init_callback_vtable_corelistener)

// The 43 operations, in the interface's order.
#define OMBRIX_CORE_METHOD_EXPORTS(X)                 \
  X(wexo_core_fn_method_wexocore_adjust_group_volume) \
  X(wexo_core_fn_method_wexocore_alarm_delete)        \
  X(wexo_core_fn_method_wexocore_alarm_upsert)        \
  X(wexo_core_fn_method_wexocore_alarms)              \
  X(wexo_core_fn_method_wexocore_art_cache_bytes)     \
  X(wexo_core_fn_method_wexocore_browse)              \
  X(wexo_core_fn_method_wexocore_browse_letter_index) \
  X(wexo_core_fn_method_wexocore_clear_art_cache)     \
  X(wexo_core_fn_method_wexocore_delete_playlist)     \
  X(wexo_core_fn_method_wexocore_fetch_art)           \
  X(wexo_core_fn_method_wexocore_join)                \
  X(wexo_core_fn_method_wexocore_leave)               \
  X(wexo_core_fn_method_wexocore_network_changed)     \
  X(wexo_core_fn_method_wexocore_next)                \
  X(wexo_core_fn_method_wexocore_pause)               \
  X(wexo_core_fn_method_wexocore_play)                \
  X(wexo_core_fn_method_wexocore_play_item)           \
  X(wexo_core_fn_method_wexocore_play_line_in)        \
  X(wexo_core_fn_method_wexocore_play_tv)             \
  X(wexo_core_fn_method_wexocore_previous)            \
  X(wexo_core_fn_method_wexocore_queue)               \
  X(wexo_core_fn_method_wexocore_queue_clear)         \
  X(wexo_core_fn_method_wexocore_queue_move)          \
  X(wexo_core_fn_method_wexocore_queue_play_at)       \
  X(wexo_core_fn_method_wexocore_queue_remove)        \
  X(wexo_core_fn_method_wexocore_queue_save)          \
  X(wexo_core_fn_method_wexocore_rescan)              \
  X(wexo_core_fn_method_wexocore_search_library)      \
  X(wexo_core_fn_method_wexocore_seek)                \
  X(wexo_core_fn_method_wexocore_set_crossfade)       \
  X(wexo_core_fn_method_wexocore_set_focus)           \
  X(wexo_core_fn_method_wexocore_set_group_members)   \
  X(wexo_core_fn_method_wexocore_set_group_mute)      \
  X(wexo_core_fn_method_wexocore_set_group_volume)    \
  X(wexo_core_fn_method_wexocore_set_internet_art)    \
  X(wexo_core_fn_method_wexocore_set_play_mode)       \
  X(wexo_core_fn_method_wexocore_set_player_mute)     \
  X(wexo_core_fn_method_wexocore_set_player_volume)   \
  X(wexo_core_fn_method_wexocore_set_sleep_timer)     \
  X(wexo_core_fn_method_wexocore_shutdown)            \
  X(wexo_core_fn_method_wexocore_snapshot)            \
  X(wexo_core_fn_method_wexocore_speaker_clock)       \
  X(wexo_core_fn_method_wexocore_toggle_play_pause)

namespace ombrix {

struct CoreFunctions {
#define OMBRIX_EXPORT_MEMBER(name) decltype(&::name) name = nullptr;
#define OMBRIX_CHECKSUM_MEMBER(suffix, signature) \
  uint16_t (*wexo_core_checksum_##suffix)(void) = nullptr;
  OMBRIX_MODEL_EXPORTS(OMBRIX_EXPORT_MEMBER)
  OMBRIX_CORE_BASE_EXPORTS(OMBRIX_EXPORT_MEMBER)
  OMBRIX_CORE_METHOD_EXPORTS(OMBRIX_EXPORT_MEMBER)
  // In the order of the start-up check.
  WEXO_CORE_INTERFACE_FUNCTIONS(OMBRIX_CHECKSUM_MEMBER)
#undef OMBRIX_EXPORT_MEMBER
#undef OMBRIX_CHECKSUM_MEMBER
};

// The table of the linked libraries (CoreFunctionsDefault.cpp): every member set.
const CoreFunctions& defaultCoreFunctions();

// The table in use: the installed one, or the default.
const CoreFunctions& coreFunctions();

// Puts `table` in use (nullptr: the default again) and returns the table that was installed
// before (nullptr for the default). The table must outlive every call made through it. For tests.
const CoreFunctions* installCoreFunctions(const CoreFunctions* table);

namespace detail {
// An export of the table in use; one a test's table leaves null stops the process naming it.
template <class Fn>
Fn requireExport(Fn fn, std::string_view name);
[[noreturn]] void missingExport(std::string_view name) noexcept;

template <class Fn>
Fn requireExport(Fn fn, std::string_view name) {
  if (fn == nullptr) {
    missingExport(name);
  }
  return fn;
}
}  // namespace detail

}  // namespace ombrix

// The export `name` of the table in use.
#define OMBRIX_EXPORT(name) ::ombrix::detail::requireExport(::ombrix::coreFunctions().name, #name)
