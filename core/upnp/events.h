#pragma once

// Readers of the bodies of UPnP event notifications: the GENA property set of a NOTIFY, and the
// LastChange document that AVTransport and RenderingControl carry inside it.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/result.h"

namespace wexo_upnp::events {

// (variable name, value) per evented variable, in document order.
using PropertyList = std::vector<std::pair<std::string, std::string>>;
// State variables of instance 0; a variable named twice keeps its last value.
using VariableMap = std::map<std::string, std::string, std::less<>>;

// Every variable element inside the "property" children of the root, with its text as the tree
// holds it (a LastChange value is the plain inner document).
wexo_model::Result<PropertyList> parse_property_set(std::string_view body);

// The variables of the first InstanceID with val "0" (or without val); entries for a channel
// other than "Master" are left out.
wexo_model::Result<VariableMap> parse_last_change(std::string_view text);

}  // namespace wexo_upnp::events
