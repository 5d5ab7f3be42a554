// The SQL lookups of the expression engine on a real run: named queries
// ("firesql", "sqlget", "findrecord"), "getdelimitedstr", variables from
// query rows ("SQLRegVar"), and how variable values reach SQL texts (brace
// references and parameters), on PostgreSQL and MariaDB.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

class SqlLookup : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4look"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    Exec("create table items (code varchar(10), name varchar(40), qty numeric(10,0), rnk int)");
    Exec("insert into items values ('B2', 'Bolt', 5, 20)");
    Exec("insert into items values ('A1', 'Anchor', 12, 30)");
    Exec("insert into items values ('C3', 'Clamp', 7, 10)");
    e = std::make_unique<TEVAL>(prov.get());
  }
  void TearDown() override {
    e.reset();
    StoreServerTest::TearDown();
  }
  // The value of one expression; a failure fails the test.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(e->Evaluate(expr)) << expr << ": " << e->ErrorMsg;
    return e->Value;
  }
  std::string Failure(const std::string& expr) {
    EXPECT_FALSE(e->Evaluate(expr)) << expr;
    return e->ErrorMsg;
  }
  std::unique_ptr<TEVAL> e;
};

TEST_P(SqlLookup, NamedQueryReadsAndSearchesItsRows) {
  // Names no "firesql" has used: empty, not "F", no error.
  EXPECT_EQ(Eval("sqlget({it},{name})"), "");
  EXPECT_EQ(Eval("findrecord({it},{code},{A1})"), "");

  EXPECT_EQ(Eval("firesql({it},{  select code, name, rnk from items order by code})"), "");
  EXPECT_EQ(Eval("sqlget({it},{name})"), "Anchor");
  // Text fields: case-blind.
  EXPECT_EQ(Eval("findrecord({it},{code},{c3})"), "T");
  EXPECT_EQ(Eval("sqlget({it},{name})"), "Clamp");
  // No match: the current row stays.
  EXPECT_EQ(Eval("findrecord({it},{code},{zz})"), "F");
  EXPECT_EQ(Eval("sqlget({it},{name})"), "Clamp");
  // Integer fields: compared as numbers.
  EXPECT_EQ(Eval("findrecord({it},{rnk},{20.0})"), "T");
  EXPECT_EQ(Eval("sqlget({it},{code})"), "B2");

  EXPECT_EQ(Failure("sqlget({it},{city})"), "Unable to Evaluate an expression : SQLGet");
  EXPECT_EQ(Failure("findrecord({it},{city},{x})"), "Unable to Evaluate an expression : SQLGetcity");

  // A later select under the same name replaces the rows.
  Eval("firesql({it},{select name from items where code = 'B2'})");
  EXPECT_EQ(Eval("sqlget({it},{name})"), "Bolt");
  EXPECT_EQ(e->QueryList.size(), 1u);
}

TEST_P(SqlLookup, StatementsOtherThanSelectRunOnceAndKeepNoQuery) {
  Eval("firesql({up},{update items set qty = qty + 1 where code = 'A1'})");
  EXPECT_EQ(db->Value("select qty from items where code = 'A1'"), "13");
  EXPECT_EQ(Eval("sqlget({up},{qty})"), "");
  EXPECT_TRUE(e->QueryList.empty());

  // Under the name of a kept select, the kept query goes too.
  Eval("firesql({it},{select code from items})");
  ASSERT_EQ(e->QueryList.size(), 1u);
  Eval("firesql({it},{update items set qty = 0 where code = 'C3'})");
  EXPECT_TRUE(e->QueryList.empty());
  EXPECT_EQ(Eval("sqlget({it},{code})"), "");
  EXPECT_EQ(db->Value("select qty from items where code = 'C3'"), "0");

  EXPECT_EQ(Failure("firesql({it x},{select code from items})"), "Invalid query name \"it x\"");
}

TEST_P(SqlLookup, ParametersAreBoundFromVariables) {
  // An empty number variable is bound as 0.
  e->RegisterVar("lim", 'n', "");
  e->RegisterVar("who", 'c', "Bolt");
  Eval("firesql({p},{select count(*) as n from items where rnk > :lim and name <> :who})");
  EXPECT_EQ(Eval("sqlget({p},{n})"), "2");
  // Brace references inside literals, with a quote in the value.
  Exec("insert into items values ('D4', 'O''Brien', 1, 40)");
  e->RegisterVar("nm", 'c', "O'Brien");
  Eval("firesql({q},{select code from items where name = '{nm}'})");
  EXPECT_EQ(Eval("sqlget({q},{code})"), "D4");
}

TEST_P(SqlLookup, DelimitedColumn) {
  e->RegisterVar("c", 'c', "B2");
  struct {
    const char* sql;
    const char* field;
    const char* delim;
    const char* expected;
  } cases[] = {
      {"select code from items order by code", "code", "", "A1,B2,C3"},
      {"select code from items order by code", "CODE", ";", "A1;B2;C3"},
      {"select code from items order by code", "code", " | ", "A1 | B2 | C3"},
      {"select code from items where 1=2", "code", "", ""},
      {"select code from items", "nosuch", "", ""},
      {"select name from items where code = '{c}'", "name", "", "Bolt"},
      // Parameters are bound as text whatever the variable's type.
      {"select name from items where code = :c", "name", "", "Bolt"},
      {"update items set qty = 99", "qty", "", ""},
      {"selectcode from items", "code", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(e->GetDelimitedStr(c.sql, c.field, c.delim), c.expected) << c.sql;
  EXPECT_EQ(db->Value("select count(*) from items where qty = 99"), "0");
  EXPECT_THROW(
      {
        try {
          e->GetDelimitedStr("select code from {tab", "code", "");
        } catch (const Exception& x) {
          EXPECT_EQ(x.Message(), "Invalid sql select code from {tab");
          throw;
        }
      },
      Exception);
}

TEST_P(SqlLookup, SqlRegVarDirectTakesTheLastRow) {
  Eval("SQLRegVar({select code, name, qty from items order by code},{T})");
  EXPECT_EQ(e->GetVarValue("code"), "C3");
  EXPECT_EQ(e->GetVarValue("name"), "Clamp");
  EXPECT_EQ(e->GetVarValue("qty"), "7");
  EXPECT_EQ(e->LastVarType, "n");
  EXPECT_EQ(e->MemVarList.Count(), 3);
  EXPECT_EQ(e->MemTypeStr, "ccn");

  // A second call keeps each name once and replaces its value.
  Eval("SQLRegVar({select name, code from items where code = 'A1'},{true})");
  EXPECT_EQ(e->MemVarList.Count(), 3);
  EXPECT_EQ(e->MemValList[e->MemVarList.IndexOf("name")], "Anchor");
  EXPECT_EQ(e->GetVarValue("code"), "A1");

  // Not direct, and no varname/varvalue/vartype columns: nothing.
  const int before = e->Varlist.Count();
  Eval("SQLRegVar({select code, name from items},{F})");
  EXPECT_EQ(e->Varlist.Count(), before);
}

TEST_P(SqlLookup, SqlRegVarByNameValueAndType) {
  Exec("create table vars (varname varchar(20), varvalue varchar(20), vartype varchar(5))");
  Exec("insert into vars values ('total', '1,250.5', 'n')");
  Exec("insert into vars values ('city', 'Pune', 'c')");
  Exec("insert into vars values ('untyped', 'x', '')");
  Eval("SQLRegVar({select varname, varvalue, vartype from vars},{})");
  EXPECT_EQ(e->GetVarValue("total"), "1250.5");
  EXPECT_EQ(e->LastVarType, "n");
  EXPECT_EQ(e->GetVarValue("city"), "Pune");
  EXPECT_EQ(e->GetVarValue("untyped"), "x");
  EXPECT_EQ(e->LastVarType, "c");
  // Memory variables are for direct mode only.
  EXPECT_EQ(e->MemVarList.Count(), 0);
}

// Brace references: where they stand decides how a value goes in.
TEST_P(SqlLookup, BraceReferences) {
  const bool my = GetParam() == "mysql";
  e->RegisterVar("tab", 'c', "items");
  e->RegisterVar("evil", 'c', "items; drop table items");
  e->RegisterVar("code", 'c', "B2");
  e->RegisterVar("col", 'c', "name");
  e->RegisterVar("qty", 'n', "5");
  e->RegisterVar("neg", 'c', "-1");
  e->RegisterVar("quote", 'c', "O'Brien");
  e->RegisterVar("back", 'c', "a\\'b");
  e->RegisterVar("self", 'c', "{self}");
  e->RegisterVar("hash", 'c', "a#b");
  e->RegisterVar("dollar", 'c', "a$b");
  struct {
    const char* in;
    const char* out;
    const char* outMy;  // when MariaDB differs
  } cases[] = {
      // Where SQL expects a name.
      {"select * from {tab}", "select * from items", nullptr},
      {"select * from {evil}", "select * from 'items; drop table items'", nullptr},
      {"select * from {hash}", "select * from 'a#b'", nullptr},
      {"select {col}, {tab}.{col} from {tab}, {tab} join {tab} on a = b",
       "select name, items.name from items, items join items on a = b", nullptr},
      {"select distinct {col} from items order by {col}, {qty} desc, {col}",
       "select distinct name from items order by name, 5 desc, name", nullptr},
      {"insert into {tab} (code) select {col} from items group by {col} having count(*) > {col}",
       "insert into items (code) select name from items group by name having count(*) > 'name'",
       nullptr},
      {"select (select {col} from {tab}) from t where x in (select {col} from {tab})",
       "select (select name from items) from t where x in (select name from items)", nullptr},
      {"update {tab} set {col} = {col} where {tab}.{col} <> {col}",
       "update items set name = 'name' where items.name <> 'name'", nullptr},
      // A value: the right side of a comparison or of arithmetic, function
      // arguments, lists of values, anything after a list has ended.
      {"delete from items where name = {col}", "delete from items where name = 'name'", nullptr},
      {"where code in ({col}, {qty}) and upper({col}) like {col}",
       "where code in ('name', 5) and upper('name') like 'name'", nullptr},
      {"values ({col}, {qty})", "values ('name', 5)", nullptr},
      {"where qty between {qty} and {col} or qty * {qty} > 1",
       "where qty between 5 and 'name' or qty * 5 > 1", nullptr},
      {"select a from items limit {qty}, {col}", "select a from items limit 5, 'name'", nullptr},
      {"where {col} /* c */ is null and {col} not in (1)",
       "where name /* c */ is null and name not in (1)", nullptr},
      {"where code = '{code}'", "where code = 'B2'", nullptr},
      {"where q = {qty}", "where q = 5", nullptr},
      {"where q = 1-{neg}", "where q = 1- -1", nullptr},
      {"where name = '{quote}'", "where name = 'O''Brien'", nullptr},
      {"where name = 'x''{quote}'", "where name = 'x''O''Brien'", nullptr},
      {"where name = '{back}'", "where name = 'a\\''b'", "where name = 'a\\\\''b'"},
      // E'...' on PostgreSQL reads backslashes whatever the session's rule.
      {"where name = E'{back}' or e'x\\'{back}'", "where name = E'a\\\\''b' or e'x\\'a\\\\''b'",
       nullptr},
      {"where name = \"{quote}\"", "where name = \"O'Brien\"", nullptr},
      // Inserted once, never scanned again.
      {"x = {self}", "x = '{self}'", nullptr},
      {"x = '{self}'", "x = '{self}'", nullptr},
      {"x = {nosuch} and y = '{nosuch}'", "x = '' and y = ''", nullptr},
      {"} {code}", "} 'B2'", nullptr},
      {"x -- {evil}\n= {code}", "x -- {evil}\n= 'B2'", nullptr},
      {"x /* {evil} */ {code}", "x /* {evil} */ 'B2'", nullptr},
      {"x = 'it''s' and {code}", "x = 'it''s' and 'B2'", nullptr},
      // Dollar-quoted bodies on PostgreSQL, "#" comments on MariaDB.
      {"x = $$a {quote} {qty} $$", "x = $$a 'O''Brien' 5 $$", nullptr},
      {"do $f$ begin perform {back}; end $f$", "do $f$ begin perform E'a\\\\''b'; end $f$",
       "do $f$ begin perform 'a\\\\''b'; end $f$"},
      {"select ${qty}$ x", "select $'5'$ x", "select $5$ x"},
      {"x # {evil}\n{code}", "x # 'items; drop table items'\n'B2'", "x # {evil}\n'B2'"},
  };
  for (const auto& c : cases) {
    const std::string want = my && c.outMy ? c.outMy : c.out;
    EXPECT_EQ(e->ReplaceBraceVars(c.in), want) << c.in;
  }
  // Refused: an unclosed brace, anything but a name as the left side of a
  // comparison, a "$" inside a dollar-quoted body.
  struct {
    const char* in;
    const char* message;
    bool pgOnly;
  } refused[] = {
      {"select {code} from {x", "Invalid sql select B2 from {x", false},
      {"where {quote} = name", "Invalid sql where {quote} = name", false},
      {"where {qty} <> qty", "Invalid sql where {qty} <> qty", false},
      {"where a = 1 or {quote}\n like 'B%'", "Invalid sql where a = 1 or {quote}\n like 'B%'", false},
      {"do $$ {dollar} $$", "Invalid sql do $$ {dollar} $$", true},
  };
  for (const auto& r : refused) {
    if (my && r.pgOnly) continue;
    try {
      e->ReplaceBraceVars(r.in);
      ADD_FAILURE() << r.in << ": no failure";
    } catch (const Exception& x) {
      EXPECT_EQ(x.Message(), r.message);
    }
  }

  // A table name that is not one makes the statement fail, and runs nothing else.
  EXPECT_FALSE(e->Evaluate("firesql({t},{select count(*) from {evil}})"));
  EXPECT_EQ(db->Value("select count(*) from items"), "3");
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlLookup, ::testing::Values("postgre", "mysql"));

}  // namespace
