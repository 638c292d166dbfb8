// Value semantics of the app's records and enums, and the error's description text.

#include "bindings/Records.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/WexoError.h"

namespace ombrix {
namespace {

// Every field but durationMs is fixed, so two records made here can differ in that optional alone.
NowPlaying nowPlaying(std::optional<uint64_t> durationMs) {
  return NowPlaying{.title = "T",
                    .artist = std::nullopt,
                    .album = std::nullopt,
                    .station = std::nullopt,
                    .durationMs = durationMs,
                    .artKey = std::nullopt,
                    .uri = "u",
                    .queuePosition = std::nullopt};
}

// Both arguments share one deduced type T, so callers wrap a case such as Custom or Timeout in its
// record before passing it. The name is added to the failure message, since all pairs fail on the
// same two lines.
template <class T>
void expectDistinct(const T& a, const T& b, const char* name) {
  EXPECT_NE(a, b) << name;
  // Not a law of hashing, but these pairs differ in what the hash is fed; a collision here would
  // mean a field is left out.
  EXPECT_NE(std::hash<T>{}(a), std::hash<T>{}(b)) << name;
}

TEST(Records, ValuesThatDifferInOneFieldAreDifferent) {
  // An optional holding 0 must neither equal nor hash like an empty one, so presence has to count
  // as well as the number.
  expectDistinct(nowPlaying(std::nullopt), nowPlaying(0), "durationMs absent vs 0");
  // Neither side carries any days, which leaves the case itself as the sole difference.
  expectDistinct(Recurrence(Recurrence::Custom{}), Recurrence(Recurrence::Once{}),
                 "custom without days vs once");
  // The same two days in another order make another value: the days are a sequence here, not a
  // set.
  expectDistinct(Recurrence(Recurrence::Custom{{Weekday::mon, Weekday::fri}}),
                 Recurrence(Recurrence::Custom{{Weekday::fri, Weekday::mon}}), "day order");
  expectDistinct(WexoError(WexoError::Timeout{}), WexoError(WexoError::NotCoordinator{}),
                 "Timeout vs NotCoordinator");
  expectDistinct(WexoError(WexoError::UpnpFault{701, "x"}),
                 WexoError(WexoError::UpnpFault{714, "x"}), "fault codes");
  // The text is "m" on both sides, so the hash has to take in which case is held and not just its
  // fields.
  expectDistinct(WexoError(WexoError::Io{"m"}), WexoError(WexoError::NotPlayable{"m"}),
                 "same text, other case");
  expectDistinct(CoreStatus(CoreStatus::NetworkError{"m", true}),
                 CoreStatus(CoreStatus::NetworkError{"m", false}), "localNetworkDenied");

  Group a;
  a.id = "G1";
  // Copying first keeps the rest of the two groups equal, so the one assignment below is what the
  // check sees.
  Group b = a;
  b.positionSampledAtMs = 1;
  expectDistinct(a, b, "positionSampledAtMs");
  Household h1{.id = "H",
               .generation = SonosGen::s2,
               .players = {},
               .groups = {a},
               .lastUpdatedMs = 0,
               .stale = false};
  Household h2 = h1;
  // The households now differ solely inside their one group. Equality and hash must therefore go
  // down through the vector into the group's own fields.
  h2.groups = {b};
  expectDistinct(h1, h2, "a group inside a household");
  expectDistinct(StateDelta(StateDelta::QueueChanged{"H", "R"}),
                 StateDelta(StateDelta::ContentChanged{"H", "R"}), "delta cases");
}

TEST(Records, EqualValuesHashAlike) {
  Alarm alarm{.id = "",
              .roomId = "RINCON_A",
              .startTime = "07:00:00",
              .duration = "01:00:00",
              .recurrence = Recurrence::Custom{{Weekday::sat}},
              .enabled = true,
              .programUri = std::nullopt,
              .programTitle = std::nullopt,
              .programMetadata = std::nullopt,
              .playMode = PlayMode{},
              .volume = 255,
              .includeLinkedZones = false};
  // The copy has strings and a vector of its own, so the hashes agree only if they are built from
  // contents and not from addresses.
  const Alarm copy = alarm;
  EXPECT_EQ(alarm, copy);
  EXPECT_EQ(std::hash<Alarm>{}(alarm), std::hash<Alarm>{}(copy));

  // The set uses hash and equality together. The second AlarmsChanged "H1" is dropped as a
  // duplicate, while HouseholdRemoved "H1" stays because its case differs: three inserts, two
  // elements.
  std::unordered_set<StateDelta> deltas;
  deltas.insert(StateDelta::AlarmsChanged{"H1"});
  deltas.insert(StateDelta::AlarmsChanged{"H1"});
  deltas.insert(StateDelta::HouseholdRemoved{"H1"});
  EXPECT_EQ(deltas.size(), 2U);
}

TEST(Records, ErrorDescriptionIsTheDebugForm) {
  struct Case {
    WexoError error;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {WexoError::Timeout{}, "WexoCore.WexoError.Timeout"},
      {WexoError::NotCoordinator{}, "WexoCore.WexoError.NotCoordinator"},
      {WexoError::Unreachable{"RINCON_1"},
       "WexoCore.WexoError.Unreachable(playerId: \"RINCON_1\")"},
      {WexoError::UpnpFault{701, "Transition not available"},
       "WexoCore.WexoError.UpnpFault(code: 701, description: \"Transition not available\")"},
      {WexoError::UpnpFault{-1, ""}, "WexoCore.WexoError.UpnpFault(code: -1, description: \"\")"},
      {WexoError::Unsupported{"S1"}, "WexoCore.WexoError.Unsupported(feature: \"S1\")"},
      {WexoError::Parse{"a \"b\"\\c"}, "WexoCore.WexoError.Parse(context: \"a \\\"b\\\"\\\\c\")"},
      {WexoError::Io{"line\nnext\ttab\x01"},
       "WexoCore.WexoError.Io(message: \"line\\nnext\\ttab\\u{1}\")"},
      {WexoError::NotFound{"G9"}, "WexoCore.WexoError.NotFound(id: \"G9\")"},
      {WexoError::NotPlayable{"Küche"}, "WexoCore.WexoError.NotPlayable(message: \"Küche\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.expected);
    // Code that knows just std::exception must get the same text, so what() is compared by content
    // as well.
    EXPECT_STREQ(c.error.what(), c.expected);
  }
}

TEST(Records, ErrorsAreThrownAndCaughtAsValues) {
  try {
    throw WexoError(WexoError::NotFound{"G9"});
  } catch (const std::exception& e) {
    // Catching by reference keeps the full object, so the cast can get back from std::exception to
    // the error and its fields.
    const auto* error = dynamic_cast<const WexoError*>(&e);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), WexoError::Kind::NotFound);
    ASSERT_NE(error->as<WexoError::NotFound>(), nullptr);
    EXPECT_EQ(error->as<WexoError::NotFound>()->id, "G9");
  }
}

}  // namespace
}  // namespace ombrix
