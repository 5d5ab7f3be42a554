// User-defined actions run by the program: the step logic, the two
// condition forms, the error rules of tasks, task names and the application
// variables the actions see. Each task writes a mark into the table "marks",
// so what ran is what a user finds in the database afterwards.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/rtl/StrUtils.h"
#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

// Variables the conditions test, from the application properties.
constexpr const char* kApp =
    "<root><app><appvars>"
    "<one value=\"1\"/><ten value=\"10\"/><word value=\"Sample Traders\"/>"
    "</appvars></app></root>";

class E2eActions : public RunnerTest {
 protected:
  void SetUp() override {
    OpenProject();
    if (HasFatalFailure()) return;
    StoreDefinition("qnprops", "app", kApp);
  }
};

const char* kTrue = "one = 1";
const char* kFalse = "one = 2";

// Cases of the step walk, all in one action: each case's marks carry its
// number, and an end step after every case starts the next one afresh. A
// condition "x" that writes a mark each time it is evaluated shows whether
// (and how often) the walk evaluated it.
TEST_F(E2eActions, StepLogicRunsTheBranchesEachChainCallsFor) {
  struct Case {
    const char* name;
    std::function<void(ActionXml&, const std::string& n)> steps;
    std::multiset<std::string> marks;
  };
  auto m = [](const std::string& n, const char* what) { return n + "_" + what; };
  auto evaluated = [&](const std::string& n) { return "one-" + ActionXml::Mark(m(n, "x")); };
  const std::vector<Case> cases = {
      {"if false, else, after end",
       [&](ActionXml& a, const std::string& n) {
         a.If(kFalse).Do(m(n, "A")).Else().Do(m(n, "B")).End().Do(m(n, "C"));
       },
       {"B", "C"}},
      {"if true, elseif true, else",
       [&](ActionXml& a, const std::string& n) {
         a.If(kTrue).Do(m(n, "A")).Elseif(kTrue).Do(m(n, "B")).Else().Do(m(n, "C"));
       },
       {"A"}},
      {"and false counts the branch as taken",
       [&](ActionXml& a, const std::string& n) {
         a.If(kTrue).And(kFalse).Do(m(n, "A")).Else().Do(m(n, "B"));
       },
       {}},
      {"or true leaves the chain untaken; elseif not evaluated",
       [&](ActionXml& a, const std::string& n) {
         a.If(kFalse)
             .Or(kTrue)
             .Do(m(n, "A"))
             .ElseifExpr(evaluated(n))
             .Do(m(n, "B"))
             .Else()
             .Do(m(n, "C"));
       },
       {"A", "C"}},
      {"task without an if", [&](ActionXml& a, const std::string& n) { a.Do(m(n, "A")); }, {"A"}},
      {"elseif right after end",
       [&](ActionXml& a, const std::string& n) { a.End().Elseif(kTrue).Do(m(n, "A")); },
       {}},
      {"if false, elseif true",
       [&](ActionXml& a, const std::string& n) {
         a.If(kFalse).Elseif(kTrue).Do(m(n, "A")).Else().Do(m(n, "B"));
       },
       {"A"}},
      {"or is evaluated only on a stopped branch",
       [&](ActionXml& a, const std::string& n) {
         a.If(kTrue).OrExpr(evaluated(n)).Do(m(n, "A")).End();
         a.If(kFalse).OrExpr(evaluated(n)).Do(m(n, "B"));
       },
       {"x", "A"}},
      {"and is evaluated only on a running branch",
       [&](ActionXml& a, const std::string& n) {
         a.If(kFalse).AndExpr(evaluated(n)).Do(m(n, "A")).End();
         a.If(kTrue).AndExpr(evaluated(n)).Do(m(n, "B"));
       },
       {"x"}},
      {"expression conditions",
       [&](ActionXml& a, const std::string& n) {
         a.IfExpr("one-iif(one = {1}, {T}, {F})").Do(m(n, "A")).End();
         a.IfExpr("one-iif(one = {2}, {T}, {F})").Do(m(n, "B"));
       },
       {"A"}},
  };
  ActionXml action("steps");
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i].steps(action, std::to_string(i));
    action.End();
  }
  StoreAction("steps", action);
  ASSERT_EQ(RunAction("steps"), 0) << ErrorLog();

  std::map<std::string, std::multiset<std::string>> ran;
  for (const auto& mark : Marks()) {
    const auto cut = mark.find('_');
    ran[mark.substr(0, cut)].insert(mark.substr(cut + 1));
  }
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ran[std::to_string(i)], cases[i].marks) << cases[i].name;
}

// The simple form compares the variable's value with the text after the
// operator, as text, by character codes.
TEST_F(E2eActions, SimpleConditionsCompareTexts) {
  const struct {
    const char* condition;
    bool holds;
  } cases[] = {
      {"ten > 9", false},
      {"ten < 9", true},
      {"ten >= 10", true},
      {"ten <> 10", false},
      {"ten <= 2", true},
      {"word = Sample Traders", true},
      {"word Contains Trad", true},
      {"word Not Contains Trad", false},
      {"word Not Contains xyz", true},
      {"nosuch = ''", true},
      {"nosuch =", false},
      {"one = 1 = 2", true},
      {"", true},
  };
  ActionXml action("conds");
  for (size_t i = 0; i < std::size(cases); ++i)
    action.If(cases[i].condition).Do("c" + std::to_string(i)).End();
  StoreAction("conds", action);
  ASSERT_EQ(RunAction("conds"), 0) << ErrorLog();

  const auto marks = Marks();
  const std::set<std::string> ran(marks.begin(), marks.end());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ran.count("c" + std::to_string(i)) == 1, cases[i].holds) << cases[i].condition;
}

// A task error ends the action unless it is an "@error*" result and the
// action does not break on errors; the failure of the action is in the error
// log and the exit code, whatever the trace setting.
TEST_F(E2eActions, TaskErrorsEndTheActionByTheBreakOnErrorRule) {
  const std::string atError = "x := {@error*Stock is short}";
  const std::string dbError = "firesql({bad},{insert into nosuchtable (a) values (1)})";
  const std::string taskFailed = "\\uDoCoreAction\\ExecTask - @error*Stock is short";
  const std::string functionFailed = "\\uGelmarEval\\CallFunction - ";
  const struct {
    const char* name;
    std::string attributes;
    std::string errorLine;  // the failing task's script; "" for the task "save"
    std::vector<std::string> marks;
    int exitCode;
    std::string logHead;  // a line of the error log begins so
    std::string failure;  // the run's failure message: "" none, "*" any
  } cases[] = {
      {"@error without breakonerror", "", atError, {"A", "B"}, 0, taskFailed, ""},
      {"@error with breakonerror and failmessage",
       "breakonerror=\"yes\" failmessage=\"Night close stopped\"",
       atError,
       {"A"},
       1,
       taskFailed,
       "Night close stopped"},
      {"@error with breakonerror only",
       "breakonerror=\"yes\"",
       atError,
       {"A"},
       1,
       taskFailed,
       "@error*Stock is short"},
      {"failmessage without breakonerror",
       "failmessage=\"Night close stopped\"",
       atError,
       {"A", "B"},
       0,
       taskFailed,
       ""},
      {"breakonerror other than exactly yes",
       "breakonerror=\"Yes\"",
       atError,
       {"A", "B"},
       0,
       taskFailed,
       ""},
      // A failing function leaves its result empty and the script goes on,
      // unless the action breaks on errors.
      {"database error without breakonerror", "", dbError, {"A", "B"}, 0, functionFailed, ""},
      {"database error with breakonerror",
       "breakonerror=\"yes\"",
       dbError,
       {"A"},
       1,
       functionFailed,
       "*"},
      // A host event that nobody assigns fails the task with a plain error,
      // which ends the action without breakonerror too.
      {"task of an unassigned host event", "", "", {"A"}, 1, "\\uDoCoreAction\\ExecTask - ", "*"},
  };
  for (const auto& c : cases) {
    for (const char* trace : {"true", "false"}) {
      SCOPED_TRACE(std::string(c.name) + ", trace " + trace);
      Exec("delete from marks");
      ForgetRun();
      ActionXml action("errs", c.attributes);
      action.Do("A");
      if (c.errorLine.empty())
        action.Task({}, "save");
      else
        action.Task({c.errorLine});
      StoreAction("errs", action.Do("B"));
      EXPECT_EQ(RunAction("errs", trace), c.exitCode);
      EXPECT_EQ(Marks(), c.marks);
      const bool traced = std::string(trace) == "true";
      const std::string log = ErrorLog();
      const std::string failed = "\\uMain\\DoScheduledAction - ";
      EXPECT_TRUE(HasLineStartingWith(log, c.logHead)) << log;
      if (c.failure.empty()) {
        EXPECT_FALSE(HasLineStartingWith(log, failed)) << log;
      } else if (c.failure == "*") {
        EXPECT_TRUE(HasLineStartingWith(log, failed)) << log;
      } else {
        EXPECT_TRUE(HasLine(log, failed + c.failure)) << log;
        if (traced) {
          EXPECT_TRUE(HasLineEndingWith(Trace(), "\\" + std::string(kUser) + failed + c.failure))
              << Trace();
        }
      }
      if (!traced) {
        EXPECT_EQ(Trace(), "");
      }
    }
  }
}

// Task names are lower-cased and then compared exactly: a blank more or a
// letter less names no task, which does nothing and is no error.
TEST_F(E2eActions, TaskNamesMatchExactlyAfterLowerCasing) {
  const struct {
    const char* task;
    bool runs;
  } cases[] = {
      {"scripts", true},           {"Scripts", true},           {"SCRIPTS", true},
      {"user defined task", true}, {"User Defined Task", true}, {"scripts ", false},
      {" scripts", false},         {"script", false},           {"userdefinedtask", false},
  };
  ActionXml action("names");
  for (size_t i = 0; i < std::size(cases); ++i)
    action.Task({ActionXml::Mark("t" + std::to_string(i))}, cases[i].task);
  StoreAction("names", action);
  ASSERT_EQ(RunAction("names"), 0) << ErrorLog();

  const auto marks = Marks();
  const std::set<std::string> ran(marks.begin(), marks.end());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ran.count("t" + std::to_string(i)) == 1, cases[i].runs)
        << '"' << cases[i].task << '"';
}

// A scheduled run has no selected iview rows, so the section markers of row
// mode are ordinary lines: every line runs once, in order.
TEST_F(E2eActions, SectionMarkersAreOrdinaryLinesWithoutSelectedRows) {
  StoreAction("rows",
              ActionXml("rows").Task({"@Start", ActionXml::Mark("start"), "@ROW",
                                      ActionXml::Mark("row"), "@end", ActionXml::Mark("end")}));
  EXPECT_EQ(RunAction("rows"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"end", "row", "start"}));
}

// Application variables come from the attribute "value", or, when it is
// absent or blank, from the element's expression lines; each variable gets
// its own value, never the one before it.
TEST_F(E2eActions, ApplicationVariablesComeFromTheAttributeOrTheLines) {
  StoreDefinition("qnprops", "app",
                  "<root><app><appvars>"
                  "<first value=\"5\"/>"
                  "<second><line>x := 2</line><line>second := x * 3</line></second>"
                  "<third value=\"  \"><line>third := {from lines}</line></third>"
                  "<fourth>fourth := {one line}</fourth>"
                  "<fifth value=\"given\">fifth := {not used}</fifth>"
                  "</appvars><uservars><region/></uservars></app></root>");
  ActionXml action("vars");
  for (const char* v : {"first", "second", "third", "fourth", "fifth"})
    action.Task({"firesql({w},{insert into marks (mark) values (:" + std::string(v) + ")})"});
  StoreAction("vars", action);
  ASSERT_EQ(RunAction("vars"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"5", "6", "from lines", "given", "one line"}));
  EXPECT_TRUE(HasLine(Trace(), "User Vars :region")) << Trace();
}

}  // namespace
}  // namespace e2e
