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
#include <vector>

#include "platform/sql/Sql.h"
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
// but the bytea cells, decoded once on first reading.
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
  // Per column: empty until a bytea cell of it is first read.
  mutable std::vector<std::vector<std::optional<std::string>>> bytes_;
};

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

  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;
  bool TransactionAborted() const override;

  std::string QuoteLiteral(const std::string& s) const override;
  bool LiteralBackslashEscapes() const override;
  void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) override;
  std::string ServerVersion() const override;

 private:
  PGconn* Session() const;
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
  bool RunPipelined(const std::string& sql, const std::vector<TSqlParam>& params, TResultPtr (&out)[3]);
  bool ServerInTransaction() const;
  bool IsProcedure(const std::string& name);

  PGconn* conn_ = nullptr;
  // Mutable: asking about the transaction may find that the session is gone.
  mutable TSqlTransactionState tx_;
  // The statement_timeout the session has now, as we last set it: "DEFAULT"
  // (the server's own) after connecting, empty when unknown because a
  // rollback undid a SET made inside the transaction.
  std::string timeout_;
};

}  // namespace qnpg
