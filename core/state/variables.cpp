/*
 * Turns one variable's text into a volume or a flag; an unreadable volume gives none, so the
 * caller can tell it from 0.
 */
#include "state/variables.h"

#include <algorithm>

#include "model/text.h"

namespace wexo_state {

namespace {

constexpr uint8_t kMaxVolume = 100;

}  // namespace

std::optional<uint8_t> read_volume(std::string_view text) {
  const std::optional<uint8_t> value = wexo_model::parse_u8(text);
  if (!value) {
    return std::nullopt;
  }
  return std::min(*value, kMaxVolume);
}

bool read_flag(std::string_view text) {
  return text == "1";
}

}  // namespace wexo_state
