#pragma once

// The binding layer's failure for everything that is not a WexoError: a buffer that does not hold
// what it should, a stale listener handle, or a call status the bindings cannot map. They all mean
// that the two halves disagree about the interface.

#include <exception>
#include <string>

namespace ombrix {

class BindingInternalError : public std::exception {
 public:
  enum class Kind {
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedStaleHandle,
    unexpectedCallError,
    unexpectedCallStatusCode,
    internalPanic
  };

  static BindingInternalError bufferOverflow() {
    return BindingInternalError(Kind::bufferOverflow);
  }
  static BindingInternalError incompleteData() {
    return BindingInternalError(Kind::incompleteData);
  }
  static BindingInternalError unexpectedOptionalTag() {
    return BindingInternalError(Kind::unexpectedOptionalTag);
  }
  static BindingInternalError unexpectedEnumCase() {
    return BindingInternalError(Kind::unexpectedEnumCase);
  }
  static BindingInternalError unexpectedStaleHandle() {
    return BindingInternalError(Kind::unexpectedStaleHandle);
  }
  static BindingInternalError unexpectedCallError() {
    return BindingInternalError(Kind::unexpectedCallError);
  }
  static BindingInternalError unexpectedCallStatusCode() {
    return BindingInternalError(Kind::unexpectedCallStatusCode);
  }
  static BindingInternalError internalPanic(std::string message) {
    return BindingInternalError(Kind::internalPanic, std::move(message));
  }

  Kind kind() const { return m_kind; }
  // The description of the case; for internalPanic the message it carries.
  const std::string& errorDescription() const { return m_description; }
  const char* what() const noexcept override { return m_description.c_str(); }

  bool operator==(const BindingInternalError& other) const {
    return m_kind == other.m_kind && m_description == other.m_description;
  }

 private:
  explicit BindingInternalError(Kind kind, std::string message = {});

  Kind m_kind;
  std::string m_description;
};

}  // namespace ombrix
