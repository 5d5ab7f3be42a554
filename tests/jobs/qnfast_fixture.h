#pragma once
// What the report-pack tests share: a service run on a project database of
// the test's own (PostgreSQL or MariaDB), the schema's "zudivivozurar" and
// "qnfastlink" (with EFONT, added where the schema lacks it), and a record in memory of the structure "qfdoc":
//
//   frame 1 "qfhdr" (header): custname, amount (n), note, pdf_password,
//                             pin (a password field)
//   frame 2 "qfline" (grid):  item, qty (n)
//   frame 3 "qfextra" (grid): code, weight (n), left without rows
//
// A runner is made as the print documents make one; its record loader
// notes each id and loads "cust" + id into custname.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/uQnfastRun.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace qnfasttest {

inline std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

inline std::string DocXml() {
  using sdtest::Field;
  return "<root><header><a1>qfdoc</a1><a2>Fast doc</a2></header>" + Frame(1, "qfhdr", false) + Field("custname") +
         Field("amount", "", "n") + Field("note") + Field("pdf_password") + Field("pin", "<a50>*</a50>") +
         Frame(2, "qfline", true) + Field("item") + Field("qty", "", "n") + Frame(3, "qfextra", true) +
         Field("code") + Field("weight", "", "n") + "</root>";
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Bytes no text column would keep: NUL, a quote, a backslash, high bytes.
inline std::string TemplateBytes() {
  std::string s = "<report>";
  s += std::string("\0\x01'\\\xff\xfe", 6);
  for (int i = 0; i < 300; ++i) s += "<band n=\"" + std::to_string(i) + "\"/>";
  return s + "</report>";
}

class QnfastTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5qnfast"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    KeepTrace(g);
  }
  void Prepare() override {
    Exec("create table qfhdr (qfhdrid bigint primary key, custname varchar(30), amount numeric(12,2), note "
         "varchar(60), pdf_password varchar(20), pin varchar(10))");
    Exec("create table qfline (qflineid bigint primary key, qfhdrid bigint, item varchar(20), qty numeric(10,2))");
    Exec("create table qfextra (qfextraid bigint primary key, qfhdrid bigint, code varchar(20), weight "
         "numeric(10,2))");
    if (!prov->FieldFound("efont", "qnfastlink")) Exec("alter table qnfastlink add efont varchar(1)");
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(DocXml()));
    store = std::make_unique<TStoreData>(sd.get(), "qfdoc");
  }
  void TearDown() override {
    store.reset();
    sd.reset();
    storetest::StoreServerTest::TearDown();
  }

  void Set(const std::string& field, int row, const std::string& value) {
    store->SubmitValue(field, row, value, "", 0, 0, 0);
  }

  // A runner as the print documents make one, writing into Out/.
  std::unique_ptr<TQnfastRun> NewRun(const std::string& report = "inv") {
    auto r = std::make_unique<TQnfastRun>(prov.get());
    r->storedata = store.get();
    r->Reportname = report;
    r->fastpath = StartPath() + "Out/";
    r->outfile = "";
    r->Structname = "qfdoc";
    r->SetRecid = [this](double id) {
      loaded.push_back(static_cast<int64_t>(id));
      Set("custname", 1, "cust" + IntToStr(static_cast<int64_t>(id)));
    };
    return r;
  }

  // The where text of a report as the run builds it.
  std::string Where(const std::string& report) const { return "lower(caption) = '" + report + "'"; }

  // Stores bytes as the template of report, in the compressed form.
  void StoreTemplate(const std::string& report, const std::string& bytes) {
    Exec("insert into zudivivozurar (caption, blobno) values ('" + report + "', 1)");
    WriteFile("design.src", bytes);
    NewRun(report)->WriteFastReport(Where(report), StartPath() + "design.src", StartPath() + "design.tmp");
  }
  // One row of the split form (or an uncompressed whole row).
  void StorePart(const std::string& report, int blobno, const std::string& bytes) {
    const std::string lit = db->Pg() ? "decode('" + Hex(bytes) + "', 'hex')" : "unhex('" + Hex(bytes) + "')";
    Exec("insert into zudivivozurar (caption, blobno, design) values ('" + report + "', " + std::to_string(blobno) +
         ", " + lit + ")");
  }
  void Link(const std::string& report, const std::string& output, const std::string& efont = "") {
    Exec("insert into qnfastlink (transid, caption, output, efont) values ('qfdoc', '" + report + "', '" + output +
         "', '" + efont + "')");
  }
  // The design column of a stored row, as bytes.
  std::string Design(const std::string& report, int blobno) {
    const std::string hex = db->Pg() ? "encode(design, 'hex')" : "hex(design)";
    return Unhex(db->Value("select " + hex + " from zudivivozurar where caption = '" + report +
                           "' and blobno = " + std::to_string(blobno)));
  }
  // Files left in the template work folder.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> out;
    const auto folder = Dir() / "Out" / "frxtemp";
    if (std::filesystem::exists(folder))
      for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string TraceText() const {
    std::string all;
    for (const auto& l : trace) all += l + "\n";
    return all;
  }
  // The message a run fails with.
  static std::string Failure(TQnfastRun& r) {
    try {
      r.PrintQnreport();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no failure)";
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::vector<int64_t> loaded;
};

inline std::string KindName(const ::testing::TestParamInfo<std::string>& p) {
  return p.param == "postgre" ? "PostgreSQL" : "MariaDB";
}

}  // namespace qnfasttest
