// The SOAP client's log events as a user sees them. A process of its own: the log sink is
// process-wide and its first installation wins.

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/runtime.h"
#include "sim/sim.h"
#include "upnp/soap.h"

namespace {

using namespace std::chrono_literals;
namespace soap = wexo_upnp::soap;
namespace log = wexo_runtime::log;

TEST(SoapLog, CallAndResponseEvents) {
  // The call is logged at DEBUG and its reply at TRACE, so the filter has to reach down to trace,
  // and it must be in place before the call is made.
  ASSERT_TRUE(log::install(*log::Filter::parse("wexo_upnp::soap=trace"), false));
  sim::Sim s(sim::Household::rooms(1));
  s.speaker(0).set_volume(12);
  auto rt = wexo_runtime::Runtime::start();
  ASSERT_TRUE(rt.ok());
  soap::SoapClient client(5s);

  ::testing::internal::CaptureStdout();
  // The capture holds this blocking call alone and ends before the first assertion, so a failure
  // message goes to the real stdout.
  const auto reply =
      (*rt)->block_on(client.call(s.speaker(0).base_url(), soap::Service::RenderingControl,
                                  "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}}));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reply.ok()) << reply.error().display();

  // The leading space leaves whatever precedes the level unchecked; the final newline shows that
  // nothing follows the arguments.
  const std::string call = " DEBUG soap call url=" + s.speaker(0).base_url() +
                           "/MediaRenderer/RenderingControl/Control action=GetVolume "
                           "args=[(\"InstanceID\", \"0\"), (\"Channel\", \"Master\")]\n";
  EXPECT_NE(out.find(call), std::string::npos) << out;
  const auto response = out.find(" TRACE soap response action=GetVolume body=");
  ASSERT_NE(response, std::string::npos) << out;
  // Searching from the response event onwards keeps an earlier match from counting.
  EXPECT_NE(out.find("<CurrentVolume>12</CurrentVolume>", response), std::string::npos) << out;
  EXPECT_LT(out.find(call), response);
}

}  // namespace
