// The XML fast path: the report statement builds its rows as one XML
// value and the engine puts it behind the head row with a template row and
// the counters. On PostgreSQL the statement builds the value itself
// (xmlelement, xmlagg), and ShowReportXML is called as ExecuteQuery calls
// it on the kinds that take the fast path, after the XML sink's column
// heads.

#include <memory>

#include "db/uDBManager.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

// The head row the XML sink writes for the three columns.
const char* const kHead =
    "<headrow><pivotghead/><rowno hide=\"false\"/>"
    "<qnrowtype hide=\"true\" width=\"80\" dec=\"0\" type=\"c\">qnrowtype</qnrowtype>"
    "<zyv__font hide=\"true\" width=\"80\" dec=\"0\" type=\"c\">zyv__fontdetails</zyv__font>"
    "<city hide=\"false\" width=\"80\" dec=\"0\" align=\"\" type=\"c\">city</city>"
    "<amount hide=\"false\" width=\"80\" dec=\"0\" align=\"\" type=\"n\">amount</amount>"
    "<extra hide=\"false\" width=\"80\" dec=\"0\" align=\"\" type=\"c\">extra</extra></headrow>";

// The steps of ExecuteQuery up to the fast path, the head row among them.
void PrepareFastPath(TGelmarQuery& iv) {
  iv.FillColNames();
  iv.LinkHyperlinkColumns();
  iv.FindPivotColumn();
  iv.InitReport();
  iv.PrepareQueries();
  iv.SetDefaultParamValues();
  iv.AssignParamValues();
  iv.ApplyPrimarySql();
  iv.CallCreateColumns();
}

std::string Columns() {
  return QueryCol("city", "c") + QueryCol("amount", "n") + QueryCol("extra", "c");
}

// The head row as the golden documents show it, with its counters.
std::string Head(const std::string& counters) {
  std::string h = kHead;
  return "<headrow" + counters + h.substr(8);
}

class FastPath : public IviewServerTest {
 protected:
  std::string Run(const std::string& sql) {
    StoreIview("sales", Def(Iview() + Columns() + Sql("q1", "reportsql", sql)));
    Start();
    Open("sales");
    PrepareFastPath(*iv);
    iv->ShowReportXML();
    return iv->Data->XML();
  }
};

TEST_P(FastPath, GoldenDocuments) {
  Exec("create table t (city varchar(10), amount int)");
  Exec("insert into t values ('b', 2), ('a', 1)");
  struct Case {
    const char* attributes;
    const char* where;
    std::string document;
  } cases[] = {
      {"city as city, amount as amount", "",
       "<data perfxml=\"true\">" + Head(" reccount=\"2\" totalrows=\"2\" datarows=\"2\"") +
           "<rowdata><row city=\"\" amount=\"\" extra=\"\"/><row city=\"a\" amount=\"1\"/>"
           "<row city=\"b\" amount=\"2\"/></rowdata></data>"},
      // Names in upper case, as Oracle gives them, switch the template row to
      // upper case for the columns the value does not hold.
      {"city as \"CITY\", amount as \"AMOUNT\"", "",
       "<data perfxml=\"true\">" + Head(" reccount=\"2\" totalrows=\"2\" datarows=\"2\"") +
           "<rowdata><row CITY=\"\" AMOUNT=\"\" EXTRA=\"\"/><row CITY=\"a\" AMOUNT=\"1\"/>"
           "<row CITY=\"b\" AMOUNT=\"2\"/></rowdata></data>"},
      // No rows: the template row alone, and every count "0".
      {"city as city, amount as amount", " where city = 'none'",
       "<data perfxml=\"true\">" + Head(" reccount=\"0\" totalrows=\"0\" datarows=\"0\"") +
           "<rowdata><row city=\"\" amount=\"\" extra=\"\"/></rowdata></data>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes + std::string(c.where));
    const std::string sql = std::string("select xmlelement(name rowdata, xmlagg(xmlelement(name \"row\", xmlattributes(") +
                            c.attributes + ")) order by city)) as xmlcol from t" + c.where;
    EXPECT_EQ(Run(sql), c.document);
  }
}

TEST_P(FastPath, ValueThatIsNoXml) {
  try {
    Run("select 'rows and' || chr(60) || 'b' as xmlcol");
    FAIL() << "a value that is no XML passed";
  } catch (const Exception& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Exception on populating the XML data :", 0), 0u) << m;
    EXPECT_GT(m.size(), std::string("Exception on populating the XML data :").size()) << m;
    EXPECT_TRUE(Traced(m));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, FastPath, ::testing::Values("postgre"));

// A session that takes no new operations is opened again by the database
// layer; the engine then runs the first statement once more in the form it
// kept for that case. The fake backend plays that session.
class FastPathReconnect : public qntest::TempStartFolder {
 protected:
  FastPathReconnect() {
    dbmtest::ServiceRun(mgr, StartPath());
    fake = dbmtest::FakeConnected(mgr, "fake", "oracle");
    prov = std::make_unique<TQnProvider>(&mgr);
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = &mgr;
    iv->ParamsGiven = true;
    iv->xml = LoadXMLData(Def(Iview() + Columns() + Sql("q1", "reportsql", "select city, amount from t")));
    iv->Open("sales", "");
    PrepareFastPath(*iv);
  }
  TDBManager mgr;
  TFakeConnection* fake = nullptr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarQuery> iv;
};

TEST_F(FastPathReconnect, RunsTheKeptStatementAgain) {
  fake->ClearLog();
  fake->FailsOnce("getClobVal", "ORA-01012: NO NEW OPERATIONS allowed");
  fake->Returns("QnXML", {FakeColumn("xmlcol")}, {{std::string("<rowdata><row CITY=\"a\" AMOUNT=\"1\"/></rowdata>")}});
  iv->ShowReportXML();
  std::vector<std::string> sent;
  for (const auto& s : fake->Statements()) sent.push_back(TrimRight(s));
  ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
  const std::string kept =
      "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(city,amount,extra)) ))) as xmlcol "
      "from ( select city, amount from t ) QnXML";
  EXPECT_EQ(TrimRight(iv->QueryChanges_sql), kept);
  EXPECT_NE(sent[0].find(".getClobVal() as xmlcol"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[1], kept);
  EXPECT_FALSE(mgr.gf->ServiceReconnected);
  EXPECT_NE(iv->Data->XML().find("<rowdata><row CITY=\"\" AMOUNT=\"\" EXTRA=\"\"/><row CITY=\"a\" AMOUNT=\"1\"/></rowdata>"),
            std::string::npos)
      << iv->Data->XML();
}

TEST_F(FastPathReconnect, FailingRetryIsLoggedAndRaised) {
  fake->FailsOnce("getClobVal", "ORA-01012: NO NEW OPERATIONS allowed");
  fake->Fails("QnXML", "ORA-00942: table or view does not exist");
  try {
    iv->ShowReportXML();
    FAIL() << "a failing retry passed";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("ORA-00942"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(mgr.gf->ServiceReconnected);
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uGelmarQuery\\ShowReport :ORA-00942"), std::string::npos);
  // The document holds only its head row.
  EXPECT_EQ(iv->Data->DocumentElement().ChildNodes().Count(), 1);
}

}  // namespace
}  // namespace iviewtest
