// Random bytes as the flat arguments of every exported function of the core: the first byte picks
// the function, the second how it runs, the rest is cut into its arguments (a buffer argument
// takes a 16-bit length and that many bytes, the last one takes whatever remains; a length of
// 0xFFFF gives a defective buffer).
//
// Two ways to run (bit 1 of the second byte):
//   - a stand-in operation behind the same argument lifting, which checks what it receives and
//     fails or not by bit 0 of the second byte. Every call must end with status 0 (the operation
//     ran and got exactly the values the bytes encode), 1 (the stand-in's error) or 2 with a
//     conversion or buffer-defect message.
//   - the real exported function, on a core object whose runtime never started (so nothing leaves
//     the process and every blocking operation fails at once). Status 0 or 1 as the operation
//     answers, 2 only for an argument that does not convert; the handle's reference is consumed
//     either way. core_start runs for real only with a config that does not convert (a config
//     that does would start a core on the addresses it names).
// Never a crash; every argument buffer must be released (the leak checker watches).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/facade.h"
#include "lib/handles.h"
#include "lib/listener_proxy.h"
#include "lib/operations.h"
#include "model/codec.h"
#include "wexo/wexo_core.h"

namespace {

using namespace wexo_core::ffi;

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  uint8_t byte() { return m_pos < m_bytes.size() ? m_bytes[m_pos++] : 0; }
  template <class N>
  N number() {
    std::make_unsigned_t<N> v = 0;
    for (size_t i = 0; i < sizeof(N); ++i) {
      v = static_cast<std::make_unsigned_t<N>>((v << 8) | byte());
    }
    return static_cast<N>(v);
  }
  std::span<const uint8_t> take(size_t n) {
    n = std::min(n, m_bytes.size() - m_pos);
    auto out = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return out;
  }
  std::span<const uint8_t> rest() { return take(m_bytes.size() - m_pos); }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

// One argument: its flat form and the bytes it was made from.
template <class Kind>
struct Arg {
  typename Kind::Flat flat{};
  std::vector<uint8_t> bytes;
  bool defective = false;
};

template <class Kind>
Arg<Kind> make_arg(Cursor& in, bool last) {
  Arg<Kind> arg;
  if constexpr (std::is_same_v<typename Kind::Flat, WexoCoreBuffer>) {
    std::span<const uint8_t> bytes;
    if (last) {
      bytes = in.rest();
    } else {
      const uint16_t len = in.number<uint16_t>();
      if (len == 0xFFFF) {
        arg.defective = true;
        arg.flat = WexoCoreBuffer{0, 1, nullptr};
        return arg;
      }
      bytes = in.take(len);
    }
    arg.bytes.assign(bytes.begin(), bytes.end());
    arg.flat = wexo_model::ffi::copy_to_buffer(bytes);
  } else {
    arg.flat = in.number<typename Kind::Flat>();
  }
  return arg;
}

// The value an argument must have reached the operation with.
template <class Kind, class Value>
bool received_as_sent(const Arg<Kind>& arg, const Value& value) {
  if constexpr (std::is_same_v<Kind, Text>) {
    return std::string_view(reinterpret_cast<const char*>(arg.bytes.data()), arg.bytes.size()) ==
           value;
  } else if constexpr (std::is_same_v<Kind, Bool>) {
    return value == (arg.flat == 1);
  } else if constexpr (std::is_same_v<typename Kind::Flat, WexoCoreBuffer>) {
    // One form per value: the value encodes back to exactly the bytes it was read from.
    return wexo_model::buffer::encode(value) == arg.bytes;
  } else {
    return value == arg.flat;
  }
}

bool starts_with(const WexoCoreBuffer& buf, std::string_view prefix) {
  return buf.len >= prefix.size() && std::memcmp(buf.data, prefix.data(), prefix.size()) == 0;
}

// Checks the end of a call that did not succeed: the zero result, and the error buffer released.
template <class Result>
void expect_zero_result(const Result& result, WexoCoreCallStatus& status) {
  if constexpr (std::is_same_v<Result, WexoCoreBuffer>) {
    if (result.data != nullptr || result.len != 0 || result.capacity != 0) {
      __builtin_trap();
    }
  } else if (result != Result{}) {
    __builtin_trap();
  }
  wexo_model::ffi::release_storage(status.error_buf);
}

bool is_refusal(const WexoCoreBuffer& message) {
  return starts_with(message, "Failed to convert arg '") ||
         starts_with(message, "null buffer with non-zero length");
}

// ---- the real exports

int g_listener_frees = 0;

void count_free(uint64_t) {
  ++g_listener_frees;
}

const WexoCoreListenerTable kTable = {count_free, nullptr, nullptr, nullptr, nullptr};

// The one core object of the run, without a runtime; the table keeps its one lasting reference.
uint64_t core_handle() {
  static const uint64_t handle = [] {
    wexo_core_fn_init_callback_vtable_corelistener(&kTable);
    wexo_core::StartOptions options;
    options.runtime.worker_threads = 0;
    wexo_model::CoreConfig config;
    config.disable_ssdp = true;
    return wexo_core::ffi::handle_new(wexo_core::core_start(
        config, std::make_shared<wexo_core::ffi::ForeignCoreListener>(1), options));
  }();
  return handle;
}

// The exported function of each operation, in the order of op::AllMethods.
constexpr auto kExports = std::make_tuple(
    &wexo_core_fn_method_wexocore_adjust_group_volume, &wexo_core_fn_method_wexocore_alarm_delete,
    &wexo_core_fn_method_wexocore_alarm_upsert, &wexo_core_fn_method_wexocore_alarms,
    &wexo_core_fn_method_wexocore_art_cache_bytes, &wexo_core_fn_method_wexocore_browse,
    &wexo_core_fn_method_wexocore_browse_letter_index,
    &wexo_core_fn_method_wexocore_clear_art_cache, &wexo_core_fn_method_wexocore_delete_playlist,
    &wexo_core_fn_method_wexocore_fetch_art, &wexo_core_fn_method_wexocore_join,
    &wexo_core_fn_method_wexocore_leave, &wexo_core_fn_method_wexocore_network_changed,
    &wexo_core_fn_method_wexocore_next, &wexo_core_fn_method_wexocore_pause,
    &wexo_core_fn_method_wexocore_play, &wexo_core_fn_method_wexocore_play_item,
    &wexo_core_fn_method_wexocore_play_line_in, &wexo_core_fn_method_wexocore_play_tv,
    &wexo_core_fn_method_wexocore_previous, &wexo_core_fn_method_wexocore_queue,
    &wexo_core_fn_method_wexocore_queue_clear, &wexo_core_fn_method_wexocore_queue_move,
    &wexo_core_fn_method_wexocore_queue_play_at, &wexo_core_fn_method_wexocore_queue_remove,
    &wexo_core_fn_method_wexocore_queue_save, &wexo_core_fn_method_wexocore_rescan,
    &wexo_core_fn_method_wexocore_search_library, &wexo_core_fn_method_wexocore_seek,
    &wexo_core_fn_method_wexocore_set_crossfade, &wexo_core_fn_method_wexocore_set_focus,
    &wexo_core_fn_method_wexocore_set_group_members, &wexo_core_fn_method_wexocore_set_group_mute,
    &wexo_core_fn_method_wexocore_set_group_volume, &wexo_core_fn_method_wexocore_set_internet_art,
    &wexo_core_fn_method_wexocore_set_play_mode, &wexo_core_fn_method_wexocore_set_player_mute,
    &wexo_core_fn_method_wexocore_set_player_volume, &wexo_core_fn_method_wexocore_set_sleep_timer,
    &wexo_core_fn_method_wexocore_shutdown, &wexo_core_fn_method_wexocore_snapshot,
    &wexo_core_fn_method_wexocore_speaker_clock, &wexo_core_fn_method_wexocore_toggle_play_pause);
static_assert(std::tuple_size_v<decltype(kExports)> == std::tuple_size_v<op::AllMethods>);

template <class Op, class Export, class... Args>
void run_export(Export fn, std::tuple<Args...>& args) {
  const uint64_t handle = core_handle();
  WexoCoreCallStatus status{};
  if (wexo_core_fn_clone_wexocore(handle, &status) != handle) {
    __builtin_trap();
  }
  auto result = std::apply(
      [&](auto&... a) {
        if constexpr (std::is_void_v<typename Op::Result::Flat>) {
          fn(handle, a.flat..., &status);
          return 0;
        } else {
          return fn(handle, a.flat..., &status);
        }
      },
      args);
  if (wexo_core::ffi::handle_references(handle) != 1) {
    __builtin_trap();
  }
  switch (status.code) {
    case WEXO_CALL_SUCCESS:
      if constexpr (std::is_same_v<decltype(result), WexoCoreBuffer>) {
        wexo_model::ffi::release_storage(result);
      }
      return;
    case WEXO_CALL_ERROR:
      if (!Op::can_fail) {
        __builtin_trap();
      }
      break;
    case WEXO_CALL_INTERNAL_ERROR:
      if (!is_refusal(status.error_buf)) {
        __builtin_trap();
      }
      break;
    default:
      __builtin_trap();
  }
  expect_zero_result(result, status);
}

template <class... Args>
void run_core_start(std::tuple<Args...>& args) {
  auto& config = std::get<0>(args);
  if (!config.defective && wexo_model::buffer::read_whole<wexo_model::CoreConfig>(config.bytes)) {
    wexo_model::ffi::discard_arg(config.flat);
    return;
  }
  (void)core_handle();  // the table is registered
  const int frees = g_listener_frees;
  WexoCoreCallStatus status{};
  const uint64_t handle =
      wexo_core_fn_func_core_start(config.flat, std::get<1>(args).flat, &status);
  // The listener handle stays the caller's.
  if (status.code != WEXO_CALL_INTERNAL_ERROR || !is_refusal(status.error_buf) ||
      g_listener_frees != frees) {
    __builtin_trap();
  }
  expect_zero_result(handle, status);
}

template <class Op, size_t Place, class... Ps>
void run(Cursor& in, ParamList<Ps...>*) {
  constexpr size_t kCount = sizeof...(Ps);
  const uint8_t how = in.byte();
  const bool fail_with_error = (how & 1) != 0;
  // Built in order (a braced list is evaluated left to right): the last argument takes the rest.
  size_t index = 0;
  std::tuple<Arg<typename Ps::kind>...> args{make_arg<typename Ps::kind>(in, ++index == kCount)...};
  (void)index;
  if ((how & 2) != 0) {
    if constexpr (std::is_same_v<Op, op::CoreStart>) {
      run_core_start(args);
    } else {
      run_export<Op>(std::get<Place>(kExports), args);
    }
    return;
  }

  bool ran = false;
  auto body = [&](auto&&... values) -> BodyReturn<Op> {
    ran = true;
    const bool same = [&]<size_t... I>(std::index_sequence<I...>) {
      auto received = std::forward_as_tuple(values...);
      return (received_as_sent(std::get<I>(args), std::get<I>(received)) && ...);
    }
    (std::index_sequence_for<Ps...>{});
    if (!same) {
      __builtin_trap();
    }
    if constexpr (Op::can_fail) {
      if (fail_with_error) {
        return wexo_model::WexoError::parse("stand-in");
      }
    }
    if constexpr (!std::is_void_v<typename Op::Result::Value>) {
      return typename Op::Result::Value{};
    } else if constexpr (Op::can_fail) {
      return {};
    }
  };

  WexoCoreCallStatus status{};
  auto result = std::apply(
      [&](auto&... a) {
        if constexpr (std::is_void_v<typename Op::Result::Flat>) {
          call<Op>(&status, body, a.flat...);
          return 0;
        } else {
          return call<Op>(&status, body, a.flat...);
        }
      },
      args);

  switch (status.code) {
    case WEXO_CALL_SUCCESS:
      if (!ran) {
        __builtin_trap();
      }
      if constexpr (std::is_same_v<decltype(result), WexoCoreBuffer>) {
        wexo_model::ffi::release_storage(result);
      }
      break;
    case WEXO_CALL_ERROR:
      if (!ran || !Op::can_fail || status.error_buf.len == 0) {
        __builtin_trap();
      }
      break;
    case WEXO_CALL_INTERNAL_ERROR:
      if (ran || !is_refusal(status.error_buf)) {
        __builtin_trap();
      }
      break;
    default:
      __builtin_trap();
  }
  if (status.code != WEXO_CALL_SUCCESS) {
    expect_zero_result(result, status);
  }
}

// Place: the operation's place in op::AllMethods (unused for core_start).
template <class Op, size_t Place = 0>
void run(Cursor& in) {
  run<Op, Place>(in, static_cast<typename Op::Params*>(nullptr));
}

template <size_t... I>
void run_method(size_t which, Cursor& in, std::index_sequence<I...>) {
  ((which == I ? run<std::tuple_element_t<I, op::AllMethods>, I>(in) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cursor in({data, size});
  constexpr size_t kMethods = std::tuple_size_v<op::AllMethods>;
  const size_t which = in.byte() % (kMethods + 1);
  if (which == kMethods) {
    run<op::CoreStart>(in);
  } else {
    run_method(which, in, std::make_index_sequence<kMethods>{});
  }
  return 0;
}
