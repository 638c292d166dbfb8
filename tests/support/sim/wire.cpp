/*
 * Builds and reads the texts that speakers and control points exchange: SOAP envelopes, GENA
 * property sets and SSDP messages. One constant table ties each service to its name and its two
 * paths; lookups by service index into it, and lookups by name or path search it. The SOAP writers
 * share one envelope and one argument writer, which escapes values but puts names in as they are.
 * Readers return nullopt for input they cannot use. Nothing here keeps state between calls.
 */
#include "sim/wire.h"

#include <fmt/format.h>

#include "model/text.h"
#include "upnp/xml.h"

namespace wexo_sim {

using wexo_upnp::xml::escape;

namespace {

// One service's fixed texts. They are string literals, so the views handed out by the lookups
// below stay valid for the life of the program.
struct Row {
  Service service;
  std::string_view name;
  std::string_view control;
  std::string_view event;
};

// The rows must stand in the order of the Service enumerators, because row() uses the enumerator's
// value as the index. A service added in one place but not at the same position in the other
// shifts the names and paths of those after it.
constexpr Row kRows[] = {
    {Service::AVTransport, "AVTransport", "/MediaRenderer/AVTransport/Control",
     "/MediaRenderer/AVTransport/Event"},
    {Service::RenderingControl, "RenderingControl", "/MediaRenderer/RenderingControl/Control",
     "/MediaRenderer/RenderingControl/Event"},
    {Service::GroupRenderingControl, "GroupRenderingControl",
     "/MediaRenderer/GroupRenderingControl/Control", "/MediaRenderer/GroupRenderingControl/Event"},
    {Service::ZoneGroupTopology, "ZoneGroupTopology", "/ZoneGroupTopology/Control",
     "/ZoneGroupTopology/Event"},
    {Service::ContentDirectory, "ContentDirectory", "/MediaServer/ContentDirectory/Control",
     "/MediaServer/ContentDirectory/Event"},
    {Service::AlarmClock, "AlarmClock", "/AlarmClock/Control", "/AlarmClock/Event"},
    {Service::DeviceProperties, "DeviceProperties", "/DeviceProperties/Control",
     "/DeviceProperties/Event"},
    {Service::Queue, "Queue", "/MediaRenderer/Queue/Control", "/MediaRenderer/Queue/Event"},
    {Service::MusicServices, "MusicServices", "/MusicServices/Control", "/MusicServices/Event"},
    {Service::SystemProperties, "SystemProperties", "/SystemProperties/Control",
     "/SystemProperties/Event"},
    {Service::GroupManagement, "GroupManagement", "/GroupManagement/Control",
     "/GroupManagement/Event"},
    {Service::ServerConnectionManager, "ConnectionManager",
     "/MediaServer/ConnectionManager/Control", "/MediaServer/ConnectionManager/Event"},
    {Service::RendererConnectionManager, "ConnectionManager",
     "/MediaRenderer/ConnectionManager/Control", "/MediaRenderer/ConnectionManager/Event"},
    {Service::VirtualLineIn, "VirtualLineIn", "/MediaRenderer/VirtualLineIn/Control",
     "/MediaRenderer/VirtualLineIn/Event"},
    {Service::AudioIn, "AudioIn", "/AudioIn/Control", "/AudioIn/Event"},
    {Service::HTControl, "HTControl", "/HTControl/Control", "/HTControl/Event"},
};

const Row& row(Service service) {
  return kRows[static_cast<size_t>(service)];
}

// Opens both the Envelope and the Body; kEnvelopeClose closes the two, so what goes between them
// is the body's content.
constexpr std::string_view kEnvelopeOpen =
    R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/")"
    R"( s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>)";
constexpr std::string_view kEnvelopeClose = "</s:Body></s:Envelope>";

// Arguments come out in the order given. Names become tags unescaped, so they must be valid XML
// names; a value such as an embedded DIDL-Lite document is escaped and travels as text.
void append_args(std::string& out, const Pairs& args) {
  for (const auto& [name, value] : args) {
    out += fmt::format("<{0}>{1}</{0}>", name, escape(value));
  }
}

}  // namespace

std::string_view service_name(Service service) {
  return row(service).name;
}
std::string_view control_path(Service service) {
  return row(service).control;
}
std::string_view event_path(Service service) {
  return row(service).event;
}
std::string_view service_prefix(Service service) {
  // The control path is the prefix, "/", the name and "/Control".
  constexpr size_t kAround = std::string_view("//Control").size();
  // For "/MediaRenderer/AVTransport/Control" that is 34 - 11 - 9 = 14 characters,
  // "/MediaRenderer". For "/AlarmClock/Control" it is 19 - 10 - 9 = 0, an empty prefix. A control
  // path of another shape would break the subtraction.
  const Row& r = row(service);
  return r.control.substr(0, r.control.size() - r.name.size() - kAround);
}
// Built from the name, so both ConnectionManagers have the same type and only their paths tell
// them apart.
std::string service_type(Service service) {
  return fmt::format("urn:schemas-upnp-org:service:{}:1", row(service).name);
}

// The first row with the name wins: "ConnectionManager" gives ServerConnectionManager, and the
// renderer's one cannot be reached this way.
std::optional<Service> service_named(std::string_view name) {
  for (const Row& r : kRows) {
    if (r.name == name) {
      return r.service;
    }
  }
  return std::nullopt;
}

// The whole path must match exactly, case included. Control paths are unique in the table, so this
// also separates the two ConnectionManagers.
std::optional<Service> service_of_control_path(std::string_view path) {
  for (const Row& r : kRows) {
    if (r.control == path) {
      return r.service;
    }
  }
  return std::nullopt;
}

std::optional<Service> service_of_event_path(std::string_view path) {
  for (const Row& r : kRows) {
    if (r.event == path) {
      return r.service;
    }
  }
  return std::nullopt;
}

std::string soap_reply(Service service, std::string_view action, const Pairs& out) {
  std::string body(kEnvelopeOpen);
  // The response element is the action's name plus "Response", in the service's namespace. Unlike
  // a request body, a reply has no XML declaration in front.
  body += fmt::format(R"(<u:{}Response xmlns:u="{}">)", action, service_type(service));
  append_args(body, out);
  body += fmt::format("</u:{}Response>", action);
  body += kEnvelopeClose;
  return body;
}

std::string soap_fault(int code, std::string_view description) {
  std::string body(kEnvelopeOpen);
  body +=
      "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
      R"(<UPnPError xmlns="urn:schemas-upnp-org:control-1-0">)";
  body += fmt::format("<errorCode>{}</errorCode>", code);
  // With no description the element is left out altogether rather than sent empty, so code 701
  // alone ends in "<errorCode>701</errorCode></UPnPError>".
  if (!description.empty()) {
    body += fmt::format("<errorDescription>{}</errorDescription>", escape(description));
  }
  body += "</UPnPError></detail></s:Fault>";
  body += kEnvelopeClose;
  return body;
}

std::string soap_request_body(Service service, std::string_view action, const Pairs& args) {
  std::string body = R"(<?xml version="1.0" encoding="utf-8"?>)";
  body += kEnvelopeOpen;
  body += fmt::format(R"(<u:{} xmlns:u="{}">)", action, service_type(service));
  append_args(body, args);
  body += fmt::format("</u:{}>", action);
  body += kEnvelopeClose;
  return body;
}

// Gives nullopt for text that is not XML, for a document without a Body and for a Body without a
// child element; whether the action exists is left to the caller.
std::optional<SoapCall> read_soap_call(std::string_view body) {
  const wexo_upnp::xml::ParseResult document = wexo_upnp::xml::parse(body);
  if (!document) {
    return std::nullopt;
  }
  const auto soap_body = document->root().find("Body");
  if (!soap_body || soap_body->children().empty()) {
    return std::nullopt;
  }
  // The first element in the Body is taken as the action and any further ones are ignored. Its
  // children become the arguments in document order, repeated names included.
  const wexo_upnp::xml::Element action = *soap_body->children().begin();
  SoapCall call{std::string(action.name()), {}};
  for (const wexo_upnp::xml::Element arg : action.children()) {
    call.args.emplace_back(std::string(arg.name()), std::string(arg.text()));
  }
  return call;
}

// Each variable gets an e:property of its own. Escaping matters most for LastChange, whose value
// is itself an XML document.
std::string property_set(const Pairs& variables) {
  std::string body = R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">)";
  for (const auto& [name, value] : variables) {
    body += fmt::format("<e:property><{0}>{1}</{0}></e:property>", name, escape(value));
  }
  body += "</e:propertyset>";
  return body;
}

// The empty line at the end is part of the message: it closes the header block.
std::string m_search() {
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: 1\r\n"
         "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
         "\r\n";
}

// The household id fills two headers, once as it is and once with ".sim" appended. The
// placeholders are numbered, so the argument order below must stay in step with them.
std::string ssdp_answer(std::string_view location_host, uint16_t port, std::string_view uuid,
                        std::string_view household_id, std::string_view software_version) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\n"
      "CACHE-CONTROL: max-age = 1800\r\n"
      "EXT:\r\n"
      "LOCATION: http://{0}:{1}/xml/device_description.xml\r\n"
      "SERVER: Linux UPnP/1.0 Sonos/{4} (ZPS18)\r\n"
      "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
      "USN: uuid:{2}::urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
      "X-RINCON-HOUSEHOLD: {3}\r\n"
      "X-RINCON-BOOTSEQ: 10\r\n"
      "BOOTID.UPNP.ORG: 10\r\n"
      "X-RINCON-WIFIMODE: 0\r\n"
      "X-RINCON-VARIANT: 2\r\n"
      "HOUSEHOLD.SMARTSPEAKER.AUDIO: {3}.sim\r\n"
      "\r\n",
      location_host, port, uuid, household_id, software_version);
}

std::optional<uint32_t> parse_timeout_header(std::string_view value) {
  constexpr std::string_view kPrefix = "Second-";
  if (!value.starts_with(kPrefix)) {
    return std::nullopt;
  }
  // "Second-1800" loses its first 7 characters and "1800" is parsed as a number. The prefix is
  // matched with its case.
  return wexo_model::parse_u32(value.substr(kPrefix.size()));
}

}  // namespace wexo_sim
