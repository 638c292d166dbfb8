/*
 * Turns a message body into a typed command, or into nothing when it cannot be used. parse finds
 * the "cmd" text in a word table and passes its index to withArguments, whose switch reads the
 * arguments through small typed readers and builds the matching variant alternative. The table,
 * the switch cases and the variant share one order, and word() walks the same link backwards from
 * a command to its text. No state is kept between calls.
 */
#include "retro/RetroCommand.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QJsonObject>

namespace ombrix {

namespace {

// The command words in the order they are tried; index i names the variant's alternative i.
// The page and the app's context menu both send these words: they are frozen.
constexpr std::array<const char*, 23> kWords = {
    "ready",      "play",         "pause",          "stop",        "next",       "previous",
    "seek",       "volume",       "setPlayMode",    "queuePlay",   "queueRemove", "queueMove",
    "queueClear", "focusGroup",   "openFavourites", "contextMenu", "windowDrag",  "openMain",
    "close",      "resize",       "setAlwaysOnTop", "setScale",    "addSkin"};
// This catches a differing count, not a differing order. A new command needs its word, its variant
// alternative and its case in withArguments at the same index.
static_assert(kWords.size() == std::variant_size_v<RetroCommand::Value>);

// Any number, a boolean counting as 1 or 0. Not finite counts as absent.
std::optional<double> number(const QJsonObject& body, QLatin1StringView key) {
  // A missing key yields an undefined value, which is neither a boolean nor a double and so ends
  // as absent.
  const QJsonValue v = body.value(key);
  if (v.isBool()) {
    return v.toBool() ? 1.0 : 0.0;
  }
  if (!v.isDouble()) {
    return std::nullopt;
  }
  const double d = v.toDouble();
  // NaN would slip through the range checks of the callers, since every comparison with it is
  // false, and reach an integer cast that is undefined for it.
  if (!std::isfinite(d)) {
    return std::nullopt;
  }
  return d;
}

// A 1-based queue position: 1 or more, truncated; 2^32 and beyond counts as absent.
std::optional<uint32_t> position(const QJsonObject& body, QLatin1StringView key) {
  const std::optional<double> d = number(body, key);
  // The range is tested before the cast, because converting a double that does not fit is
  // undefined. 0.5 is refused, 2.9 becomes 2.
  if (!d || *d < 1.0 || *d >= 4294967296.0) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*d);
}

// A boolean, or a number that is exactly 0 or 1.
std::optional<bool> boolean(const QJsonObject& body, QLatin1StringView key) {
  const QJsonValue v = body.value(key);
  if (v.isBool()) {
    return v.toBool();
  }
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d == 0.0) {
      return false;
    }
    if (d == 1.0) {
      return true;
    }
  }
  return std::nullopt;
}

// Nothing is converted: a number is absent here, while an empty string counts as present.
std::optional<QString> string(const QJsonObject& body, QLatin1StringView key) {
  const QJsonValue v = body.value(key);
  if (!v.isString()) {
    return std::nullopt;
  }
  return v.toString();
}

// Standard Base64 with its padding and nothing else; an empty text is an empty buffer.
std::optional<QByteArray> base64(const QString& text) {
  // Unpadded text fails on its length: "QQ==" has 4 characters and goes on, "QQ" has 2 and is
  // refused.
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  // Latin-1 cannot hold every character, so anything beyond ASCII is refused before the conversion
  // and the decoder sees the text as it was sent.
  for (const QChar c : text) {
    if (c.unicode() > 0x7f) {
      return std::nullopt;
    }
  }
  // Without the abort flag Qt skips characters outside the alphabet and decodes the rest; with it
  // the result tests false.
  QByteArray::FromBase64Result r = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!r) {
    return std::nullopt;
  }
  return std::move(r.decoded);
}

// One unusable required argument refuses the whole command; keys a command does not read are
// ignored.
std::optional<RetroCommand> withArguments(size_t index, const QJsonObject& b) {
  using C = RetroCommand;
  using namespace Qt::StringLiterals;
  switch (index) {
    case 0: return C::Ready{};
    case 1: return C::Play{};
    case 2: return C::Pause{};
    case 3: return C::Stop{};
    case 4: return C::Next{};
    case 5: return C::Previous{};
    case 6: {
      const std::optional<double> d = number(b, "positionMs"_L1);
      // 2^64 and beyond cannot be held; counted as absent like a negative number.
      if (!d || *d < 0.0 || *d >= 18446744073709551616.0) {
        return std::nullopt;
      }
      // The fraction is dropped: 1500.9 seeks to 1500.
      return C::Seek{static_cast<uint64_t>(*d)};
    }
    case 7: {
      const std::optional<double> d = number(b, "value"_L1);
      if (!d) {
        return std::nullopt;
      }
      const double rounded = std::round(*d);  // halves away from zero
      // Clamping happens while the value is still a double, so 1e300 becomes 100 instead of
      // overflowing the cast. 49.5 gives 50 and -5 gives 0.
      return C::Volume{static_cast<int>(std::clamp(rounded, 0.0, 100.0))};
    }
    case 8: {
      const std::optional<bool> shuffle = boolean(b, "shuffle"_L1);
      const std::optional<QString> repeat = string(b, "repeat"_L1);
      if (!shuffle || !repeat) {
        return std::nullopt;
      }
      // Repeat must be present, but a text other than "All" or "One" means off; the match is
      // case-sensitive, so "all" is off too.
      RepeatMode mode = RepeatMode::off;
      if (*repeat == "All"_L1) {
        mode = RepeatMode::all;
      } else if (*repeat == "One"_L1) {
        mode = RepeatMode::one;
      }
      return C::SetPlayMode{*shuffle, mode};
    }
    case 9:
      if (const auto p = position(b, "position"_L1)) {
        return C::QueuePlay{*p};
      }
      return std::nullopt;
    case 10:
      if (const auto p = position(b, "position"_L1)) {
        return C::QueueRemove{*p};
      }
      return std::nullopt;
    case 11: {
      const auto from = position(b, "from"_L1);
      const auto to = position(b, "to"_L1);
      if (!from || !to) {
        return std::nullopt;
      }
      return C::QueueMove{*from, *to};
    }
    case 12: return C::QueueClear{};
    case 13:
      if (auto id = string(b, "id"_L1)) {
        return C::FocusGroup{std::move(*id)};
      }
      return std::nullopt;
    case 14: return C::OpenFavourites{};
    case 15:
      // Each flag falls back on its own when missing or unreadable, so this command is not refused
      // for its arguments.
      return C::ContextMenu{boolean(b, "equalizer"_L1).value_or(false),
                            boolean(b, "playlist"_L1).value_or(true),
                            boolean(b, "rooms"_L1).value_or(true)};
    case 16: return C::WindowDrag{};
    case 17: return C::OpenMain{};
    case 18: return C::Close{};
    case 19: {
      const auto w = number(b, "width"_L1);
      const auto h = number(b, "height"_L1);
      if (!w || !h || *w <= 0.0 || *h <= 0.0) {
        return std::nullopt;
      }
      return C::Resize{*w, *h};
    }
    case 20:
      if (const auto v = boolean(b, "value"_L1)) {
        return C::SetAlwaysOnTop{*v};
      }
      return std::nullopt;
    case 21: {
      const auto d = number(b, "value"_L1);
      if (!d) {
        return std::nullopt;
      }
      // Truncation comes first, so 2.9 selects 2 and 0.9 becomes 0 and is refused. A boolean true
      // arrives from number() as 1 and is accepted.
      const double t = std::trunc(*d);
      if (t != 1.0 && t != 2.0 && t != 3.0) {
        return std::nullopt;
      }
      return C::SetScale{static_cast<int>(t)};
    }
    case 22: {
      auto name = string(b, "name"_L1);
      const auto text = string(b, "data"_L1);
      if (!name || !text) {
        return std::nullopt;
      }
      auto data = base64(*text);
      if (!data) {
        return std::nullopt;
      }
      return C::AddSkin{std::move(*name), std::move(*data)};
    }
    default: return std::nullopt;
  }
}

}  // namespace

// A default-constructed command holds the first alternative, so its word is "ready".
QString RetroCommand::word() const {
  return QString::fromLatin1(kWords[value.index()]);
}

std::optional<RetroCommand> RetroCommand::parse(const QJsonValue& body) {
  if (!body.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = body.toObject();
  const QJsonValue cmd = object.value(QLatin1StringView("cmd"));
  if (!cmd.isString()) {
    return std::nullopt;
  }
  const QString word = cmd.toString();
  for (size_t i = 0; i < kWords.size(); ++i) {
    // The word must match exactly, including case; a known word whose arguments fail ends the
    // search with nothing.
    if (word == QLatin1StringView(kWords[i])) {
      return withArguments(i, object);
    }
  }
  return std::nullopt;
}

}  // namespace ombrix
