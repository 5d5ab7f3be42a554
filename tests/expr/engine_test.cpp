// The engine around the evaluator: the variable table, the trace lines of
// evaluations and prepared runs, evaluations started from inside a function
// call, the failure carried out by ErrorInActionExecution, prepared handles
// run again, the number reader and the small routines of the library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/support/TestSupport.h"

namespace {

// An engine with two functions of its own, as the application engine adds
// them: "inner" evaluates an expression on the same engine while the outer
// evaluation waits for its result; "fail" fails the way an application
// function does when the action breaks on errors.
class TTestEVAL : public TEVAL {
 public:
  explicit TTestEVAL(TGeneralFunctions* ctx) : TEVAL(nullptr, ctx) {
    RegisterFnc("inner", 'n');
    RegisterFnc("fail", 's');
    RegisterFnc("quietfail", 's');
  }
  void CallFunction(const std::string& fname, const TParamArray& FParam, int32_t FParamCount,
                    std::string& Result) override {
    TEVAL::CallFunction(fname, FParam, FParamCount, Result);
    if (fname == "inner") {
      innerOk = Evaluate(FParam[1]);
      Result = Value;
    } else if (fname == "fail") {
      gf().ErrorInActionExecution = "stock is short";
      throw Exception("stock is short");
    } else if (fname == "quietfail") {
      gf().ErrorInActionExecution = "posting refused";
    }
  }
  bool innerOk = false;
};

class Engine : public qntest::TempStartFolder {
 protected:
  Engine() : e(&ctx) {
    ctx.IsService = true;
    ctx.DoDebug->debugcomp = "expr";  // collect trace lines in memory
    ctx.DoDebug->Zyv_logfname = StartPath() + "errors.txt";
  }
  std::vector<std::string> TraceLines() {
    std::vector<std::string> r;
    for (int i = 0; i < ctx.DoDebug->tracefile.Count(); ++i) r.push_back(ctx.DoDebug->tracefile[i]);
    ctx.DoDebug->tracefile.Clear();
    return r;
  }
  std::string Log() { return ReadFile("errors.txt"); }

  TGeneralFunctions ctx;
  TTestEVAL e;
};

using Lines = std::vector<std::string>;

// ---- variables ---------------------------------------------------------------

TEST_F(Engine, NumbersAreCleanedAndFlaggedWhenEmpty) {
  const int i = e.RegisterVar("Qty", 'N', "");
  EXPECT_EQ(e.Varlist[i], "qty");
  EXPECT_EQ(e.VarTypeStr[i], 'n');
  EXPECT_EQ(e.ValueList[i], "0");
  EXPECT_EQ(e.ZeroValue[i], 'F');
  EXPECT_EQ(e.IsVarEmpty("QTY"), "T");
  EXPECT_EQ(e.RegisterVar("qty", 'n', "0"), i);
  EXPECT_EQ(e.IsVarEmpty("QTY"), "F");

  const int k = e.RegisterVar("amt", 'n', "1,234.50");
  EXPECT_EQ(e.GetVarValue("AMT"), "1234.50");
  EXPECT_EQ(e.LastVarType, "n");
  // The cleaning follows the letter passed; the type stays the first one.
  EXPECT_EQ(e.RegisterVar("amt", 'c', "abc"), k);
  EXPECT_EQ(e.GetVarValue("amt"), "abc");
  EXPECT_EQ(e.VarTypeStr[k], 'n');
  e.RegisterVar("amt", 'n', "abc");
  EXPECT_EQ(e.GetVarValue("amt"), "");
  EXPECT_EQ(e.ZeroValue[k], 'T');

  EXPECT_EQ(e.GetVarValue("nosuch"), "");
  EXPECT_EQ(e.LastVarType, "");
  EXPECT_EQ(e.IsVarEmpty("nosuch"), "T");
}

TEST_F(Engine, SetVarValueCleansByTheLetterPassedAndRefusesBadPositions) {
  const int i = e.RegisterVar("rate", 'c', "x");
  e.SetVarValue(i, 'N', "1,5a");
  EXPECT_EQ(e.GetVarValue("rate"), "15");
  EXPECT_EQ(e.LastVarType, "c");
  e.SetVarValue(i, 'n', "");
  EXPECT_EQ(e.GetVarValue("rate"), "0");
  EXPECT_EQ(e.ZeroValue[i], 'F');
  e.SetVarValue(-1, 'c', "ignored");
  EXPECT_THROW(e.SetVarValue(e.Varlist.Count(), 'c', "x"), EStringListError);
  // A numeric text with two points passes the cleaning and fails the reader.
  e.RegisterVar("bad", 'n', "1.2.3");
  EXPECT_THROW(e.IsVarEmpty("bad"), EConvertError);
}

TEST_F(Engine, EmptinessTests) {
  EXPECT_EQ(e.IsEmptyValue("  /  /    ", "D"), "T");
  EXPECT_EQ(e.IsEmptyValue("NULL", "c"), "T");
  EXPECT_EQ(e.IsEmptyValue("0", "n"), "F");
  EXPECT_EQ(e.IsEmpty(" null "), "T");
  EXPECT_EQ(e.IsEmpty("~e~"), "F");
  // Through the evaluator an argument "~e~" is an empty argument.
  e.RegisterVar("blank", 'c', " ");
  ASSERT_TRUE(e.Evaluate("isempty(blank)"));
  EXPECT_EQ(e.Value, "T");
}

TEST_F(Engine, SystemAndApplicationVariables) {
  TGeneralFunctions c;
  c.username = "asha";
  c.AppVars = std::make_unique<TStringList>();
  c.AppVars->Add("zyv_datemode=1");
  c.AppVars->Add("region=north");
  c.AppVars->Add("region=south");
  c.AppVars->Add("recordid=12");
  TEVAL a(nullptr, &c);
  EXPECT_EQ(c.datemode, "8907mode");
  EXPECT_EQ(a.GetVarValue("region"), "north");  // the first entry of the name
  EXPECT_EQ(a.GetVarValue("RecordId"), "12");
  EXPECT_EQ(a.LastVarType, "n");  // a system variable keeps its type
  EXPECT_EQ(a.GetVarValue("username"), "asha");
  EXPECT_EQ(a.Varlist.IndexOf("zyv_service"), 30);

  TGeneralFunctions plain;
  plain.datemode = "other";
  TEVAL b(nullptr, &plain);
  EXPECT_EQ(plain.datemode, "8909mode");
  EXPECT_EQ(b.ValidFncList.size(), 68u);
  EXPECT_EQ(b.FindFunction("IIF")->FType, 'v');
}

TEST_F(Engine, AssignCopiesOnlyTheVariableTable) {
  TEVAL other(nullptr, &ctx);
  other.RegisterVar("x", 'n', "4");
  e.Assign(&other);
  EXPECT_EQ(e.GetVarValue("x"), "4");
  EXPECT_EQ(e.Varlist.Count(), other.Varlist.Count());
  EXPECT_NE(e.FindFunction("inner"), nullptr);
  e.Assign(nullptr);
  EXPECT_EQ(e.GetVarValue("x"), "4");
}

// ---- trace lines -------------------------------------------------------------

TEST_F(Engine, TraceOfTheWorkedExample) {
  e.RegisterVar("qty", 'n', "2");
  TraceLines();
  ASSERT_TRUE(e.Evaluate("abs (qty)+1"));
  EXPECT_EQ(e.Value, "3");
  EXPECT_EQ(e.ExpressionType, 'n');
  EXPECT_EQ(TraceLines(), (Lines{"   Evaluating abs (qty)+1", "   qty = 2",
                                 "   Calling function abs", "   Result of abs = 2",
                                 "   Result = 3"}));
}

TEST_F(Engine, TraceOfNestedCallsInnermostFirst) {
  ASSERT_TRUE(e.Evaluate("abs(trimspace(iif(1,{ -5},{6})))"));
  EXPECT_EQ(e.Value, "5");
  EXPECT_EQ(TraceLines(),
            (Lines{"   Evaluating abs(trimspace(iif(1,{ -5},{6})))", "   Calling function iif",
                   "   Result of iif =  -5", "   Calling function trimspace",
                   "   Result of trimspace = -5", "   Calling function abs",
                   "   Result of abs = 5", "   Result = 5"}));
}

TEST_F(Engine, TraceOfASystemVariableAndOfABlankOne) {
  TGeneralFunctions c;
  c.username = "asha";
  c.DoDebug->debugcomp = "expr";
  TEVAL a(nullptr, &c);
  ASSERT_TRUE(a.Evaluate("UserName+{!}"));
  EXPECT_EQ(a.Value, "asha!");
  ASSERT_TRUE(a.Evaluate("companyname"));
  EXPECT_EQ(a.Value, "");  // "~e~" comes back empty
  Lines got;
  for (int i = 0; i < c.DoDebug->tracefile.Count(); ++i) got.push_back(c.DoDebug->tracefile[i]);
  EXPECT_EQ(got, (Lines{"   Evaluating UserName+{!}", "   UserName = asha", "   Result = asha!",
                        "   Evaluating companyname", "   companyname = ", "   Result = "}));
}

TEST_F(Engine, TraceOfAPreparedRun) {
  e.RegisterVar("qty", 'n', "2");
  TraceLines();
  const int h = e.Prepare("abs(Qty)+1");
  EXPECT_EQ(TraceLines(), (Lines{"   Evaluating abs(Qty)+1", "   Result = "}));
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "3");
  // No "Calling function" line, and the variable under its stored name.
  EXPECT_EQ(TraceLines(), (Lines{"   qty = 2", "   Result of abs = 2"}));
}

// ---- failures ----------------------------------------------------------------

TEST_F(Engine, AFailedEvaluationKeepsTheValueAndTheNextOneScansNormally) {
  ASSERT_TRUE(e.Evaluate("{kept}"));
  EXPECT_FALSE(e.Evaluate("}"));
  EXPECT_EQ(e.ErrorMsg, "Invalid expression");
  EXPECT_EQ(e.Value, "kept");
  ASSERT_TRUE(e.Evaluate("{a}+{b}"));
  EXPECT_EQ(e.Value, "ab");
}

TEST_F(Engine, AnUnbalancedBracketOutsideAServiceRunKeepsWhatWasConverted) {
  ctx.IsService = false;
  TraceLines();
  ASSERT_TRUE(e.Evaluate("1+2)"));
  EXPECT_EQ(e.Value, "3");
  EXPECT_EQ(TraceLines(), (Lines{"   Evaluating 1+2)", "Invalid Expression", "   Result = 3"}));
}

TEST_F(Engine, ErrorInActionExecutionIsClearedOnEntryAndRaisedAfterwards) {
  ctx.ErrorInActionExecution = "left over from an earlier task";
  ASSERT_TRUE(e.Evaluate("1+1"));
  EXPECT_EQ(ctx.ErrorInActionExecution, "");

  try {
    e.Evaluate("abs(fail(1))+1");
    FAIL() << "no exception";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "stock is short");
  }
  EXPECT_EQ(e.ErrorMsg, "stock is short");

  // Set without raising: the call walk stops and Evaluate raises.
  TraceLines();
  EXPECT_THROW(e.Evaluate("abs(1)+quietfail(2)"), Exception);
  const Lines lines = TraceLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Calling function abs"), 0);
  EXPECT_TRUE(e.Evaluate("2"));  // the next evaluation starts clean
}

TEST_F(Engine, AnEvaluationInsideAFunctionLeavesTheOuterOneIntact) {
  e.RegisterVar("qty", 'n', "2");
  ASSERT_TRUE(e.Evaluate("abs(inner({qty*10})+qty)+iif(1,qty,0)"));
  EXPECT_TRUE(e.innerOk);
  EXPECT_EQ(e.Value, "24");
  EXPECT_EQ(e.ExpressionType, 'n');

  // A failing inner evaluation fails only itself; the function hands on the
  // value that the failure left alone (the outer result so far, 24).
  e.RegisterVar("bad", 'c', "}");
  ASSERT_TRUE(e.Evaluate("abs(inner(bad) + 1)"));
  EXPECT_FALSE(e.innerOk);
  EXPECT_EQ(e.ErrorMsg, "Invalid expression");
  EXPECT_EQ(e.Value, "25");

  // Inside a prepared run the inner text is evaluated as plain text.
  const int h = e.Prepare("inner({qty+1})*2");
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "6");
}

// ---- prepared expressions ------------------------------------------------------

TEST_F(Engine, APreparedHandleRunsWithTheValuesOfEachRun) {
  const int h = e.Prepare("abs(iif(qty>1,qty*rate,0-1))");
  e.RegisterVar("qty", 'n', "2");
  e.RegisterVar("rate", 'n', "1.5");
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "3");
  e.RegisterVar("qty", 'n', "1");
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "1");
  EXPECT_TRUE(e.IsFunctionUsed("IIF"));
  EXPECT_FALSE(e.IsFunctionUsed("trimspace"));

  EXPECT_FALSE(e.EvalPrepared(-1));
  EXPECT_EQ(e.Value, "");
  // A handle whose preparation recorded nothing runs nothing.
  const int bad = e.Prepare("}");
  EXPECT_EQ(e.ErrorMsg, "Invalid expression");
  EXPECT_TRUE(e.EvalPrepared(bad));
  EXPECT_EQ(e.Value, "");
}

TEST_F(Engine, AfterAFailingPreparedRunTheEngineWorksAgain) {
  e.RegisterVar("qty", 'n', "2");
  const int h = e.Prepare("qty+fail(qty)");
  EXPECT_THROW(e.EvalPrepared(h), Exception);
  EXPECT_EQ(e.CallType, 'n');
  ctx.ErrorInActionExecution.clear();
  TraceLines();
  ASSERT_TRUE(e.Evaluate("qty+abs(1)"));
  EXPECT_EQ(e.Value, "3");
  EXPECT_EQ(TraceLines()[1], "   qty = 2");

  const int g = e.Prepare("qty*2");
  ASSERT_TRUE(e.EvalPrepared(g));
  EXPECT_EQ(e.Value, "4");
}

// ---- number reader and library routines ---------------------------------------

TEST_F(Engine, NumberReader) {
  EXPECT_EQ(e.Val("(12)"), 12);
  EXPECT_EQ(e.Val("15 kg"), 15);
  EXPECT_EQ(e.Val("1,234.5"), 1234.5);
  EXPECT_EQ(e.Val(""), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(e.Val(" 15"), 0);
  EXPECT_EQ(Log(), "\\uParse\\Val - '' is not a valid floating point value\r\n");
}

TEST_F(Engine, PowerAbsAndBlankRemoval) {
  EXPECT_EQ(e.EvaluatePower(2, 10), "1024");
  EXPECT_EQ(e.EvaluatePower(2, 0.5), "1.4142");
  EXPECT_EQ(e.EvaluatePower(-2, 3), "-8");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(e.EvaluatePower(10, 400), "0");
  EXPECT_EQ(Log(), "\\uParse\\EvaluatePower - Floating point overflow\r\n");
  EXPECT_EQ(e.AbsValue(" -2.50 "), "2.5");
  EXPECT_THROW(e.AbsValue("x"), EConvertError);
  EXPECT_EQ(e.RemoveSpaces(" a b\tc "), "ab\tc");
}

TEST_F(Engine, AnUnknownNameCalledDirectlyGivesNothing) {
  std::string result;
  e.CallFunction("nosuchfunction", TParamArray{}, 0, result);
  EXPECT_EQ(result, "");
  TParamArray args;
  EXPECT_THROW(args[21], EParserError);
  EXPECT_THROW(args[0], EParserError);
}

TEST_F(Engine, VariablesUsedInAnExpression) {
  TStringList names;
  names.Add("qty");
  names.Add("rate");
  EXPECT_EQ(e.VarsUsedInExpr("qty*rate+Qty+{qty}+other", names), "qty,rate,Qty,");
  EXPECT_THROW(e.VarsUsedInExpr("qty}", names), EParserError);
}

}  // namespace
