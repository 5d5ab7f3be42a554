// The dataset wrapper on the real servers: one table of behaviours run on
// PostgreSQL and on MariaDB, with the kinds' differences spelt out where
// they matter.

#include <unistd.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uXDS.h"
#include "tests/db/xds_fixture.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs one body of dataset checks against both database kinds, since the suite is instantiated
// with "postgre" and "mysql". The base fixture's SetUp calls Kind and TableStem to open the
// connection, choose the dialect and pick a unique table name. TearDown drops that table, so a
// test creates it with Exec and leaves it behind. The TXDS objects of a test share rec and gf, so
// rows written through one can be read through the next. The usual path is to set the text, assign
// the parameters, then call open for rows or execsql for none.
class XdsServer : public xdstest::ServerTest<std::string> {
 protected:
  std::string Kind() const override { return GetParam(); }
  std::string TableStem() const override { return "qn_xds"; }
  // The TXDS lives for one statement, so no text or parameter carries over to the next call. An
  // exception is not caught here, so a failed set-up statement ends the test.
  void Exec(const std::string& sql) {
    TXDS x("xds", nullptr, &rec, &gf);
    x.SetSqlText(sql);
    x.execsql();
  }
  // PostgreSQL has no longtext, longblob or datetime and MariaDB has no bytea, so the create
  // statements take such column types from these three helpers.
  std::string TextType() const { return Pg() ? "text" : "longtext"; }
  std::string BlobType() const { return Pg() ? "bytea" : "longblob"; }
  std::string StampType() const { return Pg() ? "timestamp" : "datetime"; }
};

TEST_P(XdsServer, OpenAndWalkRowsInTheSystemsTextForms) {
  Exec("create table " + table + " (id integer, name varchar(20), amount numeric(12,2), ratio " +
       (Pg() ? "float8" : "double") + ", stamp " + StampType() + ", note varchar(10))");
  // Each value aims at one text form: 12.50 must lose its trailing zero, 1e20 must come back as
  // 1E20, and the midnight stamp must show the date alone. The null note must read as an empty
  // string.
  Exec("insert into " + table +
       " values (1, 'one', 12.50, 0.1, '2026-12-16 18:02:15', null), (2, 'two', -3, 1e20, "
       "'2026-12-17 00:00:00', 'x')");
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText("select id, name, amount, ratio, stamp, note from " + table + " order by id");
  x.open();
  ASSERT_FALSE(x.isempty());
  EXPECT_EQ(x.fieldbyname("id")->AsInteger(), 1);
  EXPECT_EQ(x.fieldbyname("name")->AsString(), "one");
  EXPECT_EQ(x.fieldbyname("amount")->AsString(), "12.5");
  EXPECT_EQ(x.fieldbyname("amount")->DataType, ftFMTBcd);
  EXPECT_EQ(x.fieldbyname("ratio")->AsString(), "0.1");
  EXPECT_EQ(x.fieldbyname("stamp")->AsString(), "16/12/2026 18:02:15");
  EXPECT_EQ(x.fieldbyname("stamp")->DataType, ftDateTime);
  EXPECT_EQ(x.fieldbyname("note")->AsString(), "");
  // The types fold into single letters, the same ones AssignParam takes: n for numbers, d for
  // dates, c for text.
  EXPECT_EQ(x.GetFieldType("amount"), "n");
  EXPECT_EQ(x.GetFieldType("stamp"), "d");
  EXPECT_EQ(x.GetFieldType("name"), "c");
  x.next();
  EXPECT_EQ(x.fieldbyname("amount")->AsString(), "-3");
  EXPECT_EQ(x.fieldbyname("ratio")->AsString(), "1E20");
  EXPECT_EQ(x.fieldbyname("stamp")->AsString(), "17/12/2026") << "midnight leaves the time out";
  // The second step goes past the last of the two rows, and that is what makes eof true.
  x.next();
  EXPECT_TRUE(x.eof());
}

TEST_P(XdsServer, ParametersByPositionAndByName) {
  Exec("create table " + table + " (id integer, name varchar(20), born " + StampType() + ")");
  TXDS ins("xds", nullptr, &rec, &gf);
  ins.SetSqlText("insert into " + table + " (id, name, born) values (:id, :name, :born)");
  // Positions count from 0 in the order the names stand in the text, so 0 is :id and 2 is :born.
  ins.AssignParam(0, "7", "n");
  // The quote would end a literal early, and the backslash is an escape in MariaDB's literals by
  // default but not in PostgreSQL's, so the value must reach both servers unchanged.
  ins.AssignParam(1, "O'Brien \\ co", "c");
  // Dates are given day first; 25 cannot be a month, so a swapped reading would show.
  ins.AssignParam(2, "25/12/2024 10:30:05", "d");
  ins.execsql();

  TXDS x("xds", nullptr, &rec, &gf);
  // PostgreSQL's "::" cast sits beside the parameters and is not one.
  x.SetSqlText(Pg() ? "select id::text as s, name, born from " + table +
                          " where id = :id and name = :name and cast(id as varchar) = :sid"
                    : "select cast(id as char) as s, name, born from " + table +
                          " where id = :id and name = :name and cast(id as char) = :sid");
  // Position 0 must still be :id on PostgreSQL. If the cast in id::text were counted, every
  // position after it would shift by one.
  x.AssignParam(0, "7", "n");
  x.parambyname("name")->SetAsString("O'Brien \\ co");
  x.parambyname("sid")->SetAsString("7");
  x.open();
  ASSERT_FALSE(x.isempty()) << x.SqlText();
  EXPECT_EQ(x.fieldbyname("s")->AsString(), "7");
  EXPECT_EQ(x.fieldbyname("name")->AsString(), "O'Brien \\ co");
  EXPECT_EQ(x.fieldbyname("born")->AsString(), "25/12/2024 10:30:05") << "the time of day is kept";

  TXDS byDate("xds", nullptr, &rec, &gf);
  // The count is 1 only if the parameter keeps 10:30:05; a value cut to midnight would equal no
  // row.
  byDate.SetSqlText("select count(*) as n from " + table + " where born = :d");
  byDate.AssignParam(0, "25/12/2024 10:30:05", "d");
  byDate.open();
  EXPECT_EQ(byDate.fieldbyname("n")->AsInteger(), 1) << byDate.SqlText();
}

TEST_P(XdsServer, QuotedLiteralsRoundTrip) {
  TXDS x("xds", nullptr, &rec, &gf);
  // The text ends in a backslash, which on MariaDB would swallow the closing quote if it were not
  // escaped.
  const std::string text = "O'Brien said \\'hi\\' \\";
  x.SetSqlText("select " + x.Quote(text) + " as v");
  x.open();
  EXPECT_EQ(x.fieldbyname("v")->AsString(), text);
}

TEST_P(XdsServer, MemoAndBlobColumnsRoundTripByteForByte) {
  Exec("create table " + table + " (id integer, memo " + TextType() + ", data " + BlobType() + ")");
  // The row has to exist first, because the writes below pick it out with the condition id = 1.
  Exec("insert into " + table + " (id) values (1)");
  std::string bytes;
  // The 3000 bytes run through all 256 values, zero included, so a copy that stops at a zero byte
  // or converts characters would differ.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i % 256);
  WriteFile("in.bin", bytes);
  const std::string text = "  Grüße, ☃ and 中文\r\nline two\r\n";
  WriteFile("in.txt", "\xEF\xBB\xBF" + text);

  TXDS w("xds", nullptr, &rec, &gf);
  w.WriteBlob("data", table, "id = 1", StartPath() + "in.bin");
  w.WriteMemo("memo", table, "id = 1", StartPath() + "in.txt");

  TXDS r("xds", nullptr, &rec, &gf);
  r.SetSqlText("select memo, data from " + table + " where id = 1");
  r.open();
  r.ReadBlob("data", StartPath() + "out.bin");
  EXPECT_EQ(ReadFile("out.bin"), bytes);
  r.ReadMemo("memo", StartPath() + "out.txt");
  EXPECT_EQ(ReadFile("out.txt"), "\xEF\xBB\xBF" + std::string("Grüße, ☃ and 中文\r\nline two"))
      << "the text is trimmed and written with a byte-order mark";
  std::string stm;
  r.ReadStream("data", "tstructs", stm);
  EXPECT_EQ(stm, bytes);

  TXDS s("xds", nullptr, &rec, &gf);
  // This text goes in with no byte-order mark. It comes back trimmed as in the file case, but with
  // no mark in front.
  s.WriteStream("memo", table, "id = 1", text);
  // The open result was fetched before WriteStream changed the memo, so the query has to run again
  // to see it.
  r.close();
  r.open();
  std::string back;
  r.ReadStream("memo", "iviews", back);
  EXPECT_EQ(back, "Grüße, ☃ and 中文\r\nline two");
}

TEST_P(XdsServer, AFailingStatementIsLoggedAndRaisedWithTheServersMessage) {
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText("select nosuchcolumn from nosuchtable_qn");
  std::string message;
  try {
    x.open();
  } catch (const ESqlError& e) {
    message = e.what();
    EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement);
  }
  // The message stays empty when open raises nothing, so this also catches a statement that
  // wrongly succeeds.
  ASSERT_FALSE(message.empty());
  EXPECT_NE(message.find("nosuchtable_qn"), std::string::npos) << message;
  // The whole file is compared, so a second entry or another method's name would fail too.
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"), "\\uXDS\\open - " + qntest::LoggedText(message) + "\r\n");
}

// The servers quote a value they refuse. The value of a secret parameter or
// column (by its name, or named by the data's owner) reaches neither the
// error log nor the exception, and the exception keeps its kind and codes.
TEST_P(XdsServer, ASecretTheServerQuotesBackIsMasked) {
  // Both secret columns are unique, so inserting the same value again makes the server refuse it.
  Exec("create table " + table + " (username varchar(20), n integer, pwd varchar(20) unique, pin varchar(20) unique)");
  Exec("insert into " + table + " values ('ann', 1, 'Tw0-secret', 'P1n-secret')");
  auto failure = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const ESqlError& e) {
      return e;
    }
    // With no exception the test is marked failed, and an empty error is returned so that the
    // caller still has a value to compare.
    ADD_FAILURE() << "no error";
    return ESqlError("");
  };
  auto log = [&] { return ReadFile("Errorslog/vykerrorlog.txt"); };

  // A text for a whole number: the same statement with a plain parameter
  // name shows what the server says.
  auto setN = [&](const std::string& param) {
    TXDS x("xds", nullptr, &rec, &gf);
    x.SetSqlText("update " + table + " set n = :" + param + " where username = 'ann'");
    x.parambyname(param)->SetAsString("Tw0-secret");
    x.execsql();
  };
  const ESqlError plain = failure([&] { setN("amount"); });
  // The server must really quote the value, or the masking checks below would prove nothing.
  ASSERT_NE(std::string(plain.what()).find("Tw0-secret"), std::string::npos) << plain.what();
  // The plain run may leave the value in the log, so the log is emptied before the masked run is
  // searched for it.
  WriteFile("Errorslog/vykerrorlog.txt", "");
  const ESqlError masked = failure([&] { setN("pwd"); });
  EXPECT_EQ(std::string(masked.what()), StringReplace(plain.what(), "Tw0-secret", "****"));
  EXPECT_EQ(masked.Kind, plain.Kind);
  EXPECT_EQ(masked.SqlState, plain.SqlState);
  EXPECT_EQ(masked.NativeCode, plain.NativeCode);
  EXPECT_TRUE(StartsStr("\\uXDS\\execsql - ", log())) << log();
  EXPECT_NE(log().find("****"), std::string::npos) << log();
  EXPECT_EQ(log().find("Tw0-secret"), std::string::npos) << log();

  // A second row with the same secret: once as a column that says it holds
  // a password, once as a column the data's owner names, on a buffered set.
  struct Case {
    const char* column;
    const char* value;
    bool buffered;
  } cases[] = {{"pwd", "Tw0-secret", false}, {"pin", "P1n-secret", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    WriteFile("Errorslog/vykerrorlog.txt", "");
    TXDS x("xds", nullptr, &rec, &gf);
    x.SecretColumns = {"pin"};
    if (c.buffered) x.Setbuffered(true);
    x.Submit("username", "bob", "c");
    x.Submit(c.column, c.value, "c");
    // The user name differs from the first row's and is not unique, so the clash can come only
    // from the secret column.
    const ESqlError e = failure([&] { x.insert(table); });
    const std::string m = e.what();
    EXPECT_EQ(e.Kind, TSqlErrorKind::Constraint) << m;
    EXPECT_EQ(m.find(c.value), std::string::npos) << m;
    EXPECT_NE(m.find("****"), std::string::npos) << m;
    EXPECT_EQ(log().find(c.value), std::string::npos) << log();
    if (c.buffered) {
      EXPECT_TRUE(StartsStr("\\uXDS\\cinsert - ", log())) << log();
      EXPECT_NE(log().find("****"), std::string::npos) << log();
    }
  }
}

TEST_P(XdsServer, CommandTimeOutRaisesTheServersMessage) {
  rec.Driver = "ado";
  // The move empties rec.dbx, so TearDown skips its drop; this test creates no table.
  rec.ado = std::move(rec.dbx);
  // The limit has to run out well within the five-second sleep below.
  rec.dbtimeout = 1;
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText(Pg() ? "select pg_sleep(5)" : "select sleep(5)");
  try {
    x.open();
    FAIL() << "the statement should have been cancelled";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::Timeout) << e.what();
    EXPECT_NE(std::string(e.what()).find(Pg() ? "statement timeout" : "max_statement_time"),
              std::string::npos)
        << e.what();
  }
  // The session goes on.
  x.SetSqlText("select 1 as one");
  x.open();
  EXPECT_EQ(x.fieldbyname("one")->AsInteger(), 1);
}

TEST_P(XdsServer, BufferedDatasetHoldsTheWholeResult) {
  Exec("create table " + table + " (id integer, name varchar(20))");
  Exec("insert into " + table + " values (1, 'a'), (2, 'b'), (3, 'c')");
  TXDS x("xds", nullptr, &rec, &gf);
  x.Setbuffered(true);
  // A buffered set takes its statement from CDS and gives its rows there, while parameters still
  // go through AssignParam.
  x.CDS->CommandText = "select id, name from " + table + " where id >= :id order by id";
  x.AssignParam(0, "2", "n");
  x.open();
  ASSERT_EQ(x.CDS->RecordCount(), 2);
  EXPECT_EQ(x.CDS->FieldByName("name").AsString(), "b");
  x.CDS->Next();
  EXPECT_EQ(x.CDS->FieldByName("id").AsInteger(), 3);

  x.CDS->CommandText = "delete from " + table + " where id = :id";
  x.AssignParam(0, "1", "n");
  x.execsql();
  TXDS c("xds", nullptr, &rec, &gf);
  c.SetSqlText("select count(*) as n from " + table);
  c.open();
  EXPECT_EQ(c.fieldbyname("n")->AsInteger(), 2);
}

TEST_P(XdsServer, StoredProcedureReturnsItsOutputs) {
  const std::string proc = table + "_p";
  if (Pg()) {
    Exec("create function " + proc +
         "(a integer, b integer, out total integer, out label text) as $$ select a + b, 'sum' $$ "
         "language sql");
  } else {
    Exec("create procedure " + proc +
         "(in a integer, in b integer, out total integer, out label varchar(10)) begin set total = "
         "a + b; set label = 'sum'; end");
  }
  TXDS x("sp", nullptr, &rec, &gf);
  // Inputs are parted by "~" and output names by commas. The result lists name=value pairs, each
  // closed by "~", so 2 and 40 give total=42~.
  const std::string result = x.StoredProcExec(proc, "2~40", "total,label");
  // TearDown drops only the table, so the routine is dropped here, before the check.
  Exec(std::string(Pg() ? "drop function " : "drop procedure ") + proc);
  EXPECT_EQ(result, "total=42~label=sum~");
}

TEST_P(XdsServer, TheKindsNullFunctionRunsOnItsServer) {
  ASSERT_FALSE(gf.SqlNull.empty()) << kind;
  TXDS x("xds", nullptr, &rec, &gf);
  // SqlNull holds the function name that ApplyDialect set in SetUp; a null first argument must
  // yield the second.
  x.SetSqlText("select " + gf.SqlNull + "(null, 'given') as v");
  x.open();
  EXPECT_EQ(x.fieldbyname("v")->AsString(), "given");
}

TEST_P(XdsServer, TimingCountersTakeTheMillisecondsOfEachStatement) {
  // A little over the 60 ms looked for: the counters take whole
  // milliseconds, and a server's sleep may end a hair early by our clock.
  const std::string pause = Pg() ? "select pg_sleep(0.065)" : "select sleep(0.065)";
  TXDS x("xds", nullptr, &rec, &gf);
  // Starting values other than zero tell adding from replacing: 100 plus a pause of at least 60 ms
  // gives 160 or more.
  gf.dbtimetaken = 100;
  gf.sqltimetaken = 7;
  x.SetSqlText(pause);
  x.execsql();
  EXPECT_EQ(gf.sqltimetaken, 7) << "a statement leaves the open timer alone";
  EXPECT_GE(gf.dbtimetaken, 160);
  const int afterStatement = gf.dbtimetaken;
  x.SetSqlText(pause + " as p");
  x.open();
  EXPECT_GE(gf.sqltimetaken, 60);
  EXPECT_LT(gf.sqltimetaken, 5000);
  // The open must replace the 7 in sqltimetaken. Were it added to, the counter would be 7 more
  // than the time added to dbtimetaken, and this would fail.
  EXPECT_EQ(gf.dbtimetaken, afterStatement + gf.sqltimetaken) << "an open adds its own time";
}

// The function turns the parameter into the ending of the test's name, so a failure shows which
// server it came from.
INSTANTIATE_TEST_SUITE_P(Servers, XdsServer, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
