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
#include <utility>

#include "discovery/probe_queue.h"
#include "discovery/ssdp.h"
#include "model/text.h"
#include "runtime/join_set.h"
#include "runtime/log.h"
#include "runtime/task.h"
#include "runtime/time.h"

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

// Addresses taken from the channel between two looks at the probes.
constexpr size_t kAddressBatch = 256;
// Datagrams read between two looks at the clock (the search schedule and deadline).
constexpr size_t kAnswersPerWake = 256;

struct ProbeDone {
  std::string url;
  Result<std::optional<Found>> result;
};

asio::awaitable<ProbeDone> probe_task(wexo_upnp::soap::SoapClient client, std::string url) {
  Result<std::optional<Found>> result = co_await probe(std::move(client), url);
  co_return ProbeDone{std::move(url), std::move(result)};
}

// What a pass works on between its start and its report.
struct PassWork {
  Report& report;
  const Sender<Found>& found;
  const wexo_upnp::soap::SoapClient& client;
  ProbeQueue queue;
  wexo_runtime::JoinSet<ProbeDone> probes;

  // Starts every probe the queue lets run now.
  void start_probes() {
    while (std::optional<std::string> url = queue.start()) {
      ++report.responders;
      probes.spawn(probe_task(client, std::move(*url)), "probe");
    }
  }

  // Folds one ended probe into the report and frees its place.
  void fold(wexo_runtime::Outcome<ProbeDone> outcome) {
    // A probe task that was aborted or failed has nothing to report, and no address to name: its
    // place stays taken until the pass ends (an internal fault's rare cost; the pass's limit
    // still ends it).
    if (!outcome.ok()) {
      return;
    }
    ProbeDone done = std::move(outcome).value();
    queue.finish(done.url);
    handle_probe(report, found, done.url, std::move(done.result));
  }
};

// Takes addresses and probe results as they come until the address channel has closed and every
// probe has ended: a speaker is handed over as soon as its probe ends, not only when the next
// address arrives or the searches are over.
asio::awaitable<void> run_probes(PassWork& work, wexo_runtime::Receiver<std::string>& incoming) {
  // The two waits raced below are bound to the pass's strand: the runtime's channel and join set
  // complete a wait on the waiter's executor, and a parallel group's waits have none of their
  // own, so they would otherwise complete (and cancel each other) on foreign threads.
  const Executor own = co_await asio::this_coro::executor;
  bool closed = false;
  for (;;) {
    work.start_probes();
    if (closed && work.probes.empty()) {
      co_return;
    }
    std::optional<std::string> url;
    std::optional<wexo_runtime::Outcome<ProbeDone>> done;
    if (work.probes.empty()) {
      url = co_await incoming.async_receive();
      closed = !url;
    } else if (closed) {
      done = co_await work.probes.async_next();
    } else {
      // Whichever comes first; the other wait is cancelled, which loses nothing. Both may have
      // completed, so both results are looked at.
      auto [order, receive_ec, received, next_ec, next] =
          co_await asio::experimental::make_parallel_group(
              asio::bind_executor(own, incoming.async_receive(asio::deferred)),
              asio::bind_executor(own, work.probes.async_next(asio::deferred)))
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
      work.fold(std::move(*done));
    }
    // What else has come meanwhile is taken at once, a batch at a time: a flood of answers is
    // read about as fast as the searches hand it over, and probe results still get their turn.
    for (size_t taken = 0; url; ++taken) {
      work.queue.offer(*url, ProbeQueue::Origin::Answer);
      url = closed || taken == kAddressBatch ? std::nullopt : incoming.try_receive();
    }
  }
}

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
  out += "]";
  if (errors_left_out > 0) {
    out += fmt::format(", errors_left_out: {}", errors_left_out);
  }
  if (not_probed > 0) {
    out += fmt::format(", not_probed: {}", not_probed);
  }
  out += " }";
  return out;
}

udp::endpoint ssdp_destination() {
  return udp::endpoint(ip::make_address_v4(kSsdpMulticastAddress), kSsdpPort);
}

Clock::duration pass_limit(bool ssdp, Clock::duration search_time,
                           Clock::duration request_timeout) {
  return (ssdp ? search_time : Clock::duration::zero()) + 2 * request_timeout;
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
    // Everything that has arrived, up to a batch, before the next wait: a flood is read as fast
    // as it comes, so that the socket's buffer does not overflow and lose a speaker's answer.
    for (size_t read = 0; read < kAnswersPerWake; ++read) {
      udp::endpoint from;
      const size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        break;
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
    if (report.errors.size() >= kReportedErrors) {
      ++report.errors_left_out;
      return;
    }
    std::string line = fmt::format("{}: {}", url, result.error().display());
    if (line.size() > kErrorLineBytes) {
      // Cut before a UTF-8 continuation byte, never inside a character.
      size_t cut = kErrorLineBytes;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) {
        --cut;
      }
      line.resize(cut);
      line += "...";
    }
    report.errors.push_back(std::move(line));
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
  const Clock::time_point start = Clock::now();
  const Executor executor = spawn_executor(co_await asio::this_coro::executor);
  Report report;
  PassWork work{report, found, client, {}, wexo_runtime::JoinSet<ProbeDone>(executor)};
  auto channel = wexo_runtime::make_channel<std::string>();
  Sender<std::string> urls = std::move(channel.first);
  wexo_runtime::Receiver<std::string> incoming = std::move(channel.second);

  // Queued before any answer can come, so manual addresses are probed first.
  for (const std::string& address : manual_addresses) {
    if (std::optional<std::string> url = manual_base_url(address)) {
      work.queue.offer(*url, ProbeQueue::Origin::Manual);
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

  const Clock::duration limit =
      pass_limit(ssdp, search_time,
                 client.http().settings().request_timeout.value_or(kSearchTime)) -
      (Clock::now() - start);
  const wexo_runtime::DeadlineResult<void> in_time =
      co_await wexo_runtime::with_deadline(run_probes(work, incoming), limit);
  std::size_t cut = 0;
  if (!in_time) {
    // Out of time: what still runs is stopped, what waits is left for the next pass.
    work.probes.abort_all();
    for (;;) {
      std::optional<wexo_runtime::Outcome<ProbeDone>> done = co_await work.probes.async_next();
      if (!done) {
        break;
      }
      cut += done->ok() ? 0 : 1;
      work.fold(std::move(*done));
    }
    work.queue.drop_waiting();
  }
  report.not_probed = work.queue.dropped() + cut;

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
