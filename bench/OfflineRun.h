#pragma once
// A service run's manager "connected" to an open scripted connection, with
// its provider: for benchmarks of work that needs datasets but no server.

#include <memory>

#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"

namespace qnbench {

struct TOfflineRun {
  TOfflineRun() {
    dbmtest::FakeConnected(mgr, "bench", "postgre");
    mgr.gf->dbase = "postgre";
    mgr.gf->IsService = true;
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
};

}  // namespace qnbench
