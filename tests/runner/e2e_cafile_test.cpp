// The local setting "cafile" reaches the TLS clients of a run: a web
// service behind a certificate of the tests' own authority.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/runner/e2e_fixture.h"
#include "tests/runner/peers/peers.h"
#include "tests/support/TestCerts.h"

namespace e2e {
namespace {

class E2eCaFile : public RunnerTest {};

TEST_F(E2eCaFile, TheRunTrustsWhatTheSettingNames) {
  OpenProject();
  ASSERT_FALSE(HasFatalFailure());
  const qntest::TTestCerts certs = qntest::MakeTestCerts(Dir() / "certs");
  std::filesystem::create_directories(Dir() / "rec");
  peers::TPeer web("soap_server.py", {"urn:e2e/", (Dir() / "rec").string(), certs.Cert, certs.Key});
  StoreDefinition("qnscheduler", "secure",
                  "<root><secure localnum=\"1\"><s1 op=\"5\" task=\"xcall\" id=\"r1\"><p><req>"
                  "<l0>&lt;r/&gt;</l0></req><name>https://127.0.0.1:" +
                      std::to_string(web.Port()) + "/service.wsdl</name></p></s1></secure></root>");

  // The system store does not know the authority.
  EXPECT_EQ(RunAction("secure"), 0);
  EXPECT_NE(ErrorLog().find("certificate"), std::string::npos) << ErrorLog();

  ForgetRun();
  WriteFile("qnprops.xml", "<root><cafile> certs/none.pem </cafile></root>");
  EXPECT_EQ(RunAction("secure"), 0);
  EXPECT_NE(ErrorLog().find("The CA file \"certs/none.pem\" named by \"cafile\" cannot be read"),
            std::string::npos)
      << ErrorLog();

  // Trusted, the service description comes; the call itself then fails,
  // since the description sends it to a plain address.
  ForgetRun();
  WriteFile("qnprops.xml", "<root><cafile>certs/ca.pem</cafile></root>");
  EXPECT_EQ(RunAction("secure"), 0);
  EXPECT_EQ(ErrorLog().find("certificate"), std::string::npos) << ErrorLog();
  EXPECT_EQ(ErrorLog().find("cafile"), std::string::npos) << ErrorLog();
}

}  // namespace
}  // namespace e2e
