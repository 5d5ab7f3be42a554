// Programs started with an argument list: what they answer, how they ended,
// and that a runaway is ended with everything it started.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"

namespace {

TEST(RunProcess, ExitCodesOutputsAndSignals) {
  struct Case {
    const char* script;
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {"exit 0", 0, "", ""},
      {"echo hi; exit 3", 3, "hi\n", ""},
      {"echo oops >&2; exit 1", 1, "", "oops\n"},
      {"kill -TERM $$", 128 + SIGTERM, "", ""},
      // An argument is one word whatever it holds: no shell reads it.
      {"printf '%s|' \"$1\"", 0, "a b; rm -rf /tmp/x|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const TProcessResult r = RunProcess("/bin/sh", {"-c", c.script, "sh", "a b; rm -rf /tmp/x"});
    EXPECT_EQ(r.ExitCode, c.code);
    EXPECT_EQ(r.StdOut, c.out);
    EXPECT_EQ(r.StdErr, c.err);
    EXPECT_FALSE(r.TimedOut);
  }
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotBlock) {
  // More than a pipe holds on each stream, written interleaved.
  const TProcessResult r = RunProcess(
      "/bin/sh", {"-c", "i=0; while [ $i -lt 200 ]; do head -c 1000 /dev/zero; head -c 1000 /dev/zero >&2; "
                        "i=$((i+1)); done"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.StdOut.size(), 200000u);
  EXPECT_EQ(r.StdErr.size(), 200000u);
}

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
  const auto start = std::chrono::steady_clock::now();
  // The grandchild holds stdout open; it must die with the group.
  const TProcessResult r =
      RunProcess("/bin/sh", {"-c", "sleep 30 & echo started; wait"}, std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 128 + SIGKILL);
  EXPECT_EQ(r.StdOut, "started\n");
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(RunProcess, MissingProgramRaises) {
  try {
    RunProcess("qn-no-such-program", {});
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("qn-no-such-program"), std::string::npos) << e.what();
  }
}

}  // namespace
