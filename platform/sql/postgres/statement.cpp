#include "platform/sql/postgres/backend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qnpg {

namespace {

// Every statement inside a transaction runs under this savepoint, so that a
// failed one is undone alone and the transaction stays usable.
constexpr const char* kSavepoint = "SAVEPOINT qn_stmt";
constexpr const char* kRelease = "RELEASE SAVEPOINT qn_stmt";
constexpr const char* kUndo = "ROLLBACK TO SAVEPOINT qn_stmt";

// COPY needs a data stream of its own, which callers never supply; end it so
// the session can take the next statement.
TResultPtr EndCopy(PGconn* conn, TResultPtr res) {
  const auto status = PQresultStatus(res.get());
  if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH)
    PQputCopyEnd(conn, "COPY with a data stream is not supported");
  if (status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
    char* row = nullptr;
    while (PQgetCopyData(conn, &row, 0) > 0) PQfreemem(row);
  }
  TResultPtr last;
  while (PGresult* next = PQgetResult(conn)) last.reset(next);
  if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR) return last;
  return nullptr;
}

// A name as callers write it: identifiers joined by ".", each bare or in
// double quotes. Anything else could carry a statement of its own.
bool IsProcedureName(const std::string& name) {
  if (name.empty()) return false;
  bool quoted = false;
  for (unsigned char c : name) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && !(c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.'))
      return false;
  }
  return !quoted;
}

}  // namespace

std::string TPgConnection::Placeholder(int index) const { return "$" + std::to_string(index + 1); }

void TPgConnection::ApplyTimeout(int timeoutSec) {
  // statement_timeout counts milliseconds; DEFAULT is the server's own setting.
  const std::string wanted =
      timeoutSec > 0 ? std::to_string(static_cast<int64_t>(timeoutSec) * 1000) : "DEFAULT";
  if (wanted == timeout_) return;
  timeout_.clear();
  Command(("SET statement_timeout = " + wanted).c_str());
  timeout_ = wanted;
}

// No parameter gets a declared type: the server infers each from its place
// in the statement (a typed integer would make CAST(x AS VARCHAR) = $1 fail).
struct TPgParams {
  explicit TPgParams(const std::vector<TSqlParam>& params)
      : n(static_cast<int>(params.size())), values(n, nullptr), lengths(n, 0), formats(n, 0) {
    for (int i = 0; i < n; ++i) {
      const TSqlValue& v = params[i].Value;
      if (v.IsNull) continue;
      values[i] = v.Text.c_str();
      lengths[i] = static_cast<int>(v.Text.size());
      formats[i] = v.Binary ? 1 : 0;
    }
  }
  int n;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
};

PGresult* TPgConnection::Run(const std::string& sql, const std::vector<TSqlParam>& params) {
  const TPgParams p(params);
  return PQexecParams(conn_, sql.c_str(), p.n, nullptr, p.values.data(), p.lengths.data(), p.formats.data(),
                      resultFormat_);
}

namespace {

// The first word of a statement, lower-cased, after blanks and comments
// ("--" to the line's end, "/* */" nested as the server reads them); empty
// when the text begins with anything else or a comment does not end.
std::string LeadingWord(const std::string& sql) {
  size_t i = 0;
  for (;;) {
    while (i < sql.size() && static_cast<unsigned char>(sql[i]) <= 32) ++i;
    if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
      if (i == std::string::npos) return "";
    } else if (sql.compare(i, 2, "/*") == 0) {
      int depth = 0;
      do {
        if (i + 1 >= sql.size()) return "";
        if (sql.compare(i, 2, "/*") == 0) {
          ++depth;
          i += 2;
        } else if (sql.compare(i, 2, "*/") == 0) {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0);
    } else {
      break;
    }
  }
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i++])));
  if (i < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$'))
    return "";
  return word;
}

// Statements that may end the transaction, move its savepoints or start a
// COPY, by their first word: the savepoint around one of them is taken and
// released in round trips of their own, once what it did to the transaction
// is known. The extended protocol takes one statement per query, so the
// first word is the whole story.
bool TouchesTransaction(const std::string& word) {
  static const char* const kWords[] = {"begin", "start",   "commit",   "end",     "rollback",
                                       "abort", "prepare", "savepoint", "release", "copy"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

// Statements that run in one round trip with the savepoint around them.
bool Pipelinable(const std::string& word, size_t paramCount) {
  // libpq refuses more parameters before sending; that refusal keeps its
  // own path.
  if (paramCount > 65535) return false;
  return !word.empty() && !TouchesTransaction(word);
}

// Statements with values that stay prepared on the session for their next run.
bool Preparable(const std::string& word) {
  return word == "select" || word == "insert" || word == "update" || word == "delete" || word == "with";
}

bool Sent(int ok) { return ok == 1; }

}  // namespace

// One round trip for the whole pipeline: inside a transaction SAVEPOINT, the
// statement and RELEASE; the server runs them in order and skips the rest of
// the pipeline after a failure, which leaves the transaction as the separate
// commands would.
bool TPgConnection::RunPipelined(const std::vector<TStep>& steps,
                                 const std::vector<TSqlParam>& params,
                                 std::vector<TResultPtr>& out) {
  PGconn* conn = conn_;
  out.clear();
  out.resize(steps.size());
  if (!PQenterPipelineMode(conn)) return false;
  const TPgParams p(params);
  // An empty statement goes first to take up a single-row mode left from a
  // streamed read: it has no rows to split.
  const bool absorb = singleRowMode_;
  singleRowMode_ = false;
  const bool absorbing = absorb && Sent(PQsendQueryParams(conn, "", 0, nullptr, nullptr, nullptr, nullptr, 0));
  bool sent = !absorb || absorbing;
  for (const TStep& step : steps) {
    if (!sent) break;
    const char* text = step.Text.c_str();
    switch (step.Kind) {
      case TStep::Plain:
        sent = Sent(PQsendQueryParams(conn, text, 0, nullptr, nullptr, nullptr, nullptr, 0));
        break;
      case TStep::Prepare:
        sent = Sent(PQsendPrepare(conn, step.Name.c_str(), text, p.n, nullptr));
        break;
      case TStep::RunPrepared:
        sent = Sent(PQsendQueryPrepared(conn, text, p.n, p.values.data(), p.lengths.data(),
                                        p.formats.data(), resultFormat_));
        break;
      case TStep::RunParams:
        sent = Sent(PQsendQueryParams(conn, text, p.n, nullptr, p.values.data(), p.lengths.data(),
                                      p.formats.data(), resultFormat_));
        break;
    }
  }
  // Whatever was queued is sent with the sync point and read back below, so
  // the session is left idle.
  const bool synced = Sent(PQpipelineSync(conn));
  bool whole = sent && synced;
  const char* foreign = nullptr;  // the kind of a result that is no step's own
  if (synced) {
    // Each query's results end with a null; a query answers with one result.
    auto read = [&](TResultPtr& r) {
      int results = 0;
      while (PGresult* next = PQgetResult(conn)) {
        ++results;
        if (!foreign && (results > 1 || PQresultStatus(next) == PGRES_SINGLE_TUPLE))
          foreign = PQresStatus(PQresultStatus(next));
        r.reset(next);
      }
    };
    if (absorbing) {
      TResultPtr empty;
      read(empty);
    }
    for (auto& r : out) {
      read(r);
      if (PQstatus(conn) == CONNECTION_BAD) break;
    }
    if (PQstatus(conn) != CONNECTION_BAD) {
      TResultPtr sync(PQgetResult(conn));
      if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) whole = false;
    }
  }
  if (PQstatus(conn) == CONNECTION_BAD) whole = false;
  for (int i = 0; i < 4 && !PQexitPipelineMode(conn) && PQstatus(conn) != CONNECTION_BAD; ++i)
    TResultPtr(PQgetResult(conn));
  if (foreign && PQstatus(conn) != CONNECTION_BAD) {
    const std::string kind = foreign;
    throw ESqlError("A result that is not the statement's own came back on the session (" + kind + ")");
  }
  return whole;
}

const std::string* TPgConnection::FindPrepared(const std::string& sql) {
  for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
    if (it->first == sql) {
      std::rotate(it, it + 1, prepared_.end());
      return &prepared_.back().second;
    }
  return nullptr;
}

void TPgConnection::KeepPrepared(const std::string& sql, const std::string& name) {
  if (prepared_.size() >= kKeptPreparedStatements) {
    drops_.push_back(prepared_.front().second);
    prepared_.erase(prepared_.begin());
  }
  prepared_.emplace_back(sql, name);
}

void TPgConnection::ForgetPrepared(const std::string& name) {
  for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
    if (it->second == name) {
      drops_.push_back(name);
      prepared_.erase(it);
      return;
    }
}

void TPgConnection::DropAllPrepared() {
  prepared_.clear();
  drops_.clear();
  dropAll_ = true;
}

void TPgConnection::UndoStatement() {
  TResultPtr res(PQexec(conn_, kUndo));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) Fail(res.get());
}

namespace {

// A kept statement the server no longer has in the form we know: dropped by
// a statement of the caller's own (DEALLOCATE, DISCARD), or one whose
// result's columns a change of a table altered. Prepared anew, it runs.
bool StalePrepared(const ESqlError& e) {
  return e.SqlState == "26000" ||
         (e.SqlState == "0A000" && std::string_view(e.what()).find("cached plan") != std::string::npos);
}

// The first word of a statement, lower-cased, cut after ten letters.
std::string FirstWord(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && static_cast<unsigned char>(sql[i]) <= 32) ++i;
  std::string word;
  while (i < sql.size() && word.size() < 10 && std::isalpha(static_cast<unsigned char>(sql[i])))
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i++])));
  return word;
}

// Statements that drop prepared statements of the session, by their first word.
bool DropsPrepared(const std::string& sql) {
  const std::string word = FirstWord(sql);
  return word == "discard" || word == "deallocate";
}

// The types whose binary form is the very bytes their text form gives (a
// text type) or the stored bytes themselves (bytea).
bool SameBytesInBinary(const std::string& nativeType) {
  return nativeType == "bytea" || nativeType == "text" || nativeType == "varchar" || nativeType == "bpchar";
}

}  // namespace

std::unique_ptr<TSqlResult> TPgConnection::Execute(const std::string& sql,
                                                   const std::vector<TSqlParam>& params,
                                                   int timeoutSec, int64_t* rowsAffected) {
  PGconn* conn = Session();
  NoticeLostSession();
  tx_.RequireUsable();
  if (rowsAffected) *rowsAffected = 0;
  // The server's text types cannot hold a NUL.
  RequireWholeTexts(params, "PostgreSQL cannot store in a text", true);
  // Set outside the savepoint, so that undoing a failed statement keeps it.
  ApplyTimeout(timeoutSec);
  // In a transaction its owner rolls back whole at a failure nothing is
  // undone alone; nor is a statement kept prepared there, since a kept one
  // that went stale is run again after its failure.
  const bool whole = whole_ && tx_.Open();
  const bool guarded = PQtransactionStatus(conn) == PQTRANS_INTRANS && !whole;
  const std::string word = LeadingWord(sql);
  const bool pipelinable = Pipelinable(word, params.size());
  // A statement with values is prepared once per session and runs by its
  // name afterwards; one without goes as it is, in the same round trip.
  const bool keep = pipelinable && Preparable(word) && !params.empty() && !whole;
  for (int attempt = 0;; ++attempt) {
    TResultPtr res;
    TResultPtr released;
    bool pipelined = false;
    std::string runName;  // the kept statement that ran, if any
    if (keep || (guarded && pipelinable)) {
      std::vector<TStep> steps;
      if (guarded) steps.push_back({TStep::Plain, kSavepoint, ""});
      const size_t firstDrop = steps.size();
      std::string prepareName;
      if (keep) {
        if (dropAll_) steps.push_back({TStep::Plain, "DEALLOCATE ALL", ""});
        for (const std::string& d : drops_) steps.push_back({TStep::Plain, "DEALLOCATE " + d, ""});
      }
      const size_t drops = steps.size() - firstDrop;
      if (keep) {
        if (const std::string* name = FindPrepared(sql)) {
          runName = *name;
        } else {
          prepareName = runName = "qn_p" + std::to_string(++preparedSerial_);
          steps.push_back({TStep::Prepare, sql, prepareName});
        }
        steps.push_back({TStep::RunPrepared, runName, ""});
      } else {
        steps.push_back({TStep::RunParams, sql, ""});
      }
      if (guarded) steps.push_back({TStep::Plain, kRelease, ""});
      std::vector<TResultPtr> out;
      const bool whole = RunPipelined(steps, params, out);
      if (!whole && PQstatus(conn) != CONNECTION_BAD)
        // Only the client library itself can leave a pipeline unread on a
        // live session; what it reports is the failure.
        Fail(nullptr);
      // The savepoint failed (or the session broke before it): nothing else ran.
      if (guarded && PQresultStatus(out[0].get()) != PGRES_COMMAND_OK) Fail(out[0].get());
      bool dropped = true;
      for (size_t i = firstDrop; i < firstDrop + drops; ++i)
        dropped = dropped && PQresultStatus(out[i].get()) == PGRES_COMMAND_OK;
      if (!dropped && PQstatus(conn) != CONNECTION_BAD && attempt == 0) {
        // A name of ours the server had dropped already: the rest did not run.
        if (guarded && PQtransactionStatus(conn) == PQTRANS_INERROR) UndoStatement();
        DropAllPrepared();
        continue;
      }
      if (dropped && drops > 0) {
        drops_.clear();
        dropAll_ = false;
      }
      size_t at = firstDrop + drops;
      if (!prepareName.empty()) {
        TResultPtr& prepared = out[at++];
        if (PQresultStatus(prepared.get()) == PGRES_COMMAND_OK) {
          KeepPrepared(sql, prepareName);
          res = std::move(out[at]);
        } else {
          // The statement's own failure (syntax, unknown table) shows in its prepare.
          res = std::move(prepared);
          runName.clear();
        }
      } else {
        res = std::move(out[at]);
      }
      if (guarded) released = std::move(out.back());
      pipelined = true;
    } else {
      if (guarded) Command(kSavepoint);
      res.reset(Run(sql, params));
    }
    auto status = PQresultStatus(res.get());
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      TResultPtr failure = EndCopy(conn, std::move(res));
      if (!failure)
        throw ESqlError("COPY with a data stream is not supported", ErrorKind("0A000", false),
                        "0A000");
      res = std::move(failure);
      status = PQresultStatus(res.get());
    }
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY) {
      ESqlError error = MakeError(conn, res.get());
      const bool retry = !runName.empty() && attempt == 0 && StalePrepared(error);
      if (guarded && error.Kind == TSqlErrorKind::TransactionRolledBack) {
        // Undoing the savepoint would keep the locks taken before it, and the
        // other side of a deadlock would go on waiting for them: the whole
        // transaction goes, as on the other servers.
        timeout_.clear();
        TResultPtr(PQexec(conn, "ROLLBACK"));
      } else if (guarded && PQtransactionStatus(conn) == PQTRANS_INERROR) {
        UndoStatement();
      }
      if (retry) {
        if (error.SqlState == "26000")
          DropAllPrepared();
        else
          ForgetPrepared(runName);
        continue;
      }
      tx_.Failed(error);
      throw error;
    }
    if (pipelined) {
      if (guarded && PQresultStatus(released.get()) != PGRES_COMMAND_OK) Fail(released.get());
    } else if (guarded && PQtransactionStatus(conn) == PQTRANS_INTRANS) {
      // A statement of the caller's own may have ended the transaction.
      Command(kRelease);
    }
    if (!keep && DropsPrepared(sql)) DropAllPrepared();

    if (rowsAffected) {
      const char* count = PQcmdTuples(res.get());
      *rowsAffected = *count ? std::strtoll(count, nullptr, 10) : 0;
    }
    if (status != PGRES_TUPLES_OK) return nullptr;
    return std::make_unique<TPgResult>(res.release());
  }
}

// Stored files come in binary form: half the bytes of the hex text, and
// nothing to decode. Only a SELECT asks for it (running it again must
// change nothing); a result with a column of another type, whose binary
// form would read differently, is fetched again as text.
std::unique_ptr<TSqlResult> TPgConnection::ExecuteBlobRead(const std::string& sql,
                                                          const std::vector<TSqlParam>& params, int timeoutSec) {
  if (FirstWord(sql) != "select") return Execute(sql, params, timeoutSec);
  std::unique_ptr<TSqlResult> result;
  resultFormat_ = 1;
  try {
    result = Execute(sql, params, timeoutSec);
  } catch (...) {
    resultFormat_ = 0;
    throw;
  }
  resultFormat_ = 0;
  if (!result) return result;
  for (int c = 0; c < result->ColumnCount(); ++c)
    if (!SameBytesInBinary(result->Column(c).NativeType)) return Execute(sql, params, timeoutSec);
  return result;
}

std::unique_ptr<TSqlResult> TPgConnection::ExecuteStreamed(const std::string& sql,
                                                          const std::vector<TSqlParam>& params, int timeoutSec) {
  PGconn* conn = Session();
  NoticeLostSession();
  // Inside a transaction every statement runs under a savepoint, which a
  // stream would hold open: those read whole, as do statements with values.
  if (!params.empty() || FirstWord(sql) != "select" || PQtransactionStatus(conn) != PQTRANS_IDLE)
    return Execute(sql, params, timeoutSec);
  tx_.RequireUsable();
  ApplyTimeout(timeoutSec);
  // The extended protocol, as Execute sends it: one statement only.
  if (!PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) Fail(nullptr);
  const bool singleRows = PQsetSingleRowMode(conn) == 1;
  if (singleRows) singleRowMode_ = true;
  TResultPtr first(PQgetResult(conn));
  auto drain = [conn] {
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
  };
  const auto status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
  if (singleRows && status == PGRES_SINGLE_TUPLE) {
    std::shared_ptr<TRowStream> stream = StreamRows(conn, std::move(first));
    auto result = std::make_unique<TStreamedResult>(stream);
    stream_ = std::move(stream);
    return result;
  }
  // No row (or no single-row mode to be had): the result is whole already.
  drain();
  if (status == PGRES_TUPLES_OK) return std::make_unique<TPgResult>(first.release());
  if (status == PGRES_COMMAND_OK) return nullptr;
  Fail(first.get());
}

bool TPgConnection::IsProcedure(const std::string& name) {
  std::vector<TSqlParam> lookup(1);
  lookup[0].Value = TSqlValue::Of(name);
  // to_regproc is null for an unknown or overloaded name: both are called as functions.
  auto kind = Execute(
      "SELECT prokind FROM pg_catalog.pg_proc WHERE oid = pg_catalog.to_regproc($1)", lookup);
  return kind && kind->RowCount() == 1 && kind->Value(0, 0) == "p";
}

// A function runs as SELECT * FROM name(inputs) and its outputs are the
// columns of the first row; a procedure runs as CALL name(...) with NULL in
// the places of its OUT arguments and answers with one row of them.
void TPgConnection::CallProcedure(const std::string& name, std::vector<TSqlParam>& params) {
  if (!IsProcedureName(name))
    throw ESqlError("Invalid procedure name \"" + name + "\"", ErrorKind("42602", false), "42602");
  Session();
  const bool procedure = IsProcedure(name);
  std::string sql = (procedure ? "CALL " : "SELECT * FROM ") + name + "(";
  std::vector<TSqlParam> inputs;
  bool first = true;
  for (const auto& p : params) {
    const bool in = p.Direction != TParamDirection::Output;
    if (!in && !procedure) continue;
    if (!first) sql += ", ";
    first = false;
    if (in) {
      sql += Placeholder(static_cast<int>(inputs.size()));
      inputs.push_back(p);
    } else {
      sql += "NULL";
    }
  }
  sql += ")";

  auto result = Execute(sql, inputs);
  const bool row = result && result->RowCount() > 0;
  int col = 0;
  for (auto& p : params) {
    if (p.Direction == TParamDirection::Input) continue;
    if (!row || col >= result->ColumnCount() || result->IsNull(0, col))
      p.Value = TSqlValue::Null();
    else if (result->Column(col).DataType == ftBlob)
      p.Value = TSqlValue::Bytes(std::string(result->Value(0, col)));
    else
      p.Value = TSqlValue::Of(std::string(result->Value(0, col)));
    ++col;
  }
}

}  // namespace qnpg
