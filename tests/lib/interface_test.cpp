// The interface definition of libwexo_core: frozen checksums, and agreement between the
// definition's signatures and the parameter tables the exported functions lift with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/operations.h"
#include "wexo/wexo_interface.h"

namespace wexo_core::ffi {
namespace {

// Holds the interface definition against two other accounts of the same functions: a checksum
// table written out by hand, and signatures rebuilt from the parameter tables. One macro expansion
// fills kCoreLines in the order of the definition, and the tests look lines up there by position
// or by suffix. The rebuilding starts in signature_of, which asks KindText for the text of each
// parameter and of the result, and KindText passes encoded types on to Layout. A parameter that is
// renamed, retyped or moved on one side alone therefore shows up as two differing strings.
struct Line {
  std::string_view suffix;
  std::string_view signature;
  uint16_t checksum;
};

// The suffix is used twice, as text for lookups and pasted into the names of the two constants.
// The function list applies this macro to each entry, and the comma at the end makes the expansion
// a valid initializer list.
#define WEXO_TEST_LINE(suffix, signature) \
  Line{#suffix, wexo_interface::core::signature_##suffix, wexo_interface::core::checksum_##suffix},
const std::vector<Line> kCoreLines = {WEXO_CORE_INTERFACE_FUNCTIONS(WEXO_TEST_LINE)};
#undef WEXO_TEST_LINE

// Written as a literal so that a changed constant fails here instead of agreeing with itself.
TEST(CoreInterface, ContractVersionIsFrozen) {
  EXPECT_EQ(WEXO_INTERFACE_CONTRACT_VERSION, 30U);
}

// Frozen: the application holds the same values and compares them in exactly this order at start
// (contract version first, then these, then the model library's). A change here means the
// interface changed and both sides must be rebuilt together.
TEST(CoreInterface, GoldenChecksumsInTheOrderOfTheStartUpCheck) {
  // The numbers are literals for the same reason. The table has 47 entries: the start function, 43
  // methods and three listener callbacks.
  const std::vector<std::pair<std::string_view, uint16_t>> golden = {
      {"func_core_start", 0xAED1},
      {"method_wexocore_adjust_group_volume", 0xBA86},
      {"method_wexocore_alarm_delete", 0xECA3},
      {"method_wexocore_alarm_upsert", 0xBDA2},
      {"method_wexocore_alarms", 0x9AB3},
      {"method_wexocore_art_cache_bytes", 0x63B9},
      {"method_wexocore_browse", 0xA22D},
      {"method_wexocore_browse_letter_index", 0xB9A1},
      {"method_wexocore_clear_art_cache", 0xB7F1},
      {"method_wexocore_delete_playlist", 0x1B76},
      {"method_wexocore_fetch_art", 0xDA3B},
      {"method_wexocore_join", 0x9AE1},
      {"method_wexocore_leave", 0x1E67},
      {"method_wexocore_network_changed", 0xDDCB},
      {"method_wexocore_next", 0x490A},
      {"method_wexocore_pause", 0x9465},
      {"method_wexocore_play", 0xAD18},
      {"method_wexocore_play_item", 0xE2CC},
      {"method_wexocore_play_line_in", 0x13CB},
      {"method_wexocore_play_tv", 0xE437},
      {"method_wexocore_previous", 0xDA4E},
      {"method_wexocore_queue", 0xBAE8},
      {"method_wexocore_queue_clear", 0x3222},
      {"method_wexocore_queue_move", 0x719F},
      {"method_wexocore_queue_play_at", 0xF6B6},
      {"method_wexocore_queue_remove", 0x6E36},
      {"method_wexocore_queue_save", 0x8A27},
      {"method_wexocore_rescan", 0x3768},
      {"method_wexocore_search_library", 0xC0F4},
      {"method_wexocore_seek", 0xDC41},
      {"method_wexocore_set_crossfade", 0x9EBA},
      {"method_wexocore_set_focus", 0x4453},
      {"method_wexocore_set_group_members", 0x33A2},
      {"method_wexocore_set_group_mute", 0x506C},
      {"method_wexocore_set_group_volume", 0xA3FD},
      {"method_wexocore_set_internet_art", 0x347B},
      {"method_wexocore_set_play_mode", 0xDCFA},
      {"method_wexocore_set_player_mute", 0x3C4C},
      {"method_wexocore_set_player_volume", 0x2081},
      {"method_wexocore_set_sleep_timer", 0x43BD},
      {"method_wexocore_shutdown", 0x2501},
      {"method_wexocore_snapshot", 0x3A1E},
      {"method_wexocore_speaker_clock", 0x6DB5},
      {"method_wexocore_toggle_play_pause", 0xE690},
      {"method_corelistener_on_snapshot", 0x0A17},
      {"method_corelistener_on_delta", 0xFAB5},
      {"method_corelistener_on_status", 0x0745},
  };
  // This one has to stop the test: the loop uses one index for both tables and would read past the
  // end of a shorter kCoreLines.
  ASSERT_EQ(kCoreLines.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) {
    // The suffix is compared as well as the checksum, so two swapped entries are reported by name
    // and position.
    EXPECT_EQ(kCoreLines[i].suffix, golden[i].first) << "position " << i;
    EXPECT_EQ(kCoreLines[i].checksum, golden[i].second) << golden[i].first;
  }
  // The model library's one checksum, which the application checks last.
  EXPECT_EQ(wexo_interface::model::checksum_func_wexo_error_message, 0x2B24);
}

// Two signatures written out in full, to show the form and catch a change of the layout strings.
TEST(CoreInterface, SignatureForm) {
  // The self handle comes first although it is no entry of the parameter table. The numbers in the
  // error list are the ones that cross the wire, so NotCoordinator is 4 in both places.
  EXPECT_EQ(wexo_interface::core::signature_method_wexocore_set_sleep_timer,
            "fn wexo_core_fn_method_wexocore_set_sleep_timer(self:handle,group_id:text,"
            "minutes:opt<u32>)->void throws enum WexoError[1 Timeout;2 "
            "Unreachable(player_id:text);3 UpnpFault(code:i32,description:text);4 "
            "NotCoordinator;5 Unsupported(feature:text);6 Parse(context:text);7 Io(message:text);"
            "8 NotFound(id:text);9 NotPlayable(message:text)]");
  // A callback has neither the export prefix nor a self parameter, and it throws none.
  EXPECT_EQ(wexo_interface::core::signature_method_corelistener_on_status,
            "fn CoreListener.on_status(status:enum CoreStatus[1 Discovering;2 Ready;3 "
            "PollingFallback;4 NoSpeakers;5 NetworkError(message:text,"
            "local_network_denied:bool)])->void throws none");
}

// ---- The definition's signatures against the parameter tables of operations.h ----

template <class T>
struct Layout;
// The general template has no body, so a type without a layout stops the build instead of yielding
// a wrong text.
template <>
struct Layout<std::string> {
  static std::string text() { return "text"; }
};
template <>
struct Layout<uint32_t> {
  static std::string text() { return "u32"; }
};
// The element type is looked up in turn, so an optional uint32_t becomes opt<u32> and nested types
// need no entry of their own.
template <class T>
struct Layout<std::optional<T>> {
  static std::string text() { return "opt<" + Layout<T>::text() + ">"; }
};
template <class T>
struct Layout<std::vector<T>> {
  static std::string text() { return "list<" + Layout<T>::text() + ">"; }
};
// The layout text comes from the shared macros and is not rebuilt from the fields of the struct.
// The comparison of the tables thus proves which type stands where, not what is inside it.
#define WEXO_TEST_LAYOUT(T, layout)                \
  template <>                                      \
  struct Layout<wexo_model::T> {                   \
    static std::string text() { return (layout); } \
  };
WEXO_TEST_LAYOUT(Alarm, WEXO_LAYOUT_ALARM)
WEXO_TEST_LAYOUT(BrowseItem, WEXO_LAYOUT_BROWSE_ITEM)
WEXO_TEST_LAYOUT(BrowsePage, WEXO_LAYOUT_BROWSE_PAGE)
WEXO_TEST_LAYOUT(CoreConfig, WEXO_LAYOUT_CORE_CONFIG)
WEXO_TEST_LAYOUT(Household, WEXO_LAYOUT_HOUSEHOLD)
WEXO_TEST_LAYOUT(PlayAction, WEXO_LAYOUT_PLAY_ACTION)
WEXO_TEST_LAYOUT(PlayMode, WEXO_LAYOUT_PLAY_MODE)
WEXO_TEST_LAYOUT(QueuePage, WEXO_LAYOUT_QUEUE_PAGE)
WEXO_TEST_LAYOUT(SearchResults, WEXO_LAYOUT_SEARCH_RESULTS)
WEXO_TEST_LAYOUT(SpeakerClock, WEXO_LAYOUT_SPEAKER_CLOCK)
#undef WEXO_TEST_LAYOUT

template <class Kind>
struct KindText;
// An argument of its own and a text inside an encoded value are both written as text, although
// just the second carries a count on the wire.
template <>
struct KindText<Text> {
  static std::string text() { return "text"; }
};
// A boolean travels as an int8_t but has its own kind, which keeps it apart from a signed volume
// step, written i8.
template <>
struct KindText<Bool> {
  static std::string text() { return "bool"; }
};
template <>
struct KindText<Number<int8_t>> {
  static std::string text() { return "i8"; }
};
template <>
struct KindText<Number<uint8_t>> {
  static std::string text() { return "u8"; }
};
template <>
struct KindText<Number<uint32_t>> {
  static std::string text() { return "u32"; }
};
template <>
struct KindText<Number<uint64_t>> {
  static std::string text() { return "u64"; }
};
// Separate from the 64-bit number, so putting one in place of the other changes the signature.
template <>
struct KindText<Handle> {
  static std::string text() { return "handle"; }
};
template <>
struct KindText<Bytes> {
  static std::string text() { return "bytes"; }
};
template <>
struct KindText<Nothing> {
  static std::string text() { return WEXO_NO_RESULT; }
};
// Encoded values have no text of their own here: records, options and lists all get theirs from
// Layout.
template <class T>
struct KindText<Encoded<T>> {
  static std::string text() { return Layout<T>::text(); }
};

// The pointer is there just to deduce the parameter types and is never followed, so the caller can
// pass null. For the sleep timer this gives "group_id:text" and "minutes:opt<u32>".
template <class... Ps>
std::vector<std::string> param_texts(ParamList<Ps...>*) {
  return {(std::string(Ps::name) + ":" + KindText<typename Ps::kind>::text())...};
}

// The signature the interface definition must hold for Op, built from the parameter table.
template <class Op>
std::string signature_of(std::string_view export_name, bool method) {
  // A method starts with its handle already in the list. The start function has no object yet and
  // starts empty.
  std::string params = method ? "self:handle" : "";
  for (const std::string& p : param_texts(static_cast<typename Op::Params*>(nullptr))) {
    // The comma depends on what is already there, so the first parameter of the start function
    // gets none and a method without parameters stays at "self:handle".
    params += (params.empty() ? "" : ",") + p;
  }
  return "fn " + std::string(export_name) + "(" + params + ")->" +
         KindText<typename Op::Result>::text() + " throws " +
         (Op::can_fail ? WEXO_LAYOUT_WEXO_ERROR : WEXO_NO_ERROR);
}

std::string_view signature_for(std::string_view suffix) {
  for (const Line& line : kCoreLines) {
    if (line.suffix == suffix) {
      return line.signature;
    }
  }
  // An unknown suffix gives an empty view. It can never equal a rebuilt signature, which begins
  // with "fn ", so a missing line fails the comparison.
  return {};
}

TEST(CoreInterface, ParameterTablesAgreeWithTheDefinition) {
  // Checked on its own because it takes no self handle and its suffix lacks the method prefix.
  EXPECT_EQ(signature_for("func_core_start"),
            signature_of<op::CoreStart>("wexo_core_fn_func_core_start", false));

  std::vector<std::string_view> names;
  // The index pack turns the tuple of operations into one inner call per type. The comma fold runs
  // them from left to right, so names ends up in tuple order, which the comparison further down
  // relies on.
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using Op = std::tuple_element_t<I, op::AllMethods>;
          names.push_back(Op::name);
          const std::string suffix = "method_wexocore_" + std::string(Op::name);
          // A mismatch does not end the test, so one run lists all the operations that disagree.
          EXPECT_EQ(signature_for(suffix), signature_of<Op>("wexo_core_fn_" + suffix, true))
              << Op::name;
        }(),
        ...);
  }
  (std::make_index_sequence<std::tuple_size_v<op::AllMethods>>{});

  // Every operation line of the definition has its table, in the same order.
  std::vector<std::string_view> defined;
  for (const Line& line : kCoreLines) {
    // Leaves out the start function and the listener callbacks, which have no entry in the tuple.
    if (line.suffix.starts_with("method_wexocore_")) {
      defined.push_back(line.suffix.substr(std::string_view("method_wexocore_").size()));
    }
  }
  // The loop above goes from tables to definition. This covers the other direction: a defined
  // method without a table would be an extra name here.
  EXPECT_EQ(names, defined);
  // Catches an operation removed from or added to both sides at once, which the comparison before
  // it cannot see.
  EXPECT_EQ(names.size(), 43U);
}

// The exported function of a line is wexo_core_fn_<suffix>: the signature must name it so.
TEST(CoreInterface, SignaturesNameTheirExport) {
  for (const Line& line : kCoreLines) {
    if (line.suffix.starts_with("method_corelistener_")) {
      const std::string callback(
          line.suffix.substr(std::string_view("method_corelistener_").size()));
      // The opening bracket belongs to the comparison. Without it, the line for play would also
      // accept a signature that names play_item.
      EXPECT_TRUE(line.signature.starts_with("fn CoreListener." + callback + "(")) << line.suffix;
    } else {
      EXPECT_TRUE(line.signature.starts_with("fn wexo_core_fn_" + std::string(line.suffix) + "("))
          << line.suffix;
    }
  }
}

}  // namespace
}  // namespace wexo_core::ffi
