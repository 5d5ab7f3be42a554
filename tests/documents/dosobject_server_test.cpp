// Datasource SQLs of a text document on PostgreSQL and MariaDB: bound from
// the transaction's first row through the validator, read row by row into a
// table, and the failures of a source that is not there.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/uDosObject.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

// Runs a text document against a live database server, once for each server name in the
// instantiation at the end. Prepare creates the tables, then builds the definition, the record and
// the validator in that order, since each later object is given an earlier one. Make points a new
// document at them and adds the datasource elements and template lines; the tests then call
// PrepareDoc and compare the saved inv.txt or the error log.
class DosServer : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h8dos"; }
  void Prepare() override {
    Exec("create table dt_lines (cname varchar(20), code varchar(10), amount numeric(10,2))");
    // The row of 'other' shows that the name is bound: the total expected below is 10 + 20.5 +
    // 1000 = 1030.5, and with that row it would be 1035.5.
    Exec("insert into dt_lines values ('acme', 'A1', 10), ('acme', 'B2', 20.5), ('acme', 'C3', 1000), "
         "('other', 'X9', 5)");
    Exec("create table dt_cust (custid int, label varchar(20))");
    Exec("insert into dt_cust values (1, 'First'), (2, 'Second')");
    const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>dt_hdr</a5><a6>False</a6></dc1>";
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData("<root><header><a1>dt</a1></header>" + dc1 +
                                                                           Field("name") + Field("cust", "", "n") +
                                                                           "</root>"));
    store = std::make_unique<TStoreData>(sd.get(), "dt");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    store->SubmitValue("name", 1, "acme", "", 0, 0, 0);
    // The value 2 reaches :id__cust of the customer query, so the header must read "Second" and
    // not "First".
    store->SubmitValue("cust", 1, "2", "", 0, 0, 0);
    // As a loaded record stands: its header row registered with the parser.
    val->RegRow(1, 1);
  }
  // The document goes first because it was handed the validator and the store, the definition
  // after both, and the base class last.
  void TearDown() override {
    doc.reset();
    val.reset();
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }
  // A second call destroys the document of the first, so a reference returned earlier must not be
  // used after it.
  TDosObject& Make(const std::string& sources, const std::vector<std::string>& tmpl) {
    doc = std::make_unique<TDosObject>();
    doc->dbm = mgr.get();
    doc->StoreData = store.get();
    doc->validate = val.get();
    doc->formname = "inv";
    // Held in a member so that the parsed XML behind DSourceNode outlives this call.
    sourceDoc = LoadXMLData("<datasource>" + sources + "</datasource>");
    doc->DSourceNode = sourceDoc->DocumentElement();
    for (const auto& l : tmpl) doc->FormatLines.Add(l);
    return *doc;
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
  std::unique_ptr<TDosObject> doc;
  IXMLDocument sourceDoc;
};

// The sort by code fixes the row order, which the comparison of the whole file relies on.
const char* kLines = "<sql1>select code, amount from dt_lines where cname = :name order by code</sql1>";
const char* kCust = "<sql2>select label from dt_cust where custid = :id__cust</sql2>";

TEST_P(DosServer, DatasourcesBoundFromTheFirstRowFillTheTable) {
  // A blank SQL is no dataset: the customer query is still "sql2".
  TDosObject& d = Make(std::string(kLines) + "<sql3>  </sql3>" + kCust,
                       {"<ph>", "Customer {sql2.label}", "</ph>", "<table name=lines source=sql1>",
                        "{code} {amount}", "<tf>", "Total {#amount}", "</tf>", "</table>"});
  d.AutoGrow = true;
  d.PrepareDoc();
  // A field is as wide as its placeholder with the braces: {amount} has 8 characters, so 10 stands
  // after six blanks.
  EXPECT_EQ(ReadFile("inv.txt"),
            "Customer Second      \r\n"
            "A1           10\r\n"
            "B2         20.5\r\n"
            "C3         1000\r\n"
            "Total   1030.5\r\n"
            "\r\nPage No 1/1\r\n\x0c\r\n\r\n");
  EXPECT_EQ(d.pCDSList.size(), 2u);
  EXPECT_EQ(d.runtblslist.CommaText(), "lines=3");
}

TEST_P(DosServer, ASourceWithoutItsDatasetFailsTheDocument) {
  TDosObject& d = Make(kLines, {"<table name=t source=sql2>", "{label}", "</table>"});
  EXPECT_THROW(d.PrepareDoc(), EStringListError);
  EXPECT_FALSE(std::filesystem::exists(Dir() / "inv.txt"));
}

TEST_P(DosServer, AMissingColumnGivesBlanksAndTheErrorLog) {
  TDosObject& d = Make(kLines, {"<ph>", "[{sql1.nosuch}]", "</ph>"});
  d.PrepareDoc();
  // {sql1.nosuch} has 13 characters: 13 blanks, two brackets and the line end make the 17
  // compared.
  EXPECT_EQ(ReadFile("inv.txt").substr(0, 17), "[             ]\r\n");
  const std::string log = ErrorLog();
  const size_t failure = log.find("\\uDosObject\\ReplaceValue - Field 'nosuch' not found");
  const size_t message = log.find("\\uDosObject\\ReplaceValue - 'sql1' not found.");
  EXPECT_NE(failure, std::string::npos) << log;
  EXPECT_NE(message, std::string::npos) << log;
  EXPECT_LT(failure, message);
}

INSTANTIATE_TEST_SUITE_P(Servers, DosServer, ::testing::Values("postgre", "mysql"));

}  // namespace
