// The parser's sub-row and refresh events answered by the engine from the
// transaction in memory, driven by the structure's own scripts, and the
// frame validation of a caller.
//
// The document "dcsub": frame 1 "dshdr" (docno, autono numbered, qtysum =
// Total({qty})), frame 2 "dspar" (grid: custid, lot, grade, qty, rate,
// amount = qty*rate) and frame 3 "dspop", the pop grid of frame 2 on custid,
// lot and grade (batch, bqty, and the tie fields sub3_custid, sub3_lot with
// two decimals, sub3_grade with none).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/dbcall_fixture.h"
#include "tests/support/ServerKind.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using namespace dbcalltest;

std::string Num(const std::string& name, int dec, const std::string& extra = "") {
  return Saved(name, "n", extra + "<a5>" + std::to_string(dec) + "</a5>");
}

std::string SubXml(const std::string& actions) {
  const std::string pop =
      "<dc3 cat=\"dc\"><a2>Batches</a2><a3>3</a3><a5>dspop</a5><a6>True</a6><a17>True</a17>"
      "<a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>custid,lot,grade</a20><a21></a21><a23 cond=\"\"/>"
      "<a24 firm=\"f\" auto=\"f\" kcol=\"\"></a24></a9></dc3>";
  return WithActions("<root><header><a1>dcsub</a1><a2>Sub doc</a2></header>" + Frame(1, "dshdr", false) +
                         Saved("docno", "c") +
                         Saved("autono", "c", "<a6>autogenerate</a6><a7><a22/><a41/></a7>") +
                         Calculated("qtysum", "Total({qty})") + Frame(2, "dspar", true) + Saved("custid", "c") +
                         Num("lot", 2) + Num("grade", 0) + Num("qty", 0) + Num("rate", 0) +
                         Calculated("amount", "qty*rate") + pop + Saved("batch", "c") + Num("bqty", 2) +
                         Saved("sub3_custid", "c") + Num("sub3_lot", 2) + Num("sub3_grade", 0) + "</root>",
                     actions);
}

class DbCallRows : public DbCallTest {
 protected:
  void Settings(TGeneralFunctions& g) override {
    DbCallTest::Settings(g);
    g.PostAutoGen = true;
    g.AutoGenData = std::make_unique<TAutoGenList>();
  }
  void Prepare() override {
    DbCallTest::Prepare();
    Exec("create table dshdr (dshdrid bigint primary key, sourceid bigint, docno varchar(20), autono varchar(20), "
         "qtysum numeric(10))");
    Exec("create table dspar (dsparid bigint primary key, dshdrid bigint, dsparrow integer, custid varchar(10), "
         "lot numeric(10,2), grade numeric(10), qty numeric(10), rate numeric(10), amount numeric(10))");
    Exec("create table dspop (dspopid bigint primary key, dshdrid bigint, dspoprow integer, parentrow integer, "
         "batch varchar(10), bqty numeric(10,2), sub3_custid varchar(10), sub3_lot numeric(10,2), "
         "sub3_grade numeric(10))");
    // The numbering rows of these tests, in place of the schema's own table.
    Exec("drop table sequence");
    Exec("create table sequence (sequenceid bigint, transtype varchar(10), fieldname varchar(20), prefix "
         "varchar(30), prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno integer, "
         "noofdigits integer)");
    Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
         "noofdigits) values (1, 'dcsub', 'autono', 'INV', '', 'T', 7, 4)");
    // Its transaction ids are longer than the schema's usersequence takes.
    Exec("drop table usersequence");
    Exec("create table usersequence (transtype varchar(10), fieldname varchar(20), uname varchar(30), prefix "
         "varchar(30))");
  }

  // An engine over "dcsub" whose event "probe" runs the lines.
  std::unique_ptr<TDbCall> Engine(const std::vector<std::string>& lines) {
    prov->SetStructure("tstructs", "dcsub", "Sub doc", LoadXMLData(SubXml(Action("probe", "probe", ScriptStep(lines)))),
                       false);
    auto c = NewCall("dcsub");
    c->ClearFields = false;
    return c;
  }
  // Through the store, at an explicit row.
  static void Put(TDbCall& c, const std::string& name, int row, const std::string& v) {
    c.StoreData->SubmitValue(name, row, v, "", 0, 0, 0);
  }
  static void Parent(TDbCall& c, int row, const std::string& cust, const std::string& lot, const std::string& grade) {
    Put(c, "custid", row, cust);
    Put(c, "lot", row, lot);
    Put(c, "grade", row, grade);
  }
  static void Pop(TDbCall& c, int row, const std::string& batch, const std::string& qty, const std::string& cust,
                  const std::string& lot, const std::string& grade) {
    Put(c, "batch", row, batch);
    Put(c, "bqty", row, qty);
    Put(c, "sub3_custid", row, cust);
    Put(c, "sub3_lot", row, lot);
    Put(c, "sub3_grade", row, grade);
  }
  // Parent row 2 (c2, 5, empty grade) owns pop rows 1, 3 and 4; row 5
  // differs in the case of its customer and row 6 in its grade.
  static void SubRows(TDbCall& c) {
    Parent(c, 1, "c1", "1", "");
    Parent(c, 2, "c2", "5", "");
    Parent(c, 3, "c3", "", "7");
    Pop(c, 1, "a", "1.5", "c2", "5", "0");
    Pop(c, 2, "x", "9", "c1", "1", "");
    Pop(c, 3, "b", "2", "c2", "5.00", "");
    Pop(c, 4, "it's\\", "0.25", "c2", "5.0", "0");
    Pop(c, 5, "y", "7", "C2", "5", "0");
    Pop(c, 6, "z", "1", "c2", "5", "1");
  }
  static std::string Values(TDbCall& c, const std::string& name) {
    std::string out;
    for (int r = 1; r <= c.StoreData->GetRowCount(c.Struct->GetField(name)->FrameNo); ++r)
      out += (r > 1 ? "," : "") + c.StoreData->GetFieldValue(name, r);
    return out;
  }
};

TEST_P(DbCallRows, SubEventsReadTheRowsOfOneParentRow) {
  const qntest::TServerKind kind(GetParam());
  const struct {
    const char *expr, *result;
  } cases[] = {
      {"getsubtotal({bqty},2)", "3.75"},
      {"getsubtotal({BQTY},1)", "9"},
      {"getsubtotal({bqty},3)", "0"},  // a parent row without sub rows
      {"getsubtotal({qty},2)", "0"},   // a field outside pop grids
      {"getvalue({batch},2,2)", "b"},  // the second sub row is row 3
      {"getvalue({batch},3,2)", "it's\\"},
      {"getvalue({batch},4,2)", ""},
      {"getvalue({custid},1,2)", ""},
      {"getrow({bqty},{0.250},2)", "4"},  // the row, not the position among the sub rows
      {"getrow({batch},{b},2)", "3"},
      {"getrow({batch},{x},2)", "-1"},  // a sub row of parent row 1
      {"getrow({batch},{B},2)", "-1"},  // text compares exactly
      {"getrow({custid},{c2},2)", "-1"},
      {"getsubdelimitedstr({batch},{; },{T},2)",
       kind.LiteralsEscapeBackslash() ? "'a'; 'b'; 'it''s\\\\'" : "'a'; 'b'; 'it''s\\'"},
      {"getsubdelimitedstr({batch},{},{f},2)", "a,b,it's\\"},
      {"getsubdelimitedstr({batch},{ | },{},1)", "x"},
      {"getsubdelimitedstr({qty},{},{t},2)", ""},
  };
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::size(cases); ++i) lines.push_back("r" + std::to_string(i) + " := " + cases[i].expr);
  auto c = Engine(lines);
  ASSERT_EQ(c->Struct->GetField("sub3_lot")->Dec, 2);
  SubRows(*c);

  ASSERT_EQ(c->ExecuteEventAction("probe", ""), "");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(c->Parser->GetVarValue("r" + std::to_string(i)), cases[i].result) << cases[i].expr;
  EXPECT_EQ(ErrorLog().find("\\uGelmarEval\\"), std::string::npos) << ErrorLog();

  // The pairs of a parent row carry number values with the sub field's
  // decimals, and "0" for an empty one; number sub fields match as numbers.
  const struct {
    int parent;
    const char *pairs, *rows;
  } parents[] = {
      {1, "sub3_custid=c1,sub3_lot=1.00,sub3_grade=0", "2"},
      {2, "sub3_custid=c2,sub3_lot=5.00,sub3_grade=0", "1,3,4"},
      {3, "sub3_custid=c3,sub3_lot=0.00,sub3_grade=7", ""},
  };
  for (const auto& p : parents) {
    SCOPED_TRACE(p.parent);
    c->GetSubTotal("bqty", p.parent);
    EXPECT_EQ(c->ParentList.CommaText(), p.pairs);
    EXPECT_EQ(c->ActualRows.CommaText(), p.rows);
    EXPECT_EQ(c->GetActualRows(0, c->ParentList), p.rows);
  }
  TStringList none;
  EXPECT_EQ(c->GetActualRows(0, none), "");
}

// Parent values keep every decimal they have; the field's decimals are a
// floor, never a cut.
TEST_P(DbCallRows, ParentNumbersArePaddedToTheSubFieldsDecimals) {
  const struct {
    const char *lot, *pair;
  } cases[] = {{"5", "5.00"}, {"5.5", "5.50"}, {"5.125", "5.125"}, {" 7 ", "7.00"}, {"", "0.00"}, {"-2.", "-2.00"}};
  auto c = Engine({});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lot);
    Parent(*c, 1, "c1", k.lot, "");
    c->GetParentValue(0, 1, c->ParentList);
    EXPECT_EQ(c->ParentList.ValueFromIndex(1), k.pair);
  }
}

// A sub row whose number tie holds text fails the event that met it.
TEST_P(DbCallRows, TextInANumberTieFailsTheSubEvent) {
  auto c = Engine({"t := getsubtotal({bqty},2)"});
  SubRows(*c);
  Put(*c, "sub3_lot", 3, "five");
  EXPECT_THROW(c->GetSubTotal("bqty", 2), EConvertError);
  c->ExecuteEventAction("probe", "");
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - "), std::string::npos) << ErrorLog();
}

TEST_P(DbCallRows, RefreshFieldRecomputesTheRowsItNames) {
  const struct {
    const char* line;
    const char *amounts, *qtysum;
  } cases[] = {
      {"refreshfield({amount},2)", "0,15,0", "0"},
      {"refreshfield({AMOUNT},0)", "20,15,4", "0"},
      {"refreshfield({amount},{-1})", "0,0,0", "0"},
      {"refreshfield({nosuch},1)", "0,0,0", "0"},
      {"refreshfield({qtysum},2)", "0,0,0", "0"},  // a non-grid field has only row 1
      {"refreshfield({qtysum},1)", "0,0,0", "6"},
      {"refreshfield({qtysum},0)", "0,0,0", "6"},
      {"refreshframe(2)", "20,15,4", "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    auto c = Engine({k.line});
    Put(*c, "docno", 1, "D1");
    Put(*c, "qtysum", 1, "0");
    const char* lines[][2] = {{"2", "10"}, {"3", "5"}, {"1", "4"}};
    for (int r = 1; r <= 3; ++r) {
      Put(*c, "qty", r, lines[r - 1][0]);
      Put(*c, "rate", r, lines[r - 1][1]);
      Put(*c, "amount", r, "0");
    }
    // As while the validation walks row 2: a row's expressions read the
    // values registered for that row.
    c->Validate->RegRow(2, 2);
    ASSERT_EQ(c->ExecuteEventAction("probe", ""), "");
    EXPECT_EQ(Values(*c, "amount"), k.amounts);
    EXPECT_EQ(c->StoreData->GetFieldValue("qtysum", 1), k.qtysum);
  }
  EXPECT_EQ(ErrorLog().find("\\uGelmarEval\\"), std::string::npos) << ErrorLog();
}

// A numbered field gets its number again only until the record is saved.
TEST_P(DbCallRows, RefreshFrameRenumbersOnlyBeforeTheFirstSave) {
  auto c = Engine({"refreshframe(1)"});
  c->Parser->RegisterVar("blocked", 'c', "");
  c->SubmitValue("docno", "D1", "", 0, 0, 0);
  c->SubmitValue("custid", "c1", "", 0, 0, 0);
  c->SubmitValue("lot", "1", "", 0, 0, 0);
  c->SubmitValue("grade", "1", "", 0, 0, 0);
  c->SubmitValue("qty", "2", "", 0, 0, 0);
  c->SubmitValue("rate", "3", "", 0, 0, 0);
  Put(*c, "autono", 1, "X");
  ASSERT_EQ(c->ExecuteEventAction("probe", ""), "");
  EXPECT_EQ(c->StoreData->GetFieldValue("autono", 1), "INV0007");
  EXPECT_EQ(c->StoreData->GetFieldValue("qtysum", 1), "2");

  ASSERT_EQ(c->ValidateData(), "");
  InTransaction([&] { c->SaveData(); });
  ASSERT_NE(c->LastSavedId, 0);
  EXPECT_EQ(Rows("select autono from dshdr"), "INV0007");

  auto d = Engine({"refreshframe(1)"});
  d->LoadData(c->LastSavedId);
  ASSERT_EQ(d->StoreData->LastSavedRecordId, c->LastSavedId);
  Put(*d, "autono", 1, "X");
  d->StoreData->SubmitValue("qty", 1, "5", "", 0, 0, 0);
  ASSERT_EQ(d->ExecuteEventAction("probe", ""), "");
  EXPECT_EQ(d->StoreData->GetFieldValue("autono", 1), "X");
  EXPECT_EQ(d->StoreData->GetFieldValue("qtysum", 1), "5");

  EXPECT_THROW(c->RefreshFrame(4), EListError);
  EXPECT_THROW(c->RefreshFrame(0), EListError);
}

TEST_P(DbCallRows, ValidateFrameDropsZeroNumbersOfAGrid) {
  auto c = Engine({});
  Put(*c, "docno", 1, "D1");
  Put(*c, "qtysum", 1, "0");
  const char* rows[][3] = {{"c1", "2", "10"}, {"c2", "0", "5"}, {"c3", "1", "0.00"}};
  for (int r = 1; r <= 3; ++r) {
    Put(*c, "custid", r, rows[r - 1][0]);
    Put(*c, "qty", r, rows[r - 1][1]);
    Put(*c, "rate", r, rows[r - 1][2]);
  }
  EXPECT_EQ(c->ValidateFrame(1), "");
  EXPECT_EQ(c->StoreData->GetFieldIndex("qtysum", 1) >= 0, true) << "a non-grid frame is left alone";

  EXPECT_EQ(c->ValidateFrame(2), "");
  auto has = [&](const std::string& f, int r) { return c->StoreData->GetFieldIndex(f, r) >= 0; };
  EXPECT_TRUE(has("qty", 1) && has("rate", 1) && has("amount", 1));
  EXPECT_FALSE(has("qty", 2) || has("amount", 2));
  EXPECT_TRUE(has("rate", 2) && has("custid", 2));
  EXPECT_FALSE(has("rate", 3) || has("amount", 3));
  EXPECT_EQ(c->StoreData->GetFieldValue("amount", 1), "20");
  // The index of the remaining values follows the removals.
  EXPECT_EQ(c->StoreData->RowCount(2), 3);
  EXPECT_EQ(c->StoreData->GetFieldRec(c->Struct->GetField("rate"), 2)->Value, "5");
}

// A quoted list is text a script puts into a statement of the kind it
// runs on: on MariaDB a backslash would escape the closing quote.
class DbCallRowsQuoting : public DbCallRows {};

TEST_P(DbCallRowsQuoting, QuotedListsAreLiteralsOfTheKind) {
  auto c = Engine({"q := getsubdelimitedstr({batch},{},{t},2)"});
  SubRows(*c);
  ASSERT_EQ(c->ExecuteEventAction("probe", ""), "");
  const std::string list = c->Parser->GetVarValue("q");
  EXPECT_EQ(list, db->Pg() ? "'a','b','it''s\\'" : "'a','b','it''s\\\\'");
  EXPECT_EQ(Joined("select count(*) from dspop where batch in (" + list + ")"), "0");
  EXPECT_EQ(Joined("select " + list.substr(list.rfind(",") + 1)), "it's\\");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallRows, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, DbCallRowsQuoting, ::testing::Values("postgre", "mysql"));

}  // namespace
