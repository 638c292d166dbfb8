/*
 * Reads event bodies in two stages. parse_property_set lists the variables of a notification, and
 * the text of a LastChange variable among them can then go to parse_last_change, which parses it
 * as a document of its own. Both copy names and values out of the tree, so the results do not
 * depend on the input text.
 */
#include "upnp/events.h"

#include <fmt/format.h>

#include "upnp/xml.h"

namespace wexo_upnp::events {

using wexo_model::WexoError;

wexo_model::Result<PropertyList> parse_property_set(std::string_view body) {
  const xml::ParseResult document = xml::parse(body);
  if (!document) {
    return WexoError::parse(fmt::format("propertyset: {}", document.error().display()));
  }
  PropertyList properties;
  for (const xml::Element property : document->root().children()) {
    if (property.name() != "property") {
      continue;
    }
    for (const xml::Element variable : property.children()) {
      properties.emplace_back(std::string(variable.name()), std::string(variable.text()));
    }
  }
  return properties;
}

wexo_model::Result<VariableMap> parse_last_change(std::string_view text) {
  const xml::ParseResult document = xml::parse(text);
  if (!document) {
    return WexoError::parse(fmt::format("LastChange: {}", document.error().display()));
  }
  std::optional<xml::Element> instance;
  for (const xml::Element element : document->root().children()) {
    if (element.name() != "InstanceID") {
      continue;
    }
    // A missing val counts as instance 0; the search stops at the first match, so later instances
    // are ignored.
    const std::optional<std::string_view> val = element.attr("val");
    if (!val || *val == "0") {
      instance = element;
      break;
    }
  }
  if (!instance) {
    return WexoError::parse("LastChange has no InstanceID 0");
  }
  VariableMap variables;
  for (const xml::Element variable : instance->children()) {
    // The map key holds no channel, so without this test a Volume for "RF" after the one for
    // "Master" would replace it.
    const std::optional<std::string_view> channel = variable.attr("channel");
    if (channel && *channel != "Master") {
      continue;
    }
    variables.insert_or_assign(std::string(variable.name()),
                               std::string(variable.attr("val").value_or("")));
  }
  return variables;
}

}  // namespace wexo_upnp::events
