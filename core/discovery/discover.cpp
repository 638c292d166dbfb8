#include "discovery/discover.h"

#include "runtime/coroutine_frames.h"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "discovery/ssdp.h"
#include "model/text.h"
#include "runtime/join_set.h"
#include "runtime/log.h"
#include "runtime/task.h"
#include "runtime/time.h"
#include "upnp/zgt.h"

namespace wexo_discovery {

namespace ip = asio::ip;
using udp = ip::udp;
using wexo_model::Result;
using wexo_model::WexoError;
using wexo_runtime::Executor;
using wexo_runtime::Sender;

namespace {

// Debug form of a text: double quotes around it, quote, backslash and control characters
// escaped, so one report stays one readable line whatever a device sent.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // A C1 control character (U+0080 to U+009F).
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The executor the pass's own tasks are spread over: the runtime's, not the strand the pass
// itself runs on (each spawned task gets a strand of its own).
Executor spawn_executor(const Executor& current) {
  if (const auto* strand = current.target<asio::strand<Executor>>()) {
    return strand->get_inner_executor();
  }
  return current;
}

struct ProbeDone {
  std::string url;
  Result<std::optional<Found>> result;
};

asio::awaitable<ProbeDone> probe_task(wexo_upnp::soap::SoapClient client, std::string url) {
  Result<std::optional<Found>> result = co_await probe(std::move(client), url);
  co_return ProbeDone{std::move(url), std::move(result)};
}

// At most one description probe per host runs at a time. The seen set tells base URLs apart, so a
// device answering with a LOCATION on many ports would otherwise get that many reads at once;
// here they wait their turn, one after the other.
class HostTurns {
 public:
  // True when `url` may be probed now; otherwise it waits behind its host's probe.
  bool take(const std::string& url) {
    auto [it, idle] = m_busy.try_emplace(wexo_upnp::zgt::host_of(url));
    if (!idle) {
      it->second.push_back(url);
    }
    return idle;
  }

  // The probe of `url` has ended: the next address of its host to probe, if one waits.
  std::optional<std::string> release(const std::string& url) {
    const auto it = m_busy.find(wexo_upnp::zgt::host_of(url));
    if (it == m_busy.end()) {
      return std::nullopt;
    }
    if (it->second.empty()) {
      m_busy.erase(it);
      return std::nullopt;
    }
    std::string next = std::move(it->second.front());
    it->second.pop_front();
    return next;
  }

 private:
  // Hosts with a probe in flight, each with the addresses waiting behind it.
  std::unordered_map<std::string, std::deque<std::string>> m_busy;
};

struct Probes {
  wexo_runtime::JoinSet<ProbeDone> tasks;
  HostTurns turns;

  // Probes `url` now, or once its host's probe in flight has ended.
  void start(Report& report, wexo_upnp::soap::SoapClient client, std::string url) {
    if (turns.take(url)) {
      spawn(report, std::move(client), std::move(url));
    }
  }

  // Folds one ended probe into the report and starts the next address of its host.
  void fold(Report& report, const Sender<Found>& found, const wexo_upnp::soap::SoapClient& client,
            wexo_runtime::Outcome<ProbeDone> outcome) {
    // A probe task that was aborted or failed has nothing to report, and no address to name: its
    // host's other addresses (an internal fault's rare victims) wait for the next pass.
    if (!outcome.ok()) {
      return;
    }
    ProbeDone done = std::move(outcome).value();
    std::optional<std::string> next = turns.release(done.url);
    handle_probe(report, found, done.url, std::move(done.result));
    if (next) {
      spawn(report, client, std::move(*next));
    }
  }

 private:
  void spawn(Report& report, wexo_upnp::soap::SoapClient client, std::string url) {
    ++report.responders;
    tasks.spawn(probe_task(std::move(client), std::move(url)), "probe");
  }
};

}  // namespace

std::string Report::debug() const {
  std::string out =
      fmt::format("Report {{ responders: {}, sonos: {}, local_network_denied: {}, errors: [",
                  responders, sonos, local_network_denied);
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    append_quoted(out, errors[i]);
  }
  out += "] }";
  return out;
}

udp::endpoint ssdp_destination() {
  return udp::endpoint(ip::make_address_v4(kSsdpMulticastAddress), kSsdpPort);
}

std::string io_error_text(const ErrorCode& error) {
  if (error.category() == boost::system::system_category()) {
    return fmt::format("{} (os error {})", error.message(), error.value());
  }
  return error.message();
}

asio::awaitable<SearchOutcome> ssdp_search(std::string interface, ip::address_v4 address,
                                           Clock::duration search_time, Sender<std::string> urls,
                                           udp::endpoint destination) {
  udp::socket socket(co_await asio::this_coro::executor);
  ErrorCode ec;
  socket.open(udp::v4(), ec);
  if (!ec) {
    socket.bind(udp::endpoint(address, 0), ec);
  }
  if (!ec) {
    // Reads happen only once the socket is readable; non-blocking covers a spurious wake-up.
    socket.non_blocking(true, ec);
  }
  if (ec) {
    co_return SearchOutcome{std::move(interface), ec};
  }
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      wexo_runtime::deadline_after(start, search_time).value_or(Clock::time_point::max());
  size_t sent = 0;
  std::array<char, kAnswerBufferBytes> buffer{};
  for (;;) {
    if (sent < std::size(kSearchSchedule) && Clock::now() - start >= kSearchSchedule[sent]) {
      auto [send_ec, bytes] = co_await socket.async_send_to(
          asio::buffer(kSearchDatagram.data(), kSearchDatagram.size()), destination,
          asio::as_tuple(asio::use_awaitable));
      (void)bytes;
      if (send_ec) {
        co_return SearchOutcome{std::move(interface), send_ec};
      }
      ++sent;
    }
    Clock::time_point wake = deadline;
    if (sent < std::size(kSearchSchedule)) {
      wake = std::min(deadline, start + kSearchSchedule[sent]);
    }
    if (Clock::now() >= deadline) {
      co_return SearchOutcome{std::move(interface), {}};
    }
    // Waiting for readability rather than for the datagram itself: when the wake-up comes
    // first, no answer is lost in a cancelled read.
    Result<std::tuple<ErrorCode>> readable = co_await wexo_runtime::with_deadline(
        socket.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable)),
        wake - Clock::now());
    if (!readable) {
      continue;
    }
    if (const ErrorCode wait_ec = std::get<0>(*readable)) {
      co_return SearchOutcome{std::move(interface), wait_ec};
    }
    udp::endpoint from;
    const size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      continue;
    }
    if (ec) {
      co_return SearchOutcome{std::move(interface), ec};
    }
    if (std::optional<std::string> url =
            ssdp_answer_base_url(std::string_view(buffer.data(), n), from.address())) {
      urls.send(std::move(*url));
    }
  }
}

asio::awaitable<Result<std::optional<Found>>> probe(wexo_upnp::soap::SoapClient client,
                                                    std::string base_url) {
  Result<std::string> text =
      co_await client.get_text(fmt::format("{}{}", base_url, kDescriptionPath), kDescriptionLimit);
  if (!text) {
    co_return std::move(text).error();
  }
  Result<wexo_upnp::device::DeviceDescription> description =
      wexo_upnp::device::parse_device_description(*text);
  if (!description) {
    co_return std::move(description).error();
  }
  if (!description->is_sonos()) {
    co_return std::optional<Found>();
  }
  co_return std::optional<Found>(Found{std::move(base_url), std::move(*description)});
}

void handle_probe(Report& report, const Sender<Found>& found, const std::string& url,
                  Result<std::optional<Found>> result) {
  if (!result) {
    if (wexo_upnp::soap::is_local_network_denied(result.error())) {
      report.local_network_denied = true;
    }
    report.errors.push_back(fmt::format("{}: {}", url, result.error().display()));
    return;
  }
  if (!result->has_value()) {
    WEXO_DEBUG(kLogTarget, "non-Sonos SSDP responder ignored", {"url", url});
    return;
  }
  ++report.sonos;
  // A receiver that is gone no longer wants speakers; the pass goes on regardless.
  (void)found.send(std::move(**result));
}

asio::awaitable<Report> discover(std::vector<std::string> manual_addresses,
                                 std::optional<std::string> preferred_interface, bool ssdp,
                                 Clock::duration search_time, wexo_upnp::soap::SoapClient client,
                                 Sender<Found> found, SearchSeam seam) {
  // The pass's own strand. The two waits raced below are bound to it: the runtime's channel and
  // join set complete a wait on the waiter's executor, and a parallel group's waits have none of
  // their own, so they would otherwise complete (and cancel each other) on foreign threads.
  const Executor own = co_await asio::this_coro::executor;
  const Executor executor = spawn_executor(own);
  Report report;
  std::unordered_set<std::string> seen;
  auto channel = wexo_runtime::make_channel<std::string>();
  Sender<std::string> urls = std::move(channel.first);
  wexo_runtime::Receiver<std::string> incoming = std::move(channel.second);

  // Queued before any search starts, so manual addresses are probed first.
  for (const std::string& address : manual_addresses) {
    if (std::optional<std::string> url = manual_base_url(address)) {
      urls.send(std::move(*url));
    } else if (!wexo_model::trim_unicode(address).empty()) {
      WEXO_WARN(kLogTarget, "manual speaker address refused", {"address", address});
    }
  }

  std::vector<wexo_runtime::TaskHandle<SearchOutcome>> searches;
  // The searches die with the pass if it is cancelled; normally they have ended long before.
  std::vector<wexo_runtime::ScopedTask> owned_searches;
  if (ssdp) {
    for (LanInterface& lan : seam.interfaces(preferred_interface)) {
      wexo_runtime::TaskHandle<SearchOutcome> handle = wexo_runtime::spawn(
          executor,
          ssdp_search(std::move(lan.name), lan.address, search_time, urls, seam.destination),
          "ssdp search");
      owned_searches.emplace_back(handle);
      searches.push_back(std::move(handle));
    }
  }
  // The address channel closes once the last search has ended.
  urls = Sender<std::string>();

  Probes probes{wexo_runtime::JoinSet<ProbeDone>(executor), {}};
  // Addresses and probe results are taken as they come: a speaker is handed over as soon as its
  // probe ends, not only when the next address arrives or the searches are over.
  for (;;) {
    std::optional<std::string> url;
    std::optional<wexo_runtime::Outcome<ProbeDone>> done;
    bool closed = false;
    if (probes.tasks.empty()) {
      url = co_await incoming.async_receive();
      closed = !url;
    } else {
      // Whichever comes first; the other wait is cancelled, which loses nothing. Both may have
      // completed, so both results are looked at.
      auto [order, receive_ec, received, next_ec, next] =
          co_await asio::experimental::make_parallel_group(
              asio::bind_executor(own, incoming.async_receive(asio::deferred)),
              asio::bind_executor(own, probes.tasks.async_next(asio::deferred)))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      (void)order;
      if (!receive_ec) {
        url = std::move(received);
        closed = !url;
      }
      if (!next_ec) {
        done = std::move(next);
      }
    }
    if (done) {
      probes.fold(report, found, client, std::move(*done));
    }
    if (closed) {
      break;
    }
    if (!url || !seen.insert(*url).second) {
      continue;
    }
    probes.start(report, client, std::move(*url));
  }
  for (;;) {
    std::optional<wexo_runtime::Outcome<ProbeDone>> done = co_await probes.tasks.async_next();
    if (!done) {
      break;
    }
    probes.fold(report, found, client, std::move(*done));
  }

  for (wexo_runtime::TaskHandle<SearchOutcome>& search : searches) {
    wexo_runtime::Outcome<SearchOutcome> outcome = co_await search.async_join();
    if (!outcome.ok() || !outcome.value().error) {
      continue;
    }
    const SearchOutcome& ended = outcome.value();
    if (seam.denied_errno && ended.error.category() == boost::system::system_category() &&
        ended.error.value() == *seam.denied_errno) {
      report.local_network_denied = true;
    }
    report.errors.push_back(
        fmt::format("SSDP on {}: {}", ended.interface, io_error_text(ended.error)));
  }
  co_return report;
}

}  // namespace wexo_discovery
