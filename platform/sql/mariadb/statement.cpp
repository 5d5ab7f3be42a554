#include <algorithm>
#include <memory>

#include "platform/sql/mariadb/error.h"
#include "platform/sql/mariadb/result.h"
#include "platform/sql/mariadb/session.h"
#include "platform/sql/mariadb/types.h"

namespace qnmariadb {

namespace {

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFreer>;

// Room for any integer, decimal or date the library writes as text; longer
// texts and blobs are fetched again at their full length.
constexpr unsigned long kMinCellBuffer = 64;
// The library cuts a float written as text to the buffer without saying so;
// a DOUBLE with fixed decimals can take over 300 digits.
constexpr unsigned long kFloatCellBuffer = 512;
// A column declared wider than this reads its longer values straight into
// the result, from the row the library holds.
constexpr unsigned long kMaxCellBuffer = 4096;

unsigned long CellBuffer(const MYSQL_FIELD& field) {
  if (field.type == MYSQL_TYPE_FLOAT || field.type == MYSQL_TYPE_DOUBLE) return kFloatCellBuffer;
  return std::clamp(field.length + 1, kMinCellBuffer, kMaxCellBuffer);
}

// The types the binary protocol sends as their bytes with a length in front:
// the library reports their whole length even when the buffer cuts them.
bool SentAsBytes(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_GEOMETRY:
      return true;
    default:
      return false;
  }
}

// Statements without a result whose prepared form may serve again: their
// first word tells.
bool KeepsPrepared(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && static_cast<unsigned char>(sql[i]) <= 32) ++i;
  std::string word;
  while (i < sql.size() && word.size() < 8 &&
         ((sql[i] >= 'a' && sql[i] <= 'z') || (sql[i] >= 'A' && sql[i] <= 'Z')))
    word += static_cast<char>(sql[i++] | 0x20);
  return word == "insert" || word == "update" || word == "delete";
}

constexpr size_t kKeptStatements = kKeptPreparedStatements;

}  // namespace

MYSQL_STMT* TMariaDBConnection::TakePrepared(const std::string& sql) {
  for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
    if (it->first == sql) {
      MYSQL_STMT* st = it->second;
      prepared_.erase(it);
      return st;
    }
  return nullptr;
}

void TMariaDBConnection::KeepPrepared(const std::string& sql, MYSQL_STMT* stmt) {
  if (prepared_.size() >= kKeptStatements) {
    mysql_stmt_close(prepared_.front().second);
    prepared_.erase(prepared_.begin());
  }
  prepared_.emplace_back(sql, stmt);
}

void TMariaDBConnection::ClosePrepared() {
  for (auto& [sql, st] : prepared_) mysql_stmt_close(st);
  prepared_.clear();
}

// A value longer than its row buffer, fetched again on its own: for texts
// and blobs the library reports the whole length; the buffer grows further
// while the library still says the value was cut.
std::string TMariaDBConnection::FetchWhole(MYSQL_STMT* st, const MYSQL_FIELD& field,
                                           unsigned int col, unsigned long length,
                                           unsigned long bufferLength) {
  unsigned long size = std::max({length, bufferLength * 2, kMinCellBuffer});
  for (;;) {
    std::string whole(size, '\0');
    unsigned long got = 0;
    my_bool cut = 0;
    MYSQL_BIND b{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = whole.data();
    b.buffer_length = size;
    b.length = &got;
    b.error = &cut;
    if (mysql_stmt_fetch_column(st, &b, col, 0) != 0) Fail(st);
    if (!cut && got <= size) return NeutralValue(field, whole.data(), got);
    if (size > (1UL << 31))
      throw ESqlError("A value of column \"" + std::string(field.name) + "\" could not be read whole");
    size = std::max(got, size * 2);
  }
}

// A value the row buffer cut, copied once from the library's row to its
// place in the result.
void TMariaDBConnection::FetchInto(MYSQL_STMT* st, const MYSQL_FIELD& field, unsigned int col,
                                   char* to, unsigned long length) {
  unsigned long got = 0;
  my_bool cut = 0;
  MYSQL_BIND b{};
  b.buffer_type = MYSQL_TYPE_STRING;
  b.buffer = to;
  b.buffer_length = length;
  b.length = &got;
  b.error = &cut;
  if (mysql_stmt_fetch_column(st, &b, col, 0) != 0) Fail(st);
  if (cut || got != length)
    throw ESqlError("A value of column \"" + std::string(field.name) + "\" could not be read whole");
}

std::string TMariaDBConnection::WithTimeout(const std::string& sql, int timeoutSec) const {
  if (timeoutSec <= 0) return sql;
  if (mariaDB_) return "SET STATEMENT max_statement_time=" + std::to_string(timeoutSec) + " FOR " + sql;
  // MySQL limits only SELECT, through an optimizer hint right after the word.
  size_t wordEnd = 0;
  if (!StartsWithSelect(sql, wordEnd)) return sql;
  return sql.substr(0, wordEnd) + " /*+ MAX_EXECUTION_TIME(" + std::to_string(timeoutSec * 1000LL) +
         ") */" + sql.substr(wordEnd);
}

std::unique_ptr<TSqlResult> TMariaDBConnection::Execute(const std::string& sql,
                                                        const std::vector<TSqlParam>& params,
                                                        int timeoutSec, int64_t* rowsAffected) {
  tx_.RequireUsable();
  Handle();
  const std::string text = WithTimeout(sql, timeoutSec);
  // Without values the text protocol serves: one round trip fewer, and it
  // takes the statements the server refuses to prepare.
  if (params.empty()) return ExecuteText(text, rowsAffected);
  return ExecutePrepared(text, params, rowsAffected);
}

std::unique_ptr<TSqlResult> TMariaDBConnection::ExecuteStreamed(const std::string& sql,
                                                                const std::vector<TSqlParam>& params,
                                                                int timeoutSec) {
  size_t wordEnd = 0;
  MYSQL* m = Handle();
  // Inside a transaction a failure must reach the transaction's state at
  // once (a deadlock ends it on the server): those read whole, as do
  // statements with values. The status is the one of the server's last reply.
  unsigned int status = 0;
  const bool inTransaction = tx_.Open() || (mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
                                            (status & SERVER_STATUS_IN_TRANS) != 0);
  if (!params.empty() || inTransaction || !StartsWithSelect(sql, wordEnd)) return Execute(sql, params, timeoutSec);
  tx_.RequireUsable();
  const std::string text = WithTimeout(sql, timeoutSec);
  if (mysql_real_query(m, text.data(), static_cast<unsigned long>(text.size())) != 0) Fail();
  ResultPtr res(mysql_use_result(m));
  if (!res) {
    // A SELECT ... INTO: no rows to stream.
    if (mysql_field_count(m) != 0) Fail();
    while (mysql_more_results(m)) {
      if (mysql_next_result(m) > 0) Fail();
      ResultPtr more(mysql_store_result(m));
    }
    return nullptr;
  }
  // The stream takes the result over once it is made; until then a
  // failure frees it, which reads its rows to the end.
  std::shared_ptr<TRowStream> stream = StreamRows(m, res.get());
  res.release();
  auto result = std::make_unique<TStreamedResult>(stream);
  stream_ = std::move(stream);
  return result;
}

std::unique_ptr<TSqlResult> TMariaDBConnection::ExecuteText(const std::string& sql,
                                                            int64_t* rowsAffected) {
  MYSQL* m = Handle();
  if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0) Fail();
  std::unique_ptr<TSqlResult> first;
  bool firstDone = false;
  // A CALL answers with several results; all must be read before the
  // session takes the next statement. The caller sees the first.
  for (;;) {
    ResultPtr res(mysql_store_result(m));
    if (!res && mysql_field_count(m) != 0) Fail();
    if (!firstDone) {
      // The rows are read where the library stored them.
      if (res) first = std::make_unique<TStoredResult>(res.release());
      if (rowsAffected) *rowsAffected = static_cast<int64_t>(mysql_affected_rows(m));
      firstDone = true;
    }
    const int next = mysql_next_result(m);
    if (next > 0) Fail();
    if (next < 0) break;
  }
  return first;
}

std::unique_ptr<TSqlResult> TMariaDBConnection::ExecutePrepared(const std::string& sql,
                                                                const std::vector<TSqlParam>& params,
                                                                int64_t* rowsAffected) {
  MYSQL* m = Handle();
  // The statements of a lost session went with it.
  if (lost_) ClosePrepared();
  const bool keep = KeepsPrepared(sql);
  StmtPtr stmt(keep ? TakePrepared(sql) : nullptr);
  if (!stmt) {
    stmt.reset(mysql_stmt_init(m));
    if (!stmt) Fail();
    if (mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
      Fail(stmt.get());
  }
  MYSQL_STMT* st = stmt.get();

  const unsigned long wanted = mysql_stmt_param_count(st);
  if (wanted != params.size())
    throw ESqlError("The statement has " + std::to_string(wanted) + " parameter placeholders but " +
                        std::to_string(params.size()) + " values were given",
                    TSqlErrorKind::InvalidStatement);
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<unsigned long> lengths(params.size());
  std::vector<my_bool> nulls(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const TSqlValue& v = params[i].Value;
    MYSQL_BIND& b = binds[i];
    b = MYSQL_BIND{};
    nulls[i] = v.IsNull;
    lengths[i] = static_cast<unsigned long>(v.Text.size());
    b.buffer_type = v.Binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(v.Text.data());
    b.buffer_length = lengths[i];
    b.length = &lengths[i];
    b.is_null = &nulls[i];
  }
  if (!binds.empty() && mysql_stmt_bind_param(st, binds.data())) Fail(st);
  if (mysql_stmt_execute(st) != 0) Fail(st);

  std::unique_ptr<TPackedResult> out;
  if (mysql_stmt_field_count(st) > 0) {
    // The rows are read as they arrive, not stored by the library first: a
    // long value then lies once in the result, beside at most the packet it
    // came in. Every row is read before the result goes back, so a failure
    // the server reports after the first rows (a time-out) still arrives
    // here rather than as a short result.
    ResultPtr meta(mysql_stmt_result_metadata(st));
    if (!meta) Fail(st);
    const unsigned int count = mysql_num_fields(meta.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
    out = std::make_unique<TPackedResult>(ColumnsOf(fields, count));

    std::vector<std::string> buffers(count);
    std::vector<MYSQL_BIND> cols(count);
    std::vector<unsigned long> lens(count);
    std::vector<my_bool> isNull(count), truncated(count);
    for (unsigned int c = 0; c < count; ++c) {
      buffers[c].resize(CellBuffer(fields[c]));
      MYSQL_BIND& b = cols[c];
      b = MYSQL_BIND{};
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = buffers[c].data();
      b.buffer_length = static_cast<unsigned long>(buffers[c].size());
      b.length = &lens[c];
      b.is_null = &isNull[c];
      b.error = &truncated[c];
    }
    if (mysql_stmt_bind_result(st, cols.data())) Fail(st);
    for (;;) {
      const int rc = mysql_stmt_fetch(st);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) {
        // An error the server sends among the rows is left on the session,
        // not on the statement.
        if (mysql_stmt_errno(st) == 0 && mysql_errno(m) != 0) Fail();
        Fail(st);
      }
      for (unsigned int c = 0; c < count; ++c) {
        if (isNull[c]) {
          out->AddNull();
        } else if (!truncated[c] && lens[c] <= cols[c].buffer_length) {
          if (fields[c].type == MYSQL_TYPE_BIT)
            out->Add(NeutralValue(fields[c], buffers[c].data(), lens[c]));
          else
            out->Add(std::string_view(buffers[c].data(), lens[c]));
        } else if (SentAsBytes(fields[c])) {
          FetchInto(st, fields[c], c, out->AddSpace(lens[c]), lens[c]);
        } else {
          out->Add(FetchWhole(st, fields[c], c, lens[c], cols[c].buffer_length));
        }
      }
    }
    // As on the text protocol, a result counts its rows.
    if (rowsAffected) *rowsAffected = out->RowCount();
  } else if (rowsAffected) {
    *rowsAffected = static_cast<int64_t>(mysql_stmt_affected_rows(st));
  }
  // A prepared CALL ends with a status result; read everything that follows.
  while (mysql_stmt_more_results(st)) {
    const int next = mysql_stmt_next_result(st);
    if (next > 0) Fail(st);
    if (next < 0) break;
    if (mysql_stmt_field_count(st) > 0) mysql_stmt_free_result(st);
  }
  if (keep && !out) KeepPrepared(sql, stmt.release());
  return out;
}

}  // namespace qnmariadb
