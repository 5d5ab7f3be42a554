#pragma once
// What the transaction engine's tests share: a connected service run on a
// project database of the test's own (PostgreSQL or MariaDB) and a stored
// document "dcdoc" saved with SetStructure:
//
//   frame 1 "dchdr" (primary): docno, docdate, acccode, pin (a password)
//   frame 2 "dcline" (grid):   item (column of 5 characters), qty with a
//                              validation expression, rate, amount = qty*rate
//   frame 3 "dcfoot":          doctotal = Total({amount}), remarks
//
// with history on, one master-detail map adding doctotal to the balance of the
// "dcacct" row whose acccode the document names, and one generated-document
// map posting docno and doctotal as a "dcgen" document (table "dcgenhdr").
// The tree variant "dctree" keeps its records in the tree "dct".
//
// The engine never begins, commits or rolls back a transaction: the tests
// do, as every caller of the engine does.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"

namespace dbcalltest {

inline std::string Saved(const std::string& name, const std::string& type, const std::string& extra = "") {
  return sdtest::Field(name, extra + "<a12>True</a12>", type);
}
inline std::string Calculated(const std::string& name, const std::string& expr) {
  return Saved(name, "n", "<a6>to be calculated</a6><a13>" + expr + "</a13>");
}
inline std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

inline std::string DocXml(const std::string& rootAttrs = "", const std::string& transid = "dcdoc",
                          const std::string& extraHeaderFields = "") {
  return "<root" + rootAttrs + "><header><a1>" + transid +
         "</a1><a2>Engine doc</a2><a6 track=\"t\" ausers=\"t\" aflds=\"t\"/></header>" + Frame(1, "dchdr", false) +
         Saved("docno", "c") + Saved("docdate", "d") + Saved("acccode", "c") +
         Saved("pin", "c", "<a9>True</a9><a50>*</a50>") + extraHeaderFields + Frame(2, "dcline", true) +
         Saved("item", "c") + Saved("qty", "n", "<a14>iif(qty&gt;0,{T},{ must be above zero})</a14>") +
         Saved("rate", "n") + Calculated("amount", "qty*rate") + Frame(3, "dcfoot", false) +
         Calculated("doctotal", "Total({amount})") + Saved("remarks", "c", "<a9>True</a9>") +
         "<mm1 cat=\"mdmap\"><a3>dcacct</a3><a4>balance</a4><a5>doctotal</a5><a6>acccode</a6><a7>acccode</a7>"
         "<a8>dcacct</a8><a9>Add</a9><a14>2</a14><a16>False</a16></mm1>"
         "<gm1 cat=\"genmap\"><a1>gm1</a1><a3>dcgen</a3><a4>dc1</a4><a6>True</a6>"
         "<a8><gdocno type=\"field\">docno</gdocno><gtotal type=\"field\">doctotal</gtotal></a8></gm1>"
         "</root>";
}

// Text as XML element content.
inline std::string XmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// A step that runs the lines as a "scripts" task (task: its stored name).
inline std::string ScriptStep(const std::vector<std::string>& lines, const std::string& task = "scripts") {
  std::string s = "<s op=\"5\" task=\"" + task + "\"><p><script>";
  for (const auto& l : lines) s += "<l>" + XmlText(l) + "</l>";
  return s + "</script></p></s>";
}

// An action of the "actions" element: bound to the event apply (and the
// element applyon), its steps as given. localnum makes the action engine
// read each task from its own step, as stored event actions are.
inline std::string Action(const std::string& name, const std::string& apply, const std::string& steps,
                          const std::string& applyon = "") {
  return "<" + name + " localnum=\"1\"" + (apply.empty() ? "" : " apply=\"" + apply + "\"") +
         (applyon.empty() ? "" : " applyon=\"" + applyon + "\"") + ">" + steps + "</" + name + ">";
}

// A script line that notes tag and the parser's record id in "evlog".
inline std::string Note(const std::string& tag) {
  return "firesql({w},{insert into evlog (tag, recid) values ('" + tag + "', :recordid)})";
}

// The document with an "actions" element holding the given actions.
inline std::string WithActions(std::string xml, const std::string& actions) {
  xml.insert(xml.rfind("</root>"), "<actions>" + actions + "</actions>");
  return xml;
}

inline std::string GenXml() {
  return "<root><header><a1>dcgen</a1><a2>Engine gen</a2></header>" + Frame(1, "dcgenhdr", false) +
         Saved("gdocno", "c") + Saved("gtotal", "n") + "</root>";
}

class DbCallTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h23dbcall"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    g.SiteNo = 3;
    g.SessionId = "h23-session";
    KeepTrace(g);
  }
  void Prepare() override {
    const bool pg = db->Pg();
    const std::string ts = pg ? "timestamp" : "datetime";
    const std::string memo = pg ? "text" : "longtext";
    Exec("create table dchdr (dchdrid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(100), createdon " + ts + ", createdby varchar(30), modifiedon " + ts +
         ", username varchar(30), siteno integer, docno varchar(20), docdate " + ts +
         ", acccode varchar(10), pin varchar(10))");
    Exec("create table dcline (dclineid bigint primary key, dchdrid bigint, dclinerow integer, item varchar(5), "
         "qty numeric(10,3), rate numeric(10,2), amount numeric(14,2))");
    Exec("create table dcfoot (dcfootid bigint primary key, dchdrid bigint, doctotal numeric(14,2), remarks "
         "varchar(50))");
    Exec("create table dcdochistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), "
         "changedvalue " + memo + ", blobno numeric(3))");
    Exec("create table dcacct (dcacctid bigint primary key, acccode varchar(10), balance numeric(14,2))");
    Exec("insert into dcacct values (1, 'A1', 100)");
    Exec("create table dcgenhdr (dcgenhdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
         "varchar(1), cancelremarks varchar(100), username varchar(30), modifiedon " + ts +
         ", gdocno varchar(20), gtotal numeric(14,2))");
    Exec("drop table qnschema");
    Exec("create table qnschema (transid varchar(30), schemaname varchar(30))");
    Exec("create table transdefmaster (transid varchar(30), transdesc varchar(60))");
    Exec("insert into transdefmaster values ('dcdoc', 'Engine doc')");
    prov->SetStructure("tstructs", "dcdoc", "Engine doc", LoadXMLData(DocXml()), false);
    prov->SetStructure("tstructs", "dcgen", "Engine gen", LoadXMLData(GenXml()), false);
  }

  // A variant of the document stored under its own type, with the history
  // table its saves write.
  void StoreDoc(const std::string& transid, const std::string& xml) {
    prov->SetStructure("tstructs", transid, transid, LoadXMLData(xml), false);
    Exec("create table " + transid + "history (recordid numeric(15), modno numeric(3), transdeleted varchar(1), "
         "changedvalue " + std::string(db->Pg() ? "text" : "longtext") + ", blobno numeric(3))");
  }
  // The rows "evlog" holds: tag:recid, in the order written.
  void MakeEvLog() { Exec("create table evlog (n serial, tag varchar(20), recid bigint)"); }
  std::string EvLog() {
    std::string all;
    for (const auto& r : Column("select " + Concat("tag", "':'", "recid") + " from evlog order by n"))
      all += r + ",";
    return all;
  }
  std::string Concat(const std::string& a, const std::string& b, const std::string& c) const {
    return db->Pg() ? a + " || " + b + " || " + c : "concat(" + a + ", " + b + ", " + c + ")";
  }

  // An engine as its callers make it.
  std::unique_ptr<TDbCall> NewCall(const std::string& transid = "dcdoc") {
    auto c = std::make_unique<TDbCall>();
    c->Dbm = mgr.get();
    c->qnprovider = prov.get();
    c->Settransid(transid);
    return c;
  }

  static void Header(TDbCall& c, const std::string& docno, const std::string& acc = "A1") {
    c.SubmitValue("docno", docno, "", 0, 0, 0);
    c.SubmitValue("docdate", "05/03/2024", "", 0, 0, 0);
    c.SubmitValue("acccode", acc, "", 0, 0, 0);
    c.SubmitValue("pin", "4711", "", 0, 0, 0);
  }
  static void Line(TDbCall& c, const std::string& item, const std::string& qty, const std::string& rate) {
    c.SubmitValue("item", item, "", 0, 0, 0);
    c.SubmitValue("qty", qty, "", 0, 0, 0);
    c.SubmitValue("rate", rate, "", 0, 0, 0);
  }


  // A new record with two lines (2 x 10 + 3 x 5 = 35), validated and saved
  // in a committed transaction; its record id.
  int64_t SaveNew(TDbCall& c, const std::string& docno) {
    Header(c, docno);
    Line(c, "bolt", "2", "10");
    Line(c, "nut", "3", "5");
    const std::string err = c.ValidateData();
    EXPECT_EQ(err, "");
    InTransaction([&] { c.SaveData(); });
    return c.LastSavedId;
  }

  // Every table a save, delete or cancel of "dcdoc" may touch.
  std::string Dump() {
    std::string all;
    for (const char* t : {"dchdr", "dcline", "dcfoot", "dcdochistory", "dcacct", "dcgenhdr", "qntranscontrol"})
      all += std::string(t) + ":" + Rows(std::string("select * from ") + t + " order by 1,2") + "\n";
    return all;
  }
  static std::string Id(int64_t id) { return IntToStr(id); }
  // A lock row of another session on the record.
  void HeldBy(const std::string& user, int64_t id) {
    Exec("insert into qntranscontrol (username, sessionid, transid, recordid) values ('" + user +
         "', 'other-session', 'dcdoc', " + Id(id) + ")");
  }
};

}  // namespace dbcalltest
