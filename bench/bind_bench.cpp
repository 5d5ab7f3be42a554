// Assigning parameters through the dataset wrapper, tracing off: a text, a
// whole number and a decimal by position, each with a new value on every
// turn, on a statement of four parameters over the scripted backend, so
// that nothing but the assignment is counted. Reported: assignments per
// second and the statements the backend was sent (none: assigning sends
// nothing). For instruction counts run it under
// valgrind --tool=callgrind --toggle-collect='TXDS::AssignParam*'.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/uDialect.h"
#include "db/uXDS.h"
#include "platform/sql/fake/FakeConnection.h"

namespace {

void BM_AssignParam(benchmark::State& state) {
  TGeneralFunctions gf;
  gf.IsService = true;
  gf.dbase = "postgre";
  ApplyDialect(gf, "postgre");
  TConnection rec;
  rec.DbType = "postgre";
  rec.Driver = "dbx";
  auto fake = std::make_unique<TFakeConnection>();
  TFakeConnection* db = fake.get();
  db->Open({});
  rec.dbx = std::move(fake);
  TXDS x("bind", nullptr, &rec, &gf);
  x.SetSqlText(
      "update zyv_mailjobs set status = :status, senton = current_timestamp, errormessage = :msg, "
      "amount = :amount where jobid = :jobid");
  int64_t turn = 0;
  std::string amount, id;
  for (auto _ : state) {
    ++turn;
    id = std::to_string(100000 + turn);
    amount = std::to_string(turn % 1000) + ".25";
    x.AssignParam(0, turn % 2 ? "1" : "2", "n");
    x.AssignParam(1, turn % 2 ? "sent" : "refused by the server", "c");
    x.AssignParam(2, amount, "n");
    x.AssignParam(3, id, "c");
  }
  state.SetItemsProcessed(state.iterations() * 4);
  state.counters["statements"] = static_cast<double>(db->Statements().size());
}

}  // namespace

BENCHMARK(BM_AssignParam)->Iterations(200000);
