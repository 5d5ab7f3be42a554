// The MRP run on PostgreSQL: 500 demand rows over 50 items, each item's bill
// of materials a tree of 10 nodes, so 5,000 MRPTABLE rows are exploded,
// netted (stock, item parameters and receipts read per item and date) and
// written back, in one transaction. Beside it the same 5,000 inserts and
// 5,000 updates of MRPTABLE through two prepared statements of a bare libpq
// session, in one transaction too, with the values the run wrote. Both
// sides warm, timed in turns. Reported: the medians, their ratio (target
// <= 3) and the statements each side sends.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/SqlLog.h"
#include "platform/xml/XmlDom.h"
#include "stock/uMRPRun.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

constexpr int kItems = 50;
constexpr int kDemands = 500;
constexpr int kNodes = 10;
// The levels of a tree's rows after its top item: branches of depth 2 to 4.
constexpr int kLevels[kNodes] = {1, 2, 3, 3, 2, 3, 4, 2, 3, 3};

constexpr const char* kInsertSql =
    "insert into mrptable (mrptableid, itemid, bomqty, finalqty, bomtreeid, reqdate, plandate, demandqty, mlevel) "
    "values ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
constexpr const char* kUpdateSql =
    "update mrptable set finalqty = $1, avlqty = $2, actualqty = $3 where mrptableid = $4";

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  TRun() : db("postgre", false) {
    Exec("create table demand (demandid bigint, itemid bigint, demanddate timestamp, demandqty numeric(14,3))");
    Exec("create table bommaster (bomid bigint, itemid bigint)");
    Exec("create table bomtree (bomid bigint, itemid bigint, bomqty numeric(14,3), bomtreeid bigint, leadtime integer, "
         "mlevel integer, mtreeid integer)");
    Exec("create table schrec (itemid bigint, recdate timestamp, recqty numeric(14,3), issqty numeric(14,3))");
    Exec("create table stockvalue (itemid bigint, plusorminus varchar(1), qty numeric(14,3))");
    Exec("create table itemmaster (itemmasterid bigint, safetystock numeric(14,3), lotsize numeric(14,3))");
    Exec("create table mrptable (mrptableid bigint primary key, itemid bigint, bomqty numeric(14,3), finalqty "
         "numeric(14,3), bomtreeid bigint, reqdate timestamp, plandate timestamp, demandqty numeric(14,3), mlevel "
         "integer, avlqty numeric(14,3), actualqty numeric(14,3))");
    // Item i's tree: i on top, then nine other items, each once.
    Exec("insert into bommaster select i, i from generate_series(1, " + std::to_string(kItems) + ") i");
    std::string levels;
    for (int n = 0; n < kNodes; ++n) levels += (n ? "," : "") + std::to_string(kLevels[n]);
    Exec("insert into bomtree select i, case when n = 1 then i else (i + n * 3) % " + std::to_string(kItems) +
         " + 1 end, 1 + n % 3, i * 100 + n, n % 3, (array[" + levels + "])[n], n from generate_series(1, " +
         std::to_string(kItems) + ") i, generate_series(1, " + std::to_string(kNodes) + ") n");
    Exec("insert into demand select k, k % " + std::to_string(kItems) + " + 1, date '2024-01-05' + k % 20, 1 + k % 7 "
         "from generate_series(1, " + std::to_string(kDemands) + ") k");
    Exec("insert into stockvalue select i, 'p', 40 + i % 9 from generate_series(1, " + std::to_string(kItems) + ") i");
    Exec("insert into stockvalue select i, 'm', 5 from generate_series(1, " + std::to_string(kItems) + ") i");
    Exec("insert into itemmaster select i, i % 4, case when i % 3 = 0 then 25 else 0 end from generate_series(1, " +
         std::to_string(kItems) + ") i");
    Exec("insert into schrec select i, date '2024-01-01' + d, 10, 2 from generate_series(1, " +
         std::to_string(kItems) + ") i, generate_series(0, 30, 6) d");
    // The project reads these tables by these keys.
    Exec("create index bomtree_bom on bomtree (bomid, mtreeid)");
    Exec("create index schrec_item on schrec (itemid, recdate)");
    Exec("create index stockvalue_item on stockvalue (itemid)");
    Exec("create index itemmaster_id on itemmaster (itemmasterid)");
    Exec("analyze");

    dbmtest::ServiceRun(mgr, std::filesystem::current_path().string() + "/");
    log = dbmtest::AttachLoggedRecord(mgr, "mrpbench", "postgre", db.ProjectParams());
    prov = std::make_unique<TQnProvider>(&mgr);
    prov->BOMXMLSource = [] { return LoadXMLData("<bom><mrp/></bom>"); };

    // The rows the reference writes: those of a run, read back as text.
    Mrp();
    auto rows = db.Session().Execute(
        "select mrptableid, itemid, bomqty, finalqty, bomtreeid, reqdate, plandate, demandqty, mlevel, avlqty, "
        "actualqty from mrptable order by mrptableid",
        {});
    for (int i = 0; i < rows->RowCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < 11; ++c) row.emplace_back(rows->Value(i, c));
      // Inserted with finalqty 0, as the run does; the planned quantity
      // comes with the update.
      row.push_back(row[3]);
      row[3] = "0";
      written.push_back(std::move(row));
    }
    if (written.size() != static_cast<size_t>(kDemands * kNodes))
      throw Exception("the run wrote another number of rows: " + std::to_string(written.size()));

    bare = qnbench::BarePg();
    qnbench::BarePgExec(bare, "set search_path to " + db.name);
    qnbench::BarePgCheck(bare, PQprepare(bare, "ins", kInsertSql, 0, nullptr));
    qnbench::BarePgCheck(bare, PQprepare(bare, "upd", kUpdateSql, 0, nullptr));
  }
  ~TRun() {
    if (bare) PQfinish(bare);
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  void Mrp() {
    log->ClearLog();
    TMRPRun run;
    run.dbm = &mgr;
    run.zyv = prov.get();
    run.StartDate = EncodeDate(2024, 1, 1);
    run.EndDate = EncodeDate(2024, 1, 31);
    run.RunMRP();
    statements = static_cast<int>(log->Log().size());
  }

  void Bare() {
    qnbench::BarePgExec(bare, "begin");
    qnbench::BarePgExec(bare, "delete from mrptable");
    for (const auto& row : written) {
      const char* v[9];
      for (int c = 0; c < 9; ++c) v[c] = row[c].c_str();
      qnbench::BarePgCheck(bare, PQexecPrepared(bare, "ins", 9, v, nullptr, nullptr, 0));
    }
    for (const auto& row : written) {
      const char* v[4] = {row[11].c_str(), row[9].c_str(), row[10].c_str(), row[0].c_str()};
      qnbench::BarePgCheck(bare, PQexecPrepared(bare, "upd", 4, v, nullptr, nullptr, 0));
    }
    qnbench::BarePgExec(bare, "commit");
  }

  TWorkFolder folder;
  dbmtest::ProjectDb db;
  TDBManager mgr;
  TLoggedConnection* log = nullptr;
  std::unique_ptr<TQnProvider> prov;
  std::vector<std::vector<std::string>> written;
  PGconn* bare = nullptr;
  int statements = 0;
};

void BM_MrpRun(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  try {
    TRun run;
    qnbench::Compare(state, qnbench::Always([&] { run.Bare(); }), qnbench::Always([&] { run.Mrp(); }), 3,
                     "a bare prepared libpq loop of the same inserts and updates");
    state.counters["qn_statements"] = run.statements;
    state.counters["ref_statements"] = 2.0 * static_cast<double>(run.written.size()) + 3;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_MrpRun)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

}  // namespace
