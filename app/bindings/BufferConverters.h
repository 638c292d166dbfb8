#pragma once

// One converter per type that crosses the interface: read (from a BufferReader) and write (to a
// BufferWriter), built from the encoding's rules: a record is its fields in declaration order, an
// enum its tag and then the fields of its case, an optional a tag byte and the value, a list a
// count and the elements. Lift reads one value that must fill a whole buffer and releases the
// buffer; lower makes a new buffer holding one value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/BindingInternalError.h"
#include "bindings/BufferReader.h"
#include "bindings/BufferWriter.h"
#include "bindings/CoreCall.h"
#include "bindings/Records.h"
#include "bindings/WexoError.h"
#include "wexo/wexo_types.h"

namespace ombrix {

template <class T>
struct BufferConverter;

template <class T>
T readValue(BufferReader& r) {
  return BufferConverter<T>::read(r);
}

template <class T>
void writeValue(BufferWriter& w, const T& value) {
  BufferConverter<T>::write(w, value);
}

template <>
struct BufferConverter<bool> {
  static bool read(BufferReader& r) { return r.readBool(); }
  static void write(BufferWriter& w, bool v) { w.writeBool(v); }
};
template <>
struct BufferConverter<uint8_t> {
  static uint8_t read(BufferReader& r) { return r.readU8(); }
  static void write(BufferWriter& w, uint8_t v) { w.writeU8(v); }
};
template <>
struct BufferConverter<int32_t> {
  static int32_t read(BufferReader& r) { return r.readI32(); }
  static void write(BufferWriter& w, int32_t v) { w.writeI32(v); }
};
template <>
struct BufferConverter<uint32_t> {
  static uint32_t read(BufferReader& r) { return r.readU32(); }
  static void write(BufferWriter& w, uint32_t v) { w.writeU32(v); }
};
template <>
struct BufferConverter<uint64_t> {
  static uint64_t read(BufferReader& r) { return r.readU64(); }
  static void write(BufferWriter& w, uint64_t v) { w.writeU64(v); }
};
template <>
struct BufferConverter<std::string> {
  static std::string read(BufferReader& r) { return r.readText(); }
  static void write(BufferWriter& w, const std::string& v) { w.writeText(v); }
};
// A byte array: the encoding of a list of bytes, read and written in one step.
template <>
struct BufferConverter<std::vector<uint8_t>> {
  static std::vector<uint8_t> read(BufferReader& r) { return r.readBytes(); }
  static void write(BufferWriter& w, const std::vector<uint8_t>& v) { w.writeBytes(v); }
};

template <class T>
struct BufferConverter<std::optional<T>> {
  static std::optional<T> read(BufferReader& r) {
    if (!r.readOptionalTag()) {
      return std::nullopt;
    }
    return readValue<T>(r);
  }
  static void write(BufferWriter& w, const std::optional<T>& v) {
    w.writeOptionalTag(v.has_value());
    if (v) {
      writeValue(w, *v);
    }
  }
};

template <class T>
struct BufferConverter<std::vector<T>> {
  static std::vector<T> read(BufferReader& r) {
    // Nothing is reserved from the count: elements are far larger in memory than their smallest
    // encoding, so a hostile count could otherwise ask for much more than the buffer's size.
    const size_t count = r.readListCount();
    std::vector<T> items;
    for (size_t i = 0; i < count; ++i) {
      items.push_back(readValue<T>(r));
    }
    return items;
  }
  static void write(BufferWriter& w, const std::vector<T>& v) {
    w.writeListCount(v.size());
    for (const T& item : v) {
      writeValue(w, item);
    }
  }
};

// Enums without fields: the number of cases, tags 1 to that number.
template <class E>
inline constexpr int32_t kEnumCaseCount = 0;
template <>
inline constexpr int32_t kEnumCaseCount<SonosGen> = 3;
template <>
inline constexpr int32_t kEnumCaseCount<TransportState> = 4;
template <>
inline constexpr int32_t kEnumCaseCount<RepeatMode> = 3;
template <>
inline constexpr int32_t kEnumCaseCount<SourceKind> = 5;
template <>
inline constexpr int32_t kEnumCaseCount<ItemKind> = 10;
template <>
inline constexpr int32_t kEnumCaseCount<PlayAction> = 4;
template <>
inline constexpr int32_t kEnumCaseCount<Weekday> = 7;

template <class E>
requires(std::is_enum_v<E>&& kEnumCaseCount<E> > 0) struct BufferConverter<E> {
  static E read(BufferReader& r) { return static_cast<E>(r.readEnumTag(kEnumCaseCount<E>)); }
  static void write(BufferWriter& w, E v) { w.writeEnumTag(static_cast<int32_t>(v)); }
};

#define OMBRIX_DECLARE_CONVERTER(T)                 \
  template <>                                       \
  struct BufferConverter<T> {                       \
    static T read(BufferReader& r);                 \
    static void write(BufferWriter& w, const T& v); \
  };
OMBRIX_DECLARE_CONVERTER(Recurrence)
OMBRIX_DECLARE_CONVERTER(PlayerCaps)
OMBRIX_DECLARE_CONVERTER(Player)
OMBRIX_DECLARE_CONVERTER(PlayMode)
OMBRIX_DECLARE_CONVERTER(NowPlaying)
OMBRIX_DECLARE_CONVERTER(Group)
OMBRIX_DECLARE_CONVERTER(Household)
OMBRIX_DECLARE_CONVERTER(QueueItem)
OMBRIX_DECLARE_CONVERTER(QueuePage)
OMBRIX_DECLARE_CONVERTER(BrowseItem)
OMBRIX_DECLARE_CONVERTER(BrowsePage)
OMBRIX_DECLARE_CONVERTER(SearchResults)
OMBRIX_DECLARE_CONVERTER(SpeakerClock)
OMBRIX_DECLARE_CONVERTER(Alarm)
OMBRIX_DECLARE_CONVERTER(CoreConfig)
OMBRIX_DECLARE_CONVERTER(CoreStatus)
OMBRIX_DECLARE_CONVERTER(StateDelta)
OMBRIX_DECLARE_CONVERTER(WexoError)
#undef OMBRIX_DECLARE_CONVERTER

// The encoding of one value.
template <class T>
std::vector<uint8_t> encodeValue(const T& value) {
  BufferWriter w;
  writeValue(w, value);
  return w.bytes();
}

// Reads one value that must fill `bytes` exactly: a failure inside the value is thrown first,
// then incompleteData for bytes left over.
template <class T>
T decodeValue(std::span<const uint8_t> bytes) {
  BufferReader r(bytes);
  T value = readValue<T>(r);
  if (r.remaining() != 0) {
    throw BindingInternalError::incompleteData();
  }
  return value;
}

// Reads one value from a whole buffer in place, then releases the buffer through `library`. The
// buffer is released also when the read fails; the failure is then thrown.
template <class T>
T liftFromBuffer(WexoCoreBuffer buffer, BufferLibrary library = BufferLibrary::model) {
  std::optional<T> value;
  try {
    value.emplace(decodeValue<T>(detail::bufferBytes(buffer)));
  } catch (...) {
    detail::releaseBuffer(buffer, library);
    throw;
  }
  detail::releaseBuffer(buffer, library);
  return std::move(*value);
}

// A new buffer holding the value, made by `library`; the caller owns it.
template <class T>
WexoCoreBuffer lowerToBuffer(const T& value, BufferLibrary library = BufferLibrary::model) {
  return detail::makeBuffer(encodeValue(value), library);
}

// A text that is a whole buffer (no count): its bytes as they are; no data is the empty text. The
// buffer is released.
std::string liftText(WexoCoreBuffer buffer, BufferLibrary library);

// A buffer holding exactly the text's bytes (no count), made by `library`.
WexoCoreBuffer lowerText(const std::string& text, BufferLibrary library);

}  // namespace ombrix
