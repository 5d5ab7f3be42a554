// An import killed midway (SIGKILL): every record saved before the kill is
// whole, its header and all its grid rows, or not there at all.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engine/import_fixture.h"

namespace {

using namespace importtest;

class ImportKill : public ImportTest {};

TEST_P(ImportKill, EveryRecordSavedBeforeTheKillIsWhole) {
  // 2,000 records of one header and three grid rows each.
  std::vector<std::string> lines;
  // The three lines of a record share one code, G100001 to G102000, whose seven characters fit the
  // eight of the code field.
  for (int r = 1; r <= 2000; ++r)
    for (int l = 1; l <= 3; ++l)
      lines.push_back("G" + std::to_string(100000 + r) + ",Name,1,i" + std::to_string(l) + "," + std::to_string(l));
  DataFile("big.csv", lines);

  std::vector<std::string> args = {IMPORT_KILL_DRIVER, Dir().string(), Project(), Data("big.csv")};
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int saved = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while ((saved = Count("imphdr")) < 500 && std::chrono::steady_clock::now() < until) {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs; its pid here means the import
    // ended early.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the import ended before the kill: " << ReadFile("Results.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that exited by itself just before the kill fails here.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Catches the loop ending on its three-minute limit.
  ASSERT_GE(saved, 500);

  // Counted again, since the import may have saved more after the last poll.
  const int headers = Count("imphdr");
  EXPECT_LT(headers, 2000) << "killed midway";
  EXPECT_EQ(Count("impline"), 3 * headers);
  // The total alone would accept headers with two and four rows.
  EXPECT_EQ(Count("imphdr h where (select count(*) from impline l where l.imphdrid = h.imphdrid) <> 3"), 0);
  EXPECT_EQ(Count("impline l where not exists (select 1 from imphdr h where h.imphdrid = l.imphdrid)"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, ImportKill, ::testing::Values("postgre", "mysql"));

}  // namespace
