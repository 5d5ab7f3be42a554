// The validator on a real run, on PostgreSQL and MariaDB: how list and fill
// statements are bound to the transaction in memory (every marker a
// parameter, data never SQL), the parser's firesql, sqlget and findrecord
// through the validator's events, the modes of entry that read a list
// statement, pick lists and the table duplicate check.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "db/uDBManager.h"
#include "platform/sql/Sql.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

// Two frames: dc1 (a6 False) takes the single-valued fields, while dc2 (a6 True) is the grid whose
// fields item and lqty the tests fill in several rows. Fields built with "n" are numeric, which
// decides how their text is bound, for example "1,250.50" as an amount.
std::string QueryDoc() {
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>vt_hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>vt_lines</a5><a6>True</a6></dc2>";
  return "<root><header><a1>vt</a1><a2>Sale</a2></header>" + dc1 + Field("cname") + Field("amt", "", "n") +
         Field("code") + Field("cust", "", "n") + Field("custcode") + Field("pick") + dc2 + Field("item") +
         Field("lqty", "", "n") + "</root>";
}

// Each test gets its own structure, store and validator, chained by plain pointers: the store
// points to the structure, the validator to both. The parser belongs to the validator, so a test
// sets a variable on val->Parser and a stored value on store, then calls the validator and reads
// the result back from the store, from XQuery or from ErrorStr.
class ValidateServer : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h11val"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    // The customers are data that breaks when pasted into SQL text: a quote, a backslash, a brace
    // marker and a value list marker. The amounts matter too: 1250.50 is looked up with a
    // thousands separator, and the 0 of customer 3 is what an empty number finds.
    Exec("create table vt_cust (custid int, name varchar(40), code varchar(10), amount numeric(10,2))");
    Exec("insert into vt_cust values (1, 'Anchor', 'A1', 1250.50)");
    Exec("insert into vt_cust values (2, 'O''Brien', 'B2', 10)");
    // MariaDB reads a backslash in a literal as an escape, so it is doubled there. PostgreSQL
    // takes it as written, and both servers end up with the same name, back\slash.
    Exec(db->Pg() ? "insert into vt_cust values (3, 'back\\slash', 'C3', 0)"
                  : "insert into vt_cust values (3, 'back\\\\slash', 'C3', 0)");
    Exec("insert into vt_cust values (4, '{x}', 'D4', 7)");
    Exec("insert into vt_cust values (5, '(:y)', 'E5', 8)");
    Exec("create table vt_hdr (vt_hdrid bigint, code varchar(10))");
    // Record 10 is the one the duplicate test later presents first as its own and then as somebody
    // else's.
    Exec("insert into vt_hdr values (10, 'DUP')");
    gf->SQLLower = "lower";
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(QueryDoc()));
    // Start from neutral settings, so that a test meets the duplicate check or a list only when it
    // switches that on itself.
    for (auto& f : sd->flds) {
      f->Empty = true;
      f->NoDuplicate = false;
      f->Tablename.clear();
      // The error messages name a field by its caption, so "cust" shows up as "Cust" in the
      // expected texts.
      f->Caption = UpperCase(f->FieldName.substr(0, 1)) + f->FieldName.substr(1);
    }
    store = std::make_unique<TStoreData>(sd.get(), "vt");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    TGelmarEVAL& p = *val->Parser;
    // The functions firesql, sqlget and findrecord in an expression reach the validator through
    // these three handlers. They look up val through the fixture when they are called, so the
    // parser must not evaluate such an expression once val has been reset.
    p.OnFireSQL = [this](const std::string& n, const std::string& s) { val->OnFireSql(n, s); };
    p.OnSQLGet = [this](const std::string& n, const std::string& f, std::string& r) { val->SQLGETValue(n, f, r); };
    p.OnFindRecord = [this](const std::string& n, const std::string& f, const std::string& v, std::string& r) {
      val->OnFindRecord(n, f, v, r);
    };
  }
  // The order follows the pointers: the validator goes before the store and the structure it
  // points to, the store before the structure, and the base class is taken down last because the
  // provider these objects were built on comes from it.
  void TearDown() override {
    val.reset();
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }


 public:
  pFld F(const std::string& name) { return sd->GetField(name); }
  // A list statement as the loader gives one.
  void SetList(pFld f, const std::string& sql) {
    // The statement is kept twice, as the field's SQL text and as the command of its buffered
    // query, and both must hold the same text. Calling this again replaces the earlier query
    // together with any rows it had read.
    f->SQL = std::make_unique<TStringList>();
    f->SQL->SetText(sql);
    f->QSelect = mgr->GetXDS(nullptr);
    f->QSelect->Setbuffered(true);
    f->QSelect->CDS->CommandText = sql;
    // The two openings "{" and "(:" mark a statement as dynamic. A plain ":name" does not set the
    // flag.
    f->DynamicParams = sql.find('{') != std::string::npos || sql.find("(:") != std::string::npos;
  }
  // The field "cust" as a selection from the customers by their ids, with
  // an expression.
  pFld CustomerSelection(const std::string& sql, const std::string& exp) {
    pFld cust = F("cust");
    cust->DataType = "c";
    cust->ModeofEntry = "select";
    // With a source key the list's first column is the id and the next one the text shown, so
    // "select custid, name" stores the name as the value and custid as its IdValue.
    cust->SourceKey = true;
    SetList(cust, sql);
    cust->cexp = exp;
    // The prepared handle belongs to the text in cexp, so the two are set together. A changed text
    // with the old handle would leave the field with two different expressions.
    cust->Exprn = val->Parser->Prepare(cust->cexp);
    return cust;
  }
  // Column 0 of every row of a query, joined by ",".
  static std::string Rows(TXDS& q) {
    std::string out;
    TClientDataSet& d = *q.CDS;
    // Reading starts from the first row whatever the position was, so a query can be checked
    // repeatedly, but it is left at its end. No rows give "".
    for (d.First(); !d.Eof(); d.Next()) out += (out.empty() ? "" : ",") + d.FieldText(0);
    return out;
  }
  // Uses EXPECT and not ASSERT because a fatal assertion cannot return from a function with a
  // result. After a failure the test goes on with whatever Value the parser holds.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(val->Parser->Evaluate(expr)) << expr << ": " << val->Parser->ErrorMsg;
    return val->Parser->Value;
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

// ---- markers and parameters ---------------------------------------------------------

TEST_P(ValidateServer, EveryMarkerFormIsBoundAsData) {
  // A case is a statement, the step that supplies its values and the expected first column of the
  // result. The same case runs through both forms of QueryOpen, so the expected rows hold for
  // either.
  struct Case {
    const char* what;
    std::string sql;
    std::function<void(ValidateServer&)> setup;
    std::string rows;
  };
  auto var = [](const std::string& name, const std::string& value, char type = 'c') {
    // Captures by copy, since the returned function runs long after the name and value passed here
    // are gone.
    return [=](ValidateServer& t) { t.val->Parser->RegisterVar(name, type, value); };
  };
  // The quotes belong to the marker's form. The value is bound in place of quotes and braces
  // together, so O'Brien needs no doubling, and a value such as {x} is not looked at again as a
  // marker.
  const std::string byName = "select name from vt_cust where name = '{cname}'";
  const Case cases[] = {
      {"quote", byName, var("cname", "O'Brien"), "O'Brien"},
      {"backslash", byName, var("cname", "back\\slash"), "back\\slash"},
      {"a brace marker as data", byName, var("cname", "{x}"), "{x}"},
      {"a value list as data", byName, var("cname", "(:y)"), "(:y)"},
      {"an attempt to end the literal", byName, var("cname", "x' or '1'='1"), ""},
      {"marker inside more text", "select name from vt_cust where name like '%{cname}%' order by custid",
       var("cname", "'"), "O'Brien"},
      {"marker outside quotes, number with separators", "select name from vt_cust where amount = {amt}",
       var("amt", "1,250.50"), "Anchor"},
      {"marker outside quotes, text", "select name from vt_cust where code = {code}", var("code", "B2"), "O'Brien"},
      {"text that would be SQL", "select name from vt_cust where code = {code}", var("code", "B2' or 1=1 --"), ""},
      {"row list of a text field", "select name from vt_cust where code in ({item*}) order by custid",
       [](ValidateServer& t) {
         // Rows 1 and 3 find A1 and B2. Row 2 would close the list and match every customer if it
         // became part of the SQL; bound as one value it equals no code, so the answer stays at
         // two names.
         t.store->SubmitValue("item", 1, "A1", "", 0, 0, 0);
         t.store->SubmitValue("item", 2, "C3') or ('1'='1", "", 0, 0, 0);
         t.store->SubmitValue("item", 3, "B2", "", 0, 0, 0);
       },
       "Anchor,O'Brien"},
      {"row list of a number field", "select name from vt_cust where amount in ({lqty*}) order by custid",
       [](ValidateServer& t) {
         // The separator is dropped, so row 1 finds the amount 1250.50. The empty row 2 counts as
         // 0 and finds customer 3. A number field without rows also stands for 0, hence the count
         // of 1 further down, where a text field without rows counts 0.
         t.store->SubmitValue("lqty", 1, "1,250.50", "", 0, 0, 0);
         t.store->SubmitValue("lqty", 2, "", "", 0, 0, 0);
       },
       "Anchor,back\\slash"},
      {"row list of a grid without rows", "select count(*) from vt_cust where code in ({item*})",
       [](ValidateServer&) {}, "0"},
      {"row list of a number field without rows", "select count(*) from vt_cust where amount in ({lqty*})",
       [](ValidateServer&) {}, "1"},
      {"value list", "select name from vt_cust where name in (:cname)", var("cname", "O'Brien"), "O'Brien"},
      {"ordinary parameters in brackets", "select name from vt_cust where code in (:code, :cname) order by custid",
       [](ValidateServer& t) {
         // A comma inside the brackets makes these two ordinary parameters and not a value list.
         // E5 and A1 are each bound to their own name, and the order by puts Anchor before
         // customer 5.
         t.val->Parser->RegisterVar("code", 'c', "E5");
         t.val->Parser->RegisterVar("cname", 'c', "A1");
       },
       "Anchor,(:y)"},
      {"empty value list", "select count(*) from vt_cust where name in (:cname)", var("cname", ""), "0"},
      {"id parameter", "select name from vt_cust where custid = :id__cust", var("cust", "2", 'n'), "O'Brien"},
      {"named parameter of a field", "select name from vt_cust where code = :code", var("code", "C3"),
       "back\\slash"},
      {"two forms together", "select name from vt_cust where code = '{code}' and custid = {cust}",
       [](ValidateServer& t) {
         // Both conditions must hold for customer 4, so a value bound to the wrong marker would
         // return no row.
         t.val->Parser->RegisterVar("code", 'c', "D4");
         t.val->Parser->RegisterVar("cust", 'n', "4");
       },
       "{x}"},
      {"marker in a comment stays as written", "select name from vt_cust where custid = 1 -- {cname}\n",
       var("cname", "'"), "Anchor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows submitted by an earlier case would otherwise join the row lists of this one.
    store->ClearFieldList();
    c.setup(*this);
    // The first form on a query of its own.
    std::unique_ptr<TXDS> q1 = mgr->GetXDS(nullptr);
    q1->SetSqlText(c.sql);
    // The text to open is handed over in DynamicSQL, not as an argument. QueryOpen takes it and
    // leaves the member empty, so it has to be set again before every call, even for the same
    // statement.
    val->DynamicSQL = c.sql;
    val->QueryOpen(q1.get(), 1);
    // The rows are read through XQuery, which is where the validator leaves the query it opened.
    EXPECT_EQ(Rows(*val->XQuery), c.rows);
    EXPECT_EQ(val->DynamicSQL, "");
    // The second form, which may put a new query in its place.
    TXDSPtr q2 = mgr->GetXDS(nullptr);
    q2->Setbuffered(true);
    q2->CDS->CommandText = c.sql;
    val->DynamicSQL = c.sql;
    val->QueryOpen(q2, 1, "", "");
    // This form takes the owning pointer itself, so q2 may own another query afterwards. XQuery
    // must then point to that one; a raw pointer saved before the call could be stale.
    EXPECT_EQ(val->XQuery, q2.get());
    EXPECT_EQ(Rows(*q2), c.rows);
  }
  // The text with SQL in it must not have added or removed a customer.
  EXPECT_EQ(db->Value("select count(*) from vt_cust"), "5");
}

// A marker that opens and never closes is refused with a fixed message and the kind
// InvalidStatement, the same for the quoted, the bare and the value list form.
TEST_P(ValidateServer, BrokenMarkersAreInvalidSql) {
  for (const std::string sql : {"select name from vt_cust where name = '{cname'",
                                "select name from vt_cust where code = {code", "select 1 from vt_cust where x in (:y"}) {
    SCOPED_TRACE(sql);
    TXDSPtr q = mgr->GetXDS(nullptr);
    val->DynamicSQL = sql;
    try {
      val->QueryOpen(q, 1, "", "");
      ADD_FAILURE() << "no error";
    } catch (const ESqlError& e) {
      EXPECT_EQ(e.Message(), "Invalid SQL");
      EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement);
    }
    // The statement is taken even when it is refused, so the next open does not start from the
    // broken text.
    EXPECT_EQ(val->DynamicSQL, "");
  }
  // A row list of a name that is no field of the structure.
  TXDSPtr q = mgr->GetXDS(nullptr);
  val->DynamicSQL = "select 1 from vt_cust where code in ({nosuch*})";
  EXPECT_THROW(val->QueryOpen(q, 1, "", ""), ESqlError);
}

TEST_P(ValidateServer, AnUnchangedStatementKeepsItsQueryAndItsRows) {
  // Anchor is customer 1, so the first run returns the other four.
  val->Parser->RegisterVar("cname", 'c', "Anchor");
  const std::string sql = "select custid from vt_cust where name <> '{cname}' order by custid";
  TXDSPtr q = mgr->GetXDS(nullptr);
  q->Setbuffered(true);
  val->DynamicSQL = sql;
  val->QueryOpen(q, 1, "", "");
  TXDS* first = val->XQuery;
  EXPECT_EQ(Rows(*first), "2,3,4,5");
  // The trace line marks the creation of a new query, and its absence further down tells that the
  // first one was reused.
  EXPECT_TRUE(Traced("Query component recreating again"));

  // The same values: the same query, still open, not run again.
  trace.clear();
  // The new customer satisfies the condition, so 6 would appear in the list if the statement ran
  // again. That it does not appear shows that the rows already read were kept.
  Exec("insert into vt_cust values (6, 'Zed', 'Z6', 1)");
  val->DynamicSQL = sql;
  val->QueryOpen(q, 1, "", "");
  EXPECT_EQ(val->XQuery, first);
  EXPECT_FALSE(Traced("Query component recreating again"));
  EXPECT_EQ(Rows(*q), "2,3,4,5");

  // Another value runs the statement again with it.
  val->Parser->RegisterVar("cname", 'c', "Zed");
  // With Zed excluded instead of Anchor, customer 1 comes back and customer 6 is left out, which
  // gives 1 to 5.
  val->DynamicSQL = sql;
  val->QueryOpen(q, 1, "", "");
  EXPECT_EQ(Rows(*q), "1,2,3,4,5");
}

TEST_P(ValidateServer, ATildeOpensASelectPageWise) {
  // Four customers are not Anchor, so with two rows a page the first page is 2,3 and the second
  // 4,5. The total counts the rows of the whole statement, not of the page.
  gf->pagination_pageno = 1;
  gf->pagination_pagesize = 2;
  val->Parser->RegisterVar("cname", 'c', "Anchor");
  TXDSPtr q = mgr->GetXDS(nullptr);
  val->DynamicSQL = "select custid from vt_cust where name <> '{cname}' order by custid";
  val->QueryOpen(q, 1, "", "~");
  EXPECT_EQ(Rows(*q), "2,3");
  EXPECT_EQ(gf->pagination_totalrows, 4);

  gf->pagination_pageno = 2;
  // Statement and values are the same as for page 1, and a query still open could keep its rows as
  // in the test above, so it is closed before the next page is asked for.
  q->close();
  val->DynamicSQL = "select custid from vt_cust where name <> '{cname}' order by custid";
  val->QueryOpen(q, 1, "", "~");
  EXPECT_EQ(Rows(*q), "4,5");
  EXPECT_EQ(gf->pagination_totalrows, 4);
}

// The second argument of GetValue chooses the form: with a row number the value comes back raw,
// ready to be bound, and with -1 it comes back as a quoted SQL literal with inner quotes doubled.
TEST_P(ValidateServer, ValuesForBinding) {
  store->SetCompanyName("acme");
  // The company name comes back with a dot added, so that it can stand directly in front of a
  // table name.
  EXPECT_EQ(val->GetValue("COMP_NAME", 1), "acme.");
  val->Parser->RegisterVar("cname", 'c', "O'Brien");
  EXPECT_EQ(val->GetValue("cname", 1), "O'Brien");
  EXPECT_EQ(val->GetValue("cname", -1), "'O''Brien'");
  // The structure's type first; a name it does not have takes the parser's.
  val->Parser->RegisterVar("amt", 'c', "1");
  EXPECT_EQ(val->GetValueType("amt"), "n");
  // For a pick list the order is reversed: the parser's type "c" now wins over the structure's "n"
  // for the same field. A name known to neither has the type "".
  val->forpicklist = true;
  EXPECT_EQ(val->GetValueType("amt"), "c");
  EXPECT_EQ(val->GetValueType("nosuch"), "");
}

// ---- the parser's SQL events --------------------------------------------------------------

TEST_P(ValidateServer, FireSqlGetAndFindRecordThroughTheParser) {
  // Braces mean two things here. In the statement {cname} is a marker, while in an expression {it}
  // is literal text and q1 without braces is a variable, whose value is the statement to run. The
  // marker is bound to "{x}", which leaves out customer 4.
  val->Parser->RegisterVar("cname", 'c', "{x}");
  val->Parser->RegisterVar("q1", 'c', "select custid, name from vt_cust where name <> '{cname}' order by custid");
  EXPECT_EQ(Eval("firesql({it},q1)"), "");
  // After firing, the query stands on its first row, and sqlget reads from wherever it stands.
  EXPECT_EQ(Eval("sqlget({it},{name})"), "Anchor");
  // A search that succeeds moves the query to the row it found, here regardless of case, so the
  // sqlget after it reads customer 2.
  EXPECT_EQ(Eval("findrecord({it},{name},{O'BRIEN})"), "T");
  EXPECT_EQ(Eval("sqlget({it},{custid})"), "2");
  EXPECT_EQ(Eval("findrecord({it},{custid},{5})"), "T");
  EXPECT_EQ(Eval("sqlget({it},{name})"), "(:y)");
  // Customer 4 was excluded by the statement, so the search fails with "F". A name that was never
  // fired gives "" instead, so the two outcomes can be told apart.
  EXPECT_EQ(Eval("findrecord({it},{custid},{4})"), "F");
  EXPECT_EQ(Eval("findrecord({none},{custid},{4})"), "");
  ASSERT_EQ(val->QueryList.size(), 1u);
  // The query is kept under the fired name with the prefix "Expr_", which a lookup in QueryList
  // has to include.
  EXPECT_EQ(val->QueryList[0]->Name, "Expr_it");

  std::string r;
  // Called directly, because the text of the exception is checked. A column the query does not
  // have raises an error in both functions, and findrecord adds the column's name to the message.
  try {
    val->SQLGETValue("it", "city", r);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to Evaluate an expression : SQLGet");
  }
  try {
    val->OnFindRecord("it", "city", "x", r);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to Evaluate an expression : SQLGetcity");
  }

  // Firing the name again replaces the rows; a statement that is no select
  // runs, and then the name has no columns to read.
  val->Parser->RegisterVar("q2", 'c', "update vt_cust set code = '{cname}' where custid = 1");
  Eval("firesql({it},q2)");
  EXPECT_EQ(db->Value("select code from vt_cust where custid = 1"), "{x}");
  EXPECT_THROW(val->SQLGETValue("it", "name", r), Exception);
  // The second firing took over the entry of the first one, so a name fired repeatedly does not
  // make the list grow.
  EXPECT_EQ(val->QueryList.size(), 1u);
}

// ---- modes of entry with a list statement -------------------------------------------------

TEST_P(ValidateServer, AcceptTakesItsDefaultStatement) {
  // Nothing was submitted, so the value comes from the statement: customer 2 has the code B2.
  // AutoValue marks it as filled in and not typed.
  pFld code = F("code");
  SetList(code, "select code from vt_cust where custid = 2");
  ASSERT_TRUE(val->EnterField("code", 1));
  EXPECT_EQ(store->GetFieldValue("code", 1), "B2");
  EXPECT_TRUE(store->GetFieldRec("code", 1)->AutoValue);

  // Suggestive: a value a caller gave stays; otherwise the statement's value wins.
  store->SubmitValue("code", 1, "mine", "", 0, 0, 0);
  code->Suggestive = true;
  ASSERT_TRUE(val->EnterField("code", 1));
  EXPECT_EQ(store->GetFieldValue("code", 1), "mine");
  // The record still holds "mine" here, so B2 shows that an existing value is overwritten once
  // Suggestive is off.
  code->Suggestive = false;
  ASSERT_TRUE(val->EnterField("code", 1));
  EXPECT_EQ(store->GetFieldValue("code", 1), "B2");
}

TEST_P(ValidateServer, SelectBySourceKey) {
  pFld cust = F("cust");
  cust->DataType = "c";
  cust->ModeofEntry = "select";
  cust->SourceKey = true;
  SetList(cust, "select custid, name from vt_cust order by custid");
  struct Case {
    std::string value;
    int64_t id;
    bool ok;
    std::string stored;
    int64_t storedId;
    std::string error;
  };
  // A typed text is searched regardless of case and keeps its own spelling while taking the id
  // found. With no text the id is searched instead and supplies the name, so id 3 gives
  // back\slash. An unknown text or id is refused.
  const Case cases[] = {
      {"o'brien", 0, true, "o'brien", 2, ""},
      {"nobody", 0, false, "nobody", 0, "Invalid selection \"nobody\" in Cust"},
      {"", 3, true, "back\\slash", 3, ""},
      {"", 99, false, "", 99, "Invalid selection \"\" in Cust"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " " + std::to_string(c.id));
    store->ClearFieldList();
    store->SubmitValue("cust", 1, c.value, "", c.id, 0, 0);
    EXPECT_EQ(val->EnterField("cust", 1), c.ok);
    EXPECT_EQ(val->ErrorStr, c.error);
    // The expected value and id are compared for accepted entries only.
    if (!c.ok) continue;
    EXPECT_EQ(store->GetFieldValue("cust", 1), c.stored);
    EXPECT_EQ(store->GetFieldRec("cust", 1)->IdValue, c.storedId);
  }

  // One row and Autoselect: that row is the value.
  store->ClearFieldList();
  // No value is submitted this time. The list holds one row, so Autoselect can take its name and
  // id without a choice.
  SetList(cust, "select custid, name from vt_cust where custid = 4");
  cust->Autoselect = true;
  ASSERT_TRUE(val->EnterField("cust", 1));
  EXPECT_EQ(store->GetFieldValue("cust", 1), "{x}");
  EXPECT_EQ(store->GetFieldRec("cust", 1)->IdValue, 4);
}

TEST_P(ValidateServer, SelectFromAListStatementWithMarkers) {
  pFld code = F("code");
  code->ModeofEntry = "select";
  // The list has a single column, so the typed value is searched in column 0.
  code->searchcol = 0;
  SetList(code, "select code from vt_cust where name <> '{cname}'");
  val->Parser->RegisterVar("cname", 'c', "O'Brien");
  // The marker leaves out O'Brien's code. "a1" therefore matches A1 regardless of case, while B2
  // is refused although the table holds it.
  store->SubmitValue("code", 1, "a1", "", 0, 0, 0);
  EXPECT_TRUE(val->EnterField("code", 1));
  store->SubmitValue("code", 1, "B2", "", 0, 0, 0);
  EXPECT_FALSE(val->EnterField("code", 1));
  EXPECT_EQ(val->ErrorStr, "Invalid selection \"B2\" in Code");
  // The exit check reads the same list.
  EXPECT_FALSE(val->ExitField("code", 1, "B2", 0));
  EXPECT_EQ(val->ErrorStr, "Invalid selection \"B2\" in Code");
  EXPECT_TRUE(val->ExitField("code", 1, "c3", 0));
}

TEST_P(ValidateServer, FillThroughALinkField) {
  pFld cust = F("cust");
  cust->DataType = "c";
  // The linked field's list must contain the column that the fill field names in SourceField, here
  // code, besides the id and the name.
  SetList(cust, "select custid, name, code from vt_cust order by custid");
  pFld cc = F("custcode");
  cc->ModeofEntry = "fill";
  cc->LinkField = "cust";
  cc->SourceField = "code";

  // The value of cust is searched in the list of cust, and the code of the row found goes into
  // custcode: o'brien leads to row 2 and so to B2.
  val->Parser->RegisterVar("cust", 'c', "o'brien");
  ASSERT_TRUE(val->EnterField("custcode", 1)) << val->ErrorStr;
  EXPECT_EQ(store->GetFieldValue("custcode", 1), "B2");

  val->Parser->RegisterVar("cust", 'c', "nobody");
  EXPECT_FALSE(val->EnterField("custcode", 1));
  EXPECT_EQ(val->ErrorStr, "Invalid Selection \"B2\" in Cust");
  // While loading the same miss is only traced.
  val->Loading = true;
  cc->Tablename.clear();
  EXPECT_TRUE(val->EnterField("custcode", 1));
  val->Loading = false;

  // A link to a field the structure lacks is an error of its own, reported under the caption of
  // the fill field.
  cc->LinkField = "nosuch";
  EXPECT_FALSE(val->EnterField("custcode", 1));
  EXPECT_EQ(val->ErrorStr, "Unable to find LinkField for Custcode");
}

TEST_P(ValidateServer, PickListsAreNarrowedToTheTypedValue) {
  pFld pick = F("pick");
  // The dynamicfilter marker is where the condition on the typed value enters the statement, so
  // the check does not need to read the whole list.
  SetList(pick, "select custid, name from vt_cust {dynamicfilter name~Name} order by custid");
  pick->txtSelection = true;
  pick->SourceKey = true;
  pick->pickfields = std::make_unique<TStringList>();
  pick->pickfields->Add("name");
  // An unusual page number is set beforehand, because the check must leave the caller's page as it
  // was.
  gf->pagination_pageno = 3;

  EXPECT_TRUE(val->ValidatePickList(pick, "o'BRIEN", 1));
  EXPECT_EQ(store->GetFieldValue("pick", 1), "o'BRIEN");
  EXPECT_EQ(store->GetFieldRec("pick", 1)->IdValue, 2);
  EXPECT_EQ(gf->pagination_pageno, 3);
  EXPECT_EQ(val->XQuery, pick->QSelect.get());

  // "o'" is only the beginning of O'Brien. Narrowing the list is not enough for a value to be
  // accepted; it has to match an entry as a whole.
  EXPECT_FALSE(val->ValidatePickList(pick, "o'", 1));
  EXPECT_EQ(val->ErrorStr, "Invalid selection \"o'\" in Pick");
  // Through entry: a typed value without an id must be in the list.
  store->SubmitValue("pick", 1, "nobody", "", 0, 0, 0);
  pick->ModeofEntry = "select";
  EXPECT_FALSE(val->EnterField("pick", 1));
  EXPECT_EQ(val->ErrorStr, "Invalid selection \"nobody\" in Pick");
}

TEST_P(ValidateServer, TableDuplicatesIgnoreTheRecordItself) {
  pFld code = F("code");
  code->NoDuplicate = true;
  code->Tablename = "vt_hdr";
  // Case and a trailing blank make no difference, so "dup " collides with the stored DUP.
  EXPECT_FALSE(val->ExitField("code", 1, "dup ", 0));
  EXPECT_EQ(val->ErrorStr, "Duplicate values are not allowed in Code");
  EXPECT_TRUE(val->ExitField("code", 1, "new", 0));

  store->LastSavedRecordId = 10;
  // The id list says that the record being saved is number 10 of vt_hdr, so the DUP found there is
  // its own value and no duplicate.
  store->RecordIdList.Add(store->RecordIdLine(1, 1, 10, "vt_hdr"));
  EXPECT_TRUE(val->ExitField("code", 1, "DUP", 0));
  store->RecordIdList.Clear();
  // With 11 in the list, record 10 is another record and the same value is refused.
  // LastSavedRecordId is still 10, so it is the entry in the list that decides.
  store->RecordIdList.Add(store->RecordIdLine(1, 1, 11, "vt_hdr"));
  EXPECT_FALSE(val->ExitField("code", 1, "DUP", 0));
}

TEST_P(ValidateServer, TaxFormulasOfAnAcceptedValue) {
  Exec("create table vt_tax (val varchar(30), taxcode varchar(10), basicamount numeric(10,2), rate numeric(10,2), "
       "formula varchar(60), ord int)");
  // "++ custcode" names the field that receives the breakdown. The vat row gives 100*5/100 = 5 and
  // the cess row 5/10 = 0.5, so amt becomes 5.5 and custcode "vat,5,cess,0.5".
  Exec("insert into vt_tax values ('++ custcode', 'vat', 100, 5, 'basicamount*rate/100', 1)");
  Exec("insert into vt_tax values ('++ custcode', 'cess', 100, 1, 'vat/10', 2)");
  // The order is essential: each tax code becomes a variable once its row is done, and the cess
  // formula reads vat.
  SetList(F("amt"), "select val, taxcode, basicamount, rate, formula from vt_tax order by ord");
  ASSERT_TRUE(val->EnterField("amt", 1)) << val->ErrorStr;
  EXPECT_EQ(store->GetFieldValue("amt", 1), "5.5");
  EXPECT_EQ(store->GetFieldValue("custcode", 1), "vat,5,cess,0.5");
  EXPECT_EQ(val->Parser->GetVarValue("vat"), "5");

  // A formula that cannot be evaluated stops the entry.
  Exec("update vt_tax set formula = '}' where ord = 2");
  // The query is closed so that the changed formula is read from the table; an open one would
  // still hold the old rows.
  F("amt")->QSelect->close();
  store->ClearFieldList();
  EXPECT_THROW(val->EnterField("amt", 1), Exception);
}

// Id 0 stands for no expression and gives "", whereas an id without a row in repexpr is an error.
TEST_P(ValidateServer, StoredExpressions) {
  Exec("create table repexpr (exprid int, expression varchar(100))");
  Exec("insert into repexpr values (7, 'qty * rate')");
  EXPECT_EQ(val->GetRelevantExpression(0), "");
  EXPECT_EQ(val->GetRelevantExpression(7), "qty * rate");
  EXPECT_THROW(val->GetRelevantExpression(8), ESqlError);
}

// ---- one field at a time ---------------------------------------------------------------

// A drop-down reads its list: the value is found in the list's display
// column (its id taken along), refreshes the fields that depend on it, and
// a value the list does not hold is emptied unless the field is a box that
// keeps what was typed.
TEST_P(ValidateServer, LoadDropDownFindsTheValueInItsList) {
  // The braces make the expression the literal text o'brien, which the list then resolves to
  // customer 2.
  pFld cust = CustomerSelection("select custid, name, code from vt_cust order by custid", "{o'brien}");
  cust->Dependents = std::make_unique<TStringList>();
  cust->Dependents->Add("custcode");
  pFld cc = F("custcode");
  cc->ModeofEntry = "fill";
  cc->LinkField = "cust";
  cc->SourceField = "code";

  // There is no record yet, so the call evaluates the expression, creates the record and returns
  // it. It also registers the value as a variable and refills custcode, whose B2 comes from the
  // row just found.
  PFieldRec rec = val->LoadDropDown(cust, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Value, "o'brien");
  EXPECT_EQ(rec->IdValue, 2);
  EXPECT_EQ(val->Parser->GetVarValue("cust"), "o'brien");
  EXPECT_EQ(store->GetFieldValue("custcode", 1), "B2");

  struct Case {
    const char* component;
    const char* kept;
  } cases[] = {{"", ""}, {"cb", "nobody"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    cust->ComponentType = c.component;
    // Id 5 does exist in the list, but the text is what counts: "nobody" is not found and the id
    // does not rescue it. The record passed in is changed in place and returned.
    store->SubmitValue("cust", 1, "nobody", "", 5, 0, 0);
    PFieldRec given = store->GetFieldRec("cust", 1);
    EXPECT_EQ(val->LoadDropDown(cust, given), given);
    EXPECT_EQ(given->Value, c.kept);
  }

  // Neither a later row of a grid field without grid parents nor a field
  // of another mode is touched.
  pFld item = F("item");
  item->ModeofEntry = "select";
  SetList(item, "select custid, name from vt_cust order by custid");
  store->SubmitValue("item", 2, "nobody", "", 5, 0, 0);
  PFieldRec second = store->GetFieldRec("item", 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(val->LoadDropDown(item, second), second);
  EXPECT_EQ(second->Value, "nobody");
  cust->ModeofEntry = "accept";
  EXPECT_EQ(val->LoadDropDown(cust, nullptr), nullptr);
}

TEST_P(ValidateServer, PrepareFieldTakesTheListsAnswer) {
  pFld code = F("code");
  SetList(code, "select code from vt_cust where custid = 2");
  PFieldRec rec = val->PrepareField(code, 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Value, "B2");

  // A selection starts from its expression, not from the stored value.
  pFld cust = CustomerSelection("select custid, name from vt_cust order by custid", "{ANCHOR}");
  // The stored selection is customer 2 and the expression names customer 1, so both value and id
  // must change. The spelling of the expression is kept, as it is for a typed value.
  store->SubmitValue("cust", 1, "o'brien", "", 2, 0, 0);
  rec = val->PrepareField(cust, 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Value, "ANCHOR");
  EXPECT_EQ(rec->IdValue, 1);
}

// Runs every test of the fixture once for each server; the string is the parameter from which the
// run takes its server.
INSTANTIATE_TEST_SUITE_P(Servers, ValidateServer, ::testing::Values("postgre", "mysql"));

}  // namespace
