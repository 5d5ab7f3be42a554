// The iview engine over tables of 100,000 and 1,000,000 rows with six query
// columns (texts, numbers, a date), on PostgreSQL and on MariaDB, full
// fetch, tracing off, beside the bare client library fetching the same rows,
// in turns within one run. Both sides take every value as a text of its own.
//
// Time: Open, the statement steps and the column heads of the grid over
// 100,000 rows; target within 1.3 times the bare library's time (the
// dataset wrapper's target). Memory: the peak of the 1,000,000-row open,
// within 1.5 times the bare library's (one result, never a copy).
//
// The grid: the 100,000-row table through an iview of its six query columns,
// a computed column, one subtotal level, a grand total and a wrapped text
// column, full fetch, into the grid; rows per second beside the bare
// library fetching the same rows, every value taken as a text: target within
// 3 times. Memory of the 1,000,000-row run into the grid beside the bare
// library keeping every value as a text of its own (the least a grid of
// those rows holds): within 1.5 times. A paged run (page size 500, page 1)
// over 100,000 and over 1,000,000 rows prints the same peak.
//
// Pivot: 100,000 records of 8,334 keys and 12 pivot values (the months),
// one value column, into the grid and into the page; rows per second beside
// the bare library fetching the same records: target within 3 times. Memory
// of 1,000,000 records into the page (the body streamed while the heading
// row waits) beside the bare library's peak: within 1.5 times.
//
// The HTML page: the grid case's iview into the page of the job
// "htmlreport", and "IVIEW AS HTML" (the grid case, then the mail's copy
// of the grid written by the converter), each beside the bare library
// fetching the same rows: target within 3 times. Memory of the 1,000,000-row
// page, streamed to its file: within 1.5 times the bare library's peak.
//
// Later iview issues add their cases (the other sinks) here.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "iview/UConvSGridToHtml.h"
#include "iview/uGelmarQuery.h"
#include "platform/rtl/FileUtils.h"
#include "platform/ui/StringGrid.h"
#include "store/uQnProvider.h"

namespace {

using qnbench::TSide;

std::string Table(int rows) { return "qn_bench_iview" + std::to_string(rows); }

std::string CreateSql(int rows, bool pg) {
  const std::string n = std::to_string(rows);
  if (pg)
    return "create table " + Table(rows) +
           " as select g as id, 'item ' || g as item, 'city ' || (g % 97) as city, g % 1000 as qty, "
           "(g * 1.25)::numeric(12,2) as amount, date '2026-01-01' + (g % 365) as docdate "
           "from generate_series(1, " + n + ") g";
  return "create table " + Table(rows) +
         " as select g as id, concat('item ', g) as item, concat('city ', g % 97) as city, g % 1000 as qty, "
         "cast(g * 1.25 as decimal(12,2)) as amount, date '2026-01-01' + interval (g % 365) day as docdate "
         "from (select seq as g from seq_1_to_" + n + ") s";
}

std::string SelectSql(int rows) { return "select id, item, city, qty, amount, docdate from " + Table(rows); }

// Creates each table once per process.
bool Prepare(benchmark::State& state, const std::string& kind, int rows) {
  static std::vector<std::string> ready;
  const std::string key = kind + std::to_string(rows);
  for (const auto& k : ready)
    if (k == key) return true;
  if (!qnbench::RequireServer(state, kind)) return false;
  try {
    if (kind == "postgre") {
      PGconn* c = qnbench::BarePg();
      qnbench::BarePgExec(c, "drop table if exists " + Table(rows));
      qnbench::BarePgExec(c, CreateSql(rows, true));
      PQfinish(c);
    } else {
      MYSQL* m = qnbench::BareMy();
      qnbench::BareMyExec(m, "drop table if exists " + Table(rows));
      qnbench::BareMyExec(m, CreateSql(rows, false));
      mysql_close(m);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
  ready.push_back(key);
  return true;
}

std::string Col(const std::string& name, const std::string& type, const std::string& caption) {
  return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + caption + "</a3><a4>" + type +
         "</a4><a5>0</a5><a17>80</a17></" + name + ">";
}

// The iview over the table: every column of it, no paging.
std::string Definition(int rows) {
  return "<root><sales cat=\"iview\"><a0>sales</a0><a2>Sales</a2><a51>-1</a51></sales>" +
         Col("id", "n", "Id") + Col("item", "c", "Item~Name") + Col("city", "c", "City") +
         Col("qty", "n", "Qty") + Col("amount", "n", "Amount") + Col("docdate", "d", "Date") +
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + SelectSql(rows) + "</a2><a4>reportsql</a4></q1></root>";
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

// ---- the engine's side: a service run's manager and provider on one
// connection, the engine driven as the runner drives it into a grid

struct TIviewSession {
  explicit TIviewSession(const std::string& kind) {
    mgr.gf->IsService = true;
    ApplyDialect(*mgr.gf, kind);
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "bench";
    r->DbType = kind;
    r->Driver = "dbx";
    r->dbx = CreateDriverConnection(kind);
    r->dbx->Open(qnbench::Params(kind));
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
};

TSide IviewSide(TIviewSession& s, int rows, bool readValues, size_t& bytes) {
  const std::string def = Definition(rows);
  return [&s, def, readValues, &bytes] {
    TStringGrid grid;
    TGelmarQuery iv(s.prov.get());
    iv.dbm = &s.mgr;
    iv.SetStringGrid(&grid);
    iv.ParamsGiven = true;
    iv.xml = LoadXMLData(def);
    iv.Open("sales", "");
    iv.FillColNames();
    iv.LinkHyperlinkColumns();
    iv.FindPivotColumn();
    iv.PrepareQueries();
    iv.SetDefaultParamValues();
    iv.AssignParamValues();
    iv.ApplyPrimarySql();
    iv.CallCreateColumns();
    iv.RunQueries();
    TClientDataSet& cds = *iv.QueryList[0]->CDS;
    // Every row in hand, as the bare side holds them: a service run takes
    // the rows while they arrive, and the count waits for the last.
    benchmark::DoNotOptimize(cds.RecordCount());
    if (!readValues) return;
    std::string text;
    const int cols = cds.FieldCount();
    for (cds.First(); !cds.Eof(); cds.Next())
      for (int col = 0; col < cols; ++col) {
        cds.FieldTextTo(col, text);
        bytes += text.size();
      }
  };
}

// ---- time: new sessions of both sides before each pass, not measured

void BM_IviewOpen(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  const int rows = 100000;
  if (!Prepare(state, kind, rows)) return;
  qnbench::EnterWorkFolder();
  size_t bytes = 0;
  const std::string sql = SelectSql(rows);
  std::shared_ptr<PGconn> pg;
  std::shared_ptr<MYSQL> my;
  std::shared_ptr<TIviewSession> ours;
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
  auto engine = [&]() -> TSide {
    ours.reset();
    ours = std::make_shared<TIviewSession>(kind);
    return IviewSide(*ours, rows, true, bytes);
  };
  qnbench::Compare(state, reference, engine, 1.3, kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
  benchmark::DoNotOptimize(bytes);
}

BENCHMARK_CAPTURE(BM_IviewOpen, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(12))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewOpen, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(12))->Unit(benchmark::kMillisecond);

// ---- peak memory of the 1,000,000-row open, each side in a child process

void BM_IviewOpenMemory(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  const int rows = 1000000;
  if (!Prepare(state, kind, rows)) return;
  qnbench::EnterWorkFolder();
  auto reference = [kind, rows]() -> TSide {
    static size_t bytes = 0;
    if (kind == "postgre") return BarePgSide(qnbench::BarePg(), SelectSql(rows), bytes);
    return BareMySide(qnbench::BareMy(), SelectSql(rows), bytes);
  };
  auto engine = [kind, rows]() -> TSide {
    static size_t bytes = 0;
    // Lives until the child ends.
    auto* s = new TIviewSession(kind);
    return IviewSide(*s, rows, false, bytes);
  };
  qnbench::CompareMemory(state, reference, engine, 1.5, kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
}

BENCHMARK_CAPTURE(BM_IviewOpenMemory, pg_1m, std::string("postgre"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewOpenMemory, my_1m, std::string("mysql"))->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- the grid: the row loop, groups and totals, the grid sink

// Grouped by city, so the statement sorts on it; the bare side runs the same.
std::string GridSql(int rows) { return SelectSql(rows) + " order by city, id"; }

std::string GridDefinition(int rows, const std::string& pageSize) {
  auto col = [](const std::string& name, const std::string& type, const std::string& extra) {
    return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + name + "</a3><a4>" + type +
           "</a4><a5>0</a5><a17>80</a17>" + extra + "</" + name + ">";
  };
  return "<root><sales cat=\"iview\"><a0>sales</a0><a2>Sales</a2><a11>true</a11><a51>" + pageSize +
         "</a51></sales>" + col("id", "n", "") +
         // Narrow: "item 12345" takes two grid lines.
         "<item cat=\"querycol\"><a1>q1</a1><a2>item</a2><a3>Item</a3><a4>c</a4><a5>0</a5><a17>40</a17></item>" +
         col("city", "c", "") + col("qty", "n", "<a8>true</a8>") + col("amount", "n", "<a8>true</a8>") +
         col("docdate", "d", "") +
         "<value cat=\"column\"><a2>value</a2><a3>Value</a3><a4>n</a4><a5>2</a5><a6>qty*2</a6><a8>true</a8>"
         "<a17>80</a17></value>"
         "<st cat=\"subtotals\"><a1>city</a1><a4>{city}</a4><a5>Total {city}</a5><a12>city</a12><a13>0</a13></st>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + GridSql(rows) + "</a2><a4>reportsql</a4></q1></root>";
}

// One run as the runner makes it: Open, then ExecuteQuery into the grid.
TSide GridSide(TIviewSession& s, const std::string& def, bool paged, size_t& cells) {
  return [&s, def, paged, &cells] {
    TGeneralFunctions& g = *s.mgr.gf;
    g.StartPath = GetCurrentDir() + "/";
    g.IViewSQLPagination = paged;
    g.pagination_pageno = paged ? 1 : 0;
    g.pagination_pagesize = 0;
    auto grid = std::make_unique<TStringGrid>();
    TGelmarQuery iv(s.prov.get());
    iv.dbm = &s.mgr;
    iv.SetStringGrid(grid.get());
    iv.ParamsGiven = true;
    iv.xml = LoadXMLData(def);
    iv.Open("sales", "");
    iv.ExecuteQuery();
    cells += static_cast<size_t>(grid->RowCount());
  };
}

// The bare sides that keep every value as a text of its own.
TSide BarePgKeep(PGconn* c, const std::string& sql) {
  return [c, sql] {
    auto* kept = new std::vector<std::string>;
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c));
    const int n = PQntuples(r), cols = PQnfields(r);
    kept->reserve(static_cast<size_t>(n) * cols);
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < cols; ++col) kept->emplace_back(PQgetvalue(r, row, col), PQgetlength(r, row, col));
    PQclear(r);
  };
}

TSide BareMyKeep(MYSQL* m, const std::string& sql) {
  return [m, sql] {
    auto* kept = new std::vector<std::string>;
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0) throw ESqlError(mysql_error(m));
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) throw ESqlError(mysql_error(m));
    const unsigned cols = mysql_num_fields(r);
    kept->reserve(static_cast<size_t>(mysql_num_rows(r)) * cols);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      const unsigned long* len = mysql_fetch_lengths(r);
      for (unsigned col = 0; col < cols; ++col) kept->emplace_back(row[col] ? row[col] : "", row[col] ? len[col] : 0);
    }
    mysql_free_result(r);
  };
}

// The 100,000-row grid iview through one output of the engine beside the
// bare client fetching the same rows, in turns; rows per second beside the
// ratio. ourSide makes the engine's pass on a fresh session; prepare, when
// given, sets the stage for each pass, unmeasured.
void CompareRowsOutput(benchmark::State& state, const std::string& kind,
                       const std::function<TSide(TIviewSession&, const std::string&)>& ourSide,
                       const std::function<void()>& prepare = {}) {
  qnbench::ApplyMallocSetting();
  const int rows = 100000;
  if (!Prepare(state, kind, rows)) return;
  qnbench::EnterWorkFolder();
  size_t bytes = 0;
  const std::string sql = GridSql(rows), def = GridDefinition(rows, "-1");
  std::shared_ptr<PGconn> pg;
  std::shared_ptr<MYSQL> my;
  std::shared_ptr<TIviewSession> ours;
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
  auto engine = [&]() -> TSide {
    ours.reset();
    ours = std::make_shared<TIviewSession>(kind);
    if (prepare) prepare();
    return ourSide(*ours, def);
  };
  qnbench::Compare(state, reference, engine, 3.0, kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
  const double ref = state.counters["ref_ms"], qn = state.counters["qn_ms"];
  if (ref > 0) state.counters["ref_rows_per_s"] = rows / (ref / 1000.0);
  if (qn > 0) state.counters["qn_rows_per_s"] = rows / (qn / 1000.0);
  benchmark::DoNotOptimize(bytes);
}

void BM_IviewGrid(benchmark::State& state, const std::string& kind) {
  size_t cells = 0;
  CompareRowsOutput(state, kind, [&cells](TIviewSession& s, const std::string& def) {
    return GridSide(s, def, false, cells);
  });
}

BENCHMARK_CAPTURE(BM_IviewGrid, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewGrid, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

void BM_IviewGridMemory(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  const int rows = 1000000;
  if (!Prepare(state, kind, rows)) return;
  if (!Prepare(state, kind, 100000)) return;
  qnbench::EnterWorkFolder();
  auto reference = [kind, rows]() -> TSide {
    if (kind == "postgre") return BarePgKeep(qnbench::BarePg(), GridSql(rows));
    return BareMyKeep(qnbench::BareMy(), GridSql(rows));
  };
  auto engine = [kind](int n, const std::string& pageSize, bool paged) {
    return [kind, n, pageSize, paged]() -> TSide {
      static size_t cells = 0;
      // Lives until the child ends.
      auto* s = new TIviewSession(kind);
      return GridSide(*s, GridDefinition(n, pageSize), paged, cells);
    };
  };
  qnbench::CompareMemory(state, reference, engine(rows, "-1", false), 1.5,
                         kind == "postgre" ? "bare libpq, values kept" : "bare MariaDB C API, values kept");
  // One page of 500 rows holds the same whatever the table's size.
  state.counters["paged_100k_kb"] = static_cast<double>(qnbench::PeakGrowthKb(engine(100000, "500", true)));
  state.counters["paged_1m_kb"] = static_cast<double>(qnbench::PeakGrowthKb(engine(rows, "500", true)));
}

BENCHMARK_CAPTURE(BM_IviewGridMemory, pg_1m, std::string("postgre"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewGridMemory, my_1m, std::string("mysql"))->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- the XML result: the grid case's iview into the result document

// One run as the runner makes it with neither a grid nor a page: the
// document is the result, held whole.
TSide XmlSide(TIviewSession& s, const std::string& def, size_t& rowsWritten) {
  return [&s, def, &rowsWritten] {
    TGeneralFunctions& g = *s.mgr.gf;
    g.StartPath = GetCurrentDir() + "/";
    g.IViewSQLPagination = false;
    g.pagination_pageno = 0;
    g.pagination_pagesize = 0;
    TGelmarQuery iv(s.prov.get());
    iv.dbm = &s.mgr;
    iv.SetStringGrid(nullptr);
    iv.ParamsGiven = true;
    iv.xml = LoadXMLData(def);
    iv.Open("sales", "");
    iv.ExecuteQuery();
    rowsWritten += static_cast<size_t>(iv.xmlrow - 1);
  };
}

void BM_IviewXml(benchmark::State& state, const std::string& kind) {
  size_t written = 0;
  CompareRowsOutput(state, kind, [&written](TIviewSession& s, const std::string& def) {
    return XmlSide(s, def, written);
  });
  benchmark::DoNotOptimize(written);
}

BENCHMARK_CAPTURE(BM_IviewXml, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewXml, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

// ---- "IVIEW AS HTML": the grid run, then the mail's copy of the grid
// written as a page

TSide MailPageSide(TIviewSession& s, const std::string& def, size_t& bytes) {
  return [&s, def, &bytes] {
    TGeneralFunctions& g = *s.mgr.gf;
    g.StartPath = GetCurrentDir() + "/";
    g.IViewSQLPagination = false;
    g.pagination_pageno = 0;
    g.pagination_pagesize = 0;
    auto grid = std::make_unique<TStringGrid>();
    TGelmarQuery iv(s.prov.get());
    iv.dbm = &s.mgr;
    iv.SetStringGrid(grid.get());
    iv.ParamsGiven = true;
    iv.xml = LoadXMLData(def);
    iv.Open("sales", "");
    iv.ExecuteQuery();
    TConvertStrGridToHTML html;
    html.iview = &iv;
    html.QnProvider = s.prov.get();
    html.StringGrid = g.GridConvert(*grid);
    for (auto& c : iv.Cols) html.cols.push_back(c.get());
    html.pivot = iv.pivot;
    html.ForMail = true;
    const std::string file = g.StartPath + "sales.htm";
    html.SaveAsHtmlFile("sales", file);
    bytes += static_cast<size_t>(std::filesystem::file_size(file));
  };
}

void BM_IviewMailPage(benchmark::State& state, const std::string& kind) {
  size_t written = 0;
  // The mail writes its page where none is (it removes the page once the
  // mail is sent): the pass before's page goes before each pass.
  CompareRowsOutput(
      state, kind,
      [&written](TIviewSession& s, const std::string& def) { return MailPageSide(s, def, written); },
      [] { std::filesystem::remove("sales.htm"); });
  benchmark::DoNotOptimize(written);
  std::filesystem::remove("sales.htm");
}

BENCHMARK_CAPTURE(BM_IviewMailPage, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewMailPage, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

// ---- the HTML page of the job "htmlreport": the grid case's iview into
// the page, streamed to its file as rows complete

TSide HtmlPageSide(TIviewSession& s, const std::string& def, size_t& bytes) {
  return [&s, def, &bytes] {
    TGeneralFunctions& g = *s.mgr.gf;
    g.StartPath = GetCurrentDir() + "/";
    g.IViewSQLPagination = false;
    g.pagination_pageno = 0;
    g.pagination_pagesize = 0;
    TGelmarQuery iv(s.prov.get());
    iv.dbm = &s.mgr;
    iv.ShowAsHtml = true;
    iv.htmlFilePath = g.StartPath + "sales.html";
    iv.SetStringGrid(nullptr);
    iv.ParamsGiven = true;
    iv.xml = LoadXMLData(def);
    iv.Open("sales", "");
    iv.ExecuteQuery();
    bytes += static_cast<size_t>(std::filesystem::file_size(iv.htmlFilePath));
  };
}

void BM_IviewHtmlPage(benchmark::State& state, const std::string& kind) {
  size_t written = 0;
  CompareRowsOutput(state, kind, [&written](TIviewSession& s, const std::string& def) {
    return HtmlPageSide(s, def, written);
  });
  benchmark::DoNotOptimize(written);
  std::filesystem::remove("sales.html");
}

BENCHMARK_CAPTURE(BM_IviewHtmlPage, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewHtmlPage, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

// The 1,000,000-row page beside the bare library fetching the same rows:
// the page holds no rows, so the peak is the fetched result's.
// The peak of a 1,000,000-row page beside the bare library fetching the
// same rows with sql; the engine's side runs the definition def.
void ComparePageMemory(benchmark::State& state, const std::string& kind, const std::string& sql,
                       const std::string& def) {
  qnbench::EnterWorkFolder();
  auto reference = [kind, sql]() -> TSide {
    static size_t bytes = 0;
    if (kind == "postgre") return BarePgSide(qnbench::BarePg(), sql, bytes);
    return BareMySide(qnbench::BareMy(), sql, bytes);
  };
  auto engine = [kind, def]() -> TSide {
    static size_t bytes = 0;
    // Lives until the child ends.
    auto* s = new TIviewSession(kind);
    return HtmlPageSide(*s, def, bytes);
  };
  qnbench::CompareMemory(state, reference, engine, 1.5, kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
  std::filesystem::remove("sales.html");
}

void BM_IviewHtmlPageMemory(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  const int rows = 1000000;
  if (!Prepare(state, kind, rows)) return;
  ComparePageMemory(state, kind, GridSql(rows), GridDefinition(rows, "-1"));
}

BENCHMARK_CAPTURE(BM_IviewHtmlPageMemory, pg_1m, std::string("postgre"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewHtmlPageMemory, my_1m, std::string("mysql"))->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- pivot: 12 generated columns, one output row per key

std::string PivotTable(int rows) { return "qn_bench_pivot" + std::to_string(rows); }

std::string PivotSql(int rows) {
  return "select cust, month as pivot, amount from " + PivotTable(rows) + " order by id";
}

bool PreparePivot(benchmark::State& state, const std::string& kind, int rows) {
  static std::vector<std::string> ready;
  const std::string key = kind + std::to_string(rows);
  for (const auto& k : ready)
    if (k == key) return true;
  if (!qnbench::RequireServer(state, kind)) return false;
  const std::string n = std::to_string(rows), t = PivotTable(rows);
  try {
    if (kind == "postgre") {
      PGconn* c = qnbench::BarePg();
      qnbench::BarePgExec(c, "drop table if exists " + t);
      qnbench::BarePgExec(c, "create table " + t + " as select g as id, 'cust ' || ((g - 1) / 12) as cust, "
                             "'m' || lpad(((g - 1) % 12 + 1)::text, 2, '0') as month, "
                             "(g % 500 * 1.5)::numeric(12,2) as amount from generate_series(1, " + n + ") g");
      PQfinish(c);
    } else {
      MYSQL* m = qnbench::BareMy();
      qnbench::BareMyExec(m, "drop table if exists " + t);
      qnbench::BareMyExec(m, "create table " + t + " as select seq as id, concat('cust ', (seq - 1) div 12) as cust, "
                             "concat('m', lpad((seq - 1) % 12 + 1, 2, '0')) as month, "
                             "cast(seq % 500 * 1.5 as decimal(12,2)) as amount from seq_1_to_" + n);
      mysql_close(m);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
  ready.push_back(key);
  return true;
}

std::string PivotDefinition(int rows) {
  auto col = [](const std::string& name, const std::string& type, const std::string& extra) {
    return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + name + "</a3><a4>" + type +
           "</a4><a5>2</a5><a17>80</a17>" + extra + "</" + name + ">";
  };
  return "<root><sales cat=\"iview\"><a0>sales</a0><a2>Sales</a2><a11>true</a11><a51>-1</a51></sales>" +
         col("cust", "c", "") + col("pivot", "c", "") + col("amount", "n", "<a8>true</a8>") +
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + PivotSql(rows) + "</a2><a4>reportsql</a4></q1></root>";
}

// The 100,000 pivot records through one output of the engine beside the
// bare client fetching the same records, in turns.
void ComparePivotOutput(benchmark::State& state, const std::string& kind,
                        const std::function<TSide(TIviewSession&, const std::string&)>& ourSide) {
  qnbench::ApplyMallocSetting();
  const int rows = 100000;
  if (!PreparePivot(state, kind, rows)) return;
  qnbench::EnterWorkFolder();
  size_t bytes = 0;
  const std::string sql = PivotSql(rows), def = PivotDefinition(rows);
  std::shared_ptr<PGconn> pg;
  std::shared_ptr<MYSQL> my;
  std::shared_ptr<TIviewSession> ours;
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
  auto engine = [&]() -> TSide {
    ours.reset();
    ours = std::make_shared<TIviewSession>(kind);
    return ourSide(*ours, def);
  };
  qnbench::Compare(state, reference, engine, 3.0, kind == "postgre" ? "bare libpq" : "bare MariaDB C API");
  const double ref = state.counters["ref_ms"], qn = state.counters["qn_ms"];
  if (ref > 0) state.counters["ref_rows_per_s"] = rows / (ref / 1000.0);
  if (qn > 0) state.counters["qn_rows_per_s"] = rows / (qn / 1000.0);
  benchmark::DoNotOptimize(bytes);
}

void BM_IviewPivotGrid(benchmark::State& state, const std::string& kind) {
  size_t cells = 0;
  ComparePivotOutput(state, kind, [&cells](TIviewSession& s, const std::string& def) {
    return GridSide(s, def, false, cells);
  });
  benchmark::DoNotOptimize(cells);
}

BENCHMARK_CAPTURE(BM_IviewPivotGrid, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewPivotGrid, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

void BM_IviewPivotPage(benchmark::State& state, const std::string& kind) {
  size_t written = 0;
  ComparePivotOutput(state, kind, [&written](TIviewSession& s, const std::string& def) {
    return HtmlPageSide(s, def, written);
  });
  benchmark::DoNotOptimize(written);
  std::filesystem::remove("sales.html");
}

BENCHMARK_CAPTURE(BM_IviewPivotPage, pg_100k, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewPivotPage, my_100k, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(6))->Unit(benchmark::kMillisecond);

// 1,000,000 records into the page: the body goes to its file while the
// heading row waits, so the peak is the fetched result's and one row's.
void BM_IviewPivotPageMemory(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  const int rows = 1000000;
  if (!PreparePivot(state, kind, rows)) return;
  ComparePageMemory(state, kind, PivotSql(rows), PivotDefinition(rows));
}

BENCHMARK_CAPTURE(BM_IviewPivotPageMemory, pg_1m, std::string("postgre"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IviewPivotPageMemory, my_1m, std::string("mysql"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
