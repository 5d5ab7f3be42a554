// Reading whole results through the dataset wrapper, beside the same rows
// read with the bare client library, in turns within one run: 5 and 50
// columns, on PostgreSQL and on MariaDB. Both sides take every value of every
// row as a text of its own. Targets: the wrapper at most 1.3 times the bare
// library's time, and at most 1.2 times its peak memory.
//
// QN_BENCH_ROWS sets the rows of the 5-column table (default 200000); the
// 50-column table has a tenth of them, so both hold the same count of values.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "db/uXDS.h"

namespace {

using qnbench::TSide;

int Rows(int columns) {
  const int rows5 = std::atoi(qnbench::Env("QN_BENCH_ROWS").c_str());
  const int base = rows5 > 0 ? rows5 : 200000;
  return columns >= 50 ? base / 10 : base;
}

std::string Table(int columns) { return "qn_bench_rows" + std::to_string(columns); }

// The column list and the value expressions of a table of that width: an
// id, then integers, texts, decimals and date-times in turn. g is the row.
std::vector<std::string> ColumnNames(int columns) {
  std::vector<std::string> names = {"id"};
  for (int k = 1; k < columns; ++k) names.push_back("c" + std::to_string(k));
  return names;
}

std::string ValueOf(int k, bool pg) {
  const std::string n = std::to_string(k);
  switch (k % 4) {
    case 0: return "g + " + n;
    case 1: return pg ? "'value ' || g || ' of " + n + "'" : "concat('value ', g, ' of " + n + "')";
    case 2: return pg ? "(g * 1.25 + " + n + ")::numeric(12,2)" : "cast(g * 1.25 + " + n + " as decimal(12,2))";
    default:
      return pg ? "timestamp '2026-01-01' + g * interval '1 minute'"
                : "timestamp '2026-01-01 00:00:00' + interval g minute";
  }
}

std::string CreateSql(int columns, bool pg) {
  const auto names = ColumnNames(columns);
  std::string select = "select g as id";
  for (int k = 1; k < columns; ++k) select += ", " + ValueOf(k, pg) + " as " + names[k];
  const std::string rows = std::to_string(Rows(columns));
  if (pg) return "create table " + Table(columns) + " as " + select + " from generate_series(1, " + rows + ") g";
  return "create table " + Table(columns) + " as " + select + " from (select seq as g from seq_1_to_" +
         rows + ") s";
}

std::string SelectSql(int columns) {
  std::string s = "select ";
  const auto names = ColumnNames(columns);
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s + " from " + Table(columns);
}

// Creates each table once per process.
bool Prepare(benchmark::State& state, const std::string& kind, int columns) {
  static std::vector<std::string> ready;
  const std::string key = kind + std::to_string(columns);
  for (const auto& k : ready)
    if (k == key) return true;
  if (!qnbench::RequireServer(state, kind)) return false;
  try {
    if (kind == "postgre") {
      PGconn* c = qnbench::BarePg();
      qnbench::BarePgExec(c, "drop table if exists " + Table(columns));
      qnbench::BarePgExec(c, CreateSql(columns, true));
      PQfinish(c);
    } else {
      MYSQL* m = qnbench::BareMy();
      qnbench::BareMyExec(m, "drop table if exists " + Table(columns));
      qnbench::BareMyExec(m, CreateSql(columns, false));
      mysql_close(m);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
  ready.push_back(key);
  return true;
}

// ---- the bare sides: every value copied into a text of its own

TSide BarePgSide(PGconn* c, const std::string& sql, size_t& bytes) {
  return [c, sql, &bytes] {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c));
    const int n = PQntuples(r), cols = PQnfields(r);
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < cols; ++col) {
        std::string v(PQgetvalue(r, row, col), PQgetlength(r, row, col));
        bytes += v.size();
      }
    PQclear(r);
  };
}

TSide BareMySide(MYSQL* m, const std::string& sql, size_t& bytes) {
  return [m, sql, &bytes] {
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
      throw ESqlError(mysql_error(m));
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) throw ESqlError(mysql_error(m));
    const unsigned cols = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      const unsigned long* len = mysql_fetch_lengths(r);
      for (unsigned col = 0; col < cols; ++col) {
        std::string v(row[col] ? row[col] : "", row[col] ? len[col] : 0);
        bytes += v.size();
      }
    }
    mysql_free_result(r);
  };
}

// ---- the wrapper's side: the run's own reading loop, by field name

struct TXdsSession {
  explicit TXdsSession(const std::string& kind) {
    gf.IsService = true;
    ApplyDialect(gf, kind);
    rec.DbType = kind;
    rec.Driver = "dbx";
    rec.dbx = CreateDriverConnection(kind);
    rec.dbx->Open(qnbench::Params(kind));
  }
  TGeneralFunctions gf;
  TConnection rec;
};

TSide XdsSide(TXdsSession& s, const std::string& sql, const std::vector<std::string>& names,
              size_t& bytes) {
  auto x = std::make_shared<TXDS>("xds", nullptr, &s.rec, &s.gf);
  x->SetSqlText(sql);
  return [x, &names, &bytes] {
    x->open();
    while (!x->eof()) {
      for (const auto& n : names) bytes += x->fieldbyname(n)->value.size();
      x->next();
    }
    x->close();
  };
}

// The buffered wrapper: the rows are read from the client dataset.
TSide BufferedXdsSide(TXdsSession& s, const std::string& sql, size_t& bytes) {
  auto x = std::make_shared<TXDS>("xds", nullptr, &s.rec, &s.gf);
  x->Setbuffered(true);
  return [x, sql, &bytes] {
    x->CDS->CommandText = sql;
    x->open();
    TClientDataSet& cds = *x->CDS;
    std::string text;
    const int cols = cds.FieldCount();
    for (cds.First(); !cds.Eof(); cds.Next())
      for (int col = 0; col < cols; ++col) {
        cds.FieldTextTo(col, text);
        bytes += text.size();
      }
    x->close();
  };
}

// ---- time

// Each pass on new sessions of both sides (made before it, not measured):
// a session's server process or thread stays on the core it started on, so
// one session per side for the whole run would measure where each landed.
void BM_RowsTime(benchmark::State& state, const std::string& kind, int columns) {
  qnbench::ApplyMallocSetting();
  if (!Prepare(state, kind, columns)) return;
  size_t bytes = 0;
  const std::string sql = SelectSql(columns);
  const auto names = ColumnNames(columns);
  std::shared_ptr<PGconn> pg;
  std::shared_ptr<MYSQL> my;
  std::shared_ptr<TXdsSession> ours;
  auto reference = [&]() -> TSide {
    if (kind == "postgre") {
      pg.reset();
      pg.reset(qnbench::BarePg(), PQfinish);
      return BarePgSide(pg.get(), sql, bytes);
    }
    my.reset();
    my.reset(qnbench::BareMy(), mysql_close);
    return BareMySide(my.get(), sql, bytes);
  };
  auto wrapper = [&]() -> TSide {
    ours.reset();
    ours = std::make_shared<TXdsSession>(kind);
    return XdsSide(*ours, sql, names, bytes);
  };
  qnbench::Compare(state, reference, wrapper, 1.3, kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
  benchmark::DoNotOptimize(bytes);
}

BENCHMARK_CAPTURE(BM_RowsTime, pg_5, std::string("postgre"), 5)->UseManualTime()->Iterations(qnbench::Turns(16))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsTime, pg_50, std::string("postgre"), 50)->UseManualTime()->Iterations(qnbench::Turns(16))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsTime, my_5, std::string("mysql"), 5)->UseManualTime()->Iterations(qnbench::Turns(16))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsTime, my_50, std::string("mysql"), 50)->UseManualTime()->Iterations(qnbench::Turns(16))->Unit(benchmark::kMillisecond);

// ---- peak memory, each side in a child process of its own

qnbench::TPrepare BareMemory(const std::string& kind, int columns) {
  return [kind, columns]() -> TSide {
    static size_t bytes = 0;
    if (kind == "postgre") return BarePgSide(qnbench::BarePg(), SelectSql(columns), bytes);
    return BareMySide(qnbench::BareMy(), SelectSql(columns), bytes);
  };
}

qnbench::TPrepare XdsMemory(const std::string& kind, int columns, bool buffered) {
  return [kind, columns, buffered]() -> TSide {
    static size_t bytes = 0;
    static std::vector<std::string> names;
    names = ColumnNames(columns);
    // Lives until the child ends.
    auto* s = new TXdsSession(kind);
    return buffered ? BufferedXdsSide(*s, SelectSql(columns), bytes)
                    : XdsSide(*s, SelectSql(columns), names, bytes);
  };
}

void BM_RowsMemory(benchmark::State& state, const std::string& kind, int columns, bool buffered) {
  qnbench::ApplyMallocSetting();
  if (!Prepare(state, kind, columns)) return;
  qnbench::CompareMemory(state, BareMemory(kind, columns), XdsMemory(kind, columns, buffered), 1.2,
                         kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
}

BENCHMARK_CAPTURE(BM_RowsMemory, pg_5, std::string("postgre"), 5, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsMemory, pg_50, std::string("postgre"), 50, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsMemory, pg_5_buffered, std::string("postgre"), 5, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsMemory, my_5, std::string("mysql"), 5, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsMemory, my_50, std::string("mysql"), 50, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsMemory, my_5_buffered, std::string("mysql"), 5, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
