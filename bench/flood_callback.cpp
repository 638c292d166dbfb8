// The core's callback server under hostile hosts, on loopback only (127.0.0.0/8): the cases
// "connections" and "bodies" of wexo_bench_flood.
//
//   wexo_bench_flood --case connections [--count 1100] [--hosts 1] [--idle] [--attackers 1]
//                    [--nofile 1024] [--seconds 20] [--after 5]
//   wexo_bench_flood --case bodies [--count 600] [--mib 3.9] [--nofile 1024] [--seconds 20]
//
// connections: `count` connections from `hosts` loopback addresses (127.250.x.y), each sending
// "GET / HTTP/1.1" once (nothing at all with --idle) and then nothing; a connection the server
// closes is opened again at once (a host that keeps trying), for `seconds`. bodies: `count`
// connections, spread over the addresses of every speaker but the last and each with that speaker's
// AVTransport callback path and SID (a host that has them, or the speakers themselves turned
// hostile), each declaring a body of `mib` MiB and sending all of it but the last byte, then
// holding on.
//
// The hosts are `attackers` child processes (the count split between them), so that their
// descriptors and memory are not this process's; each raises its own soft limit of open files to
// its hard limit. This process holds the core and the simulated speakers at a soft limit of
// `nofile` open files (a desktop's usual 1,024 by default; at most the hard limit).
//
// Figures: this process's open descriptors and resident memory before, at most and `after`
// seconds after the hosts have gone; what the hosts saw (connections opened, closed by the
// server); and the delivery time of the last speaker's volume changes, two a second, during the
// attack and after it (p50, max, lost).

#include "flood_callback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ombrix_bench {

namespace {

rlim_t set_open_file_limit(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Where one hostile connection comes from and what it sends first.
struct Source {
  std::string ip;
  std::string head;
};

struct Plan {
  std::string host;
  uint16_t port = 0;
  std::vector<Source> sources;  // connection i comes from sources[i % size]
  size_t first = 0;             // this attacker's connections: first .. first + count - 1
  size_t count = 0;
  size_t body_bytes = 0;  // sent after the head
  bool reopen = false;
  Clock::time_point until;
};

struct HostFigures {
  uint64_t opened = 0;
  uint64_t failed = 0;  // connect failed or timed out
  uint64_t closed_by_server = 0;
  uint64_t held_at_end = 0;
};

// A connection from `source` with its head (and body) sent; -1 when it could not be made.
int open_one(const Plan& plan, const Source& source, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.ip.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(plan.port);
  ::inet_pton(AF_INET, plan.host.c_str(), &to.sin_addr);
  bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
  if (ok && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    ok = errno == EINPROGRESS && ::poll(&wait, 1, 1000) == 1 &&
         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (!ok) {
    ::close(fd);
    return -1;
  }
  // The head and body go out blocking (a server that stops reading costs at most 2 s), then the
  // connection is only watched.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string_view rest = source.head;
  for (int part = 0; part < 2; ++part, rest = body) {
    while (!rest.empty()) {
      const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        break;
      }
      rest.remove_prefix(static_cast<size_t>(sent));
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// The child: makes its connections and watches them until the plan's time is up.
[[noreturn]] void run_hosts(const Plan& plan, int report) {
  set_open_file_limit(RLIM_INFINITY);
  const std::string body(plan.body_bytes, ' ');
  HostFigures figures;
  std::vector<pollfd> fds(plan.count, pollfd{-1, POLLIN, 0});
  const auto source_of = [&](size_t i) -> const Source& {
    return plan.sources[(plan.first + i) % plan.sources.size()];
  };
  const auto open_at = [&](size_t i) {
    fds[i].fd = open_one(plan, source_of(i), body);
    ++(fds[i].fd >= 0 ? figures.opened : figures.failed);
  };
  for (size_t i = 0; i < plan.count && Clock::now() < plan.until; ++i) {
    open_at(i);
  }
  while (Clock::now() < plan.until) {
    if (::poll(fds.data(), fds.size(), 100) < 0) {
      break;
    }
    for (size_t i = 0; i < fds.size() && Clock::now() < plan.until; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char sink[4096];
        ssize_t got = 0;
        while ((got = ::recv(fds[i].fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          ++figures.closed_by_server;
        }
      }
      if (fds[i].fd < 0 && plan.reopen) {
        open_at(i);
      }
      fds[i].revents = 0;
    }
  }
  for (const pollfd& p : fds) {
    figures.held_at_end += p.fd >= 0 ? 1 : 0;
  }
  [[maybe_unused]] const ssize_t written = ::write(report, &figures, sizeof figures);
  ::_exit(0);
}

// Starts the hosts in `attackers` children; each gets its share of the connections.
std::vector<std::pair<pid_t, int>> start_hosts(Plan plan, size_t attackers) {
  std::vector<std::pair<pid_t, int>> children;
  const size_t total = plan.count;
  for (size_t a = 0; a < attackers; ++a) {
    plan.first = total * a / attackers;
    plan.count = total * (a + 1) / attackers - plan.first;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only the report pipe: copies of the core's and the speakers' sockets would keep them
      // open after they are closed here.
      ::dup2(pipe_fds[1], 3);
      ::close_range(4, ~0U, 0);
      run_hosts(plan, 3);
    }
    ::close(pipe_fds[1]);
    children.emplace_back(pid, pipe_fds[0]);
  }
  return children;
}

HostFigures wait_hosts(const std::vector<std::pair<pid_t, int>>& children) {
  HostFigures all;
  for (const auto& [pid, pipe_fd] : children) {
    HostFigures one;
    if (::read(pipe_fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) {
      all.opened += one.opened;
      all.failed += one.failed;
      all.closed_by_server += one.closed_by_server;
      all.held_at_end += one.held_at_end;
    }
    ::close(pipe_fd);
    ::waitpid(pid, nullptr, 0);
  }
  return all;
}

// "http://127.1.2.3:4567/RINCON_x/avt" (angle brackets allowed around it).
struct Callback {
  std::string host;
  uint16_t port = 0;
  std::string path;
};
Callback read_callback(const std::string& text) {
  static const std::regex form(R"(http://([0-9.]+):([0-9]+)(/[^>]*))");
  std::smatch match;
  Callback callback;
  if (std::regex_search(text, match, form)) {
    callback.host = match[1];
    callback.port = static_cast<uint16_t>(std::stoul(match[2]));
    callback.path = match[3];
  }
  return callback;
}

}  // namespace

bool every_speaker_subscribed(sim::Sim& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.speaker(i).subscriptions().size() < 4) {
      return false;
    }
  }
  return true;
}

PeakSampler::PeakSampler(Clock::duration period)
    : descriptors_before(open_descriptors()),
      memory_before(memory()),
      m_descriptors_max(descriptors_before),
      m_rss_max_kib(memory_before.rss_kib) {
  m_thread = std::thread([this, period] {
    while (m_sampling.load()) {
      m_descriptors_max.store(std::max(m_descriptors_max.load(), open_descriptors()));
      m_rss_max_kib.store(std::max(m_rss_max_kib.load(), memory().rss_kib));
      std::this_thread::sleep_for(period);
    }
  });
}

void PeakSampler::stop() {
  m_sampling.store(false);
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

int callback_flood(const std::string& which, Args& args) {
  const bool bodies = which == "bodies";
  const auto count = static_cast<size_t>(args.number("count", bodies ? 600 : 1100));
  const auto hosts = static_cast<size_t>(std::max(1.0, args.number("hosts", 1)));
  const bool idle = args.flag("idle");
  const auto attackers = static_cast<size_t>(std::max(1.0, args.number("attackers", 1)));
  const double mib = args.number("mib", 3.9);
  const auto nofile = static_cast<rlim_t>(args.number("nofile", 1024));
  const double seconds = args.number("seconds", 20);
  const double after = args.number("after", 5);
  if (const std::string unused = args.unused(); !unused.empty()) {
    std::fprintf(stderr, "wexo_bench_flood: unknown options %s\n", unused.c_str());
    return 2;
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("wexo_bench_flood", "libwexo_core.so has no core_start yet");
  }
  const rlim_t limit = set_open_file_limit(nofile);
  std::printf("machine: %s\n", machine().c_str());

  sim::Sim s(sim::Household::rooms(3));
  const std::string cache = make_temp_dir();
  Started core = start_core(split_list(s.manual_ips()), false, cache, s.size());
  if (!core.listener->wait_ready(20s)) {
    std::fprintf(stderr, "wexo_bench_flood: the core never became ready\n");
    return 1;
  }
  for (int i = 0; i < 400 && !every_speaker_subscribed(s); ++i) {
    std::this_thread::sleep_for(25ms);
  }
  std::this_thread::sleep_for(500ms);
  const size_t measured = s.size() - 1;

  Plan plan;
  plan.count = count;
  plan.reopen = !bodies;
  for (size_t k = 0; k < s.size(); ++k) {
    for (const sim::SubscriptionInfo& sub : s.speaker(k).subscriptions()) {
      const Callback callback = read_callback(sub.callback);
      if (callback.port == 0) {
        continue;
      }
      plan.host = callback.host;
      plan.port = callback.port;
      if (bodies && k != measured && sub.service == "AVTransport") {
        plan.body_bytes = static_cast<size_t>(mib * 1024 * 1024);
        plan.sources.push_back(
            Source{s.speaker(k).ip(),
                   fmt::format("NOTIFY {} HTTP/1.1\r\nHost: {}:{}\r\nContent-Type: text/xml\r\n"
                               "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: {}\r\nSEQ: 99\r\n"
                               "Content-Length: {}\r\n\r\n",
                               callback.path, callback.host, callback.port, sub.sid,
                               plan.body_bytes + 1)});
      }
    }
  }
  if (!bodies) {
    for (size_t h = 0; h < hosts; ++h) {
      plan.sources.push_back(Source{fmt::format("127.250.{}.{}", h / 250, h % 250 + 1),
                                    idle ? "" : "GET / HTTP/1.1\r\nHost: x\r\n\r\n"});
    }
  }
  if (plan.port == 0 || plan.sources.empty()) {
    std::fprintf(stderr, "wexo_bench_flood: no callback address to aim at\n");
    return 1;
  }

  // Reading /proc/self/fd is slow with tens of thousands open: not too often.
  PeakSampler peaks(20ms);

  std::mutex mutex;
  std::map<uint32_t, Clock::time_point> sent;
  Samples during;
  Samples later;
  double first_after = 0;
  Clock::time_point attack_end = Clock::time_point::max();
  const std::string measured_id = s.speaker(measured).uuid();
  core.listener->set_hook([&](const ombrix::StateDelta& delta, Clock::time_point at) {
    if (const auto* p = delta.as<ombrix::StateDelta::PlayerUpdated>()) {
      if (p->player.id != measured_id) {
        return;
      }
      std::lock_guard lock(mutex);
      if (auto it = sent.find(static_cast<uint32_t>(p->player.volume)); it != sent.end()) {
        if (it->second < attack_end) {
          during.add(ms(at - it->second));
        } else {
          first_after = later.size() == 0 ? ms(at - it->second) : first_after;
          later.add(ms(at - it->second));
        }
        sent.erase(it);
      }
    }
  });

  const Clock::duration cpu_before = cpu_time();
  const Clock::time_point attack_at = Clock::now();
  plan.until = attack_at + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  const auto children = start_hosts(plan, attackers);
  // The first half second lets the hosts take their connections.
  std::this_thread::sleep_for(500ms);
  const auto changes = static_cast<size_t>((seconds - 0.5) * 2);
  const auto change = [&](size_t i) {
    const auto volume = static_cast<uint32_t>(10 + i % 80);
    {
      std::lock_guard lock(mutex);
      sent[volume] = Clock::now();
    }
    s.speaker(measured).set_volume(volume);
  };
  paced(changes, 2.0, change);
  const HostFigures figures = wait_hosts(children);
  const Clock::duration cpu_attack = cpu_time() - cpu_before;
  {
    std::lock_guard lock(mutex);
    attack_end = Clock::now();
  }
  const auto changes_after = static_cast<size_t>(after * 2);
  paced(changes_after, 2.0, [&](size_t i) { change(i + changes); });
  std::this_thread::sleep_for(1s);
  peaks.stop();
  core.listener->set_hook(nullptr);
  const Memory memory_after = memory();
  const size_t descriptors_after = open_descriptors();

  if (bodies) {
    std::printf(
        "%zu bodies of %.1f MiB (all but the last byte) from %zu speakers' addresses with "
        "their SIDs; this process at %llu open files\n",
        count, mib, plan.sources.size(), static_cast<unsigned long long>(limit));
  } else {
    std::printf(
        "%zu connections from %zu hosts (%s; reopened when closed) by %zu processes for %.0f s; "
        "this process at %llu open files\n",
        count, hosts, idle ? "idle" : "GET / once, then idle", attackers, seconds,
        static_cast<unsigned long long>(limit));
  }
  std::printf(
      "the hosts: %llu connections opened, %llu failed to connect, %llu closed by the "
      "server, %llu still open at the end\n",
      static_cast<unsigned long long>(figures.opened),
      static_cast<unsigned long long>(figures.failed),
      static_cast<unsigned long long>(figures.closed_by_server),
      static_cast<unsigned long long>(figures.held_at_end));
  std::printf(
      "descriptors of this process: %zu before, max %zu, %zu after; CPU %.2f s during the "
      "attack\n",
      peaks.descriptors_before, peaks.descriptors_max(), descriptors_after, ms(cpu_attack) / 1000);
  std::printf(
      "resident memory of this process: %.1f MB before, max %.1f MB, %.1f MB %.0f s "
      "after\n",
      static_cast<double>(peaks.memory_before.rss_kib) / 1024,
      static_cast<double>(peaks.rss_max_kib()) / 1024,
      static_cast<double>(memory_after.rss_kib) / 1024, after + 1);
  std::lock_guard lock(mutex);
  const auto lost_during = static_cast<size_t>(std::count_if(
      sent.begin(), sent.end(), [&](const auto& entry) { return entry.second < attack_end; }));
  std::printf(
      "volume changes of a speaker during the attack: %zu sent, %zu delivered, p50 %.2f "
      "ms, max %.2f ms, lost %zu\n",
      changes, during.size(), during.percentile(50), during.max(), lost_during);
  std::printf(
      "and after it: %zu sent, %zu delivered, first %.2f ms, p50 %.2f ms, max %.2f ms, "
      "lost %zu\n",
      changes_after, later.size(), first_after, later.percentile(50), later.max(),
      sent.size() - lost_during);
  stop_core(core);
  remove_dir(cache);
  return 0;
}

}  // namespace ombrix_bench
