#pragma once

// How an exported function of libwexo_core turns its flat C parameters into typed values and its
// typed result back into flat form. An operation is described once (operations.h) by its
// parameters (kind and name) and its result kind; `call<Op>` then does everything between the C
// signature and the operation itself:
//
//   1. takes over every argument buffer at once, so each is released whatever happens later;
//   2. lifts the parameters in declaration order, releasing each buffer as it is consumed; the
//      first that does not convert ends the call with status 2 ("Failed to convert arg '{}':\n{}"),
//      the buffers not yet read are released unread and the operation is not called;
//   3. calls the body with the values;
//   4. lowers the body's value into the flat result, or, for an operation that can fail, turns a
//      WexoError into status 1 with the encoded error;
//   5. stops every exception: status 2 with its message ("Unknown panic!" without one).
// With any status but 0 the result is the zero value of the flat result kind.
//
// The core object handle is not a parameter here: the exported shell takes over its reference
// and releases it around `call`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/buffer.h"
#include "model/codec.h"
#include "model/ffi_guard.h"
#include "model/result.h"
#include "wexo/wexo_types.h"

namespace wexo_core::ffi {

// A parameter or operation name as a template argument.
template <size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) {
      text[i] = s[i];
    }
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// ---- Kinds: the C type a value crosses as, and how it is lifted and lowered. ----

// A text: exactly its bytes, no count, no UTF-8 check (a whole argument or a whole result).
struct Text {
  using Flat = WexoCoreBuffer;
  using Value = std::string;
  static std::optional<Value> lift(Flat arg, std::string_view, WexoCoreCallStatus* status) {
    return wexo_model::ffi::lift_text_arg(arg, status);
  }
  static Flat lower(const Value& value) { return wexo_model::ffi::text_result(value); }
};

// A boolean as a signed byte: 0 or 1.
struct Bool {
  using Flat = int8_t;
  using Value = bool;
  static std::optional<Value> lift(Flat arg, std::string_view name, WexoCoreCallStatus* status) {
    return wexo_model::ffi::lift_bool_arg(arg, name, status);
  }
};

// A fixed-width number, taken and returned as it is.
template <class N>
struct Number {
  static_assert(std::is_integral_v<N> && !std::is_same_v<N, bool>);
  using Flat = N;
  using Value = N;
  static std::optional<Value> lift(Flat arg, std::string_view, WexoCoreCallStatus*) { return arg; }
  static Flat lower(Value value) { return value; }
};

// A handle (the application's listener handle of core_start, the core object handle it returns):
// an unsigned 64-bit number that is not converted.
struct Handle : Number<uint64_t> {};

// Every other kind: one value in the buffer encoding that fills the buffer exactly.
template <class T>
struct Encoded {
  using Flat = WexoCoreBuffer;
  using Value = T;
  static std::optional<Value> lift(Flat arg, std::string_view name, WexoCoreCallStatus* status) {
    return wexo_model::ffi::lift_arg<T>(arg, name, status);
  }
  static Flat lower(const Value& value) { return wexo_model::buffer::write_whole(value).release(); }
};

// A byte array result: a signed 32-bit count and the bytes. The operation hands over bytes it
// shares (album art the cache holds, up to 32 MiB), so they are copied once, into a buffer of
// exactly their size; none is an empty array.
struct Bytes {
  using Flat = WexoCoreBuffer;
  using Value = std::shared_ptr<const std::string>;
  static Flat lower(const Value& value) {
    const std::string_view bytes = value ? std::string_view(*value) : std::string_view();
    wexo_model::buffer::Writer w;
    w.reserve(4 + bytes.size());
    w.write_byte_array({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return w.release();
  }
};

// No result.
struct Nothing {
  using Flat = void;
  using Value = void;
};

template <class Kind, FixedName Name>
struct Param {
  using kind = Kind;
  static constexpr std::string_view name = Name.view();
};

// ---- Parameter lists ----

namespace detail {

// An argument as taken over by the call: a buffer not handed on to its lifter is released unread
// when the call ends. Other flat kinds own nothing.
template <class Flat>
class Held {
 public:
  explicit Held(Flat flat) noexcept : m_flat(flat) {}
  Flat take() noexcept { return m_flat; }

 private:
  Flat m_flat;
};

template <>
class Held<WexoCoreBuffer> {
 public:
  explicit Held(WexoCoreBuffer buf) noexcept : m_buf(buf) {}
  ~Held() {
    if (!m_taken) {
      wexo_model::ffi::discard_arg(m_buf);
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  WexoCoreBuffer take() noexcept {
    m_taken = true;
    return m_buf;
  }

 private:
  WexoCoreBuffer m_buf;
  bool m_taken = false;
};

}  // namespace detail

template <class... Ps>
struct ParamList {
  static constexpr size_t size = sizeof...(Ps);
  using Values = std::tuple<typename Ps::kind::Value...>;
  using Flats = std::tuple<typename Ps::kind::Flat...>;

  // Takes over every argument, then lifts them in order. On the first failure the status is set
  // (2) and the result is none; every buffer has been released either way.
  static std::optional<Values> lift(WexoCoreCallStatus* status, typename Ps::kind::Flat... flat) {
    std::tuple<detail::Held<typename Ps::kind::Flat>...> held(flat...);
    Values values;
    const bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
      return (lift_one<I>(std::get<I>(held), std::get<I>(values), status) && ...);
    }
    (std::index_sequence_for<Ps...>{});
    if (!ok) {
      return std::nullopt;
    }
    return values;
  }

 private:
  template <size_t I, class HeldT, class Value>
  static bool lift_one(HeldT& held, Value& out, WexoCoreCallStatus* status) {
    using P = std::tuple_element_t<I, std::tuple<Ps...>>;
    auto value = P::kind::lift(held.take(), P::name, status);
    if (!value) {
      return false;
    }
    out = std::move(*value);
    return true;
  }
};

// ---- Operations ----

enum class Fails { Never, WithWexoError };

// One function of the interface: its name, result kind, whether it can end with status 1, and
// its parameters in order (the core object handle excluded).
template <FixedName Name, class ResultKind, Fails F, class... Ps>
struct Operation {
  static constexpr std::string_view name = Name.view();
  using Result = ResultKind;
  using Params = ParamList<Ps...>;
  static constexpr bool can_fail = F == Fails::WithWexoError;
};

// The value a body of Op returns: Result<V> for an operation that can fail, V otherwise.
template <class Op>
using BodyReturn = std::conditional_t<Op::can_fail, wexo_model::Result<typename Op::Result::Value>,
                                      typename Op::Result::Value>;

namespace detail {

template <class Kind, class V>
typename Kind::Flat lower_value(V&& value) {
  return Kind::lower(std::forward<V>(value));
}

template <class Op, class Body, class Values>
typename Op::Result::Flat invoke(WexoCoreCallStatus* status, Body& body, Values&& values) {
  using Kind = typename Op::Result;
  using Returned = decltype(std::apply(std::declval<Body&>(), std::declval<Values&&>()));
  static_assert(std::is_same_v<std::remove_cvref_t<Returned>, BodyReturn<Op>>,
                "the body must return Result<V> for an operation that can fail, V otherwise");
  if constexpr (Op::can_fail) {
    auto result = std::apply(body, std::forward<Values>(values));
    if (!result.ok()) {
      wexo_model::ffi::set_wexo_error(status, result.error());
      if constexpr (!std::is_void_v<typename Kind::Flat>) {
        return {};
      } else {
        return;
      }
    }
    if constexpr (!std::is_void_v<typename Kind::Value>) {
      return lower_value<Kind>(std::move(result).value());
    }
  } else if constexpr (std::is_void_v<typename Kind::Value>) {
    std::apply(body, std::forward<Values>(values));
  } else {
    return lower_value<Kind>(std::apply(body, std::forward<Values>(values)));
  }
}

}  // namespace detail

// Runs one exported call of Op: lift, body, lower, all behind the boundary guard. `body` takes
// the lifted values in parameter order (as rvalues) and returns BodyReturn<Op>.
template <class Op, class Body, class... Flats>
typename Op::Result::Flat call(WexoCoreCallStatus* status, Body&& body, Flats... flat) noexcept {
  static_assert(sizeof...(Flats) == Op::Params::size, "one flat argument per parameter");
  using Flat = typename Op::Result::Flat;
  return wexo_model::ffi::guarded<Flat>(status, [&]() -> Flat {
    auto values = Op::Params::lift(status, flat...);
    if (!values) {
      if constexpr (!std::is_void_v<Flat>) {
        return {};
      } else {
        return;
      }
    }
    return detail::invoke<Op>(status, body, std::move(*values));
  });
}

}  // namespace wexo_core::ffi
