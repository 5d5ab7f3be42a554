#pragma once
// What the dataset tests on the real servers share: a connected "dbx"
// record of the kind, a service-run context logging into the start folder,
// and a table name of the test's own, dropped afterwards.

#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uXDS.h"
#include "tests/support/TestSupport.h"

namespace xdstest {

template <class Param>
class ServerTest : public qntest::TempStartFolder, public ::testing::WithParamInterface<Param> {
 protected:
  // The database kind of the test's parameter: "postgre" or "mysql".
  virtual std::string Kind() const = 0;
  // The start of the test's table name.
  virtual std::string TableStem() const = 0;

  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    kind = Kind();
    ASSERT_TRUE(qntest::ServerForKind(kind).present) << "run the tests through scripts/test";
    params = qntest::ServerParams(kind);
    rec.DbType = kind;
    rec.Driver = "dbx";
    rec.dbx = CreateDriverConnection(kind);
    rec.dbx->Open(params);
    gf.IsService = true;
    gf.dbase = kind;
    gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    ApplyDialect(gf, kind);
    table = qntest::UniqueName(TableStem());
  }
  void TearDown() override {
    if (rec.dbx && rec.dbx->Connected()) {
      try {
        rec.dbx->Execute("drop table if exists " + table, {});
      } catch (...) {
      }
    }
    qntest::TempStartFolder::TearDown();
  }
  bool Pg() const { return kind == "postgre"; }

  std::string kind, table;
  TSqlConnectParams params;
  TGeneralFunctions gf;
  TConnection rec;
};

}  // namespace xdstest
