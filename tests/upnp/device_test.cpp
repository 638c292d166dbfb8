/*
 * Pins down how parse_device_description turns device XML into a DeviceDescription, and what
 * is_sonos and capabilities then derive from it. Most tests pass only fragments to description(),
 * which wraps them in a complete document with a second device nested inside the first. That
 * nested device takes part in each such parse: its service is collected, but its UDN and room name
 * must not replace the outer ones. The failure cases skip the wrapper so that they control the
 * whole document.
 */
#include "upnp/device.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/text.h"

namespace wexo_upnp::device {
namespace {

using wexo_model::SonosGen;

// device_children land directly under the outer device and services inside its serviceList, which
// stays empty by default. A test that compares the full list of service ids must also expect
// AVTransport, which comes last because the nested device follows the outer services.
std::string description(std::string_view device_children, std::string_view services = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
         "<root "
         "xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major></specVersion>"
         "<device>" +
         std::string(device_children) + "<serviceList>" + std::string(services) +
         "</serviceList><deviceList><device><UDN>uuid:RINCON_NESTED</UDN>"
         "<roomName>Nested</roomName><serviceList><service>"
         "<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId></service></serviceList>"
         "</device></deviceList></device></root>";
}

TEST(DeviceDescription, Fields) {
  // The padding around the UDN, room name and swGen has to be trimmed, or the generation would not
  // be recognised and the UDN prefix would not match.
  const auto parsed = parse_device_description(description(
      "<UDN> uuid:RINCON_000E58A0A1B201400 </UDN><roomName> Kitchen </roomName>"
      "<modelName>Sonos Roam</modelName><modelNumber>S27</modelNumber>"
      "<softwareVersion>76.2-47270</softwareVersion><displayVersion>15.4</displayVersion>"
      "<manufacturer>Sonos, Inc.</manufacturer><swGen> 2 </swGen>",
      "<service><serviceId>urn:upnp-org:serviceId:AudioIn</serviceId></service>"
      "<service><serviceId>urn:upnp-org:serviceId:HTControl</serviceId></service>"));
  ASSERT_TRUE(parsed) << parsed.error().display();
  DeviceDescription expected;
  expected.udn = "RINCON_000E58A0A1B201400";
  expected.room_name = "Kitchen";
  expected.model_name = "Sonos Roam";
  expected.model_number = "S27";
  expected.software_version = "76.2-47270";
  expected.display_version = "15.4";
  expected.manufacturer = "Sonos, Inc.";
  expected.service_ids = {"AudioIn", "HTControl", "AVTransport"};  // nested devices too
  expected.generation = SonosGen::S2;
  EXPECT_EQ(*parsed, expected);
  EXPECT_TRUE(parsed->is_sonos());
  // Derived from values parsed above: AudioIn gives line-in, HTControl gives TV input, and "Roam"
  // in the model name makes the player portable.
  EXPECT_EQ(parsed->capabilities(), (wexo_model::PlayerCaps{true, true, false, true}));
}

TEST(DeviceDescription, ShownTextsKeepToTheMetadataBound) {
  // One-byte letters let the cut land exactly on the bound. The text must stay longer than
  // kMaxMetadataTextBytes, or nothing would be cut.
  const std::string text(100000, 't');
  std::string children = "<UDN>uuid:RINCON_A</UDN>";
  for (const char* name : {"roomName", "modelName", "modelNumber", "softwareVersion",
                           "displayVersion", "manufacturer"}) {
    children += fmt::format("<{0}>{1}</{0}>", name, text);
  }
  const auto parsed = parse_device_description(description(children));
  ASSERT_TRUE(parsed) << parsed.error().display();
  const std::string cut(wexo_model::kMaxMetadataTextBytes, 't');
  for (const std::string* field :
       {&parsed->room_name, &parsed->model_name, &parsed->model_number, &parsed->software_version,
        &parsed->display_version, &parsed->manufacturer}) {
    EXPECT_EQ(*field, cut);
  }
}

TEST(DeviceDescription, Udn) {
  // Trimming comes first, then one lowercase "uuid:" is dropped, so "uuid:uuid:X" keeps its second
  // prefix and "UUID:" is left alone.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" uuid:RINCON_X ", "RINCON_X"},    {"RINCON_X", "RINCON_X"}, {"uuid:uuid:X", "uuid:X"},
      {"UUID:RINCON_X", "UUID:RINCON_X"}, {"rincon_x", "rincon_x"},
  };
  for (const auto& [udn, expected] : cases) {
    const auto parsed =
        parse_device_description(description("<UDN>" + std::string(udn) + "</UDN>"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->udn, expected);
    // No manufacturer is given here, so the answer rests on the case-sensitive "RINCON_" prefix of
    // the cleaned UDN.
    EXPECT_EQ(parsed->is_sonos(), expected.starts_with("RINCON_")) << udn;
  }
}

TEST(DeviceDescription, Capabilities) {
  struct Case {
    std::string_view model;
    std::string_view service_id;
    bool line_in;
    bool tv_input;
    bool portable;
  };
  // Model names match on a part of the word in any letter case, so "Remover" counts as portable
  // through "move". Service ids match on the text after the last colon, with exact case, so
  // "audioin" gives no line-in.
  const Case cases[] = {
      {"MOVE", "AudioIn", true, false, true},
      {"Roamer", "x:y:HTControl", false, true, true},
      {"Remover", "urn:x:AudioIn ", false, false, true},  // trailing space: not AudioIn
      {"Bar", "urn:upnp-org:serviceId:audioin", false, false, false},
  };
  for (const Case& c : cases) {
    // The serviceId stands in the serviceList without a service element around it and is still
    // found.
    const auto parsed = parse_device_description(
        description("<modelName>" + std::string(c.model) + "</modelName>",
                    "<serviceId>" + std::string(c.service_id) + "</serviceId>"));
    ASSERT_TRUE(parsed);
    const wexo_model::PlayerCaps caps = parsed->capabilities();
    EXPECT_EQ(caps.line_in, c.line_in) << c.service_id;
    EXPECT_EQ(caps.tv_input, c.tv_input) << c.service_id;
    EXPECT_EQ(caps.is_portable, c.portable) << c.model;
    EXPECT_FALSE(caps.fixed_volume);
  }
}

TEST(DeviceDescription, Generation) {
  const std::pair<std::string_view, SonosGen> cases[] = {
      {"<swGen>1</swGen>", SonosGen::S1},
      {"<swGen>2</swGen>", SonosGen::S2},
      {"<swGen>3</swGen>", SonosGen::Unknown},
      {"", SonosGen::Unknown},
  };
  for (const auto& [child, generation] : cases) {
    const auto parsed = parse_device_description(description(child));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->generation, generation) << child;
  }
}

TEST(DeviceDescription, Failures) {
  // The device must be a direct child of the root; one level deeper it does not count.
  EXPECT_EQ(parse_device_description("<root><x><device><UDN>RINCON_A</UDN></device></x></root>")
                .error()
                .text(),
            "device description has no <device>");
  EXPECT_EQ(parse_device_description("<root>").error().text(),
            "device description: xml: no root element");
  // An empty device is a success with every field at its default, not an error.
  const auto minimal = parse_device_description("<root><device/></root>");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, DeviceDescription{});
}

}  // namespace
}  // namespace wexo_upnp::device
