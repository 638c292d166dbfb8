// Random bytes as the flat arguments of every exported function of the core: the first byte picks
// the function, the second whether the stand-in operation fails, the rest is cut into its
// arguments (a buffer argument takes a 16-bit length and that many bytes, the last one takes
// whatever remains; a length of 0xFFFF gives a defective buffer). The operation is a stand-in that
// checks what it receives.
//
// Every call must end with status 0 (the operation ran and got exactly the values the bytes
// encode), 1 (the stand-in's error) or 2 with a conversion or buffer-defect message, never a
// crash; every argument buffer must be released (the leak checker watches).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/operations.h"
#include "model/codec.h"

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

template <class Op, class... Ps>
void run(Cursor& in, ParamList<Ps...>*) {
  constexpr size_t kCount = sizeof...(Ps);
  const bool fail_with_error = (in.byte() & 1) != 0;
  // Built in order (a braced list is evaluated left to right): the last argument takes the rest.
  size_t index = 0;
  std::tuple<Arg<typename Ps::kind>...> args{make_arg<typename Ps::kind>(in, ++index == kCount)...};
  (void)index;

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
      if (ran || !(starts_with(status.error_buf, "Failed to convert arg '") ||
                   starts_with(status.error_buf, "null buffer with non-zero length"))) {
        __builtin_trap();
      }
      break;
    default:
      __builtin_trap();
  }
  if (status.code != WEXO_CALL_SUCCESS) {
    if constexpr (std::is_same_v<decltype(result), WexoCoreBuffer>) {
      if (result.data != nullptr || result.len != 0) {
        __builtin_trap();
      }
    } else if (result != decltype(result){}) {
      __builtin_trap();
    }
    wexo_model::ffi::release_storage(status.error_buf);
  }
}

template <class Op>
void run(Cursor& in) {
  run<Op>(in, static_cast<typename Op::Params*>(nullptr));
}

template <size_t... I>
void run_method(size_t which, Cursor& in, std::index_sequence<I...>) {
  ((which == I ? run<std::tuple_element_t<I, op::AllMethods>>(in) : void()), ...);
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
