// Raw bytes as one HTTP request through the NOTIFY handler, without sockets: Beast parses the
// head from the buffer the way the connection does, and the rest of the input is the body.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "events/gena_http.h"

namespace {

namespace asio = wexo_events::asio;
namespace http = wexo_events::http;
using wexo_events::BodyRead;
using Parser = http::request_parser<http::string_body>;

// Serves the body from the bytes left after the head. It keeps a reference to the parser and a
// view of the input, so both must outlive it; read completes without suspending.
class BufferBody final : public wexo_events::BodySource {
 public:
  BufferBody(Parser& parser, std::string_view rest) : m_parser(parser), m_rest(rest) {}

  asio::awaitable<BodyRead> read(std::size_t limit) override { co_return read_now(limit); }

 private:
  BodyRead read_now(std::size_t limit) {
    if (!m_parser.is_done()) {
      // A declared length above the limit is refused before any body byte is parsed. The limit set
      // below catches bodies that declare no length, such as chunked ones.
      const auto declared = m_parser.content_length();
      if (declared && *declared > limit) {
        return BodyRead{BodyRead::Status::too_large, {}, {}};
      }
      m_parser.body_limit(limit);
      // Eager parsing lets one put run on through the body instead of stopping after each piece.
      m_parser.eager(true);
      boost::beast::error_code error;
      while (!m_parser.is_done() && !m_rest.empty()) {
        const std::size_t used = m_parser.put(asio::buffer(m_rest.data(), m_rest.size()), error);
        m_rest.remove_prefix(used);
        // No further input will arrive, so an incomplete piece ends the loop and put_eof decides
        // the outcome.
        if (error == http::error::need_more) {
          break;
        }
        if (error == http::error::body_limit) {
          return BodyRead{BodyRead::Status::too_large, {}, {}};
        }
        // A put that consumes nothing without an error would otherwise repeat forever.
        if (error || used == 0) {
          return BodyRead{BodyRead::Status::failed, {}, {}};
        }
      }
      if (!m_parser.is_done()) {
        // The end of the input stands for a closed connection: with Content-Length 10 and 4 bytes
        // present, the parser stays unfinished and the read fails.
        m_parser.put_eof(error);
      }
      if (!m_parser.is_done()) {
        return BodyRead{BodyRead::Status::failed, {}, {}};
      }
    }
    return BodyRead{BodyRead::Status::ok, std::move(m_parser.get().body()), {}};
  }

  Parser& m_parser;
  std::string_view m_rest;
};

class AllowAll final : public wexo_events::NotifyGate {
 public:
  bool accept(std::string_view, wexo_events::Service, const asio::ip::address&,
              std::string_view) const override {
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Parser parser;
  // Beast checks a declared Content-Length against its default limit while parsing the head, which
  // would end the run here before the handler could answer 413.
  parser.body_limit(boost::none);
  boost::beast::error_code error;
  const std::size_t head = parser.put(asio::buffer(input.data(), input.size()), error);
  if (error || !parser.is_header_done()) {
    return 0;
  }
  input.remove_prefix(head);
  BufferBody body(parser, input);

  // The coroutine uses the channel, body and parser until io.run() returns, so they are declared
  // in this scope. Status starts at 0, which the final check rejects if the handler never
  // completes.
  auto [events, receiver] = wexo_runtime::make_channel<wexo_events::GenaEvent>();
  asio::io_context io;
  int status = 0;
  asio::co_spawn(io,
                 wexo_events::handle(wexo_events::request_from_header(
                                         parser.get(), asio::ip::address_v4::loopback(), body),
                                     events, std::make_shared<AllowAll>()),
                 [&status](std::exception_ptr failure, wexo_events::Response response) {
                   if (failure) {
                     std::abort();  // the handler never fails
                   }
                   status = response.result_int();
                 });
  io.run();
  const bool forwarded = receiver.try_receive().has_value();
  // An event must be in the channel exactly when the answer is 200: a 200 without one aborts, and
  // so does a 400 with one.
  if ((status == 200) != forwarded || (status != 200 && status != 400 && status != 404 &&
                                       status != 405 && status != 412 && status != 413)) {
    std::abort();
  }
  return 0;
}
