#include "events/notify_text.h"

#include <gtest/gtest.h>

#include <string>

namespace wexo_events {
namespace {

TEST(Utf8Lossy, ReplacesEachIllFormedSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain <xml/>", "plain <xml/>"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      // A truncated sequence is one replacement, and the byte that broke it is read afresh.
      {"\xE2\x82"
       "b",
       r + "b"},
      {"\xF0\x9F\x8E", r},
      {"\xE2\x82\xC3\xA9", r + "\xC3\xA9"},
      // Overlong forms, surrogates and code points past U+10FFFF: every byte on its own.
      {"\xC0\xAF", r + r},
      {"\xE0\x80\xAF", r + r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\x80\xBF", r + r},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
  }
}

TEST(CallbackPath, SplitsTargetIdAndShortKey) {
  const auto path = parse_callback_path(request_path("//RINCON_1/cd/?q=/x"));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->target_id, "RINCON_1");
  EXPECT_EQ(path->service, wexo_upnp::soap::Service::ContentDirectory);
  EXPECT_EQ(request_path("http://host"), "/");
  EXPECT_EQ(request_path("http://host?x=/a/b"), "/");
  EXPECT_EQ(request_path("/a/b#frag"), "/a/b");
  EXPECT_FALSE(parse_callback_path("////"));
}

}  // namespace
}  // namespace wexo_events
