// One run of the program whose action uploads a file to an FTP server and
// calls the web service, both peers on 127.0.0.1.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/runner/e2e_fixture.h"
#include "tests/runner/peers/peers.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Runs stored actions of the built program against small Python servers on this machine and checks
// the result from both sides: what the servers recorded on disk, and what the run left in its
// trace, error log and marks. Each test opens its project first and starts its servers next,
// because their port numbers are written into the action definition, which has to be stored before
// the run.
class E2eNet : public RunnerTest {};

TEST_F(E2eNet, UploadAndWebServiceInOneRun) {
  OpenProject();
  // A fatal failure inside OpenProject returns only from that call, so the test must stop here
  // itself or it would go on without a project.
  ASSERT_FALSE(HasFatalFailure());
  const fs::path root = Dir() / "ftproot";
  fs::create_directories(root / "in");
  fs::create_directories(Dir() / "rec");
  peers::TPeer ftp("ftp_server.py",
                   {root.string(), "tester", "Ftp-Pw-77", (Dir() / "ev").string()});
  peers::TPeer soap("soap_server.py", {"urn:e2e/", (Dir() / "rec").string()});
  WriteFile("out.txt", "sent by the runner\n");

  const std::string ftpStep =
      "<s1 op=\"5\" task=\"ftp upload/download \"><p><ftpaddress>127.0.0.1:" +
      std::to_string(ftp.Port()) +
      "</ftpaddress><username>tester</username><password>Ftp-Pw-77</password>"
      "<sfilepath>" +
      XmlEscape(StartPath()) +
      "out.txt</sfilepath><tfilepath>/in/out.txt"
      "</tfilepath><Load>upload</Load></p></s1>";
  // The request is escaped once to sit inside the definition. Read back it is
  // <r><who>:username</who></r>, and the run puts its user, clerk, in place of :username.
  const std::string xcallStep =
      "<s2 op=\"5\" task=\"xcall\" id=\"r1\"><p><req><l0>&lt;r&gt;&lt;who&gt;:username"
      "&lt;/who&gt;&lt;/r&gt;</l0></req><name>http://127.0.0.1:" +
      std::to_string(soap.Port()) + "/service.wsdl</name></p></s2>";
  StoreDefinition("qnscheduler", "netjob",
                  "<root><netjob localnum=\"1\">" + ftpStep + xcallStep + "</netjob></root>");
  EXPECT_EQ(RunAction("netjob"), 0);

  std::ifstream in(root / "in" / "out.txt", std::ios::binary);
  std::stringstream uploaded;
  uploaded << in.rdbuf();
  EXPECT_EQ(uploaded.str(), "sent by the runner\n");

  std::ifstream rec(Dir() / "rec" / "request-1.body", std::ios::binary);
  std::stringstream body;
  body << rec.rdbuf();
  // The request travels as text inside <a>, so its own tags arrive escaped.
  EXPECT_NE(body.str().find("<a>&lt;r&gt;&lt;who&gt;clerk&lt;/who&gt;&lt;/r&gt;</a>"),
            std::string::npos)
      << body.str();
  const std::string trace = Trace();
  // The trace line carries the length of the filled-in request: <r><who>clerk</who></r> is 23
  // characters, so "answer:23" is expected.
  EXPECT_TRUE(HasLine(trace, "XCall Value : answer:" +
                                 std::to_string(std::string("<r><who>clerk</who></r>").size())))
      << trace;
  // The definition has to hold the password for the login, but neither log may repeat it.
  EXPECT_EQ(trace.find("Ftp-Pw-77"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("Ftp-Pw-77"), std::string::npos);
}

class E2eNetLimits : public RunnerTest, public ::testing::WithParamInterface<std::string> {};

// A web service whose WSDL never stops coming: the step is refused at the
// reply cap, the error log names the peer, the action goes on to its next
// step and the run ends; the next run then starts, since the single-instance
// lock went with the first.
TEST_P(E2eNetLimits, AnEndlessReplyEndsTheStepAndTheRunReleasesTheLock) {
  OpenProject(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  peers::TPeer flood("bad_server.py", {"http-flood"});
  // 104857600 bytes are 100 MiB, well past the 64 MiB cap, so the cap is reached before the reply
  // could end.
  const std::string wsdl = "http://127.0.0.1:" + std::to_string(flood.Port()) + "/bytes/104857600";
  StoreDefinition("qnscheduler", "flooded",
                  "<root><flooded localnum=\"1\"><s1 op=\"5\" task=\"xcall\" id=\"r1\"><p><req>"
                  "<l0>&lt;r/&gt;</l0></req><name>" +
                      wsdl + "</name></p></s1><s2 op=\"5\" task=\"scripts\"><params><expr><line>" +
                      XmlEscape(ActionXml::Mark("after")) +
                      "</line></expr></params></s2></flooded></root>");
  StoreAction("noop", ActionXml("noop").Do("ran"));

  // A refused step does not change the exit code; the failure shows only in the error log.
  EXPECT_EQ(RunAction("flooded"), 0);
  EXPECT_NE(
      ErrorLog().find("doXCall - The reply of " + wsdl + " is larger than 64 MiB; it was refused"),
      std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Marks(), std::vector<std::string>{"after"});
  EXPECT_EQ(RunAction("noop"), 0);
  // The marks of both runs add up, so "ran" after "after" proves that the second run did its work
  // and not merely that it returned 0.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"after", "ran"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eNetLimits,
                         ::testing::Values(std::string("postgre"), std::string("mysql")));

}  // namespace
}  // namespace e2e
