// The topology cache's strict reader: a SAX handler over nlohmann's tokenizer rather than
// nlohmann's DOM, because the DOM silently keeps the last of two equal keys and turns large
// integers into floats, and the file must be refused in both cases. The handler fills the records
// as the events arrive, with one frame per open object or array; values under keys we do not know
// are skipped by depth count, so nesting costs no recursion and no memory beyond the tokenizer's
// own state stack.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "discovery/topology_cache.h"
#include "discovery/topology_names.h"

namespace wexo_discovery {

using wexo_model::Group;
using wexo_model::Household;
using wexo_model::NowPlaying;
using wexo_model::Player;
using wexo_model::PlayerCaps;
using wexo_model::PlayMode;
using wexo_model::RepeatMode;
using wexo_model::Result;
using wexo_model::SonosGen;
using wexo_model::SourceKind;
using wexo_model::TransportState;
using wexo_model::WexoError;

using detail::names_of;

namespace {

// One SAX value event, containers included (their contents follow as further events).
struct Value {
  // A minus sign decides between Unsigned and Signed, not the size of the number, so integer() can
  // refuse every Signed value without looking at its text.
  enum class Type { Null, Bool, Unsigned, Signed, Float, String, Object, Array };
  Type type = Type::Null;
  bool flag = false;
  uint64_t number = 0;
  // Just the member that belongs to `type` is filled; the others keep their defaults and must not
  // be read.
  std::string text;  // String: the text; Signed and Float: the number as written

  // How refusal messages name an unexpected value.
  std::string describe() const {
    switch (type) {
      case Type::Null:
        return "null";
      case Type::Bool:
        return fmt::format("boolean `{}`", flag);
      case Type::Unsigned:
        return fmt::format("integer `{}`", number);
      case Type::Signed:
        return fmt::format("integer `{}`", text);
      case Type::Float:
        return fmt::format("floating point `{}`", text);
      case Type::String:
        return fmt::format("string \"{}\"", text);
      case Type::Object:
        return "map";
      case Type::Array:
        return "sequence";
    }
    // The switch returns for each enumerator, so this line only closes the path for a value
    // outside the enumeration.
    return {};
  }
};

// Declared ahead of its definition because the function pointer in Field takes a Reader, while
// Reader's own functions use the field tables.
class Reader;

// One row of a record's table. The row's position is also its bit number in Frame::seen, so a
// table can have at most 32 rows; the longest one, for Group, has 15.
template <class R>
struct Field {
  std::string_view key;
  bool required;
  // Stores the value in the record, or records an error and returns false. For an object or array
  // it merely opens a frame, and the contents follow with later events. The table entries are
  // lambdas without captures, which is what lets them convert to a plain function pointer.
  bool (*read)(Reader&, R&, Value&);
};

// The primary template has no body, so a new record type needs its own specialisation before
// record(), on_value() or on_end() can be used with it.
template <class R>
constexpr std::string_view record_name();
template <>
constexpr std::string_view record_name<Household>() {
  return "struct Household";
}
template <>
constexpr std::string_view record_name<Player>() {
  return "struct Player";
}
template <>
constexpr std::string_view record_name<PlayerCaps>() {
  return "struct PlayerCaps";
}
template <>
constexpr std::string_view record_name<Group>() {
  return "struct Group";
}
template <>
constexpr std::string_view record_name<PlayMode>() {
  return "struct PlayMode";
}
template <>
constexpr std::string_view record_name<NowPlaying>() {
  return "struct NowPlaying";
}

// The field table of each record; defined below the reader, whose field functions they use.
template <class R>
std::span<const Field<R>> fields_of();
// The specialisations have to be declared before Reader uses them, because a template may not be
// specialised after a use that would already have instantiated it.
template <>
std::span<const Field<Household>> fields_of<Household>();
template <>
std::span<const Field<Player>> fields_of<Player>();
template <>
std::span<const Field<PlayerCaps>> fields_of<PlayerCaps>();
template <>
std::span<const Field<Group>> fields_of<Group>();
template <>
std::span<const Field<PlayMode>> fields_of<PlayMode>();
template <>
std::span<const Field<NowPlaying>> fields_of<NowPlaying>();

// Each event goes to the container on top of m_frames, and an event that returns false stops the
// parse. The frames hold raw pointers into the records being built. That works because a vector
// grows only while its own frame is on top: by then the frames of its earlier elements are popped,
// so no pointer is left to an element that a reallocation moves. A Reader serves for one text,
// since m_started is not cleared.
class Reader {
 public:
  using binary_t = nlohmann::json::binary_t;

  // --- nlohmann SAX interface ---
  bool null() { return value(Value{}); }
  bool boolean(bool b) {
    Value v{Value::Type::Bool};
    v.flag = b;
    return value(std::move(v));
  }
  bool number_integer(int64_t n) {
    // The tokenizer reports only numbers written with a minus sign here ("-0" included).
    Value v{Value::Type::Signed};
    v.text = std::to_string(n);
    return value(std::move(v));
  }
  bool number_unsigned(uint64_t n) {
    Value v{Value::Type::Unsigned};
    v.number = n;
    return value(std::move(v));
  }
  bool number_float(double, const std::string& raw) {
    // Fractions, exponents, and integers beyond 64 bits all arrive here.
    Value v{Value::Type::Float};
    v.text = raw;
    return value(std::move(v));
  }
  bool string(std::string& s) {
    Value v{Value::Type::String};
    v.text = s;
    return value(std::move(v));
  }
  // The tokenizer raises this event for binary formats only, not for JSON text; the SAX interface
  // requires the function all the same.
  bool binary(binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) {
    // Nested containers are counted here because value() returns early while skipping and would
    // lose them. For an unknown key holding {"a":[1]}, the outer brace sets the depth to 1, the
    // array raises it to 2, and the two closing brackets bring it back to 0.
    if (m_skip_depth > 0) {
      ++m_skip_depth;
      return true;
    }
    return value(Value{Value::Type::Object});
  }
  bool start_array(std::size_t) {
    if (m_skip_depth > 0) {
      ++m_skip_depth;
      return true;
    }
    return value(Value{Value::Type::Array});
  }
  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }
  bool key(std::string& k) {
    // While skipping, the top frame is still the record around the skipped value, so a key passed
    // on from here would be taken for one of that record's own fields.
    if (m_skip_depth > 0) {
      return true;
    }
    // There is a frame whenever a key gets this far: a top-level object is refused in list()
    // before its first key arrives.
    return std::visit([&](auto* target) { return on_key(*target, k); }, m_frames.back().target);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Syntax errors come in through this event instead of being thrown, so they share the path of
    // the handler's own refusals.
    return fail(e.what());
  }

  // --- results ---
  std::vector<Household>& households() { return m_households; }
  const std::string& error() const { return m_error; }
  // True once a top-level array was opened, each frame has been closed again and no error was
  // recorded.
  bool complete() const { return m_started && m_frames.empty() && m_error.empty(); }

  // --- field readers, used by the field tables ---
  bool fail(std::string message) {
    // The first message is kept, so the reported reason is the one that stopped the parse. The
    // result is always false, which lets callers write `return fail(...)`.
    if (m_error.empty()) {
      m_error = std::move(message);
    }
    return false;
  }
  bool wrong_type(const Value& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", v.describe(), expected));
  }

  bool text(Value& v, std::string& out) {
    if (v.type != Value::Type::String) {
      return wrong_type(v, "a string");
    }
    // Moves the string out of the event, so `v.text` must not be used after a successful call.
    out = std::move(v.text);
    return true;
  }
  bool optional_text(Value& v, std::optional<std::string>& out) {
    // Null empties the optional. A key that is absent never gets here, and the field then keeps
    // the default of its record.
    if (v.type == Value::Type::Null) {
      out.reset();
      return true;
    }
    return text(v, out.emplace());
  }
  bool flag(Value& v, bool& out) {
    if (v.type != Value::Type::Bool) {
      return wrong_type(v, "a boolean");
    }
    out = v.flag;
    return true;
  }
  // Accepts an integer without a minus sign that fits U. For a one-byte U, 255 is stored, while
  // 256 gives "invalid value: integer `256`, expected u8". A number written as 1.0 arrives as
  // Float and is refused as a wrong type, even though its value is whole.
  template <class U>
  bool integer(Value& v, U& out) {
    static_assert(std::is_unsigned_v<U>);
    // The name serves the messages alone; the range check below takes its limit from U itself.
    constexpr std::string_view name = sizeof(U) == 1 ? "u8" : sizeof(U) == 4 ? "u32" : "u64";
    if (v.type == Value::Type::Unsigned) {
      if (v.number > std::numeric_limits<U>::max()) {
        return fail(fmt::format("invalid value: {}, expected {}", v.describe(), name));
      }
      out = static_cast<U>(v.number);
      return true;
    }
    // Any minus sign is refused, "-0" included, as an invalid value and not as a wrong type.
    if (v.type == Value::Type::Signed) {
      return fail(fmt::format("invalid value: {}, expected {}", v.describe(), name));
    }
    return wrong_type(v, name);
  }
  template <class U>
  bool optional_integer(Value& v, std::optional<U>& out) {
    if (v.type == Value::Type::Null) {
      out.reset();
      return true;
    }
    return integer(v, out.emplace());
  }
  template <class E>
  bool enumeration(Value& v, E& out) {
    // Only the plain name form; the writer never produces another one.
    if (v.type != Value::Type::String) {
      return wrong_type(v, "variant identifier");
    }
    // The match is exact, including case. A name's index plus one is the enumerator's value:
    // "PausedPlayback" is at index 1 and becomes TransportState 2. Reordering a name table would
    // therefore change the meaning of existing files without any error.
    const auto names = names_of<E>();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == v.text) {
        out = static_cast<E>(i + 1);
        return true;
      }
    }
    // Builds the list of allowed names for the message, such as "`Off`, `All`, `One`"; the
    // separator is left out before the first name.
    std::string expected;
    for (const auto& name : names) {
      expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
    }
    return fail(fmt::format("unknown variant `{}`, expected one of {}", v.text, expected));
  }
  // Success means only that the object was opened. Its fields are filled by later events and its
  // required keys are checked at the closing brace, so `out` must stay at the same address until
  // then.
  template <class R>
  bool record(Value& v, R& out) {
    if (v.type != Value::Type::Object) {
      return wrong_type(v, record_name<R>());
    }
    m_frames.push_back(Frame{&out});
    return true;
  }
  template <class R>
  bool optional_record(Value& v, std::optional<R>& out) {
    if (v.type == Value::Type::Null) {
      out.reset();
      return true;
    }
    // Checked before emplace(), so that a value of the wrong type does not leave an empty record
    // in the optional.
    if (v.type != Value::Type::Object) {
      return wrong_type(v, record_name<R>());
    }
    return record(v, out.emplace());
  }
  template <class T>
  bool list(Value& v, std::vector<T>& out) {
    if (v.type != Value::Type::Array) {
      return wrong_type(v, "a sequence");
    }
    // The list is filled from empty, whatever the record's default holds; on_value() then appends
    // one element per event.
    out.clear();
    m_frames.push_back(Frame{&out});
    return true;
  }

 private:
  // Both markers are negative, so neither can be mistaken for an index into a field table.
  static constexpr int kNoField = -1;
  static constexpr int kUnknownField = -2;

  // An open object or array. The pointer type held in `target` selects the on_key, on_value and
  // on_end overloads through std::visit, so a new kind of record or list must be added to the
  // variant before it can be opened. The remaining members are used by objects alone.
  struct Frame {
    std::variant<std::vector<Household>*, Household*, std::vector<Player>*, Player*, PlayerCaps*,
                 std::vector<Group>*, Group*, std::vector<std::string>*, PlayMode*, NowPlaying*>
        target;
    uint32_t seen = 0;                 // objects: bit i set once key i of the field table was read
    int field = kNoField;              // objects: the field whose value comes next
    std::set<std::string> extra_keys;  // objects: keys the record does not have
  };

  // Scalars and opening brackets all pass through here. The skip test comes first because the top
  // frame does not own a value that is being skipped.
  bool value(Value v) {
    if (m_skip_depth > 0) {
      return true;
    }
    if (m_frames.empty()) {
      // The whole file: one array of households.
      if (m_started) {
        return fail("more than one top-level value");
      }
      m_started = true;
      // Anything but an array is refused here: a file that starts with an object gives "invalid
      // type: map, expected a sequence".
      return list(v, m_households);
    }
    return std::visit([&](auto* target) { return on_value(*target, v); }, m_frames.back().target);
  }

  bool end_container() {
    // The bracket that ends a skipped value lowers the depth to 0 and pops nothing, because no
    // frame was pushed for it. The next event then goes to the record around it.
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    // The check must run before the pop, since on_end() reads the `seen` bits of the top frame.
    const bool ok =
        std::visit([&](auto* target) { return on_end(*target); }, m_frames.back().target);
    if (ok) {
      m_frames.pop_back();
    }
    return ok;
  }

  // An element of a list of records.
  template <class R>
  bool on_value(std::vector<R>& list, Value& v) {
    // Refuses the element before emplace_back() adds one, so a null or a number in a list of
    // records does not create an empty record.
    if (v.type != Value::Type::Object) {
      return wrong_type(v, record_name<R>());
    }
    return record(v, list.emplace_back());
  }
  bool on_value(std::vector<std::string>& list, Value& v) { return text(v, list.emplace_back()); }

  // The value of the current key of a record.
  template <class R>
  bool on_value(R& rec, Value& v) {
    Frame& frame = m_frames.back();
    const int field = frame.field;
    frame.field = kNoField;
    if (field == kUnknownField) {
      // Skipped whole; the tokenizer still checks that it is well-formed.
      if (v.type == Value::Type::Object || v.type == Value::Type::Array) {
        m_skip_depth = 1;
      }
      return true;
    }
    // May push a frame: `frame` is not used past this point.
    return fields_of<R>()[static_cast<size_t>(field)].read(*this, rec, v);
  }

  // std::visit needs an overload for each alternative of the variant, lists included.
  template <class T>
  bool on_key(std::vector<T>&, std::string&) {
    return fail("key inside an array");  // the tokenizer never does this
  }
  template <class R>
  bool on_key(R&, std::string& key) {
    Frame& frame = m_frames.back();
    const auto fields = fields_of<R>();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) {
        // Key i owns bit i: "volume", row 9 of the Player table, sets bit 512. Finding the bit
        // already set means that the key came twice in the same object.
        const uint32_t bit = 1u << i;
        if (frame.seen & bit) {
          return fail(fmt::format("duplicate field `{}`", key));
        }
        frame.seen |= bit;
        frame.field = static_cast<int>(i);
        return true;
      }
    }
    // Unknown keys have no bit, so their names are kept in a set; insert() reports false for a
    // repeat. {"x":1,"x":2} is refused even though neither value would be used.
    if (!frame.extra_keys.insert(key).second) {
      return fail(fmt::format("duplicate field `{}`", key));
    }
    frame.field = kUnknownField;
    return true;
  }

  // A list may end at any length, so an empty file-level array is valid and yields no households.
  template <class T>
  bool on_end(std::vector<T>&) {
    return true;
  }
  template <class R>
  bool on_end(R&) {
    const Frame& frame = m_frames.back();
    const auto fields = fields_of<R>();
    for (size_t i = 0; i < fields.size(); ++i) {
      // Names the first missing key in table order. For PlayMode, {"shuffle":true} leaves `seen`
      // at 1; bit 2 for "repeat" is clear, which gives "missing field `repeat` in struct
      // PlayMode".
      if (fields[i].required && !(frame.seen & (1u << i))) {
        return fail(fmt::format("missing field `{}` in {}", fields[i].key, record_name<R>()));
      }
    }
    return true;
  }

  std::vector<Household> m_households;
  // The open containers, outermost first; empty before the top-level array opens and after it
  // closes.
  std::vector<Frame> m_frames;
  // The number of open brackets inside the value being skipped; 0 means that events go to the top
  // frame.
  std::size_t m_skip_depth = 0;
  bool m_started = false;
  std::string m_error;
};

// Field tables: the keys a record reads, whether they must be present, and how each value is
// taken. Optional fields accept null or absence alike.

const Field<Household> kHouseholdFields[] = {
    {"id", true, [](Reader& r, Household& h, Value& v) { return r.text(v, h.id); }},
    {"generation", true,
     [](Reader& r, Household& h, Value& v) { return r.enumeration(v, h.generation); }},
    {"players", true, [](Reader& r, Household& h, Value& v) { return r.list(v, h.players); }},
    {"groups", true, [](Reader& r, Household& h, Value& v) { return r.list(v, h.groups); }},
    {"last_updated_ms", true,
     [](Reader& r, Household& h, Value& v) { return r.integer(v, h.last_updated_ms); }},
    {"stale", true, [](Reader& r, Household& h, Value& v) { return r.flag(v, h.stale); }},
};

// Keys may come in any order in the file. Adding a row marked as required makes every file without
// that key unreadable, so a field added later has to be optional if existing files are to keep
// loading.
const Field<Player> kPlayerFields[] = {
    {"id", true, [](Reader& r, Player& p, Value& v) { return r.text(v, p.id); }},
    {"room_name", true, [](Reader& r, Player& p, Value& v) { return r.text(v, p.room_name); }},
    {"model_name", true, [](Reader& r, Player& p, Value& v) { return r.text(v, p.model_name); }},
    {"model_number", true,
     [](Reader& r, Player& p, Value& v) { return r.text(v, p.model_number); }},
    {"ip", true, [](Reader& r, Player& p, Value& v) { return r.text(v, p.ip); }},
    {"software_version", true,
     [](Reader& r, Player& p, Value& v) { return r.text(v, p.software_version); }},
    {"icon", false, [](Reader& r, Player& p, Value& v) { return r.optional_text(v, p.icon); }},
    {"is_visible", true, [](Reader& r, Player& p, Value& v) { return r.flag(v, p.is_visible); }},
    {"capabilities", true,
     [](Reader& r, Player& p, Value& v) { return r.record(v, p.capabilities); }},
    {"volume", true, [](Reader& r, Player& p, Value& v) { return r.integer(v, p.volume); }},
    {"muted", true, [](Reader& r, Player& p, Value& v) { return r.flag(v, p.muted); }},
    {"online", true, [](Reader& r, Player& p, Value& v) { return r.flag(v, p.online); }},
};

const Field<PlayerCaps> kCapsFields[] = {
    {"line_in", true, [](Reader& r, PlayerCaps& c, Value& v) { return r.flag(v, c.line_in); }},
    {"tv_input", true, [](Reader& r, PlayerCaps& c, Value& v) { return r.flag(v, c.tv_input); }},
    {"fixed_volume", true,
     [](Reader& r, PlayerCaps& c, Value& v) { return r.flag(v, c.fixed_volume); }},
    {"is_portable", true,
     [](Reader& r, PlayerCaps& c, Value& v) { return r.flag(v, c.is_portable); }},
};

// Each row checks its own value alone. Relations between fields, such as whether coordinator_id is
// one of member_ids, are not tested, and users of the records cannot assume them.
const Field<Group> kGroupFields[] = {
    {"id", true, [](Reader& r, Group& g, Value& v) { return r.text(v, g.id); }},
    {"coordinator_id", true,
     [](Reader& r, Group& g, Value& v) { return r.text(v, g.coordinator_id); }},
    {"member_ids", true, [](Reader& r, Group& g, Value& v) { return r.list(v, g.member_ids); }},
    {"display_name", true, [](Reader& r, Group& g, Value& v) { return r.text(v, g.display_name); }},
    {"transport", true,
     [](Reader& r, Group& g, Value& v) { return r.enumeration(v, g.transport); }},
    {"play_mode", true, [](Reader& r, Group& g, Value& v) { return r.record(v, g.play_mode); }},
    {"crossfade", true, [](Reader& r, Group& g, Value& v) { return r.flag(v, g.crossfade); }},
    {"now_playing", false,
     [](Reader& r, Group& g, Value& v) { return r.optional_record(v, g.now_playing); }},
    {"position_ms", true,
     [](Reader& r, Group& g, Value& v) { return r.integer(v, g.position_ms); }},
    {"position_sampled_at_ms", true,
     [](Reader& r, Group& g, Value& v) { return r.integer(v, g.position_sampled_at_ms); }},
    {"group_volume", true,
     [](Reader& r, Group& g, Value& v) { return r.integer(v, g.group_volume); }},
    {"group_muted", true, [](Reader& r, Group& g, Value& v) { return r.flag(v, g.group_muted); }},
    {"sleep_timer_remaining_s", false,
     [](Reader& r, Group& g, Value& v) {
       return r.optional_integer(v, g.sleep_timer_remaining_s);
     }},
    {"sleep_timer_sampled_at_ms", true,
     [](Reader& r, Group& g, Value& v) { return r.integer(v, g.sleep_timer_sampled_at_ms); }},
    {"source", true, [](Reader& r, Group& g, Value& v) { return r.enumeration(v, g.source); }},
};

const Field<PlayMode> kPlayModeFields[] = {
    {"shuffle", true, [](Reader& r, PlayMode& m, Value& v) { return r.flag(v, m.shuffle); }},
    {"repeat", true, [](Reader& r, PlayMode& m, Value& v) { return r.enumeration(v, m.repeat); }},
};

// The required keys must be present and hold strings, but an empty string is accepted.
const Field<NowPlaying> kNowPlayingFields[] = {
    {"title", true, [](Reader& r, NowPlaying& n, Value& v) { return r.text(v, n.title); }},
    {"artist", false,
     [](Reader& r, NowPlaying& n, Value& v) { return r.optional_text(v, n.artist); }},
    {"album", false,
     [](Reader& r, NowPlaying& n, Value& v) { return r.optional_text(v, n.album); }},
    {"station", false,
     [](Reader& r, NowPlaying& n, Value& v) { return r.optional_text(v, n.station); }},
    {"duration_ms", false,
     [](Reader& r, NowPlaying& n, Value& v) { return r.optional_integer(v, n.duration_ms); }},
    {"art_key", false,
     [](Reader& r, NowPlaying& n, Value& v) { return r.optional_text(v, n.art_key); }},
    {"uri", true, [](Reader& r, NowPlaying& n, Value& v) { return r.text(v, n.uri); }},
    {"queue_position", false,
     [](Reader& r, NowPlaying& n, Value& v) { return r.optional_integer(v, n.queue_position); }},
};

// The definitions come after the tables they return. The spans refer to arrays that last as long
// as the program, so they can be kept freely.
template <>
std::span<const Field<Household>> fields_of<Household>() {
  return kHouseholdFields;
}
template <>
std::span<const Field<Player>> fields_of<Player>() {
  return kPlayerFields;
}
template <>
std::span<const Field<PlayerCaps>> fields_of<PlayerCaps>() {
  return kCapsFields;
}
template <>
std::span<const Field<Group>> fields_of<Group>() {
  return kGroupFields;
}
template <>
std::span<const Field<PlayMode>> fields_of<PlayMode>() {
  return kPlayModeFields;
}
template <>
std::span<const Field<NowPlaying>> fields_of<NowPlaying>() {
  return kNowPlayingFields;
}

}  // namespace

Result<std::vector<Household>> read_topology(std::string_view text) {
  // The tokenizer would skip a byte-order mark; the file format allows only JSON whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return WexoError::parse("topology cache: byte-order mark before the value");
  }
  Reader reader;
  // With `strict` set, text after the closing bracket is an error, and comments count as syntax
  // errors. The result is false both for malformed text and for an event that the handler refused.
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                                nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || !reader.complete()) {
    return WexoError::parse(fmt::format(
        "topology cache: {}", reader.error().empty() ? "incomplete value" : reader.error()));
  }
  // households() returns a reference to a member, so without std::move the whole list would be
  // copied. The reader is not used afterwards.
  return std::move(reader.households());
}

}  // namespace wexo_discovery
