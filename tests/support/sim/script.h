#pragma once

// What a speaker does with a request instead of (or on top of) answering it honestly. A script
// is attached to (service, action): the SOAP action name, "SUBSCRIBE" / "UNSUBSCRIBE" on the
// service's event path, or service "" with action "GET" for plain GETs. "*" matches any.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace wexo_sim {

// Answer HTTP 500 with a SOAP fault (UPnPError errorCode/errorDescription). No state changes.
struct Fault {
  int code = 501;
  std::string description;  // empty: no errorDescription element, as many firmwares send it
};
// Answer with this status and a non-SOAP body. No state changes.
struct HttpStatus {
  unsigned status = 500;
  std::string body = "<html><body>Error</body></html>";
  std::string content_type = "text/html";
};
// Answer with this exact body (non-XML, truncated, anything). No state changes.
struct RawReply {
  unsigned status = 200;
  std::string body;
  std::string content_type = "text/xml; charset=\"utf-8\"";
};
// Answer honestly after a pause (the state changes at once).
struct Delay {
  std::chrono::milliseconds time{0};
};
// Never answer; the connection stays open until the speaker or the simulator stops.
struct Hang {};
// Close the connection without answering.
struct Close {};
// Answer 200 with a chunked body that never ends: `head`, then `piece` over and over (every
// `pace`, or as fast as the client reads), until the client goes away.
struct Endless {
  std::string head = "<?xml version=\"1.0\"?><s:Envelope><s:Body>";
  std::string piece = "<a>";
  std::chrono::milliseconds pace{0};
};
// Answer honestly but leave these reply fields out (SOAP output arguments by element name, or
// HTTP headers of a GENA reply such as "SID" or "TIMEOUT").
struct Omit {
  std::vector<std::string> fields;
};

using Behaviour = std::variant<Fault, HttpStatus, RawReply, Delay, Hang, Close, Omit, Endless>;

struct ScriptOptions {
  int times = 0;                       // how many requests it applies to; 0: every one (persistent)
  std::chrono::milliseconds delay{0};  // pause before acting (before a Fault, a Close ...)
};

}  // namespace wexo_sim
