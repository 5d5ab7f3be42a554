// The task "xcall" against the test web service on 127.0.0.1 (standard
// library http.server): what goes on the wire, checked on the recorded
// request, and how failures come back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/net/Curl.h"
#include "platform/net/Http.h"
#include "platform/xml/XmlDom.h"
#include "runner/uDoCoreAction.h"
#include "tests/runner/peers/peers.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace fs = std::filesystem;

namespace {

// The test service is started with this namespace, and the requests must carry it. The closing
// slash matters: the method name is appended directly, which gives the SOAPAction
// urn:xcall-test/XCallMain.
const std::string kNs = "urn:xcall-test/";

using qntest::Slurp;

// Going character by character keeps the ampersands it writes from being escaped again: "A&B <1>"
// becomes "A&amp;B &lt;1&gt;". Quotes stay as they are, so the result suits element text but not
// attribute values.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Counts matches that do not overlap, moving on by the whole length of what after each hit. An
// empty what would never move on, so the loop would not end.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t i = 0; (i = text.find(what, i)) != std::string::npos; i += what.size()) ++n;
  return n;
}

// Each test gets its own store project, a running test service and an action connected to the
// project. Call() runs one step through the action, the service records the request in the folder
// "rec", and Body() and Headers() read the record back.
class ActionXCall : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h22xcall"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    // The folder is made before the service that is told to record into it.
    fs::create_directories(Dir() / "rec");
    server = std::make_unique<peers::TPeer>(
        "soap_server.py", std::vector<std::string>{kNs, (Dir() / "rec").string()});
    act = std::make_unique<TDoCoreAction>(prov.get());
  }
  // The port is known only from the running service, so this works after Prepare() has started it.
  std::string Wsdl() const {
    return "http://127.0.0.1:" + std::to_string(server->Port()) + "/service.wsdl";
  }
  // One xcall step: the request in pieces l0, l1, ... and the WSDL location.
  std::string Call(const std::vector<std::string>& pieces, const std::string& wsdl) {
    // Escaping makes each piece plain text inside its l element, so a piece may stop in the middle
    // of a tag. No pieces at all give an empty request.
    std::string req;
    for (size_t i = 0; i < pieces.size(); ++i)
      req += "<l" + std::to_string(i) + ">" + Escape(pieces[i]) + "</l" + std::to_string(i) + ">";
    doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"xcall\" id=\"row7\"><p><req>" +
                      req + "</req><name>" + Escape(wsdl) + "</name></p></s></act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    return act->Execute();
  }
  // Recorded calls count from 1 within a test. Reading the WSDL takes no number: the first call is
  // request 1 although the WSDL was fetched before it.
  std::string Body(int n) const {
    return Slurp(Dir() / "rec" / ("request-" + std::to_string(n) + ".body"));
  }
  std::string Headers(int n) const {
    return Slurp(Dir() / "rec" / ("request-" + std::to_string(n) + ".headers"));
  }

  std::unique_ptr<peers::TPeer> server;
  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

TEST_P(ActionXCall, TheRequestOnTheWire) {
  act->CoreParser->RegisterVar("cust", 'c', "A&B <1>");
  // The pieces split an element name; the note holds non-ASCII text; the
  // request goes on one line, so even a line break inside a text is dropped.
  const std::string result =
      Call({"<req><cust>:cust</cust><mis",
            "sing>:missing</missing><deep><inner>:cust</inner></deep>"
            "<note>caf\xC3\xA9 \xE2\x82\xAC</note>\n<n2 k=\":cust\">x\ny</n2></req>"},
           Wsdl());
  EXPECT_EQ(result, "") << "a successful call answers into the trace only";

  // Only a parameter that is the whole text of an element directly below the root is replaced,
  // with its value escaped; an unknown one leaves the element empty. In the deeper element and in
  // the attribute ":cust" stays as written.
  const std::string sent =
      "<req><cust>A&amp;B &lt;1&gt;</cust><missing/><deep><inner>:cust</inner></deep>"
      "<note>caf\xC3\xA9 \xE2\x82\xAC</note><n2 k=\":cust\">xy</n2></req>";
  const std::string body = Body(1);
  // The request travels as text inside <a>, so it is escaped a second time: the ampersand of "A&B"
  // arrives as "&amp;amp;".
  EXPECT_NE(body.find("<XCallMain xmlns=\"" + kNs + "\"><a>" + Escape(sent) + "</a></XCallMain>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""),
            std::string::npos);
  // The first "?>" must follow the encoding directly: utf-8 and its quote take 6 characters.
  // Without a declaration this fails as well.
  EXPECT_EQ(body.find("utf-8\"?>"), body.find("?>") - 6);
  const std::string headers = Headers(1);
  EXPECT_NE(headers.find("SOAPAction: \"" + kNs + "XCallMain\"\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Content-Type: text/xml; charset=utf-8\n"), std::string::npos) << headers;
  // The service answers with the length of the text it received. size() counts bytes, so the
  // accented letter counts as 2 and the euro sign as 3.
  EXPECT_TRUE(Traced("XCall Value : answer:" + std::to_string(sent.size())));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(ActionXCall, NamespaceFromTheLocalSettingsAndWsdlFromAFile) {
  gf->QnProps = LoadXMLData("<root><xcallnamespace>urn:local/</xcallnamespace></root>");
  // The local namespace has to win over the one in the WSDL, which still names the service's own.
  gf->LocalProps = gf->QnProps->DocumentElement();
  const std::string wsdl = THttpClient().Get(Wsdl()).Body;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the call reads it. The copy keeps the service's address, and the request therefore still
  // reaches the running server.
  std::ofstream(Dir() / "svc.wsdl") << wsdl;
  EXPECT_EQ(Call({"<r/>"}, StartPath() + "svc.wsdl"), "");
  EXPECT_NE(Body(1).find("<XCallMain xmlns=\"urn:local/\"><a>&lt;r/&gt;</a>"), std::string::npos);
  EXPECT_NE(Headers(1).find("SOAPAction: \"urn:local/XCallMain\"\n"), std::string::npos);
}

TEST_P(ActionXCall, FailuresAreTheResultWithOneLogLine) {
  // Relies on nothing listening on port 1, while the next address reaches the running service but
  // asks for a document it does not have.
  const std::string closed = "http://127.0.0.1:1/service.wsdl";
  const std::string lost = "http://127.0.0.1:" + std::to_string(server->Port()) + "/other.wsdl";
  struct Case {
    std::vector<std::string> pieces;
    std::string wsdl;
    std::string starts;  // of the result
  } cases[] = {
      {{"<r><x>please-fault</x></r>"}, Wsdl(), "the service refuses"},
      {{"<r/>"}, closed, "Couldn't connect to server"},
      {{"<r/>"}, lost, "The WSDL " + lost + " could not be read: HTTP/1.0 404"},
      {{"<r/>"},
       StartPath() + "none.wsdl",
       "The WSDL file " + StartPath() + "none.wsdl does not exist"},
      {{}, Wsdl(), "Error parsing XML"},
      {{"<r><open></r>"}, Wsdl(), "Error parsing XML"},
  };
  // The log keeps growing over the cases, so the expected count rises by one each time; a failure
  // logged twice, or not at all, shows up at its own case.
  int lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wsdl + " " + (c.pieces.empty() ? "" : c.pieces[0]));
    const std::string r = Call(c.pieces, c.wsdl);
    EXPECT_EQ(r.substr(0, c.starts.size()), c.starts) << r;
    ++lines;
    EXPECT_EQ(Occurrences(ErrorLog(), "\\uDoCoreAction\\doXCall - "), static_cast<size_t>(lines));
    // The table gives only the beginning of a result, but the log line must hold the whole of it.
    EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\doXCall - " + r), std::string::npos);
  }
  EXPECT_EQ(act->msgnode, "{\"message\":[{\"msg\":\"") << "xcall adds no message entry";
}

// A service that never answers ends the step at the limit, whether it is
// the WSDL read or the call itself that gets no answer.
TEST_P(ActionXCall, ASilentServiceEndsTheStepAtTheLimit) {
  // The limits are shared by the whole process. The destructor puts them back even when the ASSERT
  // below leaves the test early, so later tests do not run with a limit of one second.
  struct Restore {
    TNetLimits saved = NetLimits();
    ~Restore() { NetLimits() = saved; }
  } restore;
  NetLimits().StallSeconds = 1;
  peers::TPeer silent("bad_server.py", {"silent"});
  const std::string at = "http://127.0.0.1:" + std::to_string(silent.Port());
  std::string wsdl = THttpClient().Get(Wsdl()).Body;
  const std::string address = "http://127.0.0.1:" + std::to_string(server->Port()) + "/service";
  // The closing quote is part of the search so that a longer address, such as the one ending in
  // /service.wsdl, is not hit. The replacement covers the address alone and leaves the quote in
  // place.
  ASSERT_NE(wsdl.find(address + "\""), std::string::npos);
  wsdl.replace(wsdl.find(address + "\""), address.size(), at + "/service");
  std::ofstream(Dir() / "silent.wsdl") << wsdl;
  // The first case stalls while the WSDL is read. The second reads it from a file, so the step
  // gets as far as the call and stalls there.
  const struct {
    std::string wsdl, unanswered;  // the location read, the address left unanswered
  } cases[] = {
      {at + "/service.wsdl", at + "/service.wsdl"},
      {StartPath() + "silent.wsdl", at + "/service"},
  };
  const peers::TDeadline deadline(silent, 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wsdl);
    const std::string expected =
        "Nothing moved to or from " + c.unanswered + " for 1 second; the transfer was ended";
    EXPECT_EQ(Call({"<r/>"}, c.wsdl), expected);
    EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\doXCall - " + expected), std::string::npos);
  }
}

// Runs each test once per database server, as the action takes its provider from the store
// fixture.
INSTANTIATE_TEST_SUITE_P(Servers, ActionXCall, ::testing::Values("postgre", "mysql"));

}  // namespace
