// The application parser's dispatch: the engine's functions first, then the
// application functions, the events they fire, and what a failing
// application function does to the call and to the run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Calls a function directly, without an expression around it, so the arguments reach the dispatch
// exactly as written.
std::string Call(TGelmarEVAL& p, const std::string& fn, const std::vector<std::string>& args) {
  TParamArray a;
  // Parameters count from 1: {"sales", "1001"} becomes a[1] = "sales" and a[2] = "1001", with a
  // count of 2.
  for (size_t i = 0; i < args.size(); ++i) a[static_cast<int>(i) + 1] = args[i];
  // A call that left the result untouched would return this word, so each check for the empty text
  // also proves that the result was cleared.
  std::string result = "stale";
  p.CallFunction(fn, a, static_cast<int32_t>(args.size()), result);
  return result;
}

TEST(ParserRegistry, ApplicationNamesFollowTheEnginesAndKeepTheFirstLetter) {
  TGelmarEVAL p(nullptr);
  // Registered again by the parser, but the engine's record comes first.
  EXPECT_EQ(p.FindFunction("getlength")->FType, 'n');
  EXPECT_EQ(p.FindFunction("sqlregvar")->FType, 'n');
  struct Case {
    const char* name;
    char type;
  } cases[] = {{"Total", 'n'}, {"GetValue", 'c'}, {"GetCell", 'c'}, {"setvalue", 's'},
               {"getoldid", 'n'}, {"CheckStock", 'c'}, {"SendToSign", 's'}};
  for (const Case& c : cases) {
    // The name is lowered before the lookup, so this says nothing about how FindFunction treats
    // capitals.
    PFunctions f = p.FindFunction(LowerCase(c.name));
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->FType, c.type) << c.name;
  }
  // Pins the size of the application's function list; adding or removing a function means changing
  // this number too.
  EXPECT_EQ(TGelmarEVAL::kAppFunctionCount, 86);
}

TEST(ParserRegistry, ApplicationVariablesStartEmptyOrZero) {
  TGelmarEVAL p(nullptr);
  for (const char* v : {"Op_StockQty", "Rec_StockQty", "Iss_StockValue", "ActiveRow", "ActiveCol",
                        "ActivePRow", "WF_Applevel"}) {
    // Reading a variable also sets LastVarType, so the type has to be checked right after the read
    // of the same variable.
    EXPECT_EQ(p.GetVarValue(v), "0") << v;
    EXPECT_EQ(p.LastVarType, "n") << v;
  }
  for (const char* v : {"WF_Status", "Zyv_Attachedfiles", "Zyv_LoadedImages"}) {
    EXPECT_EQ(p.GetVarValue(v), "") << v;
    EXPECT_EQ(p.LastVarType, "c") << v;
  }
  EXPECT_TRUE(p.WorkOnStoreData);
  EXPECT_FALSE(p.FromDev);
}

TEST(ParserDispatch, NamesWithoutBehaviourAndUnassignedEventsGiveTheEmptyText) {
  TGelmarEVAL p(nullptr);
  // The last name is registered nowhere and gives the same empty text as a known function whose
  // event is unassigned, so a caller cannot tell a misspelt name from an unassigned event.
  const char* names[] = {"addrow", "deleterow", "CreateDbf", "CreateFromDBf", "placeform",
                         "hideframe", "poststring", "hidecolumn", "activatetotal", "fill",
                         "bulkprinting", "initgrid", "refreshframe", "dofillgrid", "createpkt",
                         "loadandsave", "savetrans", "validatetrans", "copytrans", "duptrans",
                         "SetValidValue", "SetCaption", "NewTrans", "refreshfield",
                         "SetTabStop", "SendMail", "SetFont", "SetFieldStatus", "SetBtnStatus",
                         "SetDcStatus", "FillOnLoad", "GetCell", "GetRCell",
                         "getledgerdetails", "nosuchfunction"};
  // Arguments that would not convert show that nothing is converted while
  // the event is unassigned.
  for (const char* n : names) EXPECT_EQ(Call(p, n, {"abc", "abc", "abc", "abc"}), "") << n;
}

TEST(ParserDispatch, EventsGetTheirArgumentsConverted) {
  TGelmarEVAL p(nullptr);
  // All handlers append to this one list, so the comparison at the end checks the order of the
  // events and that each call fired exactly one, besides the values.
  std::vector<std::string> seen;
  p.onActivateTotal = [&](const std::string& o, const std::string& a) {
    seen.push_back("total " + o + "/" + a);
  };
  p.OnCopyTrans = [&](double id) { seen.push_back("copy " + FloatToStr(id)); };
  // The number of arguments picks the event: copytrans with the id alone fires OnCopyTrans, with
  // type, id and a third text it fires this one.
  p.OnCopyTransAndSave = [&](const std::string& t, double id, const std::string& f) {
    seen.push_back("copysave " + t + "/" + FloatToStr(id) + "/" + f);
  };
  // The result comes back through the last parameter. Empty date and number arguments arrive as 0
  // rather than failing to convert, which gives "ledger R1/0/0/0/cash" for the call below, where
  // "cash" is the eighth argument.
  p.OnGetLedgerDetails = [&](const std::string& ref, TDateTime refdt, const std::string&,
                             TDateTime chqdt, const std::string&, const std::string&, double id,
                             const std::string& name, std::string& r) {
    seen.push_back("ledger " + ref + "/" + FloatToStr(refdt) + "/" + FloatToStr(chqdt) + "/" +
                   FloatToStr(id) + "/" + name);
    r = "ledger text";
  };
  // The brackets make an empty argument visible in the list. The call below writes the name in
  // capitals, so it also shows that the dispatch ignores case.
  p.OnHidecolumn = [&](const std::string& c) { seen.push_back("hide [" + c + "]"); };
  p.OnRefreshFrame = [&](int32_t f) { seen.push_back("frame " + std::to_string(f)); };

  // activatetotal fires although OnHidecolumn is not what is called.
  EXPECT_EQ(Call(p, "activatetotal", {"3", "yes"}), "");
  EXPECT_EQ(Call(p, "copytrans", {"1001"}), "");
  EXPECT_EQ(Call(p, "copytrans", {"sales", "1001", "x"}), "");
  EXPECT_EQ(Call(p, "getledgerdetails", {"R1", "", "", "", "", "", "", "cash"}), "ledger text");
  // The empty-operand marker arrives as the empty text.
  EXPECT_EQ(Call(p, "HIDECOLUMN", {"~e~"}), "");
  EXPECT_EQ(Call(p, "refreshframe", {"7"}), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"total 3/yes", "copy 1001", "copysave sales/1001/x",
                                            "ledger R1/0/0/0/cash", "hide []", "frame 7"}));
}

TEST(ParserDispatch, EventTextsThatAreNotTheFunctionsResult) {
  TGelmarEVAL p(nullptr);
  std::string mailRoot, loaded;
  // The returned "saved" is dropped: the function gives the empty text although the event ran,
  // which only the captured arguments prove. OnSendMail behaves the same way.
  p.OnLoadAndSave = [&](const std::string& t, const std::string& r) {
    loaded = t + "/" + r;
    return std::string("saved");
  };
  // The argument is XML text; the handler receives its parsed root node, here "mail" with the
  // child "to".
  p.OnSendMail = [&](IXMLNode n) {
    mailRoot = n.NodeName() + ":" + n.ChildValue("to");
    return std::string("sent");
  };
  // Unlike the two above, this event's text does become the function's result.
  p.OnSaveTrans = [] { return std::string("save result"); };
  EXPECT_EQ(Call(p, "loadandsave", {"sales", "1001"}), "");
  EXPECT_EQ(Call(p, "SendMail", {"<mail><to>a@b.c</to></mail>"}), "");
  EXPECT_EQ(Call(p, "savetrans", {}), "save result");
  EXPECT_EQ(loaded, "sales/1001");
  EXPECT_EQ(mailRoot, "mail:a@b.c");
}

TEST(ParserDispatch, TheEnginesFunctionsRunFirst) {
  TGelmarEVAL p(nullptr);
  ASSERT_TRUE(p.Evaluate("getlength({abc})"));
  EXPECT_EQ(p.Value, "3");
  // Braces enclose a literal text and + joins texts, so ABC and ! give "ABC!".
  ASSERT_TRUE(p.Evaluate("upper({abc})+{!}"));
  EXPECT_EQ(p.Value, "ABC!");
}

TEST(ParserDispatch, WithoutAProviderAFailureIsSwallowed) {
  TGelmarEVAL p(nullptr);
  // The event must be assigned here, since arguments are converted only then; "abc" as the integer
  // argument is what fails.
  p.OnRefreshField = [](const std::string&, int32_t) { return std::string("x"); };
  // Even with this set nothing is raised, because the parser was made without a provider.
  // ParserOnARun below shows the same flag raising on a parser that has one.
  p.raiseonactionerr = true;
  EXPECT_EQ(Call(p, "refreshfield", {"qty", "abc"}), "");
  EXPECT_EQ(Call(p, "GetStockValue", {"1", "abc"}), "");
}

TEST(ParserDispatch, DependencyModeCollectsFieldNamesOnce) {
  TGelmarEVAL p(nullptr);
  // Without FromDev the call records nothing, so ordinary evaluation leaves Varsused empty.
  p.MarkFieldUsed("Qty");
  EXPECT_EQ(p.Varsused.Count(), 0);
  p.FromDev = true;
  p.MarkFieldUsed("Qty");
  p.MarkFieldUsed("QTY");
  p.MarkFieldUsed("rate");
  // Names are kept in lower case and in order of first use, so Qty and QTY count as one entry.
  ASSERT_EQ(p.Varsused.Count(), 2);
  EXPECT_EQ(p.Varsused[0], "qty");
  EXPECT_EQ(p.Varsused[1], "rate");
}

// On a run: failures reach the error log and the trace, and raise only when
// the action asks for it.
class ParserOnARun : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h8parser"; }
  // The trace has to be kept for the Traced check below to find anything.
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
};

TEST_P(ParserOnARun, AFailingFunctionIsLoggedAndGivesTheEmptyText) {
  TGelmarEVAL p(prov.get());
  p.OnRefreshField = [](const std::string&, int32_t) { return std::string("x"); };
  EXPECT_EQ(Call(p, "refreshfield", {"qty", "abc"}), "");
  // The log entry carries the place of the failure before the message, while the trace line holds
  // the message alone after two blanks.
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - 'abc' is not a valid integer value"),
            std::string::npos)
      << ErrorLog();
  EXPECT_TRUE(Traced("  'abc' is not a valid integer value"));

  // The blank in the table name is what makes preparebom refuse it.
  const std::string na = "Invalid bill-of-materials table \"bom work\"";
  // The failure does not stop the expression: Evaluate succeeds, the function counts as the empty
  // text, and joining {!} leaves "!".
  ASSERT_TRUE(p.Evaluate("preparebom({bom work},{1},{15/01/2024})+{!}"));
  EXPECT_EQ(p.Value, "!");
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - " + na), std::string::npos);

  // The same failure now leaves Evaluate as an exception, and the bare message, without the log's
  // prefix, is kept in ErrorInActionExecution.
  p.raiseonactionerr = true;
  EXPECT_THROW(p.Evaluate("preparebom({bom work},{1},{15/01/2024})"), Exception);
  EXPECT_EQ(gf->ErrorInActionExecution, na);
  // The next evaluation starts clean.
  p.raiseonactionerr = false;
  // A successful evaluation must clear the message of the earlier failure, or a later reader of
  // ErrorInActionExecution would take it for a new one.
  EXPECT_TRUE(p.Evaluate("{ok}"));
  EXPECT_EQ(gf->ErrorInActionExecution, "");
}

// Only the tests of this fixture are repeated for each server; the plain ones above use a parser
// without a provider.
INSTANTIATE_TEST_SUITE_P(Servers, ParserOnARun, ::testing::Values("postgre", "mysql"));

}  // namespace
