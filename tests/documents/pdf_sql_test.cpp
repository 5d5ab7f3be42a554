// The record's values put into a data-source SQL on PostgreSQL and MariaDB:
// whatever a record holds, the statement does what it was written to do.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/documents/pdf_fixture.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

class PdfSql : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4pdf"; }
  void Prepare() override {
    Exec("create table pdf_vals (v varchar(60), n varchar(20))");
    const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>pdf_hdr</a5><a6>False</a6></dc1>";
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "",
                                      LoadXMLData("<root><header><a1>pd</a1></header>" + dc1 + Field("note") +
                                                  Field("tag") + "</root>"));
    store = std::make_unique<TStoreData>(sd.get(), "pd");
  }
  void TearDown() override {
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
};

TEST_P(PdfSql, RecordValuesCannotChangeTheStatement) {
  const std::vector<std::string> values = {"O'Brien", "C:\\temp\\x\\", "a'); delete from pdf_vals; --",
                                           "x -- y", "42", "v", "tag"};
  struct Template {
    std::string sql;
    // What the row holds for a value v.
    std::string (*want)(const std::string& v);
  } templates[] = {
      {"insert into pdf_vals (v, n) values ('{note}', 'q')", [](const std::string& v) { return v + ",q"; }},
      {"insert into pdf_vals (v, n) values ({note}, 'b')", [](const std::string& v) { return v + ",b"; }},
      {"insert into pdf_vals (v, n) values ('{ note }{', 'u')", [](const std::string& v) { return v + "{,u"; }},
  };
  pdftest::Probe p(mgr.get());
  p.storedata = store.get();
  for (const auto& v : values) {
    store->SubmitValue("note", 1, v, "", 0, 0, 0);
    store->SubmitValue("tag", 1, "T", "", 0, 0, 0);
    for (const auto& t : templates) {
      Exec("delete from pdf_vals");
      const std::string sql = p.FillSQLFields(t.sql);
      db->Session().Execute(sql, {});
      EXPECT_EQ(Rows("select v, n from pdf_vals"), t.want(v)) << t.sql << " with " << v << ": " << sql;
    }
  }
  // A plain name goes in as a name only where one is expected.
  store->SubmitValue("note", 1, "v", "", 0, 0, 0);
  Exec("delete from pdf_vals");
  Exec("insert into pdf_vals values ('one', 'x')");
  EXPECT_EQ(Column(p.FillSQLFields("select {note} from pdf_vals")), (std::vector<std::string>{"one"}));
  // Text without braces is left alone, and so is a "{" that is never closed.
  EXPECT_EQ(p.FillSQLFields("select 1"), "select 1");
  EXPECT_EQ(p.FillSQLFields("select '{x' from t"), "select '{x' from t");
}

INSTANTIATE_TEST_SUITE_P(Servers, PdfSql, ::testing::Values("postgre", "mysql"));

}  // namespace
