/*
 * Checks the parts of the SOAP client that need no speaker and no runtime, by plain function
 * calls. They follow a call's path: a Service supplies path and type, build_envelope writes the
 * body, decode_utf8_lossy and then parse_response turn the answer into a Reply or an error, and
 * map_http_error translates a transport failure. Most tests walk a table of cases and print the
 * case on failure. Many expected texts are compared exactly, so a change of wording in the client
 * has to be made here too.
 */
#include "upnp/soap.h"

#include <gtest/gtest.h>

#include "model/text.h"

#include <cerrno>

namespace {

using namespace std::chrono_literals;
using wexo_model::WexoError;
using wexo_upnp::http::Error;
namespace soap = wexo_upnp::soap;
using soap::Service;

TEST(SoapService, FromShortTakesExactKeysOnly) {
  // The round trip over the whole list catches a service whose short key is not recognised when
  // read back.
  for (Service s : soap::kAllServices) {
    EXPECT_EQ(Service::from_short(s.short_key()), s) << s.name();
  }
  EXPECT_EQ(Service::from_short("grc"), Service::GroupRenderingControl);
  EXPECT_EQ(Service::from_short("alarm"), Service::AlarmClock);
  // Near misses: other case, surrounding blanks, extra characters and the full name. The lookup
  // neither trims nor folds case, so a caller has to do that itself.
  for (const char* text : {"GRC", "", "grcx", "avt ", " rc", "avt/", "AVTransport"}) {
    EXPECT_EQ(Service::from_short(text), std::nullopt) << text;
  }
}

TEST(SoapService, PathsAndTypesAreTheSpeakersOwn) {
  const Service avt = Service::AVTransport;
  EXPECT_EQ(avt.control_path(), "/MediaRenderer/AVTransport/Control");
  EXPECT_EQ(avt.event_path(), "/MediaRenderer/AVTransport/Event");
  EXPECT_EQ(avt.service_type(), "urn:schemas-upnp-org:service:AVTransport:1");
  EXPECT_EQ(avt.name(), "AVTransport");
  const Service zgt = Service::ZoneGroupTopology;
  // This path has no device part such as MediaRenderer in front, so a control path cannot be built
  // from the service's name alone, as the service type can.
  EXPECT_EQ(zgt.control_path(), "/ZoneGroupTopology/Control");
  EXPECT_EQ(zgt.event_path(), "/ZoneGroupTopology/Event");
  // A bare enumerator has no member functions, so it is wrapped in a Service first.
  EXPECT_EQ(Service(Service::ContentDirectory).control_path(),
            "/MediaServer/ContentDirectory/Control");
  EXPECT_EQ(Service(Service::DeviceProperties).short_key(), "dp");
  // Every service type names the service itself.
  for (Service s : soap::kAllServices) {
    EXPECT_EQ(s.service_type(), "urn:schemas-upnp-org:service:" + std::string(s.name()) + ":1");
  }
}

TEST(SoapClientSettings, ConnectDeadlineIsCappedAtThreeSeconds) {
  struct Case {
    std::chrono::milliseconds command;
    std::chrono::milliseconds connect;
  };
  // The connect deadline is the smaller of the command timeout and 3 s: 10 s gives 3 s, while 250
  // ms stays 250 ms. Connecting is thus never allowed longer than the whole request.
  for (const Case& c : {Case{10s, 3s}, Case{2s, 2s}, Case{3s, 3s}, Case{250ms, 250ms}}) {
    const auto settings = soap::SoapClient::settings_for(c.command);
    EXPECT_EQ(settings.request_timeout, c.command);
    EXPECT_EQ(settings.connect_timeout, c.connect) << c.command.count();
    // The idle time does not depend on the command timeout.
    EXPECT_EQ(settings.idle_timeout, 30s);
  }
}

// The whole text is compared, so added whitespace or another order of attributes fails. The
// arguments appear in the order they were given.
TEST(SoapEnvelope, ExactBytes) {
  EXPECT_EQ(
      soap::build_envelope(Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
      "<InstanceID>0</InstanceID><Speed>1</Speed></u:Play></s:Body></s:Envelope>");
}

TEST(SoapEnvelope, ValuesAreEscapedNamesAreNot) {
  // The value holds all five characters that XML escapes. The name "x&y" goes in as it is and
  // makes the envelope malformed, so callers must pass names that are valid XML.
  const std::string body = soap::build_envelope(Service::ContentDirectory, "Browse",
                                                {{"Filter", "a&b <c> \"d\" 'e'"}, {"x&y", "1"}});
  EXPECT_NE(body.find("<Filter>a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;</Filter>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<x&y>1</x&y>"), std::string::npos) << body;
}

TEST(SoapEnvelope, EmptyArgumentListGivesAnEmptyActionElement) {
  // Without arguments the element is still written as a start tag and an end tag, not in the
  // self-closing form.
  const std::string body = soap::build_envelope(Service::RenderingControl, "Stop", {});
  EXPECT_NE(body.find("<u:Stop xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
                      "</u:Stop></s:Body>"),
            std::string::npos)
      << body;
}

// The inner text is inserted unescaped and unchecked, so a test can put any markup into the body.
std::string envelope(std::string_view inner) {
  return "<?xml version=\"1.0\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
         std::string(inner) + "</s:Body></s:Envelope>";
}

// The argument becomes the whole content of detail, so a case can leave out UPnPError or parts of
// it and still be a fault.
std::string fault(std::string_view upnp_error) {
  return envelope(
      "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>" +
      std::string(upnp_error) + "</detail></s:Fault>");
}

TEST(SoapParseResponse, Faults) {
  struct Case {
    std::string body;
    int32_t code;
    std::string description;
  };
  // A code that is absent or unreadable gives -1 and the reply remains a fault. Blanks around the
  // number are dropped and a sign is accepted, so "+12" is 12. The number must be whole and fit 32
  // bits: "7o1" is not cut to 7, and 99999999999 is too large.
  const Case cases[] = {
      {fault("<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>\n  701 \n"
             "</errorCode><errorDescription>Transition not available</errorDescription>"
             "</UPnPError>"),
       701, "Transition not available"},
      {fault("<UPnPError><errorCode>+12</errorCode></UPnPError>"), 12, ""},
      {fault("<UPnPError><errorCode>-5</errorCode></UPnPError>"), -5, ""},
      {fault("<UPnPError><errorCode>7o1</errorCode></UPnPError>"), -1, ""},
      {fault("<UPnPError><errorCode>99999999999</errorCode></UPnPError>"), -1, ""},
      {fault("<UPnPError><errorCode></errorCode></UPnPError>"), -1, ""},
      {fault("<UPnPError><errorDescription>no code</errorDescription></UPnPError>"), -1, "no code"},
      // A leaf's text is kept as it is: the description is not trimmed.
      {fault("<UPnPError><errorCode>402</errorCode><errorDescription> Invalid Args "
             "</errorDescription></UPnPError>"),
       402, " Invalid Args "},
      {fault(""), -1, ""},
      // The code is a direct child of UPnPError, nothing deeper.
      {fault("<UPnPError><x><errorCode>714</errorCode></x></UPnPError>"), -1, ""},
      // A speaker's description reaches a toast: it keeps to the metadata bound.
      {fault("<UPnPError><errorCode>701</errorCode><errorDescription>" + std::string(100000, 'd') +
             "</errorDescription></UPnPError>"),
       701, std::string(wexo_model::kMaxMetadataTextBytes, 'd')},
  };
  // No body here contains a PlayResponse, yet the error is the fault and not a missing response:
  // the fault has to be looked for first.
  for (const Case& c : cases) {
    const auto reply = soap::parse_response(c.body, "Play");
    ASSERT_FALSE(reply.ok()) << c.body;
    EXPECT_EQ(reply.error(), WexoError::upnp_fault(c.code, c.description)) << c.body;
  }
}

TEST(SoapParseResponse, Replies) {
  const auto volume = soap::parse_response(
      envelope("<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
               "<CurrentVolume>27</CurrentVolume></u:GetVolumeResponse>"),
      "GetVolume");
  ASSERT_TRUE(volume.ok()) << volume.error().display();
  // The whole map is compared, so the xmlns attribute must not turn up as an entry.
  EXPECT_EQ(volume.value(), (soap::Reply{{"CurrentVolume", "27"}}));

  // Names are compared without prefixes; of two children with one name the later wins; texts
  // are not trimmed.
  const auto info = soap::parse_response(
      envelope("<x:GetInfoResponse><y:A> 1 </y:A><B></B><A>2</A><C>3</C></x:GetInfoResponse>"),
      "GetInfo");
  ASSERT_TRUE(info.ok()) << info.error().display();
  // A is first " 1 " and is then overwritten by "2". B is present with an empty text, not left
  // out. The prefixes x and y are never declared, and the reader accepts that.
  EXPECT_EQ(info.value(), (soap::Reply{{"A", "2"}, {"B", ""}, {"C", "3"}}));

  const auto play = soap::parse_response(envelope("<u:PlayResponse/>"), "Play");
  ASSERT_TRUE(play.ok());
  // An action that returns nothing is a success with an empty map.
  EXPECT_TRUE(play->empty());
}

TEST(SoapParseResponse, UnreadableReplies) {
  struct Case {
    std::string body;
    std::string text;
  };
  // There are two kinds of failure. The first two bodies are well-formed but lack the expected
  // element; the last two stop the XML reader, and the message then starts with the action and
  // "xml: ".
  const Case cases[] = {
      {envelope("<u:PlayResponse/>"), "missing GetVolumeResponse"},
      {"<html><body><h1>404 Not Found</h1></body></html>", "missing GetVolumeResponse"},
      {"", "GetVolume response: xml: "},
      {"<a><b></a>", "GetVolume response: xml: mismatched end tag"},
  };
  for (const Case& c : cases) {
    const auto reply = soap::parse_response(c.body, "GetVolume");
    ASSERT_FALSE(reply.ok()) << c.body;
    EXPECT_TRUE(reply.error().is(WexoError::Kind::Parse)) << reply.error().display();
    // Only the start is compared, since the XML reader may add details of its own.
    EXPECT_TRUE(reply.error().text().starts_with(c.text)) << reply.error().text();
  }
}

TEST(SoapDecode, InvalidUtf8BecomesReplacementCharacters) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\xBC"
  // directly before "che" would swallow the c. In the invalid cases the number of replacements
  // matters: E2 82 is a valid beginning and gives one, whereas C0 can begin nothing, so C0 AF
  // gives two. F4 90 lies above the last code point, so each of its four bytes is replaced.
  const Case cases[] = {
      {"plain", "plain"},
      {"K\xC3\xBC"
       "che \xE2\x82\xAC \xF0\x9F\x8E\xB5",
       "K\xC3\xBC"
       "che \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      // A truncated sequence is one replacement, and the byte that cut it short starts afresh.
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xF0\x9F\x8E", r},
      // Overlong forms and surrogates: every byte on its own.
      {"\xC0\xAF", r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soap::decode_utf8_lossy(c.in), c.out) << c.in;
  }
  // The reply reader gets the decoded text: a bad byte does not stop the parse.
  const auto reply = soap::parse_response(
      soap::decode_utf8_lossy(envelope("<u:GetXResponse><Name>Caf\xE9</Name></u:GetXResponse>")),
      "GetX");
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  // The tags after the bad byte are intact, so only the byte itself is replaced.
  EXPECT_EQ(reply->at("Name"), "Caf" + r);
}

TEST(SoapStatusText, ReasonPhrases) {
  EXPECT_EQ(soap::status_text(404), "404 Not Found");
  EXPECT_EQ(soap::status_text(412), "412 Precondition Failed");
  EXPECT_EQ(soap::status_text(200), "200 OK");
  EXPECT_EQ(soap::status_text(301), "301 Moved Permanently");
  EXPECT_EQ(soap::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(soap::status_text(503), "503 Service Unavailable");
  // A code without a known phrase keeps its number and gets a fixed placeholder. 299 shows that it
  // does not borrow the phrase of its class either.
  EXPECT_EQ(soap::status_text(599), "599 <unknown status code>");
  EXPECT_EQ(soap::status_text(299), "299 <unknown status code>");
}

// The number is used as it is in the system category, the form in which a failed socket call
// reports its errno.
Error os_error(Error::Kind kind, int number) {
  return Error(kind, wexo_upnp::http::ErrorCode(number, boost::system::system_category()));
}

TEST(SoapMapHttpError, TimeoutThenDeniedNetworkThenUnreachable) {
  const std::string target = "http://192.168.1.20:1400";
  // Expected in full, with the target inside. is_local_network_denied recognises this error by the
  // opening words, so the two must change together.
  const std::string denied = "Local network access is blocked (EHOSTUNREACH to " + target + ")";
  struct Case {
    Error error;
    // The errno that counts as a denied network, or nothing where there is no such denial. Passing
    // it in lets both situations be tested on every platform.
    std::optional<int> denied_errno;
    WexoError expected;
  };
  // The order of the checks decides. A timeout comes first, whether it is the client's own or
  // ETIMEDOUT from the system. Next comes the denial errno, shown for connecting and for sending.
  // The rest is unreachable, even an invalid URL or an oversized body. Error 65 without a denial
  // errno is unreachable as well.
  const Case cases[] = {
      {Error(Error::Kind::Timeout), 65, WexoError::timeout()},
      {os_error(Error::Kind::Connect, ETIMEDOUT), 65, WexoError::timeout()},
      // The client's own deadline outranks the denial errno.
      {os_error(Error::Kind::Timeout, 65), 65, WexoError::timeout()},
      {os_error(Error::Kind::Connect, 65), 65, WexoError::io(denied)},
      {os_error(Error::Kind::Send, 65), 65, WexoError::io(denied)},
      {os_error(Error::Kind::Connect, 65), std::nullopt, WexoError::unreachable(target)},
      {os_error(Error::Kind::Connect, ECONNREFUSED), 65, WexoError::unreachable(target)},
      {os_error(Error::Kind::Receive, ECONNRESET), 65, WexoError::unreachable(target)},
      {Error(Error::Kind::InvalidUrl, {}, "x"), 65, WexoError::unreachable(target)},
      {Error(Error::Kind::BodyTooLarge), 65, WexoError::unreachable(target)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soap::map_http_error(c.error, target, c.denied_errno), c.expected)
        << c.error.message();
  }
}

TEST(SoapMapHttpError, DenialIsAMacOnlyClassification) {
#if defined(__APPLE__)
  EXPECT_EQ(soap::kLocalNetworkDeniedErrno, EHOSTUNREACH);
#else
  // Linux reports no such denial; an EHOSTUNREACH here is a speaker that is off.
  EXPECT_EQ(soap::kLocalNetworkDeniedErrno, std::nullopt);
  // Without a third argument the platform's own constant applies, which is empty here.
  EXPECT_EQ(soap::map_http_error(os_error(Error::Kind::Connect, EHOSTUNREACH), "http://h:1400"),
            WexoError::unreachable("http://h:1400"));
  // The number that the table above treats as a denial means nothing special on this platform.
  EXPECT_EQ(soap::map_http_error(os_error(Error::Kind::Connect, 65), "http://h:1400"),
            WexoError::unreachable("http://h:1400"));
#endif
}

TEST(SoapLocalNetworkDenied, OnlyTheDenialError) {
  // The errno is passed explicitly, so the denial can be produced on a platform that has none of
  // its own.
  const WexoError denied =
      soap::map_http_error(os_error(Error::Kind::Connect, 65), "http://h:1400", 65);
  EXPECT_TRUE(soap::is_local_network_denied(denied));
  // The text may end before the bracketed details: the opening words are enough.
  EXPECT_TRUE(soap::is_local_network_denied(WexoError::io("Local network access is blocked")));
  // Both the kind and the opening words must fit. The list has a lower-case first letter, a text
  // that is one ending short, and the right words under the unreachable and parse kinds.
  for (const WexoError& other :
       {WexoError::io("local network access is blocked"),
        WexoError::io("Local network access is block"), WexoError::io("GET x: HTTP 404 Not Found"),
        WexoError::unreachable("Local network access is blocked (x)"),
        WexoError::parse("Local network access is blocked (x)"), WexoError::timeout()}) {
    EXPECT_FALSE(soap::is_local_network_denied(other)) << other.display();
  }
}

}  // namespace
