#pragma once
// What the load, save, delete and cancel tests of the value store share: a
// connected service run on a project database of the test's own
// (PostgreSQL or MariaDB), a statement log in front of the run's driver
// connection, the tables of a small document made by the test itself, and
// the order in which the transaction engine drives the store: settings,
// values, then the save inside a database transaction that the harness
// opens and commits or rolls back.
//
// The document "sdoc": frame 1 on "sdhdr" (the primary table, with the
// bookkeeping columns), frame 2 a grid on "sdline" (only "username" of the
// bookkeeping columns), frame 3 on "sdnote" (none of them).

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/SqlLog.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace storeharness {

inline std::string Saved(const std::string& name, const std::string& type, const std::string& extra = "") {
  return sdtest::Field(name, extra + "<a12>True</a12>", type);
}

inline std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

// header: extra header properties (a4 save control, a5 delete control,
// a24 schema).
inline std::string DocXml(const std::string& header = "", const std::string& hdrExtra = "") {
  return "<root><header><a1>sdoc</a1><a2>Sales doc</a2>" + header + "</header>" + Frame(1, "sdhdr", false) +
         Saved("docno", "c") + Saved("docdate", "d") + Saved("amount", "n") + Saved("pin", "c", "<a50>*</a50>") +
         hdrExtra + sdtest::Field("olddocno", "", "c") + Frame(2, "sdline", true) + Saved("item", "c") +
         Saved("qty", "n") + Frame(3, "sdnote", false) + Saved("remarks", "c") + "</root>";
}

// Statements as the tests compare them: placeholders of either kind as "?".
inline std::string Normal(const std::string& sql) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '$' && i + 1 < sql.size() && isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      out += '?';
      while (i + 1 < sql.size() && isdigit(static_cast<unsigned char>(sql[i + 1]))) ++i;
    } else if (sql[i] != '\r' && sql[i] != '\n') {
      out += sql[i];
    }
  }
  return out;
}

struct TestStore : TStoreData {
  using TStoreData::PrimaryTableId;
  using TStoreData::TStoreData;
};

// A map link that notes what it is asked to post.
class TNotingMap : public TMDMapLink {
 public:
  void DeleteRow(const std::string&, int, int) override {}
  void Submit(const std::string& TransType, bool Delete) override {
    calls.push_back(TransType + (Delete ? " delete" : " post"));
  }
  std::vector<std::string> calls;
};

class StoreHarness : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h10store"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    g.SiteNo = 3;
    KeepTrace(g);
  }
  // The tables; a test that needs others makes them before its store.
  void Prepare() override {
    const bool pg = db->Pg();
    const std::string id = pg ? "bigint" : "bigint";
    const std::string ts = pg ? "timestamp" : "datetime";
    Exec("create table sdhdr (sdhdrid " + id + " primary key, sourceid " + id +
         ", cancel varchar(1), cancelremarks varchar(100), createdon " + ts + ", createdby varchar(30), modifiedon " +
         ts + ", username varchar(30), siteno integer, docno varchar(20), docdate " + ts +
         ", amount numeric(14,2), pin varchar(10), zyv_parentcontrol integer)");
    Exec("create table sdline (sdlineid " + id + " primary key, sdhdrid " + id +
         ", sdlinerow integer, username varchar(30), item varchar(5), qty numeric(10,3))");
    Exec("create table sdnote (sdnoteid " + id + " primary key, sdhdrid " + id + ", remarks varchar(50))");
    auto* c = mgr->Connection;
    auto logged = std::make_unique<TLoggedConnection>(std::move(c->dbx));
    log = logged.get();
    c->dbx = std::move(logged);
  }

  std::unique_ptr<TStructDef> Def(const std::string& xml) {
    return std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(xml));
  }
  // A store as the transaction engine sets it up.
  std::unique_ptr<TestStore> NewStore(TStructDef& sd) {
    auto s = std::make_unique<TestStore>(&sd, sd.Transid);
    s->SetPrimaryTableName(sd.PrimaryTable);
    s->SetCompanyName(sd.SchemaName);
    s->Setsiteno(gf->SiteNo);
    s->ControlField = sd.savecontrol;
    s->DeleteControl = sd.delcontrol;
    s->UserName = "ravi";
    return s;
  }
  static void Header(TStoreData& s, const std::string& docno, const std::string& amount) {
    s.SubmitValue("docno", 1, docno, "", 0, 0, 0);
    s.SubmitValue("docdate", 1, "05/03/2024", "", 0, 0, 0);
    s.SubmitValue("amount", 1, amount, "", 0, 0, 0);
    s.SubmitValue("pin", 1, "4711", "", 0, 0, 0);
  }
  static void Line(TStoreData& s, int row, const std::string& item, const std::string& qty) {
    s.SubmitValue("item", row, item, "", 0, 0, 0);
    s.SubmitValue("qty", row, qty, "", 0, 0, 0);
  }

  // The engine's save: inside a transaction of the harness, EndSave after.
  void Save(TStoreData& s) {
    mgr->StartTransaction(Project());
    try {
      s.StoreTrans();
    } catch (...) {
      mgr->RollBack(Project());
      throw;
    }
    mgr->Commit(Project());
    s.EndSave();
  }

  // The statements that change rows, in order, normalised.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const auto& e : log->Log()) {
      const std::string s = LowerCase(Normal(e.Sql));
      if ((StartsText("insert", s) || StartsText("update", s) || StartsText("delete", s)) &&
          Pos("connectinfo", s) == 0)
        out.push_back(Normal(e.Sql));
    }
    return out;
  }
  // Every statement that reads one of the document's tables.
  std::vector<std::string> Reads(const std::string& fragment) const {
    std::vector<std::string> out;
    for (const auto& e : log->Log()) {
      const std::string s = Normal(e.Sql);
      if (StartsText("select", s) && Pos(LowerCase(fragment), LowerCase(s)) > 0) out.push_back(s);
    }
    return out;
  }
  // The bound values of the first statement that contains fragment.
  std::vector<std::string> ParamsOf(const std::string& fragment) const {
    std::vector<std::string> out;
    for (const auto& e : log->Log())
      if (Pos(LowerCase(fragment), LowerCase(e.Sql)) > 0) {
        for (const auto& p : e.Params) out.push_back(p.IsNull ? "<null>" : p.Text);
        break;
      }
    return out;
  }

  TLoggedConnection* log = nullptr;
};

}  // namespace storeharness
