// Jobs handed to the private print server: the arguments lp gets, what the
// queue received, and a refused job as an error in lp's words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/print/PrintSink.h"
#include "tests/support/CupsQueue.h"
#include "tests/support/TestSupport.h"

namespace {

class PrintSinkTest : public qntest::TempStartFolder {
 protected:
  qntest::TCupsQueue cups;
};

TEST_F(PrintSinkTest, JobOptionsReachLpAndTheQueueGetsTheBytes) {
  ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
  // Printer codes and an 8-bit character go through untouched.
  const std::string doc = "\x1b" "C\x42line 1\r\n\xe9t\xe9\r\n\x0c\r\n";
  WriteFile("-doc.txt", doc);
  TPrintSink sink;
  TPrintJob job;
  job.Host = cups.Server();
  job.Queue = "qntest";
  job.Copies = 2;
  job.Media = "Letter";
  job.InputSlot = "Manual";
  job.Orientation = 4;
  const int id = sink.Print(StartPath() + "-doc.txt", job);
  EXPECT_EQ(sink.LastArgs, (std::vector<std::string>{"-h", cups.Server(), "-d", "qntest", "-o", "raw", "-n", "2",
                                                      "-o", "media=Letter", "-o", "orientation-requested=4", "-o",
                                                      "InputSlot=Manual", "--", StartPath() + "-doc.txt"}));
  EXPECT_TRUE(cups.WaitCompleted(id));
  EXPECT_EQ(cups.Received(id), doc);
}

TEST_F(PrintSinkTest, DefaultsLeaveHostQueueAndOptionsToTheEnvironment) {
  ASSERT_TRUE(cups.Present());
  WriteFile("a.txt", "plain\r\n");
  TPrintSink sink;
  const int id = sink.Print("a.txt", TPrintJob{});
  EXPECT_EQ(sink.LastArgs, (std::vector<std::string>{"-o", "raw", "-n", "1", "--", "a.txt"}));
  EXPECT_TRUE(cups.WaitCompleted(id));
  EXPECT_EQ(cups.Received(id), "plain\r\n");
}

TEST_F(PrintSinkTest, RefusedJobsRaiseWithLpsMessage) {
  ASSERT_TRUE(cups.Present());
  WriteFile("a.txt", "x");
  TPrintSink sink;
  TPrintJob job;
  job.Queue = "nosuchqueue";
  try {
    sink.Print("a.txt", job);
    FAIL() << "printed";
  } catch (const EPrintError& e) {
    EXPECT_EQ(std::string(e.what()), "lp: Error - The printer or class does not exist.");
  }
  // A server that cannot be reached.
  job.Queue.clear();
  job.Host = "127.0.0.1:1";
  EXPECT_THROW(sink.Print("a.txt", job), EPrintError);
}

}  // namespace
