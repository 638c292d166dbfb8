/*
 * Checks log filtering, escaping and line layout by direct calls, then checks real standard output
 * through a child process. A child is needed because an installed log output stays in force for
 * its whole process, so each environment needs a fresh one. run_child starts it with a chosen
 * environment and collects its lines, rests checks and strips the time and level, and the tests
 * compare what remains with the catalogue entries that a predicate selects.
 */
#include "runtime/log.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "log_catalogue.h"

// POSIX leaves this declaration to the program; run_child copies the parent's environment from it.
extern char** environ;

namespace wexo_runtime::log {
namespace {

using testing::catalogue;
using testing::CatalogueEvent;

// Empty pieces between commas are skipped as long as one directive remains, which is why
// "info,,wexo_core=debug," parses and " , ," does not.
TEST(LogFilter, WhichValuesParse) {
  const std::pair<const char*, bool> cases[] = {
      {"info", true},
      {"INFO", true},
      {"off", true},
      {" debug , wexo_core::live = trace ", true},
      {"info,,wexo_core=debug,", true},
      {"wexo_core=loud", false},       // not a level
      {"info,wexo_core=loud", false},  // one bad directive rejects the whole value
      {"wexo_core", false},            // a target needs "=level"
      {"=info", false},
      {"wexo_core=", false},
      {"a=b=info", false},
      {"wexo_core[span]=debug", false},
      {"3", false},
      {"", false},  // no directive at all: treated as unset
      {" , ,", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(Filter::parse(text).has_value(), valid) << '"' << text << '"';
  }
}

// For wexo_core::engine both "wexo" and "wexo_core" match and the longer one wins. Matching is by
// plain text prefix, not by "::" parts: "wexo" also decides for wexo_events.
TEST(LogFilter, LongestMatchingTargetDecides) {
  auto f = Filter::parse("warn,wexo=info,wexo_core=off,wexo_core::live=trace,wexo_core=error");
  ASSERT_TRUE(f);
  struct Case {
    Level level;
    const char* target;
    bool written;
  };
  const Case cases[] = {
      {Level::trace, "wexo_core::live", true},
      {Level::warn, "wexo_core::engine", false},  // wexo_core=error (the later one) decides
      {Level::error, "wexo_core::engine", true},
      {Level::info, "wexo_events", true},  // "wexo" covers it
      {Level::debug, "wexo_events", false},
      {Level::info, "other", false},  // only the bare level matches
      {Level::warn, "other", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f->enabled(c.level, c.target), c.written) << c.target << " " << level_label(c.level);
  }
  // The maximum is taken over all directives, so the single trace directive for wexo_core::live
  // raises it although the bare level is only warn.
  EXPECT_EQ(f->max_level(), LevelFilter::trace);

  // Without a bare level, targets that nothing names are not written.
  auto soap = Filter::parse("wexo_upnp::soap=trace");
  ASSERT_TRUE(soap);
  EXPECT_FALSE(soap->enabled(Level::error, "wexo_core"));
  EXPECT_TRUE(soap->enabled(Level::trace, "wexo_upnp::soap"));

  // The fallback: "info" with error for anything unnamed.
  const Filter fallback = Filter::from_env_value("\xff");
  // from_env_value gives a usable filter even for text that does not parse, here a byte that is
  // not UTF-8.
  EXPECT_TRUE(fallback.enabled(Level::info, "anything"));
  EXPECT_FALSE(fallback.enabled(Level::debug, "anything"));
}

TEST(LogLine, EscapesWhatWouldBreakTheLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {"a\nb", "a\\nb"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[2Jred", "\\x1b[2Jred"},
      {std::string_view("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // ordinary UTF-8 stays
      {"c1 \xc2\x85 \xc2\x9b", "c1 \\u{85} \\u{9b}"},
      {"ls \xe2\x80\xa8 rlo \xe2\x80\xae", "ls \\u{2028} rlo \\u{202e}"},
      {"bad \xff\xc3", "bad \\xff\\xc3"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escape(in), out);
  }
}

TEST(LogLine, ExactLayout) {
  using namespace std::chrono;
  // The extra 789 nanoseconds must be cut off, not rounded into the six printed digits. They also
  // make the sum a nanosecond count, hence the explicit cast below for clocks with a coarser tick.
  const auto time = sys_days(year(2025) / 3 / 1) + hours(8) + minutes(5) + seconds(9) +
                    microseconds(123456) + nanoseconds(789);
  const Field fields[] = {{"url", "http://127.0.0.1:1400"}, {"error", "a\nb"}};
  const Event warn{Level::warn, "wexo_core::engine", "topology fetch failed", fields};
  EXPECT_EQ(format_line(warn,
                        system_clock::time_point(
                            duration_cast<system_clock::duration>(time.time_since_epoch())),
                        false),
            "2025-03-01T08:05:09.123456Z  WARN topology fetch failed url=http://127.0.0.1:1400 "
            "error=a\\nb\n");
  // The default time point is the epoch. The target "x" is absent from the expected line, since
  // the layout has no place for it.
  const Event trace{Level::trace, "x", "m", {}};
  EXPECT_EQ(format_line(trace, system_clock::time_point(), true),
            "\x1b[2m1970-01-01T00:00:00.000000Z\x1b[0m \x1b[35mTRACE\x1b[0m m\n");
}

// ---- the real output, read from a child process ----

struct ChildOutput {
  // Stays -1 when the child could not be started, and is also -1 when a signal ended it, so a
  // check for 0 catches both.
  int exit_code = -1;
  std::vector<std::string> lines;
};

// Runs the log child with the current environment minus WEXO_LOG and NO_COLOR, plus `set`.
ChildOutput run_child(const char* mode, const std::map<std::string, std::string>& set) {
  // Both variables are removed first so that the developer's own settings cannot change a result,
  // and so that a value from `set` is the only entry of its name.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("WEXO_LOG=") || entry.starts_with("NO_COLOR=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) {
    env.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not grow or change from here until
  // the spawn.
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  // The environment, like argv, is ended by a null pointer.
  envp.push_back(nullptr);
  // Local copies, because argv needs pointers to non-const characters.
  std::string path = WEXO_LOG_CHILD;
  std::string mode_arg = mode;
  char* argv[] = {path.data(), mode_arg.data(), nullptr};

  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added: the write end must become standard output
  // before its original descriptor is closed. Standard error is left alone, so the child's
  // "installed=" line does not mix with the log lines.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so the message below is made
  // from rc.
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end before reading; otherwise the pipe would never report
  // its end and the loop would hang.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    ADD_FAILURE() << "could not start " << path << ": " << std::strerror(rc);
    return {};
  }
  std::string out;
  char buf[4096];
  // Reads to the end before waiting for the child: a child that filled the pipe would block in its
  // write and never exit. An interrupted read is repeated; another error ends the loop like the
  // end of output.
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  ChildOutput result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Checked on the raw text, because getline returns an unfinished last line just like a finished
  // one.
  EXPECT_TRUE(out.empty() || out.back() == '\n') << "every line ends with a line end";
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    result.lines.push_back(line);
  }
  return result;
}

// "2025-03-01T08:05:09.123456Z": digits where the pattern has '9'.
bool is_time(std::string_view s) {
  // Only the shape is compared, so a month of 99 would pass.
  constexpr std::string_view kPattern = "9999-99-99T99:99:99.999999Z";
  if (s.size() != kPattern.size()) {
    return false;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    const bool ok = kPattern[i] == '9' ? (s[i] >= '0' && s[i] <= '9') : s[i] == kPattern[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Labels are padded on the left to five characters, which keeps the message at a fixed column.
bool is_level(std::string_view s) {
  for (std::string_view l : {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"}) {
    if (s == l) {
      return true;
    }
  }
  return false;
}

// The "<message> <fields>" part of each plain line, checking the time and level layout.
std::vector<std::string> rests(const ChildOutput& out) {
  std::vector<std::string> r;
  for (const std::string& line : out.lines) {
    const std::string_view v(line);
    // The plain layout is 27 characters of time, a space, 5 of level and a space, so the rest
    // starts at 34 and a line with any message has at least 35. The length is tested first, which
    // keeps the later indexing in range.
    if (v.size() < 35 || !is_time(v.substr(0, 27)) || v[27] != ' ' || !is_level(v.substr(28, 5)) ||
        v[33] != ' ') {
      ADD_FAILURE() << "unexpected line layout: " << line;
      continue;
    }
    r.emplace_back(v.substr(34));
  }
  return r;
}

TEST(LogOutput, FilterTableOnTheCatalogue) {
  using Pred = std::function<bool(const CatalogueEvent&)>;
  // Relies on Level growing from error to trace: at_most(info) accepts error, warn and info.
  const auto at_most = [](Level max) {
    return [max](const CatalogueEvent& e) { return e.level <= max; };
  };
  struct Case {
    std::optional<std::string> wexo_log;  // none: unset
    Pred written;
  };
  const Case cases[] = {
      {std::nullopt, at_most(Level::info)},
      {"", at_most(Level::info)},
      {"debug", at_most(Level::debug)},
      {"wexo_upnp::soap=trace",
       [](const CatalogueEvent& e) { return std::string_view(e.target) == "wexo_upnp::soap"; }},
      {"info,wexo_core::live=debug",
       [](const CatalogueEvent& e) {
         // The live directive adds to the bare level: "subscriptions updated" at debug is
         // expected, but the debug event of wexo_core::art is not.
         return e.level <= Level::info ||
                (std::string_view(e.target) == "wexo_core::live" && e.level <= Level::debug);
       }},
      {"wexo_core=loud", at_most(Level::info)},
      {"\xff\xfe", at_most(Level::info)},  // not UTF-8
      {"off", [](const CatalogueEvent&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wexo_log ? "WEXO_LOG=\"" + *c.wexo_log + "\"" : "WEXO_LOG unset");
    // Colour is switched off because rests expects each line to start directly with the time.
    std::map<std::string, std::string> env{{"NO_COLOR", "1"}};
    if (c.wexo_log) {
      env["WEXO_LOG"] = *c.wexo_log;
    }
    const ChildOutput out = run_child("catalogue", env);
    ASSERT_EQ(out.exit_code, 0);
    std::vector<std::string> expected;
    // The vectors are compared whole, so a missing, extra or reordered line fails as well.
    for (const CatalogueEvent& e : catalogue()) {
      if (c.written(e)) {
        expected.push_back(e.rest());
      }
    }
    EXPECT_EQ(rests(out), expected);
  }
}

TEST(LogOutput, ColourUnlessNoColorIsSetAndNotEmpty) {
  struct Case {
    std::optional<std::string> no_color;
    bool colour;
  };
  const Case cases[] = {{std::nullopt, true}, {"", true}, {"1", false}};
  // Codes for the text colour of the level; the time is always dimmed instead.
  const std::map<log::Level, std::string> colour_of = {{Level::trace, "35"},
                                                       {Level::debug, "34"},
                                                       {Level::info, "32"},
                                                       {Level::warn, "33"},
                                                       {Level::error, "31"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color ? "NO_COLOR=\"" + *c.no_color + "\"" : "NO_COLOR unset");
    std::map<std::string, std::string> env{{"WEXO_LOG", "trace"}};
    if (c.no_color) {
      env["NO_COLOR"] = *c.no_color;
    }
    const ChildOutput out = run_child("catalogue", env);
    // At trace nothing is filtered out, so line i belongs to catalogue entry i. A differing count
    // stops the test before that pairing is used.
    ASSERT_EQ(out.lines.size(), catalogue().size());
    for (size_t i = 0; i < out.lines.size(); ++i) {
      const std::string& line = out.lines[i];
      if (!c.colour) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        continue;
      }
      // ESC[2m <time> ESC[0m ' ' ESC[3Xm <level> ESC[0m ' ' <rest>, nothing else styled.
      const CatalogueEvent& e = catalogue()[i];
      const std::string_view v(line);
      // The prefix is 4 + 27 + 5 + 5 + 5 + 5 = 51 characters, the same offsets the checks below
      // use, and at least one character of message must follow.
      ASSERT_GT(v.size(), 51u) << line;
      EXPECT_EQ(v.substr(0, 4), "\x1b[2m");
      EXPECT_TRUE(is_time(v.substr(4, 27))) << line;
      EXPECT_EQ(v.substr(31, 5), "\x1b[0m ");
      EXPECT_EQ(v.substr(36, 5), "\x1b[" + colour_of.at(e.level) + "m");
      EXPECT_EQ(v.substr(41, 5), level_label(e.level));
      EXPECT_EQ(v.substr(46, 5), "\x1b[0m ");
      EXPECT_EQ(v.substr(51), e.rest()) << "only time and level are styled";
    }
  }
}

TEST(LogOutput, HostileFieldStaysOnOneLine) {
  const ChildOutput out = run_child("hostile", {{"NO_COLOR", "1"}});
  ASSERT_EQ(out.exit_code, 0);
  // Had the line break been written raw, the forged text would have become a second line.
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(rests(out),
            std::vector<std::string>{"unparseable NOTIFY code=7 error=line one\\nFAKE  INFO "
                                     "forged\\r\\x1b[2J\\x07tab\\there \\xff\\xfe end"});
}

// The child installs from the environment first, which gives info here, then tries again with
// trace. A colour change would show too, since rests rejects a line that starts with an escape
// sequence.
TEST(LogOutput, FirstInstallationStaysInForce) {
  const ChildOutput out = run_child("twice", {{"NO_COLOR", "1"}});
  ASSERT_EQ(out.exit_code, 0);
  // The second installation asked for trace and colour; neither took effect.
  EXPECT_EQ(rests(out), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace wexo_runtime::log
