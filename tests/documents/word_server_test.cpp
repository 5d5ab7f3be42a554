// The Word producer's SQL sources and the print data provider on PostgreSQL
// and MariaDB: datasource rows into the field list, the expression set of
// PRINTSEXPR, and the document table's input SQLs.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/UTprovideprintdata.h"
#include "documents/uMSWord.h"
#include "markup/UDocObject.h"
#include "platform/rtl/Exceptions.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

// A numeric field 12 wide with two decimals; both figures come back in the provider's entries, as
// in "total[1,n,12,2,s]".
std::string Dec2(const std::string& name) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
         "</a2><a3>n</a3><a4>12</a4><a5>2</a5><a6>to be entered</a6><a15>True</a15><a7><a22/></a7></" + name + ">";
}

// The structure, the store and the evaluator are built anew for each server and test. The store
// works on the structure, and the structure and evaluator on the provider, which sets the order in
// TearDown.
class WordServer : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h3word"; }
  void Prepare() override {
    // The amount column keeps three places, so the server stores 2.6789 as 2.679; that is the
    // value the tests read back.
    Exec("create table ws_lines (cname varchar(20), item varchar(10), amount numeric(10,3), qty int, ddate date)");
    Exec("insert into ws_lines values ('acme', 'A1', 10.5, 1, '2024-03-01'), ('acme', 'B2', 2.6789, 5, "
         "'2024-03-02'), ('other', 'X9', 5, 9, '2024-03-03')");
    // The first frame is a single header and the second, with True in a6, a grid; the entries show
    // them as "s" and "g" behind frame numbers 1 and 2.
    const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>ws_hdr</a5><a6>False</a6></dc1>";
    const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>ws_row</a5><a6>True</a6></dc2>";
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData("<root><header><a1>ws</a1></header>" + dc1 +
                                                                           Field("name") + Dec2("total") + dc2 +
                                                                           Field("item") + Dec2("price") + "</root>"));
    store = std::make_unique<TStoreData>(sd.get(), "ws");
    store->SubmitValue("name", 1, "acme", "", 0, 0, 0);
    store->SubmitValue("total", 1, "1,250.5", "", 0, 0, 0);
    store->SubmitValue("item", 1, "pen", "", 0, 0, 0);
    store->SubmitValue("price", 1, "2.5", "", 0, 0, 0);
    store->SubmitValue("item", 2, "ink", "", 0, 0, 0);
    store->SubmitValue("price", 2, "7", "", 0, 0, 0);
    parser = std::make_unique<TGelmarEVAL>(prov.get());
  }
  // The objects go in the reverse order of their making, and before the base class takes down what
  // they were built on.
  void TearDown() override {
    parser.reset();
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }
  // One line per record, as name[row,type,decimals]=value, in list order, so a comparison also
  // fixes the order of rows and columns.
  std::string Fields(const std::vector<pPrintFieldRec>& list) {
    std::string out;
    for (pPrintFieldRec r : list)
      out += r->FieldName + "[" + std::to_string(r->RowNo) + "," + r->DataType + "," + std::to_string(r->Decimals) +
             "]=" + r->Value + "\n";
    return out;
  }
  // One line per entry, as frame name[row,type,width,decimals,s or g]=value; "s" marks a singular
  // entry and "g" one of a grid.
  std::string Entries(const Tprintdocument& pd) {
    std::string out;
    for (const auto& e : pd.Fieldlist)
      out += std::to_string(e->FrameNo) + " " + e->Fieldname + "[" + std::to_string(e->rowno) + "," + e->Fieldtype +
             "," + std::to_string(e->Width) + "," + std::to_string(e->Decimals) + (e->singular ? ",s" : ",g") +
             "]=" + e->value + "\n";
    return out;
  }
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TGelmarEVAL> parser;
};

TEST_P(WordServer, DatasourceRowsBecomeRowsOfTheirColumns) {
  parser->RegisterVar("cname", 'c', "acme");
  parser->RegisterVar("minqty", 'n', "");
  // A variable named after a column plus "decimals" takes precedence over DefaultDecimals: amount
  // is recorded with 1 and qty with 3. The figure is only recorded, as the value stays 2.679.
  parser->RegisterVar("amountdecimals", 'c', "1");
  TMSWord w;
  w.dbm = mgr.get();
  w.parser = parser.get();
  w.DefaultDecimals = "3";
  // The brace is filled in before the parameters are read; the empty
  // number goes as 0.
  w.LoadPrintSQL("1", "select item, amount, qty, ddate from ws_lines where cname = {cname} and qty > :minqty order by item");
  EXPECT_EQ(Fields(w.fieldlistA),
            "item[1,c,0]=A1\namount[1,n,1]=10.5\nqty[1,n,3]=1\nddate[1,d,0]=01/03/2024\n"
            "item[2,c,0]=B2\namount[2,n,1]=2.679\nqty[2,n,3]=5\nddate[2,d,0]=02/03/2024\n");
  // A value holding a quote stays one literal.
  parser->RegisterVar("cname", 'c', "o'ther");
  // A second producer starts with an empty field list, so the rows of the first query cannot mix
  // with this result.
  TMSWord w2;
  w2.dbm = mgr.get();
  w2.parser = parser.get();
  w2.LoadPrintSQL("1", "select count(*) as n from ws_lines where cname = {cname}");
  // A count of 0 shows that the statement ran and compared the whole name; a quote that ended the
  // literal early would have made the SQL fail.
  EXPECT_EQ(Fields(w2.fieldlistA), "n[1,n,0]=0\n");
  try {
    // The brace is never closed, so the call has to raise an exception that quotes the full
    // statement.
    w2.LoadPrintSQL("1", "select 1 from ws_lines where cname = {cname");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid sql select 1 from ws_lines where cname = {cname");
  }
}

TEST_P(WordServer, TheExpressionSetOfAPrintForm) {
  Exec("create table PRINTSEXPR (name varchar(20), props varchar(400))");
  Exec("insert into PRINTSEXPR values ('inv', '{beforeprintdoc inv}\nx := 1\n{afterprintdoc inv}\ny := 2'), "
       "('inv2', '  {BeforePrintDoc inv2}\nx := 3\n{other}\ny := 4')");
  TStringList held;
  TMSWord w;
  w.dbm = mgr.get();
  w.ExprSetList = &held;
  // The heading of the set is already in the shared list, so loading "inv" again must leave the
  // list untouched and not add its lines twice.
  held.Add("{beforeprintdoc inv}");
  w.LoadExprSet("t", "inv");
  EXPECT_EQ(held.CommaText(), "\"{beforeprintdoc inv}\"");
  held.Clear();
  w.LoadExprSet("t", "inv2");
  // The heading is found despite its capitals and leading blanks and is stored trimmed and in
  // lower case. Copying stops at the next line in braces, so "y := 4" stays out.
  EXPECT_EQ(held.Text(), "{beforeprintdoc inv2}\r\nx := 3\r\n");
  w.LoadExprSet("t", "none");
  // A name without a row in the table adds nothing and keeps the two lines already held.
  EXPECT_EQ(held.Count(), 2);
}

TEST_P(WordServer, ThePrintDataProviderCopiesTheTransactionAndItsDatasources) {
  parser->RegisterVar("cname", 'c', "acme");
  struct TCase {
    std::string Xml;
    std::string Expected;
  } cases[] = {
      {"<root><other>select 1</other></root>", ""},
      // Two sources and a blank one; "name" of the first replaces the
      // transaction's entry of that name and row.
      {"<root><datasource><a>select item as name, qty from ws_lines where cname = :cname order by item</a>"
       "<b>  </b><c>select 'x' as tag</c></datasource></root>",
       "99 qty[1,n,0,0,s]=1\n99 name[2,c,0,0,s]=B2\n99 qty[2,n,0,0,s]=5\n99 tag[1,c,0,0,s]=x\n"},
  };
  // Numbers arrive formatted and padded on the left to the field's width: "1,250.50" has eight
  // characters and gets four blanks to reach 12.
  const std::string transaction =
      "1 name[1,c,10,0,s]=acme\n1 total[1,n,12,2,s]=    1,250.50\n2 item[1,c,10,0,g]=pen\n"
      "2 price[1,n,12,2,g]=        2.50\n2 item[2,c,10,0,g]=ink\n2 price[2,n,12,2,g]=        7.00\n";
  for (const TCase& c : cases) {
    Tprintdocument pd;
    pd.dbm = mgr.get();
    TProvidePrintdata p(prov.get());
    p.SetPrintdoc(&pd);
    p.StoreData = store.get();
    p.Parser = parser.get();
    p.XML = LoadXMLData(c.Xml);
    p.PrintTransaction();
    std::string expected = transaction;
    // The replaced entry keeps its place at the head of the list, so only the first line of the
    // expected text changes. Row 2 of "name" has no counterpart in the transaction and is appended
    // with the other source rows, under frame 99.
    if (!c.Expected.empty()) expected.replace(0, expected.find('\n') + 1, "99 name[1,c,0,0,s]=A1\n");
    EXPECT_EQ(Entries(pd), expected + c.Expected) << c.Xml;
  }
}

TEST_P(WordServer, TheDocumentTableNamesItsInputSqls) {
  Exec("create table DOCTABLE (DOCTABLEID int, DOCNAME varchar(20), DOCTYPE varchar(20))");
  Exec("create table INPUTSQL (INPUTSQLID int, TRANSID varchar(20), FIELDNAME varchar(20), SQLTEXT varchar(80))");
  Exec("insert into DOCTABLE values (5, 'Invoice', 'Sales'), (6, 'Other', 'Sales')");
  // The keys are in lower case here but "Invoice" and "Sales" in DOCTABLE. PostgreSQL compares
  // text by case, so the lookup has to level the case itself to find row 11.
  Exec("insert into INPUTSQL values (11, 'sales', 'invoice', 'select 1'), (12, 'sales', 'other', 'select 2')");
  TProvidePrintdata p(prov.get());
  p.SetDocTableId(5);
  EXPECT_EQ(p.DocTableId(), 5);
  EXPECT_EQ(p.DocName(), "Invoice");
  EXPECT_EQ(p.DocType(), "Sales");
  // The assertion ends the test on a null query, before the next lines read through the pointer.
  ASSERT_NE(p.InputSQLs(), nullptr);
  EXPECT_EQ(p.InputSQLs()->fieldbyname("INPUTSQLID")->AsString(), "11");
  EXPECT_EQ(p.InputSQLs()->fieldbyname("SQLTEXT")->AsString(), "select 1");
}

// Every test above runs once against each server, so its SQL has to be valid in both dialects.
INSTANTIATE_TEST_SUITE_P(Servers, WordServer, ::testing::Values("postgre", "mysql"));

}  // namespace
