/*
 * Turns a UPnP action into an HTTP POST and the answer into a map of output arguments or a
 * WexoError, and offers plain GETs for text and bytes. For an action, the service table supplies
 * the URL and type, build_envelope the body and reply_limit the size bound; the answer is then
 * decoded to valid UTF-8 and read by parse_response. The work runs in free coroutines that own
 * their arguments, and the SoapClient methods merely hand them a copy of the HTTP client handle.
 * Transport failures go through map_http_error, whereas a UPnP fault is found in the reply body.
 */
#include "upnp/soap.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <utility>

#include "model/text.h"
#include "runtime/log.h"
#include "upnp/content.h"
#include "upnp/xml.h"

namespace wexo_upnp::soap {

using wexo_model::Result;
using wexo_model::WexoError;

namespace {

constexpr std::string_view kLogTarget = "wexo_upnp::soap";
// Written by map_http_error and tested by is_local_network_denied. The error carries no other mark
// of a denied network, so both must keep using this one constant.
constexpr std::string_view kDeniedPrefix = "Local network access is blocked";

// The views point at string literals, so whatever the Service accessors return stays valid for the
// life of the program.
struct ServiceRow {
  std::string_view short_key;
  std::string_view control_path;
  std::string_view event_path;
  std::string_view service_type;
  std::string_view name;
};

// In the order of Service::Value.
constexpr std::array<ServiceRow, 7> kTable = {{
    {"avt", "/MediaRenderer/AVTransport/Control", "/MediaRenderer/AVTransport/Event",
     "urn:schemas-upnp-org:service:AVTransport:1", "AVTransport"},
    {"rc", "/MediaRenderer/RenderingControl/Control", "/MediaRenderer/RenderingControl/Event",
     "urn:schemas-upnp-org:service:RenderingControl:1", "RenderingControl"},
    {"grc", "/MediaRenderer/GroupRenderingControl/Control",
     "/MediaRenderer/GroupRenderingControl/Event",
     "urn:schemas-upnp-org:service:GroupRenderingControl:1", "GroupRenderingControl"},
    {"zgt", "/ZoneGroupTopology/Control", "/ZoneGroupTopology/Event",
     "urn:schemas-upnp-org:service:ZoneGroupTopology:1", "ZoneGroupTopology"},
    {"cd", "/MediaServer/ContentDirectory/Control", "/MediaServer/ContentDirectory/Event",
     "urn:schemas-upnp-org:service:ContentDirectory:1", "ContentDirectory"},
    {"alarm", "/AlarmClock/Control", "/AlarmClock/Event",
     "urn:schemas-upnp-org:service:AlarmClock:1", "AlarmClock"},
    {"dp", "/DeviceProperties/Control", "/DeviceProperties/Event",
     "urn:schemas-upnp-org:service:DeviceProperties:1", "DeviceProperties"},
}};

// Rows must stay in ascending order of status, because reason_phrase searches them by halving; a
// row out of place could hide itself or others.
struct Phrase {
  unsigned status;
  std::string_view text;
};

// The registered phrases, by code.
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Uses the enum value as the index without a bounds check: ContentDirectory is 4 and gets the "cd"
// row. A new enumerator needs its row at the same position, and an entry in kAllServices for
// from_short to find it.
const ServiceRow& row(Service s) {
  return kTable[static_cast<std::size_t>(s.value())];
}

}  // namespace

// Decides by spelling alone, case-sensitively, and run_call passes the answer on as the request's
// repeatable flag. An action that changes state must therefore not get a name starting with "Get".
// "ListAlarms" yields false and is not marked repeatable.
bool is_read_only_action(std::string_view action) {
  return action.starts_with("Get") || action == "Browse";
}

// Service and action must both match for a special limit; the same action name on another service
// gets kStateReplyLimit.
std::size_t reply_limit(Service service, std::string_view action, const Args& args) {
  if (service == Service::ZoneGroupTopology && action == "GetZoneGroupState") {
    return kTopologyReplyLimit;
  }
  if (service == Service::AlarmClock && action == "ListAlarms") {
    return kAlarmListReplyLimit;
  }
  if (service == Service::ContentDirectory && action == "Browse") {
    // No more than the core ever asks for: speakers cap a page anyway.
    constexpr std::size_t kMostEntries = content::kMaxBrowseCount;
    // Stands when the arguments hold no RequestedCount at all.
    std::size_t entries = kMostEntries;
    // The loop does not stop at a match, so with a repeated RequestedCount the last one decides.
    for (const auto& [name, value] : args) {
      if (name == "RequestedCount") {
        // A count above kMostEntries is lowered to it, so the argument cannot raise the limit
        // beyond one full page.
        entries = std::clamp<std::size_t>(wexo_model::parse_u32(value).value_or(kMostEntries), 1,
                                          kMostEntries);
      }
    }
    // Ten entries give 256 KiB + 10 * 160 KiB = 1856 KiB. A hundred would give 16256 KiB, still
    // under the 16 MiB cap; from 101 on the cap would decide.
    return std::min(kSoapReplyLimit, kStateReplyLimit + entries * kBrowseEntryLimit);
  }
  return kStateReplyLimit;
}

namespace {

// "\"<service type>#<action>\"".
std::string soap_action_header(Service service, std::string_view action) {
  std::string value;
  // The 3 stands for the two quotes and the '#', so the appends below need no further allocation.
  value.reserve(service.service_type().size() + action.size() + 3);
  value += '"';
  value += service.service_type();
  value += '#';
  value += action;
  value += '"';
  return value;
}

// Every parameter is taken by value because the coroutine may run after the caller's own strings
// are gone; references or views here could dangle across the co_await.
asio::awaitable<Result<Reply>> run_call(http::Client client, std::string base_url, Service service,
                                        std::string action, Args args) {
  // The control path begins with '/', so base_url is expected without a trailing one. It is joined
  // by copy because the error mapping below still needs base_url as its target.
  std::string url = base_url + std::string(service.control_path());
  WEXO_DEBUG(kLogTarget, "soap call", {"url", url}, {"action", action},
             {"args", fmt::format("{}", args)});
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {
      {"Content-Type", "text/xml; charset=\"utf-8\""},
      {"SOAPACTION", soap_action_header(service, action)},
  };
  request.body = build_envelope(service, action, args);
  // Computed from the same arguments that went into the envelope, so the bound follows the page
  // size really requested.
  request.body_limit = reply_limit(service, action, args);
  request.repeatable = is_read_only_action(action);
  http::Outcome out = co_await client.send(std::move(request));
  // Only a failed exchange ends here. A reply with an error status still counts as an outcome and
  // goes on to the parser, which finds the fault in it.
  if (!out) {
    co_return map_http_error(out.error(), base_url);
  }
  const std::string body = decode_utf8_lossy(out->body);
  WEXO_TRACE(kLogTarget, "soap response", {"action", action}, {"body", body});
  // The reply map holds its own strings, so nothing in the result refers to the local body.
  co_return parse_response(body, action);
}

// A GET whose status must be 2xx; the body as received.
asio::awaitable<Result<std::string>> run_get(http::Client client, std::string url,
                                             std::size_t limit) {
  http::Request request;
  // Copied rather than moved: the messages below quote the URL after the request has been handed
  // over.
  request.url = url;
  request.body_limit = limit;
  http::Outcome out = co_await client.send(std::move(request));
  // Has to come before the general mapping, which has no case for an oversized body and so could
  // not name the cause.
  if (!out && out.error().kind() == http::Error::Kind::BodyTooLarge) {
    co_return WexoError::io(fmt::format("GET {}: HTTP body too large", url));
  }
  if (!out) {
    co_return map_http_error(out.error(), url);
  }
  // Any other status that reaches this point is an error, redirects included: a 304 becomes an Io
  // error ending in "HTTP 304 Not Modified".
  if (out->status < 200 || out->status > 299) {
    co_return WexoError::io(fmt::format("GET {}: HTTP {}", url, status_text(out->status)));
  }
  co_return std::move(out->body);
}

asio::awaitable<Result<std::string>> run_get_text(http::Client client, std::string url,
                                                  std::size_t limit) {
  Result<std::string> body = co_await run_get(std::move(client), std::move(url), limit);
  if (!body) {
    co_return std::move(body).error();
  }
  co_return decode_utf8_lossy(*body);
}

// Skips the UTF-8 decoding of run_get_text, since replacing ill-formed sequences would corrupt
// image data.
asio::awaitable<Result<std::vector<uint8_t>>> run_get_bytes(http::Client client, std::string url) {
  Result<std::string> body = co_await run_get(std::move(client), std::move(url), kArtLimit);
  if (!body) {
    co_return std::move(body).error();
  }
  co_return std::vector<uint8_t>(body->begin(), body->end());
}

}  // namespace

// ---- Service

std::optional<Service> Service::from_short(std::string_view key) {
  // A plain scan is enough for seven rows. The keys are all different and none is empty, so at
  // most one matches and an empty key gives none.
  for (Service s : kAllServices) {
    if (row(s).short_key == key) {
      return s;
    }
  }
  return std::nullopt;
}

std::string_view Service::short_key() const {
  return row(*this).short_key;
}
std::string_view Service::control_path() const {
  return row(*this).control_path;
}
std::string_view Service::event_path() const {
  return row(*this).event_path;
}
std::string_view Service::service_type() const {
  return row(*this).service_type;
}
std::string_view Service::name() const {
  return row(*this).name;
}

// ---- SoapClient

http::Settings SoapClient::settings_for(Clock::duration command_timeout) {
  http::Settings settings;
  settings.request_timeout = command_timeout;
  // The connect deadline never exceeds the whole-request one: a 5 s command timeout connects
  // within 3 s, a 1 s timeout within 1 s.
  settings.connect_timeout = std::min(command_timeout, kMaxConnectTimeout);
  settings.idle_timeout = std::chrono::seconds(30);
  return settings;
}

SoapClient::SoapClient(Clock::duration command_timeout) : m_http(settings_for(command_timeout)) {}

// The coroutines take the client by value (a shared handle), never `this`: a call may outlive
// the SoapClient it was made on.
asio::awaitable<Result<Reply>> SoapClient::call(std::string base_url, Service service,
                                                std::string action, Args args) const {
  return run_call(m_http, std::move(base_url), service, std::move(action), std::move(args));
}

asio::awaitable<Result<std::string>> SoapClient::get_text(std::string url,
                                                          std::size_t body_limit) const {
  return run_get_text(m_http, std::move(url), body_limit);
}

asio::awaitable<Result<std::vector<uint8_t>>> SoapClient::get_bytes(std::string url) const {
  return run_get_bytes(m_http, std::move(url));
}

// ---- pure functions

std::string build_envelope(Service service, std::string_view action, const Args& args) {
  std::string body;
  // An estimate: about 320 bytes of fixed text and service type, plus the action name, which
  // appears in both the opening and the closing tag. Arguments are not counted, so long values
  // make the string grow.
  body.reserve(320 + action.size() * 2);
  body += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  body +=
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  body += "<s:Body>";
  body += "<u:";
  body += action;
  body += " xmlns:u=\"";
  body += service.service_type();
  body += "\">";
  // Arguments keep the caller's order. Names go in unescaped and must already be valid element
  // names; only values may hold arbitrary text, such as metadata that is itself XML.
  for (const auto& [name, value] : args) {
    body += '<';
    body += name;
    body += '>';
    body += xml::escape(value);
    body += "</";
    body += name;
    body += '>';
  }
  body += "</u:";
  body += action;
  body += '>';
  body += "</s:Body></s:Envelope>";
  return body;
}

Result<Reply> parse_response(std::string_view body, std::string_view action) {
  // Owns the text and nodes that root, fault and the other elements below only point into, so it
  // must stay alive until their texts have been copied out.
  xml::ParseResult document = xml::parse(body);
  if (!document) {
    return WexoError::parse(fmt::format("{} response: {}", action, document.error().display()));
  }
  const xml::Element root = document->root();
  // Checked before the response element. The search covers all depths and compares local names, so
  // the envelope's namespace prefix does not matter.
  if (const auto fault = root.find("Fault")) {
    const auto error = fault->find("UPnPError");
    if (!error) {
      // A SOAP fault without UPnP detail is still reported as a fault, with -1 for the code that
      // is not there.
      return WexoError::upnp_fault(-1, "");
    }
    // Also remains when errorCode is absent or does not read as a number. White space around the
    // digits is trimmed first, so " 701 " gives 701.
    int32_t code = -1;
    if (const auto code_element = error->child("errorCode")) {
      code = wexo_model::parse_i32(wexo_model::trim_unicode(code_element->text())).value_or(-1);
    }
    std::string description;
    if (const auto description_element = error->child("errorDescription")) {
      // A speaker's words for the fault reach a toast: they keep to the metadata bound.
      description = wexo_model::bounded_text(description_element->text());
    }
    return WexoError::upnp_fault(code, std::move(description));
  }
  const std::string response_name = fmt::format("{}Response", action);
  const auto response = root.find(response_name);
  if (!response) {
    return WexoError::parse(fmt::format("missing {}Response", action));
  }
  // A response element without children gives an empty map, which is success: many commands return
  // no output arguments.
  return response->child_texts();
}

WexoError map_http_error(const http::Error& error, std::string_view target) {
  return map_http_error(error, target, kLocalNetworkDeniedErrno);
}

WexoError map_http_error(const http::Error& error, std::string_view target,
                         std::optional<int> denied_errno) {
  // The client's own deadline outranks everything the OS said.
  if (error.is_timeout()) {
    return WexoError::timeout();
  }
  // An OS error other than the denial falls through to Unreachable. With denied_errno 65, error 65
  // becomes the Io error and 61 becomes Unreachable; with none given, both become Unreachable.
  if (const auto os = error.os_error()) {
    if (denied_errno && *os == *denied_errno) {
      return WexoError::io(fmt::format("{} (EHOSTUNREACH to {})", kDeniedPrefix, target));
    }
  }
  return WexoError::unreachable(std::string(target));
}

bool is_local_network_denied(const WexoError& error) {
  // The kind alone would not do, because run_get also produces Io errors; those begin with "GET"
  // and so fail the prefix test.
  return error.is(WexoError::Kind::Io) && error.text().starts_with(kDeniedPrefix);
}

std::optional<std::string_view> reason_phrase(unsigned status) {
  // Finds the first row whose code is not below status, which need not be an exact match: 306
  // lands on 307 and 599 on the end. Hence both tests below, the end test first because the end
  // must not be dereferenced.
  const auto it = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                                   [](const Phrase& p, unsigned s) { return p.status < s; });
  if (it != std::end(kPhrases) && it->status == status) {
    return it->text;
  }
  return std::nullopt;
}

std::string status_text(unsigned status) {
  // Pads to three digits, so 7 is shown as 007.
  return fmt::format("{:03} {}", status, reason_phrase(status).value_or("<unknown status code>"));
}

std::string decode_utf8_lossy(std::string_view bytes) {
  return wexo_model::utf8_lossy(bytes);
}

}  // namespace wexo_upnp::soap
