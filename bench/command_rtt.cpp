// Command round trip: `play` on a group through the app-side WexoCore (bindings, C interface,
// the core's blocking runner, its SOAP client and kept-alive pool) against the same SOAP request
// sent by a minimal Beast client on one kept-alive connection, both to the same simulated
// speaker from this program, taken in turns so that both see the same machine.
//
//   wexo_bench_command_rtt [--count 2000] [--warmup 100]

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "sim/sim.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// One kept-alive connection that sends one prepared request and reads the reply.
class RawClient {
 public:
  RawClient(const sim::Speaker& speaker, const sim::HttpRequest& soap) : m_socket(m_io) {
    m_socket.connect({asio::ip::make_address(speaker.ip()), speaker.port()});
    m_socket.set_option(asio::ip::tcp::no_delay(true));
    m_request.method(http::verb::post);
    m_request.target(soap.target);
    m_request.version(11);
    m_request.set(http::field::host, speaker.address());
    for (const auto& [name, value] : soap.headers) {
      m_request.set(name, value);
    }
    m_request.body() = soap.body;
    m_request.keep_alive(true);
    m_request.prepare_payload();
  }

  void call() {
    http::write(m_socket, m_request);
    http::response<http::string_body> response;
    http::read(m_socket, m_buffer, response);
    if (response.result() != http::status::ok) {
      throw std::runtime_error("the raw Play answered " + std::to_string(response.result_int()));
    }
  }

 private:
  asio::io_context m_io;
  asio::ip::tcp::socket m_socket;
  http::request<http::string_body> m_request;
  beast::flat_buffer m_buffer;
};

void print(const char* name, Samples& s) {
  std::printf("%-10s %8zu %10.1f %10.1f %10.1f %10.1f\n", name, s.size(), s.percentile(50),
              s.mean(), s.percentile(99), s.max());
}

int run(const Args& args) {
  const size_t count = static_cast<size_t>(args.number("count", 2000));
  const size_t warmup = static_cast<size_t>(args.number("warmup", 100));
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start") ||
      !core_exports("wexo_core_fn_method_wexocore_play")) {
    return not_measurable("command_rtt", "libwexo_core.so does not export core_start/play yet");
  }

  sim::Sim s(sim::Household::rooms(1));
  // Play needs something to play: a speaker with an empty queue answers 701.
  s.speaker(0).set_queue({sim::track("One"), sim::track("Two"), sim::track("Three")});
  const std::string cache = make_temp_dir();
  Started core = start_core(split_list(s.manual_ips()), false, cache, 1);
  if (!core.listener->wait_ready(60s)) {
    throw std::runtime_error("the core did not become Ready");
  }
  const std::optional<ombrix::Group> group = group_of(core.listener->households());
  if (!group) {
    throw std::runtime_error("no group after Ready");
  }
  RawClient raw(s.speaker(0), sim::soap_request(sim::Service::AVTransport, "Play",
                                                {{"InstanceID", "0"}, {"Speed", "1"}}));

  // `play` on a group the core does not know never leaves the process: what it costs is the way
  // into the core and back (bindings, C interface, the hand-over to a core thread and the wait
  // for its answer).
  const std::string unknown = "RINCON_000000000000001400:99";
  Samples via_core;
  Samples via_raw;
  Samples hand_over;
  for (size_t i = 0; i < warmup + count; ++i) {
    const Clock::time_point a = Clock::now();
    core.core->play(group->id);
    const Clock::time_point b = Clock::now();
    raw.call();
    const Clock::time_point c = Clock::now();
    try {
      core.core->play(unknown);
      throw std::runtime_error("play on an unknown group succeeded");
    } catch (const ombrix::WexoError&) {
    }
    const Clock::time_point d = Clock::now();
    if (i >= warmup) {
      via_core.add(us(b - a));
      via_raw.add(us(c - b));
      hand_over.add(us(d - c));
    }
  }
  stop_core(core);
  remove_dir(cache);
  std::vector<uint64_t> connections;
  for (const sim::Request& r : s.log().all()) {
    if (r.action == "Play" &&
        std::find(connections.begin(), connections.end(), r.connection) == connections.end()) {
      connections.push_back(r.connection);
    }
  }

  std::printf("play round trip (us), %s\n", machine().c_str());
  std::printf("%-10s %8s %10s %10s %10s %10s\n", "client", "calls", "p50", "mean", "p99", "max");
  print("WexoCore", via_core);
  print("raw Beast", via_raw);
  print("hand-over", hand_over);
  std::printf("ratio WexoCore/raw: p50 %.2fx, mean %.2fx\n",
              via_core.percentile(50) / via_raw.percentile(50), via_core.mean() / via_raw.mean());
  std::printf("hand-over: play on an unknown group (no request leaves the process)\n");
  std::printf("connections that carried a Play: %zu (the raw client's included)\n",
              connections.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ombrix_bench::guarded_main("wexo_bench_command_rtt", [&] { return run(Args(argc, argv)); });
}
