#pragma once
// The PostgreSQL backend (libpq). Only the files of this folder include it;
// everything else reaches the backend through CreatePostgresConnection.
//
// Session settings every connection makes, which the rest relies on:
//   DateStyle 'ISO, DMY'            values read back in the neutral ISO text,
//                                   date texts sent by the system read day first
//   standard_conforming_strings on  a backslash in a literal is an ordinary
//                                   character (QuoteLiteral asks libpq, which
//                                   follows the setting should a stored
//                                   statement turn it off)
//   client_encoding UTF8

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sql/Sql.h"
#include "platform/sql/StreamedResult.h"
#include "platform/sql/TransactionState.h"

namespace qnpg {

struct TClear {
  void operator()(PGresult* res) const { PQclear(res); }
};
using TResultPtr = std::unique_ptr<PGresult, TClear>;

// ---- error.cpp
// The one place that decides what broke, from the SQLSTATE and whether the
// session is gone.
TSqlErrorKind ErrorKind(std::string_view sqlState, bool connectionBad);
// The driver's message without its trailing line break.
std::string TrimMessage(std::string_view message);
// The failure of res (a null res: the connection's last error).
ESqlError MakeError(PGconn* conn, const PGresult* res);

// ---- types.cpp
// How a value of a column is turned into the neutral text.
enum class TValueForm {
  Plain,     // the server's text as it stands
  Bytea,     // hex (or escape) form decoded to the raw bytes
  DropZone,  // timestamptz/timetz: the zone suffix left off
};
struct TPgColumn {
  TSqlColumn Column;
  TValueForm Form = TValueForm::Plain;
};
// Column col of a result, from its type OID and type modifier.
TPgColumn DescribeColumn(Oid type, int typmod, std::string name);

// ---- result.cpp
// A result served straight from the PGresult: reading a row copies nothing
// but the bytea cells, decoded on reading. Only the cell last read of each
// bytea column is kept decoded (its view lasts until the next reading of
// that column): a result of many large pieces would otherwise hold its
// bytes twice, hex and decoded, while a reader walks its rows.
class TPgResult : public TSqlResult {
 public:
  explicit TPgResult(PGresult* res);
  ~TPgResult() override;
  TPgResult(const TPgResult&) = delete;
  TPgResult& operator=(const TPgResult&) = delete;

  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const TSqlColumn& Column(int col) const override;
  int RowCount() const override { return rows_; }
  bool IsNull(int row, int col) const override;
  std::string_view Value(int row, int col) const override;
  std::string_view CellValue(int row, int col, bool& isNull) const override;

 private:
  void Check(int row, int col) const;

  PGresult* res_;
  int rows_;
  std::vector<TPgColumn> columns_;
  // Per column: the decoded bytes of the bytea cell last read, and its row.
  struct TDecoded {
    int Row = -1;
    std::string Bytes;
  };
  mutable std::vector<TDecoded> bytes_;
};

// Rows of a statement sent in single-row mode, from its first row (first)
// on, into a stream whose rows a thread of its own reads to the end of the
// statement's results.
std::shared_ptr<TRowStream> StreamRows(PGconn* conn, TResultPtr first);

// ---- session.cpp, statement.cpp
class TPgConnection : public TSqlConnection {
 public:
  TPgConnection() = default;
  ~TPgConnection() override;
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  std::string Backend() const override { return "postgre"; }
  void Open(const TSqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override;

  std::string Placeholder(int index) const override;
  std::unique_ptr<TSqlResult> Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                      int timeoutSec = 0, int64_t* rowsAffected = nullptr) override;
  std::unique_ptr<TSqlResult> ExecuteBlobRead(const std::string& sql, const std::vector<TSqlParam>& params,
                                              int timeoutSec = 0) override;
  // A SELECT without values, outside a transaction, comes back while its
  // rows still arrive; anything else runs as Execute.
  std::unique_ptr<TSqlResult> ExecuteStreamed(const std::string& sql, const std::vector<TSqlParam>& params,
                                              int timeoutSec = 0) override;

  void StartTransaction() override;
  void StartTransactionWith(const std::string& beginSql) override;
  void StartWholeTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;
  bool TransactionAborted() const override;

  std::string QuoteLiteral(const std::string& s) const override;
  bool LiteralBackslashEscapes() const override;
  void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) override;
  std::string ServerVersion() const override;

 private:
  // The session, its streamed result finished first.
  PGconn* Session() const;
  // Waits for the rows of a streamed result still arriving: the session
  // takes nothing else meanwhile.
  void FinishStream() const;
  // Raises the failure of res; one that ends the open transaction on the
  // server enters the aborted state first.
  [[noreturn]] void Fail(const PGresult* res);
  // Runs a statement of our own (no parameters, no result) and raises its failure.
  void Command(const char* sql);
  // Undoes the failed statement of an open transaction.
  void UndoStatement();
  // Notices a session the server ended while we were idle inside a
  // transaction (libpq only learns of it when it reads from the socket).
  void NoticeLostSession() const;
  void ApplyTimeout(int timeoutSec);
  PGresult* Run(const std::string& sql, const std::vector<TSqlParam>& params);
  // One query of a pipeline.
  struct TStep {
    enum TKind { Plain, Prepare, RunPrepared, RunParams } Kind;
    std::string Text;  // the statement, or the prepared statement's name
    std::string Name;  // Prepare: the name it gets
  };
  // Sends the steps with one sync point, the statement's values going to
  // the Prepare, RunPrepared and RunParams steps, and reads each step's
  // result into out; false when the session broke before the sync point
  // was read, or when pipeline mode could not be entered (nothing sent).
  // A step that answers with anything but one result of its own raises once
  // the pipeline is read: taking one piece of it would give a wrong result.
  bool RunPipelined(const std::vector<TStep>& steps, const std::vector<TSqlParam>& params,
                    std::vector<TResultPtr>& out);
  // The name of the statement kept for sql, made the most recently used;
  // null when none is kept.
  const std::string* FindPrepared(const std::string& sql);
  // Keeps a statement the server prepared; beyond the bound the least
  // recently used one goes, dropped on the server with the next pipeline.
  void KeepPrepared(const std::string& sql, const std::string& name);
  void ForgetPrepared(const std::string& name);
  // Nothing is kept any more, and the server drops whatever it still holds
  // under our names with the next pipeline.
  void DropAllPrepared();
  bool ServerInTransaction() const;
  bool IsProcedure(const std::string& name);

  PGconn* conn_ = nullptr;
  // The streamed result whose rows may still arrive.
  mutable std::shared_ptr<TRowStream> stream_;
  // Mutable: asking about the transaction may find that the session is gone.
  mutable TSqlTransactionState tx_;
  // The open transaction is its owner's to roll back whole at a failure:
  // its statements run without the savepoint.
  bool whole_ = false;
  // The statement_timeout the session has now, as we last set it: "DEFAULT"
  // (the server's own) after connecting, empty when unknown because a
  // rollback undid a SET made inside the transaction.
  std::string timeout_;
  // Statements run with values stay prepared on the session for their next
  // run, by their text, the most recently used last; they go with the
  // session (Open and Close forget them).
  std::vector<std::pair<std::string, std::string>> prepared_;  // text, name
  std::vector<std::string> drops_;  // names to drop on the server
  bool dropAll_ = false;            // DEALLOCATE ALL before the next one
  int64_t preparedSerial_ = 0;
  // Single-row mode, once asked for a streamed read, stays set in libpq
  // until a statement is sent outside pipeline mode: the first query of a
  // pipeline would take it over, its rows coming one result each. Set from
  // the streamed read until a pipeline has used it up.
  bool singleRowMode_ = false;
  // The result format the statement of the running Execute asks for: 1
  // (binary) within a blob read, 0 (text) otherwise.
  int resultFormat_ = 0;
};

}  // namespace qnpg
