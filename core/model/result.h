/*
 * Holds either a success value or a WexoError and asserts that the caller reads the one present.
 * Both convert implicitly, so a function can simply return one or the other. WEXO_TRY evaluates
 * its expression once, then returns early with the error or moves the value into a new variable;
 * as several statements, it needs its own braces under an if, and it does not fit Result<void>,
 * which has no value().
 */
#pragma once

// Result<T>: a value or a WexoError. Errors are values in the core.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/error.h"

namespace wexo_model {

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& value) : m_v(std::in_place_index<0>, value) {}
  Result(T&& value) : m_v(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, WexoError> &&
             !std::is_same_v<std::decay_t<U>, Result<T>>)
  Result(U&& value) : m_v(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(WexoError error) : m_v(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The caller must have checked ok(). With asserts compiled out, std::get still throws
  // std::bad_variant_access on the wrong alternative.
  T& value() & {
    assert(ok());
    return std::get<0>(m_v);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(m_v);
  }
  // Moving the value out leaves ok() true, so the check no longer tells whether the value is still
  // intact.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(m_v));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const WexoError& error() const& {
    assert(!ok());
    return std::get<1>(m_v);
  }
  WexoError&& error() && {
    assert(!ok());
    return std::get<1>(std::move(m_v));
  }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, WexoError> m_v;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(WexoError error) : m_error(std::move(error)), m_ok(false) {}

  bool ok() const { return m_ok; }
  explicit operator bool() const { return ok(); }
  const WexoError& error() const& {
    assert(!ok());
    return m_error;
  }
  WexoError&& error() && {
    assert(!ok());
    return std::move(m_error);
  }
  bool operator==(const Result&) const = default;

 private:
  // A placeholder on success, when only m_ok counts; equality still compares it, so successes
  // match because each starts with the same error.
  WexoError m_error = WexoError::timeout();
  bool m_ok = true;
};

}  // namespace wexo_model

// Propagate an error out of a function that returns Result<...>.
#define WEXO_TRY(var, expr)                                         \
  auto var##_result_ = (expr);                                      \
  if (!var##_result_.ok()) return std::move(var##_result_).error(); \
  auto var = std::move(var##_result_).value()
