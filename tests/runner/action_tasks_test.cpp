// The task dispatcher: task names matched exactly after lower-casing, the
// results and host commands of the tasks it handles itself, the host events,
// and the error rules that decide whether the action goes on.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/StringGrid.h"
#include "runner/uDoCoreAction.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// A fresh action holds the command and message nodes as these unclosed JSON texts. Each entry is
// appended with a trailing comma, so a test states the opening plus the growth, such as kMsg0 +
// "Hello ,", and the opening alone when nothing may be added.
const std::string kCmd0 = "{\"command\":[";
const std::string kMsg0 = "{\"message\":[{\"msg\":\"";

// Tests of an action made without a project provider, so a task that needs the database must fail
// with its own message. Load() replaces the step tree under act but leaves act itself alone: its
// nodes, host events and parser carry over from one RunTask() to the next within a test.
class ActionTasks : public ::testing::Test {
 protected:
  // An action of the given steps, held by the engine's root.
  void Load(const std::string& steps, const std::string& attrs = " localnum=\"1\"") {
    // attrs goes in directly after "<act", so a caller's text must begin with a blank. Passing it
    // also drops the default localnum, which makes the tasks be read from the action node instead
    // of the step.
    doc = LoadXMLData("<root><act" + attrs + ">" + steps + "</act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
  }
  // Runs one task step; its result, or "raised: " and the message.
  std::string RunTask(const std::string& task, const std::string& inner) {
    // Neither text is escaped: inner must be well-formed XML, and task must hold no quote or
    // markup. Blanks in the name stay, which the cases with a trailing blank depend on.
    Load("<s op=\"5\" task=\"" + task + "\">" + inner + "</s>");
    try {
      return act->Execute();
    } catch (const Exception& e) {
      // With the failure turned into text, one result column of a table can hold both answers and
      // exceptions. Other exception types pass through and fail the test.
      return "raised: " + std::string(e.what());
    }
  }
  std::unique_ptr<TDoCoreAction> act = std::make_unique<TDoCoreAction>(nullptr);
  IXMLDocument doc;
};

TEST_F(ActionTasks, DispatchByExactName) {
  struct Case {
    const char* task;
    const char* inner;
    const char* result;
    const char* cmd;  // what the command node grows by
  } cases[] = {
      {"xml import", "", "XML file Imported", ""},
      {"XML Import", "", "XML file Imported", ""},
      {"xml import ", "", "", ""},  // a trailing blank matches nothing
      {"send ", "", "", ""},
      {"ftp upload/download", "", "", ""},
      {"data syncronize", "", "", ""},
      {"exchange data", "", "", ""},
      {"no such task", "", "", ""},
      {"dbf import", "", "", ""},
      {"new", "", "", "{\"cmd\":\"new\",\"cmdval\":\"new\"},"},
      {"close window", "", "", "{\"cmd\":\"close\",\"cmdval\":\"close window\"},"},
      {"clear form", "", "", "{\"cmd\":\"clear\",\"cmdval\":\"clear form\"},"},
      {"refresh", "<p><page>sales</page></p>", "sales",
       "{\"cmd\":\"refresh\",\"cmdval\":\"sales\"},"},
      {"refresh", "<p><page/></p>", "refresh", "{\"cmd\":\"refresh\",\"cmdval\":\"refresh\"},"},
      {"print form", "<p><source>Other</source></p>", "opendocument,", ""},
      {"preview form", "<p><source>x</source></p>", "opendocument,", ""},
      {"pdf", "<p><source>word</source></p>", "", ""},
      // The scheduled run sets no transaction: these do nothing.
      {"set value", "<p/>", "", ""},
      {"fill", "<p/>", "", ""},
      // FTP without its details never connects.
      {"ftp upload/download ", "", "Provided FTP Details not correct... Please check and try again...", ""},
      // A print form without a form only reports.
      {"print form", "<p><source>doc</source></p>", "opendocument,", ""},
      // Tasks that need the project's database.
      {"Send", "<p><msg/></p>", "raised: Sending a message needs a connected project", ""},
      {"open tstruct", "<p><name>Sales</name></p>",
       "raised: The access test of the structure sales needs a connected project", ""},
      {"page open", "<p><name>Home</name></p>",
       "raised: The access test of the page Home needs a connected project", ""},
      {"doattach", "", "raised: Structure Name not found for attach", ""},
      {"view attachment", "", "raised: Structure Name not found for view attachment task", ""},
      // Host events nobody assigned.
      {"save", "", "raised: The host of this action does not handle saving the transaction", ""},
      {"delete row", "",
       "raised: The host of this action does not handle deleting the transaction", ""},
      {"post", "<p/>",
       "raised: The host of this action does not handle posting the iview rows", ""},
      {"refresh", "", "raised: The refresh task names no page to refresh", ""},
  };
  // The command node is compared after a raised error too, so a failing task must leave it at its
  // opening.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.task + "] " + c.inner);
    // The nodes only grow, so each case needs a new action; otherwise the entry of "new" would
    // still be there when "close window" is checked.
    act = std::make_unique<TDoCoreAction>(nullptr);
    EXPECT_EQ(RunTask(c.task, c.inner), c.result);
    EXPECT_EQ(act->cmdnode, kCmd0 + c.cmd);
  }
}

// Every name of the task list reaches its own handler, and the handler's
// result gets the task's after-step: without a project each handler answers
// in words of its own. The names that do nothing are in DispatchByExactName.
TEST_F(ActionTasks, EveryTaskNameReachesItsHandler) {
  // The four FTP tasks give this text twice, as the result and, with a comma added, as the
  // message.
  const std::string ftpDetails =
      "Provided FTP Details not correct... Please check and try again...";
  struct Case {
    std::string task;
    std::string inner;
    std::string result;
    // nullopt leaves the message node unchecked, as in the cases that raise; an empty text is
    // stricter and demands that the node did not grow.
    std::optional<std::string> msg;  // what the message node grows by
  } cases[] = {
      {"open tstruct", "<p><name>Sales</name></p>",
       "raised: The access test of the structure sales needs a connected project", std::nullopt},
      {"load transaction", "<p><name>Sales</name></p>",
       "raised: The access test of the structure sales needs a connected project", std::nullopt},
      {"open iview", "<p><name>Sales</name></p>", "openiview,Sales,,", ""},
      {"save", "", "raised: The host of this action does not handle saving the transaction",
       std::nullopt},
      {"delete row", "", "raised: The host of this action does not handle deleting the transaction",
       std::nullopt},
      {"delete transaction", "",
       "raised: The host of this action does not handle deleting the transaction", std::nullopt},
      {"cancel transaction", "",
       "raised: The host of this action does not handle cancelling the transaction", std::nullopt},
      // The parser is set up below to have generated one file.
      {"user defined task", "<p><script><l>x := 1</l></script></p>", "a.csv", ""},
      {"scripts", "<p><script><l>x := 1</l></script></p>", "a.csv", ""},
      {"post", "<p/>", "raised: The host of this action does not handle posting the iview rows",
       std::nullopt},
      // A mail never ends the action: its failure is its message.
      {"email", "<p/>", "", "The task email needs a connected project,"},
      {"csv import", "<p/>", "raised: The task csv import needs a connected project", std::nullopt},
      {"excel import", "<p/>", "raised: The task excel import needs a connected project", std::nullopt},
      {"post from sql result", "<p/>", "raised: The task post from sql result needs a connected project",
       std::nullopt},
      // No "__file": the grid task needs no project to find that out.
      {"import into grid", "<p/>", "raised: File not found", std::nullopt},
      {"send", "<p><msg/></p>", "raised: Sending a message needs a connected project",
       std::nullopt},
      {"field access", "<p><readonlytrans>True</readonlytrans></p>", "", ""},
      {"show message", "<p><msg><l0>Hello</l0></msg></p>", "Hello ", "Hello ,"},
      {"page load", "<p><name>Home</name></p>",
       "raised: The access test of the page Home needs a connected project", std::nullopt},
      {"page open", "<p><name>Home</name></p>",
       "raised: The access test of the page Home needs a connected project", std::nullopt},
      // The print tasks without a form answer in words, not failures.
      {"pdf", "<p/>", "", "No PDF Template has been selected.,"},
      {"pdf", "<p><source>FastReport</source></p>", "No Print Doc Template has been selected.", ""},
      {"doattach", "", "raised: Structure Name not found for attach", std::nullopt},
      {"attach", "", "raised: Structure Name not found for attach", std::nullopt},
      {"view attachment", "", "raised: Structure Name not found for view attachment task",
       std::nullopt},
      {"print form", "<p/>", "opendocument,", "Print form Template should not be left empty,"},
      {"print form", "<p><source>fastreport</source></p>",
       "opendocument,No Print Doc Template has been selected.", ""},
      {"preview form", "<p/>", "opendocument,", "Print form Template should not be left empty,"},
      {"preview form", "<p><source>fastreport</source></p>",
       "opendocument,No Print Doc Template has been selected.", ""},
      {"ftp upload/download ", "", ftpDetails, ftpDetails + ","},
      {"ftp import/export", "", ftpDetails, ftpDetails + ","},
      {"ftp file delete", "", ftpDetails, ftpDetails + ","},
      {"ftp folder create", "", ftpDetails, ftpDetails + ","},
      {"xcall", "<p/>",
       "Error parsing XML: No document element found at offset 0 (line 1, column 1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.task + "] " + c.inner);
    act = std::make_unique<TDoCoreAction>(nullptr);
    // This must be set before the run, since the script tasks take their result from it. The list
    // ends in a comma and the expected result "a.csv" does not, so the handler has to cut it off.
    act->CoreParser->FilesGeneratedByFunctions = "a.csv,";
    EXPECT_EQ(RunTask(c.task, c.inner), c.result);
    if (c.msg) {
      EXPECT_EQ(act->msgnode, kMsg0 + *c.msg);
    }
    // This task returns nothing and adds no message, just like a name that matches nothing. The
    // form control node is the proof that its handler ran.
    if (c.task == "field access") {
      EXPECT_EQ(act->formControlNode, "{\"formcontrol\":[{\"readonlytrans\":\"yes\"},");
    }
  }
}

// The lambdas hold answer by reference, so assigning it between runs changes what the host replies
// without setting the events again. "done" turns into the result "refresh"; another reply to a
// delete or cancel becomes the result itself.
TEST_F(ActionTasks, HostEventsOfTheTransactionTasks) {
  std::string answer = "done";
  act->DeleteDataInAction = [&] { return answer; };
  act->CancelDataInAction = [&] { return answer; };
  EXPECT_EQ(RunTask("delete row", ""), "refresh");
  // The result says "refresh" while the command carries the host's own word, "done", as its value.
  EXPECT_EQ(act->cmdnode, kCmd0 + "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"},");
  EXPECT_EQ(act->msgnode, kMsg0);

  answer = "Record is \"locked\"";
  EXPECT_EQ(RunTask("delete transaction", ""), "Record is \"locked\"");
  // The quotes stay in the result but are dropped from the message, where they would end the JSON
  // text early.
  EXPECT_EQ(act->msgnode, kMsg0 + "Record is locked,");

  answer = "done";
  EXPECT_EQ(RunTask("cancel transaction", ""), "refresh");
  answer = "not cancelled";
  EXPECT_EQ(RunTask("cancel transaction", ""), "not cancelled");
  // All four runs used the same action, so the commands add up: one from "delete row" and one from
  // each cancel. The refused "delete transaction" added none, whereas the refused cancel still
  // did.
  EXPECT_EQ(act->cmdnode, kCmd0 + "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"}," +
                              "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"}," +
                              "{\"cmd\":\"refreshpage\",\"cmdval\":\"not cancelled\"},");

  std::string posted;
  // The host gets the node below the step, so its name decides the reply: "p" gives "done" and "q"
  // a refusal. For this task a refusal is raised as an exception, unlike the delete and cancel
  // tasks, which return it.
  act->PostIviewFromAction = [&](IXMLNode n) {
    posted = n.NodeName();
    return std::string(posted == "p" ? "done" : "Target missing");
  };
  EXPECT_EQ(RunTask("post", "<p/>"), "done");
  EXPECT_EQ(RunTask("post", "<q/>"), "raised: Target missing");

  // The host's reply to a save comes back unchanged, with no "done" to translate.
  act->SaveFromAction = [] { return std::string("saved 1001"); };
  EXPECT_EQ(RunTask("save", ""), "saved 1001");
}

TEST_F(ActionTasks, ExceptionsResultAndAMoveToAnotherPageEndTheWalk) {
  int calls = 0;
  act->DeleteDataInAction = [&] {
    // The first call answers "x", which lets the walk go on; the second answers "Exceptions",
    // which ends it.
    ++calls;
    return std::string(calls == 2 ? "Exceptions" : "x");
  };
  const std::string del = "<s op=\"5\" task=\"delete row\"/>";
  // Four steps are loaded but only two may run. A walk that ignored the result would bring calls
  // to 4.
  Load(del + del + del + del);
  EXPECT_EQ(act->Execute(), "Exceptions");
  EXPECT_EQ(calls, 2);

  calls = 0;
  act->DeleteDataInAction = [&] {
    ++calls;
    // The flag is set while the task is running, as a host that changes the page would do it. The
    // running step still finishes and delivers its result, "refresh", and the second step is never
    // started.
    act->Moved_To_Other_Page = true;
    return std::string("done");
  };
  Load(del + del);
  EXPECT_EQ(act->Execute(), "refresh");
  EXPECT_EQ(calls, 1);
}

TEST_F(ActionTasks, WithoutLocalnumTheTaskIsReadFromTheActionNode) {
  // Every task step then runs the action node's own task.
  Load("<p op=\"7\"/><s op=\"5\" task=\"new\"/><s op=\"5\" task=\"new\"/>",
       " task=\"xml import\"");
  // Both steps name "new", which would have added a command. The import's result together with an
  // untouched command node shows that the steps' own names were not read.
  EXPECT_EQ(act->Execute(), "XML file Imported");
  EXPECT_EQ(act->cmdnode, kCmd0);
}

// A text of blanks adds nothing, not even a comma. The other two land in the same open "msg" text,
// each followed by a comma, with the quotes removed from the second.
TEST_F(ActionTasks, MessagesRunOnInOneText) {
  act->createmsgnode("first");
  act->createmsgnode("   ");
  act->createmsgnode("second \"quoted\"");
  EXPECT_EQ(act->msgnode, kMsg0 + "first,second quoted,");
}

TEST_F(ActionTasks, ScriptsReportTheFilesTheyGenerated) {
  Load("<s op=\"5\" task=\"scripts\"><p><script><l>x := 1</l></script></p></s>");
  act->CoreParser->FilesGeneratedByFunctions = "a.csv,b.csv,";
  // The first run does not use up the parser's file list: the second run below reports a.csv and
  // b.csv again, with the exported SQL file placed in front.
  EXPECT_EQ(act->Execute(), "a.csv,b.csv");
  act->CoreParser->ExpSqlFileName = "q.txt";
  // Back to the opening, so that the command compared below comes from the second run alone.
  act->cmdnode = kCmd0;
  EXPECT_EQ(act->Execute(), "q.txt,a.csv,b.csv");
  EXPECT_EQ(act->cmdnode, kCmd0 + "{\"cmd\":\"openfile\",\"cmdval\":\"q.txt,a.csv,b.csv\"},");
}

}  // namespace

namespace {

TEST(ActionParsers, LendingAndTakingBackWithoutAProvider) {
  TDoCoreAction act(nullptr);
  TGelmarEVAL* own = act.CoreParser;
  // A variable that exists only in the action's own parser; it tells later which parser came back.
  own->RegisterVar("mine", 'c', "1");
  act.ReSetParser();  // nothing lent: the own parser stays
  EXPECT_EQ(act.CoreParser, own);

  // Both parsers belong to the test and are destroyed before act, which was declared earlier, so
  // the loan has to end before the scope does.
  TGelmarEVAL first(nullptr), second(nullptr);
  act.SetParser(&first);
  // The second loan must not make the action take first for its own parser. If it did,
  // ReSetParser() would bring back a parser that has no "mine".
  act.SetParser(&second);  // lent again before the first came back
  EXPECT_EQ(act.CoreParser, &second);
  act.CoreParser->RegisterVar("lent", 'c', "x");
  // The engine's context outlives the parser it made first.
  act.CoreParser->Evaluate("{a}");
  act.ReSetParser();
  EXPECT_EQ(act.CoreParser->GetVarValue("mine"), "1");
  // "lent" was registered in second, so finding it here would mean that the borrowed parser, or
  // its variables, stayed behind.
  EXPECT_EQ(act.CoreParser->GetVarValue("lent"), "");
  // The own parser must still calculate after the loans, not just hold its variables. "mine" is a
  // character variable, so + joins the texts "1" and "2" to "12" and does not add them to 3.
  ASSERT_TRUE(act.CoreParser->Evaluate("mine+{2}"));
  EXPECT_EQ(act.CoreParser->Value, "12");
}

}  // namespace
