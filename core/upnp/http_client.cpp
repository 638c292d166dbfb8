// The only file of the core that compiles Beast (and asio::ssl streams): a Beast file costs tens
// of seconds to compile, so everything that needs it lives here behind http_client.h.

#include "upnp/http_client.h"

#include "runtime/coroutine_frames.h"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "model/text.h"
#include "runtime/caller.h"
#include "runtime/time.h"

namespace wexo_upnp::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Deadline = std::optional<Clock::time_point>;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Reply headers of album-art CDNs can be long; speakers send a few hundred bytes.
constexpr uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
// A server may send this many interim (1xx) replies before the real one.
constexpr int kMaxInterim = 8;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  if (s.empty()) {
    return false;
  }
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') {
      return true;
    }
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
      return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// A value that cannot end the line or the header block early.
bool is_field_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A host name that is safe to hand to the resolver and to put into SNI.
bool is_plain_host_name(std::string_view s) {
  if (s.empty()) {
    return false;
  }
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f && c != '%' && c != '/' && c != '\\' && c != '@';
  });
}

// What a URL says about where and what to send.
struct Target {
  bool tls = false;
  std::string host;  // address without brackets, or the decoded name
  std::optional<asio::ip::address> address;
  uint16_t port = 0;
  std::string host_header;
  std::string path_and_query;
  std::string pool_key;
};

std::variant<Target, Error> parse_target(std::string_view url) {
  auto invalid = [&](std::string_view why) {
    return Error(Error::Kind::InvalidUrl, {}, fmt::format("{}: {}", why, url));
  };
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    return invalid("unreadable URL");
  }
  const boost::urls::url_view& u = *parsed;
  Target t;
  if (u.scheme_id() == boost::urls::scheme::http) {
    t.tls = false;
  } else if (u.scheme_id() == boost::urls::scheme::https) {
    t.tls = true;
  } else {
    return invalid("not an http or https URL");
  }
  if (!u.has_authority()) {
    return invalid("no host in URL");
  }
  const uint16_t default_port = t.tls ? 443 : 80;
  t.port = default_port;
  if (u.has_port() && !u.port().empty()) {
    // (port_number() wraps a number past 65535 instead of refusing it.)
    const auto port = wexo_model::parse_u16(std::string_view(u.port()));
    if (!port || *port == 0) {
      return invalid("bad port in URL");
    }
    t.port = *port;
  }
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      t.address = asio::ip::make_address_v4(u.host_ipv4_address().to_bytes());
      t.host = t.address->to_string();
      break;
    case boost::urls::host_type::ipv6:
      t.address = asio::ip::make_address_v6(u.host_ipv6_address().to_bytes());
      t.host = t.address->to_string();
      break;
    case boost::urls::host_type::name:
      t.host = u.host_address();
      if (!is_plain_host_name(t.host)) {
        return invalid("bad host in URL");
      }
      break;
    default:
      return invalid("bad host in URL");
  }
  t.host_header = std::string(u.encoded_host());
  if (t.port != default_port) {
    t.host_header += ':';
    t.host_header += std::to_string(t.port);
  }
  t.path_and_query = std::string(u.encoded_path());
  if (t.path_and_query.empty()) {
    t.path_and_query = "/";
  }
  if (u.has_query()) {
    t.path_and_query += '?';
    t.path_and_query += u.encoded_query();
  }
  // (Every request parses its URL: plain appends here and in build_wire, not fmt.)
  t.pool_key.reserve(t.host.size() + 6);
  std::transform(t.host.begin(), t.host.end(), std::back_inserter(t.pool_key), ascii_lower);
  t.pool_key += '|';
  t.pool_key += std::to_string(t.port);
  return t;
}

// The request's bytes: request line, Host, the caller's headers, Content-Length, body.
std::variant<std::string, Error> build_wire(const Request& request, const Target& target,
                                            bool close) {
  auto invalid = [](std::string why) {
    return Error(Error::Kind::InvalidRequest, {}, std::move(why));
  };
  if (!is_token(request.method)) {
    return invalid("bad method");
  }
  std::string wire;
  wire.reserve(256 + request.body.size());
  wire += request.method;
  wire += ' ';
  wire += target.path_and_query;
  wire += " HTTP/1.1\r\nHost: ";
  wire += target.host_header;
  wire += "\r\n";
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_field_value(value)) {
      return invalid(fmt::format("bad header field {}", name));
    }
    for (std::string_view own : {"Host", "Content-Length", "Transfer-Encoding", "Connection"}) {
      if (iequals(name, own)) {
        return invalid(fmt::format("header field {} is set by the client", name));
      }
    }
    wire += name;
    wire += ": ";
    wire += value;
    wire += "\r\n";
  }
  if (close) {
    wire += "Connection: close\r\n";
  }
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    wire += "Content-Length: ";
    wire += std::to_string(request.body.size());
    wire += "\r\n";
  }
  wire += "\r\n";
  wire += request.body;
  return wire;
}

Deadline earlier(Deadline a, Deadline b) {
  if (!a) {
    return b;
  }
  if (!b) {
    return a;
  }
  return std::min(*a, *b);
}

Deadline after_now(std::optional<Clock::duration> d) {
  if (!d) {
    return std::nullopt;
  }
  return wexo_runtime::deadline_after(Clock::now(), *d);
}

void set_expiry(beast::tcp_stream& stream, Deadline deadline) {
  if (deadline) {
    stream.expires_at(*deadline);
  } else {
    stream.expires_never();
  }
}

bool is_cancelled(const ErrorCode& ec) {
  return ec == asio::error::operation_aborted;
}

// An I/O error as the client reports it: the stream's deadline becomes Timeout.
Error io_error(Error::Kind kind, const ErrorCode& ec) {
  if (ec == beast::error::timeout) {
    return Error(Error::Kind::Timeout, ec);
  }
  return Error(kind, ec);
}

// True while the server has neither closed nor written to an idle connection.
bool idle_peer_open(int fd) {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A kept-alive connection keeps its stream, still registered with the io_context it was opened
// on: a request on that context uses it as it is. The context is remembered so that the
// connection is dropped when the context goes (see PoolReaper) and handed to another context as
// a bare descriptor.
struct IdleConnection {
  std::unique_ptr<beast::tcp_stream> stream;
  asio::execution_context* context = nullptr;
  Clock::time_point since;
};

asio::execution_context& context_of(const asio::any_io_executor& executor) {
  return asio::query(executor, asio::execution::context);
}

// One read of whatever has arrived, for a body that runs on its caller's thread: the caller waits
// for the reply on the socket itself (a reply then wakes the thread that reads it, not a worker
// that would read it and wake the caller). The socket is non-blocking.
asio::awaitable<std::tuple<ErrorCode, std::size_t>> read_on_caller(wexo_runtime::CallerQueue& queue,
                                                                   tcp::socket& socket,
                                                                   asio::mutable_buffer into,
                                                                   Deadline deadline) {
  for (;;) {
    ErrorCode ec;
    const std::size_t got = socket.read_some(into, ec);
    if (ec != asio::error::would_block && ec != asio::error::try_again) {
      co_return std::tuple<ErrorCode, std::size_t>{ec, got};
    }
    auto [wec] =
        co_await wexo_runtime::async_wait_readable(queue, socket.native_handle(), deadline, kTuple);
    if (wec == asio::error::timed_out) {
      co_return std::tuple<ErrorCode, std::size_t>{beast::error::timeout, 0};
    }
    if (wec) {
      co_return std::tuple<ErrorCode, std::size_t>{wec, 0};
    }
  }
}

// One request/reply on an open stream.
struct Exchange {
  std::optional<Response> response;
  std::optional<Error> error;
  bool written = false;       // the whole request went out
  bool received_any = false;  // some byte of the reply arrived
  bool reusable = false;      // the connection may carry another request
};

template <class Stream>
asio::awaitable<Exchange> exchange(Stream& stream, beast::tcp_stream& lower,
                                   const std::string& wire, std::size_t body_limit, bool head,
                                   Deadline deadline) {
  Exchange out;
  set_expiry(lower, deadline);
  std::size_t sent = 0;
  // A body run by its caller's thread reads the reply there (see read_on_caller).
  wexo_runtime::CallerQueue* caller = nullptr;
  if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
    const auto executor = co_await asio::this_coro::executor;
    if (const auto* on_caller = executor.template target<wexo_runtime::CallerExecutor>()) {
      caller = &on_caller->queue();
    }
    // A request that fits the socket's send buffer (nearly every one) is written at once instead
    // of through the reactor, whose completion would take a trip through a worker first.
    ErrorCode ec;
    tcp::socket& socket = stream.socket();
    if (!socket.non_blocking()) {
      socket.non_blocking(true, ec);
    }
    if (!ec) {
      sent = socket.write_some(asio::buffer(wire), ec);
    }
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      out.error = io_error(Error::Kind::Send, ec);
      co_return out;
    }
  }
  if (sent < wire.size()) {
    auto [wec, written] = co_await asio::async_write(stream, asio::buffer(wire) + sent, kTuple);
    (void)written;
    if (wec) {
      if (is_cancelled(wec)) {
        throw boost::system::system_error(wec);
      }
      out.error = io_error(Error::Kind::Send, wec);
      co_return out;
    }
  }
  out.written = true;

  beast::flat_buffer buffer;
  for (int interim = 0;; ++interim) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(body_limit);
    parser.eager(true);
    parser.skip(head);
    for (;;) {
      if (buffer.size() > 0) {
        ErrorCode pec;
        const std::size_t used = parser.put(buffer.data(), pec);
        buffer.consume(used);
        if (pec == bhttp::error::body_limit) {
          out.error = Error(Error::Kind::BodyTooLarge, pec);
          co_return out;
        }
        if (pec && pec != bhttp::error::need_more) {
          out.error = Error(Error::Kind::Protocol, pec);
          co_return out;
        }
        if (parser.is_done()) {
          break;
        }
        if (!pec && used > 0 && buffer.size() > 0) {
          continue;
        }
      }
      const std::size_t room = std::min(
          std::max<std::size_t>(buffer.capacity() - buffer.size(), std::size_t{4096}), kReadChunk);
      ErrorCode rec;
      std::size_t got = 0;
      if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        if (caller != nullptr) {
          std::tie(rec, got) =
              co_await read_on_caller(*caller, stream.socket(), buffer.prepare(room), deadline);
        } else {
          std::tie(rec, got) = co_await stream.async_read_some(buffer.prepare(room), kTuple);
        }
      } else {
        std::tie(rec, got) = co_await stream.async_read_some(buffer.prepare(room), kTuple);
      }
      buffer.commit(got);
      out.received_any = out.received_any || got > 0;
      if (!rec) {
        continue;
      }
      if (is_cancelled(rec)) {
        throw boost::system::system_error(rec);
      }
      // A server that marks the end of the body by closing (no length, no chunks), with or
      // without a TLS close_notify.
      if ((rec == asio::error::eof || rec == ssl::error::stream_truncated) && buffer.size() == 0 &&
          parser.got_some()) {
        ErrorCode pec;
        parser.put_eof(pec);
        if (!pec && parser.is_done()) {
          break;
        }
      }
      out.error = io_error(Error::Kind::Receive, rec);
      co_return out;
    }

    auto& message = parser.get();
    const unsigned status = message.result_int();
    if (status >= 100 && status < 200 && status != 101 && interim < kMaxInterim) {
      continue;  // 100 Continue and friends precede the reply proper
    }
    Response response;
    response.status = status;
    response.reason = std::string(message.reason());
    for (const auto& field : message) {
      response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    out.reusable = parser.keep_alive() && !parser.need_eof() && !parser.upgrade() &&
                   buffer.size() == 0 && status != 101;
    response.body = std::move(message.body());
    out.response = std::move(response);
    co_return out;
  }
}

Outcome finish(Exchange&& ex) {
  if (ex.error) {
    return std::move(*ex.error);
  }
  return std::move(*ex.response);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Every live pool, so that an io_context going away can drop the idle streams registered with it
// while its reactor still exists: a Client may outlive the runtime it was used on. A pool's idle
// streams are only destroyed under its mutex, and a pool leaves the registry (closing what it
// still holds) under the registry's mutex, so a context never goes while one of its streams is
// being closed elsewhere.
struct PoolRegistry {
  std::mutex mutex;
  std::unordered_set<Client::Shared*> pools;
};

PoolRegistry& pool_registry() {
  static auto* registry = new PoolRegistry;  // never destroyed: pools may go during exit
  return *registry;
}

// Ties the idle streams of an io_context to its shutdown. It is created when the first stream of
// the context is pooled, after the context's reactor, so it shuts down before the reactor does.
class PoolReaper : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit PoolReaper(asio::execution_context& context)
      : asio::execution_context::service(context) {}

 private:
  void shutdown() override;
};

asio::execution_context::id PoolReaper::id;

}  // namespace

struct Client::Shared {
  explicit Shared(Settings s) : settings(std::move(s)) {
    PoolRegistry& registry = pool_registry();
    std::lock_guard lock(registry.mutex);
    registry.pools.insert(this);
  }
  ~Shared() {
    PoolRegistry& registry = pool_registry();
    std::lock_guard lock(registry.mutex);
    registry.pools.erase(this);
    std::lock_guard own(mutex);
    idle.clear();
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const Settings settings;
  mutable std::mutex mutex;
  mutable std::unordered_map<std::string, std::vector<IdleConnection>> idle;
  std::shared_ptr<ssl::context> tls;

  // Under mutex: closes the connections idle for too long.
  void sweep_locked(Clock::time_point now) const {
    for (auto it = idle.begin(); it != idle.end();) {
      auto& list = it->second;
      std::erase_if(
          list, [&](const IdleConnection& c) { return now - c.since >= settings.idle_timeout; });
      it = list.empty() ? idle.erase(it) : std::next(it);
    }
  }

  // Under mutex: closes the connections registered with a context that is going away.
  void drop_context_locked(const asio::execution_context& context) {
    for (auto it = idle.begin(); it != idle.end();) {
      auto& list = it->second;
      std::erase_if(list, [&](const IdleConnection& c) { return c.context == &context; });
      it = list.empty() ? idle.erase(it) : std::next(it);
    }
  }

  // The most recently used idle connection to the key whose peer still has it open, as a stream
  // of `executor`. One opened on another context is moved over as its bare descriptor; that
  // happens under the lock, while the other context is known to be alive.
  std::unique_ptr<beast::tcp_stream> take(const std::string& key,
                                          const asio::any_io_executor& executor) {
    asio::execution_context& context = context_of(executor);
    for (;;) {
      IdleConnection c;
      int fd = -1;
      bool v6 = false;
      {
        std::lock_guard lock(mutex);
        sweep_locked(Clock::now());
        auto it = idle.find(key);
        if (it == idle.end()) {
          return nullptr;
        }
        c = std::move(it->second.back());
        it->second.pop_back();
        if (it->second.empty()) {
          idle.erase(it);
        }
        if (c.context != &context) {
          ErrorCode ec;
          v6 = c.stream->socket().local_endpoint(ec).address().is_v6();
          if (!ec) {
            fd = c.stream->socket().release(ec);
          }
          c.stream.reset();
          if (ec) {
            continue;
          }
        }
      }
      if (c.stream) {
        if (idle_peer_open(c.stream->socket().native_handle())) {
          return std::move(c.stream);
        }
        continue;
      }
      if (!idle_peer_open(fd)) {
        ::close(fd);
        continue;
      }
      auto stream = std::make_unique<beast::tcp_stream>(executor);
      ErrorCode ec;
      stream->socket().assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
      if (ec) {
        ::close(fd);
        continue;
      }
      return stream;
    }
  }

  void put(const std::string& key, std::unique_ptr<beast::tcp_stream> stream) {
    asio::execution_context& context = context_of(stream->get_executor());
    asio::use_service<PoolReaper>(context);
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    sweep_locked(now);
    if (settings.max_idle_per_host == 0) {
      return;
    }
    auto& list = idle[key];
    while (list.size() >= settings.max_idle_per_host) {
      list.erase(list.begin());
    }
    list.push_back(IdleConnection{std::move(stream), &context, now});
  }

  std::variant<std::shared_ptr<ssl::context>, Error> tls_context() {
    std::lock_guard lock(mutex);
    if (tls) {
      return tls;
    }
    try {
      auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
      ErrorCode ec;
      ctx->set_default_verify_paths(ec);
      if (ec) {
        return Error(Error::Kind::Tls, ec, "system CA store");
      }
      ctx->set_verify_mode(ssl::verify_peer);
      if (!settings.extra_trust_pem.empty()) {
        ctx->add_certificate_authority(asio::buffer(settings.extra_trust_pem), ec);
        if (ec) {
          return Error(Error::Kind::Tls, ec, "extra trust");
        }
      }
      SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      tls = std::move(ctx);
      return tls;
    } catch (const boost::system::system_error& e) {
      return Error(Error::Kind::Tls, e.code(), "TLS context");
    }
  }
};

namespace {

void PoolReaper::shutdown() {
  PoolRegistry& registry = pool_registry();
  std::lock_guard lock(registry.mutex);
  for (Client::Shared* pool : registry.pools) {
    std::lock_guard own(pool->mutex);
    pool->drop_context_locked(context());
  }
}

using Endpoints = std::vector<tcp::endpoint>;

// Looks the name up, giving up at the deadline. getaddrinfo itself cannot be interrupted: a
// lookup already under way ends when it returns, and then counts as timed out.
asio::awaitable<std::variant<Endpoints, Error>> resolve(std::string host, uint16_t port,
                                                        Deadline deadline) {
  auto executor = co_await asio::this_coro::executor;
  auto resolver = std::make_shared<tcp::resolver>(executor);
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(executor);
  if (deadline) {
    timer.expires_at(*deadline);
    timer.async_wait(asio::bind_executor(
        executor, [weak = std::weak_ptr<tcp::resolver>(resolver), timed_out](ErrorCode ec) {
          if (ec) {
            return;
          }
          if (auto r = weak.lock()) {
            timed_out->store(true);
            r->cancel();
          }
        }));
  }
  auto [ec, results] = co_await resolver->async_resolve(host, std::to_string(port), kTuple);
  timer.cancel();
  if (timed_out->load()) {
    co_return Error(Error::Kind::Timeout, ec);
  }
  if (ec) {
    if (is_cancelled(ec)) {
      throw boost::system::system_error(ec);
    }
    co_return Error(Error::Kind::Resolve, ec, host);
  }
  Endpoints endpoints;
  for (const auto& entry : results) {
    endpoints.push_back(entry.endpoint());
  }
  if (endpoints.empty()) {
    co_return Error(Error::Kind::Resolve, asio::error::host_not_found, host);
  }
  co_return endpoints;
}

// Opens the TCP connection for a target (within the connect deadline).
asio::awaitable<std::optional<Error>> connect(beast::tcp_stream& stream, const Target& target,
                                              Deadline deadline) {
  Endpoints endpoints;
  if (target.address) {
    endpoints.emplace_back(*target.address, target.port);
  } else {
    auto found = co_await resolve(target.host, target.port, deadline);
    if (auto* error = std::get_if<Error>(&found)) {
      co_return std::move(*error);
    }
    endpoints = std::move(std::get<Endpoints>(found));
  }
  set_expiry(stream, deadline);
  auto [ec, endpoint] = co_await stream.async_connect(endpoints, kTuple);
  (void)endpoint;
  if (ec) {
    if (is_cancelled(ec)) {
      throw boost::system::system_error(ec);
    }
    co_return io_error(Error::Kind::Connect, ec);
  }
  co_return std::nullopt;
}

asio::awaitable<Outcome> send_tls(std::shared_ptr<Client::Shared> shared, Target target,
                                  std::string wire, std::size_t body_limit, bool head,
                                  Deadline deadline) {
  auto ctx = shared->tls_context();
  if (auto* error = std::get_if<Error>(&ctx)) {
    co_return std::move(*error);
  }
  auto executor = co_await asio::this_coro::executor;
  ssl::stream<beast::tcp_stream> stream(executor, *std::get<std::shared_ptr<ssl::context>>(ctx));
  beast::tcp_stream& lower = stream.next_layer();

  const Deadline connect_deadline = earlier(deadline, after_now(shared->settings.connect_timeout));
  auto failed = co_await connect(lower, target, connect_deadline);
  if (failed) {
    co_return std::move(*failed);
  }
  // SNI carries names only; an address in it is not allowed.
  // (SSL_set_tlsext_host_name is a macro around this call with a C cast in it.)
  if (!target.address && SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                                  TLSEXT_NAMETYPE_host_name, target.host.data()) != 1) {
    co_return Error(Error::Kind::Tls, {}, "SNI");
  }
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(target.host));
  set_expiry(lower, connect_deadline);
  auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
  if (hec) {
    if (is_cancelled(hec)) {
      throw boost::system::system_error(hec);
    }
    co_return io_error(Error::Kind::Tls, hec);
  }
  co_return finish(co_await exchange(stream, lower, wire, body_limit, head, deadline));
}

asio::awaitable<Outcome> send_plain(std::shared_ptr<Client::Shared> shared, Target target,
                                    std::string wire, std::size_t body_limit, bool head,
                                    bool repeatable, Deadline deadline) {
  auto executor = co_await asio::this_coro::executor;

  if (auto stream = shared->take(target.pool_key, executor)) {
    Exchange ex = co_await exchange(*stream, *stream, wire, body_limit, head, deadline);
    if (!ex.error) {
      if (ex.reusable) {
        shared->put(target.pool_key, std::move(stream));
      }
      co_return std::move(*ex.response);
    }
    // The server may have dropped the idle connection just as the request went out: that alone
    // is worth one more try on a fresh connection. Anything later is the reply's fault. A request
    // that went out whole may have been acted on, so only a read is sent twice.
    if (ex.received_any || ex.error->kind() == Error::Kind::Timeout ||
        (ex.written && !repeatable)) {
      co_return std::move(*ex.error);
    }
  }

  auto stream = std::make_unique<beast::tcp_stream>(executor);
  auto failed = co_await connect(*stream, target,
                                 earlier(deadline, after_now(shared->settings.connect_timeout)));
  if (failed) {
    co_return std::move(*failed);
  }
  Exchange ex = co_await exchange(*stream, *stream, wire, body_limit, head, deadline);
  if (!ex.error && ex.reusable) {
    shared->put(target.pool_key, std::move(stream));
  }
  co_return finish(std::move(ex));
}

asio::awaitable<Outcome> run(std::shared_ptr<Client::Shared> shared, Request request) {
  const auto start = Clock::now();
  auto parsed = parse_target(request.url);
  if (auto* error = std::get_if<Error>(&parsed)) {
    co_return std::move(*error);
  }
  Target target = std::move(std::get<Target>(parsed));
  auto built = build_wire(request, target, target.tls);
  if (auto* error = std::get_if<Error>(&built)) {
    co_return std::move(*error);
  }
  const auto timeout = request.timeout ? request.timeout : shared->settings.request_timeout;
  const Deadline deadline =
      timeout ? wexo_runtime::deadline_after(start, *timeout) : Deadline(std::nullopt);
  const bool head = request.method == "HEAD";
  if (target.tls) {
    co_return co_await send_tls(std::move(shared), std::move(target),
                                std::move(std::get<std::string>(built)), request.body_limit, head,
                                deadline);
  }
  const bool repeatable = request.repeatable || request.method == "GET" || head;
  co_return co_await send_plain(std::move(shared), std::move(target),
                                std::move(std::get<std::string>(built)), request.body_limit, head,
                                repeatable, deadline);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) {
      return std::string_view(v);
    }
  }
  return std::nullopt;
}

std::optional<int> Error::os_error() const {
  if (m_code && (m_code.category() == boost::system::system_category() ||
                 m_code.category() == boost::system::generic_category())) {
    return m_code.value();
  }
  return std::nullopt;
}

bool Error::is_timeout() const {
  return m_kind == Kind::Timeout || os_error() == ETIMEDOUT;
}

std::string_view error_kind_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Timeout:
      return "timed out";
    case Error::Kind::InvalidUrl:
      return "invalid URL";
    case Error::Kind::InvalidRequest:
      return "invalid request";
    case Error::Kind::Resolve:
      return "name lookup";
    case Error::Kind::Connect:
      return "connect";
    case Error::Kind::Tls:
      return "TLS";
    case Error::Kind::Send:
      return "send";
    case Error::Kind::Receive:
      return "receive";
    case Error::Kind::Protocol:
      return "bad reply";
    case Error::Kind::BodyTooLarge:
      return "reply body too large";
  }
  return "error";
}

std::string Error::message() const {
  std::string text(error_kind_name(m_kind));
  if (!m_detail.empty()) {
    text += fmt::format(" ({})", m_detail);
  }
  if (m_code) {
    text += fmt::format(": {}", m_code.message());
  }
  return text;
}

Client::Client(Settings settings) : m_shared(std::make_shared<Shared>(std::move(settings))) {}

const Settings& Client::settings() const {
  return m_shared->settings;
}

asio::awaitable<Outcome> Client::send(Request request) const {
  // The coroutine holds the shared state, not this handle, so the handle may go first.
  return run(m_shared, std::move(request));
}

std::size_t Client::idle_connections() const {
  std::lock_guard lock(m_shared->mutex);
  m_shared->sweep_locked(Clock::now());
  std::size_t n = 0;
  for (const auto& [key, list] : m_shared->idle) {
    n += list.size();
  }
  return n;
}

}  // namespace wexo_upnp::http
