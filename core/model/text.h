#pragma once

// Small text helpers shared by every parser of the core.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexo_model {

// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end (UTF-8 aware; invalid bytes are kept).
std::string_view trim_unicode(std::string_view text);

// The bytes as UTF-8 with every ill-formed sequence (its maximal prefix of a valid sequence, or a
// single stray byte) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text itself when it is valid UTF-8, else its utf8_lossy form.
std::string valid_utf8(std::string text);

// The most bytes a speaker's metadata text (a title, artist, album, stream title, room or
// favourite name) keeps once read. No screen has room for more, and every view that lays a text
// out pays for all of it, again at every resize: a track titled with a megabyte of one letter
// would otherwise keep the desktop app and the Retro page busy for as long as it plays.
inline constexpr std::size_t kMaxMetadataTextBytes = 4096;

// `text` cut to at most `max` bytes, at the start of a UTF-8 sequence so no character is split.
std::string bounded_text(std::string_view text, std::size_t max = kMaxMetadataTextBytes);

// Strict unsigned numbers: an optional single "+", then one or more ASCII digits, nothing else,
// no overflow of the target width. Anything else gives none.
std::optional<uint64_t> parse_u64(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);
std::optional<uint16_t> parse_u16(std::string_view text);
std::optional<uint8_t> parse_u8(std::string_view text);
// Signed: an optional "+" or "-", then digits; no overflow of int32.
std::optional<int32_t> parse_i32(std::string_view text);

}  // namespace wexo_model
