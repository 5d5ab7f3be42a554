#pragma once
// What the stock tests on the real servers share: a project database of the
// test's own with a movement table STOCKVALUE (with or without the column
// cancel), a manager whose connection logs every statement it sends, and a
// TValueStock on it.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/sql/SqlLog.h"
#include "stock/uValueStock.h"
#include "tests/db/dbmanager_fixture.h"

namespace stocktest {

class StockDb : public qntest::TempStartFolder {
 protected:
  void Open(const std::string& kind, bool withCancel) {
    kind_ = kind;
    cancel_ = withCancel;
    db = std::make_unique<dbmtest::ProjectDb>(kind, false);
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
    dbmtest::ServiceRun(mgr, StartPath());
    log = dbmtest::AttachLoggedRecord(mgr, "stock", kind, db->ProjectParams());
    Exec(std::string("create table stockvalue (stockvalueid bigint, itemid bigint, docdate ") +
         (kind == "postgre" ? "timestamp" : "datetime") +
         ", doctime varchar(8), locid bigint, plusorminus varchar(1), qty numeric(14,3), stockvalue "
         "numeric(14,3), sourceid bigint" +
         (withCancel ? ", cancel varchar(1)" : "") + ")");
    vs.dbm = &mgr;
  }
  void Exec(const std::string& sql) { db->Session().Execute(sql, {}); }
  // One movement: id, item, "yyyy-mm-dd", doctime, location, p/m, qty,
  // value ("null" for an issue), source document; cancel mark where the
  // table has the column ("null" or a quoted letter).
  void Move(int id, int item, const std::string& date, const std::string& time, int loc, const std::string& pm,
            const std::string& qty, const std::string& value, int source, const std::string& cancel = "null") {
    Exec("insert into stockvalue values (" + std::to_string(id) + ", " + std::to_string(item) + ", '" + date +
         "', '" + time + "', " + std::to_string(loc) + ", '" + pm + "', " + qty + ", " + value + ", " +
         std::to_string(source) + (cancel_ ? ", " + cancel : "") + ")");
  }

  // The statements sent since the last ClearLog that contain the fragment
  // (exact case).
  int Sent(const std::string& fragment) const {
    int n = 0;
    for (const auto& e : log->Log())
      if (e.Sql.find(fragment) != std::string::npos) ++n;
    return n;
  }
  // The movement and receipt queries carry the table's name in capitals,
  // the probe and the check in lower case.
  int MovementQueries() const { return Sent("STOCKVALUE where"); }

  double Value(double item, const std::string& date, double qty, const std::string& method,
               const std::string& loc = "") {
    return vs.GetStockValue(item, StrToDateTime(date), qty, method, loc);
  }

  bool Pg() const { return kind_ == "postgre"; }

  std::string kind_;
  bool cancel_ = false;
  std::unique_ptr<dbmtest::ProjectDb> db;
  TDBManager mgr;
  TLoggedConnection* log = nullptr;
  TValueStock vs;
};

}  // namespace stocktest
