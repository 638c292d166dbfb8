/*
 * Covers the two layers of an event body. parse_property_set lists the variables of a property
 * set, and parse_last_change reads the XML document that a LastChange variable carries as escaped
 * text. The first keeps order and raw text, while the second picks one instance and reduces its
 * elements to a map from name to val.
 */
#include "upnp/events.h"

#include <gtest/gtest.h>

namespace wexo_upnp::events {
namespace {

TEST(PropertySet, VariablesInDocumentOrder) {
  const auto properties = parse_property_set(
      "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">"
      "<e:property><LastChange>&lt;Event/&gt;</LastChange></e:property>"
      "<other><Ignored>1</Ignored></other>"
      "<e:property><ZoneGroupState> z </ZoneGroupState><ThirdParty>3</ThirdParty></e:property>"
      "</e:propertyset>");
  ASSERT_TRUE(properties) << properties.error().display();
  // Entities are unescaped, which makes the LastChange value XML again, but spaces are kept, as in
  // " z ". One property may hold several variables, and children of other elements are skipped.
  EXPECT_EQ(
      *properties,
      (PropertyList{{"LastChange", "<Event/>"}, {"ZoneGroupState", " z "}, {"ThirdParty", "3"}}));
}

TEST(PropertySet, EmptyAndFailures) {
  const auto empty = parse_property_set("<propertyset/>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // display() puts the error kind in front, where text() gives the message alone.
  EXPECT_EQ(parse_property_set("").error().display(),
            "parse error: propertyset: xml: no root element");
}

std::string last_change(std::string_view instances) {
  return "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\">" + std::string(instances) +
         "</Event>";
}

TEST(LastChange, MasterChannelOnly) {
  // Both orders are tried, so taking simply the first or the last Volume would fail one of them.
  for (const std::string_view body :
       {"<Volume channel='Master' val='25'/><Volume channel='LF' val='100'/>",
        "<Volume channel='LF' val='100'/><Volume channel='Master' val='25'/>"}) {
    const auto variables =
        parse_last_change(last_change("<InstanceID val='0'>" + std::string(body) +
                                      "<Mute channel='Master' val='1'/><OutputFixed val='0'/>"
                                      "<TransportState/></InstanceID>"));
    ASSERT_TRUE(variables) << variables.error().display();
    // Elements without a channel are accepted, and a missing val is stored as an empty string
    // instead of dropping the variable.
    EXPECT_EQ(*variables,
              (VariableMap{
                  {"Volume", "25"}, {"Mute", "1"}, {"OutputFixed", "0"}, {"TransportState", ""}}));
  }
}

TEST(LastChange, LaterOccurrenceWins) {
  const auto variables =
      parse_last_change(last_change("<InstanceID val='0'><A val='1'/><A val='2'/></InstanceID>"));
  ASSERT_TRUE(variables);
  EXPECT_EQ(variables->at("A"), "2");
}

TEST(LastChange, InstanceChoice) {
  // The first InstanceID whose val is exactly "0" or is absent wins. In the second case the one
  // without val comes first and is taken; in the third, "00", an empty val and a differently named
  // element are all passed over.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<InstanceID val='1'><A val='one'/></InstanceID>"
       "<InstanceID val='0'><A val='zero'/></InstanceID>",
       "zero"},
      {"<InstanceID><A val='none'/></InstanceID><InstanceID val='0'><A val='zero'/></InstanceID>",
       "none"},
      {"<InstanceID val='00'><A val='00'/></InstanceID>"
       "<InstanceID val=''><A val='empty'/></InstanceID>"
       "<Other val='0'><A val='other'/></Other>"
       "<InstanceID val='0' val2='x'><A val='zero'/></InstanceID>",
       "zero"},
  };
  for (const auto& [instances, value] : cases) {
    const auto variables = parse_last_change(last_change(instances));
    ASSERT_TRUE(variables) << instances;
    EXPECT_EQ(variables->at("A"), value) << instances;
  }
}

TEST(LastChange, Failures) {
  // An instance other than 0 is not used as a fallback; the outcome is the same error as with no
  // instance.
  EXPECT_EQ(parse_last_change(last_change("<InstanceID val='1'><A val='1'/></InstanceID>"))
                .error()
                .text(),
            "LastChange has no InstanceID 0");
  EXPECT_EQ(parse_last_change(last_change("")).error().text(), "LastChange has no InstanceID 0");
  // Empty input is a parse error here, not an empty map.
  const auto empty = parse_last_change("");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is(wexo_model::WexoError::Kind::Parse));
  EXPECT_EQ(empty.error().text(), "LastChange: xml: no root element");
}

}  // namespace
}  // namespace wexo_upnp::events
