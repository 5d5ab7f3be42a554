#pragma once
// What the print-document tests share: a service run on a project database
// of the test's own (PostgreSQL or MariaDB) with the structure "pdinv"
//
//   frame 1 "pdhdr": invno, cust, amount (n), form, outname and
//                    customer_document_file_name (a name longer than 25)
//
// and three records 101 to 103 entered straight into the table; print
// forms stored through SetPrintTemplate (Word templates made by python-docx,
// text templates written as given), PDF definitions of one text line, and
// readers of what the documents hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "engine/uDbCall.h"
#include "jobs/uPrintDocs.h"
#include "platform/os/Process.h"
#include "platform/xml/XmlDom.h"
#include "tests/platform/pdf_tools.h"
#include "tests/platform/word_support.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace printdocstest {

// A saved field, 40 characters wide (numbers 12 with 2 decimals).
inline std::string Saved(const std::string& name, const std::string& type = "c") {
  return sdtest::Field(name, type == "n" ? "<a12>True</a12><a4>12</a4><a5>2</a5>" : "<a12>True</a12><a4>40</a4>",
                       type);
}

inline std::string DocXml() {
  return "<root><header><a1>pdinv</a1><a2>Invoices</a2></header>"
         "<dc1 cat=\"dc\"><a3>1</a3><a5>pdhdr</a5><a6>False</a6></dc1>" +
         Saved("invno") + Saved("cust") + Saved("amount", "n") + Saved("form") + Saved("outname") +
         Saved("customer_document_file_name") + "</root>";
}

// A PDF definition whose one body line shows the record's number and customer.
inline std::string PdfXml(const std::string& line = "Invoice {invno} for {cust}") {
  return "<root><reportheader height=\"40\"></reportheader><reportfooter height=\"40\"></reportfooter>"
         "<page><controls height=\"600\"><p1><t1 name=\"t1\" type=\"textbox\" top=\"10\" left=\"10\" "
         "width=\"400\" height=\"14\" bold=\"false\" italic=\"false\" constant=\"" + line +
         "\"/></p1></controls><pageheader height=\"30\"></pageheader><pagefooter height=\"30\"></pagefooter>"
         "</page></root>";
}

class PrintDocsTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "hdprintdocs"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    KeepTrace(g);
  }
  void Prepare() override {
    const std::string ts = db->Pg() ? "timestamp" : "datetime";
    Exec("create table pdhdr (pdhdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel varchar(1), "
         "cancelremarks varchar(100), createdon " + ts + " NULL, createdby varchar(30), modifiedon " + ts +
         " NULL, username varchar(30), siteno integer, invno varchar(20), cust varchar(40), amount numeric(12,2), "
         "form varchar(60), outname varchar(200), customer_document_file_name varchar(200))");
    Exec("insert into pdhdr (pdhdrid, invno, cust, amount, form, outname, customer_document_file_name) values "
         "(101, 'INV-101', 'Acme Traders', 12.5, 'invoice', 'inv101.docx', 'long101'), "
         "(102, 'INV-102', 'Bolt and Nut', 7, 'nosuchform', '../escape.docx', '/etc/escape'), "
         "(103, 'INV-103', 'Cord Works', 99.75, '', '', '')");
    prov->SetStructure("tstructs", "pdinv", "Invoices", LoadXMLData(DocXml()), false);
    parser = std::make_unique<TGelmarEVAL>(prov.get());
  }
  void TearDown() override {
    calls.clear();
    parser.reset();
    StoreServerTest::TearDown();
  }

  // The engine of "pdinv" with record id loaded, as a caller holds a record in memory.
  TDbCall& Loaded(int64_t id) {
    auto c = std::make_unique<TDbCall>();
    c->Dbm = mgr.get();
    c->qnprovider = prov.get();
    c->Settransid("pdinv");
    c->LoadData(id);
    calls.push_back(std::move(c));
    return *calls.back();
  }
  // A producer of the run, for the record in memory when one is given.
  std::unique_ptr<TPrintDocs> Docs(TDbCall* record = nullptr) {
    auto d = std::make_unique<TPrintDocs>();
    d->Zyv = prov.get();
    d->Transid = "pdinv";
    d->parser = parser.get();
    if (record) d->storedata = record->StoreData.get();
    return d;
  }

  // A Word template of three lines with the record's markers and one of a
  // data-source column.
  void MakeWordTemplate(const std::string& path, const std::string& heading = "Invoice") {
    const TProcessResult r = RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, docx\nd = docx.Document()\nd.add_paragraph(sys.argv[2] + ' ~invno')\n"
         "d.add_paragraph('Customer ~cust')\nd.add_paragraph('Note ~note')\nd.save(sys.argv[1])\n",
         path, heading});
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  }
  // Stores print form name of doctype with the template file under "Docs",
  // then removes the file: a print must write it from the database. A copy
  // stays as "stored-" + filename.
  void StoreForm(const std::string& name, const std::string& doctype, const std::string& filename,
                 const std::string& templateBytes, const std::string& props = "",
                 const std::string& datasource = "") {
    std::filesystem::create_directories(Dir() / "Docs");
    const std::string path = StartPath() + "Docs/" + filename;
    if (doctype == "M" && templateBytes.empty())
      MakeWordTemplate(path);
    else
      WriteFile("Docs/" + filename, templateBytes);
    std::filesystem::copy_file(path, StartPath() + "stored-" + filename,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string xml = "<root doctype=\"" + doctype + "\" filename=\"" + filename + "\">" +
                            (props.empty() ? "" : "<props>" + props + "</props>") + datasource + "</root>";
    prov->SetPrintTemplate(name, "pdinv", doctype, LoadXMLData(xml));
    std::filesystem::remove(path);
  }
  void StorePdf(const std::string& name, const std::string& xml = PdfXml()) {
    prov->SetStructure("pdfprops", name, name, LoadXMLData(xml), false);
    Exec("update pdfprops set transid = 'pdinv' where name = '" + name + "'");
  }

  // The message the call fails with; "(no failure)" when it does not.
  template <class F>
  static std::string Failure(F f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no failure)";
  }
  std::string TraceText() const {
    std::string all;
    for (const auto& l : trace) all += l + "\n";
    return all;
  }
  bool Traced(const std::string& line) const {
    for (const auto& l : trace)
      if (l == line) return true;
    return false;
  }
  // The error log's lines.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::string all = ErrorLog(), line;
    for (char c : all) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return out;
  }
  // The document's paragraphs as python-docx reads them.
  static std::string WordText(const std::string& file) { return wordtest::ReadBack(file); }

  std::unique_ptr<TGelmarEVAL> parser;
  std::vector<std::unique_ptr<TDbCall>> calls;
};

inline std::string KindName(const ::testing::TestParamInfo<std::string>& p) {
  return p.param == "postgre" ? "PostgreSQL" : "MariaDB";
}

}  // namespace printdocstest
