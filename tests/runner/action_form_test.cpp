// The form-control tasks: the entries "field access" gives the host over a
// small structure and value store, the lines of "show message" with their
// variable references, and variables formatted as SQL values, run on both
// servers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

// Runs "field access" and "show message" steps through Execute and compares the JSON text they
// leave in formControlNode and msgnode, then checks the SQL literals of GetPValue, first as text
// and then by selecting them on each server. RunSteps is the common way in: it wraps the steps in
// a document, points the action at the act node and returns the result. The field tests also need
// a structure and a value store, built from FormDoc; the message tests need only parser variables.
std::string Frame(int no, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>t" + n + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

// A header, a grid with two rows, a plain frame 3 and a grid without rows.
std::string FormDoc() {
  // Each field follows the frame it belongs to: docno and total in frame 1, item and qty in grid
  // 2, remark in frame 3, batch in grid 4.
  return "<root><header><a1>sale</a1></header>" + Frame(1, false) + Field("docno") + Field("total", "", "n") +
         Frame(2, true) + Field("item") + Field("qty", "", "n") + Frame(3, false) + Field("remark") +
         Frame(4, true) + Field("batch") + "</root>";
}

std::string RunSteps(TDoCoreAction& act, IXMLDocument& doc, const std::string& steps) {
  // The document belongs to the caller, so the tree that root points into is still there after
  // this function returns.
  doc = LoadXMLData("<root><act localnum=\"1\">" + steps + "</act></root>");
  act.root = doc->DocumentElement().ChildNodes()[0];
  try {
    return act.Execute();
  } catch (const Exception& e) {
    // The prefix tells an exception that left Execute apart from a failure text that Execute
    // returned.
    return "raised: " + std::string(e.what());
  }
}

class FieldAccessTask : public sdtest::LightRun {
 protected:
  FieldAccessTask() : sd(Load(FormDoc())), store(std::make_unique<TStoreData>(sd.get(), "sale")) {
    // Only item gets values. The two rows still count for the whole grid, so qty is expected once
    // for each of them.
    store->SubmitValue("item", 1, "pen", "", 0, 0, 0);
    store->SubmitValue("item", 2, "ink", "", 0, 0, 0);
    act.StoreData = store.get();
  }
  std::string Run(const std::string& inner) {
    return RunSteps(act, doc, "<s op=\"5\" task=\"field access\">" + inner + "</s>");
  }
  // The order of these members matters: the store is built on sd, and act holds a plain pointer to
  // the store. Members are destroyed in reverse, so act goes before the store and the store before
  // sd.
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  TDoCoreAction act{nullptr};
  IXMLDocument doc;
};

// Actions are trimmed and lower-cased (" Disable " gives disable), and a blank one makes no entry,
// as for frame 3, item and btnx. Field names match in any case, so QTY finds qty; nosuch is not in
// the structure and is left out.
const std::string kAccess =
    "<p><readonlytrans>True</readonlytrans>"
    "<dcvalues><a n=\"2\" v=\" Disable \"/><b n=\"3\" v=\"  \"/><c n=\"4\" v=\"hide\"/></dcvalues>"
    "<fieldvalues><a n=\"QTY\" v=\"Hide\"/><b n=\"total\" v=\"readonly\"/><c n=\"remark\" v=\"show\"/>"
    "<d n=\"batch\" v=\"hide\"/><e n=\"nosuch\" v=\"hide\"/><f n=\"item\" v=\" \"/></fieldvalues>"
    "<btnvalues><a n=\"btnSave\" v=\"Disable\"/><b n=\"btnx\" v=\"\"/></btnvalues></p>";
// Holds the entries of the frames alone; those of the buttons are in kButtons.
const std::string kDcAndButtons =
    "{\"dc\":\"2\",\"dcact\":\"disable\"},{\"dc\":\"4\",\"dcact\":\"hide\"},";
const std::string kButtons = "{\"btnname\":\"btnSave\",\"btnact\":\"disable\"},";

TEST_F(FieldAccessTask, EntriesForFramesFieldsAndButtons) {
  EXPECT_EQ(Run(kAccess), "");
  // A grid field gets one entry for each row, with row and frame in its name: qty in row 2 of
  // frame 2 is qty002F2. The fields of plain frames, total and remark, get row 000 and F0. The
  // grid without rows still yields one entry, for row 001. Each entry ends in a comma and the list
  // stays open.
  EXPECT_EQ(act.formControlNode,
            "{\"formcontrol\":[{\"readonlytrans\":\"yes\"}," + kDcAndButtons +
                "{\"fldname\":\"qty001F2\",\"fldact\":\"hide\"},{\"fldname\":\"qty002F2\",\"fldact\":\"hide\"},"
                "{\"fldname\":\"total000F0\",\"fldact\":\"readonly\"},"
                "{\"fldname\":\"remark000F0\",\"fldact\":\"show\"},"
                "{\"fldname\":\"batch001F4\",\"fldact\":\"hide\"}," +
                kButtons);
}

TEST_F(FieldAccessTask, WithoutAValueStoreTheFieldsAreSkipped) {
  act.StoreData = nullptr;
  // The only "True" in the node is the one for readonlytrans; in lower case it counts as no.
  // Frames and buttons do not depend on the store, so their entries remain.
  Run(StringReplace(kAccess, "True", "true"));
  EXPECT_EQ(act.formControlNode, "{\"formcontrol\":[{\"readonlytrans\":\"no\"}," + kDcAndButtons + kButtons);
}

// ---- show message ---------------------------------------------------------------------

class ShowMessageTask : public ::testing::Test {
 protected:
  std::string Run(const std::vector<std::string>& lines) {
    std::string inner = "<p><lines>";
    // The lines go into the XML as they are, so a test line must not contain markup characters.
    for (size_t i = 0; i < lines.size(); ++i)
      inner += "<l" + std::to_string(i) + ">" + lines[i] + "</l" + std::to_string(i) + ">";
    inner += "</lines></p>";
    return RunSteps(*act, doc, "<s op=\"5\" task=\"show message\">" + inner + "</s>");
  }
  std::unique_ptr<TDoCoreAction> act = std::make_unique<TDoCoreAction>(nullptr);
  IXMLDocument doc;
};

TEST_F(ShowMessageTask, ReferencesAreReplacedByTheirValues) {
  // Each line adds a blank at its end, hence "Hello World ". Replacement works on the text, not on
  // whole words: with :a holding X, ":ab" becomes "Xb". The result is searched again, so :first
  // turns into :second and then into 2.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string result;
  } cases[] = {
      {"reference inside a line", {"Order :docno is saved"}, "Order INV/7 is saved "},
      {"reference at the end takes the rest", {"Total :amount"}, "Total 100 "},
      {"lines without references", {"Hello", "World"}, "Hello World "},
      {"a token is replaced inside longer tokens too", {":a and :ab"}, "X and Xb "},
      {"unknown names are empty", {":nosuch here"}, " here "},
      {"a value with a reference is scanned again", {"n :first"}, "n 2 "},
      {"a value that brings its token back ends the task", {"x :loop y"}, "x :loop y "},
      {"no lines", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh action for each case, since msgnode would otherwise still carry the message of the
    // case before.
    act = std::make_unique<TDoCoreAction>(nullptr);
    TGelmarEVAL& p = *act->CoreParser;
    p.RegisterVar("docno", 'c', "INV/7");
    p.RegisterVar("amount", 'n', "100");
    p.RegisterVar("a", 'c', "X");
    p.RegisterVar("first", 'c', ":second");
    p.RegisterVar("second", 'n', "2");
    p.RegisterVar("loop", 'c', ":loop");
    EXPECT_EQ(Run(c.lines), c.result);
    // The comma that closes a message is added only if the text is not blank.
    EXPECT_EQ(act->msgnode, "{\"message\":[{\"msg\":\"" + c.result + (Trim(c.result).empty() ? "" : ","));
  }
}

// A value that brings its token back with more text grows the line each
// round: a slow grower stops after 100 rounds, one that doubles its token
// stops before the line passes 64 KiB.
TEST_F(ShowMessageTask, AGrowingValueStopsAtTheRoundOrLengthBound) {
  act->CoreParser->RegisterVar("tail", 'c', ":tail x");
  // Each round turns ":tail" into ":tail x", so 100 rounds leave the token followed by 100 times "
  // x". The last blank is the one that ends the line.
  std::string hundred = "a :tail";
  for (int i = 0; i < 100; ++i) hundred += " x";
  EXPECT_EQ(Run({"a :tail"}), hundred + " ");

  act = std::make_unique<TDoCoreAction>(nullptr);
  act->CoreParser->RegisterVar("grow", 'c', ":grow :grow");
  // The number of tokens doubles each round. After 13 rounds the line has 8192 tokens and 6 * 8192
  // + 1 = 49153 characters; one more round would give 98305, beyond the 65536 allowed. The length
  // bound therefore ends this long before round 100, and the result lies between the two limits
  // checked below.
  const std::string r = Run({"a :grow"});
  EXPECT_EQ(r.compare(0, 14, "a :grow :grow "), 0) << r.substr(0, 40);
  // The message is the line and its separating blank.
  EXPECT_LE(r.size(), 64u * 1024 + 1);
  EXPECT_GT(r.size(), 32u * 1024) << "the line stopped before it neared the bound";
}

TEST_F(ShowMessageTask, AFailureBecomesTheMessage) {
  // The step itself is the parameter node when it has no children: it holds
  // no line element.
  const std::string r = RunSteps(*act, doc, "<s op=\"5\" task=\"show message\"/>");
  // The failure is both the result of the step and an entry in the message list; it does not leave
  // Execute as an exception.
  EXPECT_EQ(r, "The message to show has no lines");
  EXPECT_EQ(act->msgnode, "{\"message\":[{\"msg\":\"The message to show has no lines,");
}

// ---- GetPValue ------------------------------------------------------------------------

TEST(GetPValue, ByTypeLetterWithoutAProject) {
  TDoCoreAction act(nullptr);
  TGelmarEVAL& p = *act.CoreParser;
  p.RegisterVar("name", 'c', "O'Brien");
  p.RegisterVar("memo", 't', "it's long");
  p.RegisterVar("amount", 'n', "12.5");
  p.RegisterVar("bad", 'd', "not a date");
  // Text types are put in quotes with inner quotes doubled, while a number is written bare. An
  // unknown name gives the empty literal, so the SQL around it stays well formed.
  EXPECT_EQ(act.GetPValue("name"), "'O''Brien'");
  EXPECT_EQ(act.GetPValue("memo"), "'it''s long'");
  EXPECT_EQ(act.GetPValue("amount"), "12.5");
  EXPECT_EQ(act.GetPValue("nosuch"), "''");
  // Registering the bad date raised nothing; the text is converted only when its literal is asked
  // for.
  EXPECT_THROW(act.GetPValue("bad"), EConvertError);
}

class GetPValueServers : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h25pvalue"; }
};

// The literals run on the server give back what the variables hold.
TEST_P(GetPValueServers, LiteralsRunOnTheServer) {
  TDoCoreAction act(prov.get());
  TGelmarEVAL& p = *act.CoreParser;
  // Holds a quote and two single backslashes. MySQL by default reads a backslash in a literal as
  // an escape and PostgreSQL's standard strings do not, so one spelling cannot serve both servers.
  const std::string text = "it's a \\ back\\slash";
  p.RegisterVar("text", 'c', text);
  p.RegisterVar("when", 'd', "15/03/2024 10:20:30");
  p.RegisterVar("day", 'd', "01/02/2023");
  p.RegisterVar("qty", 'n', "42");
  EXPECT_EQ(db->Value("select " + act.GetPValue("text")), text);
  EXPECT_EQ(db->Value("select " + act.GetPValue("qty")), "42");
  // The servers format dates with different functions; both forms are written to give the same
  // text, so one expectation fits both.
  const std::string shown = db->Pg() ? "select to_char(%s, 'YYYY-MM-DD HH24:MI:SS')"
                                     : "select date_format(%s, '%Y-%m-%d %H:%i:%s')";
  // Only the first "%s" may be replaced, which is what the false asks for: in the MySQL form the
  // second one is the format code for seconds.
  EXPECT_EQ(db->Value(StringReplace(shown, "%s", act.GetPValue("when"), false)), "2024-03-15 10:20:30");
  // A date without a time stands for midnight, and 01/02/2023 is the first of February.
  EXPECT_EQ(db->Value(StringReplace(shown, "%s", act.GetPValue("day"), false)), "2023-02-01 00:00:00");
}

INSTANTIATE_TEST_SUITE_P(Servers, GetPValueServers, ::testing::Values("postgre", "mysql"));

}  // namespace
