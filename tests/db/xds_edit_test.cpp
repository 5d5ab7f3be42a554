// Row editing of the dataset wrapper: the statement each family builds from
// the submitted columns (literals for "ado", bound parameters for "dbx" and
// buffered datasets) on the scripted backend, the retry and error-log paths,
// and the same rows written, found and deleted on the real servers.

#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uXDS.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/db/xds_fixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Counts matches that do not overlap, because the search resumes behind the last match: "aa" in
// "aaaa" gives 2. The part must not be empty, as the position would then stop advancing.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto i = text.find(part); i != std::string::npos; i = text.find(part, i + part.size())) ++n;
  return n;
}

// Writes a null as "<null>", so that comparing the bound values tells a null parameter from an
// empty text.
std::vector<std::string> Texts(const std::vector<TSqlValue>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.IsNull ? "<null>" : v.Text);
  return out;
}

// Fixture for row editing without a server. Make builds a dataset on a scripted connection, the
// test submits columns and writes them, and db then shows which statements and parameters arrived.
// Make may be called several times in one test; references to the previous dataset and db pointers
// copied before the call are then stale, while the files in the start folder stay.
class XdsEditFake : public qntest::TempStartFolder {
 protected:
  void TearDown() override {
    ResetFormatSettings();
    qntest::TempStartFolder::TearDown();
  }
  // A dataset on a fresh scripted connection of that kind and family.
  TXDS& Make(const std::string& kind, const std::string& driver) {
    // The old dataset works through a pointer to rec, so it goes first, before the connection in
    // rec is replaced.
    x.reset();
    auto fake = std::make_unique<TFakeConnection>();
    // The raw pointer is taken before ownership moves into rec, since fake is empty after the
    // move.
    db = fake.get();
    db->Open({});
    rec.DbType = kind;
    rec.Driver = driver;
    // Both slots are emptied, so that after a change of family no connection of the previous call
    // remains beside the new one.
    rec.dbx.reset();
    rec.ado.reset();
    (driver == "ado" ? rec.ado : rec.dbx) = std::move(fake);
    gf.IsService = true;
    gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    ApplyDialect(gf, kind);
    x = std::make_unique<TXDS>("xds1", nullptr, &rec, &gf);
    // From here on the log holds just what the test itself causes, which lets tests compare exact
    // statement counts.
    db->ClearLog();
    return *x;
  }
  // The log name was set with a backslash before the file name; the test reads the same file
  // through a forward slash.
  std::string ErrorLog() { return ReadFile("Errorslog/vykerrorlog.txt"); }

  TGeneralFunctions gf;
  TConnection rec;
  // Not owned: it points into the connection held by rec and is valid until the next Make.
  TFakeConnection* db = nullptr;
  // Declared after gf and rec and therefore destroyed before them, as the dataset keeps pointers
  // to both.
  std::unique_ptr<TXDS> x;
};

// The three arguments of one Submit call; the type letter is n for a number, c for text and d for
// a date.
struct TColumn {
  const char* name;
  const char* value;
  const char* type;
};

// One row to write and what must come of it. The order of the columns matters, because the
// statement, prmFields and the bound values follow it.
struct TStatementCase {
  const char* title;
  const char* kind;
  const char* driver;
  bool buffered;
  std::vector<TColumn> columns;
  // An empty string is not the same as nullptr: it selects an update without a where clause, which
  // touches the whole table.
  const char* where;  // nullptr: insert
  const char* statement;  // SqlText, or the client dataset's command text when buffered
  // The bound values, each followed by "~@#~", with a backtick at the end. A column written as
  // null adds nothing: a=5, b=x and an empty c give "5~@#~x~@#~`".
  const char* prmFields;  // kept after the write, unlike the type letters
  // Stays empty for unbuffered "ado" rows, whose values stand as literals in the statement.
  std::vector<std::string> bound;
};

// Day 25 cannot pass for a month, so a swap of day and month would show up as an error or a
// different text.
const char* const kBorn = "25/12/2024 10:30:05";

// The rows pair up to show where the families differ. An empty text in an update is null with
// "dbx" but '' with "ado", while an insert writes null in both. An empty number becomes 0 and an
// empty date null. A number assignment has a blank before its parameter ("a= :a"), a text
// assignment has none.
const std::vector<TStatementCase> kStatementCases = {
    {"dbx insert binds values, empty text is null", "oracle", "dbx", false,
     {{"a", "5", "n"}, {"b", "x", "c"}, {"c", "", "c"}}, nullptr,
     "insert into t (a,b,c) values (:a,:b,null)\r\n", "5~@#~x~@#~`", {"5", "x"}},
    {"dbx update: number assignment with a blank, condition on a second line", "oracle", "dbx",
     false, {{"a", "5", "n"}, {"b", "x", "c"}, {"c", "", "c"}}, "id = 1",
     "update t set a= :a,b=:b,c=null\r\n where id = 1\r\n", "5~@#~x~@#~`", {"5", "x"}},
    {"dbx update without condition", "postgre", "dbx", false, {{"b", "x", "c"}}, "",
     "update t set b=:b\r\n", "x~@#~`", {"x"}},
    {"dbx empty number is 0, empty date is null", "postgre", "dbx", false,
     {{"a", "", "n"}, {"d", "", "d"}}, nullptr, "insert into t (a,d) values (:a,null)\r\n",
     "0~@#~`", {"0"}},
    {"postgre date goes through the kind's template as a character parameter", "postgre", "dbx",
     false, {{"d", kBorn, "d"}}, "id = 2",
     "update t set d=to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss')\r\n where id = 2\r\n",
     "25/12/2024 10:30:05~@#~`", {"25/12/2024 10:30:05"}},
    {"mysql date in the kind's date text", "mysql", "dbx", false, {{"d", kBorn, "d"}}, nullptr,
     "insert into t (d) values (date_format(:d, '%Y-%m-%d %T'))\r\n",
     "2024-12-25 10:30:05~@#~`", {"2024-12-25 10:30:05"}},
    {"buffered insert goes through the client dataset", "postgre", "dbx", true,
     {{"a", "5", "n"}, {"b", "x", "c"}, {"c", "", "c"}}, nullptr,
     "insert into t (a,b,c) values (:a,:b,null)", "5~@#~x~@#~`", {"5", "x"}},
    {"buffered update keeps the condition on the same line", "postgre", "dbx", true,
     {{"a", "5", "n"}, {"b", "x", "c"}}, "id = 1", "update t set a= :a,b=:b where id = 1",
     "5~@#~x~@#~`", {"5", "x"}},
    {"buffered ado binds too", "ms sql", "ado", true, {{"b", "O'Brien", "c"}}, nullptr,
     "insert into t (b) values (:b)", "O'Brien~@#~`", {"O'Brien"}},
    {"ado insert writes literals, an empty text is null", "ms sql", "ado", false,
     {{"id", "7", "n"}, {"name", "O'Brien", "c"}, {"note", "", "c"}, {"born", "25/12/2024", "d"},
      {"gone", "", "d"}, {"qty", "", "n"}},
     nullptr,
     "insert into \"t\" (id,name,note,born,gone,qty) values (7,'O''Brien',null,CONVERT(VARCHAR(23), "
     "'12/25/2024', 101),null,0)\r\n",
     "", {}},
    {"ado update writes an empty text as an empty string", "ms sql", "ado", false,
     {{"id", "-1.5e3", "n"}, {"name", "O'Brien", "c"}, {"note", "", "c"}}, "id = 7",
     "update \"t\" set id=-1.5e3,name='O''Brien',note=''\r\n where id = 7\r\n", "", {}},
    {"ado literal with a colon stays text", "access", "ado", false,
     {{"note", "at 10:30 :x", "c"}, {"born", kBorn, "d"}}, nullptr,
     "insert into \"t\" (note,born) values ('at 10:30 :x',format('25/12/2024 10:30:05', "
     "'dd/mm/yyyy hh:nn:ss'))\r\n",
     "", {}},
};

// Runs each row on a fresh connection and dataset, so that neither pending columns nor logged
// statements carry over from the row before.
TEST_F(XdsEditFake, StatementTextsPerFamily) {
  for (const auto& c : kStatementCases) {
    SCOPED_TRACE(c.title);
    TXDS& ds = Make(c.kind, c.driver);
    if (c.buffered) ds.Setbuffered(true);
    for (const auto& col : c.columns) ds.Submit(col.name, col.value, col.type);
    // This tests the pointer, not the text, so an empty condition still goes to update.
    if (c.where)
      ds.update("t", c.where);
    else
      ds.insert("t");
    // The two places differ in their ending: SqlText closes with a line break, the command text of
    // the client dataset does not.
    EXPECT_EQ(c.buffered ? ds.CDS->CommandText : ds.SqlText(), c.statement);
    // The driver is a char pointer, so one side is made a std::string to compare text instead of
    // addresses. Unbuffered "ado" is left out because it binds nothing.
    if (c.driver == std::string("dbx") || c.buffered) {
      EXPECT_EQ(ds.prmFields, c.prmFields);
    }
    // An ASSERT, because the next line reads entry 0 and must not run on an empty log.
    ASSERT_EQ(db->Log().size(), 1u);
    EXPECT_EQ(Texts(db->Log()[0].Params), c.bound);
    EXPECT_EQ(ds.Flds.Count(), 0) << "a written row leaves no pending column";
  }
}

// The prefix goes before each text literal, the empty one included: the update writes note=N'' and
// not a bare ''.
TEST_F(XdsEditFake, UnicodePrefixOnMsSqlLiterals) {
  TXDS& ds = Make("ms sql", "ado");
  // Set after Make, which applies the dialect to the same gf object and could otherwise overwrite
  // the prefix.
  gf.MsSql_Unicode_Char = "N";
  ds.Submit("name", "Grüße", "c");
  ds.Submit("note", "", "c");
  ds.update("t", "");
  EXPECT_EQ(ds.SqlText(), "update \"t\" set name=N'Grüße',note=N''\r\n");
}

// Submit finds a column again by its lower-cased name and replaces it in place. "Name" and then
// "name" leave one entry at index 0 with the second value and type, so three calls end in two
// columns and FTypes "xd", one letter per column.
TEST_F(XdsEditFake, SubmitLowerCasesAndConvertsDatesAtOnce) {
  TXDS& ds = Make("mysql", "dbx");
  ds.Submit("Name", "first", "C");
  ds.Submit("Born", "25/12/2024", "D");
  ds.Submit("name", "second", "x");
  ASSERT_EQ(ds.Flds.Count(), 2);
  EXPECT_EQ(ds.Flds[0], "name");
  EXPECT_EQ(ds.Vals[0], "second");
  EXPECT_EQ(ds.Flds[1], "born");
  EXPECT_EQ(ds.Vals[1], "2024-12-25") << "the kind's date text, before any statement";
  EXPECT_EQ(ds.FTypes, "xd");
  EXPECT_EQ(ds.Commands, "rr");

  // February has no 31st. The error comes before anything is stored, so the two earlier columns
  // stay as they were and "due" is not among them.
  EXPECT_THROW(ds.Submit("due", "31/02/2024", "d"), EConvertError);
  EXPECT_EQ(ds.Flds.Count(), 2) << "a value that does not parse records nothing";
  EXPECT_EQ(db->Log().size(), 0u);
}

// Names cannot be bound as parameters and go into the statement as text, so they must pass a check
// first. The table shows its limits: a dollar sign is accepted inside a name but not at the start
// of a part ("$1", "s.$$x"), a dot needs a name on both sides, and "#" is refused wherever it
// stands.
TEST_F(XdsEditFake, NamesFromDataPassTheIdentifierCheck) {
  struct {
    const char* name;
    bool safe;
  } const cases[] = {{"qnprops", true},  {"dbo.qnprops", true}, {"V$SESSION", true},
                     {"a$b", true},      {"", false},           {"t; drop table x", false},
                     {"t u", false},     {"t\"", false},        {"t'", false},
                     {"t--", false},     {".t", false},         {"t(", false},
                     {"canary#", false}, {"#tmp_1", false},     {"a..b", false},
                     {"t.", false},      {"$1", false},         {"s.$$x", false},
                     {"t/*", false},     {"t`", false},         {"t[x]", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSafeIdentifier(c.name), c.safe) << c.name;

  TXDS& ds = Make("postgre", "dbx");
  try {
    // A column name is checked as soon as it is submitted, a table name when the write is called.
    ds.Submit("a) values (1); --", "1", "n");
    // FAIL leaves the test function by a return and throws nothing, so the handler below cannot
    // swallow it.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid column name \"a) values (1); --\"");
  }
  // Without a pending column insert would have nothing to write, so a valid one is submitted
  // before the table name is tried.
  ds.Submit("a", "1", "n");
  try {
    ds.insert("t; drop table u");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid table name \"t; drop table u\"");
  }
  EXPECT_THROW(ds.DeleteRecord("t u", ""), Exception);
  EXPECT_THROW(ds.FindRecord("t u", "a = 1"), Exception);
  // All four refusals happen before anything is sent to the backend.
  EXPECT_EQ(db->Log().size(), 0u);
}

// With "ado" a number is written unquoted into the statement, so its text has to be a real number.
// Submit still takes the value; insert refuses it while building the statement, logs the reason
// and sends nothing.
TEST_F(XdsEditFake, AdoNumberThatIsNotANumberNeverReachesTheStatement) {
  TXDS& ds = Make("ms sql", "ado");
  ds.Submit("qty", "1; delete from t", "n");
  EXPECT_THROW(ds.insert("t"), Exception);
  EXPECT_EQ(db->Log().size(), 0u);
  EXPECT_EQ(ErrorLog(),
            "\\uXDS\\ainsert - Invalid number value '1; delete from t' for column \"qty\"\r\n");
  EXPECT_EQ(ds.Flds.Count(), 1) << "a failed row stays pending";
}

// Columns and parameters with pwd or password in their names are masked as **** in trace, log and
// messages, while the server gets the real value. The test collects output from both families in
// the same files and searches them at the end.
TEST_F(XdsEditFake, SecretValuesReachNoTraceLogOrMessage) {
  TXDS& ds = Make("ms sql", "ado");
  gf.DoDebug->SetActive(true);
  ds.Submit("username", "alice", "c");
  ds.Submit("userpwd", "s3cret", "c");
  ds.insert("users");
  EXPECT_NE(db->Statements().at(0).find("'s3cret'"), std::string::npos) << "the server gets the value";
  // Submitted in capitals and masked all the same; the name appears in lower case in the trace.
  ds.Submit("PASSWORD", "n3w", "c");
  ds.update("users", "username = 'alice'");
  const std::string trace = ReadFile("tracemsg.txt");
  EXPECT_NE(trace.find("insert into \"users\" (username,userpwd) values ('alice','****')"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("set password='****'"), std::string::npos) << trace;
  // Only the secret column is masked, also where another value has its text.
  ds.ClearEdit();
  // Both columns hold "bob", but just the second is masked. Replacing the secret text throughout
  // the statement would hide the user name too and fail here.
  ds.Submit("username", "bob", "c");
  ds.Submit("userpwd", "bob", "c");
  ds.insert("users");
  EXPECT_NE(ReadFile("tracemsg.txt").find("(username,userpwd) values ('bob','****')"),
            std::string::npos)
      << ReadFile("tracemsg.txt");

  // Values that are not what their type says, in columns and parameters.
  ds.ClearEdit();
  // The type says number and the value is none, which leads to an error that would normally quote
  // the value. Insert raises it, whereas the bad date below already fails in Submit.
  ds.Submit("pinpwd", "12a", "n");
  EXPECT_THROW(ds.insert("users"), Exception);
  EXPECT_THROW(ds.Submit("pwdchanged", "s3cret-day", "d"), EConvertError);
  // This Make destroys the dataset behind ds, so from here on the test works with q alone. The
  // trace and log files written so far remain.
  TXDS& q = Make("postgre", "dbx");
  q.SetSqlText("select a from users where pwd = :pwd and since = :pwdsince");
  try {
    q.AssignParam(0, "s3cret", "n");
    FAIL() << "no error";
  } catch (const Exception& e) {
    // The message may name the parameter but must not repeat its value.
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
  EXPECT_THROW(q.AssignParam(1, "s3cret", "d"), Exception);
  // Both files are searched for all three secrets, whichever step may have written them.
  for (const std::string& text : {ReadFile("tracemsg.txt"), ErrorLog()}) {
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("n3w"), std::string::npos) << text;
    EXPECT_EQ(text.find("12a"), std::string::npos) << text;
  }
  // Shows that the failure was logged, with the mask in place of the value; otherwise the searches
  // above would also pass on an empty log.
  EXPECT_NE(ErrorLog().find("'****' is not a valid number"), std::string::npos) << ErrorLog();
}

// A write without pending columns is skipped silently. The first Post writes the row and thereby
// clears the columns, so the second has nothing to send although Inserting is still set: one
// statement in all for each driver.
TEST_F(XdsEditFake, NothingSubmittedSendsNoStatement) {
  for (const char* driver : {"dbx", "ado"}) {
    SCOPED_TRACE(driver);
    TXDS& ds = Make("ms sql", driver);
    ds.update("t", "id = 1");
    ds.insert("t");
    ds.Append("t");
    ds.Submit("a", "1", "n");
    ds.Post();
    EXPECT_TRUE(ds.Inserting) << "a posted insert leaves Inserting set";
    ds.Post();
    EXPECT_EQ(db->Statements().size(), 1u) << "the second Post writes nothing";
  }
}

// Edit remembers table and condition until Post, which runs the update and then clears both
// Editing and the table name. AddOrEdit looks the row up first and chooses between update and
// insert.
TEST_F(XdsEditFake, AppendEditPostAndAddOrEdit) {
  TXDS& ds = Make("postgre", "dbx");
  ds.Edit("t", "id = 3");
  ds.Submit("b", "y", "c");
  EXPECT_EQ(ds.GetTable(), "t");
  ds.Post();
  EXPECT_EQ(ds.SqlText(), "update t set b=:b\r\n where id = 3\r\n");
  EXPECT_FALSE(ds.Editing);
  EXPECT_EQ(ds.GetTable(), "");

  // The scripted answers are chosen by a part of the statement text: the lookup for id 1 finds a
  // row, the one for id 2 finds none.
  db->Returns("where id = 1", {FakeColumn("id")}, {{std::string("1")}});
  db->Returns("where id = 2", {FakeColumn("id")}, {});
  ds.Submit("b", "z", "c");
  ds.AddOrEdit("t", "id = 1");
  EXPECT_EQ(ds.SqlText(), "update t set b=:b\r\n where id = 1\r\n");
  ds.Submit("b", "z", "c");
  // No row was found, so the condition is dropped and the pending column goes into an insert.
  ds.AddOrEdit("t", "id = 2");
  EXPECT_EQ(ds.SqlText(), "insert into t (b) values (:b)\r\n");
}

// FindRecord puts its own statement in place of the one set before, opens it, reports whether a
// row came back, and clears the statement again. Callers must therefore set their SQL anew
// afterwards.
TEST_F(XdsEditFake, FindRecordQuotesTheTableOnAccessAndLeavesTheDatasetClosed) {
  for (const char* kind : {"access", "postgre"}) {
    SCOPED_TRACE(kind);
    TXDS& ds = Make(kind, kind == std::string("access") ? "ado" : "dbx");
    db->Returns("from", {FakeColumn("id")}, {{std::string("1")}});
    ds.SetSqlText("select 1");
    EXPECT_TRUE(ds.FindRecord("t", "id = 1"));
    EXPECT_EQ(db->Statements().at(0), kind == std::string("access")
                                          ? "select * from \"t\" where id = 1\r\n"
                                          : "select * from t where id = 1\r\n");
    EXPECT_EQ(ds.SqlText(), "");
    EXPECT_FALSE(ds.Active());
  }
  TXDS& ds = Make("postgre", "dbx");
  db->Returns("from t", {FakeColumn("id")}, {});
  EXPECT_FALSE(ds.FindRecord("t", "id = 9"));
  // An empty condition leaves out the where clause and asks whether the table has any row at all.
  EXPECT_FALSE(ds.FindRecord("t", ""));
  EXPECT_EQ(db->Statements().at(1), "select * from t\r\n");
  db->Fails("from u", "relation \"u\" does not exist");
  EXPECT_THROW(ds.FindRecord("u", "id = 1"), ESqlError);
  // The statement is cleared on the error path too, not just after a successful lookup.
  EXPECT_EQ(ds.SqlText(), "");
  EXPECT_EQ(ErrorLog(), "") << "the find members leave logging to the caller";
}

// Without a BeforePost handler a failed "ado" insert is tried once. With a handler it is tried
// nine times, the handler running before each try, since a handler could change the row.
TEST_F(XdsEditFake, AdoWriteFailuresAreLoggedAndRetriedOnlyWithBeforePost) {
  TXDS& ds = Make("ms sql", "ado");
  db->Fails("insert into", "Violation of PRIMARY KEY constraint");
  ds.Submit("id", "1", "n");
  EXPECT_THROW(ds.insert("t"), ESqlError);
  EXPECT_EQ(db->Statements().size(), 1u);
  EXPECT_EQ(ErrorLog(), "\\uXDS\\ainsert - Violation of PRIMARY KEY constraint\r\n");

  int fired = 0;
  ds.BeforePost = [&] { ++fired; };
  // No Submit is needed here, as the failed row is still pending. Its nine tries and the single
  // one before make ten statements and ten log lines.
  EXPECT_THROW(ds.insert("t"), ESqlError);
  EXPECT_EQ(fired, 9);
  EXPECT_EQ(db->Statements().size(), 10u);
  EXPECT_EQ(CountOf(ErrorLog(), "\\uXDS\\ainsert - "), 10);
}

// The handler runs before the statement is built, so what it submits takes part in that very try.
// The first try uses id 1 and is refused; the second replaces the value with 2 and succeeds. The
// id comes second in the statement because the name was submitted before it.
TEST_F(XdsEditFake, AdoRetryTakesTheValueTheHandlerSubmitsAgain) {
  TXDS& ds = Make("ms sql", "ado");
  // Another run took number 1 meanwhile: the handler picks the next free one.
  db->Fails("values ('a',1)", "Violation of PRIMARY KEY constraint");
  int next = 1;
  ds.BeforePost = [&] { ds.Submit("id", std::to_string(next++), "n"); };
  ds.Submit("name", "a", "c");
  ds.insert("t");
  ASSERT_EQ(db->Statements().size(), 2u);
  EXPECT_EQ(db->Statements()[1], "insert into \"t\" (name,id) values ('a',2)\r\n");
  EXPECT_EQ(CountOf(ErrorLog(), "\\uXDS\\ainsert - "), 1);

  // The handler is still set, so the update gets its nine tries as well; it fails on all of them,
  // and each one leaves a log line.
  db->Fails("update", "Lock request time out period exceeded");
  ds.Submit("name", "b", "c");
  EXPECT_THROW(ds.update("t", "id = 2"), ESqlError);
  EXPECT_EQ(CountOf(ErrorLog(), "\\uXDS\\aupdate - "), 9);
}

// With "dbx" there is one try even when a handler is set, and the error passes to the caller with
// its kind and without a log line.
TEST_F(XdsEditFake, DbxWriteErrorsReachTheCallerUnlogged) {
  TXDS& ds = Make("oracle", "dbx");
  db->Fails("insert into", "ORA-00001: unique constraint violated", TSqlErrorKind::Constraint);
  int fired = 0;
  ds.BeforePost = [&] { ++fired; };
  ds.Submit("id", "1", "n");
  ds.Submit("born", kBorn, "d");
  try {
    ds.insert("t");
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::Constraint);
  }
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(ErrorLog(), "");
  // The date is bound as a character parameter, hence "nc". This letter is kept apart from the
  // submitted type d, which the second insert still needs to put to_date around the parameter.
  EXPECT_EQ(ds.pTypes, "nc") << "a failed row keeps its parameter types";
  EXPECT_EQ(ds.prmFields, "1~@#~25/12/2024 10:30:05~@#~`");
  // The row stays pending and the date stays a date when it is tried again.
  ASSERT_EQ(ds.Flds.Count(), 2);
  db->ClearLog();
  EXPECT_THROW(ds.insert("t"), ESqlError);
  EXPECT_EQ(ds.SqlText(),
            "insert into t (id,born) values (:id,to_date(:born,'dd/mm/yyyy hh24:mi:ss'))\r\n");
}

// The buffered path logs its failures, unlike the unbuffered "dbx" path. In a service run the
// error is then raised; outside one, a lost connection is reopened and the same row sent again.
TEST_F(XdsEditFake, BufferedWriteFailures) {
  TXDS& ds = Make("postgre", "dbx");
  ds.Setbuffered(true);
  db->Fails("insert into", "duplicate key value violates unique constraint", TSqlErrorKind::Constraint);
  ds.Submit("id", "1", "n");
  EXPECT_THROW(ds.insert("t"), ESqlError);
  EXPECT_EQ(ErrorLog(), "\\uXDS\\cinsert - duplicate key value violates unique constraint\r\n");
  // The failed row would otherwise stay pending, and its id would end up in the update below.
  ds.ClearEdit();

  // Outside a service run a lost session is reconnected and the row written.
  gf.IsService = false;
  int reconnects = 0;
  rec.ReConnectToDatabase = [&] {
    ++reconnects;
    db->Open({});
    return true;
  };
  // Fails a single time, so the repeated statement after the reconnect goes through.
  db->FailsOnce("update t", "server closed the connection unexpectedly",
                TSqlErrorKind::ConnectionLost);
  ds.Submit("b", "x", "c");
  ds.update("t", "id = 1");
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(CountOf(ErrorLog(), "\\uXDS\\cupdate - "), 1);
  // What reaches the backend has a question mark for the named parameter and a closing line break,
  // which the command text lacks.
  EXPECT_EQ(db->Log().back().Sql, "update t set b=? where id = 1\r\n");
  EXPECT_EQ(Texts(db->Log().back().Params), std::vector<std::string>{"x"});
}

// An empty condition deletes every row of the table. Other kinds make one attempt and leave
// logging to the caller; Access makes up to 100, logs each failure and raises the error after the
// last.
TEST_F(XdsEditFake, DeleteRecord) {
  TXDS& ds = Make("postgre", "dbx");
  ds.DeleteRecord("t", "id = 1");
  ds.DeleteRecord("t", "");
  EXPECT_EQ(db->Statements(), (std::vector<std::string>{"delete from t\r\n where id = 1\r\n",
                                                        "delete from t\r\n"}));
  db->Fails("delete", "permission denied", TSqlErrorKind::NoPrivilege);
  EXPECT_THROW(ds.DeleteRecord("t", "id = 1"), ESqlError);
  EXPECT_EQ(ErrorLog(), "") << "only Access retries and logs";

  TXDS& acc = Make("access", "ado");
  db->Fails("delete", "Could not delete from specified tables");
  EXPECT_THROW(acc.DeleteRecord("t", "id = 1"), ESqlError);
  EXPECT_EQ(db->Statements().size(), 100u);
  EXPECT_EQ(db->Statements()[0], "delete from \"t\"\r\n where id = 1\r\n");
  EXPECT_EQ(CountOf(ErrorLog(), "\\uXDS\\DeleteRecord - Could not delete from specified tables\r\n"),
            100);
}

// ---- the real servers ---------------------------------------------------------------


struct TServerCase {
  std::string kind;
  bool buffered;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. It makes
// failure messages name the case.
void PrintTo(const TServerCase& c, std::ostream* os) {
  *os << c.kind << (c.buffered ? " buffered" : "");
}

// Fixture for the same edits on a real server. Rows are written through a dataset from Writer,
// direct or buffered by the test parameter, and read back through a separate one.
class XdsEditServer : public xdstest::ServerTest<TServerCase> {
 protected:
  std::string Kind() const override { return GetParam().kind; }
  std::string TableStem() const override { return "qn_edit"; }
  std::unique_ptr<TXDS> Writer() {
    auto w = std::make_unique<TXDS>("w", nullptr, &rec, &gf);
    if (GetParam().buffered) w->Setbuffered(true);
    return w;
  }
  // id, name, amount, born, note of every row, in id order.
  std::vector<std::string> Rows() {
    // A separate unbuffered reader shows what the server stored and not what the writer still
    // holds in memory.
    TXDS r("r", nullptr, &rec, &gf);
    // Null and empty text both read as an empty string here, so an extra column lets the server
    // say which of the two is stored.
    r.SetSqlText("select id, name, amount, born, note, case when note is null then 'null' else "
                 "'text' end as notekind from " + table + " order by id");
    r.open();
    std::vector<std::string> out;
    for (; !r.eof(); r.next())
      out.push_back(r.fieldbyname("id")->AsString() + "|" + r.fieldbyname("name")->AsString() +
                    "|" + r.fieldbyname("amount")->AsString() + "|" +
                    r.fieldbyname("born")->AsString() + "|" + r.fieldbyname("note")->AsString() +
                    "|" + r.fieldbyname("notekind")->AsString());
    return out;
  }

};

// Takes one table through its whole life. The steps build on each other: later lookups, updates
// and the expected rows rely on the ids written before.
TEST_P(XdsEditServer, RowsInsertedUpdatedFoundAndDeleted) {
  {
    TXDS c("c", nullptr, &rec, &gf);
    c.SetSqlText("create table " + table + " (id integer primary key, name varchar(40), amount " +
                 "numeric(12,2), born " + (kind == "postgre" ? "timestamp" : "datetime") +
                 ", note varchar(20))");
    c.execsql();
  }
  auto w = Writer();
  w->Submit("ID", "1", "n");
  // A quote, a backslash and a colon followed by a letter in one value: none of them may end the
  // text, act as an escape or be taken for a parameter.
  w->Submit("Name", "O'Brien \\ co: :x", "c");
  w->Submit("amount", "12.5", "n");
  w->Submit("born", kBorn, "d");
  w->Submit("note", "", "c");
  w->insert(table);

  w->Append(table);
  w->Submit("id", "2", "n");
  w->Submit("name", "Grüße ☃", "c");
  w->Submit("amount", "", "n");
  w->Submit("born", "", "d");
  w->Post();

  EXPECT_TRUE(w->FindRecord(table, "id = 1"));
  EXPECT_FALSE(w->FindRecord(table, "id = 3"));
  // Here the same text is a literal in the condition, so Quote must escape it in the way the
  // connected server reads it, backslash included.
  EXPECT_TRUE(w->FindRecord(table, "name = " + w->Quote("O'Brien \\ co: :x")));

  w->Submit("amount", "-3.25", "n");
  w->Submit("note", "changed", "c");
  w->update(table, "id = 1");

  w->Submit("id", "3", "n");
  w->Submit("name", "third", "c");
  // Row 3 does not exist yet, so this call inserts it. The same call below finds it and updates
  // just the date, leaving id and name alone.
  w->AddOrEdit(table, "id = 3");
  w->Submit("born", "01/02/2025", "d");
  w->AddOrEdit(table, "id = 3");

  // Row 3 never got an amount, so it is null and reads as empty, while the empty number submitted
  // for row 2 was stored as 0. A date at midnight reads without a time.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "1|O'Brien \\ co: :x|-3.25|25/12/2024 10:30:05|changed|text",
                        "2|Grüße ☃|0|||null" /* empty date null, empty number 0 */,
                        "3|third||01/02/2025||null"}));

  w->DeleteRecord(table, "id = 2");
  // A condition that matches no row is not an error, and two rows remain.
  w->DeleteRecord(table, "id = 99");
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_FALSE(w->FindRecord(table, "id = 2"));

  w->Submit("id", "1", "n");
  EXPECT_THROW(w->insert(table), ESqlError) << "the server's refusal reaches the caller";
  // The refused row with id 1 is still pending and is dropped before the dataset goes on.
  w->ClearEdit();
  w->DeleteRecord(table, "");
  EXPECT_TRUE(Rows().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XdsEditServer,
                         ::testing::Values(TServerCase{"postgre", false}, TServerCase{"postgre", true},
                                           TServerCase{"mysql", false}, TServerCase{"mysql", true}),
                         [](const auto& info) {
                           // GoogleTest needs unique names without blanks or punctuation, so each
                           // name joins the server with the way of writing, as in
                           // "MariaDBBuffered".
                           return std::string(info.param.kind == "postgre" ? "PostgreSQL" : "MariaDB") +
                                  (info.param.buffered ? "Buffered" : "Direct");
                         });

}  // namespace
