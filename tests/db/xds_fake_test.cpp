// The dataset wrapper on the scripted backend: the error-log and raise
// paths, reconnecting, the timing counters, and the parameter rules, which
// need no server.

#include <functional>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uXDS.h"
#include "db/uDbInternal.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/support/TestSupport.h"

namespace {

// An opened scripted connection for tests that fill their own TConnection in place of the
// fixture's.
std::unique_ptr<TFakeConnection> OpenFake() {
  auto f = std::make_unique<TFakeConnection>();
  f->Open({});
  return f;
}

// Fixture with one Oracle connection of the "dbx" family, set up as a service run. Tests script
// answers or failures through db and create their datasets as locals, so these are gone before the
// fixture's members are destroyed.
class XdsFake : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    auto fake = std::make_unique<TFakeConnection>();
    db = fake.get();
    db->Open({});
    rec.DbType = "oracle";
    rec.Driver = "dbx";
    rec.dbx = std::move(fake);
    // Reopens the scripted session whatever the answer is, so a test can let the reconnect be
    // reported as failed by leaving reconnectAnswer false.
    rec.ReConnectToDatabase = [this] {
      ++reconnects;
      db->Open({});
      return reconnectAnswer;
    };
    // In a service run errors are raised to the caller; tests of the reconnecting path switch this
    // off first.
    gf.IsService = true;
    gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    ApplyDialect(gf, rec.DbType);
  }
  void TearDown() override {
    ResetFormatSettings();
    qntest::TempStartFolder::TearDown();
  }
  std::string ErrorLog() { return ReadFile("Errorslog/vykerrorlog.txt"); }

  TGeneralFunctions gf;
  TConnection rec;
  // Not owned: it points into the connection held by rec.
  TFakeConnection* db = nullptr;
  int reconnects = 0;
  bool reconnectAnswer = false;
};

// The constructor itself refuses a null connection record, so no dataset without a connection
// comes into being.
TEST_F(XdsFake, NoConnectionRecordIsRefused) {
  try {
    TXDS x("xds1", nullptr, nullptr, &gf);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Database connection not established. Please varify connection parameters and "
                 "DB connectivity");
  }
}

// The failure leaves three traces: the exception with the driver's text and kind, one line in the
// error log, and gf.sql_query with the statement and the message joined.
TEST_F(XdsFake, OpenFailureInAServiceRunIsLoggedAndRaisedWithTheDriversMessage) {
  db->Fails("from missing", "ORA-00942: table or view does not exist", TSqlErrorKind::InvalidStatement);
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("select * from missing");
  try {
    x.open();
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "ORA-00942: table or view does not exist");
    EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement);
  }
  EXPECT_EQ(ErrorLog(), "\\uXDS\\open - ORA-00942: table or view does not exist\r\n");
  // The line break stands between statement and message because the dataset ends its SQL text with
  // one.
  EXPECT_EQ(gf.sql_query,
            "dbx query : select * from missing\r\n $ Open Error msg : ORA-00942: table or view does "
            "not exist");
  EXPECT_EQ(reconnects, 0) << "a service run never reconnects an unbuffered open";
  EXPECT_TRUE(x.isempty());
}

// For an ESqlError the kind alone counts, so a text full of connection words is still not a lost
// connection. Other exceptions carry no kind and are judged by their words: "Named Pipe Provider"
// counts as lost, "disk full" does not.
TEST(XdsLostConnection, TheDriverKindDecidesAndWordsOnlyForOtherFailures) {
  struct Case {
    const char* what;
    // A function and not a stored exception, so that each one is thrown with its own type.
    std::function<void()> raise;
    bool lost;
  } const cases[] = {
      {"driver: lost", [] { throw ESqlError("server closed the connection", TSqlErrorKind::ConnectionLost); }, true},
      {"driver: lost without a word", [] { throw ESqlError("gone away", TSqlErrorKind::ConnectionLost); }, true},
      {"driver: other with words", [] { throw ESqlError("communication link shared memory pipe"); }, false},
      {"driver: server ended the transaction",
       [] { throw ESqlError("deadlock detected", TSqlErrorKind::TransactionRolledBack); }, false},
      {"other: a word", [] { throw Exception("Named Pipe Provider: error 40"); }, true},
      {"other: no word", [] { throw Exception("disk full"); }, false},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (const std::exception& e) {
      // The exception is caught by reference and keeps its real type, which the check needs to
      // tell an ESqlError from the rest.
      EXPECT_EQ(dbinternal::SaysConnectionLost(e), c.lost) << c.what;
    }
  }
}

// Both scripts match the same statement: the first run gets the failure, the repeated run the row.
// The caller sees one successful open.
TEST_F(XdsFake, OutsideAServiceRunALostConnectionReconnectsAndRepeats) {
  gf.IsService = false;
  db->FailsOnce("from t", "ORA-03114: not connected to ORACLE", TSqlErrorKind::ConnectionLost);
  db->Returns("from t", {FakeColumn("a")}, {{std::string("1")}});
  reconnectAnswer = true;
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("select a from t");
  x.open();
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(x.fieldbyname("a")->AsString(), "1");
  // The failure is logged even though the repeat succeeded.
  EXPECT_EQ(ErrorLog(), "\\uXDS\\open - ORA-03114: not connected to ORACLE\r\n");
}

// When the reconnect reports failure, open returns without an error and the dataset is simply
// empty, so callers outside a service run cannot rely on an exception. Failures of another kind
// are raised as usual.
TEST_F(XdsFake, OutsideAServiceRunAFailedReconnectEndsQuietlyAndOtherErrorsRaise) {
  gf.IsService = false;
  db->Fails("from lost", "communication link failure", TSqlErrorKind::ConnectionLost);
  // The driver layer decides what a message means: words of the old lost
  // connection messages in another failure start no reconnect.
  db->Fails("from bad", "syntax error at or near \"link\": no connect by clause here");
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("select a from lost");
  EXPECT_NO_THROW(x.open());
  EXPECT_EQ(reconnects, 1);
  EXPECT_TRUE(x.isempty());
  x.SetSqlText("select a from bad");
  EXPECT_THROW(x.open(), ESqlError);
  // Still 1 from the first open: the words "link" and "connect" in the syntax error started no
  // second attempt.
  EXPECT_EQ(reconnects, 1);
}

// The counters themselves are measured on the servers (xds_server_test).
TEST_F(XdsFake, ElapsedTimeIsTraced) {
  db->Returns("select", {FakeColumn("a")}, {});
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("select a from t");
  gf.DoDebug->SetActive(true);
  // Closing a dataset that has not been opened yet is accepted.
  x.close();
  x.open();
  EXPECT_NE(ReadFile("tracemsg.txt").find("Time elapsed = "), std::string::npos);
}

// A closed dataset counts as empty, just like an open one without rows, so isempty alone does not
// tell them apart.
TEST_F(XdsFake, ClosedAndEmptyDatasetsAreEmptyAndTheAccessorIsShared) {
  db->Returns("from two", {FakeColumn("a"), FakeColumn("b")},
              {{std::string("x"), std::nullopt}});
  db->Returns("from none", {FakeColumn("a")}, {});
  TXDS x("xds1", nullptr, &rec, &gf);
  EXPECT_TRUE(x.isempty()) << "closed";
  x.SetSqlText("select a from none");
  x.open();
  EXPECT_TRUE(x.isempty());
  EXPECT_TRUE(x.eof());
  x.close();
  x.SetSqlText("select a, b from two");
  x.open();
  // An ASSERT, because the reads below need a current row.
  ASSERT_FALSE(x.isempty());
  TXField* a = x.fieldbyname("a");
  EXPECT_EQ(a->AsString(), "x");
  TXField* b = x.fieldbyname("b");
  // A kept pointer changes its meaning with the next call: after asking for "b", the pointer
  // obtained for "a" reads the null of "b". Read a value before fetching the next field.
  EXPECT_EQ(a, b) << "one accessor, refilled by every call";
  EXPECT_EQ(a->AsString(), "") << "null reads as empty text";
  EXPECT_EQ(b->AsInteger(), 0);
  EXPECT_EQ(b->AsDate(), EncodeDate(1900, 1, 1));
  // For an unknown name findfield answers with a null pointer, while fieldbyname throws.
  EXPECT_EQ(x.findfield("nosuch"), nullptr);
  EXPECT_THROW(x.fieldbyname("nosuch"), ESqlError);
}

// One failure gives two log lines because the buffered call inside logs it and raises it again,
// and execsql then logs it under its own name.
TEST_F(XdsFake, FailingBufferedStatementLogsTwice) {
  db->Fails("delete", "ORA-02292: integrity constraint violated", TSqlErrorKind::Constraint);
  TXDS x("xds1", nullptr, &rec, &gf);
  x.Setbuffered(true);
  x.Setbuffered(false);
  EXPECT_TRUE(x.buffered()) << "buffered is a one-way switch";
  x.CDS->CommandText = "delete from t";
  EXPECT_THROW(x.execsql(), ESqlError);
  EXPECT_EQ(ErrorLog(),
            "\\uXDS\\cexecsql - ORA-02292: integrity constraint violated\r\n"
            "\\uXDS\\execsql - ORA-02292: integrity constraint violated\r\n");
}

// This happens even in a service run, which does not reconnect an unbuffered open. The error is
// swallowed, but the query is not repeated: the script fails just once, so a second run would have
// opened the dataset, and yet it stays closed. Callers see ServiceReconnected and have to open
// again.
TEST_F(XdsFake, BufferedOpenOfAnOracleSessionWithoutNewOperationsReconnects) {
  db->FailsOnce("from t", "ORA-01012: NO NEW OPERATIONS allowed");
  TXDS x("xds1", nullptr, &rec, &gf);
  x.Setbuffered(true);
  x.CDS->CommandText = "select a from t";
  EXPECT_NO_THROW(x.open());
  EXPECT_TRUE(gf.ServiceReconnected);
  EXPECT_FALSE(x.CDS->Active());
  EXPECT_EQ(reconnects, 1);
}

// The client dataset holds the statement and named parameters. Opening copies them to the server
// query, which gets question marks and the values in the order of the names, and then loads all
// rows.
TEST_F(XdsFake, BufferedOpenCopiesTheClientParametersAndLoadsTheRows) {
  db->Returns("from t", {FakeColumn("a"), FakeColumn("n", ftFloat)},
              {{std::string("x"), std::string("12.50")}, {std::string("y"), std::string("3")}});
  TXDS x("xds1", nullptr, &rec, &gf);
  x.Setbuffered(true);
  x.CDS->CommandText = "select a, n from t where k = :k and s = :s";
  x.AssignParam(0, "7", "n");
  x.AssignParam(1, "it's", "c");
  x.open();
  ASSERT_EQ(x.CDS->RecordCount(), 2);
  // A float field drops the trailing zero of "12.50"; a text field would have kept it.
  EXPECT_EQ(x.CDS->FieldByName("n").AsString(), "12.5");
  x.CDS->Next();
  EXPECT_EQ(x.CDS->FieldByName("a").AsString(), "y");
  const TFakeCall& call = db->Log().back();
  EXPECT_EQ(call.Sql, "select a, n from t where k = ? and s = ?\r\n");
  ASSERT_EQ(call.Params.size(), 2u);
  EXPECT_EQ(call.Params[0].Text, "7");
  EXPECT_EQ(call.Params[1].Text, "it's");
}

// The rows stay loaded as long as the parameters they were read with hold. Setting "5" again keeps
// them, "6" closes the dataset so that the next open reads afresh.
TEST_F(XdsFake, BufferedParameterSetTwiceClosesTheClientDatasetOnce) {
  db->Returns("from t", {FakeColumn("a")}, {{std::string("x")}});
  TXDS x("xds1", nullptr, &rec, &gf);
  x.Setbuffered(true);
  x.CDS->CommandText = "select a from t where k = :k";
  x.AssignParam(0, "5", "c");
  x.open();
  x.AssignParam(0, "5", "c");
  EXPECT_TRUE(x.CDS->Active()) << "an unchanged value keeps the rows";
  x.AssignParam(0, "6", "c");
  EXPECT_FALSE(x.CDS->Active());
  x.open();
  // Forgets the remembered values, so the "6" set next counts as new and closes the dataset
  // although the text is the same.
  x.ClearParams();
  x.AssignParam(0, "6", "c");
  EXPECT_FALSE(x.CDS->Active()) << "after ClearParams every value is set again";
}

// Runs both families with and without buffering, and the caller gets the same message in all four
// combinations. It names the parameter as written in the statement, not its index.
TEST_F(XdsFake, ValuesThatAreNotWhatTheirLetterSaysAreRefused) {
  for (bool buffered : {false, true}) {
    for (const char* family : {"dbx", "ado"}) {
      TConnection r;
      r.DbType = "oracle";
      r.Driver = family;
      (std::string(family) == "dbx" ? r.dbx : r.ado) = OpenFake();
      TXDS x("xds1", nullptr, &r, &gf);
      const std::string sql = "select a from t where amount = :amount and d = :dt";
      if (buffered) {
        x.Setbuffered(true);
        x.CDS->CommandText = sql;
      } else {
        x.SetSqlText(sql);
      }
      try {
        x.AssignParam(0, "12abc", "n");
        FAIL() << family << buffered;
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid value for parameter \"amount\": '12abc' is not a valid number");
      }
      try {
        // The text has the form of a date, but February has no 31st, so checking the pattern alone
        // would let it pass.
        x.AssignParam(1, "31/02/2026", "d");
        FAIL() << family << buffered;
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid value for parameter \"dt\": '31/02/2026' is not a valid date");
      }
    }
  }
  // The message in the log is shorter than the one raised, and its prefix tells which way of
  // assigning refused the value.
  EXPECT_NE(ErrorLog().find("\\uXDS\\DAssignParam - '12abc' is not a valid number"), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\uXDS\\AAssignParam - '31/02/2026' is not a valid date"), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\uXDS\\CAssignParam - "), std::string::npos);
}

// One value assigned to a single parameter, and the text that parameter holds afterwards.
struct AssignCase {
  const char* family;
  const char* value;
  const char* type;
  const char* expected;  // the parameter's text afterwards
};

// The families differ on an empty number: "dbx" makes it 0, "ado" leaves it empty. The integer of
// 19 digits must come back unchanged, which a detour through a double would not manage. A date
// without a time gets midnight with "ado", and type letters work in either case.
TEST_F(XdsFake, AssignParamPerFamily) {
  const AssignCase cases[] = {
      {"dbx", "", "n", "0"},
      {"dbx", "12.50", "N", "12.5"},
      {"dbx", "1234567890123456789", "n", "1234567890123456789"},
      {"dbx", "abc", "c", "abc"},
      {"dbx", "25/12/2024 10:30:05", "d", "25/12/2024 10:30:05"},
      {"ado", "", "n", ""},
      {"ado", "7", "n", "7"},
      {"ado", "x", "C", "x"},
      {"ado", "25/12/2024", "d", "25/12/2024 00:00:00"},
  };
  for (const AssignCase& c : cases) {
    TConnection r;
    r.DbType = "oracle";
    r.Driver = c.family;
    (std::string(c.family) == "dbx" ? r.dbx : r.ado) = OpenFake();
    TXDS x("xds1", nullptr, &r, &gf);
    x.SetSqlText("select a from t where v = :v");
    x.AssignParam(0, c.value, c.type);
    EXPECT_EQ(x.parambyname("v")->AsString(), c.expected) << c.family << " " << c.value;
  }
}

// An empty text is not assigned at all, so the parameter goes to the server as null and not as ''.
TEST_F(XdsFake, EmptyCharacterValueLeavesAnUnsetParameterNull) {
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("insert into t (a) values (:a)");
  x.AssignParam(0, "", "c");
  x.execsql();
  ASSERT_EQ(db->Log().back().Params.size(), 1u);
  EXPECT_TRUE(db->Log().back().Params[0].IsNull);
}

// One statement, the parameters to wrap, and the text and bookkeeping expected afterwards.
struct WrapCase {
  const char* kind;
  const char* datemode;
  const char* sql;
  const char* params;      // comma-separated, wrapped in this order
  const char* expected;    // the statement afterwards
  // With "8909mode" it lists the names wrapped so far, or holds a marker when the statement
  // converts its dates itself. With "8907mode" it stays at ",".
  const char* dateparams;  // zyv_dateparams afterwards
};

// WrapDateParam puts the date function of the kind around a parameter. In the first row d1 is
// asked for twice, but its two places are wrapped once each and it is listed once; :d1x stays as
// it is because only the whole name counts.
TEST_F(XdsFake, WrapDateParamTable) {
  const WrapCase cases[] = {
      // Two date parameters on Oracle: normalised once, each place wrapped.
      {"oracle", "8909mode",
       "select *\r\nfrom t   where d1 >= :d1 and (d1 <= :d1)\nand d2 = :d2 and x = :d1x",
       "d1,d2,d1",
       "select * from t where d1 >= to_date(:d1,'dd/mm/yyyy hh24:mi:ss') and (d1 <= "
       "to_date(:d1,'dd/mm/yyyy hh24:mi:ss')) and d2 = to_date(:d2,'dd/mm/yyyy hh24:mi:ss') and x = "
       ":d1x",
       ",:d1,:d2,"},
      // A statement that converts its dates itself is left as written.
      {"oracle", "8909mode", "select * from t where d = to_date(:d, 'dd-mm-yyyy')", "d",
       "select * from t where d = to_date(:d, 'dd-mm-yyyy')", "zyv_olddateformat"},
      // On Access any "format" in the text counts as the date function.
      {"access", "8909mode", "select format_no from t where d = :d", "d",
       "select format_no from t where d = :d", "zyv_olddateformat"},
      {"postgre", "8909mode", "select * from t where d = :D", "D",
       "select * from t where d = to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss')", ",:d,"},
      // Quoted literals keep their blanks and line breaks.
      {"postgre", "8909mode", "select 'a  b\nc' as x\nfrom t where d=:d", "d",
       "select 'a  b\nc' as x from t where d=to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss')", ",:d,"},
      // The simple rule replaces every place of the name, once.
      {"mysql", "8907mode", "select * from t where a = :d or b = :d", "d,d",
       "select * from t where a = date_format(:d, '%Y-%m-%d %T') or b = date_format(:d, '%Y-%m-%d "
       "%T')",
       ","},
      // Only whole parameters outside literals and quoted names are wrapped.
      {"postgre", "8909mode", "select ':d, (:d)' as \":d \" from t where d = :d and e = :dx", "d",
       "select ':d, (:d)' as \":d \" from t where d = to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss') and "
       "e = :dx",
       ",:d,"},
      {"postgre", "8907mode", "select ':d' as x, :dx as y from t where d = :d", "d",
       "select ':d' as x, :dx as y from t where d = to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss')", ","},
      // A parameter already wrapped by the simple rule stays as it is.
      {"postgre", "8907mode", "select * from t where d = to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss')",
       "d", "select * from t where d = to_timestamp(:d,'dd/mm/yyyy hh24:mi:ss')", ","},
      // On MySQL a backslash escapes a quote inside a literal.
      {"mysql", "8907mode", "select 'it\\'s :d' as x from t where a = :d", "d",
       "select 'it\\'s :d' as x from t where a = date_format(:d, '%Y-%m-%d %T')", ","},
  };
  for (const WrapCase& c : cases) {
    // No connection is attached, as wrapping works on the text alone.
    TConnection r;
    r.DbType = c.kind;
    r.Driver = "dbx";
    ApplyDialect(gf, c.kind);
    // Set after ApplyDialect, so that the mode of the row holds whatever the dialect puts into gf.
    gf.datemode = c.datemode;
    TXDS x("xds1", nullptr, &r, &gf);
    std::string sql = c.sql;
    TStringList names;
    names.SetCommaText(c.params);
    // Each result is the input of the next call, which is how "d,d" shows that a parameter already
    // wrapped is not wrapped again.
    for (int i = 0; i < names.Count(); ++i) sql = x.WrapDateParam(sql, names[i]);
    EXPECT_EQ(sql, c.expected) << c.kind << ": " << c.sql;
    EXPECT_EQ(x.zyv_dateparams, c.dateparams) << c.kind << ": " << c.sql;
    // Closing forgets the names, so that the next statement starts with an empty list.
    x.close();
    EXPECT_EQ(x.zyv_dateparams, ",");
  }
}

// Because the statement has its own to_date, the parameter is not wrapped and its text must fit a
// date format instead. The fifth of January becomes "05-Jan-2024", and the time is dropped.
TEST_F(XdsFake, DateParameterOfAStatementThatConvertsItselfTakesTheKindsDateFormat) {
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("select a from t where d = to_date(:d, 'dd-mon-yyyy')");
  x.AssignParam(0, "05/01/2024 10:00:00", "d");
  EXPECT_EQ(x.parambyname("d")->AsString(), "05-Jan-2024");
}

// Inputs are separated by "~" and output names by commas; the answer pairs each name with its
// value as "n=41~s=x~". The procedure name is sent in upper case.
TEST_F(XdsFake, StoredProcedureOutputsAndFailure) {
  db->Procedure("GETNEXT", {TSqlValue::Of("41"), TSqlValue::Of("x")});
  TXDS x("sp", nullptr, &rec, &gf);
  EXPECT_EQ(x.StoredProcExec("getnext", "a~b", "n,s"), "n=41~s=x~");
  const TFakeCall& call = db->Log().back();
  EXPECT_EQ(call.Sql, "CALL GETNEXT");
  // Two inputs followed by two places for the outputs.
  ASSERT_EQ(call.Params.size(), 4u);
  EXPECT_EQ(call.Params[0].Text, "a");
  EXPECT_EQ(call.Params[1].Text, "b");

  // An empty input is passed, not taken for the end of the list.
  EXPECT_EQ(x.StoredProcExec("getnext", "~b~", "n,s"), "n=41~s=x~");
  ASSERT_EQ(db->Log().back().Params.size(), 4u);
  EXPECT_EQ(db->Log().back().Params[0].Text, "");
  EXPECT_EQ(db->Log().back().Params[1].Text, "b");

  db->Fails("BROKEN", "ORA-06550: wrong number of arguments");
  EXPECT_THROW(x.StoredProcExec("broken", "a", "n"), ESqlError);
  EXPECT_NE(ErrorLog().find("\\uXDS\\DStoredProcExec - ORA-06550"), std::string::npos);
  gf.IsService = false;
  // Outside a service run the failure comes back as an empty text, without an exception.
  EXPECT_EQ(x.StoredProcExec("broken", "a", "n"), "");
}

// The mask goes by the parameter name: "userpwd" is hidden, while "name" keeps its value and shows
// that assignments are traced at all.
TEST_F(XdsFake, TraceHidesPasswordValues) {
  gf.DoDebug->SetActive(true);
  TXDS x("xds1", nullptr, &rec, &gf);
  x.SetSqlText("select a from users where name = :name and pwd = :userpwd");
  x.AssignParam(0, "alice", "c");
  x.AssignParam(1, "s3cret!", "c");
  const std::string trace = ReadFile("tracemsg.txt");
  EXPECT_NE(trace.find("name=alice"), std::string::npos);
  EXPECT_NE(trace.find("userpwd=****"), std::string::npos);
  EXPECT_EQ(trace.find("s3cret!"), std::string::npos);
}

// A quote inside the text is doubled, and the result already includes the outer quotes, so callers
// must not add their own.
TEST_F(XdsFake, QuoteQuotesOnEveryFamily) {
  TXDS x("xds1", nullptr, &rec, &gf);
  EXPECT_EQ(x.Quote("O'Brien"), "'O''Brien'");
}

}  // namespace
