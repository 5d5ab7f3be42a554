// Work done in a forked child: what it wrote, how it ended, its limits, and
// the parent's descriptors that it must leave alone; a child program that
// cannot be started.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/ChildProcess.h"
#include "platform/rtl/Exceptions.h"

using namespace std::chrono_literals;

namespace {

// One row of the table below: body runs in the child with the descriptor it answers on, and the
// other fields are what the result must show. code holds an exit status or a signal number,
// depending on end.
struct EndCase {
  const char* name;
  std::function<int(int)> body;
  TChildEnd end;
  int code;
  const char* describe;
};

TEST(ChildProcess, TheParentLearnsHowTheChildEndedAndKeepsWhatItWrote) {
  // A body whose write fails returns 9, a status no row expects, so a broken channel cannot pass
  // for the intended end. An escaped exception must become status 1, except bad_alloc, which has
  // an end of its own.
  const EndCase cases[] = {
      {"answers", [](int fd) { return WriteAll(fd, "cells") ? 0 : 9; }, TChildEnd::Exited, 0,
       "ended with exit status 0"},
      {"fails", [](int fd) { return WriteAll(fd, "half") ? 3 : 9; }, TChildEnd::Exited, 3,
       "ended with exit status 3"},
      {"throws", [](int) -> int { throw std::runtime_error("x"); }, TChildEnd::Exited, 1,
       "ended with exit status 1"},
      {"no memory", [](int) -> int { throw std::bad_alloc(); }, TChildEnd::OutOfMemory, kChildOutOfMemory,
       "exceeded its memory limit"},
      {"killed", [](int fd) { WriteAll(fd, "partial"); kill(getpid(), SIGKILL); return 0; }, TChildEnd::Signalled,
       SIGKILL, "was killed by signal 9"},
      {"hangs", [](int) { for (;;) pause(); return 0; }, TChildEnd::TimedOut, 0, "timed out after 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 300 ms are what the hanging body runs into, and its expected text quotes them.
    const auto r = RunInChild(c.body, TChildLimits{0, 300ms});
    EXPECT_EQ(r.End, c.end);
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Describe(), c.describe);
    // Text written before a SIGKILL must still reach the parent, so the killed row is checked as
    // well as the normal one.
    if (std::string(c.name) == "answers") {
      EXPECT_EQ(r.Output, "cells");
    } else if (std::string(c.name) == "killed") {
      EXPECT_EQ(r.Output, "partial");
    }
  }
  EXPECT_EQ(RunInChild([](int) { return 0; }, TChildLimits{0, 60s}).Describe(), "ended with exit status 0");
  // Filled in by hand, so that the wording for whole seconds is checked without a child hanging
  // for a minute.
  TChildResult minute;
  minute.End = TChildEnd::TimedOut;
  minute.Limit = 60s;
  EXPECT_EQ(minute.Describe(), "timed out after 60 s");
}

TEST(ChildProcess, AnAnswerLargerThanThePipeArrivesWhole) {
  // 3 MiB is far more than a pipe buffers, so the child blocks in its write until the parent
  // reads. A parent that waited for the exit first would run into the time limit.
  const std::string big(3 << 20, 'x');
  const auto r = RunInChild([&big](int fd) { return WriteAll(fd, big) ? 0 : 1; }, TChildLimits{0, 60s});
  EXPECT_EQ(r.End, TChildEnd::Exited);
  EXPECT_EQ(r.Output.size(), big.size());
}

TEST(ChildProcess, TheChildSeesNoneOfTheParentsDescriptors) {
  // Stands for a database connection the parent holds open, on numbers
  // above the one the child's answer gets.
  int pair[2];
  ASSERT_EQ(pipe(pair), 0);
  // F_DUPFD picks the lowest free number from 40 up and leaves close-on-exec off. The low
  // originals are closed next, so just these two stay open.
  const int held[2] = {fcntl(pair[0], F_DUPFD, 40), fcntl(pair[1], F_DUPFD, 40)};
  close(pair[0]);
  close(pair[1]);
  const auto r = RunInChild(
      [&held](int fd) {
        // Status 2 means the answer did not get descriptor 3, and status 3 means a parent's
        // descriptor was still open, so the described status tells which check failed.
        if (fd != 3) return 2;
        for (int f : held)
          if (fcntl(f, F_GETFD) != -1 || errno != EBADF) return 3;
        return 0;
      },
      TChildLimits{0, 60s});
  EXPECT_EQ(r.Describe(), "ended with exit status 0");
  // The parent's ends stay usable.
  ASSERT_EQ(write(held[1], "k", 1), 1);
  // One byte fits the pipe's buffer, so the write above cannot block, and reading it back shows
  // that the child closed its own copies and not the parent's.
  char c = 0;
  EXPECT_EQ(read(held[0], &c, 1), 1);
  close(held[0]);
  close(held[1]);
}

#if defined(__SANITIZE_ADDRESS__)
#define QN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_TEST_ASAN 1
#endif
#endif

TEST(ChildProcess, AChildThatGrowsPastItsMemoryLimitEndsOutOfMemory) {
#if defined(QN_TEST_ASAN)
  GTEST_SKIP() << "the memory limit is not applied under AddressSanitizer";
#endif
  const auto r = RunInChild(
      [](int) {
        // 64 blocks of 16 MiB ask for 1 GiB against a limit of 64 MiB, so the loop cannot finish
        // within it.
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 64; ++i) blocks.emplace_back(size_t{16} << 20, 'x');
        return 0;
      },
      TChildLimits{size_t{64} << 20, 60s});
  EXPECT_EQ(r.Describe(), "exceeded its memory limit");
  // The limit counts from what the child inherited, not from nothing.
  const std::vector<char> parentHeap(size_t{256} << 20, 'p');
  // The parent holds 256 MiB, four times the limit, while the child adds 16 MiB. Counting the
  // inherited memory would make this child fail.
  EXPECT_EQ(RunInChild([](int) { return std::vector<char>(size_t{16} << 20, 'c').size() > 0 ? 0 : 1; },
                       TChildLimits{size_t{64} << 20, 60s})
                .Describe(),
            "ended with exit status 0");
  EXPECT_EQ(parentHeap[parentHeap.size() / 2], 'p');
}

TEST(ChildProgram, AProgramThatCannotBeStartedIsNamedWithTheCause) {
  char folder[] = "/tmp/qn_childprogram_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string plain = std::string(folder) + "/plain";
  // Mode 0600 has no execute bit, so starting the file is refused even for root.
  close(open(plain.c_str(), O_WRONLY | O_CREAT, 0600));
  struct Case {
    std::string program;
    const char* cause;
  };
  for (const Case& c : {Case{std::string(folder) + "/missing", "No such file or directory"},
                        Case{plain, "Permission denied"}}) {
    SCOPED_TRACE(c.program);
    try {
      RunChildProgram(c.program, {}, {}, 60s);
      ADD_FAILURE() << "started";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "\"" + c.program + "\" cannot be started: " + c.cause);
    }
  }
  // rmdir removes only an empty folder, so the file has to go first.
  unlink(plain.c_str());
  rmdir(folder);
}

}  // namespace
