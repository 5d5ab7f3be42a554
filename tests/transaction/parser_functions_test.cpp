// The application parser's functions over the transaction in memory, without
// a database: registration, dispatch and failure rules, unassigned events,
// values and aggregates, formatting, fields and the system functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

// A header frame and a grid: docno (c), total (n, width 10, 2 decimals);
// item (c), qty (n), flag (c), kind (c) in the grid.
std::string ParserDoc() {
  // The a6 property makes the difference between the two frames: False for the header here, True
  // for the grid below.
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  // The a4 and a5 properties of total carry its width 10 and its 2 decimals, which the round-off
  // test relies on. The field note is left without a value by the tests, so that reading a known
  // but unset field can be checked.
  return "<root><header><a1>sale</a1></header>" + dc1 + Field("docno") +
         Field("total", "<a4>10</a4><a5>2</a5>", "n") + Field("note") + dc2 + Field("item") +
         Field("qty", "", "n") + Field("flag") + Field("kind") + "</root>";
}

// Each test gets a fresh definition, store and evaluator. The evaluator holds a plain pointer to
// the store, and the store one to the definition, so the members are declared in that order: they
// are destroyed in reverse, the evaluator first.
class Parser : public sdtest::LightRun {
 protected:
  Parser() : sd(Load(ParserDoc())) {
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    e = std::make_unique<TGelmarEVAL>(prov.get());
    e->SetStoreData(store.get());
  }
  // One value: field, type, row, value; frame 1 for row 1 of a header field.
  void Put(const std::string& f, const std::string& type, int row, const std::string& v,
           const std::string& old = "", int64_t recid = 0, int64_t id = 0) {
    // Mind the order of the numbers: Put takes recid before id, while SetFieldValue takes id right
    // after the row and recid near the end. The id is what getid reads back; a recid of 0 stands
    // for a row not saved yet, which fieldchanged looks at.
    store->SetFieldValue(f, type, "t", v, old, row, id, 0, 2, recid, false);
  }
  TGeneralFunctions& gf() { return *mgr.gf; }
  // A function that fails inside the parser still lets Evaluate succeed with an empty value, so
  // this check catches only failures of the expression as a whole. Tests that care about function
  // errors look at ErrorLog as well.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(e->Evaluate(expr)) << expr << ": " << e->ErrorMsg;
    return e->Value;
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TGelmarEVAL> e;
};

TEST_F(Parser, RegistersTheApplicationFunctionsAfterTheEnginesInTheirOrder) {
  TEVAL engine(prov.get());
  // The engine's own count is taken from a plain TEVAL, so the test holds when the engine gains
  // functions; the application's functions start at index base.
  const size_t base = engine.ValidFncList.size();
  // This has to stop the test on failure, as the loop below indexes the list from base on.
  ASSERT_EQ(e->ValidFncList.size(), base + TGelmarEVAL::kAppFunctionCount);
  const char* expected[] = {"total", "sum", "sumtill", "getmax", "getmin", "getvalue"};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(e->ValidFncList[base + i]->Fname, expected[i]);
  EXPECT_EQ(e->ValidFncList.back()->Fname, "sendtosign");
  // The count is pinned on purpose: registering another function means changing the constant and
  // this number together, and the last name above if it goes at the end.
  EXPECT_EQ(TGelmarEVAL::kAppFunctionCount, 86);
  // Lookup takes the first registration: the engine's letter stands.
  ASSERT_NE(e->FindFunction("getlength"), nullptr);
  EXPECT_EQ(e->FindFunction("getlength")->FType, 'n');
  EXPECT_EQ(e->FindFunction("sqlregvar")->FType, 'n');
  EXPECT_EQ(e->FindFunction("getvalue")->FType, 'c');
  EXPECT_EQ(e->FindFunction("fieldchanged")->FType, 's');
}

// Every function that only hands work to the owner, and the ones registered
// without behaviour, give the empty text and no error when nothing is
// assigned: a scheduled run assigns almost none of them.
TEST_F(Parser, FunctionsWithUnassignedEventsDoNothing) {
  // Text arguments stand in braces and numbers are bare. copytrans appears with one and with three
  // arguments because the argument count selects a different event.
  const char* calls[] = {
      "addrow()", "deleterow()", "CreateDbf()", "CreateFromDBf()", "placeform()", "hideframe()",
      "poststring()", "activatetotal({1},{t})", "hidecolumn({c})", "GetRCell({c}, 1)",
      "getledgerdetails({r},{},{c},{},{b},{n},{},{m})", "GetCell({a},{b},{c})", "fill({<x/>})",
      "bulkprinting({select 1})", "initgrid(1)", "refreshframe(1)", "dofillgrid({fg})",
      "createpkt({sale},{1})", "loadandsave({sale},{1})", "savetrans()", "validatetrans()",
      "copytrans(1001)", "copytrans({sales},1001,{x})", "duptrans({a},1,{b},2)",
      "SetValidValue({docno},1)", "SetCaption({docno},{No})", "NewTrans()",
      "refreshfield({docno},1)", "SetTabStop({docno})", "SendMail({<mail/>})",
      "SetFont({a},{b},{c},{d})", "SetFieldStatus({x})", "SetBtnStatus({x})",
      "SetDcStatus({x})", "FillOnLoad({select 1})", "WithTransaction({sale},1)", "EndWith()",
      "getsubdelimitedstr({qty},{;},{f},1)", "sqlresave({select 1})", "opendialog()",
      "savedialog()", "xrun({notepad.exe})",
  };
  for (const char* c : calls) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Eval(c), "");
  }
  // These do not answer with the empty text: the subtotal gives 0 and both sequence calls give T,
  // so an expression that uses the result still gets a number or a yes.
  EXPECT_EQ(Eval("getsubtotal({qty},1)"), "0");
  EXPECT_EQ(Eval("setsequence({docno},{A})"), "T");
  EXPECT_EQ(Eval("setextsequence({sale},{docno},{A})"), "T");
  EXPECT_EQ(Eval("SendToSign({sale},{c:\\forms\\inv.pdf})"), "");
  // A name that neither the engine nor the parser handles.
  TParamArray p;
  // The result starts as x to prove that an unknown name clears it and does not merely leave it
  // untouched.
  std::string r = "x";
  e->CallFunction("nosuchfunction", p, 0, r);
  EXPECT_EQ(r, "");
  // Checked last, so it covers every call of this test, including the unknown name.
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Parser, AssignedEventsGetTheirArguments) {
  // Each handler adds one line, so a single comparison at the end checks the arguments, the
  // conversions and the order of the calls.
  std::vector<std::string> got;
  e->onActivateTotal = [&](const std::string& a, const std::string& b) { got.push_back(a + "|" + b); };
  e->OnCopyTrans = [&](double id) { got.push_back("copy " + FloatToStr(id)); };
  e->OnCopyTransAndSave = [&](const std::string& t, double id, const std::string& f) {
    got.push_back("copysave " + t + " " + FloatToStr(id) + " " + f);
  };
  e->OnGetLedgerDetails = [&](const std::string&, TDateTime r, const std::string&, TDateTime c,
                              const std::string&, const std::string&, double id,
                              const std::string&, std::string& res) {
    // The second, fourth and seventh arguments of the call are empty and arrive as 0, as dates and
    // as a number alike. The text set in res becomes the value of the function.
    got.push_back("ledger " + FloatToStr(r) + " " + FloatToStr(c) + " " + FloatToStr(id));
    res = "L";
  };
  e->OnLoadAndSave = [&](const std::string& t, const std::string& r) {
    got.push_back("ls " + t + " " + r);
    // The handler's answer is dropped: the evaluation below still gives the empty text. The same
    // holds for the text returned by OnSendToSign.
    return std::string("problem");
  };
  e->OnSendToSign = [&](const std::string& t, const std::string& f, const std::string& path) {
    got.push_back("sign " + t + " " + f + " " + path);
    return std::string("ignored");
  };
  // The session id becomes a folder in the path handed to OnSendToSign, so it must be set before
  // the call.
  gf().SessionId = "s9";
  EXPECT_EQ(Eval("activatetotal({3},{t})"), "");
  EXPECT_EQ(Eval("copytrans(1001)"), "");
  EXPECT_EQ(Eval("copytrans({sales},1001,{x})"), "");
  EXPECT_EQ(Eval("getledgerdetails({r},{},{c},{},{b},{n},{},{m})"), "L");
  EXPECT_EQ(Eval("loadandsave({sale},{7})"), "");
  EXPECT_EQ(Eval("SendToSign({sale},{c:\\forms\\inv.pdf})"), "");
  // Of c:\forms\inv.pdf only the file name is carried over into the third argument, below the
  // current directory and the session folder, while the second keeps the path as written.
  const std::vector<std::string> expected = {
      "3|t", "copy 1001", "copysave sales 1001 x", "ledger 0 0 0", "ls sale 7",
      "sign sale c:\\forms\\inv.pdf " + GetCurrentDir() + "\\Qundor\\s9\\inv.pdf"};
  EXPECT_EQ(got, expected);
}

TEST_F(Parser, AFailingFunctionLogsTracesAndGivesTheEmptyText) {
  // Emptied so that the count below sees the lines of this one evaluation.
  trace.clear();
  // The row must be an integer. The conversion error is caught in CallFunction, so the evaluation
  // itself succeeds with an empty value.
  EXPECT_EQ(Eval("getvalue({docno},{abc})"), "");
  const std::string msg = "'abc' is not a valid integer value";
  EXPECT_EQ(ErrorLog(), "\\uGelmarEval\\CallFunction - " + msg + "\r\n");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "  " + msg), 1);
  // Without raiseonactionerr the message goes to the log and the trace only; the context's action
  // error stays empty.
  EXPECT_EQ(gf().ErrorInActionExecution, "");

  // An action that breaks on errors: the message ends the evaluation.
  e->raiseonactionerr = true;
  // Evaluate is called directly, since here the exception leaves it instead of being turned into
  // an empty value. The message is kept in the context for whoever runs the action.
  EXPECT_THROW(e->Evaluate("getvalue({docno},{abc})"), std::exception);
  EXPECT_NE(gf().ErrorInActionExecution.find("abc"), std::string::npos);
}

TEST_F(Parser, EmptyVariableMarkerAndCaseOfNames) {
  Put("docno", "c", 1, "D1");
  TParamArray p;
  // Parameters count from 1. The marker is three characters long, yet the length is 0: it is taken
  // as an empty value before the function sees it.
  p[1] = "~e~";
  std::string r;
  e->CallFunction("GETLENGTH", p, 1, r);
  EXPECT_EQ(r, "0");
  EXPECT_EQ(Eval("GETVALUE({docno},1)"), "D1");
  EXPECT_EQ(Eval("getlength({abc})"), "3");
}

TEST_F(Parser, ValuesAndAggregatesSkipDeletedRows) {
  Put("docno", "c", 1, "D1");
  Put("total", "n", 1, "");
  // The live rows add up to 10 + 20 + 5 + 7 = 42; the 100 in row -1 belongs to a deleted row and
  // must not show in any result. Kind holds A, a and "A " to show that the match is exact, so only
  // rows 1 and 4 count: 10 + 7 = 17.
  for (auto [row, item, qty, kind] : std::vector<std::tuple<int, const char*, const char*, const char*>>{
           {1, "pen", "10", "A"}, {2, "ink", "20", "a"}, {3, "pen", "5", "A "},
           {-1, "old", "100", "A"}, {4, "cap", "7", "A"}})
  {
    Put("item", "c", row, item);
    Put("qty", "n", row, qty);
    Put("kind", "c", row, kind);
  }
  // getmax, getmin and getrow answer with a row number, not a value: 20 is the greatest qty, hence
  // row 2. When several rows fit, the first wins, as with pen in rows 1 and 3. sumtill includes
  // its last row: pen up to row 3 gives 10 + 5 = 15.
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"getvalue({docno},1)", "D1"},
      {"getvalue({total},1)", "0"},  // an empty number reads as 0
      {"getvalue({note},1)", ""},
      {"getvalue({qty},{-1})", ""},
      {"getvalue({qty},9)", ""},
      {"getrowcount({qty})", "4"},
      {"total({ qty })", "42"},
      {"sum({kind},{A},{qty})", "17"},  // neither a nor "A " counts
      {"sumtill({kind},{A},{qty},2)", "10"},
      {"sumtill({item},{pen},{qty},3)", "15"},
      {"getrow({item},{pen})", "1"},
      {"getrow({item},{old})", "-1"},
      {"getmax({qty})", "2"},
      {"getmin({qty})", "3"},
      {"getmax({item})", "1"},  // text order: "pen" is the greatest
      {"getmin({item})", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(Eval(c.expr), c.expected);
  }

  // With this off the store is not read, though its rows are still there. No owner has assigned an
  // event, so each function falls back to its neutral answer: the empty text, 0 for sums and
  // counts, -1 for rows.
  e->WorkOnStoreData = false;
  const Case off[] = {{"getvalue({docno},1)", ""}, {"total({qty})", "0"},
                      {"sum({kind},{A},{qty})", "0"}, {"sumtill({kind},{A},{qty},2)", "0"},
                      {"getrow({item},{pen})", "-1"}, {"getmax({qty})", "-1"},
                      {"getmin({qty})", "-1"}, {"getrowcount({qty})", "0"}};
  for (const Case& c : off) {
    SCOPED_TRACE(std::string("owner: ") + c.expr);
    EXPECT_EQ(Eval(c.expr), c.expected);
  }
}

TEST_F(Parser, ExtremesOfNumbers) {
  struct Case {
    std::vector<std::string> values;
    const char* max;
    const char* min;
  } cases[] = {
      {{"-5", "-2"}, "-1", "1"},
      {{"0", "7"}, "2", "1"},
      {{"3", "3"}, "1", "1"},
      {{"9", "x"}, "1", "2"},  // x counts as 0 and is logged
  };
  for (const Case& c : cases) {
    // Without this the rows of the case before would stay in the store and take part in the
    // comparison.
    store->ClearFieldList();
    for (size_t i = 0; i < c.values.size(); ++i) Put("qty", "n", static_cast<int>(i) + 1, c.values[i]);
    SCOPED_TRACE(c.values[0] + "," + c.values[1]);
    // Equal values keep the first row: 3 and 3 give row 1 for both the maximum and the minimum.
    EXPECT_EQ(Eval("getmax({qty})"), c.max);
    EXPECT_EQ(Eval("getmin({qty})"), c.min);
  }
  // The rows 9 and x of the last case are still in the store. The extremes log the x and go on,
  // whereas total below gives up altogether and returns the empty text.
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\GetMaxFromSD - "), std::string::npos);
  // A value that is not a number fails a sum.
  EXPECT_EQ(Eval("total({qty})"), "");
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - "), std::string::npos);
}

TEST_F(Parser, SubGridValuesComeFromTheOwner) {
  // The extra last argument is the parent row and sends the question to the owner's events. While
  // none is assigned the answers are the empty text, -1 and 0.
  EXPECT_EQ(Eval("getvalue({qty},1,2)"), "");
  EXPECT_EQ(Eval("getrow({qty},{5},2)"), "-1");
  EXPECT_EQ(Eval("sum({kind},{A},{qty},2)"), "0");
  e->OnGetSubValue = [](const std::string& f, int32_t r, int32_t p) {
    return f + IntToStr(r) + "/" + IntToStr(p);
  };
  e->OnSubSum = [](const std::string& cf, const std::string& cv, const std::string& sf, int32_t p) {
    // Field names reach the handler trimmed, but the compared value keeps its leading blank.
    // Parent row 2 then gives 2 * 1.5 = 3; with anything else the -1 would show.
    return cf == "kind" && cv == " A" && sf == "qty" ? p * 1.5 : -1.0;
  };
  EXPECT_EQ(Eval("getvalue({qty},1,2)"), "qty1/2");
  // A negative parent row is answered without the handler, which would have given qty1/-1 here,
  // and -1 for the sum below.
  EXPECT_EQ(Eval("getvalue({qty},1,{-1})"), "");
  EXPECT_EQ(Eval("sum({ kind },{ A},{qty },2)"), "3");
  EXPECT_EQ(Eval("sum({kind},{A},{qty},{-1})"), "0");
}

TEST_F(Parser, IdsAndLoadedValues) {
  store->PublicSourceId = 77;
  // The text sourcerecordid stands in for an id not known yet: getid answers with the store's
  // PublicSourceId, 77, and not with the row's own id 5. Row 2 holds an ordinary value and gives
  // its id 6.
  Put("item", "c", 1, "sourcerecordid", "", 0, 5);
  Put("item", "c", 2, "pen", "ink", 0, 6);
  EXPECT_EQ(Eval("getid({item},1)"), "77");
  EXPECT_EQ(Eval("getid({item},2)"), "6");
  EXPECT_EQ(Eval("getid({item},{-1})"), "0");
  EXPECT_EQ(Eval("getold({item},2)"), "ink");
  // A row that does not exist gives 0, as a negative row does for getid.
  EXPECT_EQ(Eval("getoldid({item},9)"), "0");
}

TEST_F(Parser, DependencyModeMarksTheFieldsRead) {
  e->FromDev = true;
  // Varsused collects across evaluations, so it starts empty here and is read only after the last
  // call.
  e->Varsused.Clear();
  // The name is noted in lower case, whatever the expression wrote. The results do not matter in
  // this test.
  Eval("getvalue({DocNo},1)");
  Eval("total({qty})");
  Eval("getvalue({docno},-1)");  // returns at once
  EXPECT_EQ(e->Varsused.CommaText(), "docno,qty");
}

// For formatamount the third argument turns grouping on and the fourth picks the kind: t groups by
// threes, 1,234,567, and other texts group by twos after the last three digits, 12,34,567. The
// fifth marks negative amounts and the sixth positive ones; br as the fifth puts negatives in
// brackets and leaves positives unmarked. Decimals are cut, not rounded, so 2.999 becomes 2.99,
// but with 0 decimals the fraction stays: 2.5.
TEST_F(Parser, FormattingTables) {
  // In formataccamount a and e put the mark on negative amounts, l and i on positive ones, and the
  // mark comes out in lower case; zero gets none. The padding functions leave longer text uncut,
  // and an empty filler pads with blanks. getinteger cuts towards zero, -2.7 to -2, and getmod
  // takes the sign of the dividend, so -7 by 3 gives -1.
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"formatamount(1234.5,2,{t},{t},{Dr},{Cr})", "1,234.50 Cr"},
      {"formatamount({-1234.5},2,{t},{t},{Dr},{Cr})", "1,234.50 Dr"},
      {"formatamount({-1234.5},2,{t},{t},{br},{br})", "(1,234.50)"},
      {"formatamount(1234.5,2,{t},{t},{br},{Cr})", "1,234.50"},
      {"formatamount(1234567,0,{t},{f},{},{})", "12,34,567"},
      {"formatamount(1234567,0,{t},{t},{},{})", "1,234,567"},
      {"formatamount(1234567.5,2,{T},{x},{},{})", "12,34,567.50"},
      {"formatamount(123456,0,{t},{t},{},{})", "123,456"},
      {"formatamount(123456,0,{t},{},{},{})", "1,23,456"},
      {"formatamount(1234,0,{t},{},{},{})", "1,234"},
      {"formatamount(999.5,0,{t},{},{},{})", "999.5"},
      {"formatamount(2.999,2,{f},{},{},{})", "2.99"},
      {"formatamount(5,3,{f},{},{},{})", "5.000"},
      {"formatamount(2.5,0,{f},{},{},{})", "2.5"},
      {"formataccamount({-50},2,{f},{},{a},{Cr})", "50.00 cr"},
      {"formataccamount({-50},2,{f},{},{e},{br})", "(50.00)"},
      {"formataccamount(50,2,{f},{},{l},{Dr})", "50.00 dr"},
      {"formataccamount({-50},2,{f},{},{l},{Dr})", "50.00"},
      {"formataccamount(0,2,{f},{},{a},{Cr})", "0.00"},
      {"formataccamount(50,2,{f},{},{ I },{})", "50.00 "},
      {"leftpad({7},3,{0})", "007"},
      {"leftpad({12345},3,{0})", "12345"},
      {"pad({ab},4,{_})", "ab__"},
      {"pad({ab},4,{})", "ab  "},
      {"getinteger({-2.7})", "-2"},
      {"getinteger(2.7)", "2"},
      {"getmod({-7},3)", "-1"},
      {"getmod(7,3)", "1"},
      {"getlength({})", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(Eval(c.expr), c.expected);
  }
  // This must come before the failing calls below; it proves that no row of the table reached its
  // result through a logged error.
  EXPECT_EQ(ErrorLog(), "");
  // A zero divisor is a failure like text that is no number: empty value, one more entry in the
  // log.
  EXPECT_EQ(Eval("getmod(7,0)"), "");
  EXPECT_EQ(Eval("formatamount({abc},2,{},{},{},{})"), "");
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - "), std::string::npos);
}

TEST_F(Parser, GroupingKeepsTheSign) {
  // The minus sign is set aside while the digits are grouped, so it never counts as a digit or
  // gets a comma after it.
  EXPECT_EQ(e->InsertCommas("-1234567", ""), "-12,34,567");
  // Blanks and commas already in the text are removed before grouping, so an already formatted
  // amount can be passed again.
  EXPECT_EQ(e->InsertCommas(" 1,234,567.25 ", "t"), "1,234,567.25");
  // Asked for 25 decimals, the result has 22: the 5 and 21 zeros.
  EXPECT_EQ(e->FormatValue("1.5", 25, "", ""), "1.5" + std::string(21, '0'));
}

TEST_F(Parser, RoundOffOfFlaggedRowsInTheColumnsFormat) {
  // Only flagged rows count, and T and t both flag: 10.25 + 20.50 = 30.75. The 99 in row 3 has the
  // flag f and stays out.
  Put("total", "n", 1, "10.25");
  Put("flag", "c", 1, "T");
  Put("total", "n", 2, "20.50");
  Put("flag", "c", 2, "t");
  Put("total", "n", 3, "99");
  Put("flag", "c", 3, "f");
  // 30.75 rounded to whole units is 31; total has width 10 and 2 decimals.
  EXPECT_EQ(Eval("getroundoff({total},{flag},0,100)"), "0.25");
  // A third argument of 1 turns the sign of the same difference round.
  EXPECT_EQ(Eval("getroundoff({total},{flag},1,100)"), "-0.25");
}

TEST_F(Parser, SetValueAndFieldChanged) {
  // An evaluator without a store refuses the value with F and must not fire OnSetValue either.
  TGelmarEVAL bare(prov.get());
  std::vector<std::string> fired;
  bare.OnSetValue = [&](const std::string& f, int32_t, const std::string&) { fired.push_back(f); };
  EXPECT_EQ(bare.SetValue("qty", 1, "5"), "F");
  EXPECT_TRUE(fired.empty());

  e->OnSetValue = [&](const std::string& f, int32_t r, const std::string& v) {
    fired.push_back(f + IntToStr(r) + "=" + v);
  };
  // Row 0 is refused, and the list of fired events below has no entry for it.
  EXPECT_EQ(Eval("setvalue({qty},0,{5})"), "F");
  Put("qty", "n", 1, "1", "5", 901);
  // The value is stored as written, 5.00 and not 5. It also goes into the variable of the same
  // name, so that later expressions read the new value.
  EXPECT_EQ(Eval("setvalue({qty},1,{5.00})"), "T");
  EXPECT_EQ(store->GetFieldValue("qty", 1), "5.00");
  EXPECT_EQ(e->GetVarValue("qty"), "5.00");
  EXPECT_EQ(Eval("setvalue({item},2,{pen})"), "T");  // a new value record
  EXPECT_EQ(store->GetFieldValue("item", 2), "pen");
  // The store is now left alone, but the call still answers T and fires the event, which leaves
  // the change to the owner.
  e->WorkOnStoreData = false;
  EXPECT_EQ(Eval("setvalue({item},2,{ink})"), "T");
  EXPECT_EQ(store->GetFieldValue("item", 2), "pen");
  e->WorkOnStoreData = true;
  EXPECT_EQ(fired, (std::vector<std::string>{"qty1=5.00", "item2=pen", "item2=ink"}));

  // Loaded as 5, now 5.00: a number field is unchanged.
  EXPECT_EQ(Eval("fieldchanged({qty},1)"), "F");
  // The recid 902 marks this row as saved, so a difference from the loaded abc counts. Row 4 below
  // holds the same texts with recid 0 and gives F.
  Put("item", "c", 3, "x", "abc", 902);
  e->RegisterVar("item", 'c', "ABC");
  EXPECT_EQ(Eval("fieldchanged({item},3)"), "T");
  Put("item", "c", 4, "x", "abc", 0);  // not saved yet
  EXPECT_EQ(Eval("fieldchanged({item},4)"), "F");
}

TEST_F(Parser, SetSystemVarChangesTheContextAndTheVariable) {
  // The name is matched in any case. Both the context and the variable of that name must change,
  // as expressions read the latter.
  EXPECT_EQ(Eval("setsystemvar({COMPANYNAME},{Acme})"), "");
  EXPECT_EQ(gf().companyname, "Acme");
  EXPECT_EQ(e->GetVarValue("CompanyName"), "Acme");
  // Set to true first, so that the change to false can be seen: only the small t switches it on.
  // The variable keeps the text as given.
  gf().Millions = true;
  Eval("setsystemvar({_millions},{T})");
  EXPECT_FALSE(gf().Millions);
  EXPECT_EQ(e->GetVarValue("_millions"), "T");
  Eval("setsystemvar({_millions},{t})");
  EXPECT_TRUE(gf().Millions);
  Eval("setsystemvar({finyrst},{01/04/2024})");
  EXPECT_EQ(DateToStr(gf().finyrst), "01/04/2024");
  Eval("setsystemvar({_currdecimal},{3})");
  EXPECT_EQ(gf()._CurrDecimal, 3);
  // An unknown name is no error: nothing is logged, which the next check confirms before the
  // failing call.
  EXPECT_EQ(Eval("setsystemvar({nosuch},{x})"), "");
  EXPECT_EQ(ErrorLog(), "");
  Eval("setsystemvar({_currdecimal},{x})");
  // The conversion fails before anything is assigned, so the 3 from above stays.
  EXPECT_EQ(gf()._CurrDecimal, 3);
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - "), std::string::npos);
}

TEST_F(Parser, XRunInAServiceRunStartsNothingAndKeepsTheSession) {
  gf().SessionId = "s1";
  EXPECT_EQ(Eval("xrun({notepad.exe % c:\\a.txt})"), "");
  EXPECT_EQ(gf().SessionId, "s1");
}

TEST_F(Parser, GetAllValuesAndRandomNo) {
  // Row 2 is empty and row -1 deleted, and the list leaves out both without a gap. The second
  // argument decides whether each value is quoted.
  Put("qty", "n", 1, "10");
  store->SetFieldValue("qty", "c", "t", "", "", 2, 0, 0, 2, 0, false);
  Put("qty", "n", 3, "30");
  Put("qty", "n", -1, "99");
  EXPECT_EQ(Eval("getallvalues({ QTY },{f})"), "10,30");
  EXPECT_EQ(Eval("getallvalues({qty},{true})"), "'10','30'");
  EXPECT_EQ(Eval("getallvalues({item},{t})"), "");

  gf().SiteNo = 1;
  gf().SesCount = 7;
  std::string a, b;
  // The running number is comparable only when the first 16 characters of both results agree, so
  // the pair is drawn again until they do.
  do {
    a = Eval("randomno()");
    b = Eval("randomno()");
  } while (a.substr(0, 16) != b.substr(0, 16));
  // The parts are 2 characters for the site, 14 more up to the running number, then 4 for it and 4
  // for SesCount: 24 in all. The cuts below depend on this length.
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a.substr(0, 2), "01");
  EXPECT_EQ(std::stoi(b.substr(16, 4)), std::stoi(a.substr(16, 4)) + 1);
  EXPECT_EQ(a.substr(20), "0007");
}

TEST_F(Parser, GetDependencyListsTheVariablesOfTheExpression) {
  // In the result qty appears once although it is used twice. total is missing: it is the field
  // itself and has no registered variable here.
  sd->GetField("total")->cexp = "qty * rate + total + qty";
  e->RegisterVar("qty", 'n', "1");
  e->RegisterVar("rate", 'n', "2");
  e->Varsused.Clear();
  EXPECT_EQ(Eval("getdependency({total})"), "qty,rate");
  EXPECT_EQ(Eval("getdependency({nosuch})"), "");
}

TEST_F(Parser, ImagesReferencesAndBlocks) {
  // While ZyvImagePath is not registered the table and field names are joined directly; once it
  // is, a backslash separates them.
  EXPECT_EQ(Eval("GetSourceImage({sales},{photo},1001)"), "salesphoto,1001");
  e->RegisterVar("ZyvImagePath", 'c', "C:\\img");
  EXPECT_EQ(Eval("GetSourceImage({sales},{photo},1001)"), "sales\\photo,1001");
  // With handlers assigned, their texts become the values of WithTransaction and EndWith.
  e->OnLoadTrans = [](const std::string& t, double r) { return t + FloatToStr(r); };
  e->OnEndTrans = [] { return std::string("ended"); };
  EXPECT_EQ(Eval("WithTransaction({po},5)"), "po5");
  EXPECT_EQ(Eval("EndWith()"), "ended");
}

// The stock functions convert their arguments, hand them to the valuation
// and register its totals; the movements come from a scripted connection.
TEST_F(Parser, StockFunctionsAnswerFromTheValuation) {
  // Dates reach the statements through the kind's date template.
  ApplyDialect(gf(), "postgre");
  auto& fake = static_cast<TFakeConnection&>(*mgr.Connection->dbx);
  const std::vector<TSqlColumn> cols = {FakeColumn("stockvalueid", ftFloat), FakeColumn("itemid", ftFloat),
                                        FakeColumn("docdate", ftDateTime),   FakeColumn("doctime"),
                                        FakeColumn("plusorminus"),           FakeColumn("qty", ftFloat),
                                        FakeColumn("stockvalue", ftFloat),   FakeColumn("sourceid", ftFloat)};
  // Every movement is for item 1 at 09:00, and its id serves as the source id too.
  auto row = [](const char* id, const char* date, const char* pm, const char* qty, const char* value) {
    return TFakeConnection::Row{id, "1", date, "09:00", pm, qty, value, id};
  };
  // The quantities run 10, 20, 5, 10, 2, so 2 remain. First in first out, the issues cost 10*10 +
  // 5*14 = 170 and 5*14 + 3*16 = 118, together 288.
  const std::vector<TFakeConnection::Row> rows = {
      row("1", "2024-01-01 00:00:00", "p", "10", "100"), row("2", "2024-01-02 00:00:00", "p", "10", "140"),
      row("3", "2024-01-03 00:00:00", "m", "15", "0"), row("4", "2024-01-04 00:00:00", "p", "5", "80"),
      row("5", "2024-01-05 00:00:00", "m", "8", "0")};
  // Each answer is chosen by a piece of the statement's text: the balance is 2, there are no later
  // movements, and the receipts query gets the three p rows.
  fake.Returns("stockvalueid = 0", {FakeColumn("stockvalueid")}, {})
      .Returns("sum(", {FakeColumn("balance", ftFloat)}, {{"2"}})
      .Returns("docdate >", cols, {})
      .Returns("(plusorminus) = 'p'", cols, {rows[0], rows[1], rows[3]})
      .Returns("STOCKVALUE where", cols, rows);

  // By running average the first two receipts give 240 / 20 = 12. After the issue of 15, 5 * 12 =
  // 60 remain, and with the 80 received the rate is 140 / 10 = 14, so 2 pieces are worth 28.
  EXPECT_EQ(Eval("getstockvalue(1,{06/01/2024},2,{w},{})"), "28");
  EXPECT_EQ(e->GetVarValue("Op_StockQty"), "2");
  EXPECT_EQ(Eval("getclosingstock(1,{05/01/2024},{f},{})"), "2");
  EXPECT_EQ(e->GetVarValue("Rec_StockValue"), "320");
  EXPECT_EQ(e->GetVarValue("Iss_StockValue"), "288");
  // The opening value of 5 January leaves out that day's issue: 5 * 14 from the second receipt
  // plus the 80 of the fourth movement.
  EXPECT_EQ(e->GetVarValue("Op_StockValue"), "150");
  EXPECT_EQ(Eval("getcostrate(1,{05/01/2024},8,{w},{})"), "14");
  EXPECT_EQ(Eval("checkstock(1,0,{05/01/2024},{},{m},3,0,2,{},{})"), "Not enough stock on 05/01/2024");
  // Issuing exactly the balance, 2 of 2, is allowed; the 3 above was one too many.
  EXPECT_EQ(Eval("checkstock(1,0,{05/01/2024},{},{m},2,0,2,{},{})"), "T");
  EXPECT_EQ(ErrorLog(), "");
  // A record being loaded is not checked again.
  e->RegisterVar("onsave", 'c', "l");
  EXPECT_EQ(Eval("checkstock(1,0,{05/01/2024},{},{m},3,0,2,{},{})"), "T");
  // Without a store the cost rate is 0 before any valuation is asked.
  TGelmarEVAL bare(prov.get());
  EXPECT_TRUE(bare.Evaluate("getcostrate(1,{01/01/2024},5,{w},{})"));
  EXPECT_EQ(bare.Value, "0");
}

}  // namespace
