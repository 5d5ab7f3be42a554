// "constructtable": the column definitions of every kind, the create and
// alter statements of every kind on the scripted fake, and tables really
// created and brought in line on PostgreSQL and MariaDB, checked through
// information_schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "expr/UParse.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/store/store_fixture.h"

namespace {

// Checks table building at three depths: the text of one column definition as a plain function
// call, the statements sent to a scripted connection, and the columns a server ends up with. The
// rows of kColumnCases need no connection. ConstructTableFake rebuilds manager, provider and
// evaluator for each dialect through Use, then compares what Changes leaves of the statement log.
// ConstructTable stores definitions with Def, runs them with Construct and reads the outcome back
// with Columns. Refusals and failures show up in the error log, so the tests read that as well.
struct TColumnCase {
  const char* kind;
  // Upper and lower case count alike; a letter that is unknown or empty gives the bare column name
  // with no type.
  const char* letter;
  // For a number, w counts the digits before the point, so the precision is w + d: 12 and 2 give
  // NUMERIC(14,2). Access has no precision: 5,0 is still INTEGER, while 6,0 and 5,1 become DOUBLE.
  // For "c", 254 is the last width that stays a short text; 255 turns into the long type.
  int w, d;
  const char* expected;
};

// Two blanks before the types of "n" and "d", one before the others, and
// one more after the long and binary types.
const TColumnCase kColumnCases[] = {
    {"access", "c", 254, 0, "f Text(254)"},
    {"access", "C", 255, 0, "f Memo "},
    {"access", "n", 5, 0, "f  INTEGER"},
    {"access", "n", 6, 0, "f  DOUBLE"},
    {"access", "n", 5, 1, "f  DOUBLE"},
    {"access", "d", 0, 0, "f  DATE"},
    {"access", "t", 0, 0, "f Memo "},
    {"access", "i", 0, 0, "f Memo "},
    {"access", "x", 10, 0, "f"},
    {"ms sql", "c", 254, 0, "f Varchar(254)"},
    {"ms sql", "c", 255, 0, "f varchar(max) "},
    {"ms sql", "n", 5, 0, "f  NUMERIC(5,0)"},
    {"ms sql", "d", 0, 0, "f  DATETIME"},
    {"ms sql", "t", 0, 0, "f varchar(max) "},
    {"ms sql", "i", 0, 0, "f varbinary(max) "},
    {"mysql", "c", 254, 0, "f Varchar(254)"},
    {"mysql", "c", 255, 0, "f Text "},
    {"mysql", "N", 10, 2, "f  NUMERIC(12,2)"},
    {"mysql", "d", 0, 0, "f  DATETIME"},
    {"mysql", "t", 0, 0, "f Text "},
    {"mysql", "i", 0, 0, "f Blob "},
    {"mysql", "", 0, 0, "f"},
    {"oracle", "c", 254, 0, "f Varchar2(254)"},
    {"oracle", "c", 255, 0, "f CLOB "},
    {"oracle", "n", 12, 2, "f  NUMERIC(14,2)"},
    {"oracle", "d", 0, 0, "f  DATE"},
    {"oracle", "t", 0, 0, "f CLOB "},
    {"oracle", "i", 0, 0, "f BLOB "},
    {"postgre", "c", 254, 0, "f Varchar(254)"},
    {"postgre", "c", 255, 0, "f Text "},
    {"postgre", "n", 12, 2, "f  NUMERIC(14,2)"},
    {"postgre", "d", 0, 0, "f  TIMESTAMP"},
    {"postgre", "t", 0, 0, "f Text "},
    {"postgre", "i", 0, 0, "f BYTEA "},
    // A kind without a row of its own writes Oracle's words.
    {"db2", "c", 20, 0, "f Varchar2(20)"},
};

// The comparison is exact, so a blank gained or lost at the end of a definition fails as well.
TEST(ConstructTableColumns, DefinitionOfEveryKind) {
  for (const auto& c : kColumnCases)
    EXPECT_EQ(TableColumnDefinition(c.kind, "f", c.letter, c.w, c.d), c.expected)
        << c.kind << " " << c.letter << " " << c.w << "," << c.d;
}

// ---- the statements on the scripted fake -------------------------------------------

class ConstructTableFake : public qntest::TempStartFolder {
 protected:
  void Use(const std::string& kind, bool service = true) {
    // The evaluator points to the provider and the provider to the manager, so they go in this
    // order. A test may call Use repeatedly, and each call replaces the whole chain.
    e.reset();
    prov.reset();
    mgr.reset();
    // Emptied each time, so that a line found later was written under the current kind and service
    // setting.
    WriteFile("Errorslog/vykerrorlog.txt", "");
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "h4fake", kind);
    mgr->gf->IsService = service;
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    mgr->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    prov = std::make_unique<TQnProvider>(mgr.get());
    e = std::make_unique<TEVAL>(prov.get());
    // The rows of the example: code, amount, docdate, notes.
    fake->Returns("from coldefs", {FakeColumn("n"), FakeColumn("t"), FakeColumn("w", ftInteger),
                                   FakeColumn("d", ftInteger)},
                  {{"code", "c", "20", "0"},
                   {"amount", "n", "12", "2"},
                   {"docdate", "d", "0", "0"},
                   {"notes", "t", "0", "0"}});
    // A definition query that succeeds but has no rows.
    fake->Returns("from nodefs", {FakeColumn("n"), FakeColumn("t")}, {});
    // From here on the log holds just what the test itself causes, which the count of statements
    // in NothingToDoOrNamesThatAreNoNames relies on.
    fake->ClearLog();
  }
  void TearDown() override {
    // Same order as in Use; the manager must also go while trace still exists, because its Msg
    // callback writes there.
    e.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  // The statements sent, less the definition query and the column probes.
  std::vector<std::string> Changes() const {
    std::vector<std::string> out;
    for (const auto& s : qntest::WithoutLineEnds(fake->Statements())) {
      // A probe with "where 1=2" matches no row and is sent just to learn the columns of the
      // table.
      if (s.find("coldefs") != std::string::npos || s.find("where 1=2") != std::string::npos)
        continue;
      out.push_back(s);
    }
    return out;
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TEVAL> e;
  // Belongs to the connection of the current mgr, so a pointer kept from before a call to Use must
  // not be used after it.
  TFakeConnection* fake = nullptr;
  // Use does not empty this; the lines of all runs within one test pile up.
  std::vector<std::string> trace;
};

TEST_F(ConstructTableFake, CreateStatementOfEveryKind) {
  const struct {
    const char* kind;
    const char* create;
  } cases[] = {
      {"oracle",
       "create table newtab(  code Varchar2(20), amount  NUMERIC(14,2), docdate  DATE, notes CLOB  )"},
      {"access", "create table newtab(  code Text(20), amount  DOUBLE, docdate  DATE, notes Memo  )"},
      {"ms sql",
       "create table newtab(  code Varchar(20), amount  NUMERIC(14,2), docdate  DATETIME, notes "
       "varchar(max)  )"},
      {"mysql",
       "create table newtab(  code Varchar(20), amount  NUMERIC(14,2), docdate  DATETIME, notes Text  )"},
      {"postgre",
       "create table newtab(  code Varchar(20), amount  NUMERIC(14,2), docdate  TIMESTAMP, notes Text  )"},
  };
  for (const auto& c : cases) {
    Use(c.kind);
    // The failing probe stands for a table that does not exist, which leads to a create instead of
    // an alter.
    fake->Fails("from NEWTAB where 1=2", "no such table");
    EXPECT_TRUE(e->Evaluate("constructtable({select * from coldefs},{newtab})")) << e->ErrorMsg;
    EXPECT_EQ(e->Value, "");
    EXPECT_EQ(Changes(), std::vector<std::string>{c.create}) << c.kind;
  }
}

TEST_F(ConstructTableFake, ExistingTableGetsMissingColumnsAndKeepsChangedOnes) {
  // The same table is met twice, once with nobody there to answer a question and once with the
  // question asked.
  for (bool service : {true, false}) {
    Use("oracle", service);
    // code as it is, amount a number, notes a short text where a long text is asked.
    fake->Returns("from newtab where 1=2",
                  {FakeColumn("CODE"), FakeColumn("AMOUNT", ftFMTBcd), FakeColumn("NOTES")}, {});
    e->ConstructTable("select * from coldefs", "newtab");
    // One alter is expected: CODE matches code regardless of case, ftFMTBcd is accepted for a
    // column of type "n", and the differing notes is left alone in both runs.
    EXPECT_EQ(Changes(), std::vector<std::string>{"alter table newtab add docdate  DATE"});
    const std::string log = ReadFile("Errorslog/vykerrorlog.txt");
    const std::string line =
        "\\uParse\\ConstructTable - FieldType of notes is changed; not recreated in a service run";
    // Checks both directions: the line must be there in a service run and must be absent
    // otherwise.
    EXPECT_EQ(log.find(line) != std::string::npos, service) << log;
  }
  // Outside a service run the question is asked, and nobody answers yes.
  EXPECT_NE(std::find(trace.begin(), trace.end(),
                      "FieldType of notes is changed \rDelete and Recreate the field notes?"),
            trace.end());
}

TEST_F(ConstructTableFake, NothingToDoOrNamesThatAreNoNames) {
  Use("postgre");
  e->ConstructTable("select * from nodefs", "newtab");
  // Without definition rows the target table is not even probed.
  EXPECT_EQ(fake->Statements().size(), 1u);  // the definition query alone

  fake->ClearLog();
  e->ConstructTable("select * from coldefs", "newtab; drop table x");
  // Changes leaves out the definition query, so this says that nothing was created or altered, not
  // that nothing was sent.
  EXPECT_TRUE(Changes().empty());
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt")
                .find("\\uParse\\ConstructTable - Invalid table name \"newtab; drop table x\""),
            std::string::npos);
}

// ---- tables on the servers ----------------------------------------------------------

class ConstructTable : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4table"; }
  void Prepare() override {
    Exec("create table coldefs (grp varchar(5), ord int, fname varchar(40), ftype varchar(2), "
         "width int, decs int)");
    e = std::make_unique<TEVAL>(prov.get());
  }
  void TearDown() override {
    // The evaluator was built on prov, so it is released before the base class takes its own
    // things down.
    e.reset();
    StoreServerTest::TearDown();
  }
  // The texts are pasted between quotes, so name and type must not contain a quote themselves.
  void Def(const std::string& grp, int ord, const std::string& name, const std::string& type, int w,
           int d) {
    Exec("insert into coldefs values ('" + grp + "', " + std::to_string(ord) + ", '" + name +
         "', '" + type + "', " + std::to_string(w) + ", " + std::to_string(d) + ")");
  }
  // Evaluate also returns true when the construction was refused or stopped halfway, so a test has
  // to look at the columns and the error log. A failed assertion here leaves this helper only; the
  // calling test goes on. Ordering by ord fixes the order in which columns are created.
  void Construct(const std::string& grp, const std::string& table) {
    ASSERT_TRUE(e->Evaluate("constructtable({select fname, ftype, width, decs from coldefs where grp = '" +
                            grp + "' order by ord},{" + table + "})"))
        << e->ErrorMsg;
  }
  // name:type(length,precision,scale) of each column in order.
  std::string Columns(const std::string& table) {
    // Stays empty when the table does not exist, which is how a create that never ran is
    // recognised.
    std::string out;
    auto r = db->Session().Execute(
        "select column_name, data_type, character_maximum_length, numeric_precision, numeric_scale "
        "from information_schema.columns where table_schema = '" + db->name +
            "' and table_name = '" + table + "' order by ordinal_position",
        {});
    for (int i = 0; r && i < r->RowCount(); ++i) {
      out += std::string(r->Value(i, 0)) + ":" + std::string(r->Value(i, 1));
      const std::string len(r->Value(i, 2));
      // MariaDB reports 65535 as the length of its text and blob columns; printing lengths of up
      // to three digits keeps varchar(20) and drops those.
      if (!len.empty() && len.size() < 4) out += "(" + len + ")";
      // Integer types also report a precision and scale, which would only clutter the result.
      if (!r->IsNull(i, 4) && std::string(r->Value(i, 1)).find("int") == std::string::npos)
        out += "(" + std::string(r->Value(i, 3)) + "," + std::string(r->Value(i, 4)) + ")";
      out += " ";
    }
    return out;
  }
  std::unique_ptr<TEVAL> e;
};

TEST_P(ConstructTable, CreatesTheTableAndAddsMissingColumns) {
  const bool pg = GetParam() == "postgre";
  Def("a", 1, "code", "c", 20, 0);
  Def("a", 2, "amount", "n", 12, 2);
  Def("a", 3, "docdate", "d", 0, 0);
  Def("a", 4, "notes", "t", 0, 0);
  Def("a", 5, "pic", "i", 0, 0);
  // Wider than 254, so the short text type gives way to the server's text.
  Def("a", 6, "remarks", "c", 300, 0);
  Construct("a", "made");
  EXPECT_EQ(Columns("made"),
            pg ? "code:character varying(20) amount:numeric(14,2) docdate:timestamp without time "
                 "zone notes:text pic:bytea remarks:text "
               : "code:varchar(20) amount:decimal(14,2) docdate:datetime notes:text pic:blob "
                 "remarks:text ");
  // A row with a text that is no number, to show later that the column kept its content.
  Exec("insert into made (code, amount) values ('K1', 3.5)");

  // Missing columns are added; code asked as a number keeps its type and
  // its data in a service run.
  Def("b", 1, "code", "n", 10, 0);
  // 10 digits before the point and 3 after it give numeric(13,3).
  Def("b", 2, "qty", "n", 10, 3);
  Def("b", 3, "amount", "n", 12, 2);
  Construct("b", "made");
  // Columns that group b does not mention, such as docdate and pic, stay: the definition adds to a
  // table and does not trim it.
  EXPECT_EQ(Columns("made"),
            pg ? "code:character varying(20) amount:numeric(14,2) docdate:timestamp without time "
                 "zone notes:text pic:bytea remarks:text qty:numeric(13,3) "
               : "code:varchar(20) amount:decimal(14,2) docdate:datetime notes:text pic:blob "
                 "remarks:text qty:decimal(13,3) ");
  EXPECT_EQ(db->Value("select code from made"), "K1");
  EXPECT_NE(ErrorLog().find("\\uParse\\ConstructTable - FieldType of code is changed; not recreated "
                            "in a service run"),
            std::string::npos);
}

TEST_P(ConstructTable, TheFieldListIsReadOnceAndAFailureStops) {
  Def("a", 1, "code", "c", 10, 0);
  Construct("a", "made2");
  // extra is listed twice: the second add fails, and what follows is not run.
  Def("b", 1, "extra", "n", 5, 0);
  // The missing columns are worked out before the first add, so this entry still counts as missing
  // and its add hits a column that now exists.
  Def("b", 2, "extra", "n", 5, 0);
  Def("b", 3, "later", "c", 10, 0);
  Construct("b", "made2");
  // The first extra remains although the run failed after it; later, which comes after the failing
  // add, is absent.
  EXPECT_EQ(Columns("made2"), GetParam() == "postgre" ? "code:character varying(10) extra:numeric(5,0) "
                                                      : "code:varchar(10) extra:decimal(5,0) ");
  // Only the prefix is compared, because the rest of the message is worded by the server.
  EXPECT_NE(ErrorLog().find("\\uParse\\ConstructTable - "), std::string::npos);

  // A bad column name stops before anything runs.
  Def("c", 1, "ok", "c", 10, 0);
  Def("c", 2, "bad name", "c", 10, 0);
  Construct("c", "made3");
  EXPECT_EQ(Columns("made3"), "");
  EXPECT_NE(ErrorLog().find("Invalid column name \"bad name\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, ConstructTable, ::testing::Values("postgre", "mysql"));

}  // namespace
