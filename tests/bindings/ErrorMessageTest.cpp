// The user-facing error texts, through the real libwexo_model.so.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/WexoCore.h"

namespace ombrix {
namespace {

// Each row pairs a WexoError with the exact sentence wexoErrorMessage must return, so a changed
// wording in the model library shows up here. Some kinds have one fixed text whatever they carry,
// while Io and NotPlayable return their own string, even an empty one. For a fault the code
// decides: 701 and 711 have their own texts, 999 gets the general one.
TEST(WexoErrorMessage, TextsComeFromTheModelLibrary) {
  struct Case {
    WexoError error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {WexoError::Timeout{}, "The speaker didn't respond in time"},
      {WexoError::Unreachable{"RINCON_1"}, "The speaker can't be reached"},
      {WexoError::UpnpFault{701, "x"}, "That action isn't available right now"},
      {WexoError::UpnpFault{711, ""}, "Illegal seek target"},
      {WexoError::UpnpFault{999, "x"}, "The speaker reported an error"},
      {WexoError::NotCoordinator{}, "This room is following another room"},
      {WexoError::Unsupported{"grouping across households"},
       "Not supported: grouping across households"},
      {WexoError::Parse{"alarm 7"}, "Unexpected response from the speaker"},
      {WexoError::Io{"disk full"}, "disk full"},
      {WexoError::Io{""}, ""},
      {WexoError::NotFound{"G9"}, "That room is no longer available"},
      {WexoError::NotPlayable{"Nothing to play"}, "Nothing to play"},
  };
  for (const Case& c : cases) {
    // The streamed description tells which row failed, as the whole table shares this one
    // assertion.
    EXPECT_EQ(wexoErrorMessage(c.error), c.expected) << c.error.errorDescription();
  }
}

}  // namespace
}  // namespace ombrix
