// Reading the page's messages: every command word, the argument rules with their leniencies and
// clamps, and the bodies that must be refused.

#include "retro/RetroCommand.h"

#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using C = RetroCommand;

// Wraps the text in brackets because a JSON document holds an array or an object at its top level,
// while the cases also need bare values such as 5 or "play". at(0) then takes the value out again.
// A mistyped case fails here and names its text, so it cannot pass unnoticed as a body that was
// rightly refused.
QJsonValue json(const char* text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return doc.array().at(0);
}

// One row of the table: the JSON text as the page would send it, and what parse must make of it.
// nullopt means that the body must be refused. The body is kept as a bare pointer, which suits
// string literals because they live as long as the program.
struct Case {
  const char* body;
  std::optional<RetroCommand> expected;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as Case. Failures and test listings then show the JSON body instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.body;
}

// Holds no state of its own; it only ties the Case parameter to the test below.
class RetroCommandParse : public ::testing::TestWithParam<Case> {};

// Checks acceptance first and the arguments second, so a body wrongly refused and a body wrongly
// read fail with different messages.
TEST_P(RetroCommandParse, ReadsTheBody) {
  const std::optional<RetroCommand> got = RetroCommand::parse(json(GetParam().body));
  // Has to be an ASSERT: once both sides agree, got being set also means that expected is set, and
  // the dereference below relies on that.
  ASSERT_EQ(got.has_value(), GetParam().expected.has_value())
      << (got ? got->word().toStdString() : std::string("none"));
  if (got) {
    // The message carries only the command's word. If an argument differs, the body that
    // GoogleTest prints for the parameter shows which row it was.
    EXPECT_TRUE(*got == *GetParam().expected) << got->word().toStdString();
  }
}

// Rows are numbered by position, so a row added in the middle renumbers those after it. Some
// results take two steps: volume -0.5 rounds away from zero to -1 and is then clamped to 0, and
// position 0.99 is truncated to 0 and refused for being below 1. Seek to 1e20 is refused because
// 64 signed bits end near 9.2e18. In the addSkin rows the \n stands in a raw string, so it is a
// JSON escape that puts a real line break into the data, and UEs_BA== uses the URL alphabet's
// underscore.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RetroCommandParse,
    ::testing::Values(
        // Not a command at all.
        Case{R"(["play"])", std::nullopt}, Case{R"("play")", std::nullopt},
        Case{"5", std::nullopt}, Case{"{}", std::nullopt}, Case{R"({"cmd":5})", std::nullopt},
        Case{R"({"cmd":"PLAY"})", std::nullopt}, Case{R"({"cmd":"rewind"})", std::nullopt},
        Case{R"({"cmd":null})", std::nullopt},
        // Every word without arguments; other keys are ignored.
        Case{R"({"cmd":"ready"})", C::Ready{}}, Case{R"({"cmd":"play","value":3})", C::Play{}},
        Case{R"({"cmd":"pause"})", C::Pause{}}, Case{R"({"cmd":"stop"})", C::Stop{}},
        Case{R"({"cmd":"next"})", C::Next{}}, Case{R"({"cmd":"previous"})", C::Previous{}},
        Case{R"({"cmd":"queueClear"})", C::QueueClear{}},
        Case{R"({"cmd":"openFavourites"})", C::OpenFavourites{}},
        Case{R"({"cmd":"windowDrag"})", C::WindowDrag{}},
        Case{R"({"cmd":"openMain"})", C::OpenMain{}}, Case{R"({"cmd":"close"})", C::Close{}},
        // seek: truncated, never negative, and within 64 bits.
        Case{R"({"cmd":"seek","positionMs":1234.9})", C::Seek{1234}},
        Case{R"({"cmd":"seek","positionMs":0})", C::Seek{0}},
        Case{R"({"cmd":"seek","positionMs":-1})", std::nullopt},
        Case{R"({"cmd":"seek","positionMs":"5"})", std::nullopt},
        Case{R"({"cmd":"seek","positionMs":true})", C::Seek{1}},
        Case{R"({"cmd":"seek","positionMs":1e20})", std::nullopt},
        Case{R"({"cmd":"seek"})", std::nullopt},
        // volume: nearest integer, halves away from zero, clamped to 0...100.
        Case{R"({"cmd":"volume","value":-4})", C::Volume{0}},
        Case{R"({"cmd":"volume","value":150})", C::Volume{100}},
        Case{R"({"cmd":"volume","value":49.5})", C::Volume{50}},
        Case{R"({"cmd":"volume","value":-0.5})", C::Volume{0}},
        Case{R"({"cmd":"volume","value":33.4})", C::Volume{33}},
        Case{R"({"cmd":"volume","value":1e300})", C::Volume{100}},
        Case{R"({"cmd":"volume","value":false})", C::Volume{0}},
        Case{R"({"cmd":"volume","value":"40"})", std::nullopt},
        // setPlayMode: both keys; "All" and "One" exactly, anything else is off.
        Case{R"({"cmd":"setPlayMode","shuffle":true,"repeat":"One"})",
             C::SetPlayMode{true, RepeatMode::one}},
        Case{R"({"cmd":"setPlayMode","shuffle":1,"repeat":"All"})",
             C::SetPlayMode{true, RepeatMode::all}},
        Case{R"({"cmd":"setPlayMode","shuffle":false,"repeat":"all"})",
             C::SetPlayMode{false, RepeatMode::off}},
        Case{R"({"cmd":"setPlayMode","shuffle":2,"repeat":"All"})", std::nullopt},
        Case{R"({"cmd":"setPlayMode","shuffle":true})", std::nullopt},
        Case{R"({"cmd":"setPlayMode","repeat":"One"})", std::nullopt},
        // Queue positions: 1 or more, truncated, below 2^32.
        Case{R"({"cmd":"queuePlay","position":2.9})", C::QueuePlay{2}},
        Case{R"({"cmd":"queuePlay","position":0})", std::nullopt},
        Case{R"({"cmd":"queuePlay","position":-3})", std::nullopt},
        Case{R"({"cmd":"queuePlay","position":0.99})", std::nullopt},
        Case{R"({"cmd":"queuePlay","position":4294967295})", C::QueuePlay{4294967295U}},
        Case{R"({"cmd":"queuePlay","position":4294967296})", std::nullopt},
        Case{R"({"cmd":"queueRemove","position":7})", C::QueueRemove{7}},
        Case{R"({"cmd":"queueRemove"})", std::nullopt},
        Case{R"({"cmd":"queueMove","from":3,"to":1})", C::QueueMove{3, 1}},
        Case{R"({"cmd":"queueMove","from":3})", std::nullopt},
        Case{R"({"cmd":"queueMove","to":3})", std::nullopt},
        // focusGroup: a string id.
        Case{R"({"cmd":"focusGroup","id":"RINCON_1"})", C::FocusGroup{QStringLiteral("RINCON_1")}},
        Case{R"({"cmd":"focusGroup","id":7})", std::nullopt},
        // contextMenu: each flag optional with its own default; 0/1 count as booleans.
        Case{R"({"cmd":"contextMenu"})", C::ContextMenu{false, true, true}},
        Case{R"({"cmd":"contextMenu","equalizer":1,"playlist":0,"rooms":false})",
             C::ContextMenu{true, false, false}},
        Case{R"({"cmd":"contextMenu","equalizer":"yes","playlist":2})",
             C::ContextMenu{false, true, true}},
        // resize: both sides above 0.
        Case{R"({"cmd":"resize","width":275,"height":232.5})", C::Resize{275, 232.5}},
        Case{R"({"cmd":"resize","width":0,"height":232})", std::nullopt},
        Case{R"({"cmd":"resize","width":275})", std::nullopt},
        // setAlwaysOnTop and setScale.
        Case{R"({"cmd":"setAlwaysOnTop","value":true})", C::SetAlwaysOnTop{true}},
        Case{R"({"cmd":"setAlwaysOnTop","value":0})", C::SetAlwaysOnTop{false}},
        Case{R"({"cmd":"setAlwaysOnTop","value":"true"})", std::nullopt},
        Case{R"({"cmd":"setScale","value":2.9})", C::SetScale{2}},
        Case{R"({"cmd":"setScale","value":3})", C::SetScale{3}},
        Case{R"({"cmd":"setScale","value":0.5})", std::nullopt},
        Case{R"({"cmd":"setScale","value":4})", std::nullopt},
        Case{R"({"cmd":"setScale","value":-1e30})", std::nullopt},
        // addSkin: a name and standard Base64 with its padding.
        Case{R"({"cmd":"addSkin","name":"a.wsz","data":"UEsDBA=="})",
             C::AddSkin{QStringLiteral("a.wsz"), QByteArray("PK\x03\x04", 4)}},
        Case{R"({"cmd":"addSkin","name":"a.wsz","data":""})",
             C::AddSkin{QStringLiteral("a.wsz"), QByteArray()}},
        Case{R"({"cmd":"addSkin","name":"a.wsz","data":"not base64!"})", std::nullopt},
        Case{R"({"cmd":"addSkin","name":"a.wsz","data":"UEsDBA"})", std::nullopt},
        Case{R"({"cmd":"addSkin","name":"a.wsz","data":"UEsD\nBA=="})", std::nullopt},
        Case{R"({"cmd":"addSkin","name":"a.wsz","data":"UEs_BA=="})", std::nullopt},
        Case{R"({"cmd":"addSkin","data":"UEsDBA=="})", std::nullopt}));

// JSON text has no way to write NaN or infinity, so these bodies are built as objects instead of
// going through json(). Infinity must not be clamped as a large number is: volume 1e300 gives 100
// in the table above, but an infinite volume gives no command.
TEST(RetroCommand, NumbersThatAreNotFiniteCountAsAbsent) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    // seek reads positionMs while the other two read value. The body carries both keys, which lets
    // one shape serve all three words, since keys that a command does not use are ignored.
    for (const char* word : {"seek", "volume", "setScale"}) {
      QJsonObject body{{QStringLiteral("cmd"), QString::fromLatin1(word)},
                       {QStringLiteral("positionMs"), bad},
                       {QStringLiteral("value"), bad}};
      EXPECT_FALSE(RetroCommand::parse(body)) << word << " " << bad;
    }
    // queuePlay reads its number from position, a key that the body above lacks. There it would be
    // refused for the missing key and prove nothing about the number.
    QJsonObject play{{QStringLiteral("cmd"), QStringLiteral("queuePlay")},
                     {QStringLiteral("position"), bad}};
    EXPECT_FALSE(RetroCommand::parse(play)) << bad;
  }
}

TEST(RetroCommand, EqualityComparesTheCaseAndEveryArgument) {
  EXPECT_TRUE(RetroCommand(C::Volume{5}) == RetroCommand(C::Volume{5}));
  // Both hold the number 5, so only the kind of command tells them apart.
  EXPECT_FALSE(RetroCommand(C::Volume{5}) == RetroCommand(C::SetScale{5}));
  // The names are equal and the data differs in its last byte, so a comparison that stopped at the
  // name would fail here.
  EXPECT_FALSE(RetroCommand(C::AddSkin{QStringLiteral("a"), "PK1"}) ==
               RetroCommand(C::AddSkin{QStringLiteral("a"), "PK2"}));
  // The sides are stored as floating point, which is why whole numbers and their decimal spelling
  // compare equal.
  EXPECT_TRUE(RetroCommand(C::Resize{275, 232}) == RetroCommand(C::Resize{275.0, 232.0}));
}

TEST(RetroCommand, TheWordOfEveryCommandReadsBackAsThatCommand) {
  // Every alternative's word, parsed with the arguments it needs, gives the same alternative.
  const char* bodies[] = {
      R"({"cmd":"ready"})", R"({"cmd":"play"})", R"({"cmd":"pause"})", R"({"cmd":"stop"})",
      R"({"cmd":"next"})", R"({"cmd":"previous"})", R"({"cmd":"seek","positionMs":1})",
      R"({"cmd":"volume","value":1})", R"({"cmd":"setPlayMode","shuffle":true,"repeat":"Off"})",
      R"({"cmd":"queuePlay","position":1})", R"({"cmd":"queueRemove","position":1})",
      R"({"cmd":"queueMove","from":1,"to":2})", R"({"cmd":"queueClear"})",
      R"({"cmd":"focusGroup","id":"x"})", R"({"cmd":"openFavourites"})",
      R"({"cmd":"contextMenu"})", R"({"cmd":"windowDrag"})", R"({"cmd":"openMain"})",
      R"({"cmd":"close"})", R"({"cmd":"resize","width":1,"height":1})",
      R"({"cmd":"setAlwaysOnTop","value":true})", R"({"cmd":"setScale","value":1})",
      R"({"cmd":"addSkin","name":"n","data":""})"};
  // Counts along with the variant's alternatives, which makes the order of bodies part of the
  // test: it must be the order in which RetroCommand::Value lists its types. A new command needs
  // its body at the matching place.
  size_t index = 0;
  for (const char* body : bodies) {
    const std::optional<RetroCommand> c = RetroCommand::parse(json(body));
    // Stops at the first body that is refused, because the lines below read through c.
    ASSERT_TRUE(c) << body;
    // Compares the position in the variant, so a word that parses into a neighbouring command is
    // caught even when both take the same arguments, as queuePlay and queueRemove do.
    EXPECT_EQ(c->value.index(), index) << body;
    // word() must give back exactly the spelling that the page sends. It is compared with the
    // body's own cmd and not with a second list of words.
    EXPECT_EQ(c->word(), json(body).toObject().value(QStringLiteral("cmd")).toString());
    ++index;
  }
  // Fails when the variant gains an alternative that has no body above, so a new command cannot be
  // left out of this test. With the present list the index ends at 23.
  EXPECT_EQ(index, std::variant_size_v<RetroCommand::Value>);
}

}  // namespace
}  // namespace ombrix
