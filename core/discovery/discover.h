#pragma once

// One discovery pass: the manual addresses and the answers to an SSDP search on every LAN
// interface are merged, each distinct base URL is probed for its device description, and every
// Sonos speaker confirmed is handed over as a Found while the pass is still running.
//
//   auto [tx, rx] = wexo_runtime::make_channel<Found>();
//   spawn(ex, discover(manual, preferred, true, kSearchTime, client, tx), "discovery");
//   while (auto found = co_await rx.async_receive()) { ... }   // closes when the pass ends
//
// A pass ends once its searches are over and its probes have ended, and at the latest at
// pass_limit: every search stops at its own deadline, each probe is bounded by the SoapClient's
// time-out, and what is still waiting or running at the limit is left for the next pass. Answers
// are outside input: see probe_queue.h for what a pass keeps and probes of them.

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/interfaces.h"
#include "model/result.h"
#include "runtime/asio.h"
#include "runtime/channel.h"
#include "upnp/device.h"
#include "upnp/soap.h"

namespace wexo_discovery {

namespace asio = wexo_runtime::asio;
using Clock = wexo_runtime::Clock;
using ErrorCode = wexo_runtime::ErrorCode;

inline constexpr std::string_view kLogTarget = "wexo_discovery";

// How long each interface listens for answers; the engine's passes use this.
inline constexpr Clock::duration kSearchTime = std::chrono::seconds(4);
// When the three search datagrams go out, counted from the moment the socket is bound. SSDP
// runs over UDP; repeating the search covers a lost datagram or a speaker that was busy.
inline constexpr std::chrono::seconds kSearchSchedule[] = {
    std::chrono::seconds(0), std::chrono::seconds(1), std::chrono::seconds(3)};
// Longer answers are cut; the LOCATION line comes early in every real one.
inline constexpr std::size_t kAnswerBufferBytes = 2048;

// A confirmed speaker.
struct Found {
  std::string base_url;  // as probed: "http://{ip}:1400" for answers from speakers
  wexo_upnp::device::DeviceDescription description;
  bool operator==(const Found&) const = default;
};

// Failed probes listed in a report; the others are only counted. Each line is cut to about
// kErrorLineBytes, so the report's log line stays short whatever a pass met.
inline constexpr std::size_t kReportedErrors = 16;
inline constexpr std::size_t kErrorLineBytes = 240;

// The outcome of one pass.
struct Report {
  std::size_t responders = 0;  // distinct base URLs probed, Sonos or not
  std::size_t sonos = 0;       // probes that gave a Found
  bool local_network_denied = false;
  // The first kReportedErrors failed probes in the order they ended, then failed interface
  // searches in interface order.
  std::vector<std::string> errors;
  std::size_t errors_left_out = 0;  // failed probes past the first kReportedErrors
  // Answered addresses not probed to the end: over a cap of probe_queue.h, or still waiting or
  // running when the pass reached its limit. An address answered again may count again.
  std::size_t not_probed = 0;

  // Report { responders: 2, sonos: 2, local_network_denied: false, errors: ["a", "b"] }, with
  // ", errors_left_out: N" and ", not_probed: N" before the brace when they are not zero.
  std::string debug() const;

  bool operator==(const Report&) const = default;
};

// 239.255.255.250:1900.
asio::ip::udp::endpoint ssdp_destination();

// The longest a pass takes: the search time (when it searches), then two request time-outs, in
// which the last answers of the search get their probes even behind probes that hang.
Clock::duration pass_limit(bool ssdp, Clock::duration search_time, Clock::duration request_timeout);

// Where the searches of a pass go. The product uses the defaults; tests list a loopback
// "interface" and point the search at a responder on a loopback port, so no test ever sends to
// the multicast group on the machine's real interfaces.
struct SearchSeam {
  std::function<std::vector<LanInterface>(const std::optional<std::string>& preferred)> interfaces =
      lan_interfaces;
  asio::ip::udp::endpoint destination = ssdp_destination();
  // The OS error number of a denied local network (see soap::kLocalNetworkDeniedErrno).
  std::optional<int> denied_errno = wexo_upnp::soap::kLocalNetworkDeniedErrno;
};

// How one interface search ended: `error` is empty on success.
struct SearchOutcome {
  std::string interface;
  ErrorCode error;
};

// Runs one pass; see the top of this file. Run it as a task of its own (spawn), on a strand. Manual
// addresses are probed first, in list order; with `ssdp` off no search is made. Every Found goes to
// `found` as soon as its probe ends; a Found the receiver no longer takes is dropped. The pass's
// limit is pass_limit with the client's request time-out.
asio::awaitable<Report> discover(std::vector<std::string> manual_addresses,
                                 std::optional<std::string> preferred_interface, bool ssdp,
                                 Clock::duration search_time, wexo_upnp::soap::SoapClient client,
                                 wexo_runtime::Sender<Found> found, SearchSeam seam = {});

// Searches from one interface address for `search_time` and sends the base URL of every answer
// that passes ssdp_answer_base_url to `urls`, repeats included. Ends with the I/O error of a
// failed bind, send or receive.
asio::awaitable<SearchOutcome> ssdp_search(
    std::string interface, asio::ip::address_v4 address, Clock::duration search_time,
    wexo_runtime::Sender<std::string> urls,
    asio::ip::udp::endpoint destination = ssdp_destination());

// Fetches and reads the device description at `base_url`. None when the device is not a Sonos
// speaker; the SoapClient's errors and the description's Parse error pass through.
asio::awaitable<wexo_model::Result<std::optional<Found>>> probe(wexo_upnp::soap::SoapClient client,
                                                                std::string base_url);

// Folds one probe's result into the report: a Found is counted and sent, a non-Sonos device is
// logged at debug level, an error becomes the line "{url}: {error}" (cut to kErrorLineBytes), or
// is counted in errors_left_out once kReportedErrors are listed.
void handle_probe(Report& report, const wexo_runtime::Sender<Found>& found, const std::string& url,
                  wexo_model::Result<std::optional<Found>> result);

// The text of an I/O error in a report line: "Network is unreachable (os error 101)".
std::string io_error_text(const ErrorCode& error);

}  // namespace wexo_discovery
