// Scripts: the if/elseif/else blocks, while loops and the number of times
// their conditions run, break, "@error*" results, header and comment lines,
// start positions, and the raising mode of actions that break on errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the script runner of TEVAL without a provider and judges it by the variables left behind,
// the trace and the progress messages. Scripts works on one tracing engine: Run fills the list,
// points ExprSet at it and starts EvalExprSet, while variables stay from one Run to the next.
// PreparedScripts sends the same lines to a tracing and a quiet engine through EvalExps and
// compares their variable tables.
class Scripts : public qntest::TempStartFolder {
 protected:
  Scripts() : e(nullptr, &ctx) {
    ctx.IsService = true;
    // Turns on the trace that Evaluations counts in.
    ctx.DoDebug->debugcomp = "expr";
    ctx.DoDebug->Zyv_logfname = StartPath() + "errors.txt";
    e.SetProgress = [this](const std::string& s) {
      if (!s.empty()) progress.push_back(s);
    };
  }
  void Run(const std::vector<std::string>& lines, int start = 0) {
    script.Clear();
    for (const auto& l : lines) script.Add(l);
    e.ExprSet = &script;
    e.EvalExprSet(start);
  }
  // Compares whole trace lines, so expr must carry the exact spacing of the script, including the
  // blank that follows a := sign.
  int Evaluations(const std::string& expr) {
    const std::string line = "   Evaluating " + expr;
    int n = 0;
    for (int i = 0; i < ctx.DoDebug->tracefile.Count(); ++i)
      if (ctx.DoDebug->tracefile[i] == line) ++n;
    return n;
  }

  // Declared before e, which is built with its address and so must be destroyed first.
  TGeneralFunctions ctx;
  TEVAL e;
  TStringList script;
  std::vector<std::string> progress;
};

TEST_F(Scripts, ExactlyOneBranchOfAnIfBlockRuns) {
  const std::vector<std::string> block{"if a > 1",  "x := 1", "ElseIf a > 0", "x := 2",
                                       "else",      "x := 3", "end"};
  const struct {
    std::string a, x;
  } rows[] = {{"5", "1"}, {"0.5", "2"}, {"0", "3"}};
  for (const auto& row : rows) {
    progress.clear();
    e.RegisterVar("a", 'n', row.a);
    Run(block);
    EXPECT_EQ(e.GetVarValue("x"), row.x) << "a = " << row.a;
    // A single message shows that conditions report nothing and that the branches not taken are
    // not evaluated.
    EXPECT_EQ(progress.size(), 1u) << "a = " << row.a;
  }
}

TEST_F(Scripts, StatementsAfterEndRunWhateverTheBranchesDid) {
  e.RegisterVar("a", 'n', "0");
  Run({"if a > 1", "x := 1", "end", "y := {after}"});
  EXPECT_EQ(e.GetVarValue("y"), "after");
  EXPECT_EQ(e.GetVarValue("x"), "");
  // LastVarType belongs to the latest GetVarValue call, so this must follow the read of x. Empty
  // means that x never became a variable, rather than one with an empty value.
  EXPECT_EQ(e.LastVarType, "");
}

TEST_F(Scripts, AWhileLoopEvaluatesItsConditionOnceMoreThanItsBody) {
  e.RegisterVar("i", 'n', "0");
  Run({"while i < 3", "i := i+1", "endloop"});
  EXPECT_EQ(e.GetVarValue("i"), "3");
  EXPECT_EQ(Evaluations(" i+1"), 3);  // the text after ":=" as it stands
  // The condition sees i as 0, 1, 2 and 3; the fourth check ends the loop.
  EXPECT_EQ(Evaluations("i < 3"), 4);
  EXPECT_EQ(e.loops.Count(), 0);
}

TEST_F(Scripts, AWhileWhoseConditionFailsSkipsToItsEndloop) {
  e.RegisterVar("i", 'n', "5");
  // The skip has to pair the inner while with its own endloop. Stopping at the first endloop would
  // run m := 2.
  Run({"while i < 3", "i := i+1", "while j < 5", "k := 1", "endloop", "m := 2", "endloop",
       "z := 1"});
  EXPECT_EQ(e.GetVarValue("i"), "5");
  EXPECT_EQ(e.GetVarValue("k"), "");  // the inner loop is skipped whole
  EXPECT_EQ(e.GetVarValue("m"), "");
  EXPECT_EQ(e.GetVarValue("z"), "1");
  EXPECT_EQ(Evaluations("i < 3"), 1);
}

TEST_F(Scripts, BreakLeavesTheLoop) {
  e.RegisterVar("i", 'n', "0");
  Run({"while i < 10", "i := i+1", "break", "i := 99", "endloop", "after := i"});
  EXPECT_EQ(e.GetVarValue("i"), "1");
  EXPECT_EQ(e.GetVarValue("after"), "1");
  EXPECT_EQ(Evaluations("i < 10"), 1);
  EXPECT_EQ(e.loops.Count(), 0);

  // Blocks do not nest: a break acts even inside an if branch not taken,
  // and stored scripts are written knowing it.
  e.RegisterVar("i", 'n', "0");
  Run({"while i < 10", "i := i+1", "if i = 3", "break", "end", "endloop", "after := i"});
  // On the first pass i is 1 and i = 3 is false, yet the break ends the loop, so the result is 1
  // and not 3.
  EXPECT_EQ(e.GetVarValue("after"), "1");
}

TEST_F(Scripts, AnErrorResultEndsTheRunWithTheWholeValue) {
  // Caught by hand because the text matters as well as the type: the @error* prefix stays in the
  // message. The result is checked before the assignment, so b stays unset while a keeps its
  // value.
  try {
    Run({"a := 1", "b := {@error*Rate missing for item 7}", "c := 1"});
    FAIL() << "no exception";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "@error*Rate missing for item 7");
  }
  EXPECT_EQ(e.GetVarValue("a"), "1");
  EXPECT_EQ(e.GetVarValue("b"), "");
  EXPECT_EQ(e.GetVarValue("c"), "");
  EXPECT_EQ(ReadFile("errors.txt"), "\\uParse\\EvalExprSet - @error*Rate missing for item 7\r\n");
}

TEST_F(Scripts, LineKinds) {
  Run({"n5 := 5", "   ", "// c := 1", "t := {x}", "IIF(1, 2, 3)", "{next script", "d := 1"});
  EXPECT_EQ(e.GetVarValue("n5"), "5");
  EXPECT_EQ(e.LastVarType, "v");  // a number literal sets no type
  EXPECT_EQ(e.GetVarValue("t"), "x");
  EXPECT_EQ(e.LastVarType, "c");
  EXPECT_EQ(e.GetVarValue("c"), "");
  EXPECT_EQ(e.GetVarValue("d"), "");
  EXPECT_EQ(progress, (std::vector<std::string>{"Evaluating Line 0", "Evaluating Line 1",
                                                "Evaluating Line 3", "Evaluating Line 4"}));
  // An existing variable keeps its type.
  e.RegisterVar("q", 'n', "1");
  Run({"q := {abc}"});
  EXPECT_EQ(e.GetVarValue("q"), "abc");
  EXPECT_EQ(e.LastVarType, "n");
}

TEST_F(Scripts, StartPositions) {
  // The start counts from 0, so 3 is the line b := 2.
  Run({"{first", "a := 1", "{second", "b := 2"}, 3);
  EXPECT_EQ(e.GetVarValue("b"), "2");
  EXPECT_EQ(e.GetVarValue("a"), "");
  // Index 2 is just past a script of two lines: a start at or beyond the end runs nothing and
  // raises nothing.
  Run({"c := 1", "c := 2"}, 2);
  Run({"c := 1", "c := 2"}, 7);
  EXPECT_EQ(e.GetVarValue("c"), "");
  TStringList empty;
  e.EvalExps(&empty);
  e.EvalExps(nullptr);
  TStringList list;
  list.Add("w := 4");
  e.EvalExps(&list);
  EXPECT_EQ(e.GetVarValue("w"), "4");
  // EvalExps keeps a pointer to the caller's list, so the list has to live for as long as ExprSet
  // is used.
  EXPECT_EQ(e.ExprSet, &list);
}

TEST_F(Scripts, AnEndloopWithoutAWhileFails) {
  EXPECT_THROW(Run({"a := 1", "endloop"}), Exception);
}

TEST_F(Scripts, AFailedStatementAssignsNothingUnlessTheRunRaises) {
  Run({"x := {kept}", "x := nosuch+1", "y := 2"});
  EXPECT_EQ(e.GetVarValue("x"), "kept");
  EXPECT_EQ(e.GetVarValue("y"), "2");

  // With this set the same kind of failure raises, and the line after it does not run.
  e.raiseonactionerr = true;
  EXPECT_THROW(Run({"z := nosuch", "w := 1"}), Exception);
  EXPECT_EQ(e.GetVarValue("w"), "");
}

// A script run again and again on one engine is prepared once per text. Each
// run is checked against an engine that traces, whose lines are scanned as
// they run: both must end with the same variables, in the same order, with
// the same values and types.
class PreparedScripts : public ::testing::Test {
 protected:
  PreparedScripts() : traced(nullptr, &tracedCtx), quiet(nullptr, &quietCtx) {
    tracedCtx.IsService = quietCtx.IsService = true;
    tracedCtx.DoDebug->debugcomp = "expr";
  }
  // Each run takes a new list, as the callers make one per row.
  void RunBoth(const std::vector<std::string>& lines) {
    for (TEVAL* e : {&traced, &quiet}) {
      TStringList script;
      for (const auto& l : lines) script.Add(l);
      e->EvalExps(&script);
    }
  }
  void SetBoth(const std::string& name, char type, const std::string& value) {
    traced.RegisterVar(name, type, value);
    quiet.RegisterVar(name, type, value);
  }
  void ExpectSameVariables(const std::string& context) {
    // Has to be an ASSERT: with unequal counts the loop could index past the end of the shorter
    // table.
    ASSERT_EQ(quiet.Varlist.Count(), traced.Varlist.Count()) << context;
    for (int i = 0; i < traced.Varlist.Count(); ++i) {
      EXPECT_EQ(quiet.Varlist[i], traced.Varlist[i]) << context;
      EXPECT_EQ(quiet.ValueList[i], traced.ValueList[i]) << context << ": " << traced.Varlist[i];
      EXPECT_EQ(quiet.VarTypeStr[i], traced.VarTypeStr[i]) << context << ": " << traced.Varlist[i];
    }
    EXPECT_EQ(quiet.Value, traced.Value) << context;
    EXPECT_EQ(quiet.ExpressionType, traced.ExpressionType) << context;
  }

  TGeneralFunctions tracedCtx, quietCtx;
  TEVAL traced, quiet;
};

TEST_F(PreparedScripts, RowAfterRowTheSameTextGivesWhatAScanGives) {
  // The rows take different branches: 12*7.5 is 90 and gives low, 3*120 is 360 and gives mid. The
  // counting loop stops at the smaller of qty and 4, and "while 1" ends by its break alone, before
  // k := 0.
  const std::vector<std::string> script{
      "// totals of one row",
      "amount := qty*rate",
      "if amount > 1000",
      "band := {high}",
      "elseif amount > 100",
      "band := {mid}",
      "else",
      "band := {low}",
      "end",
      "i := 0",
      "total := 0",
      "while i < qty&i < 4",
      "i := i+1",
      "total := total+rate/3",
      "endloop",
      "while 1",
      "k := i*2",
      "break",
      "k := 0",
      "endloop",
      "missing := nosuch+1",
      "label := {No. }+docno+{ }+upper(branch)+trimspace(note)",
      "len := getlength(docno)+getlength(note)",
      "pick := iif(amount>500, abs(0-amount)/7, abs(rate-qty))",
      "half := (amount/2)+{ each}",
      "exact := (0.1+0.2)=0.3",
      "big := (999999999999999+qty)-1",
  };
  struct Row {
    const char *qty, *rate, *docno, *branch, *note;
  };
  const Row rows[] = {{"12", "7.5", "00017", "blr", " x "},
                      {"3", "120", "00018", "mum", ""},
                      {"40", "12.25", "00231", "del", "-"},
                      {"7", "99", "04410", "chn", ","}};
  for (const Row& r : rows) {
    SetBoth("qty", 'n', r.qty);
    SetBoth("rate", 'n', r.rate);
    SetBoth("docno", 'c', r.docno);
    SetBoth("branch", 'c', r.branch);
    SetBoth("note", 'c', r.note);
    RunBoth(script);
    ExpectSameVariables(std::string("qty ") + r.qty);
  }
  // These values come from the last row, where qty is 7: i stops at 4 and k is 4*2. The failing
  // line leaves missing without a value.
  EXPECT_EQ(quiet.GetVarValue("missing"), "");
  EXPECT_EQ(quiet.GetVarValue("i"), "4");
  EXPECT_EQ(quiet.GetVarValue("k"), "8");
  // In double arithmetic 0.1+0.2 does not equal 0.3, so a 1 here means that = is no bare
  // comparison of doubles.
  EXPECT_EQ(quiet.GetVarValue("exact"), "1");
  // Four runs with four list objects count as one, so preparation goes by the text and not by the
  // list.
  EXPECT_EQ(quiet.ScriptsPrepared(), 1);

  RunBoth({"amount := qty*rate*2"});
  ExpectSameVariables("another text");
  EXPECT_EQ(quiet.ScriptsPrepared(), 2);
}

TEST_F(PreparedScripts, VariablesRegisteredOrMovedLaterAreRead) {
  const std::vector<std::string> script{"y := late*2", "z := abs(late)+y", "w := iif(1, late, 0)"};
  RunBoth(script);  // "late" is no variable yet: the lines fail and assign nothing
  ExpectSameVariables("before");
  EXPECT_EQ(quiet.GetVarValue("y"), "");
  SetBoth("late", 'n', "21");
  RunBoth(script);
  ExpectSameVariables("registered");
  // y is 21*2, then z is 21+42.
  EXPECT_EQ(quiet.GetVarValue("z"), "63");

  // The table taken from an engine that registered the names in another
  // order: every name now has another place.
  TGeneralFunctions otherCtx;
  TEVAL other(nullptr, &otherCtx);
  other.RegisterVar("w", 'n', "0");
  other.RegisterVar("late", 'n', "5");
  other.RegisterVar("z", 'n', "0");
  other.RegisterVar("y", 'n', "0");
  traced.Assign(&other);
  quiet.Assign(&other);
  RunBoth(script);
  ExpectSameVariables("assigned");
  // late is now 5, so y is 10 and z is 15. A place remembered from the earlier table would read
  // another variable.
  EXPECT_EQ(quiet.GetVarValue("z"), "15");
  EXPECT_EQ(quiet.IndexOfVar("LATE"), other.IndexOfVar("late"));
  // Neither the new variable nor the replaced table causes another preparation, so a prepared
  // script must find its names in the table as it stands at each run.
  EXPECT_EQ(quiet.ScriptsPrepared(), 1);
}

}  // namespace
