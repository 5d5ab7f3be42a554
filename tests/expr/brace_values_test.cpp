// Brace references in statements that run on the server: for every template
// and every value of a hostile corpus, the statement does what the same
// statement does with the value bound as a parameter, also after a stored
// statement of the session switched how literals read backslashes. On
// PostgreSQL and MariaDB.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "platform/rtl/StrUtils.h"
#include "tests/store/store_fixture.h"

namespace {

enum class TExpect {
  Bound,  // rows and table as with the value bound as ":v"
  Body,   // as Bound, but a value holding "$" is refused
  Name,   // a column name goes in as the name, any other value is refused
  Intact  // the statement may fail, the table stays as it was
};

struct TTemplate {
  const char* brace;
  const char* bound;  // for Bound and Body
  TExpect expect;
  bool numeric = false;  // compares a number column: numbers are values here
  bool pgOnly = false;
};

const TTemplate kTemplates[] = {
    {"select id from canary where name = {x} order by id",
     "select id from canary where name = :v order by id", TExpect::Bound},
    {"delete from canary where name = {x}", "delete from canary where name = :v", TExpect::Bound},
    {"select id from canary where name = '{x}' order by id",
     "select id from canary where name = :v order by id", TExpect::Bound},
    {"insert into canary (id, name) values (9, {x})",
     "insert into canary (id, name) values (9, :v)", TExpect::Bound},
    {"insert into canary (id, name) values (9, '{x}')",
     "insert into canary (id, name) values (9, :v)", TExpect::Bound},
    {"update canary set status = {x} where id = 1", "update canary set status = :v where id = 1",
     TExpect::Bound},
    {"select id from canary where status in ({x}, 'none') order by id",
     "select id from canary where status in (:v, 'none') order by id", TExpect::Bound},
    {"select id from canary where name like {x} order by id",
     "select id from canary where name like :v order by id", TExpect::Bound},
    {"select id from canary where name between {x} and 'zzz' order by id",
     "select id from canary where name between :v and 'zzz' order by id", TExpect::Bound},
    {"select id from canary where upper(name) = upper({x}) -- {x}\n order by id",
     "select id from canary where upper(name) = upper(:v) order by id", TExpect::Bound},
    {"select id from canary where id = {x}", "select id from canary where id = :v", TExpect::Bound,
     true},
    {"delete from canary where id > 0 - {x}", "delete from canary where id > 0 - :v",
     TExpect::Bound, true},
    {"select id from canary where name = E'{x}' order by id",
     "select id from canary where name = :v order by id", TExpect::Bound, false, true},
    {"do $$ begin insert into canary (id, name) values (9, {x}); end $$",
     "insert into canary (id, name) values (9, :v)", TExpect::Body, false, true},
    {"select id from canary where {x} = 'open' order by id", nullptr, TExpect::Name},
    {"delete from canary where {x} in ('name', 'O''Brien')", nullptr, TExpect::Name},
    // Read by the wrong literal rule, the brace would stand outside the
    // literal where the server sees it inside, or the other way round.
    {"delete from canary where name = 'a\\' and status = {x}", nullptr, TExpect::Intact},
    {"delete from canary where name = 'a\\' and status = '{x}'", nullptr, TExpect::Intact},
};

const char* const kValues[] = {
    "name", "id", "status", "canary.status", "", "O'Brien", "'", "''", "\\", "a\\b", "a\\'b",
    "\\'", "' or '1'='1", "' or 1=1 -- ", " or 1=1 -- '", "\\' or 1=1 -- ", "1 or 1=1",
    "x'; delete from canary; --", ";", "1; delete from canary", "--", "-- x", "/*", "*/ x", "$$",
    "$a$", "a$b", ":name", ":v", "?", "#", "# x", "\"name\"", "`name`", "2", "-1",
};

bool IsNumber(const std::string& v) { return v == "2" || v == "-1"; }

class BraceValues : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h1brace"; }
  void Prepare() override {
    Exec("create table canary (id int, name varchar(40), status varchar(20))");
    e = std::make_unique<TEVAL>(prov.get());
  }
  void TearDown() override {
    e.reset();
    StoreServerTest::TearDown();
  }

  // The canary's rows, put back on a session of its own with bound values,
  // so that no literal rule of the session under test touches them.
  void Reset() {
    TSqlConnection& s = db->Session();
    s.Execute("delete from canary", {});
    const char* const cells[] = {"1", "name",  "open",   "2", "O'Brien", "closed", "3", "status",
                                 "open", "4", "a\\b", "closed", "5", "",      "open"};
    std::vector<TSqlParam> params;
    std::string rows;
    for (const char* cell : cells) {
      const int k = static_cast<int>(params.size());
      rows += (k % 3 ? ", " : k ? "), (" : "(") + s.Placeholder(k);
      params.emplace_back().Value = TSqlValue::Of(cell);
    }
    s.Execute("insert into canary (id, name, status) values " + rows + ")", params);
  }

  // What the statement did as the engine runs it: its rows or its failure,
  // and the canary table afterwards.
  std::string Effect(const std::string& sql, std::string* failure = nullptr) {
    Reset();
    std::string what;
    try {
      std::unique_ptr<TXDS> q = mgr->GetXDS(nullptr);
      q->Setbuffered(true);
      q->SetStatement(sql);
      e->ReplaceParams(*q);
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
    const bool pg = GetParam() == "postgre";
    const std::string intact = " / " + [&] {
      Reset();
      return Rows("select id, name, status from canary order by id");
    }();
    for (const TTemplate& t : kTemplates) {
      if (t.pgOnly && !pg) continue;
      for (const std::string value : kValues) {
        if (IsNumber(value) && !t.numeric) continue;
        e->RegisterVar("x", 'c', value);
        e->RegisterVar("v", 'c', value);
        const std::string where = mode + " " + t.brace + "  x = [" + value + "]";
        std::string failure;
        const std::string got = Effect(t.brace, &failure);
        const bool refused = failure.rfind("Invalid sql ", 0) == 0;
        switch (t.expect) {
          case TExpect::Body:
            if (value.find('$') != std::string::npos) {
              EXPECT_TRUE(refused) << where << ": " << got;
              break;
            }
            [[fallthrough]];
          case TExpect::Bound:
            EXPECT_EQ(got, Effect(t.bound)) << where << " " << failure;
            break;
          case TExpect::Name:
            if (IsSafeIdentifier(value)) {
              std::string named = t.brace;
              named.replace(named.find("{x}"), 3, value);
              EXPECT_EQ(got, Effect(named)) << where;
            } else {
              EXPECT_TRUE(refused) << where << ": " << got << " " << failure;
            }
            break;
          case TExpect::Intact:
            EXPECT_TRUE(got == intact || got == "failed" + intact) << where << ": " << got;
            break;
        }
      }
    }
  }
  std::unique_ptr<TEVAL> e;
};

TEST_P(BraceValues, EachValueDoesWhatItsBoundParameterDoes) {
  EveryTemplateAndValue("default rule:");
}

// A stored statement may switch the session's literal rule; the braces of
// the statements after it are read by the new rule.
TEST_P(BraceValues, ASwitchedLiteralRuleKeepsValuesValues) {
  TSqlConnection& engine = *mgr->Connection->Driverconnection();
  if (GetParam() == "postgre")
    engine.Execute("set standard_conforming_strings = off", {});
  else
    engine.Execute("set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", {});
  EveryTemplateAndValue("switched rule:");
}

// A table name in a brace goes in as the name; one that is not a name
// cannot become a statement of its own.
TEST_P(BraceValues, TableNamesInBraces) {
  e->RegisterVar("tab", 'c', "canary");
  EXPECT_EQ(Effect("select count(*) from {tab}"), Effect("select count(*) from canary"));
  e->RegisterVar("tab", 'c', "canary; delete from canary");
  EXPECT_EQ(Effect("select count(*) from {tab}").substr(0, 9), "failed / ");
  EXPECT_EQ(Count("canary"), 5);
}

INSTANTIATE_TEST_SUITE_P(Servers, BraceValues, ::testing::Values("postgre", "mysql"));

}  // namespace
