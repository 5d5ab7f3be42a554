// Reading a 200 KB transaction structure with GetStructure, beside the same
// work done with bare libpq, in turns within one run: the select of the
// rows, the join of their bytes, the inflate and the parse. Both sides read
// the blob in the same form (the text result, hex decoded), with the name
// bound as a parameter. Cold: each pass on a session opened just before it
// (not measured), so both pay the first query of a new session; warm: many
// passes on one session. Target: GetStructure at most 1.3 times the bare
// work, cold and warm.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "core/uCompress.h"
#include "core/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"

namespace {

const char* const kSchema = "qn_bench_store";
const char* const kSelect =
    "select props from qn_bench_store.tstructs where lower(name)= $1 order by blobno";

// About 200 KB of definition text: fields as a transaction structure lists them.
std::string Definition() {
  std::string s = "<root name=\"bench\" caption=\"Bench\">";
  for (int i = 0; s.size() < 200 * 1024; ++i) {
    const std::string n = std::to_string(i);
    s += "<field name=\"fld" + n + "\" caption=\"Field " + n +
         "\" datatype=\"c\" width=\"20\" dec=\"0\"><expr>fld" + n + " + " +
         std::to_string(i * 7 % 1000) + "</expr><hint>Value of field " + n + "</hint></field>";
  }
  return s + "</root>";
}

// A manager on its own session of the bench schema, without the run's
// connect step (the read needs none of it).
struct TSession {
  TSession() {
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "bench";
    r->DbType = "postgre";
    r->Driver = "dbx";
    r->dbx = CreateDriverConnection("postgre");
    TSqlConnectParams p = qnbench::Params("postgre");
    p.SearchPath = {kSchema};
    r->dbx->Open(p);
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    ApplyDialect(*mgr.gf, "postgre");
    mgr.gf->dbase = "postgre";
    mgr.gf->IsService = true;
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
};

// Stores the definition once per process, through the manager's blob rows.
bool Prepare(benchmark::State& state) {
  static int ready = 0;
  if (ready) return ready > 0;
  ready = -1;
  if (!qnbench::RequireServer(state, "postgre")) return false;
  try {
    qnbench::EnterWorkFolder();
    PGconn* c = qnbench::BarePg();
    qnbench::BarePgExec(c, std::string("drop schema if exists ") + kSchema + " cascade; create schema " + kSchema);
    qnbench::BarePgExec(c, std::string("create table ") + kSchema +
                               ".tstructs (name varchar(15) not null, caption varchar(50), props bytea, "
                               "blobno numeric(3) not null, primary key (name, blobno)); insert into " +
                               kSchema + ".tstructs (name, caption, blobno) values ('bench', 'Bench', 1)");
    PQfinish(c);
    TSession s;
    WriteStringToFile("bench.tstructs", TCompress::CompressStream(Definition()));
    s.mgr.WriteBlob("props", "tstructs", "name='bench'", "bench.tstructs");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
  ready = 1;
  return true;
}

size_t sink = 0;

// The bare work on a session: select, join, inflate, parse.
void BareRead(PGconn* c) {
  const char* name = "bench";
  PGresult* r = PQexecParams(c, kSelect, 1, nullptr, &name, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c));
  std::string joined;
  for (int row = 0; row < PQntuples(r); ++row) {
    size_t length = 0;
    unsigned char* bytes =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, 0)), &length);
    joined.append(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
  }
  PQclear(r);
  IXMLDocument doc = LoadXMLData(Trim(TCompress::DecompressStream(joined, true)));
  sink += doc->DocumentElement().AttributeCount();
}

void OurRead(TSession& s) {
  sink += s.prov->GetStructure("tstructs", "Bench", "", "")->DocumentElement().AttributeCount();
}

void BM_GetStructureCold(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!Prepare(state)) return;
  std::shared_ptr<PGconn> bare;
  std::shared_ptr<TSession> ours;
  auto reference = [&bare]() -> qnbench::TSide {
    bare.reset();
    bare.reset(qnbench::BarePg(), PQfinish);
    return [&bare] { BareRead(bare.get()); };
  };
  auto our = [&ours]() -> qnbench::TSide {
    ours.reset();
    ours = std::make_shared<TSession>();
    return [&ours] { OurRead(*ours); };
  };
  qnbench::Compare(state, reference, our, 1.3, "a cold bare select, inflate and parse", false);
}
BENCHMARK(BM_GetStructureCold)->UseManualTime()->Iterations(qnbench::Turns(30))->Unit(benchmark::kMillisecond);

void BM_GetStructureWarm(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!Prepare(state)) return;
  try {
    std::shared_ptr<PGconn> bare(qnbench::BarePg(), PQfinish);
    TSession ours;
    qnbench::Compare(state, qnbench::Always([&bare] { BareRead(bare.get()); }),
                     qnbench::Always([&ours] { OurRead(ours); }), 1.3,
                     "a warm bare select, inflate and parse");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_GetStructureWarm)->UseManualTime()->Iterations(qnbench::Turns(60))->Unit(benchmark::kMillisecond);

}  // namespace
