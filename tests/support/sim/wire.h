#pragma once

// The byte forms real speakers use: SOAP reply and fault envelopes, GENA property sets, the SSDP
// answer, and the request forms a test client needs to talk to a speaker.

#include <optional>
#include <string>
#include <string_view>

#include "sim/log.h"

namespace wexo_sim {

// Every service a speaker's description lists. The first seven are the ones the simulator
// answers actions of; the others take subscriptions and event their few variables (their
// actions answer 401, as an action a speaker does not know does).
enum class Service {
  AVTransport,
  RenderingControl,
  GroupRenderingControl,
  ZoneGroupTopology,
  ContentDirectory,
  AlarmClock,
  DeviceProperties,
  Queue,
  MusicServices,
  SystemProperties,
  GroupManagement,
  ServerConnectionManager,    // the media server's ConnectionManager
  RendererConnectionManager,  // the media renderer's ConnectionManager
  VirtualLineIn,
  AudioIn,    // listed by players with a line-in only
  HTControl,  // listed by home-theatre players only
};
inline constexpr Service kServices[] = {Service::AVTransport,
                                        Service::RenderingControl,
                                        Service::GroupRenderingControl,
                                        Service::ZoneGroupTopology,
                                        Service::ContentDirectory,
                                        Service::AlarmClock,
                                        Service::DeviceProperties,
                                        Service::Queue,
                                        Service::MusicServices,
                                        Service::SystemProperties,
                                        Service::GroupManagement,
                                        Service::ServerConnectionManager,
                                        Service::RendererConnectionManager,
                                        Service::VirtualLineIn,
                                        Service::AudioIn,
                                        Service::HTControl};

std::string_view service_name(Service service);  // "AVTransport"; both ConnectionManagers alike
std::string_view control_path(Service service);  // "/MediaRenderer/AVTransport/Control"
std::string_view event_path(Service service);    // "/MediaRenderer/AVTransport/Event"
std::string service_type(Service service);       // "urn:schemas-upnp-org:service:AVTransport:1"
// The path prefix of the service's URLs: "", "/MediaServer" or "/MediaRenderer".
std::string_view service_prefix(Service service);
std::optional<Service> service_named(std::string_view name);
std::optional<Service> service_of_control_path(std::string_view path);
std::optional<Service> service_of_event_path(std::string_view path);

// s:Envelope / s:Body / u:{action}Response xmlns:u="{service type}" with the output arguments.
std::string soap_reply(Service service, std::string_view action, const Pairs& out);
// s:Envelope / s:Body / s:Fault / detail / UPnPError with errorCode (and errorDescription when
// not empty), the body of an HTTP 500.
std::string soap_fault(int code, std::string_view description);
// The request body a control point sends (a test client uses it).
std::string soap_request_body(Service service, std::string_view action, const Pairs& args);

// A SOAP request body as the speaker reads it: the action element's name and its children.
struct SoapCall {
  std::string action;
  Pairs args;
};
std::optional<SoapCall> read_soap_call(std::string_view body);

// e:propertyset with one e:property per variable, values escaped.
std::string property_set(const Pairs& variables);

// A LastChange document of the service whose event namespace is `ns` (AVTransport's also declares
// the vendor prefix "r:"), values escaped; "Volume@LF" stands for <Volume channel="LF" .../>.
std::string last_change(std::string_view ns, const Pairs& vars);

// The 126-byte M-SEARCH for ZonePlayers, as a controller sends it.
std::string m_search();
// The unicast answer to an M-SEARCH. `location_host` is the host put into LOCATION (normally the
// speaker's address, the one it answers from).
std::string ssdp_answer(std::string_view location_host, uint16_t port, std::string_view uuid,
                        std::string_view household_id, std::string_view software_version);

// "Second-1800" -> 1800; none for anything else.
std::optional<uint32_t> parse_timeout_header(std::string_view value);

}  // namespace wexo_sim
