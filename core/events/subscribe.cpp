// The requests of eventing: SUBSCRIBE (new and renewal), its callback URL, the renewal loop and
// UNSUBSCRIBE.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "events/notify_text.h"
#include "events/subscriptions.h"
#include "model/text.h"
#include "runtime/log.h"
#include "runtime/time.h"
#include "upnp/soap.h"
#include "upnp/zgt.h"

namespace wexo_events {

namespace http = wexo_upnp::http;
namespace soap = wexo_upnp::soap;
using wexo_model::Result;
using wexo_model::WexoError;

namespace {

constexpr std::string_view kTarget = "wexo_events";
// Speakers listen for control and eventing on this port; the route to it is what a NOTIFY will
// come back along.
constexpr uint16_t kSpeakerPort = 1400;

std::string event_url(const Target& target) {
  return target.base_url + std::string(target.service.event_path());
}

}  // namespace

Clock::duration renewal_wait(uint32_t granted_s, const RenewalTiming& timing) {
  if (granted_s < 3) {
    return timing.short_wait;
  }
  const Clock::rep half = granted_s / 2;
  const Clock::rep unit = timing.second.count();
  if (unit <= 0) {
    return Clock::duration::zero();
  }
  if (half > std::numeric_limits<Clock::rep>::max() / unit) {
    return Clock::duration::max();
  }
  return Clock::duration(half * unit);
}

std::optional<asio::ip::address> local_ip_for(std::string_view host) {
  wexo_runtime::ErrorCode error;
  const asio::ip::address address = asio::ip::make_address(std::string(host), error);
  if (error) {
    return std::nullopt;
  }
  if (address.is_loopback()) {
    return address;
  }
  // Connecting a UDP socket sends nothing; it only makes the system choose the source address
  // it would route from. The socket is IPv4, so an IPv6 speaker has no route here.
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  socket.open(asio::ip::udp::v4(), error);
  if (!error) {
    socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), error);
  }
  if (!error) {
    socket.connect(asio::ip::udp::endpoint(address, kSpeakerPort), error);
  }
  asio::ip::udp::endpoint local;
  if (!error) {
    local = socket.local_endpoint(error);
  }
  wexo_runtime::ErrorCode ignored;
  socket.close(ignored);
  if (error) {
    return std::nullopt;
  }
  return local.address();
}

Result<std::string> callback_url(const Target& target, uint16_t port) {
  const std::string host = wexo_upnp::zgt::host_of(target.base_url);
  const std::optional<asio::ip::address> local = local_ip_for(host);
  if (!local) {
    return WexoError::io(fmt::format("no route to {}", host));
  }
  const std::string authority = local->is_v6() ? fmt::format("[{}]:{}", local->to_string(), port)
                                               : fmt::format("{}:{}", local->to_string(), port);
  return fmt::format("http://{}/{}/{}", authority, target.id, target.service.short_key());
}

Result<std::string> reply_sid(std::optional<std::string_view> header,
                              const std::optional<std::string>& sent) {
  if (const std::optional<std::string_view> text = header_text(header)) {
    return std::string(*text);
  }
  if (sent) {
    return *sent;
  }
  return WexoError::parse("SUBSCRIBE response without SID");
}

uint32_t granted_seconds(std::optional<std::string_view> header, uint32_t requested_s) {
  constexpr std::string_view kPrefix = "Second-";
  const std::optional<std::string_view> text = header_text(header);
  if (!text || !text->starts_with(kPrefix)) {
    return requested_s;
  }
  return wexo_model::parse_u32(text->substr(kPrefix.size())).value_or(requested_s);
}

asio::awaitable<Result<Subscribed>> Subscriptions::subscribe(Target target,
                                                             std::optional<std::string> sid,
                                                             uint32_t requested_s) const {
  // Taken before the first suspension, while the caller still holds the manager.
  ConfigPtr config = m_config;
  co_return co_await send_subscribe(std::move(config), std::move(target), std::move(sid),
                                    requested_s);
}

asio::awaitable<Result<Subscribed>> Subscriptions::send_subscribe(ConfigPtr config, Target target,
                                                                  std::optional<std::string> sid,
                                                                  uint32_t requested_s) {
  http::Request request;
  request.method = "SUBSCRIBE";
  request.url = event_url(target);
  request.body_limit = kSubscribeReplyLimit;
  request.headers.emplace_back("TIMEOUT", fmt::format("Second-{}", requested_s));
  if (sid) {
    request.headers.emplace_back("SID", *sid);
  } else {
    Result<std::string> callback = callback_url(target, config->port);
    if (!callback) {
      co_return std::move(callback).error();
    }
    request.headers.emplace_back("CALLBACK", fmt::format("<{}>", *callback));
    request.headers.emplace_back("NT", "upnp:event");
  }

  const http::Outcome outcome = co_await config->client.send(std::move(request));
  if (!outcome) {
    co_return soap::map_http_error(outcome.error(), target.base_url);
  }
  const unsigned status = outcome->status;
  if (status < 200 || status > 299) {
    co_return WexoError::upnp_fault(static_cast<int32_t>(status),
                                    fmt::format("SUBSCRIBE {}", soap::status_text(status)));
  }
  Result<std::string> new_sid = reply_sid(outcome->header("SID"), sid);
  if (!new_sid) {
    co_return std::move(new_sid).error();
  }
  co_return Subscribed{std::move(new_sid).value(),
                       granted_seconds(outcome->header("TIMEOUT"), requested_s)};
}

asio::awaitable<SubscribeOutcome> Subscriptions::subscribe_task(std::shared_ptr<Subscriptions> self,
                                                                Target target) {
  // Open at the gate before the request leaves: the first NOTIFY may beat the reply.
  InFlight mark = self->begin_in_flight(target);
  Result<Subscribed> result =
      co_await send_subscribe(self->m_config, target, std::nullopt, self->m_config->timeout_s);
  if (result) {
    mark.set_sid(result->sid);
  }
  co_return SubscribeOutcome{std::move(target), std::move(result), std::move(mark)};
}

asio::awaitable<void> Subscriptions::renew_loop(std::weak_ptr<Subscriptions> manager, Target target,
                                                SidHandle sid, uint32_t granted_s) {
  Clock::duration first_wait{};
  if (const std::shared_ptr<Subscriptions> self = manager.lock()) {
    first_wait = renewal_wait(granted_s, self->m_config->timing);
  } else {
    co_return;
  }
  co_await renew_loop_after(std::move(manager), std::move(target), std::move(sid), first_wait);
}

asio::awaitable<void> Subscriptions::renew_loop_after(std::weak_ptr<Subscriptions> manager,
                                                      Target target, SidHandle sid,
                                                      Clock::duration first_wait) {
  ConfigPtr config;
  if (const std::shared_ptr<Subscriptions> self = manager.lock()) {
    config = self->m_config;
  } else {
    co_return;
  }
  const RenewalTiming timing = config->timing;
  Clock::duration wait = first_wait;
  for (;;) {
    co_await wexo_runtime::sleep_for(wait);
    // Nothing but a weak pointer is held across a wait or a request: when the engine lets the
    // manager go, it goes at once and aborts this task.
    if (manager.expired()) {
      co_return;
    }
    const std::string current = sid->get();
    // Talking to the speaker until the task goes on waiting, or ends (an abort included).
    struct Busy {
      explicit Busy(SharedSid& shared) : sid(shared) { sid.set_busy(true); }
      ~Busy() { sid.set_busy(false); }
      Busy(const Busy&) = delete;
      Busy& operator=(const Busy&) = delete;
      SharedSid& sid;
    } const busy(*sid);
    Result<Subscribed> renewed =
        co_await send_subscribe(config, target, current, config->timeout_s);
    if (renewed) {
      // The SID a renewal reply names is not taken over: the speaker keeps the one we sent.
      wait = renewal_wait(renewed->granted_s, timing);
      continue;
    }
    WEXO_INFO(kTarget, "renewal failed; resubscribing", {"player", target.id},
              {"service", target.service.name()}, {"error", renewed.error()});

    InFlight mark;
    if (const std::shared_ptr<Subscriptions> self = manager.lock()) {
      mark = self->begin_in_flight(target);
    } else {
      co_return;
    }
    Result<Subscribed> fresh =
        co_await send_subscribe(config, target, std::nullopt, config->timeout_s);
    if (fresh) {
      // Stored before the mark goes, so the new subscription's NOTIFYs pass throughout.
      sid->set(fresh->sid);
      wait = renewal_wait(fresh->granted_s, timing);
      continue;
    }
    WEXO_WARN(kTarget, "resubscribe failed; retrying in 30 s", {"player", target.id},
              {"error", fresh.error()});
    wait = timing.retry_wait;
  }
}

asio::awaitable<void> Subscriptions::unsubscribe(Target target, std::string sid,
                                                 Clock::duration limit) const {
  // Taken before the first suspension, while the caller still holds the manager.
  const ConfigPtr config = m_config;
  http::Request request;
  request.method = "UNSUBSCRIBE";
  request.url = event_url(target);
  request.headers.emplace_back("SID", std::move(sid));
  request.timeout = limit;
  request.body_limit = kSubscribeReplyLimit;
  // The subscription is dropped here whatever the speaker says; an unanswered one expires there.
  const http::Outcome ignored = co_await config->client.send(std::move(request));
  (void)ignored;
}

asio::awaitable<std::optional<Result<void>>> Subscriptions::confirm(TargetKey key) const {
  // Taken before the first suspension, while the caller still holds the manager.
  const ConfigPtr config = m_config;
  std::optional<Target> target;
  std::string sid;
  {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_active.find(key);
        it != m_active.end() && it->second.sid && !it->second.sid->busy()) {
      target = it->second.target;
      sid = it->second.sid->get();
    }
  }
  if (!target) {
    co_return std::nullopt;
  }
  const Result<Subscribed> renewed =
      co_await send_subscribe(config, std::move(*target), std::move(sid), config->timeout_s);
  if (!renewed) {
    co_return Result<void>(renewed.error());
  }
  co_return Result<void>();
}

asio::awaitable<void> Subscriptions::cancel(Active entry, Clock::duration limit) const {
  entry.renewal.abort();
  std::string sid = entry.sid ? entry.sid->get() : std::string();
  co_await unsubscribe(std::move(entry.target), std::move(sid), limit);
}

}  // namespace wexo_events
