// Pagination, constraint messages, the error table and session ids of the
// database manager: the statement texts of every kind as golden texts on the
// scripted backend, and the PostgreSQL and MariaDB forms run for real.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/TestSupport.h"

// What connecting would have set up for the server-time read.
namespace {

// A manager whose current record runs on the scripted backend.
class DBManagerPagingFake : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    mgr = std::make_unique<TDBManager>();
    ASSERT_NE(mgr->gf, nullptr);
    gf = mgr->gf;
    gf->IsService = true;
    // Written with backslashes but read back by ErrorLog() with a forward slash, so the logger has
    // to resolve both spellings to one file under the start folder.
    gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // Keeps every traced line in memory. The lambda captures this, so the fixture must outlive any
    // use of the hook.
    gf->DoDebug->Msg = [this](const std::string& s) { traces.push_back(s); };
  }
  void TearDown() override {
    // The clock override is global to the process. Without this reset, the fixed time from the
    // session id test would leak into later tests.
    SetNowClock({});
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }

  // Builds a connection record of the given kind around a fresh scripted backend and makes it
  // current in both the manager and its Connect object. The returned pointer is borrowed: the
  // record owns the fake, and the Connections list owns the record. Calling it again adds another
  // record and leaves the earlier ones in the list, so script and inspect the pointer from the
  // latest call.
  TFakeConnection* Use(const std::string& kind) {
    auto fake = std::make_unique<TFakeConnection>();
    TFakeConnection* f = fake.get();
    f->Open({});
    auto rec = std::make_unique<TConnection>();
    rec->ConnectionName = "paging";
    rec->DbType = kind;
    // The driver name and the slot holding the connection must agree: "ms sql" and "access" use
    // the ado slot, every other kind the dbx slot.
    const bool ado = kind == "ms sql" || kind == "access";
    rec->Driver = ado ? "ado" : "dbx";
    (ado ? rec->ado : rec->dbx) = std::move(fake);
    // Both raw pointers are taken before the record is moved into the list; after the move rec is
    // null.
    mgr->Connection = rec.get();
    mgr->Connect->Connection = rec.get();
    mgr->Connect->Connections.push_back(std::move(rec));
    ApplyDialect(*gf, kind);
    gf->dbase = kind;
    return f;
  }
  // Returns the paged or counting form of a query on a new connection of that kind. The page
  // number goes in through gf and can be changed there by the call, which is why a test can read
  // the stored value afterwards.
  std::string Page(const std::string& kind, int pageno, int pagesize, const std::string& sql,
                   bool findCount = false) {
    Use(kind);
    gf->pagination_pageno = pageno;
    gf->pagination_pagesize = pagesize;
    return mgr->ChangeSqlForPagination(sql, findCount);
  }
  // Picks out the traces that start with the constraint prefix, so unrelated debug lines do not
  // disturb the exact comparisons. An empty result means the name search did not run; one line
  // with nothing after the equals sign means it ran and found no name.
  std::vector<std::string> ConstraintTraces() const {
    std::vector<std::string> r;
    for (const std::string& t : traces)
      if (t.rfind("Constraint Name", 0) == 0) r.push_back(t);
    return r;
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::unique_ptr<TDBManager> mgr;
  TGeneralFunctions* gf = nullptr;
  // Destroyed before mgr, as it is declared later. TearDown therefore resets mgr explicitly while
  // this vector still exists.
  std::vector<std::string> traces;
};

// ---- pagination

struct PageCase {
  const char* kind;
  // Page 0 turns paging off. Otherwise a page covers rows (pageno - 1) * pagesize + 1 to pageno *
  // pagesize, so page 3 of 20 is rows 41 to 60, and page 3 of 10 in the LIMIT form skips 20 rows.
  int pageno, pagesize;
  // Asks for the query that counts all rows. Its text does not depend on the page number, but page
  // 0 still returns the query unchanged.
  bool findCount;
  const char* sql;
  const char* expected;
};

// The expected texts are compared character by character, doubled blanks included, so a
// harmless-looking spacing change in the generator fails here. "access" comes back unchanged even
// for page 2, and the LIMIT form leaves out OFFSET on page 1. For "ms sql" the inner query loses
// its ORDER BY and the ordering refers to the derived table abc, where an alias such as a. no
// longer exists; hence a.name becomes name.
const PageCase kPageCases[] = {
    // pagination off: every kind, even an MS SQL query without ORDER BY
    {"oracle", 0, 20, false, "select * from t", "select * from t"},
    {"mysql", 0, 20, true, "select * from t", "select * from t"},
    {"postgre", 0, 20, false, "select * from t", "select * from t"},
    {"ms sql", 0, 20, false, "select * from t", "select * from t"},
    {"access", 0, 20, false, "select * from t", "select * from t"},
    {"access", 2, 20, false, "select * from t order by a", "select * from t order by a"},
    {"oracle", 3, 20, false, "select * from t",
     "select  *  from (select  a.* , rownum qnrnum  from ( select * from t )a  ) where qnrnum "
     "between 41 and 60"},
    {"oracle", 3, 20, true, "select * from t",
     "select  count(*) recno from (select  a.* , rownum rnum  from ( select * from t )a)"},
    {"mysql", 1, 25, false, "select * from t order by a", "select * from t order by a LIMIT 25"},
    {"mysql", 2, 25, false, "select * from t order by a",
     "select * from t order by a LIMIT 25 OFFSET 25"},
    {"mysql", 2, 25, true, "select * from t",
     "select  count(*) recno from (select  a.*   from ( select * from t )a) aa"},
    {"postgre", 3, 10, false, "select * from t", "select * from t LIMIT 10 OFFSET 20"},
    {"postgre", 3, 10, true, "select * from t",
     "select  count(*) recno from (select  a.*   from ( select * from t )a) aa"},
    // MS SQL: the ordering moves into row_number(), qualified columns lose
    // their table alias
    {"ms sql", 2, 10, false,
     "select a.name, b.qty from t a, u b where a.id=b.id order by a.name desc",
     "select * from (select *,row_number() over (  order by name  desc ) as qnrnum from ( select "
     "a.name, b.qty from t a, u b where a.id=b.id ) as abc  ) xy  where qnrnum between 11 and 20 "
     "order by qnrnum"},
    {"ms sql", 2, 10, true,
     "select a.name, b.qty from t a, u b where a.id=b.id order by a.name desc",
     "select count(*) recno from (select row_number() over (  order by name  desc ) as qnrnum, * "
     "from ( select a.name, b.qty from t a, u b where a.id=b.id ) as abc  ) xy"},
    // positions name the select list's columns, an alias by its last word
    {"ms sql", 1, 5, false, "select a, b as c from t order by 1, 2",
     "select * from (select *,row_number() over (  order by a,c ) as qnrnum from ( select a, b as "
     "c from t ) as abc  ) xy  where qnrnum between 1 and 5 order by qnrnum"},
    {"ms sql", 1, 5, false, "select x.a, b c from t x order by 1,2 desc",
     "select * from (select *,row_number() over (  order by a,c desc ) as qnrnum from ( select "
     "x.a, b c from t x ) as abc  ) xy  where qnrnum between 1 and 5 order by qnrnum"},
    {"ms sql", 1, 5, false, "select a, b from t order by 1",
     "select * from (select *,row_number() over (  order by a ) as qnrnum from ( select a, b from "
     "t ) as abc  ) xy  where qnrnum between 1 and 5 order by qnrnum"},
    // an ordering column missing from the select list is added to it
    {"ms sql", 1, 10, false, "select name from t order by qty",
     "select * from (select *,row_number() over (  order by qty ) as qnrnum from ( select "
     "name,qty   from t ) as abc  ) xy  where qnrnum between 1 and 10 order by qnrnum"},
    {"ms sql", 1, 10, false, "select distinct name from t order by qty",
     "select * from (select *,row_number() over (  order by qty ) as qnrnum from ( select "
     "distinct name from t ) as abc  ) xy  where qnrnum between 1 and 10 order by qnrnum"},
    {"ms sql", 1, 10, false, "select name, createdby from t order by createdby",
     "select * from (select *,row_number() over (  order by createdby ) as qnrnum from ( select "
     "name, createdby from t ) as abc  ) xy  where qnrnum between 1 and 10 order by qnrnum"},
    // several keys: one overall direction when the first key has none...
    {"ms sql", 1, 10, false,
     "select a.x, b.y from t a join u b on a.id=b.id order by a.x, b.y desc",
     "select * from (select *,row_number() over (  order by x,y desc ) as qnrnum from ( select "
     "a.x, b.y from t a join u b on a.id=b.id ) as abc  ) xy  where qnrnum between 1 and 10 order "
     "by qnrnum"},
    // ...else each key keeps its own
    {"ms sql", 1, 10, false, "select a, b from t order by a desc, b asc",
     "select * from (select *,row_number() over (  order by a desc,b asc ) as qnrnum from ( select "
     "a, b from t ) as abc  ) xy  where qnrnum between 1 and 10 order by qnrnum"},
    {"ms sql", 1, 10, false, "select a, b from t order by a desc, b",
     "select * from (select *,row_number() over (  order by a desc,b  ) as qnrnum from ( select "
     "a, b from t ) as abc  ) xy  where qnrnum between 1 and 10 order by qnrnum"},
    // line breaks and runs of blanks go; the query keeps its case, the
    // ordering is lower-cased
    {"ms sql", 1, 10, false, "SELECT Name,\r\n   Qty\r\nFROM T\r\nORDER BY  Qty",
     "select * from (select *,row_number() over (  order by qty ) as qnrnum from ( SELECT Name, "
     "Qty FROM T ) as abc  ) xy  where qnrnum between 1 and 10 order by qnrnum"},
    // the last ORDER BY is the one that moves
    {"ms sql", 1, 10, false,
     "select a from t where a in (select top 5 a from u order by a) order by a",
     "select * from (select *,row_number() over (  order by a ) as qnrnum from ( select a from t "
     "where a in (select top 5 a from u order by a) ) as abc  ) xy  where qnrnum between 1 and 10 "
     "order by qnrnum"},
    // inside a derived table named ft only the clause goes
    {"ms sql", 1, 10, false, "select * from (select a, b from t order by a) ft where b > 1",
     "select * from (select *,row_number() over (  order by a ) as qnrnum from ( select * from "
     "(select a, b from t ) ft where b > 1) as abc  ) xy  where qnrnum between 1 and 10 order by "
     "qnrnum"},
    // a searched list: the added column goes into the list behind the prefix
    {"ms sql", 1, 10, false,
     "select * from (select name from t where name like :zyv_searchval1) x order by qty",
     "select * from (select *,row_number() over (  order by qty ) as qnrnum from ( select * from "
     "(select name,qty   from t where name like :zyv_searchval1) x ) as abc  ) xy  where qnrnum "
     "between 1 and 10 order by qnrnum"},
};

TEST_F(DBManagerPagingFake, PageAndCountQueriesOfEveryKind) {
  for (const PageCase& c : kPageCases) {
    // A non-fatal check, so one run reports every differing case, each labelled with its kind,
    // page and source query.
    EXPECT_EQ(Page(c.kind, c.pageno, c.pagesize, c.sql, c.findCount), c.expected)
        << c.kind << " page " << c.pageno << (c.findCount ? " count" : "") << ": " << c.sql;
  }
}

// A request for page -1 must give the same text as page 1 and leave 1 in gf. This holds for
// "access" too, where the text alone could not show it because the query is not changed.
TEST_F(DBManagerPagingFake, FirstPageRequestedIsStoredAsPageOne) {
  for (const char* kind : {"oracle", "mysql", "postgre", "ms sql", "access"}) {
    const std::string sql = "select a from t order by a";
    const std::string first = Page(kind, 1, 10, sql);
    EXPECT_EQ(Page(kind, -1, 10, sql), first) << kind;
    // Page() wrote -1 just before the call, so the 1 found here comes from ChangeSqlForPagination
    // and is not left over from the first request.
    EXPECT_EQ(gf->pagination_pageno, 1) << kind;
  }
}

// row_number() needs an ordering, so an unordered query raises an exception. The second query has
// a column called orderby, which must not be mistaken for the clause.
TEST_F(DBManagerPagingFake, MsSqlQueryWithoutOrderByIsRefused) {
  for (const char* sql : {"select a from t", "select orderby from t"}) {
    try {
      Page("ms sql", 1, 10, sql);
      // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the other
      // query is still tried.
      ADD_FAILURE() << sql;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(),
                   "Order by clause is must for SQL pagination. Please check the defined SQL");
    }
  }
  // With paging off the ordering check is skipped as well.
  EXPECT_EQ(Page("ms sql", 0, 10, "select a from t"), "select a from t");
}

// ---- constraint messages

struct MsgCase {
  const char* kind;
  const char* message;
  const char* name;      // the traced constraint name; nullptr: no trace at all
  // In the lookup test, nullptr means that the message itself must come back unchanged, either
  // because no name was found or because the table has no row for it.
  const char* expected;  // the result
};

const char* const kItemsMsg = "Item code must be unique";

// Follows a message through three observable steps for each kind: the name cut out of the text,
// the one lookup statement sent for it, and the text returned. Names are traced in their original
// case but looked up in lower case, so PK_ITEMS and PK_items both find 'pk_items'.
TEST_F(DBManagerPagingFake, ConstraintNamesOfEachKindAreLookedUp) {
  // Kept in a named string because the table below stores its c_str() pointer, which stays valid
  // only as long as this object lives.
  const std::string msLong =
      "Cannot insert duplicate key row in object 'dbo.items' with unique index 'ix_items_code'. "
      "The duplicate key value is (A1).";
  const MsgCase cases[] = {
      {"oracle", "ORA-00001: unique constraint (APP.PK_ITEMS) violated", "PK_ITEMS", kItemsMsg},
      {"oracle", "ORA-02291: integrity constraint (APP.FK_LINES) violated - parent key not found",
       "FK_LINES", "Pick an existing item"},
      {"oracle", "ORA-00001: unique constraint (PK_ITEMS) violated", "", nullptr},
      {"oracle", "unique constraint (APP.PK_ITEMS) violated", "", nullptr},
      {"oracle", "ORA-01400: cannot insert NULL into (\"APP\".\"ITEMS\".\"CODE\")", "", nullptr},
      {"ms sql",
       "Violation of PRIMARY KEY constraint 'PK_items'. Cannot insert duplicate key in object "
       "'dbo.items'. The duplicate key value is (1).",
       "PK_items", kItemsMsg},
      {"ms sql",
       "The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_lines\". The conflict "
       "occurred in database \"app\", table \"dbo.items\", column 'id'.",
       "FK_lines", "Pick an existing item"},
      // The rule keeps the closing quote and dot of this wording; the name
      // still reaches the server as one quoted literal.
      {"ms sql", msLong.c_str(), "ix_items_code'.", "Code already used"},
      {"ms sql", "Cannot insert duplicate key row in object 'items' with unique index 'ix_a'.",
       "ix_a'", nullptr},
      {"mysql",
       "Cannot add or update a child row: a foreign key constraint fails (`app`.`lines`, "
       "CONSTRAINT `fk_x` FOREIGN KEY (`item`) REFERENCES `items` (`id`))",
       "fk_x", "Pick an existing item"},
      {"mysql", "Duplicate entry 'A1' for key 'ux_code'", "", nullptr},
      {"postgre", "duplicate key value violates unique constraint \"pk_items\"", "", nullptr},
      {"access",
       "The changes you requested to the table were not successful because they would "
       "create duplicate values in the index",
       "", nullptr},
  };
  gf->QnConstraintExist = true;
  for (const MsgCase& c : cases) {
    TFakeConnection* db = Use(c.kind);
    // The answers overlap: a lookup for pk_items contains both "= 'pk_items'" and "qnconstraints".
    // The expectations need the specific answer to win over the empty catch-all, so keep the
    // catch-all last. The name ix_items_code'. appears here as 'ix_items_code''.' because quoting
    // doubles the inner quote.
    db->Returns("= 'pk_items'", {FakeColumn("msg")}, {{std::string(kItemsMsg)}})
        .Returns("= 'fk_lines'", {FakeColumn("msg")}, {{std::string("Pick an existing item")}})
        .Returns("= 'fk_x'", {FakeColumn("msg")}, {{std::string("Pick an existing item")}})
        .Returns("= 'ix_items_code''.'", {FakeColumn("msg")}, {{std::string("Code already used")}})
        .Returns("qnconstraints", {FakeColumn("msg")}, {});
    // Drops whatever setting up the connection may have logged, so the statements checked below
    // come from GetQundorMsg alone.
    db->ClearLog();
    traces.clear();
    const std::string expected = c.expected ? c.expected : c.message;
    EXPECT_EQ(mgr->GetQundorMsg(c.message), expected) << c.kind << ": " << c.message;
    // Comparing the whole vector also proves that the name is traced exactly once per message.
    EXPECT_EQ(ConstraintTraces(),
              std::vector<std::string>{"Constraint Name  = " + std::string(c.name)})
        << c.message;
    std::vector<std::string> lookups;
    for (const std::string& s : db->Statements())
      if (s.find("qnconstraints") != std::string::npos) lookups.push_back(Trim(s));
    // An empty name must not reach the server at all; otherwise exactly one lookup is expected.
    if (*c.name) {
      const std::string lower = c.kind == std::string("access") ? "lcase" : "lower";
      const std::string literal = QuotedStr(LowerCase(c.name));
      EXPECT_EQ(lookups, std::vector<std::string>{"select msg from qnconstraints where " + lower +
                                                  "(constraint_name) = " + literal})
          << c.message;
    } else {
      EXPECT_TRUE(lookups.empty()) << c.message;
    }
  }
}

// An error number inside the configured range marks a message raised by the application itself,
// whose own text is shown in place of a looked-up one. Both bounds are inclusive: 20000 and 20999
// qualify, 21000 does not. A zero at either end turns the rule off, and the message then takes the
// ordinary constraint path.
TEST_F(DBManagerPagingFake, OracleOwnErrorNumbersCarryTheMessageText) {
  gf->QnConstraintExist = true;
  // A second ORA- entry of the kind Oracle appends for the call stack. It must be cut from the
  // result, while the line break in front of it stays.
  const std::string tail = "\nORA-06512: at \"APP.TRG_ITEMS\", line 5";
  struct Case {
    double from, to;
    const char* number;
    bool own;
  } cases[] = {
      {20000, 20999, "20000", true},  {20000, 20999, "20999", true}, {20000, 20999, "20500", true},
      {20000, 20999, "21000", false}, {0, 20999, "20500", false},    {20000, 0, "20500", false},
  };
  for (const Case& c : cases) {
    TFakeConnection* db = Use("oracle");
    // Every message here contains a constraint name and every lookup has an answer, so a case
    // taking the wrong path shows up in the result as well as in the statement log.
    db->Returns("qnconstraints", {FakeColumn("msg")}, {{std::string(kItemsMsg)}});
    db->ClearLog();
    traces.clear();
    gf->OraErrFrom = c.from;
    gf->OraErrTo = c.to;
    const std::string message =
        "ORA-" + std::string(c.number) + ": unique constraint (APP.PK_ITEMS) violated" + tail;
    const std::string result = mgr->GetQundorMsg(message);
    if (c.own) {
      // From "ORA-20500: unique constraint ..." the number and colon go, and the blank after the
      // colon is kept. The result therefore starts with a space and ends with the line break.
      EXPECT_EQ(result, " unique constraint (APP.PK_ITEMS) violated\n") << c.number;
      EXPECT_TRUE(ConstraintTraces().empty());
      EXPECT_TRUE(db->Statements().empty()) << "nothing is looked up";
    } else {
      EXPECT_EQ(result, kItemsMsg) << c.from << " " << c.to << " " << c.number;
      EXPECT_EQ(ConstraintTraces(), std::vector<std::string>{"Constraint Name  = PK_ITEMS"});
    }
  }
}

// With the flag off, the name search is skipped entirely: no statement is sent, and there is not
// even the trace with an empty name that an unmatched message leaves when the flag is on.
TEST_F(DBManagerPagingFake, WithoutTheConstraintTableMessagesComeBackUntouched) {
  gf->QnConstraintExist = false;
  gf->OraErrFrom = 20000;
  gf->OraErrTo = 20999;
  const MsgCase cases[] = {
      {"oracle", "ORA-00001: unique constraint (APP.PK_ITEMS) violated", nullptr, nullptr},
      {"ms sql", "Violation of PRIMARY KEY constraint 'PK_items'. Cannot insert duplicate key.",
       nullptr, nullptr},
      {"mysql", "a foreign key constraint fails (CONSTRAINT `fk_x` FOREIGN KEY (`item`))", nullptr,
       nullptr},
  };
  for (const MsgCase& c : cases) {
    TFakeConnection* db = Use(c.kind);
    db->ClearLog();
    traces.clear();
    EXPECT_EQ(mgr->GetQundorMsg(c.message), c.message);
    EXPECT_TRUE(ConstraintTraces().empty()) << c.message;
    EXPECT_TRUE(db->Statements().empty()) << c.message;
  }
  // The application's own Oracle errors do not need the table.
  Use("oracle");
  // The range set above still applies with the flag off, so 20001 is recognised and only the text
  // after the colon returns, leading blank included.
  EXPECT_EQ(mgr->GetQundorMsg("ORA-20001: Stock is short"), " Stock is short");
}

// GetQundorMsg does not swallow a database error from its own lookup. Callers that use it while
// handling another error must expect it to throw.
TEST_F(DBManagerPagingFake, AFailingLookupReachesTheCaller) {
  gf->QnConstraintExist = true;
  TFakeConnection* db = Use("mysql");
  db->Fails("qnconstraints", "Table 'app.qnconstraints' doesn't exist",
            TSqlErrorKind::InvalidStatement);
  try {
    mgr->GetQundorMsg("CONSTRAINT `fk_x` FOREIGN KEY (`item`)");
    // FAIL leaves the test at once; it is reached only if the call returned normally.
    FAIL() << "the lookup failure is the caller's";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Table 'app.qnconstraints' doesn't exist");
  }
}

// ---- the error table

TEST_F(DBManagerPagingFake, ErrorRowCarriesUserServerTimeAndQuotedTexts) {
  struct Case {
    const char* kind;
    // Both texts mean 5 March 2024, 09:07:02. Oracle gets the day first with a matching format
    // mask, MS SQL the month first. A day and month that are both below 13 would swap unnoticed on
    // a server, so the exact text is checked.
    const char* eventdate;
  } cases[] = {
      {"oracle", "to_date('05/03/2024 09:07:02','dd/mm/yyyy hh24:mi:ss')"},
      {"ms sql", "CONVERT(VARCHAR(23), '03/05/2024 09:07:02', 101)"},
  };
  gf->username = "admin";
  for (const Case& c : cases) {
    TFakeConnection* db = Use(c.kind);
    // The scripted answer to the server-time read, which returns its value in a column named sdt.
    db->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{std::string("2024-03-05 09:07:02")}});
    TDBManagerPagingProbe::GiveServerTime(*mgr);
    // Cleared after the server time is set up, so the log holds only what update_errorlog sends.
    db->ClearLog();
    mgr->update_errorlog("items", "it's broken");
    const std::vector<std::string> statements = db->Statements();
    // Fatal on purpose, because the next check indexes the second statement.
    ASSERT_EQ(statements.size(), 2u) << c.kind;
    // The values are given by position, without column names, so their order must match the table.
    // The fourth is an empty string, and the apostrophe in the message is doubled.
    EXPECT_EQ(Trim(statements[1]), "insert into qnerrorlog values('admin'," +
                                       std::string(c.eventdate) + ",'items','','it''s broken')");
  }
}

// Separates two failures: an insert that fails is written to the log file and traced but does not
// escape, whereas a failing read of the server time does.
TEST_F(DBManagerPagingFake, AFailingErrorRowIsLoggedNotRaised) {
  TFakeConnection* db = Use("oracle");
  db->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{std::string("2024-03-05 09:07:02")}})
      .Fails("qnerrorlog", "ORA-00942: table or view does not exist");
  TDBManagerPagingProbe::GiveServerTime(*mgr);
  traces.clear();
  EXPECT_NO_THROW(mgr->update_errorlog("items", "boom"));
  // The whole file is compared. Each layer the exception passes through adds a line, innermost
  // first, so the same server text appears three times under different method names.
  EXPECT_EQ(ErrorLog(),
            "\\uXDS\\cexecsql - ORA-00942: table or view does not exist\r\n"
            "\\uXDS\\execsql - ORA-00942: table or view does not exist\r\n"
            "\\uDBManager\\update_errorlog - ORA-00942: table or view does not exist\r\n");
  EXPECT_EQ(traces.back(), "ORA-00942: table or view does not exist");

  // A failing server-time read is the caller's.
  Use("oracle")->Fails("sdt", "ORA-03113: end-of-file on communication channel");
  TDBManagerPagingProbe::GiveServerTime(*mgr);
  EXPECT_THROW(mgr->update_errorlog("items", "boom"), Exception);
}

// ---- session ids

TEST_F(DBManagerPagingFake, SessionIdIsUserAndTimeToTheMillisecond) {
  gf->username = "admin";
  struct Case {
    int y, mo, d, h, mi, s, ms;
    const char* expected;
  } cases[] = {
      {2016, 3, 5, 9, 7, 2, 45, "admin20160305090702045"},
      {2024, 12, 31, 23, 59, 59, 999, "admin20241231235959999"},
      {1999, 1, 1, 0, 0, 0, 0, "admin19990101000000000"},
  };
  for (const Case& c : cases) {
    // TDateTime holds days as a floating-point number, with the time as its fraction. The case at
    // 23:59:59.999 on 31 December would show any rounding that carries into the next second, and
    // so into the next year.
    const TDateTime at = EncodeDate(c.y, c.mo, c.d) + EncodeTime(c.h, c.mi, c.s, c.ms);
    // Captures the time by value, since the clock function outlives this loop pass and stays
    // installed until the next pass or TearDown replaces it.
    SetNowClock([at] { return at; });
    EXPECT_EQ(mgr->CreateSessionId(), c.expected);
  }
}

// ---- on the real servers

class DBManagerPagingServer : public qntest::TempStartFolder,
                              public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    // Set before anything calls Pg(), which decides from this value.
    kind = GetParam();
    const auto s = qntest::ServerFromEnv(Pg() ? "pg" : "my");
    // Stops SetUp here and fails the test when no server is configured. db is then still null,
    // which TearDown allows for.
    ASSERT_TRUE(s.present) << "run the tests through scripts/test";
    params.Host = s.host;
    params.Port = std::stoi(s.port);
    params.User = s.user;
    params.Password = s.password;
    params.Database = s.database;

    mgr = std::make_unique<TDBManager>();
    ASSERT_NE(mgr->gf, nullptr);
    gf = mgr->gf;
    gf->IsService = true;
    gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    gf->DoDebug->Msg = [this](const std::string& line) { traces.push_back(line); };
    auto rec = std::make_unique<TConnection>();
    rec->ConnectionName = "paging";
    rec->DbType = kind;
    rec->Driver = "dbx";
    rec->dbx = CreateDriverConnection(kind);
    rec->dbx->Open(params);
    // Borrowed from the record that the manager's list will own; it becomes invalid once mgr is
    // reset.
    db = rec->dbx.get();
    mgr->Connection = rec.get();
    mgr->Connect->Connection = rec.get();
    mgr->Connect->Connections.push_back(std::move(rec));
    ApplyDialect(*gf, kind);
    gf->dbase = kind;

    // The system's table names are fixed: each test gets its own schema
    // (PostgreSQL) or database (MariaDB) to hold them.
    space = qntest::UniqueName("qn_m4");
    if (Pg()) {
      Exec("create schema " + space);
      // search_path belongs to the session, so the connection must stay open for unqualified table
      // names to keep resolving to this schema.
      Exec("set search_path to " + space);
    } else {
      Exec("create database " + space + " character set utf8mb4");
      db->Close();
      // The new database becomes the default by reconnecting with changed parameters. Closing and
      // opening the same object keeps db and the record's pointer valid.
      params.Database = space;
      db->Open(params);
    }
  }
  // The drop must run before mgr is reset, because the manager's record owns the connection. An
  // error in the drop is swallowed so that the manager and the temporary folder are still cleaned
  // up.
  void TearDown() override {
    if (db && db->Connected()) {
      try {
        db->Execute(Pg() ? "drop schema if exists " + space + " cascade"
                         : "drop database if exists " + space,
                    {});
      } catch (...) {
      }
    }
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  bool Pg() const { return kind == "postgre"; }
  // Goes straight to the driver connection, bypassing the manager and its datasets; a failing
  // statement throws into the test.
  void Exec(const std::string& sql) { db->Execute(sql, {}); }
  // The server's own message for a statement that fails.
  std::string FailureOf(const std::string& sql) {
    // Runs through the dataset class on the manager's connection, so the text returned is what
    // TXDS hands to its callers.
    TXDS x("xds", nullptr, mgr->Connection, gf);
    x.SetSqlText(sql);
    try {
      x.execsql();
    } catch (const Exception& e) {
      return e.what();
    }
    // FAIL cannot be used in a function that returns a value, so the failure is recorded and an
    // empty string returned.
    ADD_FAILURE() << "should fail: " << sql;
    return "";
  }
  // Reads one named column of every row, in result order, as text. An empty result gives an empty
  // vector, which is what the page past the end expects.
  std::vector<std::string> Column(const std::string& sql, const std::string& name) {
    TXDS x("xds", nullptr, mgr->Connection, gf);
    x.SetSqlText(sql);
    x.open();
    std::vector<std::string> r;
    for (; !x.eof(); x.next()) r.push_back(x.fieldbyname(name)->AsString());
    return r;
  }

  std::string kind, space;
  TSqlConnectParams params;
  std::unique_ptr<TDBManager> mgr;
  TGeneralFunctions* gf = nullptr;
  TSqlConnection* db = nullptr;
  std::vector<std::string> traces;
};

TEST_P(DBManagerPagingServer, PagesAndCountRunOnTheServer) {
  Exec("create table items (id integer, name varchar(20))");
  Exec("insert into items values (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e'),(6,'f'),(7,'g')");
  const std::string sql = "select id, name from items order by id";
  gf->pagination_pagesize = 3;
  // Seven rows at three a page give 3, 3, 1 and then none: a page past the end is an empty result,
  // not an error.
  const std::vector<std::vector<std::string>> pages = {{"1", "2", "3"}, {"4", "5", "6"}, {"7"}, {}};
  for (int p = 1; p <= 4; ++p) {
    gf->pagination_pageno = p;
    EXPECT_EQ(Column(mgr->ChangeSqlForPagination(sql, false), "id"), pages[p - 1]) << "page " << p;
    // The count is asked for on every page, including the empty one, and must stay at 7 because it
    // ignores the page limits.
    EXPECT_EQ(Column(mgr->ChangeSqlForPagination(sql, true), "recno"),
              std::vector<std::string>{"7"});
  }
  // Checks the -1 request on data: it must deliver the first three rows.
  gf->pagination_pageno = -1;
  EXPECT_EQ(Column(mgr->ChangeSqlForPagination(sql, false), "name"),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST_P(DBManagerPagingServer, ConstraintErrorsOfTheServerGiveTheStoredMessage) {
  // The two columns are the ones the lookup statement names. Stored names may be in any case,
  // since the statement lower-cases the column too.
  Exec("create table qnconstraints (constraint_name varchar(60), msg varchar(250))");
  Exec(
      "insert into qnconstraints values ('fk_lines_item', 'Pick an existing item'), "
      "('ck_lines_qty', 'Quantity must be positive')");
  Exec("create table items (id integer primary key)");
  Exec(
      "create table itemlines (item integer, qty integer, constraint fk_lines_item foreign key "
      "(item) "
      "references items (id), constraint ck_lines_qty check (qty > 0))");
  Exec("insert into items values (1)");
  Exec("insert into itemlines values (1, 1)");
  gf->QnConstraintExist = true;

  // Each statement breaks exactly one rule: item 2 has no parent row, quantity 0 fails the check,
  // and id 1 already exists. The valid rows inserted before make sure that nothing else is the
  // cause.
  const std::string fk = FailureOf("insert into itemlines values (2, 1)");
  const std::string check = FailureOf("insert into itemlines values (1, 0)");
  const std::string dup = FailureOf("insert into items values (1)");
  if (Pg()) {
    // PostgreSQL has no rule: its messages come back as they are.
    for (const std::string& m : {fk, check, dup}) EXPECT_EQ(mgr->GetQundorMsg(m), m);
    // The search still ran and traced an empty name, which sets this apart from running with the
    // flag off.
    EXPECT_EQ(traces.back(), "Constraint Name  = ");
  } else {
    // Guards the assumption behind the rule: the server must quote the name in backticks after the
    // word CONSTRAINT. If a server words this differently, this check points to the cause before
    // the lookup fails.
    EXPECT_NE(fk.find("CONSTRAINT `fk_lines_item`"), std::string::npos) << fk;
    EXPECT_EQ(mgr->GetQundorMsg(fk), "Pick an existing item") << fk;
    EXPECT_EQ(mgr->GetQundorMsg(check), "Quantity must be positive") << check;
    EXPECT_EQ(mgr->GetQundorMsg(dup), dup) << "a duplicate key names no constraint";
    traces.clear();
    gf->QnConstraintExist = false;
    EXPECT_EQ(mgr->GetQundorMsg(fk), fk);
    EXPECT_TRUE(traces.empty());
  }
}

TEST_P(DBManagerPagingServer, ErrorRowIsStoredWithItsQuoteIntact) {
  // Only the type of the time column differs between the servers. The key combines user and time,
  // so two rows of one user with the same stored time would collide; the test stores just one.
  Exec(std::string("create table qnerrorlog (username varchar(15), eventdate ") +
       (Pg() ? "timestamp" : "datetime") +
       ", sname varchar(15), actname varchar(15), errormsg varchar(250), primary key (username, "
       "eventdate))");
  TDBManagerPagingProbe::GiveServerTime(*mgr);
  gf->username = "admin";
  // Contains two adjacent apostrophes and one backslash. By default MariaDB reads a backslash in a
  // literal as an escape and PostgreSQL does not, so the text survives on both only if it is
  // quoted to suit each server.
  const std::string message = "Customer 'O''Brien' \\ not found";
  mgr->update_errorlog("sales", message);
  EXPECT_EQ(Column("select errormsg from qnerrorlog", "errormsg"),
            std::vector<std::string>{message});
  EXPECT_EQ(Column("select username from qnerrorlog", "username"),
            std::vector<std::string>{"admin"});
  EXPECT_EQ(Column("select sname from qnerrorlog", "sname"), std::vector<std::string>{"sales"});
  const std::string stamp = Column("select eventdate from qnerrorlog", "eventdate").at(0);
  // The difference is in days, so multiplying by 86400 gives seconds. The stamp is compared with
  // the manager's server time, with a minute of tolerance for the time between the two.
  const double seconds = (StrToDateTime(stamp) - mgr->GetServerDateTime()) * 86400.0;
  EXPECT_LE(std::abs(seconds), 60.0) << stamp;

  // Removing the table makes the next insert fail for real, repeating the scripted failure against
  // a live server.
  Exec("drop table qnerrorlog");
  EXPECT_NO_THROW(mgr->update_errorlog("sales", "again"));
  // Only the method prefix is checked, because the text after it is the server's own and differs
  // between the two.
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uDBManager\\update_errorlog - "),
            std::string::npos);
}

// The suffix becomes part of the test name, where GoogleTest requires unique names.
INSTANTIATE_TEST_SUITE_P(Kinds, DBManagerPagingServer, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "pg" : "my"; });

}  // namespace
