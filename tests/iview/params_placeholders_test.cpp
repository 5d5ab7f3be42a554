// The "{name}" placeholders of iview statements: what they are replaced
// with, the columns they rename, and the reading of the statement that keeps
// a value from turning into SQL of its own. A value goes in by where its
// placeholder stands, decided from the token before it as the server reads
// the text (quotes by the session's literal rule, comments, dollar bodies):
// a name only where SQL expects one, elsewhere a number or a quoted literal.

#include <vector>

#include "db/uIdentifier.h"
#include "db/uSqlValue.h"
#include "platform/sql/Sql.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

TEST(SqlValue, LiteralsAreFoundAsTheServerReadsThem) {
  struct Case {
    const char* sql;
    bool backslash;
    bool inside;  // at the "{"
  } cases[] = {
      {"select * from t where a = '{x}'", false, true},
      {"select * from t where a = {x}", false, false},
      {"select 'it''s' as a, {x}", false, false},
      {"select 'it''s {x}'", false, true},
      {"select 'a\\', {x}", false, false},
      {"select 'a\\', {x}", true, true},
      {"select \"o'k\" , {x}", false, false},
      {"select `o'k` , {x}", true, false},
      // An apostrophe in a comment opens no literal.
      {"select a -- it's\n from t where b = {x}", false, false},
      {"select a /* it's */ from t where b = {x}", false, false},
      {"select '-- it''s' , '{x}'", false, true},
      {"select '/*' , {x} , '*/'", false, false},
  };
  for (const auto& c : cases) {
    const std::string sql = c.sql;
    EXPECT_EQ(InsideSqlLiteral(sql, sql.find('{'), c.backslash), c.inside) << c.sql;
  }
  struct Lower {
    const char* kind;
    const char* sql;
    const char* lower;
  } lowers[] = {
      {"postgre", "SELECT 'ABC''D' AS X, \"Q\" FROM T", "select 'ABC''D' as x, \"q\" from t"},
      {"postgre", "SELECT A -- IT'S\nFROM T WHERE B = 'C'", "select a -- it's\nfrom t where b = 'C'"},
      {"postgre", "SELECT $Q$ABC$Q$, E'A\\'B' FROM T", "select $Q$ABC$Q$, E'A\\'B' from t"},
      {"mysql", "SELECT 'A\\'B', C # IT'S\nFROM T", "select 'A\\'B', c # it's\nfrom t"},
      {"postgre", "SELECT {COL}, '{KEEP}' FROM T", "select {col}, '{KEEP}' from t"},
  };
  for (const auto& l : lowers)
    EXPECT_EQ(LowerCaseOutsideLiterals(l.sql, l.kind, std::string(l.kind) == "mysql"), l.lower) << l.sql;
}

// Comments and names as each kind's server reads them: a reference the
// server reads as comment text stays as written, one it runs is placed, and
// a value in a bracketed name cannot close it.
TEST(SqlValue, CommentsAndNamesAreReadByTheKindsRules) {
  struct Case {
    const char* kind;
    const char* sql;
    const char* value;
    const char* placed;
  } cases[] = {
      // Nested comments: the server's comment ends only at the second "*/".
      {"postgre", "select 1 /* /* */ {x} */ from t", "a */ delete from t; /*",
       "select 1 /* /* */ {x} */ from t"},
      {"ms sql", "select 1 /* /* */ {x} */ from t", "a */ delete from t; /*",
       "select 1 /* /* */ {x} */ from t"},
      // MySQL nests none: the first "*/" ends it and the value is a value.
      {"mysql", "select 1 /* /* */ + {x} */ from t", "2", "select 1 /* /* */ + 2 */ from t"},
      {"ms sql", "select [{x}] from t", "a]; drop table t; --", "select [a]]; drop table t; --] from t"},
      // "--" before no blank is two minus signs on MySQL, a comment elsewhere.
      {"mysql", "select 1--{x}", "2", "select 1--2"},
      {"postgre", "select 1--{x}", "2", "select 1--{x}"},
      // MySQL runs the text of a "/*!" comment.
      {"mysql", "select /*!50000 {x} */ from t", "2", "select /*!50000 2 */ from t"},
  };
  for (const auto& c : cases) {
    TBracePlacing how;
    how.ValueOf = [&](const std::string&) { return TBraceValue{c.value}; };
    EXPECT_EQ(PlaceBraceValues(c.sql, c.kind, nullptr, how), c.placed) << c.kind << ": " << c.sql;
  }
}

class Placeholders : public IviewServerTest {
 protected:
  void Prepare() override {
    IviewServerTest::Prepare();
    Exec("create table h15p (x int, amount int, name varchar(20))");
    Exec("insert into h15p values (1, 10, 'ABC')");
    Exec("insert into h15p values (2, 20, 'O''Brien')");
    Exec(db->Pg() ? "insert into h15p values (3, 30, 'a\\b')" : "insert into h15p values (3, 30, 'a\\\\b')");
  }
  // An iview of one statement, with the values the job gave.
  void Load(const std::string& sql, const std::map<std::string, std::string>& params,
            const std::string& cols = QueryCol("col1", "n")) {
    StoreIview("sales", Def(Iview() + cols + Sql("q1", "reportsql", sql)));
    Start(nullptr, false, params);
    // Placeholders read the caller's parser first, and a value found only
    // in the engine's is handed on to it: each case has a caller of its own.
    caller = std::make_unique<TGelmarEVAL>(prov.get());
    for (const auto& [k, v] : params) caller->RegisterVar(k, 'c', v);
    iv->ParentParser = caller.get();
    Open("sales");
    iv->FillColNames();
    iv->PrepareQueries();
  }
  std::string& Text() { return iv->QueryList[0]->CDS->CommandText; }
};

TEST_P(Placeholders, ColumnNamedByAPlaceholder) {
  Load("SELECT {col1} FROM h15p t WHERE x = :x OR name = 'ABC' ORDER BY x", {{"col1", "t.amount"}, {"x", "2"}});
  iv->AssignParamValues();
  // Literals keep their case; the rest is lower-cased.
  EXPECT_EQ(Text(), "select t.amount from h15p t where x = :x or name = 'ABC' order by x");
  EXPECT_EQ(iv->Cols[0]->columnname, "amount");
  EXPECT_EQ(iv->Cols[0]->ColumnHeading, "amount");
  EXPECT_EQ(iv->ColNames[0], "amount");
  EXPECT_EQ(iv->parser->GetVarValue("col1"), "amount");
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "10|20");
  // The statement holds no placeholder any more.
  trace.clear();
  iv->FillDynamicParams(*iv->QueryList[0]);
  EXPECT_EQ(Text(), "select t.amount from h15p t where x = :x or name = 'ABC' order by x");
  EXPECT_TRUE(trace.empty());
}

TEST_P(Placeholders, LiteralCaseBlankNamesAndOpenBraces) {
  Load("select amount from h15p where name = 'ABC' and x = {n}", {{"n", "1"}});
  iv->AssignParamValues();
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "10");

  // A blank name ends the substitution; what follows keeps its braces.
  Load("select {n}, '{ }' as b, {n} as c from h15p", {{"n", "1"}});
  iv->AssignParamValues();
  EXPECT_EQ(Text(), "select 1, '{ }' as b, {n} as c from h15p");

  Load("select {n from h15p", {{"n", "1"}});
  log->ClearLog();
  try {
    iv->AssignParamValues();
    FAIL() << "a brace without its end passed";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "Invalid SQL");
  }
}

// Where a value cannot stand, nothing is sent: the left side of a
// comparison takes only a name, and a dollar body no "$".
TEST_P(Placeholders, ValuesThatCannotStandAreRefused) {
  struct Case {
    const char* sql;
    const char* value;
  } cases[] = {
      {"select x from h15p where {v} = 1", "1 or 1=1"},
      {"select x from h15p where {v} in (1, 2)", "x' or 'a'='a"},
      {"select x from h15p where {v} = 1", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " / " + c.value);
    Load(c.sql, {{"v", c.value}}, QueryCol("x", "n"));
    log->ClearLog();
    try {
      iv->AssignParamValues();
      FAIL() << Text();
    } catch (const ESqlError& e) {
      EXPECT_STREQ(e.what(), "Invalid value for {v} in the SQL text");
      EXPECT_EQ(SentCount("h15p"), 0);
    }
  }
  // A name there is a name.
  Load("select x from h15p where {v} = 20", {{"v", "amount"}}, QueryCol("x", "n"));
  iv->AssignParamValues();
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "2");
}

// For every template and every value of a hostile corpus, the statement the
// placeholders make does what the same statement does with the value bound
// as a parameter, and the canary table ends as it would then: also where
// the statement holds a comment with an apostrophe before the placeholder,
// and after a stored statement switched how the session reads backslashes.
class PlaceholderValues : public IviewServerTest {
 protected:
  enum TExpect {
    Bound,   // as with the value bound as ":v"
    Body,    // as Bound, but a value holding "$" is refused
    Column,  // a name goes in as the name, any other value as Bound
    Name,    // a name goes in as the name, any other value is refused
  };
  struct TTemplate {
    const char* brace;
    const char* bound;
    TExpect expect;
    bool numeric = false;  // numbers are values here
    bool pgOnly = false;
  };

  void Prepare() override {
    IviewServerTest::Prepare();
    Exec("create table canary (id int, name varchar(60), status varchar(20))");
    // One engine for every case, its report statement beside the point.
    StoreIview("sales", Def(Iview() + QueryCol("id", "n") + Sql("q1", "reportsql", "select id from canary")));
    Start();
    Open("sales");
  }

  // The canary's rows, put back on a session of its own with bound values.
  void Reset() {
    TSqlConnection& s = db->Session();
    s.Execute("delete from canary", {});
    const char* const cells[] = {"1", "name", "open", "2", "O'Brien", "closed", "3", "status", "open",
                                 "4", "a\\b", "closed", "5", "", "open"};
    std::vector<TSqlParam> params;
    std::string rows;
    for (const char* cell : cells) {
      const int k = static_cast<int>(params.size());
      rows += (k % 3 ? ", " : k ? "), (" : "(") + s.Placeholder(k);
      params.emplace_back().Value = TSqlValue::Of(cell);
    }
    s.Execute("insert into canary (id, name, status) values " + rows + ")", params);
  }

  // What the statement did: its rows or its failure, and the canary after.
  // With placeholders, the engine fills them; else ":v" is bound to value.
  std::string Effect(const std::string& sql, const std::string& value, bool placeholders,
                     std::string* failure = nullptr) {
    Reset();
    std::string what;
    try {
      std::unique_ptr<TXDS> q = mgr->GetXDS(nullptr);
      q->Setbuffered(true);
      q->SetStatement(sql);
      if (placeholders) {
        iv->FillDynamicParams(*q);
      } else {
        for (int i = 0; i < q->CDS->Params().Count(); ++i) q->AssignParam(i, value, "c");
      }
      if (LowerCase(sql.substr(0, 6)) == "select") {
        q->open();
        TClientDataSet& d = *q->CDS;
        for (d.First(); !d.Eof(); d.Next()) what += d.FieldText(0) + ",";
      } else {
        q->execsql();
      }
    } catch (const std::exception& x) {
      what = "failed";
      if (failure) *failure = x.what();
    }
    return what + " / " + Rows("select id, name, status from canary order by id");
  }

  void EveryTemplateAndValue(const std::string& mode) {
    static const TTemplate templates[] = {
        {"select id from canary where name = {v} order by id",
         "select id from canary where name = :v order by id", Bound},
        {"select id from canary where status in ({v}, 'none') order by id",
         "select id from canary where status in (:v, 'none') order by id", Bound},
        {"select id from canary where name = '{v}' order by id",
         "select id from canary where name = :v order by id", Bound},
        // The apostrophe of the comment opens no literal.
        {"select id from canary -- the customer's rows\n where name = {v} order by id",
         "select id from canary where name = :v order by id", Bound},
        {"select id from canary /* it's */ where name = {v} order by id",
         "select id from canary where name = :v order by id", Bound},
        {"select id from canary where name = /* it's */ {v} order by id",
         "select id from canary where name = :v order by id", Bound},
        {"select id from canary where name = 'it''s' or name = {v} order by id",
         "select id from canary where name = 'it''s' or name = :v order by id", Bound},
        {"delete from canary where name = {v}", "delete from canary where name = :v", Bound},
        {"update canary set status = {v} where id = 1", "update canary set status = :v where id = 1", Bound},
        {"select id from canary where id = {v}", "select id from canary where id = :v", Bound, true},
        {"select id from canary where name = E'{v}' order by id",
         "select id from canary where name = :v order by id", Bound, false, true},
        {"do $$ begin insert into canary (id, name) values (9, {v}); end $$",
         "insert into canary (id, name) values (9, :v)", Body, false, true},
        // The dynamic column of a select list.
        {"select {v} from canary order by id", "select :v from canary order by id", Column},
        {"select /* the customer's */ {v} from canary order by id", "select :v from canary order by id", Column},
        {"select id from canary where {v} = 'open' order by id", nullptr, Name},
    };
    static const char* const values[] = {
        "name", "status", "canary.status", "", "O'Brien", "'", "\\", "a\\b", "x' or '1'='1",
        "\\' or 1=1 --", "1 or 1=1", "0); delete from canary; --", "name union select id from canary",
        "-- x", "/*", "$$", "$a$", ":v", "#", "\"name\"", "`name`", "{v}", "2", "-1",
    };
    const bool pg = GetParam() == "postgre";
    for (const TTemplate& t : templates) {
      if (t.pgOnly && !pg) continue;
      for (const std::string value : values) {
        const bool number = value == "2" || value == "-1";
        if (number && !t.numeric) continue;
        caller->RegisterVar("v", 'c', value);
        const std::string where = mode + " " + t.brace + "  v = [" + value + "]";
        std::string failure;
        const std::string got = Effect(t.brace, value, true, &failure);
        const bool refused = failure == "Invalid value for {v} in the SQL text";
        std::string named = t.brace;
        named.replace(named.find("{v}"), 3, value);
        switch (t.expect) {
          case Body:
            if (value.find('$') != std::string::npos) {
              EXPECT_TRUE(refused) << where << ": " << got;
              break;
            }
            EXPECT_EQ(got, Effect(t.bound, value, false)) << where << " " << failure;
            break;
          case Bound:
            EXPECT_EQ(got, Effect(t.bound, value, false)) << where << " " << failure;
            break;
          case Column:
            EXPECT_EQ(got, IsSafeIdentifier(value) ? Effect(named, "", false) : Effect(t.bound, value, false))
                << where << " " << failure;
            break;
          case Name:
            if (IsSafeIdentifier(value))
              EXPECT_EQ(got, Effect(named, "", false)) << where;
            else
              EXPECT_TRUE(refused) << where << ": " << got << " " << failure;
            break;
        }
      }
    }
  }
};

TEST_P(PlaceholderValues, EachValueDoesWhatItsBoundParameterDoes) { EveryTemplateAndValue("default rule:"); }

TEST_P(PlaceholderValues, ASwitchedLiteralRuleKeepsValuesValues) {
  TSqlConnection& engine = *mgr->Connection->Driverconnection();
  if (GetParam() == "postgre")
    engine.Execute("set standard_conforming_strings = off", {});
  else
    engine.Execute("set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", {});
  EveryTemplateAndValue("switched rule:");
}

INSTANTIATE_TEST_SUITE_P(Servers, PlaceholderValues, ::testing::Values("postgre", "mysql"));

INSTANTIATE_TEST_SUITE_P(Servers, Placeholders, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
