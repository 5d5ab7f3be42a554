// Rewrites of the statements the engine runs and the values it makes for
// its rows: the XML form of the report statement per kind, the dynamic
// filter blocks of parameter statements, the numbers of the report
// statements, the primary statement of the caller, serial numbers and the
// font-colour marker. The kinds without a test server are checked on the
// text they would be sent, on the fake backend.

#include <memory>

#include "db/uDBManager.h"
#include "platform/sql/Sql.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

// Each test loads a definition into a new engine on a fake connection, calls one rewriting step
// directly and compares the text or values it leaves. The kind passed to Load selects the SQL
// dialect. Load stops after PrepareQueries, so the statements stand in QueryList with their
// CommandText but have not been run, and Text gives access to that text before and after a
// rewrite.
class Rewrite : public qntest::TempStartFolder {
 protected:
  void Load(const std::string& kind, const std::string& def) {
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    dbmtest::FakeConnected(*mgr, "fake", kind);
    prov = std::make_unique<TQnProvider>(mgr.get());
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = mgr.get();
    iv->ParamsGiven = true;
    iv->xml = LoadXMLData(def);
    iv->Open("sales", "");
    iv->FillColNames();
    iv->PrepareQueries();
  }
  std::string Report(const std::string& sql) {
    return Def(Iview() + QueryCol("name", "c") + QueryCol("qty", "n") + Sql("q1", "reportsql", sql));
  }
  // Indexing with at() makes a definition that yielded no statement throw instead of reading past
  // the list.
  std::string& Text(size_t i = 0) { return iv->QueryList.at(i)->CDS->CommandText; }

  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarQuery> iv;
};

// Without paging, MS SQL gets the statement as a derived table named QnXML, and a final ORDER BY
// moves outside it, because the server refuses one inside a derived table without TOP. The aliases
// are not visible out there, so qualifiers are cut: "a.name, b.qty desc" becomes "name, qty desc",
// and "dbo.b.qty" becomes "qty". With paging the statement is wrapped whole and keeps "a.x".
// PostgreSQL and MySQL texts stay unchanged. The comparison is exact, including the double blanks
// where the pieces meet.
TEST_F(Rewrite, XmlFormOfTheReportStatement) {
  struct Case {
    const char* kind;
    bool paged;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"ms sql", true, "select a.x from t a order by a.x",
       "select ( select a.x from t a order by a.x for xml raw, root('rowdata')) as xmlcol "},
      {"ms sql", false, "select a.x, b.y from t a, u b order by a.x",
       "select ( select * from ( select a.x, b.y from t a, u b  ) QnXML order by x for xml raw, "
       "root('rowdata')) as xmlcol "},
      {"ms sql", false, "select x from t",
       "select ( select * from ( select x from t ) QnXML  for xml raw, root('rowdata')) as xmlcol "},
      // The last ORDER BY belongs to an inner query: the whole text is the
      // derived table.
      {"ms sql", false, "select x from (select top 5 x from t order by x) s where x > 1",
       "select ( select * from ( select x from (select top 5 x from t order by x) s where x > 1 ) QnXML  "
       "for xml raw, root('rowdata')) as xmlcol "},
      {"ms sql", false, "select a.name, b.qty from a, b ORDER BY a.name, b.qty desc",
       "select ( select * from ( select a.name, b.qty from a, b  ) QnXML ORDER BY name, qty desc for xml "
       "raw, root('rowdata')) as xmlcol "},
      {"ms sql", false, "select a.name from a order by a.name,dbo.b.qty",
       "select ( select * from ( select a.name from a  ) QnXML order by name,qty for xml raw, "
       "root('rowdata')) as xmlcol "},
      {"oracle", false, "select name, qty from t",
       "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(name,qty)) ))).getClobVal() "
       "as xmlcol from ( select name, qty from t ) QnXML "},
      {"postgre", true, "select name, qty from t", "select name, qty from t"},
      {"mysql", false, "select name, qty from t order by a.name", "select name, qty from t order by a.name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ": " + c.sql);
    Load(c.kind, Report(c.sql));
    mgr->gf->IViewSQLPagination = c.paged;
    // A leftover is planted so that the kinds without a second form must empty the field, not just
    // leave it alone. Oracle must replace it with the same query minus getClobVal().
    iv->QueryChanges_sql = "left from before";
    iv->SqlToXmlQuery();
    EXPECT_EQ(Text(), c.expected);
    // Only Oracle keeps a second form, for the retry after a reconnection.
    EXPECT_EQ(iv->QueryChanges_sql,
              std::string(c.kind) == "oracle"
                  ? "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(name,qty)) ))) as "
                    "xmlcol from ( select name, qty from t ) QnXML "
                  : "");
  }
}

// The keyword is matched in any case, and a block ends at the first closing brace, since inner
// opening braces are not counted: "{dynamicfilter b = {c}" goes as a whole. Only the block itself
// is cut, so the blanks on both sides of it remain, which gives "where  and".
TEST_F(Rewrite, DynamicFilterBlocks) {
  Load("postgre", Report("select 1"));
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"select * from t where {dynamicFilter c1} and x = 1", "select * from t where  and x = 1"},
      {"select * from t where {DYNAMICFILTER a}x = 1 and {dynamicfilter b = {c}", "select * from t where x = 1 and "},
      {"select * from t", "select * from t"},
  };
  for (const auto& c : cases) EXPECT_EQ(iv->RemoveDynamicFilters(c.in), c.out) << c.in;
  try {
    // A block that is never closed raises an error rather than swallowing the rest of the
    // statement.
    iv->RemoveDynamicFilters("select * from t where {dynamicfilter x");
    FAIL() << "an open block was taken";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "Invalid SQL");
  }
}

// Columns and statements are tied by their a1 value. The parameter statement "pick" takes no
// number, so "second" gets 2 although it is the third statement in the definition. The type in a4
// is matched in any case, as "ReportSQL" shows.
TEST_F(Rewrite, QueryNumbersCountReportStatementsOnly) {
  Load("postgre",
       Def(Iview() + QueryCol("a", "c", {{"a1", "first"}}) + QueryCol("p", "c", {{"a1", "pick"}}) +
           QueryCol("b", "c", {{"a1", "second"}}) + Sql("s1", "reportsql", "select 1", "first") +
           Node("s2", "sql", {{"a1", "pick"}, {"a2", "select 2"}, {"a4", "ParamSQL"}}) +
           Node("s3", "sql", {{"a1", "second"}, {"a2", "select 3"}, {"a4", "ReportSQL"}})));
  // Reset so that the numbers checked come from this call, and the 0 of column p shows that it was
  // passed over.
  for (auto& c : iv->Cols) c->QIndex = 0;
  iv->AssignQIndex();
  EXPECT_EQ(iv->Cols[0]->QIndex, 1);
  EXPECT_EQ(iv->Cols[1]->QIndex, 0);
  EXPECT_EQ(iv->Cols[2]->QIndex, 2);
  // Comparing addresses proves that the caller gets the engine's own list and not a copy.
  EXPECT_EQ(&iv->GetTolCols(), &iv->TotCols);
}

// A replacement is used only when the definition has one report statement and build is off;
// otherwise, or when it is blank, the stored text stays and no error is raised. An accepted text
// is taken as given, leading blanks included. A semicolon inside a literal is harmless, while one
// between statements is refused, and "selection" fails because SELECT must be a whole word.
TEST_F(Rewrite, PrimaryStatementOfTheCaller) {
  const std::string one = Report("select name, qty from t");
  const std::string two = Def(Iview() + QueryCol("name", "c") + Sql("q1", "reportsql", "select name from t") +
                              Sql("q2", "reportsql", "select name from u", "q2"));
  struct Case {
    std::string def;
    bool build;
    const char* primary;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {one, false, "select name, qty from t where qty > 2", "select name, qty from t where qty > 2"},
      {one, false, "  WITH s as (select 1 as q) select * from s", "  WITH s as (select 1 as q) select * from s"},
      {one, false, "select ';' as name, qty from t", "select ';' as name, qty from t"},
      {one, false, "", "select name, qty from t"},
      {two, false, "select 1", "select name from t"},
      {one, true, "select 1", "select name, qty from t"},
      {one, false, "update t set qty = 0", nullptr},
      {one, false, "select 1; delete from t", nullptr},
      {one, false, "selection", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.primary);
    Load("postgre", c.def);
    iv->build = c.build;
    // The variable has to be registered after Load, which creates a new engine for each case.
    iv->parser->RegisterVar("zyv_primarysql", 'c', c.primary);
    try {
      iv->ApplyPrimarySql();
      // Ends the test here if a statement due for refusal got through, as the comparison below
      // can't take a null pointer.
      ASSERT_NE(c.expected, nullptr) << "refused statement taken";
      EXPECT_EQ(Text(), c.expected);
    } catch (const ESqlError& e) {
      EXPECT_EQ(c.expected, nullptr);
      EXPECT_STREQ(e.what(), "Zyv_primarysql must be a single select statement");
      // A refusal must leave the stored statement in place. The refused cases all use the first
      // definition, hence the fixed text.
      EXPECT_EQ(Text(), "select name, qty from t");
    }
  }
}

TEST_F(Rewrite, SerialNumbersAndColourMarkers) {
  Load("postgre", Report("select 1"));
  // The number moves on only for a set flag, which it clears: the further
  // serial columns of one row share it.
  bool first = true;
  EXPECT_EQ(iv->NextSerialNo(first), "1");
  EXPECT_FALSE(first);
  EXPECT_EQ(iv->NextSerialNo(first), "1");
  // Setting the flag again stands for the start of the next row.
  first = true;
  EXPECT_EQ(iv->NextSerialNo(first), "2");

  IXMLDocument d = LoadXMLData(
      "<sa cat=\"subtotals\"><a4 fcolor=\" clRed \">{city}</a4><a5>Total</a5></sa>");
  // The marker for "h" takes its colour from the fcolor attribute on a4, with the blanks around it
  // trimmed: " clRed " gives "[TC clRed TC]". The same node yields nothing for "f".
  iv->XTotal = d->DocumentElement();
  EXPECT_EQ(iv->FontColorMarker("h"), "[TC clRed TC]");
  EXPECT_EQ(iv->FontColorMarker("f"), "");
  // With no total node set, the marker is empty instead of an error.
  iv->XTotal = IXMLNode();
  EXPECT_EQ(iv->FontColorMarker("h"), "");
}

}  // namespace
}  // namespace iviewtest
