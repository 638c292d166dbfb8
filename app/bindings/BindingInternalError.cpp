/*
 * Pairs a failure kind with the text that errorDescription and what return: a fixed sentence for
 * seven of the kinds, the caller's own message for internalPanic.
 */
#include "bindings/BindingInternalError.h"

#include <utility>

namespace ombrix {

namespace {

std::string describe(BindingInternalError::Kind kind) {
  using Kind = BindingInternalError::Kind;
  switch (kind) {
    case Kind::bufferOverflow:
      return "Reading the requested value would read past the end of the buffer";
    case Kind::incompleteData:
      return "The buffer still has data after lifting its containing value";
    case Kind::unexpectedOptionalTag:
      return "Unexpected optional tag; should be 0 or 1";
    case Kind::unexpectedEnumCase:
      return "Raw enum value doesn't match any cases";
    case Kind::unexpectedStaleHandle:
      return "The object in the handle map has been dropped already";
    case Kind::unexpectedCallError:
      return "CALL_ERROR but no errorClass specified";
    case Kind::unexpectedCallStatusCode:
      return "Unexpected call status code";
    // The constructor doesn't call describe for this kind. The switch has no default, so a
    // compiler can warn when a new kind lacks a sentence.
    case Kind::internalPanic:
      break;
  }
  return {};
}

}  // namespace

// A message given with a kind other than internalPanic is ignored.
BindingInternalError::BindingInternalError(Kind kind, std::string message)
    : m_kind(kind),
      m_description(kind == Kind::internalPanic ? std::move(message) : describe(kind)) {}

}  // namespace ombrix
