// Ad-hoc SQL answered as XML on PostgreSQL and MariaDB: the documents of
// ExecSQL and GetOneRecord for a real query (column names as each server
// reports them, schema letters by the column types the driver reports),
// which texts run as queries, positional parameters, and the columns that
// cannot be elements.

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/store/store_fixture.h"

namespace {

class StoreAdhocSql : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s2proj"; }
  void Prepare() override {
    const bool pg = db->Pg();
    Exec(std::string("create table t (id integer, amount numeric(10,2), price ") +
         (pg ? "double precision" : "double") + ", Name varchar(20), born date, stamp " +
         (pg ? "timestamp" : "datetime") + ", note " + (pg ? "text" : "longtext") +
         ", flag smallint, big bigint, ok boolean)");
    Exec("insert into t values (1, 12.50, 2.5, 'Ann & Co', '2024-03-05', '2024-03-05 14:07:09', 'x<y', 1, "
         "9007199254740993, true)");
    Exec("insert into t (id) values (2)");
  }

  std::string Count(const std::string& where = "") {
    return db->Value("select count(*) from t" + (where.empty() ? "" : " where " + where));
  }
  // Whether xmllint takes the text as a well-formed document.
  bool WellFormed(const std::string& xml) {
    WriteFile("answer.xml", xml);
    const std::string cmd = "xmllint --noout '" + StartPath() + "answer.xml' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
};

TEST_P(StoreAdhocSql, DocumentsOfARealQuery) {
  // PostgreSQL folds unquoted names to lower case, MariaDB keeps them as
  // written; a boolean is a tinyint, hence a number, on MariaDB. Decimal
  // columns are text ("c") in the schema.
  const bool pg = db->Pg();
  const std::string N = pg ? "name" : "Name", T = pg ? "total" : "Total";
  const std::string schema = "<schema><id type=\"n\"/><amount type=\"c\"/><price type=\"n\"/><" + N +
                             " type=\"c\"/><born type=\"d\"/><stamp type=\"d\"/><note type=\"c\"/>"
                             "<flag type=\"n\"/><big type=\"n\"/><ok type=\"" + (pg ? "c" : "n") + "\"/><" +
                             T + " type=\"n\"/></schema>";
  const std::string rows = "<row><id>1</id><amount>12.5</amount><price>2.5</price><" + N + ">Ann &amp; Co</" +
                           N + "><born>05/03/2024</born><stamp>05/03/2024 14:07:09</stamp><note>x&lt;y</note>"
                           "<flag>1</flag><big>9007199254740993</big><ok>" + (pg ? "True" : "1") + "</ok><" + T +
                           ">2</" + T + "></row>"
                           "<row><id>2</id><amount/><price/><" + N + "/><born/><stamp/><note/><flag/><big/><ok/><" +
                           T + ">2</" + T + "></row>";
  const std::string sql =
      "select id, amount, price, Name, born, stamp, note, flag, big, ok, count(*) over () as Total "
      "from t order by id";

  const std::string withData = prov->ExecSQL(sql, "", "", true)->XML();
  EXPECT_EQ(withData, "<root>" + schema + "<data>" + rows + "</data></root>");
  EXPECT_TRUE(WellFormed(withData));
  const std::string schemaOnly = prov->ExecSQL(sql, "", "", false)->XML();
  EXPECT_EQ(schemaOnly, "<root>" + schema + "</root>");
  EXPECT_TRUE(WellFormed(schemaOnly));
  const std::string record = prov->GetOneRecord(sql, "", "")->XML();
  EXPECT_EQ(record, "<root>" + rows + "</root>");
  EXPECT_TRUE(WellFormed(record));

  // No rows.
  const std::string none = "select id from t where id < 0";
  EXPECT_EQ(prov->ExecSQL(none, "", "", true)->XML(), "<root><schema><id type=\"n\"/></schema><data/></root>");
  EXPECT_EQ(prov->ExecSQL(none, "", "", false)->XML(), "<root><schema><id type=\"n\"/></schema></root>");
  EXPECT_EQ(prov->GetOneRecord(none, "", "")->XML(), "<root/>");
}

TEST_P(StoreAdhocSql, AResultDocumentOutlivesLaterCalls) {
  IXMLDocument first = prov->GetOneRecord("select id from t where id = 1", "", "");
  IXMLDocument second = prov->GetOneRecord("select id from t where id = 2", "", "");
  EXPECT_EQ(first->XML(), "<root><row><id>1</id></row></root>");
  EXPECT_EQ(second->XML(), "<root><row><id>2</id></row></root>");
}

// A text is a query when, after leading blanks and line breaks, it begins
// with the word select or with; everything else runs as a statement.
TEST_P(StoreAdhocSql, WhichTextsRunAsQueries) {
  struct Case {
    std::string sql;
    bool query;
  };
  const Case cases[] = {
      {"SELECT id from t where id = 1", true},
      {"  \r\n\tselect id from t where id = 1", true},
      {"select\tid from t where id = 1", true},
      {"select\nid from t where id = 1", true},
      {"select(id)as id from t where id = 1", true},
      {"With w as (select id from t where id = 1) select id from w", true},
      {"insert into t (id) values (3)", false},
      {"\n update t set flag = 7 where id = 3", false},
      {"delete from t where id = 3", false},
  };
  for (const auto& c : cases) {
    const std::string rows = prov->GetOneRecord(c.sql, "", "")->XML();
    EXPECT_EQ(rows, c.query ? "<root><row><id>1</id></row></root>" : "<root/>") << c.sql;
    if (c.query) {
      EXPECT_EQ(prov->ExecSQL(c.sql, "", "", false)->XML(), "<root><schema><id type=\"n\"/></schema></root>") << c.sql;
    }
  }
  // Each statement ran exactly once (GetOneRecord only): inserted, updated, deleted.
  EXPECT_EQ(Count(), "2");

  EXPECT_EQ(prov->ExecSQL("insert into t (id, flag) values (4, 5)", "", "", true)->XML(), "<root/>");
  EXPECT_EQ(Count("id = 4 and flag = 5"), "1");
}

// On ms sql "select ... into" writes a table, so such a text is executed;
// "into" counts only as a whole word, not inside a name such as pointonumber.
TEST_P(StoreAdhocSql, OnMsSqlASelectIntoIsExecuted) {
  Exec("create table p (pointonumber integer)");
  Exec("insert into p values (8)");
  gf->dbase = "ms sql";
  EXPECT_EQ(prov->ExecSQL("select pointonumber from p", "", "", true)->XML(),
            "<root><schema><pointonumber type=\"n\"/></schema><data><row><pointonumber>8</pointonumber></row></data></root>");
  // Both servers run a select into: PostgreSQL makes the table, MariaDB
  // sets the variable.
  const std::string into = db->Pg() ? "select pointonumber INTO p2 from p" : "select pointonumber into @v from p";
  EXPECT_EQ(prov->ExecSQL(into, "", "", true)->XML(), "<root/>");
  if (db->Pg()) {
    EXPECT_EQ(db->Value("select count(*) from p2"), "1");
  }
  // Elsewhere the text is opened as it is.
  gf->dbase = GetParam();
  EXPECT_THROW(prov->ExecSQL(into, "", "", true), Exception);
}

TEST_P(StoreAdhocSql, ParametersAreBoundByPositionUpToTheFirstEmptyValue) {
  EXPECT_EQ(prov->GetOneRecord("select id from t where Name = :n and id > :i", "Ann & Co,0", "cn")->XML(),
            "<root><row><id>1</id></row></root>");
  EXPECT_EQ(prov->GetOneRecord("select id from t where born = :d", "05/03/2024", "d")->XML(),
            "<root><row><id>1</id></row></root>");
  // Values after an empty one are not bound.
  EXPECT_EQ(prov->GetOneRecord("select id from t where id = :i", "2,,1", "nnn")->XML(),
            "<root><row><id>2</id></row></root>");
  // A value with a quote travels as a value.
  EXPECT_EQ(prov->GetOneRecord("select id from t where Name = :n", "x' or 'a'='a", "c")->XML(), "<root/>");
  prov->ExecSQL("update t set note = :n where id = :i", "it's,2", "cn", false);
  EXPECT_EQ(db->Value("select note from t where id = 2"), "it's");
  // A value without its type letter is the caller's fault.
  EXPECT_THROW(prov->GetOneRecord("select id from t where id = :i and flag = :f", "1,1", "n"), Exception);
}

TEST_P(StoreAdhocSql, AColumnThatCannotBeAnElementRaises) {
  // PostgreSQL names the column "?column?", MariaDB "1+1": neither is an
  // element name.
  const std::string name = db->Pg() ? "?column?" : "1+1";
  for (bool withData : {true, false}) {
    try {
      prov->ExecSQL("select 1+1", "", "", withData);
      ADD_FAILURE() << "no error";
    } catch (const EXMLDocError& e) {
      EXPECT_EQ(e.Message(), "Invalid XML name \"" + name + "\"");
    }
  }
  EXPECT_THROW(prov->GetOneRecord("select 1+1", "", ""), EXMLDocError);
  const std::string log = ReadFile("Errorslog/vykerrorlog.txt");
  EXPECT_NE(log.find("\\uQnProvider\\ExecSQL - Invalid XML name"), std::string::npos) << log;
  EXPECT_NE(log.find("\\uQnProvider\\GetOneRecord - Invalid XML name"), std::string::npos) << log;
  // An alias makes it a column like any other.
  EXPECT_EQ(prov->GetOneRecord("select 1+1 as two", "", "")->XML(), "<root><row><two>2</two></row></root>");
}

TEST_P(StoreAdhocSql, AFailingStatementReachesTheCaller) {
  EXPECT_THROW(prov->ExecSQL("select nosuchcolumn from t", "", "", true), Exception);
  EXPECT_THROW(prov->GetOneRecord("delete from nosuchtable", "", ""), Exception);
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uXDS\\"), std::string::npos);
  EXPECT_EQ(prov->GetBOMXML(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(StoreAdhocSqlServers, StoreAdhocSql, ::testing::Values("postgre", "mysql"));

}  // namespace
