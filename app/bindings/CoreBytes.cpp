/*
 * Builds a shared view of bytes: a span to read through, and an owner that keeps the memory under
 * it alive. Both ways in set the pair together, so copying the object copies a pointer and a span,
 * not the bytes.
 */
#include "bindings/CoreBytes.h"

#include <algorithm>
#include <utility>

#include "bindings/BindingInternalError.h"
#include "bindings/BufferReader.h"

namespace ombrix {

namespace {

// A result buffer, released when it goes.
struct HeldBuffer {
  WexoCoreBuffer buffer;
  BufferLibrary library;
  HeldBuffer(WexoCoreBuffer b, BufferLibrary l) : buffer(b), library(l) {}
  ~HeldBuffer() { detail::releaseBuffer(buffer, library); }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
};

}  // namespace

CoreBytes::CoreBytes(std::vector<uint8_t> bytes) {
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  // The span points into the vector inside the shared allocation, so moving the owner afterwards
  // leaves it valid.
  m_bytes = *owned;
  m_owner = std::move(owned);
}

CoreBytes CoreBytes::lift(WexoCoreBuffer buffer, BufferLibrary library) {
  std::shared_ptr<const HeldBuffer> held;
  try {
    held = std::make_shared<const HeldBuffer>(buffer, library);
  } catch (...) {
    // No HeldBuffer exists yet to release the buffer. From here on `held` does it, also when the
    // reading below throws.
    detail::releaseBuffer(buffer, library);
    throw;
  }
  BufferReader reader(detail::bufferBytes(held->buffer));
  const std::span<const uint8_t> bytes = reader.viewBytes();
  if (reader.remaining() != 0) {
    throw BindingInternalError::incompleteData();
  }
  CoreBytes out;
  out.m_bytes = bytes;
  out.m_owner = std::move(held);
  return out;
}

bool operator==(const CoreBytes& a, const CoreBytes& b) {
  return std::ranges::equal(a.m_bytes, b.m_bytes);
}

}  // namespace ombrix
