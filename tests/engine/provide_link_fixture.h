#pragma once
// What the generated-document map tests share: a project database of the
// test's own with small structures stored in its "tstructs" table, their
// tables, a source document's store set up as the transaction engine sets
// it, and the engine's order of calls: the source's save, then the maps,
// inside a database transaction that the fixture opens and commits.
//
// Source "sord": frame 1 on "sohdr" (docno, company, ctl, amount), frame 2 a
// grid on "soline" (item, qty, grp, ok).
// Targets: "sinv" (frame 1 on "sihdr": invno, srcid, total; frame 2 a grid
// on "siline": item, qty), "spick" (frame 1 on "sphdr": item, qty, lineid)
// and "snote" (frame 1 on "snhdr": ref, invid).

#include <memory>
#include <string>
#include <vector>

#include "engine/uProvideLink.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace pltest {

// A saved field that may stay empty and is not checked for duplicates.
inline std::string Fld(const std::string& name, const std::string& type = "c", const std::string& extra = "") {
  return "<" + name + " cat=\"field\">" + extra + "<a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>20</a4><a5>0</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15>"
         "<a7><a22/></a7></" + name + ">";
}

inline std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a1>dc" + n + "</a1><a3>" + n + "</a3><a5>" + table + "</a5><a6>" +
         (grid ? "True" : "False") + "</a6><a17>True</a17></dc" + n + ">";
}

// A gen map node; extra holds its other properties (a4, a5, a7, a8, ...).
inline std::string GenMap(const std::string& name, const std::string& target, const std::string& extra,
                          const std::string& active = "True") {
  return "<" + name + " cat=\"genmap\"><a1>" + name + "</a1><a3>" + target + "</a3><a6>" + active + "</a6>" +
         extra + "</" + name + ">";
}

// Mapping elements: target field, source text, attributes.
inline std::string M(const std::string& target, const std::string& source, const std::string& attrs = "") {
  return "<" + target + " type=\"field\"" + attrs + ">" + source + "</" + target + ">";
}
inline std::string A8(const std::string& elements) { return "<a8>" + elements + "</a8>"; }
inline std::string A9(const std::vector<std::string>& lines) {
  std::string s = "<a9>";
  for (const auto& l : lines) s += "<l>" + l + "</l>";
  return s + "</a9>";
}

inline std::string Structure(const std::string& transid, const std::string& body, const std::string& header = "") {
  return "<root><header><a1>" + transid + "</a1><a2>" + transid + "</a2>" + header + "</header>" + body + "</root>";
}

inline std::string SourceBody() {
  return Frame(1, "sohdr", false) + Fld("docno") + Fld("company") + Fld("ctl") + Fld("amount", "n") +
         Frame(2, "soline", true) + Fld("item") + Fld("qty", "n") + Fld("grp") + Fld("ok");
}
inline std::string InvoiceBody() {
  return Frame(1, "sihdr", false) + Fld("invno") + Fld("srcid", "n") + Fld("total", "n") + Frame(2, "siline", true) +
         Fld("item") + Fld("qty", "n");
}
inline std::string PickBody() { return Frame(1, "sphdr", false) + Fld("item") + Fld("qty", "n") + Fld("lineid", "n"); }
inline std::string NoteBody() { return Frame(1, "snhdr", false) + Fld("ref") + Fld("invid", "n"); }

// Into target row 1 from the source row being posted.
inline const std::string kPosted = " trow=\"1\" srow=\"0\"";

// The usual maps: the document's header and lines into an invoice, each
// source line into a pick document keyed by the line's record id.
inline std::string InvoiceMap(const std::string& name = "toinv", const std::string& extra = "") {
  return GenMap(name, "sinv",
                A8(M("invno", "docno") + M("srcid", "sourcerecordid") + M("total", "amount") + M("item", "item") +
                   M("qty", "qty")) +
                    extra);
}
inline std::string PickMap(const std::string& extra = "") {
  return GenMap("topick", "spick",
                "<a4>dc2</a4>" +
                    A8(M("item", "item", kPosted) + M("qty", "qty", kPosted) + M("lineid", "sourcerecordid", kPosted)) +
                    extra);
}
// A header field's rows follow the source field of the last element of its
// frame, so the keyword goes first.
inline std::string NoteMap() { return GenMap("tonote", "snote", A8(M("invid", "sourcerecordid") + M("ref", "invno"))); }

// The link with its protected steps in reach of the mapping tests.
class TProbeLink : public TProvideLink {
 public:
  using TProvideLink::MapFields;
  using TProvideLink::SetCurrent;
  using TProvideLink::TProvideLink;
};

class LinkServerTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h20link"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    g.SiteNo = 1;
    KeepTrace(g);
  }
  void Prepare() override {
    MakeTables("");
    Store("sinv", Structure("sinv", InvoiceBody()));
    Store("spick", Structure("spick", PickBody()));
    Store("snote", Structure("snote", NoteBody()));
  }
  void TearDown() override {
    link.reset();
    src.reset();
    sd.reset();
    for (const auto& s : schemas) {
      try {
        Exec(std::string(Pg() ? "drop schema " + s + " cascade" : "drop database " + s));
      } catch (...) {
      }
    }
    storetest::StoreServerTest::TearDown();
  }

  bool Pg() const { return GetParam() == "postgre"; }
  std::string Ts() const { return Pg() ? "timestamp" : "datetime"; }

  // The tables of every structure, in schema prefix ("" or "name.").
  void MakeTables(const std::string& prefix) {
    const std::string doc = "mapname varchar(20), sourceid bigint, cancel varchar(1), cancelremarks varchar(100), "
                            "username varchar(30), modifiedon " + Ts() + ", ";
    Exec("create table " + prefix + "sohdr (sohdrid bigint primary key, " + doc +
         "docno varchar(20), company varchar(40), ctl varchar(1), amount numeric(14,2))");
    Exec("create table " + prefix + "soline (solineid bigint primary key, sohdrid bigint, solinerow integer, "
         "item varchar(20), qty numeric(14,2), grp varchar(20), ok varchar(1))");
    Exec("create table " + prefix + "sihdr (sihdrid bigint primary key, " + doc +
         "invno varchar(20), srcid numeric(20), total numeric(14,2))");
    Exec("create table " + prefix + "siline (silineid bigint primary key, sihdrid bigint, silinerow integer, "
         "item varchar(20), qty numeric(14,2))");
    Exec("create table " + prefix + "sphdr (sphdrid bigint primary key, " + doc +
         "item varchar(20), qty numeric(14,2), lineid numeric(20))");
    Exec("create table " + prefix + "snhdr (snhdrid bigint primary key, " + doc + "ref varchar(20), invid numeric(20))");
  }
  // A schema (a database on MariaDB) of the test's own with the tables,
  // known to the application through "qnschema".
  std::string MakeCompany() {
    const std::string name = dbmtest::UniqueName("h20co");
    Exec(std::string(Pg() ? "create schema " : "create database ") + name);
    schemas.push_back(name);
    MakeTables(name + ".");
    Exec("insert into qnschema (transid, schemaname) values ('sinv', '" + name + "')");
    return name;
  }

  void Store(const std::string& transid, const std::string& xml) {
    prov->SetStructure("tstructs", transid, transid, LoadXMLData(xml), false);
  }
  // The source structure with the given maps, its store and its maps.
  void Open(const std::string& maps, const std::string& transid = "sord") {
    Store(transid, Structure(transid, SourceBody() + maps));
    Reopen(transid);
  }
  void Reopen(const std::string& transid = "sord") {
    link.reset();
    src.reset();
    sd = std::make_unique<TStructDef>(prov.get(), transid, "", "");
    src = std::make_unique<TStoreData>(sd.get(), sd->Transid);
    src->SetPrimaryTableName(sd->PrimaryTable);
    src->SetCompanyName(sd->SchemaName);
    src->Setsiteno(gf->SiteNo);
    src->UserName = "ravi";
    link = std::make_unique<TProbeLink>(sd.get());
    link->ParentStoreData = src.get();
    link->WorkFlow = "approve";
  }

  void Header(const std::string& docno, const std::string& amount, const std::string& company = "",
              const std::string& ctl = "t") {
    src->SubmitValue("docno", 1, docno, "", 0, 0, 0);
    src->SubmitValue("amount", 1, amount, "", 0, 0, 0);
    src->SubmitValue("company", 1, company, "", 0, 0, 0);
    src->SubmitValue("ctl", 1, ctl, "", 0, 0, 0);
  }
  void Line(int row, const std::string& item, const std::string& qty, const std::string& grp = "",
            const std::string& ok = "t") {
    src->SubmitValue("item", row, item, "", 0, 0, 0);
    src->SubmitValue("qty", row, qty, "", 0, 0, 0);
    src->SubmitValue("grp", row, grp, "", 0, 0, 0);
    src->SubmitValue("ok", row, ok, "", 0, 0, 0);
  }

  // The engine's save: the source, then its maps (Modify when the source
  // existed before), then the source's end of save.
  int64_t Save() {
    const bool modify = src->LastSavedRecordId != 0;
    InTransaction([&] {
      src->StoreTrans();
      link->Modify = modify;
      EXPECT_TRUE(link->SaveLinkTrans(src->LastSavedRecordId));
    });
    const int64_t id = src->LastSavedRecordId;
    src->EndSave();
    return id;
  }
  void Load(int64_t id) { src->LoadTrans(id); }
  void Delete(int64_t id) {
    Load(id);
    InTransaction([&] {
      src->DeleteTrans(id);
      link->CancelTrans = false;
      EXPECT_TRUE(link->DeleteLinkTrans(id));
    });
  }
  void Cancel(int64_t id, const std::string& remarks) {
    Load(id);
    InTransaction([&] {
      src->CancelTrans(remarks);
      link->CancelRemarks = remarks;
      link->CancelTrans = true;
      EXPECT_TRUE(link->DeleteLinkTrans(id));
      link->CancelTrans = false;
    });
  }

  std::string Value(const std::string& sql) { return db->Value(sql); }
  std::string Id(int64_t id) const { return std::to_string(id); }
  // The record id of a source grid row as the store holds it.
  int64_t LineId(int row) const { return TProvideLink::GetRowRecordId(*src, 2, row); }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> src;
  std::unique_ptr<TProbeLink> link;
  std::vector<std::string> schemas;
};

}  // namespace pltest
