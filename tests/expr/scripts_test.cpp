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

class Scripts : public qntest::TempStartFolder {
 protected:
  Scripts() : e(nullptr, &ctx) {
    ctx.IsService = true;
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
  int Evaluations(const std::string& expr) {
    const std::string line = "   Evaluating " + expr;
    int n = 0;
    for (int i = 0; i < ctx.DoDebug->tracefile.Count(); ++i)
      if (ctx.DoDebug->tracefile[i] == line) ++n;
    return n;
  }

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
    EXPECT_EQ(progress.size(), 1u) << "a = " << row.a;
  }
}

TEST_F(Scripts, StatementsAfterEndRunWhateverTheBranchesDid) {
  e.RegisterVar("a", 'n', "0");
  Run({"if a > 1", "x := 1", "end", "y := {after}"});
  EXPECT_EQ(e.GetVarValue("y"), "after");
  EXPECT_EQ(e.GetVarValue("x"), "");
  EXPECT_EQ(e.LastVarType, "");
}

TEST_F(Scripts, AWhileLoopEvaluatesItsConditionOnceMoreThanItsBody) {
  e.RegisterVar("i", 'n', "0");
  Run({"while i < 3", "i := i+1", "endloop"});
  EXPECT_EQ(e.GetVarValue("i"), "3");
  EXPECT_EQ(Evaluations(" i+1"), 3);  // the text after ":=" as it stands
  EXPECT_EQ(Evaluations("i < 3"), 4);
  EXPECT_EQ(e.loops.Count(), 0);
}

TEST_F(Scripts, AWhileWhoseConditionFailsSkipsToItsEndloop) {
  e.RegisterVar("i", 'n', "5");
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
  EXPECT_EQ(e.GetVarValue("after"), "1");
}

TEST_F(Scripts, AnErrorResultEndsTheRunWithTheWholeValue) {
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
  Run({"{first", "a := 1", "{second", "b := 2"}, 3);
  EXPECT_EQ(e.GetVarValue("b"), "2");
  EXPECT_EQ(e.GetVarValue("a"), "");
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
  EXPECT_EQ(e.ExprSet, &list);
}

TEST_F(Scripts, AnEndloopWithoutAWhileFails) {
  EXPECT_THROW(Run({"a := 1", "endloop"}), Exception);
}

TEST_F(Scripts, AFailedStatementAssignsNothingUnlessTheRunRaises) {
  Run({"x := {kept}", "x := nosuch+1", "y := 2"});
  EXPECT_EQ(e.GetVarValue("x"), "kept");
  EXPECT_EQ(e.GetVarValue("y"), "2");

  e.raiseonactionerr = true;
  EXPECT_THROW(Run({"z := nosuch", "w := 1"}), Exception);
  EXPECT_EQ(e.GetVarValue("w"), "");
}

}  // namespace
