#pragma once
// What the master-detail map tests share: the store harness's connected run
// (PostgreSQL or MariaDB), a small document and master tables of their own,
// map nodes written as text, and the engine's order around a save: the store
// saves inside a database transaction, the maps post, then the commit.
//
// The document "mddoc": frame 1 on "mdhdr" (docno, ok: a control field),
// frame 2 a grid on "mdline" (item, wh, itemid, qty, rate, ldate). The master table
// "mditem" holds one row per item, "mdstock" one per item and warehouse.

#include <memory>
#include <string>
#include <vector>

#include "engine/uMDMap.h"
#include "tests/transaction/store_harness.h"

namespace mdmaptest {

using namespace storeharness;

// A field-form map node: the value column a4 from the detail field a5 by the
// operation a9, keyed by item; extra properties stand before the defaults.
inline std::string FieldMap(const std::string& name, const std::string& a4, const std::string& a5,
                            const std::string& a9, const std::string& extra = "") {
  return "<" + name + " cat=\"mdmap\">" + extra + "<a3>mitem</a3><a4>" + a4 + "</a4><a5>" + a5 +
         "</a5><a6>item</a6><a7>item</a7><a8>mditem</a8><a9>" + a9 + "</a9><a16>False</a16></" + name + ">";
}

// An expression-form map node: one child of a15 per line.
inline std::string ExprMap(const std::string& name, const std::vector<std::string>& lines,
                           const std::string& extra = "") {
  std::string a15;
  for (size_t i = 0; i < lines.size(); ++i) a15 += "<l" + std::to_string(i) + ">" + lines[i] + "</l" + std::to_string(i) + ">";
  return "<" + name + " cat=\"mdmap\">" + extra + "<a15>" + a15 + "</a15></" + name + ">";
}

inline std::string MapDoc(const std::string& maps) {
  return "<root><header><a1>mddoc</a1><a2>MD doc</a2></header>" + Frame(1, "mdhdr", false) + Saved("docno", "c") +
         Saved("ok", "c") + Frame(2, "mdline", true) + Saved("item", "c") + Saved("wh", "c") + Saved("itemid", "n") +
         Saved("qty", "n") + Saved("rate", "n") + Saved("ldate", "d") + maps + "</root>";
}

class MapHarness : public StoreHarness {
 protected:
  void Prepare() override {
    StoreHarness::Prepare();
    Exec("create table mdhdr (mdhdrid bigint primary key, sourceid bigint, docno varchar(20), ok varchar(1))");
    Exec("create table mdline (mdlineid bigint primary key, mdhdrid bigint, mdlinerow integer, item varchar(10), "
         "wh varchar(10), itemid bigint, qty numeric(14,2), rate numeric(14,2), ldate " +
         std::string(db->Pg() ? "timestamp" : "datetime") + ")");
    Exec("create table mditem (mditemid bigint primary key, item varchar(10), qty numeric(14,2), cnt integer, "
         "hirate numeric(14,2), lorate numeric(14,2), okqty numeric(14,2), mstatus varchar(1), mparent1 bigint, "
         "mparent2 bigint, lastdate " + std::string(db->Pg() ? "timestamp" : "datetime") + ")");
    Exec("create table mdstock (mdstockid bigint primary key, item varchar(10), wh varchar(10), qty numeric(14,2))");
    Exec("drop table qnschema");
    Exec("create table qnschema (transid varchar(20), schemaname varchar(60))");
  }

  std::unique_ptr<TMDMap> Map(TStructDef& sd) {
    auto m = std::make_unique<TMDMap>();
    m->LoadDef(&sd);
    return m;
  }
  void Item(int64_t id, const std::string& item, const std::string& qty, const std::string& more = "",
            const std::string& moreValues = "") {
    Exec("insert into mditem (mditemid, item, qty, cnt, okqty" + more + ") values (" + std::to_string(id) + ", '" +
         item + "', " + qty + ", 0, 0" + moreValues + ")");
  }
  static void Row(TStoreData& s, int row, const std::string& item, const std::string& qty,
                  const std::string& rate = "1") {
    s.SubmitValue("item", row, item, "", 0, 0, 0);
    s.SubmitValue("qty", row, qty, "", 0, 0, 0);
    s.SubmitValue("rate", row, rate, "", 0, 0, 0);
  }
  std::unique_ptr<TestStore> NewDoc(TStructDef& sd, const std::string& ok = "t") {
    auto s = NewStore(sd);
    s->SubmitValue("docno", 1, "D-1", "", 0, 0, 0);
    s->SubmitValue("ok", 1, ok, "", 0, 0, 0);
    return s;
  }
  std::unique_ptr<TestStore> Loaded(TStructDef& sd, int64_t id) {
    auto s = NewStore(sd);
    s->LoadTrans(id);
    return s;
  }
  int64_t LastDoc() { return StrToInt64(db->Value("select max(mdhdrid) from mdhdr")); }

  // The engine's save: the store writes and collects, the maps post, all in
  // one transaction.
  void SaveAndPost(TStoreData& s, TMDMap& m) {
    s.MDMap = &m;
    InTransaction([&] {
      s.StoreTrans();
      m.DoUpdate();
    });
    s.EndSave();
  }
  void DeleteAndPost(TStoreData& s, TMDMap& m) {
    s.MDMap = &m;
    InTransaction([&] {
      s.DeleteTrans(0);
      m.DoUpdate();
    });
  }
};

}  // namespace mdmaptest
