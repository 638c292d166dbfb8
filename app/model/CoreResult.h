#pragma once

// Results of core calls as values: what a call on a background thread hands back to the GUI
// thread, so that no exception ever crosses a thread.
//
//   CoreError    - why a call failed: the core's WexoError, the app's own CoreUnavailable (no core
//                  runs), a binding fault, or any other exception's text.
//   CoreResult<T> - the value or the CoreError; CoreResult<void> for calls without a result.
//
// captureCoreCall runs a callable and turns whatever it throws into a CoreError.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <QMetaType>
#include <QString>

#include "bindings/BindingInternalError.h"
#include "bindings/WexoError.h"

namespace ombrix {

// The app's own error when no core runs.
enum class CoreUnavailable { notConnected };

// Its localized description, the text a toast shows for it.
QString localizedDescription(CoreUnavailable error);

class CoreError {
 public:
  // Any other failure, by its text.
  struct Other {
    std::string message;
    bool operator==(const Other&) const = default;
  };
  using Value = std::variant<WexoError, CoreUnavailable, BindingInternalError, Other>;

  CoreError(WexoError e) : m_value(std::move(e)) {}
  CoreError(CoreUnavailable e) : m_value(e) {}
  CoreError(BindingInternalError e) : m_value(std::move(e)) {}
  CoreError(Other e) : m_value(std::move(e)) {}

  // The exception being handled, as a CoreError. Call only inside a catch block.
  static CoreError fromCurrentException() noexcept;

  const Value& value() const { return m_value; }
  const WexoError* wexoError() const { return std::get_if<WexoError>(&m_value); }
  bool isCoreUnavailable() const { return std::holds_alternative<CoreUnavailable>(m_value); }

  // The text shown to the user: the core's user-facing text for a WexoError (wexoErrorMessage),
  // otherwise the error's description.
  QString userMessage() const;

  bool operator==(const CoreError& other) const { return m_value == other.m_value; }

 private:
  Value m_value;
};

template <class T>
class CoreResult {
 public:
  CoreResult(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  CoreResult(CoreError error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  const CoreError& error() const { return std::get<1>(m_value); }

 private:
  std::variant<T, CoreError> m_value;
};

template <>
class CoreResult<void> {
 public:
  CoreResult() = default;
  CoreResult(CoreError error) : m_error(std::move(error)) {}

  bool ok() const { return !m_error.has_value(); }
  explicit operator bool() const { return ok(); }
  const CoreError& error() const { return *m_error; }

 private:
  std::optional<CoreError> m_error;
};

// Runs `f` and returns its result, or the error it threw, as a CoreResult.
template <class F>
auto captureCoreCall(F&& f) noexcept -> CoreResult<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)();
      return CoreResult<void>();
    } else {
      return CoreResult<R>(std::forward<F>(f)());
    }
  } catch (...) {
    return CoreResult<R>(CoreError::fromCurrentException());
  }
}

}  // namespace ombrix
