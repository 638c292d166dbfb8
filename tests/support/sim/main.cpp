// wexo-sim: a simulated household on loopback, to try the app without speakers.
//
//   wexo-sim [--players N] [--base 127.0.0.2] [--port 1400] [--same-address] [--ssdp-port P]
//            [--library N] [--log-requests] [--queue N] [--clock-offset MINUTES]
//            [--hang-unsubscribe]
//   wexo-sim --help
//
// Every group starts with a short queue (album art included; --queue N makes it N tracks long) and
// the first one plays; the speakers share a music library of N tracks (default 3000) with
// favourites, radio stations and saved playlists; the rooms have alarms, and the speakers' clock
// keeps this machine's time (at another offset from UTC with --clock-offset). Prints one
// line per speaker and the OMBRIX_MANUAL_IPS line, then serves until SIGINT/SIGTERM. With
// --log-requests it also prints "request <speaker uuid> <method> <path>" for every request a
// speaker receives, as it arrives (tests of the whole application read them). With
// --hang-unsubscribe the speakers never answer an UNSUBSCRIBE (speakers gone quiet at a quit).

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "sim/sim.h"

namespace {

// The usage text; on standard output with exit status 0 when it was asked for (--help), on
// standard error with 2 after a wrong command line.
int usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: wexo-sim [--players N] [--base 127.a.b.c] [--port P] [--same-address]"
               " [--ssdp-port P] [--library N] [--log-requests] [--queue N]"
               " [--clock-offset MINUTES] [--hang-unsubscribe]\n"
               "  --players N     number of rooms (default 3: Living Room + Kitchen grouped, "
               "Bedroom)\n"
               "  --base ADDR     first speaker address in 127.0.0.0/8 (default 127.0.0.2)\n"
               "  --port P        speaker port (default 1400; 0 picks free ports)\n"
               "  --same-address  every speaker on ADDR, each on a free port\n"
               "  --ssdp-port P   also answer SSDP searches on ADDR:P\n"
               "  --library N     tracks in the shared music library (default 3000; 0: none, and\n"
               "                  no favourites, stations or playlists)\n"
               "  --log-requests  print \"request <uuid> <method> <path>\" for every request a "
               "speaker receives\n"
               "  --queue N       N tracks in every group's queue (default a short one)\n"
               "  --clock-offset MINUTES\n"
               "                  the speakers' offset from UTC (default this machine's)\n"
               "  --hang-unsubscribe\n"
               "                  never answer an UNSUBSCRIBE\n"
               "  -h, --help      print this and exit\n");
  return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t players = 3;
  size_t library = 3000;
  bool log_requests = false;
  bool hang_unsubscribe = false;
  size_t queue_length = 0;
  std::optional<int> clock_offset;
  wexo_sim::Options options;
  options.base = "127.0.0.2";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      return usage(true);
    }
    if (arg == "--players" && has_value) {
      players = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--base" && has_value) {
      options.base = argv[++i];
    } else if (arg == "--port" && has_value) {
      options.port = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--same-address") {
      options.same_address = true;
    } else if (arg == "--queue" && has_value) {
      char* end = nullptr;
      queue_length = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || queue_length == 0 || queue_length > 100000) {
        return usage();
      }
    } else if (arg == "--clock-offset" && has_value) {
      char* end = nullptr;
      const long minutes = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || minutes < -24 * 60 || minutes > 24 * 60) {
        return usage();
      }
      clock_offset = static_cast<int>(minutes);
    } else if (arg == "--library" && has_value) {
      library = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--log-requests") {
      log_requests = true;
    } else if (arg == "--hang-unsubscribe") {
      hang_unsubscribe = true;
    } else if (arg == "--ssdp-port" && has_value) {
      options.ssdp = true;
      options.ssdp_port = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return usage();
    }
  }
  if (players == 0 || players > 200) {
    return usage();
  }

  // Block the signals before any thread starts, so that only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    wexo_sim::Household household =
        players == 3 ? wexo_sim::Household::three_rooms() : wexo_sim::Household::rooms(players);
    household.demo_content = true;
    household.demo_queue_length = queue_length;
    household.demo_clock_offset_minutes = clock_offset;
    household.library_tracks = library;
    wexo_sim::Sim sim(std::move(household), options);
    if (log_requests) {
      // Watched before the addresses are printed, so no request can come before it.
      sim.log().watch([](const wexo_sim::Request& request) {
        std::printf("request %s %s %s\n", request.uuid.c_str(), request.method.c_str(),
                    request.path.c_str());
        std::fflush(stdout);
      });
    }
    for (size_t i = 0; i < sim.size(); ++i) {
      wexo_sim::Speaker& speaker = sim.speaker(i);
      if (hang_unsubscribe) {
        speaker.script("*", "UNSUBSCRIBE", wexo_sim::Hang{});
      }
      std::printf("speaker %s %s %s\n", speaker.uuid().c_str(), speaker.room().c_str(),
                  speaker.base_url().c_str());
    }
    if (options.ssdp) {
      std::printf("ssdp %s:%u\n", sim.ssdp_address().c_str(), sim.ssdp_port());
    }
    std::printf("OMBRIX_MANUAL_IPS=%s\n", sim.manual_ips().c_str());
    std::fflush(stdout);

    // The speakers' clocks run: positions move on and sleep timers count down in whole seconds
    // while the process waits for its signal.
    int received = 0;
    const timespec second{1, 0};
    auto last = std::chrono::steady_clock::now();
    std::chrono::milliseconds carried{0};
    for (;;) {
      received = sigtimedwait(&signals, nullptr, &second);
      if (received == SIGINT || received == SIGTERM) {
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      carried += std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
      last = now;
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(carried);
      carried -= whole;
      sim.advance_clock(whole);
    }
    std::printf("stopping on %s\n", received == SIGINT ? "SIGINT" : "SIGTERM");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wexo-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
