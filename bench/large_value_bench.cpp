// The peak memory of one large memo or blob value on its way through the
// manager's memo and blob rows, on PostgreSQL and MariaDB: each step (a
// write from a file, a write from a value in memory, a read into a stream or
// a file) runs alone in a child process of its own, so that no earlier step
// counts, and prints its resident peak growth beside the value's size.
// Target: at most twice the value's size (the value and one piece or the
// driver's copy of it), plus 4 MB (the buffers and the session's own).
//
// QN_BENCH_VALUE_MB sets the value's size (default 50).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"

namespace {

const char* const kTable = "qn_bench_large";
// The memo and the blob are records of their own: a write reduces its
// record's rows, which would cut a value stored beside it on the same rows.
std::string Where(bool blob) { return blob ? "id=2" : "id=1"; }

size_t ValueBytes() {
  const int mb = std::atoi(qnbench::Env("QN_BENCH_VALUE_MB").c_str());
  return static_cast<size_t>(mb > 0 ? mb : 50) << 20;
}

// Lines of text for a memo; every byte value, NULs among them, for a blob.
std::string MakeValue(bool blob) {
  const size_t n = ValueBytes();
  std::string v;
  v.resize(n);
  if (blob) {
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      v[i] = static_cast<char>(x >> 24);
    }
  } else {
    static const char kLine[] = "<field name=\"fld\" caption=\"A caption\">some text</field>\r\n";
    for (size_t i = 0; i < n; ++i) v[i] = kLine[i % (sizeof kLine - 1)];
    v.front() = v.back() = 'x';
  }
  return v;
}

std::string ValueFile(bool blob) { return blob ? "large.bin" : "large.txt"; }

struct TSession {
  explicit TSession(const std::string& kind) {
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "bench";
    r->DbType = kind;
    r->Driver = "dbx";
    r->dbx = CreateDriverConnection(kind);
    r->dbx->Open(qnbench::Params(kind));
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    ApplyDialect(*mgr.gf, kind);
    mgr.gf->dbase = kind;
    mgr.gf->IsService = true;
  }
  TDBManager mgr;
};

// The record as one row without a value: the state a write starts from.
void ResetRecord(const std::string& kind, bool blob) {
  const std::string remove = std::string("delete from ") + kTable + " where " + Where(blob);
  const std::string insert = std::string("insert into ") + kTable + " (id, name, blobno) values " +
                             (blob ? "(2, 'blob', 1)" : "(1, 'memo', 1)");
  if (kind == "postgre") {
    PGconn* c = qnbench::BarePg();
    qnbench::BarePgExec(c, remove);
    qnbench::BarePgExec(c, insert);
    PQfinish(c);
  } else {
    MYSQL* m = qnbench::BareMy();
    qnbench::BareMyExec(m, remove);
    qnbench::BareMyExec(m, insert);
    mysql_close(m);
  }
}

// Creates the table and the value files once per kind; the stored value of
// the reads is written by the manager itself, once.
bool Prepare(benchmark::State& state, const std::string& kind) {
  static std::string ready;
  if (ready.find(kind + ";") != std::string::npos) return true;
  if (!qnbench::RequireServer(state, kind)) return false;
  try {
    qnbench::EnterWorkFolder();
    const bool pg = kind == "postgre";
    const std::string create = std::string("create table ") + kTable +
                               " (id integer, name varchar(20), blobno integer, props " +
                               (pg ? "text" : "longtext") + ", img " + (pg ? "bytea" : "longblob") + ")";
    if (pg) {
      PGconn* c = qnbench::BarePg();
      qnbench::BarePgExec(c, std::string("drop table if exists ") + kTable);
      qnbench::BarePgExec(c, create);
      PQfinish(c);
    } else {
      MYSQL* m = qnbench::BareMy();
      qnbench::BareMyExec(m, std::string("drop table if exists ") + kTable);
      qnbench::BareMyExec(m, create);
      mysql_close(m);
    }
    for (bool blob : {false, true})
      if (!FileExists(ValueFile(blob))) WriteStringToFile(ValueFile(blob), MakeValue(blob));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
  ready += kind + ";";
  return true;
}

// The records written in this process: a write leaves its value stored for
// the reads after it.
std::string& Stored() {
  static std::string stored;
  return stored;
}
std::string StoredKey(const std::string& kind, bool blob) { return kind + (blob ? "/blob;" : "/memo;"); }

void StoreValue(const std::string& kind, bool blob) {
  if (Stored().find(StoredKey(kind, blob)) != std::string::npos) return;
  ResetRecord(kind, blob);
  TSession s(kind);
  if (blob)
    s.mgr.WriteBlob("img", kTable, Where(true), ValueFile(true));
  else
    s.mgr.WriteMemo("props", kTable, Where(false), ValueFile(false));
  Stored() += StoredKey(kind, blob);
}

enum class TStep {
  WriteFile,     // WriteMemo / WriteBlob of a file
  WriteValue,    // WriteMemoValue / WriteBlobValue of a value made in the step
  ReadStream,    // ReadMemo into a stream (memo), ReadBlob into a file (blob)
  ReadParams,    // the parameterised ReadMemo into a stream, as the structure store reads
  ReadFile,      // ReadMemo into a file
};

qnbench::TSide Step(TSession& s, TStep step, bool blob) {
  TDBManager& m = s.mgr;
  const std::string fname = blob ? "img" : "props";
  switch (step) {
    case TStep::WriteFile:
      return [&m, fname, blob] {
        if (blob)
          m.WriteBlob(fname, kTable, Where(true), ValueFile(true));
        else
          m.WriteMemo(fname, kTable, Where(false), ValueFile(false));
      };
    case TStep::WriteValue:
      return [&m, fname, blob] {
        std::string v = ReadFileToString(ValueFile(blob));
        if (blob)
          m.WriteBlobValue(fname, kTable, Where(true), v);
        else
          m.WriteMemoValue(fname, kTable, Where(false), std::move(v));
      };
    case TStep::ReadStream:
      return [&m, fname, blob] {
        if (blob) {
          m.ReadBlob(fname, kTable, Where(true), "out.bin");
          return;
        }
        std::string stm;
        m.ReadMemo(fname, kTable, Where(false), stm);
        benchmark::DoNotOptimize(stm);
      };
    case TStep::ReadParams:
      return [&m, fname] {
        std::string stm;
        m.ReadMemo(fname, kTable, "id=:id", "1", "n", stm);
        benchmark::DoNotOptimize(stm);
      };
    case TStep::ReadFile:
      return [&m, fname] { m.ReadMemo(fname, kTable, Where(false), "out.txt"); };
  }
  return [] {};
}

void BM_LargeValue(benchmark::State& state, const std::string& kind, bool blob, TStep step) {
  qnbench::ApplyMallocSetting();
  if (!Prepare(state, kind)) return;
  const bool write = step == TStep::WriteFile || step == TStep::WriteValue;
  long growth = -1;
  try {
    if (!write) StoreValue(kind, blob);
    for (auto _ : state) {
      if (write) ResetRecord(kind, blob);
      growth = qnbench::PeakGrowthKb([kind, blob, step]() -> qnbench::TSide {
        // Lives until the child ends.
        auto* s = new TSession(kind);
        return Step(*s, step, blob);
      });
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (write && growth >= 0) Stored() += StoredKey(kind, blob);
  if (growth < 0) {
    state.SkipWithError("the step failed or its peak memory could not be measured");
    return;
  }
  const double valueMb = static_cast<double>(ValueBytes()) / (1 << 20);
  state.counters["value_MB"] = valueMb;
  state.counters["peak_MB"] = growth / 1024.0;
  state.counters["ratio"] = growth / 1024.0 / valueMb;
  // Twice the value and kFewMb, as a ratio to the value's size.
  constexpr double kFewMb = 4;
  state.counters["target"] = 2 + kFewMb / valueMb;
  state.SetLabel("resident peak growth of the step beside the value's size, target <= 2 times + 4 MB");
}

#define QN_LARGE(name, kind, blob, step)                                             \
  BENCHMARK_CAPTURE(BM_LargeValue, name, std::string(kind), blob, TStep::step) \
      ->Iterations(1)                                                                \
      ->Unit(benchmark::kMillisecond)

QN_LARGE(pg_memo_write_file, "postgre", false, WriteFile);
QN_LARGE(pg_memo_write_value, "postgre", false, WriteValue);
QN_LARGE(pg_memo_read_stream, "postgre", false, ReadStream);
QN_LARGE(pg_memo_read_params, "postgre", false, ReadParams);
QN_LARGE(pg_memo_read_file, "postgre", false, ReadFile);
QN_LARGE(pg_blob_write_file, "postgre", true, WriteFile);
QN_LARGE(pg_blob_write_value, "postgre", true, WriteValue);
QN_LARGE(pg_blob_read_file, "postgre", true, ReadStream);
QN_LARGE(my_memo_write_file, "mysql", false, WriteFile);
QN_LARGE(my_memo_write_value, "mysql", false, WriteValue);
QN_LARGE(my_memo_read_stream, "mysql", false, ReadStream);
QN_LARGE(my_memo_read_params, "mysql", false, ReadParams);
QN_LARGE(my_memo_read_file, "mysql", false, ReadFile);
QN_LARGE(my_blob_write_file, "mysql", true, WriteFile);
QN_LARGE(my_blob_write_value, "mysql", true, WriteValue);
QN_LARGE(my_blob_read_file, "mysql", true, ReadStream);

}  // namespace
