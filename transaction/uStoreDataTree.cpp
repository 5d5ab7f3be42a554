// Ancestor link rows of the store's tree tables: each table named by the
// structure's tree tables holds one row (ancestor, record) per ancestor of
// every record, the ancestors found through the field named at the same
// position of the tree parents.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

// A whole number, as a number column may give it ("12.00"); 0 otherwise.
int64_t IdOf(const std::string& text) {
  int64_t i;
  if (TryStrToInt64(Trim(text), i)) return i;
  double d;
  if (TryStrToFloat(Trim(text), d, DefaultFormatSettings()) && d == std::floor(d)) return static_cast<int64_t>(d);
  return 0;
}

// The column of every row whose `key` column equals id.
std::vector<int64_t> Linked(TXDS& q, const std::string& table, const std::string& column, const std::string& key,
                            int64_t id) {
  q.close();
  q.SetSqlText("select " + column + " from " + table + " where " + key + "=:id");
  q.AssignParam(0, TStoreData::IdToStr(id), "n");
  q.open();
  std::vector<int64_t> ids;
  for (; !q.eof(); q.next()) ids.push_back(IdOf(q.fieldbyname(column)->value));
  q.close();
  return ids;
}

void Run(TXDS& q, TGeneralFunctions& g) {
  if (g.RemoteLogin)
    q.open();
  else
    q.execsql();
  q.close();
}

void Link(TXDS& w, const std::string& table, int64_t parent, int64_t child) {
  w.Append(table);
  w.Submit("parent", TStoreData::IdToStr(parent), "n");
  w.Submit("child", TStoreData::IdToStr(child), "n");
  w.Post();
}

void RemoveTreeLinks(TXDS& w, TGeneralFunctions& g, const std::string& table, int64_t id) {
  w.close();
  w.SetSqlText("delete from " + table + " where child=:child");
  w.AssignParam(0, TStoreData::IdToStr(id), "n");
  Run(w, g);
}

// The record's rows become its parent's ancestors plus the parent itself.
// A record that moves to another parent takes its descendants' rows along,
// so that every row still names an ancestor.
void AddTreeLinks(TXDS& r, TXDS& w, TGeneralFunctions& g, const std::string& table, int64_t child, int64_t parent,
                  const std::string& field) {
  std::vector<int64_t> ancestors;
  if (parent > 0) {
    ancestors = Linked(r, table, "parent", "child", parent);
    ancestors.push_back(parent);
  }
  if (std::find(ancestors.begin(), ancestors.end(), child) != ancestors.end())
    throw ESqlError("Invalid value in " + field + ". A record cannot be placed under itself or its own descendant");
  std::vector<int64_t> old = Linked(r, table, "parent", "child", child);
  std::vector<int64_t> sortedNew = ancestors, sortedOld = old;
  std::sort(sortedNew.begin(), sortedNew.end());
  std::sort(sortedOld.begin(), sortedOld.end());
  if (sortedNew == sortedOld) return;

  const std::vector<int64_t> descendants = Linked(r, table, "child", "parent", child);
  RemoveTreeLinks(w, g, table, child);
  for (int64_t a : ancestors) Link(w, table, a, child);
  for (int64_t d : descendants) {
    for (int64_t a : old) {
      w.close();
      w.SetSqlText("delete from " + table + " where child=:child and parent=:parent");
      w.AssignParam(0, TStoreData::IdToStr(d), "n");
      w.AssignParam(1, TStoreData::IdToStr(a), "n");
      Run(w, g);
    }
    for (int64_t a : ancestors) Link(w, table, a, d);
  }
}

}  // namespace

void TStoreData::UpdateTreeLinks(const std::string& action) {
  TGeneralFunctions& g = gf();
  for (int n = 1;; ++n) {
    const std::string table = Trim(g.GetNthString(structdef->treetables, n));
    const std::string field = Trim(g.GetNthString(structdef->treeparents, n));
    if (table.empty() || field.empty()) break;
    const int i = GetFieldIndex(field, 1);
    if (i < 0) continue;
    RequireIdentifier(table, "table");
    TDBManager& dbm = *structdef->qnprovider->dbm;
    if (!tlink) tlink = dbm.GetXDS(nullptr);
    if (action != "add") {
      RemoveTreeLinks(*tlink, g, table, PrimaryTableId);
      continue;
    }
    // The parent is the record chosen in the field, or a record id typed
    // into it; the id the value is stored with is the record being saved.
    const TFieldRec& v = *FieldList[i];
    const int64_t parent = v.IdValue > 0 ? v.IdValue : IdOf(v.Value);
    if (!tparents) tparents = dbm.GetXDS(nullptr);
    AddTreeLinks(*tparents, *tlink, g, table, PrimaryTableId, parent, field);
  }
}
