#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "upnp/soap.h"

// A SOAP reply as the client reads it: the first line is the action name, the rest the body,
// decoded the lossy way and then read for a fault or the action's response. Decoding twice must
// change nothing: the first pass leaves only well-formed UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view action =
      newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? input : input.substr(newline + 1);
  const std::string decoded = wexo_upnp::soap::decode_utf8_lossy(body);
  if (wexo_upnp::soap::decode_utf8_lossy(decoded) != decoded) {
    std::abort();
  }
  (void)wexo_upnp::soap::parse_response(decoded, action);
  return 0;
}
