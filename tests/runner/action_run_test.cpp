// Actions stored as "qnscheduler" definitions in a project database, read
// back through the provider and run by the action engine; their "scripts"
// tasks write rows through the engine's SQL functions, so what ran shows in
// the table they write.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/sql/Sql.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Escapes what would break element text: "a<b" becomes "a&lt;b". Quotes pass unchanged, so the
// result suits text between tags and not an attribute value.
std::string XmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// A "scripts" step whose lines are given.
std::string ScriptStep(const std::vector<std::string>& lines) {
  std::string s = "<s op=\"5\" task=\"scripts\"><p><script>";
  for (const auto& l : lines) s += "<l>" + XmlText(l) + "</l>";
  return s + "</script></p></s>";
}

// A script line that records the tag in actlog.
std::string Writes(const std::string& tag) {
  // The tag is placed in the SQL literal as it is, so it must not hold a quote, nor a brace, which
  // delimits the script's text.
  return "firesql({w},{insert into actlog (tag) values ('" + tag + "')})";
}

// Steps written as If(c) Elseif(c) And(c) Or(c) Else End Do(TAG), where the
// conditions t and f are true and false and p is true but traced under its
// own variable, so that its evaluation shows.
std::string Steps(const std::string& spec) {
  // Words are split at blanks, so an argument cannot contain one.
  std::istringstream in(spec);
  std::string tok, xml;
  // Any argument other than t or f gives the probe condition, so a mistyped letter reads as true.
  auto cond = [](const std::string& c) {
    if (c == "t") return std::string("t = yes");
    if (c == "f") return std::string("t = no");
    return std::string("probe = yes");
  };
  while (in >> tok) {
    const size_t open = tok.find('(');
    const std::string kw = tok.substr(0, open);
    // Takes what stands between the parentheses: for "Do(A)" open is 2 and the size 5, so one
    // character is taken from position 3. A word without parentheses, such as End, has an empty
    // argument.
    const std::string arg =
        open == std::string::npos ? "" : tok.substr(open + 1, tok.size() - open - 2);
    if (kw == "If") xml += "<s op=\"0\">" + cond(arg) + "</s>";
    else if (kw == "Else") xml += "<s op=\"1\"/>";
    else if (kw == "Elseif") xml += "<s op=\"2\">" + cond(arg) + "</s>";
    else if (kw == "And") xml += "<s op=\"3\">" + cond(arg) + "</s>";
    else if (kw == "Or") xml += "<s op=\"4\">" + cond(arg) + "</s>";
    else if (kw == "End") xml += "<s op=\"8\"/>";
    else if (kw == "Do") xml += ScriptStep({Writes(arg)});
    else ADD_FAILURE() << "unknown step " << tok;
  }
  return xml;
}

// Each test stores an action with Store, gets an engine loaded with it from Engine, executes it
// and compares the tags in actlog with what should have run. The base fixture supplies the
// connection, the provider and the trace that Traced searches.
class ActionOnARun : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h8action"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    KeepTrace(g);
  }
  void Prepare() override { Exec("create table actlog (tag varchar(40))"); }

  // Stores the action as the definition name and reads it back.
  void Store(const std::string& name, const std::string& attrs, const std::string& steps) {
    // The name becomes the element's tag as well as the row's key, so it must be a valid XML name.
    std::string xml = "<root><" + name + " localnum=\"1\"" + attrs + ">" + steps + "</" + name +
                      "></root>";
    // The whole XML travels as one SQL literal, and the statements inside it contain quotes of
    // their own, so each quote is doubled.
    std::string quoted;
    for (char c : xml) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // Removing the earlier row lets a test store the same name repeatedly, as the breakonerror
    // cases do with "brk".
    Exec("delete from qnscheduler where name = '" + name + "'");
    Exec("insert into qnscheduler (name, caption, props, blobno) values ('" + name + "', '" +
         name + "', '" + quoted + "', 1)");
  }
  // Registers t and probe before the run because the conditions made by Steps refer to them. The
  // member doc holds the definition of the latest call.
  std::unique_ptr<TDoCoreAction> Engine(const std::string& name) {
    auto act = std::make_unique<TDoCoreAction>(prov.get());
    doc = prov->GetStructure("qnscheduler", name, "", "");
    act->root = doc->DocumentElement().ChildNodes()[0];
    act->CoreParser->RegisterVar("t", 'c', "yes");
    act->CoreParser->RegisterVar("probe", 'c', "yes");
    return act;
  }
  // Sorted by tag, so the result shows which steps ran but not in what order; an empty table gives
  // "".
  std::string Tags() {
    std::string all;
    for (const auto& v : Column("select tag from actlog order by tag")) all += v + ",";
    return all;
  }
  IXMLDocument doc;
};

// Each case pairs a step sequence with the sorted tags it must leave. In the last one the second
// if is true and replaces the false result of the first, so A runs and the else after the end does
// not.
TEST_P(ActionOnARun, StepLogic) {
  struct Case {
    const char* steps;
    const char* ran;
  } cases[] = {
      {"If(f) Do(A) Else Do(B) End Do(C)", "B,C,"},
      {"If(t) Do(A) Elseif(t) Do(B) Else Do(C)", "A,"},
      {"If(f) Do(A) Elseif(t) Do(B) Else Do(C)", "B,"},
      {"If(f) Do(A) Elseif(f) Do(B) Else Do(C) End Do(D)", "C,D,"},
      // The branch counts as taken although its and-condition failed.
      {"If(t) And(f) Do(A) Else Do(B)", ""},
      {"If(t) And(t) Do(A) Else Do(B)", "A,"},
      {"If(f) Or(t) Do(A) Elseif(p) Do(B) Else Do(C)", "A,C,"},
      {"If(f) Or(f) Do(A) Else Do(B)", "B,"},
      {"Do(A)", "A,"},
      {"End Elseif(t) Do(A)", ""},
      // A second if overwrites the flags of the first: the flags do not nest.
      {"If(f) If(t) Do(A) End Else Do(B)", "A,"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    Exec("delete from actlog");
    // The trace is searched for probe and the action's name below, so lines of earlier cases must
    // be gone.
    trace.clear();
    const std::string name = "case" + std::to_string(++n);
    Store(name, "", Steps(c.steps));
    auto act = Engine(name);
    EXPECT_EQ(act->Execute(), "");
    EXPECT_EQ(Tags(), c.ran);
    // The condition of an elseif after a taken branch is never looked at.
    if (std::string(c.steps).find("Elseif(p)") != std::string::npos) {
      EXPECT_FALSE(Traced("Value of probe"));
    }
    EXPECT_TRUE(Traced("Starting Action Execution - " + name));
    EXPECT_TRUE(Traced("Action Execution over - " + name));
    // The name of the running action is kept in the shared settings object and must be cleared
    // once the run is over.
    EXPECT_EQ(gf->execActName, "");
  }
}

// One parser serves the whole action: the script sets n from a query, and the following if step
// tests it. The count is taken after the first insert and before the second, so n is 1 and the
// second row is written.
TEST_P(ActionOnARun, ScriptsBindVariablesIntoTheStatementsTheyRun) {
  Store("bind", "",
        ScriptStep({"tag := {from var}", "firesql({w},{insert into actlog (tag) values (:tag)})",
                    "firesql({q},{select count(*) as n from actlog})", "n := sqlget({q},{n})"}) +
            "<s op=\"0\">n = 1</s>" + ScriptStep({Writes("one row seen")}) + "<s op=\"8\"/>");
  auto act = Engine("bind");
  act->Execute();
  EXPECT_EQ(Tags(), "from var,one row seen,");
  EXPECT_EQ(act->CoreParser->GetVarValue("n"), "1");
}

// An @error* value ends its own script, so the third line is not run, but the next step still is.
// The error is left in the message list and the log.
TEST_P(ActionOnARun, AnErrorResultWithoutBreakonerrorLetsTheActionGoOn) {
  Store("goon", "", ScriptStep({Writes("A"), "x := {@error*bad row}", Writes("not reached")}) +
                        ScriptStep({Writes("B")}));
  auto act = Engine("goon");
  // The last task succeeded, so the earlier error does not show in the result.
  EXPECT_EQ(act->Execute(), "");
  EXPECT_EQ(Tags(), "A,B,");
  EXPECT_NE(act->msgnode.find("@error*bad row,"), std::string::npos);
  EXPECT_TRUE(Traced("Error in Executing task scripts"));
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\ExecTask - @error*bad row"), std::string::npos);
}

// Without breakonerror the error is returned and not raised, and with no later task to replace it,
// it becomes the result of Execute.
TEST_P(ActionOnARun, TheLastTasksErrorResultIsTheActionsResult) {
  Store("lasterr", "", ScriptStep({"x := {@error*stock short}"}));
  auto act = Engine("lasterr");
  EXPECT_EQ(act->Execute(), "@error*stock short");
}

// With breakonerror the error is raised and the second step does not run. The exception carries
// failmessage if it has text; an empty one counts as missing, and the error itself is used.
TEST_P(ActionOnARun, BreakonerrorEndsTheActionWithTheFailMessage) {
  struct Case {
    const char* attrs;
    const char* raised;
  } cases[] = {
      {" breakonerror=\"yes\" failmessage=\"Posting stopped\"", "Posting stopped"},
      {" breakonerror=\"yes\"", "@error*bad row"},
      {" breakonerror=\"yes\" failmessage=\"\"", "@error*bad row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    Exec("delete from actlog");
    Store("brk", c.attrs, ScriptStep({Writes("A"), "x := {@error*bad row}"}) +
                              ScriptStep({Writes("B")}));
    auto act = Engine("brk");
    try {
      act->Execute();
      ADD_FAILURE() << "the action did not fail";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.raised);
    }
    EXPECT_EQ(Tags(), "A,");
    // The error leaves by the exception alone: the message list still has just its opening text.
    EXPECT_EQ(act->msgnode, "{\"message\":[{\"msg\":\"");
    // The name is cleared on the failing way out too.
    EXPECT_EQ(gf->execActName, "");
  }
  // Logged under Execute here, whereas an error the action survives is logged under ExecTask.
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\Execute - @error*bad row"), std::string::npos);
}

// An undefined name stops the script under breakonerror before A is written, and the message names
// the task and the cause. Without breakonerror the failing line is passed over and the next one
// runs, unlike an @error* value, which ends the script.
TEST_P(ActionOnARun, AFailedStatementUnderBreakonerrorFailsTheAction) {
  // The script raises without a message of its own; the action must not
  // pass for done.
  Store("failst", " breakonerror=\"yes\"", ScriptStep({"x := nosuch*2", Writes("A")}) +
                                               ScriptStep({Writes("B")}));
  auto act = Engine("failst");
  try {
    act->Execute();
    ADD_FAILURE() << "the action did not fail";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The task scripts failed: nosuch is not defined");
  }
  EXPECT_EQ(Tags(), "");

  Store("failst2", "", ScriptStep({"x := nosuch*2", Writes("A")}));
  auto goon = Engine("failst2");
  goon->Execute();
  EXPECT_EQ(Tags(), "A,");
}

// The session lost inside the transaction a script works in: the script,
// the task and the action pass the driver's failure on as it came, so the
// action's caller can tell a lost connection from a refused statement.
TEST_P(ActionOnARun, ALostConnectionInAScriptReachesTheCallerAsWhatItIs) {
  Store("lost", " breakonerror=\"yes\"", ScriptStep({Writes("A")}));
  auto act = Engine("lost");
  // The transaction is opened before the session is killed, so the loss falls inside it and the
  // script's insert is the first statement to meet it.
  mgr->StartTransaction(Project());
  KillSession();
  try {
    act->Execute();
    ADD_FAILURE() << "the action did not fail";
  } catch (const ESqlError& e) {
    // The kind is what a caller goes by, so it is checked rather than the text, which depends on
    // the driver.
    EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost) << e.what();
  } catch (const std::exception& e) {
    // Reached when some layer has wrapped the failure in another type; the type's name helps to
    // find which.
    ADD_FAILURE() << "the failure lost its kind: " << typeid(e).name() << " " << e.what();
  }
  mgr->RollBack(Project());
}

// An exception from a task's handler ends the action even without breakonerror, unlike an @error*
// result. A stays written and B is not reached. The task is given as "Send" but traced in lower
// case.
TEST_P(ActionOnARun, AHandlerErrorEndsTheActionWithoutBreakonerror) {
  Store("hnd", "", ScriptStep({Writes("A")}) + "<s op=\"5\" task=\"Send\"><p/></s>" +
                       ScriptStep({Writes("B")}));
  auto act = Engine("hnd");
  EXPECT_THROW(act->Execute(), Exception);
  EXPECT_EQ(Tags(), "A,");
  EXPECT_TRUE(Traced("Error in Executing task send"));
  EXPECT_NE(act->msgnode.find("The send task has no msg element"), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\Execute - The send task has no msg element"),
            std::string::npos);
}

TEST_P(ActionOnARun, MalformedActionsFail) {
  // Gives the text of the failure, or "no failure" so that a run that passes shows up in the
  // comparison.
  auto message = [&](const std::string& name) {
    try {
      Engine(name)->Execute();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  // A missing op is read as an empty string, which does not convert to a number.
  Store("noop", "", "<s task=\"scripts\"/>");
  EXPECT_EQ(message("noop"), "'' is not a valid integer value");
  // Steps are not checked in advance: the bad op fails when its turn comes, after A has been
  // written.
  Store("badop", "", ScriptStep({Writes("A")}) + "<s op=\"x\"/>" + ScriptStep({Writes("B")}));
  EXPECT_EQ(message("badop"), "'x' is not a valid integer value");
  EXPECT_EQ(Tags(), "A,");
  Store("nosteps", "", "");
  EXPECT_THROW(Engine("nosteps")->Execute(), Exception);
  // An action with no stored definition reads as "<root/>", which has none.
  TDoCoreAction act(prov.get());
  IXMLDocument none = prov->GetStructure("qnscheduler", "absent", "", "");
  act.root = none->DocumentElement().ChildNodes().First();
  EXPECT_THROW(act.Execute(), Exception);
}

// The name has to match in full, so ravi does not get ravindra's group. The order of the groups is
// left open because the two servers may return them differently.
TEST_P(ActionOnARun, UserGroupsOfTheUser) {
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('ravi', 'sales')");
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('ravi', 'admin')");
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('ravindra', 'stores')");
  TDoCoreAction act(prov.get());
  const std::string g = act.GetUserGroup("ravi");
  EXPECT_TRUE(g == "admin,sales" || g == "sales,admin") << g;
  EXPECT_EQ(act.GetUserGroup("nobody"), "");
  // The quote must stay part of the name. Read as SQL, the condition would hold for every row and
  // bring in "stores".
  EXPECT_EQ(act.GetUserGroup("ravi' or '1'='1").find("stores"), std::string::npos);
  EXPECT_TRUE(Traced("GetUserGroup ends."));
}

TEST_P(ActionOnARun, UserRolesOfTheGroupsThatHoldOnTheDay) {
  // The role list has a blank after a comma, a role with a quote and a repeat, so trimming,
  // quoting and dropping repeats all show in the expected values.
  Exec("insert into qnusergroups (groupname, userroles) values ('counter', 'sellers, o''neil,sellers'), "
       "('gone', 'keepers'), ('empty', null)");
  // A null date leaves that side open. The group "gone" ended in 2000 and gives nothing, and
  // "empty" holds but has no roles, so ravi's roles come from "counter" alone.
  Exec("insert into qnuserlevelgroups (username, usergroup, startdate, enddate) values "
       "('ravi', 'counter', '2000-01-01', '2999-01-01'), ('ravi', 'gone', null, '2000-01-01'), "
       "('ravi', 'empty', null, null), ('mona', 'empty', null, null)");
  TDoCoreAction act(prov.get());
  TGeneralFunctions& g = *prov->dbm->gf;
  // The quoted form doubles the quote inside o'neil, making each role a complete SQL literal. A
  // user whose groups give no role ends up like a user without groups: "default".
  const struct {
    const char* user;
    const char* roles;
    const char* quoted;
  } cases[] = {{"ravi", "sellers,o'neil", "'sellers','o''neil'"},
               {"mona", "default", "'default'"},
               {"nobody", "default", "'default'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    act.LoadUserRoles(c.user);
    EXPECT_EQ(g.userroles, c.roles);
    EXPECT_EQ(g.inuserroles, c.quoted);
  }
}

// The run reads the user's groups and then the roles: a user found without
// group rows gets "default" without the join, but only from the read just
// before and only for that user.
TEST_P(ActionOnARun, RolesAfterAGroupReadThatFoundNone) {
  Exec("insert into qnusergroups (groupname, userroles) values ('counter', 'sellers')");
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('ravi', 'counter')");
  TDoCoreAction act(prov.get());
  TGeneralFunctions& g = *prov->dbm->gf;
  EXPECT_EQ(act.GetUserGroup("mona"), "");
  act.LoadUserRoles("mona");
  EXPECT_EQ(g.userroles, "default");
  EXPECT_EQ(g.inuserroles, "'default'");
  // Another user after a group-less read: the join answers.
  EXPECT_EQ(act.GetUserGroup("mona"), "");
  act.LoadUserRoles("ravi");
  EXPECT_EQ(g.userroles, "sellers");
  // A group given since the read is seen by the next roles load.
  EXPECT_EQ(act.GetUserGroup("mona"), "");
  // This load uses up the empty read before it. The group is inserted afterwards, so the second
  // load must query again, or mona would keep "default".
  act.LoadUserRoles("mona");
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('mona', 'counter')");
  act.LoadUserRoles("mona");
  EXPECT_EQ(g.userroles, "sellers");
  EXPECT_TRUE(Traced("User roles : sellers"));
}

// While a parser is lent, the action reads and writes its variables there; afterwards z is found
// in the lent parser and not in the action's own, which still has "mine".
TEST_P(ActionOnARun, ALentParserKeepsWhatTheActionDidAndTheOwnComesBack) {
  Store("lend", "", ScriptStep({"z := {set by action}"}));
  auto act = Engine("lend");
  act->CoreParser->RegisterVar("mine", 'c', "own value");
  // A local declared after act, so it is destroyed first; the engine must get its own parser back
  // before then.
  TGelmarEVAL lent(prov.get());
  act->SetParser(&lent);
  EXPECT_EQ(act->CoreParser, &lent);
  act->Execute();
  // The second run shows that Execute does not end the loan; ReSetParser does.
  act->Execute();
  act->ReSetParser();
  EXPECT_NE(act->CoreParser, &lent);
  EXPECT_EQ(lent.GetVarValue("z"), "set by action");
  EXPECT_EQ(act->CoreParser->GetVarValue("mine"), "own value");
  EXPECT_EQ(act->CoreParser->GetVarValue("z"), "");
}

// Failures of these posts come back as text starting with @error* and are logged under the
// method's name, not raised.
TEST_P(ActionOnARun, SqlPostsGiveAnErrorResultNamingTheStructure) {
  TDoCoreAction act(prov.get());
  // A statement of blanks is nothing to do, not an error.
  EXPECT_EQ(act.SQLPost("   ", "sales", "", "", ""), "");
  const std::string r = act.SQLPost("select 1", "sales", "", "", "q");
  EXPECT_EQ(r.substr(0, 7), "@error*");
  // The last nine characters are " in sales". A result shorter than that would make substr throw.
  EXPECT_EQ(r.substr(r.size() - 9), " in sales");
  const std::string p = act.PostFromIview("sales", "", "", "a=b");
  EXPECT_EQ(p.substr(0, 7), "@error*");
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\SQLPost - "), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\PostFromIview - "), std::string::npos);
}

// Every test above runs once per server, so its SQL has to be valid on both.
INSTANTIATE_TEST_SUITE_P(Servers, ActionOnARun, ::testing::Values("postgre", "mysql"));

}  // namespace
