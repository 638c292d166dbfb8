/*
 * Compares what an error says with literal strings. The first test takes both renderings of a
 * table of errors, the technical one from display() and the user-facing one from
 * wexo_error_message, so a reworded message needs its row changed too. The second sends odd bytes
 * through the factories that accept text and reads them back with text().
 */
#include "model/error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace wexo_model {
namespace {

TEST(WexoError, TechnicalAndUserTexts) {
  struct Case {
    WexoError error;
    const char* display;
    const char* message;
  };
  // The user text of a UPnP fault is chosen by its code and leaves the description out: 714 gives
  // "Illegal content", while -1 gives the general sentence. Unsupported, io and not_playable do
  // show their text to the user.
  const Case cases[] = {
      {WexoError::timeout(), "timed out", "The speaker didn't respond in time"},
      {WexoError::unreachable("RINCON_1"), "speaker RINCON_1 is unreachable",
       "The speaker can't be reached"},
      {WexoError::upnp_fault(714, "x"), "UPnP fault 714: x", "Illegal content"},
      {WexoError::upnp_fault(-1, "x"), "UPnP fault -1: x", "The speaker reported an error"},
      {WexoError::upnp_fault(701, ""), "UPnP fault 701: ", "That action isn't available right now"},
      {WexoError::upnp_fault(711, "d"), "UPnP fault 711: d", "Illegal seek target"},
      {WexoError::upnp_fault(712, "d"), "UPnP fault 712: d", "Play mode not supported"},
      {WexoError::upnp_fault(800, "d"), "UPnP fault 800: d", "This room is following another room"},
      {WexoError::upnp_fault(804, "d"), "UPnP fault 804: d", "The speaker can't play this item"},
      {WexoError::not_coordinator(), "not the group coordinator",
       "This room is following another room"},
      {WexoError::unsupported("grouping across households"),
       "unsupported: grouping across households", "Not supported: grouping across households"},
      {WexoError::parse("LastChange: bad"), "parse error: LastChange: bad",
       "Unexpected response from the speaker"},
      {WexoError::io("Local network access is blocked"),
       "I/O error: Local network access is blocked", "Local network access is blocked"},
      {WexoError::not_found("G1"), "not found: G1", "That room is no longer available"},
      {WexoError::not_playable("Nothing to play"), "not playable: Nothing to play",
       "Nothing to play"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(wexo_error_message(c.error), c.message) << c.display;
  }
}

// Errors often echo a caller's argument or a speaker's text; whatever bytes came in, the error's
// text is UTF-8 that every reader of the interface accepts.
TEST(WexoError, TextIsAlwaysValidUtf8) {
  // The number of U+FFFD marks matters. A cut-off but so far valid prefix such as E2 82 becomes
  // one mark, while C0 AF becomes two and ED A0 80 three, because none of those bytes can begin or
  // continue a valid sequence there.
  const std::pair<std::string, std::string> texts[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"Bad\xff", "Bad\xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},                      // ends inside a character
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : texts) {
    // Timeout and not_coordinator are left out because their factories take no text.
    for (const WexoError& error :
         {WexoError::unreachable(in), WexoError::upnp_fault(701, in), WexoError::unsupported(in),
          WexoError::parse(in), WexoError::io(in), WexoError::not_found(in),
          WexoError::not_playable(in)}) {
      EXPECT_EQ(error.text(), out) << error.display();
    }
  }
}

}  // namespace
}  // namespace wexo_model
