// Event actions run as scripts in the engine's own parser: which binding
// runs, which action forms count as a script, what a failing script does
// to a save, and the command text a script that wrote a file leaves. The
// scripts note what ran in "evlog", so what ran shows in the database.

#include <gtest/gtest.h>

#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using namespace dbcalltest;

class DbCallEvents : public DbCallTest {
 protected:
  void Prepare() override {
    DbCallTest::Prepare();
    MakeEvLog();
  }
};

TEST_P(DbCallEvents, OnlyTheFirstBindingRunsAndOnlyAScriptTaskCounts) {
  const std::string cond = "<s op=\"0\">docno = x</s>";
  const std::string actions =
      Action("first", "ev1", ScriptStep({Note("first")})) + Action("second", "ev1", ScriptStep({Note("second")})) +
      Action("condfirst", "ev2", cond + ScriptStep({Note("condfirst")})) +
      Action("udt", "ev3", ScriptStep({Note("udt")}, "User Defined Task")) +
      Action("mail", "ev4", ScriptStep({Note("mail")}, "email")) +
      Action("bare", "ev5", "<s op=\"5\" task=\"scripts\"/>") + Action("none", "ev6", "") +
      Action("noscript", "ev7", "<s op=\"5\" task=\"scripts\"><p/></s>") +
      Action("onfield", "ev8", ScriptStep({Note("onfield")}), "docno") +
      Action("unbound", "", ScriptStep({Note("unbound")}));
  StoreDoc("dcev", WithActions(DocXml("", "dcev"), actions));
  auto c = NewCall("dcev");
  ASSERT_EQ(c->EventList.size(), 9u) << "the action without apply binds nothing";

  const struct {
    const char *event, *element, *ran;
  } cases[] = {
      {"ev1", "", "first:0,"},
      {"EV1", "", "first:0,"},
      {"ev2", "", ""},  // a condition before the script task
      {"ev3", "", "udt:0,"},
      {"ev4", "", ""},  // a task that is no script
      {"ev5", "", ""},  // a task step without parameters
      {"ev6", "", ""},  // an action without steps
      {"ev7", "", ""},  // parameters without a script
      {"ev8", "", "onfield:0,"},  // the call names no element
      {"ev8", "DOCNO", "onfield:0,"},
      {"ev8", "acccode", ""},
      {"ev9", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.event) + " " + k.element);
    Exec("delete from evlog");
    EXPECT_EQ(c->ExecuteEventAction(k.event, k.element), "");
    EXPECT_EQ(EvLog(), k.ran);
  }
}

// The save runs its "Before" binding before the store writes and its
// "After" binding after it, both inside the caller's transaction; a script
// line whose value is an "@error*" text refuses the save, and the caller's
// rollback leaves nothing of it.
TEST_P(DbCallEvents, TheSaveAndDeleteEventsRunInTheCallersTransaction) {
  const std::string actions = Action("before", "Before save transaction", ScriptStep({Note("before")})) +
                              Action("before2", "before save transaction", ScriptStep({Note("before2")})) +
                              Action("after", "After save transaction", ScriptStep({Note("after")})) +
                              Action("gone", "After delete transaction", ScriptStep({Note("gone")}));
  StoreDoc("dcev", WithActions(DocXml("", "dcev"), actions));
  auto c = NewCall("dcev");
  const int64_t id = SaveNew(*c, "E-1");
  ASSERT_NE(id, 0);
  EXPECT_EQ(EvLog(), "before:0,after:" + Id(id) + ",") << "the second Before binding does not run";

  Exec("delete from evlog");
  auto d = NewCall("dcev");
  InTransaction([&] { d->DeleteData(id); });
  EXPECT_EQ(Count("dchdr"), 0);
  EXPECT_EQ(EvLog(), "gone:" + Id(id) + ",");

  const std::string refusing =
      Action("before", "Before save transaction",
             ScriptStep({Note("before"), "refusal := {@error*Period closed}", Note("unreached")}));
  StoreDoc("dcrefuse", WithActions(DocXml("", "dcrefuse"), refusing));
  Exec("delete from evlog");
  const std::string before = Dump();
  auto r = NewCall("dcrefuse");
  Header(*r, "E-2");
  Line(*r, "bolt", "1", "1");
  ASSERT_EQ(r->ValidateData(), "");
  try {
    InTransaction([&] { r->SaveData(); });
    ADD_FAILURE() << "the refusal did not stop the save";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Period closed"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(EvLog(), "") << "the note written before the refusal went with the rollback";
}

TEST_P(DbCallEvents, AScriptThatWroteAFileLeavesOneOpenFileCommand) {
  WriteFile("tmpl.txt", "Doc {docno}\r\n");
  const std::string actions = Action("print", "After save transaction",
                                     ScriptStep({"writetofile({tmpl.txt},{note.txt},{})"}));
  StoreDoc("dcev", WithActions(DocXml("", "dcev"), actions));
  auto c = NewCall("dcev");
  c->ClearFields = false;
  ASSERT_NE(SaveNew(*c, "F-1"), 0);
  EXPECT_EQ(ReadFile("note.txt"), "Doc F-1\r\n");
  EXPECT_EQ(c->cmdnode, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"note.txt\"},");
}

// Command and value are JSON strings: what would end the string or start
// an escape is escaped.
TEST_P(DbCallEvents, CommandTextsAreJsonStrings) {
  const struct {
    const char *value, *written;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"say \"hi\".txt", "say \\\"hi\\\".txt"},
      {"C:\\out\\a.txt", "C:\\\\out\\\\a.txt"},
      {"two\nlines\t\x01", "two\\nlines\\t\\u0001"},
      {"", ""},
  };
  auto c = NewCall();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    c->cmdnode.clear();
    c->AddCmd("openfile", k.value);
    EXPECT_EQ(c->cmdnode, std::string("{\"cmd\":\"openfile\",\"cmdval\":\"") + k.written + "\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallEvents, ::testing::Values("postgre", "mysql"));

}  // namespace
